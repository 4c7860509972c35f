// The legacy upgrade object and the steps of levels 5 to 9 on old data trees
// staged under a temporary home folder from SQL text in tests/data; the
// sqlite3 shell reads every result.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <list>
#include <sstream>

#include "ClientUpdater.h"
#include "Logger.h"
#include "remove_tree.h"
#include "shell_output.h"
#include "support/updater_fixture.h"

namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;
using updtest::DataText;
using updtest::Exec;
using updtest::Exists;
using updtest::Mode;
using updtest::Sha256;
using updtest::Sql;

// The indexes of a table as the shell lists them.
std::string Indexes(const std::string& db, const std::string& table)
{
    return Sql(db, "SELECT name FROM pragma_index_list('" + table + "') ORDER BY name;");
}
std::string Columns(const std::string& db, const std::string& table)
{
    return Sql(db, "SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "');");
}

const char kLevel6Connection[] = "id,conn_mode,server_name,server_ip,server_port,linkw_mode,username,hb_id,session,"
                                 "protocol_version,linked,use_tunnel,tunnel_ip,tunnel_port";
const char kLevel6Session[] =
    "id,conn_id,share_name,session,attribute,ctime,view_id,status,error,sync_folder,computer_name";
const char kLevel9Connection[] =
    "id,conn_mode,server_name,server_ip,server_port,linkw_mode,username,hb_id,session,protocol_version,"
    "computer_name,use_ssl,use_proxy,use_system_proxy,proxy_ip,proxy_port,proxy_username,proxy_password,"
    "proxy_domain,proxy_host,use_tunnel,tunnel_ip,tunnel_port,linked,status,error";
const char kLevel9Session[] = "id,conn_id,share_name,attribute,ctime,view_id,status,error,sync_folder";
const char kVersion7Event[] = "id,fileType,isExist,syncID,maxSyncID,pDirID,fileSize,fileModTime,fileCheckSum,"
                              "baseName,path,filePrivilege,updateClient,signPath,macHash,windowsHash,linuxHash,"
                              "vantHash,inode,execBit";
const char kProxyKeys[] = "INSERT INTO system_table VALUES ('use_proxy', 1), ('use_sys_proxy', 0), "
                          "('proxy_ip', 'proxy.lan'), ('proxy_port', 3128), ('proxy_user', 'pu'), "
                          "('proxy_pass', 'p%w''d_1'), ('proxy_domain', 'CORP'), ('proxy_host', 'gw'), "
                          "('enable_ssl', 0), ('computer_name', 'pc-one');";

class LegacyUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/legacy_updater_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp_ = tmpl;
        home_ = tmp_ + "/home";
        root_ = home_ + "/.Loftra";
        sys_ = root_ + "/db/sys.sqlite";
        sessions_ = root_ + "/session";
        ShellOutput("mkdir -p " + ShellQuote(root_ + "/db") + " " + ShellQuote(sessions_));
        log_ = tmp_ + "/updater.log";
        ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log_.c_str()), ustring(""), 7), 0);
    }
    void TearDown() override
    {
        Logger::Destroy();
        testsupport::RemoveTree(tmp_);
    }

    std::string Event(const std::string& session) const { return sessions_ + "/" + session + "/db/event-db.sqlite"; }
    std::string FileStatus(const std::string& session) const
    {
        return sessions_ + "/" + session + "/db/file-status.sqlite";
    }
    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every file under the legacy root with its digest.
    std::string TreeState() const
    {
        return ShellOutput("cd " + ShellQuote(root_) + " && find . -type f -exec sha256sum {} + | sort; find . | sort");
    }
    std::string Leftovers() const
    {
        return ShellOutput("cd " + ShellQuote(root_) + " && find . -name '*_backup*' -o -name '*-wal' -o -name '*-shm'");
    }

    // A session folder with its event database at `version` (and a
    // file-status database), or with an empty db/ folder.
    void StageSession(const std::string& name, int version, bool withEvent = true)
    {
        ShellOutput("mkdir -p " + ShellQuote(sessions_ + "/" + name + "/db"));
        if (!withEvent)
            return;
        ASSERT_TRUE(Exec(Event(name), DataText("legacy-event-6.sql") +
                                          "UPDATE config_table SET value = " + std::to_string(version) + ";"));
        ASSERT_TRUE(Exec(FileStatus(name), DataText("legacy-file-status.sql")));
    }
    // A tree at `level`: its settings database, sessions 1 and 2, session 3
    // with no event database, and a link "9" to a session-like folder
    // elsewhere that no step may enter.
    void StageTree(int level)
    {
        if (level == 5) {
            ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-5.sql")));
        } else {
            std::string keys = kProxyKeys;
            keys += "UPDATE system_table SET value = " + std::to_string(level < 9 ? level : 8) +
                    " WHERE key = 'release_version';";
            if (level < 8)
                keys += "DELETE FROM system_table WHERE key = 'enable_iconoverlay';";
            ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-8.sql") + keys));
        }
        for (const char* name : {"1", "2"})
            StageSession(name, level == 5 ? 5 : 6);
        StageSession("3", 0, false);
        const std::string outside = tmp_ + "/outside/9";
        ShellOutput("mkdir -p " + ShellQuote(outside + "/db") + " && ln -s " + ShellQuote(outside) + " " +
                    ShellQuote(sessions_ + "/9"));
        ASSERT_TRUE(Exec(outside + "/db/event-db.sqlite", DataText("legacy-event-6.sql")));
        if (level == 9) {
            // Level 9 is what step 8 leaves; step 8 itself is checked below.
            ClientUpdater updater(home_);
            ASSERT_EQ(updater.UpdaterV8(ustring(sessions_.c_str())), 0);
            ASSERT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';"), "9");
        }
    }
    // The steps from `level` up to 9 in the driver's order: stop at the
    // first failure; the result of step 6 does not count.
    int Ladder(ClientUpdater& updater, int level)
    {
        const ustring sessions(sessions_.c_str());
        for (int step = level; step <= 9; ++step) {
            int rc = 0;
            switch (step) {
            case 5: rc = updater.UpdaterV5(sessions); break;
            case 6: updater.UpdaterV6(); break;
            case 7: rc = updater.UpdaterV7(); break;
            case 8: rc = updater.UpdaterV8(sessions); break;
            case 9: rc = updater.UpdaterV9(); break;
            }
            if (rc < 0)
                return rc;
        }
        return 0;
    }

    std::string tmp_, home_, root_, sys_, sessions_, log_;
};

// From every level the steps reach level 10 with the level-9 tables, the
// version-7 event tables, every key of the later levels, the file-status
// databases gone and no working copy, link or empty folder touched.
TEST_F(LegacyUpdaterTest, EveryLevelFromFiveReachesTen)
{
    for (int level = 5; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        testsupport::RemoveTree(tmp_ + "/outside");
        testsupport::RemoveTree(sessions_);
        testsupport::RemoveTree(sys_);
        ShellOutput("mkdir -p " + ShellQuote(sessions_));
        StageTree(level);
        const std::string linked = Sha256(tmp_ + "/outside/9/db/event-db.sqlite");
        ClientUpdater updater(home_);
        ASSERT_EQ(Ladder(updater, level), 0) << Log();

        EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';"), "10");
        EXPECT_EQ(Sql(sys_, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Columns(sys_, "connection_table"), kLevel9Connection);
        EXPECT_EQ(Columns(sys_, "session_table"), kLevel9Session);
        EXPECT_EQ(Sql(sys_, "SELECT id, protocol_version, use_proxy, proxy_ip, proxy_password, use_ssl, "
                            "computer_name FROM connection_table ORDER BY id;"),
                  "1|60|1|proxy.lan|p%w'd_1|0|pc-one 4|60|1|proxy.lan|p%w'd_1|0|pc-one");
        EXPECT_EQ(Sql(sys_, "SELECT key, value FROM system_table WHERE key IN ('enable_iconoverlay', 'sync_mode', "
                            "'language', 'use_proxy', 'proxy_pass') ORDER BY key;"),
                  "enable_iconoverlay|1 language|fra sync_mode|0");
        for (const char* name : {"1", "2"}) {
            EXPECT_EQ(Sql(Event(name), "SELECT value FROM config_table WHERE key = 'version';"), "7");
            EXPECT_EQ(Columns(Event(name), "eventinfo"), kVersion7Event);
            EXPECT_EQ(Exists(FileStatus(name)), level > 5);
        }
        EXPECT_EQ(ShellOutput("ls -A " + ShellQuote(sessions_ + "/3/db")), "");
        EXPECT_EQ(Sha256(tmp_ + "/outside/9/db/event-db.sqlite"), linked);
        EXPECT_EQ(Leftovers(), "");
        EXPECT_EQ(Mode(sys_), 0600);
    }
}

// Step 5: the level-6 tables keep the copied columns of every row, every
// connection speaks protocol 60, each event database is stamped 6, and the
// two session_table indexes the old table carried under the new names go
// with it.
TEST_F(LegacyUpdaterTest, LevelFiveRebuildsTheSettingsAndStampsTheSessions)
{
    StageTree(5);
    ClientUpdater updater(home_);
    ASSERT_EQ(updater.UpdaterV5(ustring(sessions_.c_str())), 0) << Log();
    EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';"), "6");
    EXPECT_EQ(Columns(sys_, "connection_table"), kLevel6Connection);
    EXPECT_EQ(Columns(sys_, "session_table"), kLevel6Session);
    EXPECT_EQ(Sql(sys_, "SELECT * FROM connection_table ORDER BY id;"),
              "1|0|nas.example|10.0.0.2|6690|relay|Alice|hb-1|tok-1|60|1|0|| 4|1|far.example||443||bob|hb-2||60|0|1|"
              "10.9.9.9|7000");
    EXPECT_EQ(Sql(sys_, "SELECT * FROM session_table ORDER BY id;"),
              "1|1|Photos|sess-1|1|1400000000|7|3|12|/home/a/Photos|pc-old 2|4|docs||0|1400000001|8|0|0|/home/a/Docs|");
    EXPECT_EQ(Indexes(sys_, "session_table"), "session_table_attr_idx session_table_session_idx");
    EXPECT_EQ(Sql(sys_, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%_old';"), "0");
    for (const char* name : {"1", "2"}) {
        EXPECT_EQ(Sql(Event(name), "SELECT value FROM config_table;"), "6");
        EXPECT_FALSE(Exists(FileStatus(name)));
    }
    EXPECT_EQ(Leftovers(), "");
}

// Step 8 with and without the application-wide keys: each connection takes
// them (the proxy password as stored), system_table loses the proxy keys and
// gains the defaults where absent, sessions are trimmed with bit 2 for a
// stored session text, and each event row keeps its values with maxSyncID
// its syncID and execBit its fileType.
TEST_F(LegacyUpdaterTest, LevelEightMovesTheSettingsIntoEveryConnection)
{
    struct Case {
        const char* name;
        const char* keys;
        const char* connections;
        const char* system;
    };
    const Case cases[] = {
        {"with the keys", kProxyKeys,
         "1|1|0|proxy.lan|3128|pu|p%w'd_1|CORP|gw|0|pc-one| 4|1|0|proxy.lan|3128|pu|p%w'd_1|CORP|gw|0|pc-one|10.9.9.9",
         "computer_name|pc-one enable_desktop_notification|1 enable_iconoverlay|1 enable_ssl|0 enable_startup|1 "
         "language|fra release_version|9 use_black_white_icon|0"},
        {"without them", "",
         "1|0|0||0|||||1|| 4|0|0||0|||||1||10.9.9.9",
         "enable_desktop_notification|1 enable_iconoverlay|1 enable_ssl|1 enable_startup|1 language|fra "
         "release_version|9 use_black_white_icon|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(sessions_);
        testsupport::RemoveTree(sys_);
        ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-8.sql") + c.keys));
        for (const char* name : {"1", "2"})
            StageSession(name, 6);
        ClientUpdater updater(home_);
        ASSERT_EQ(updater.UpdaterV8(ustring(sessions_.c_str())), 0) << Log();

        EXPECT_EQ(Sql(sys_, "SELECT id, use_proxy, use_system_proxy, proxy_ip, proxy_port, proxy_username, "
                            "proxy_password, proxy_domain, proxy_host, use_ssl, computer_name, tunnel_ip "
                            "FROM connection_table ORDER BY id;"),
                  c.connections);
        EXPECT_EQ(Sql(sys_, "SELECT key, value FROM system_table ORDER BY key;"), c.system);
        EXPECT_EQ(Sql(sys_, "SELECT * FROM session_table ORDER BY id;"),
                  "1|1|Photos|3|1400000000|7|0|0|/home/a/Photos 2|4|docs|0|1400000001|8|0|0|/home/a/Docs "
                  "3|4|music|4|1400000002|9|0|0|");
        EXPECT_EQ(Indexes(sys_, "session_table"), "");
        EXPECT_EQ(Sql(sys_, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%_old';"), "0");
        for (const char* name : {"1", "2"}) {
            EXPECT_EQ(Sql(Event(name), "SELECT id, fileType, syncID, maxSyncID, execBit, quote(pDirID), "
                                       "quote(filePrivilege), quote(signPath), quote(windowsHash), quote(inode) "
                                       "FROM eventinfo ORDER BY id;"),
                      "1|0|40|40|0|NULL|NULL|NULL|NULL|NULL 2|1|42|42|1|1|'rw'|'/s/a'|'w1'|77 "
                      "3|1|43|43|1|1|NULL|NULL|NULL|NULL");
            EXPECT_EQ(Indexes(Event(name), "eventinfo"), "eventinfo_maxSyncID_idx sqlite_autoindex_eventinfo_1");
            EXPECT_EQ(Sql(Event(name), "SELECT value FROM config_table WHERE key = 'version';"), "7");
        }
        EXPECT_EQ(Leftovers(), "");
    }
}

// Steps 7 and 9 add their key only where it is absent.
TEST_F(LegacyUpdaterTest, AddedKeysKeepAStoredValue)
{
    struct Case {
        int level;
        const char* stored;  // statement run on the staged tree
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {7, "", "enable_iconoverlay", "1"},
        {7, "INSERT INTO system_table VALUES ('enable_iconoverlay', 0);", "enable_iconoverlay", "0"},
        {9, "", "sync_mode", "0"},
        {9, "INSERT INTO system_table VALUES ('sync_mode', 2);", "sync_mode", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.stored);
        testsupport::RemoveTree(sys_);
        ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-8.sql") + "DELETE FROM system_table WHERE key = "
                                                              "'enable_iconoverlay';" + c.stored));
        ClientUpdater updater(home_);
        EXPECT_EQ(c.level == 7 ? updater.UpdaterV7() : updater.UpdaterV9(), 0) << Log();
        EXPECT_EQ(Sql(sys_, std::string("SELECT value FROM system_table WHERE key = '") + c.key + "';"), c.expected);
        EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';"),
                  std::to_string(c.level + 1));
        EXPECT_EQ(Leftovers(), "");
    }
}

// Nothing that reads or stamps a database creates one: a missing database
// fails without a file appearing, a session folder without an event
// database is passed over by steps 5 and 8, and a missing settings
// database fails the steps that change it without a working copy.
TEST_F(LegacyUpdaterTest, AMissingDatabaseIsNeverCreated)
{
    ClientUpdater updater(home_);
    const std::string missing = root_ + "/db/missing.sqlite";
    const ustring m(missing.c_str());
    struct Case {
        const char* name;
        std::function<int()> run;
    };
    const Case cases[] = {
        {"system stamp", [&] { return updater.UpdateSysDBReleaseVer(m, 7); }},
        {"event stamp", [&] { return updater.UpdateEventDBReleaseVer(m, 6); }},
        {"filter stamp", [&] { return updater.UpdateFilterDBReleaseVer(m, 3); }},
        {"event rebuild", [&] { return updater.UpdaterV8_UpdateEventDBMaxSyncID(m); }},
        {"level-6 rebuild", [&] { return updater.UpdaterV5_UpdateSysDB(m); }},
        {"icon key", [&] { return updater.UpdateEnableIconOverlayKey(m); }},
        {"level-9 rebuild", [&] { return updater.UpdaterV8_UpdateSysDB(m); }},
        {"scan mode", [&] { return updater.UpdaterV9_UpdateScanMode(m); }},
        {"integrity", [&] { return updater.DBIntegrityCheck(m); }},
        {"step 7", [&] { return updater.UpdaterV7(); }},
        {"step 9", [&] { return updater.UpdaterV9(); }},
    };
    const std::string before = TreeState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), -1);
        EXPECT_EQ(TreeState(), before);
    }
    // Step 6 reports nothing, and creates nothing either.
    EXPECT_EQ(updater.UpdaterV6(), 0);
    EXPECT_EQ(TreeState(), before);
}

// A session folder with db/ but no event database, among stamped ones:
// steps 5 and 8 go on past it and leave it empty, so the next start does
// not fail at it.
TEST_F(LegacyUpdaterTest, ASessionWithoutEventDatabaseIsPassedOver)
{
    for (const int level : {5, 8}) {
        SCOPED_TRACE(level);
        testsupport::RemoveTree(sessions_);
        testsupport::RemoveTree(sys_);
        testsupport::RemoveTree(tmp_ + "/outside");
        StageTree(level);
        ClientUpdater updater(home_);
        const ustring sessions(sessions_.c_str());
        EXPECT_EQ(level == 5 ? updater.UpdaterV5(sessions) : updater.UpdaterV8(sessions), 0) << Log();
        EXPECT_EQ(ShellOutput("ls -A " + ShellQuote(sessions_ + "/3/db")), "");
        EXPECT_EQ(Sql(Event("2"), "SELECT value FROM config_table;"), level == 5 ? "6" : "7");
        EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';"),
                  std::to_string(level + 1));
    }
}

// A step that fails leaves what it did not finish as it was: a session
// whose event table cannot be rebuilt stops step 8 with the sessions before
// it done, the others and the settings database untouched; a settings
// database whose script fails is kept byte for byte and its working copy
// removed.
TEST_F(LegacyUpdaterTest, AFailedChangeLeavesTheFileAsItWas)
{
    StageTree(8);
    ASSERT_TRUE(Exec(Event("2"), "DROP TABLE eventinfo;"));
    // Session "1" comes before or after "2" in the listing; only the set of
    // files that changed is fixed: never "2" and never the settings.
    const std::string sys = Sha256(sys_), second = Sha256(Event("2"));
    ClientUpdater updater(home_);
    EXPECT_EQ(updater.UpdaterV8(ustring(sessions_.c_str())), -1);
    EXPECT_EQ(Sha256(sys_), sys);
    EXPECT_EQ(Sha256(Event("2")), second);
    EXPECT_EQ(Sql(Event("2"), "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Leftovers(), "");

    struct Case {
        const char* name;
        const char* damage;  // run on the settings database before the step
        int step;
    };
    const Case cases[] = {
        {"level 5 without session_table", "DROP TABLE session_table;", 5},
        {"level 8 without system_table", "DROP TABLE system_table;", 8},
        {"level 7 without system_table", "DROP TABLE system_table;", 7},
        {"level 9 without system_table", "DROP TABLE system_table;", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(sessions_);
        testsupport::RemoveTree(sys_);
        testsupport::RemoveTree(tmp_ + "/outside");
        StageTree(c.step == 5 ? 5 : 8);
        ASSERT_TRUE(Exec(sys_, c.damage));
        const std::string before = Sha256(sys_);
        ClientUpdater u(home_);
        const ustring sessions(sessions_.c_str());
        const ustring s(sys_.c_str());
        const int rc = c.step == 5 ? u.UpdaterV5_UpdateSysDB(s)
                     : c.step == 7 ? u.UpdateEnableIconOverlayKey(s)
                     : c.step == 8 ? u.UpdaterV8_UpdateSysDB(s)
                                   : u.UpdaterV9_UpdateScanMode(s);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(Sha256(sys_), before);
        EXPECT_EQ(Leftovers(), "");
    }
}

// The working copy holds what the settings database's WAL held, is made
// 0600 whatever an earlier copy's mode was, and replaces the file with no
// side files left beside it.
TEST_F(LegacyUpdaterTest, TheWorkingCopyTakesTheWalAlong)
{
    StageTree(7);
    ASSERT_EQ(Sql(sys_, "PRAGMA journal_mode=WAL;"), "wal");
    ASSERT_EQ(updtest::HotWalWrite(sys_, "INSERT INTO connection_table (id, server_name, session) VALUES "
                                         "(9, 'in the wal', '');"),
              0);
    ASSERT_TRUE(Exists(sys_ + "-wal"));
    // A copy an earlier run left, readable by all, and a WAL of its own.
    updtest::WriteFile(sys_ + ".v6_backup", "stale");
    chmod((sys_ + ".v6_backup").c_str(), 0644);
    updtest::WriteFile(sys_ + ".v6_backup-wal", "stale wal");
    ClientUpdater updater(home_);
    ASSERT_EQ(updater.UpdaterV7(), 0) << Log();
    EXPECT_EQ(Sql(sys_, "SELECT server_name FROM connection_table WHERE id = 9;"), "in the wal");
    EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';"), "8");
    EXPECT_EQ(Mode(sys_), 0600);
    EXPECT_EQ(Leftovers(), "");
}

// The integrity check lets only "ok" through: the shell's own verdict
// agrees, and the check changes no byte of what it judged.
TEST_F(LegacyUpdaterTest, OnlyASoundDatabasePassesTheCheck)
{
    struct Case {
        const char* name;
        const char* damage;  // shell command on $DB; "" none
        int expected;
        bool shellOk;
    };
    const Case cases[] = {
        {"sound", "", 0, true},
        {"page 2 overwritten",
         "tr '\\0' '\\377' < /dev/zero | dd of=\"$DB\" bs=4096 seek=1 count=1 conv=notrunc iflag=fullblock "
         "status=none",
         -1, false},
        {"empty file", ": > \"$DB\"", -1, true},
        {"a folder in its place (not checked)", "rm -f \"$DB\" && mkdir \"$DB\"", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(sys_);
        ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-8.sql") +
                                   "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                   "FROM n WHERE i < 2000) INSERT INTO filler SELECT hex(randomblob(40)) FROM n;"));
        if (*c.damage)
            ASSERT_EQ(system(("DB=" + ShellQuote(sys_) + "; " + c.damage).c_str()), 0);
        const std::string before = TreeState();
        ClientUpdater updater(home_);
        EXPECT_EQ(updater.DBIntegrityCheck(ustring(sys_.c_str())), c.expected);
        EXPECT_EQ(TreeState(), before);
        if (c.damage[0] != 'r')
            EXPECT_EQ(Sql(sys_, "PRAGMA integrity_check;") == "ok", c.shellOk);
    }
}

TEST_F(LegacyUpdaterTest, StampsReplaceTheStoredValue)
{
    ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-8.sql")));
    StageSession("1", 6);
    const std::string filter = root_ + "/db/filter.sqlite";
    ASSERT_TRUE(Exec(filter, "CREATE TABLE config_table (key TEXT PRIMARY KEY, value TEXT);"
                             "INSERT INTO config_table VALUES ('version', 2);"));
    ClientUpdater updater(home_);
    struct Case {
        const char* name;
        std::string db;
        std::function<int(const ustring&)> stamp;
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        {"system", sys_, [&](const ustring& p) { return updater.UpdateSysDBReleaseVer(p, 11); },
         "SELECT value FROM system_table WHERE key = 'release_version';", "11"},
        {"event", Event("1"), [&](const ustring& p) { return updater.UpdateEventDBReleaseVer(p, 6); },
         "SELECT value FROM config_table WHERE key = 'version';", "6"},
        {"filter", filter, [&](const ustring& p) { return updater.UpdateFilterDBReleaseVer(p, 3); },
         "SELECT value FROM config_table WHERE key = 'version';", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stamp(ustring(c.db.c_str())), 0);
        EXPECT_EQ(Sql(c.db, c.query), c.expected);
        EXPECT_EQ(Sql(c.db, "SELECT count(*) FROM " + std::string(c.name[0] == 's' ? "system" : "config") +
                                "_table WHERE key IN ('release_version', 'version');"),
                  "1");
        // Without the table the stamp fails and the file stays as it was.
        ASSERT_TRUE(Exec(c.db, c.name[0] == 's' ? "DROP TABLE system_table;" : "DROP TABLE config_table;"));
        const std::string before = Sha256(c.db);
        EXPECT_EQ(c.stamp(ustring(c.db.c_str())), -1);
        EXPECT_EQ(Sha256(c.db), before);
    }
}

TEST_F(LegacyUpdaterTest, SubFoldersAreListedByName)
{
    const std::string folder = tmp_ + "/list";
    ShellOutput("mkdir -p " + ShellQuote(folder + "/12") + " " + ShellQuote(folder + "/not-a-number") + " " +
                ShellQuote(tmp_ + "/elsewhere") + " && touch " + ShellQuote(folder + "/file") + " && ln -s " +
                ShellQuote(tmp_ + "/elsewhere") + " " + ShellQuote(folder + "/link"));
    struct Case {
        std::string path;
        int expected;
        std::string names;  // sorted, blank-separated
    };
    const Case cases[] = {
        {folder, 0, "12 not-a-number"},
        {folder + "/file", 0, ""},
        {folder + "/link", 0, ""},
        {tmp_ + "/missing", 0, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::list<ustring> names{ustring("kept")};
        EXPECT_EQ(GetSubDirList(ustring(c.path.c_str()), names), c.expected);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(std::string(names.front().c_str()), "kept");
        names.pop_front();
        names.sort();
        std::string joined;
        for (const ustring& n : names)
            joined += (joined.empty() ? "" : " ") + std::string(n.c_str());
        EXPECT_EQ(joined, c.names);
    }
    EXPECT_TRUE(Exists(tmp_ + "/elsewhere"));
    EXPECT_FALSE(Exists(tmp_ + "/missing"));
}

TEST_F(LegacyUpdaterTest, SessionSyncFolderByRow)
{
    ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-8.sql")));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sys_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ClientUpdater updater(home_);
    struct Case {
        uint64_t id;
        int expected;
        const char* folder;
    };
    const Case cases[] = {
        {1, 1, "/home/a/Photos"},
        {3, 1, ""},  // NULL
        {77, 0, "unchanged"},
        {UINT64_MAX, 0, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ustring folder("unchanged");
        EXPECT_EQ(updater.GetSessionSyncFolder(db, c.id, folder), c.expected);
        EXPECT_EQ(std::string(folder.c_str()), c.folder);
    }
    ASSERT_EQ(sqlite3_exec(db, "SELECT 1;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // A database without the table: an error, the output as it was.
    sqlite3* empty = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &empty), SQLITE_OK);
    ustring folder("unchanged");
    EXPECT_EQ(updater.GetSessionSyncFolder(empty, 1, folder), -1);
    EXPECT_EQ(std::string(folder.c_str()), "unchanged");
    sqlite3_close(empty);
}

// The home folder: HOME, the password database's entry when HOME is unset,
// never the empty text (no tree under "/.Loftra"), and any length.
TEST_F(LegacyUpdaterTest, TheRootsFollowTheHomeFolder)
{
    const char* saved = getenv("HOME");
    const std::string oldHome = saved ? saved : "";
    std::string longHome = tmp_;
    while (longHome.size() <= 1100)
        longHome += "/" + std::string(200, 'h');
    ShellOutput("mkdir -p " + ShellQuote(longHome));
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    struct Case {
        const char* name;
        const char* home;  // nullptr: unset
        std::string root;  // "": refused
    };
    const Case cases[] = {
        {"set", home_.c_str(), root_},
        {"longer than 1024 bytes", longHome.c_str(), longHome + "/.Loftra"},
        {"unset", nullptr, std::string(pw->pw_dir) + "/.Loftra"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        ClientUpdater updater;
        EXPECT_EQ(std::string(updater.CurrentRoot().c_str()), c.root);
        EXPECT_EQ(std::string(updater.OldLayoutRoot().c_str()), c.root);
        EXPECT_EQ(std::string(updater.NewRoot().c_str()), c.root);
        if (c.root.empty()) {
            EXPECT_FALSE(updater.HasRoots());
            EXPECT_EQ(updater.UpdateClient(), -1);
            EXPECT_EQ(updater.UpdaterV6(), -1);
            EXPECT_NE(Log().find("No home folder"), std::string::npos);
        }
    }
    if (saved)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");

    // SQLite opens no database whose path passes 512 bytes: a tree below
    // the long home folder fails its steps and is left as it was, and
    // nothing is read or written elsewhere in its stead.
    const std::string staged = tmp_ + "/staged.sqlite";
    ASSERT_TRUE(Exec(staged, DataText("legacy-sys-8.sql") + "UPDATE system_table SET value = 7 WHERE key = "
                                                            "'release_version';"));
    const std::string longRoot = longHome + "/.Loftra";
    ShellOutput("mkdir -p " + ShellQuote(longRoot + "/db") + " && cp " + ShellQuote(staged) + " " +
                ShellQuote(longRoot + "/db/sys.sqlite"));
    const std::string before = ShellOutput("cd " + ShellQuote(longRoot) + " && find . -type f -exec sha256sum {} +");
    const std::string elsewhere = ShellOutput("find " + ShellQuote(tmp_) + " -maxdepth 2 | sort");
    ClientUpdater updater(longHome);
    EXPECT_EQ(updater.DBIntegrityCheck(updater.SystemDBPath()), -1);
    EXPECT_EQ(updater.UpdaterV7(), -1);
    EXPECT_EQ(ShellOutput("cd " + ShellQuote(longRoot) + " && find . -type f -exec sha256sum {} +"), before);
    EXPECT_EQ(ShellOutput("find " + ShellQuote(tmp_) + " -maxdepth 2 | sort"), elsewhere);
}

}  // namespace
