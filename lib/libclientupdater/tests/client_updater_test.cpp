// The upgrade at start on data roots staged in temporary folders (HOME
// pointing elsewhere), from settings databases written as SQL text and event
// databases made by the engine's own code; the sqlite3 shell judges the
// result against files the current code makes fresh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "BlackList2.h"
#include "ClientUpdater.h"
#include "ClientUpdaterCore.h"
#include "ClientUpdaterSteps.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "SystemDB.h"
#include "remove_tree.h"
#include "shell_output.h"
#include "support/updater_fixture.h"

namespace {

using updtest::EventForm;
using updtest::Exists;
using updtest::Mode;
using updtest::Sha256;
using updtest::Sql;

const char kDotFilter[] = "[Common]\nblack_prefix = \".\"\n[File]\nblack_ext = \"tmp\"\n";
const char kPlainFilter[] = "[File]\nblack_ext = \"tmp\"\n";

class ClientUpdaterTest : public updtest::StagedRoot {
protected:
    void SetUp() override
    {
        StagedRoot::SetUp();
        log_ = tmp_ + "/updater.log";
        ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log_.c_str()), ustring(""), 1), 0);
        // What an older release left under R, each with its own contents.
        for (const char* old : {"config/client.conf", "db/sys.sqlite", "session/5/db/event-db.sqlite",
                                "tmp/job-a1/part", "tmp_images/tmp_tab.png"}) {
            testsupport::ShellOutput("mkdir -p " + testsupport::ShellQuote(root_ + "/" + old) + " && rmdir " +
                                     testsupport::ShellQuote(root_ + "/" + old));
            updtest::WriteFile(root_ + "/" + old, "old");
        }
        updtest::WriteFile(root_ + "/certs.pem", "-----BEGIN CERTIFICATE-----\nold\n");
        homeBefore_ = HomeState();
    }
    void TearDown() override
    {
        Logger::Destroy();
        StagedRoot::TearDown();
    }

    int Update(ClientUpdaterCore::LegacyLadder legacy = ClientUpdaterCore::LegacyLadder())
    {
        ClientUpdaterCore core(ustring(root_.c_str()), legacy);
        return core.Update();
    }
    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Event(const std::string& session) const
    {
        return data_ + "/session/" + session + "/db/event-db.sqlite";
    }
    // Every file under D with its digest.
    std::string DataState() const
    {
        return testsupport::ShellOutput("cd " + testsupport::ShellQuote(data_) +
                                        " && find . -type f -exec sha256sum {} + | sort; find . | sort");
    }
    bool OldFilesGone() const
    {
        for (const char* old : {"config", "db", "session", "certs.pem", "tmp", "tmp_images"})
            if (Exists(root_ + "/" + old))
                return false;
        return Exists(root_ + "/Loftra.app/Contents/MacOS");
    }
    // The schema the current code gives a new settings database.
    std::string FreshSystemSchema()
    {
        const std::string fresh = tmp_ + "/fresh-sys.sqlite";
        EXPECT_EQ(SystemDB::initialize(ustring(fresh.c_str())), 0);
        SystemDB::destroy();
        return updtest::Schema(fresh);
    }
    // The schema the engine gives a new event database.
    std::string FreshEventSchema()
    {
        const std::string fresh = tmp_ + "/fresh/db/event-db.sqlite";
        updtest::MakeEventDB(fresh, EventForm{"5", nullptr, true, false});
        return updtest::Schema(fresh);
    }
    // Count of the "." prefix rules in a session's black list; -1 unreadable.
    int DotRules(const std::string& session) const
    {
        BlackList2 list;
        if (list.Load(ustring((data_ + "/session/" + session + "/conf/blacklist.filter").c_str())) != 0)
            return -1;
        Filter* f = list.GetFilter();
        int dots = 0;
        for (uint32_t i = 0; i < f->common.black_prefix.count; ++i)
            dots += std::string(f->common.black_prefix.items[i]) == ".";
        list.ReturnFilter();
        return dots;
    }

    std::string log_;
    std::string homeBefore_;
};

// ---- the level reader ---------------------------------------------------------

TEST_F(ClientUpdaterTest, LevelIsReadWithoutWritingOrCreating)
{
    struct Case {
        const char* name;
        std::function<void()> stage;
        int level;
    };
    const Case cases[] = {
        {"13", [&] { StageSystemDB("sys-14.sql", 13); }, 13},
        {"14", [&] { StageSystemDB("sys-14.sql", 14); }, 14},
        {"17", [&] { StageSystemDB("sys-17.sql", 17); }, 17},
        {"20", [&] { StageCurrentSystemDB(20); }, 20},
        {"21", [&] { StageCurrentSystemDB(21); }, 21},
        {"22", [&] { StageCurrentSystemDB(22); }, 22},
        {"no level row", [&] { StageSystemDB("sys-14.sql", -1); }, -1},
        {"garbage", [&] { updtest::WriteFile(sys_, std::string(3000, '\x5a') + "SQLite format 3"); }, -1},
        {"empty file", [&] { updtest::WriteFile(sys_, ""); }, -1},
        {"missing", [] {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        c.stage();
        const bool existed = Exists(sys_);
        const std::string before = existed ? Sha256(sys_) : "";
        EXPECT_EQ(GetSystemDBVersion(ustring(sys_.c_str())), c.level);
        EXPECT_EQ(Exists(sys_), existed);
        if (existed)
            EXPECT_EQ(Sha256(sys_), before);
        EXPECT_FALSE(Exists(sys_ + "-journal"));
    }
}

// ---- the driver from every level ---------------------------------------------

// Data at each level from 14 to 20 reaches 21 in one run: the settings
// database has the schema a new one gets, every event database the schema a
// new one gets, the stale session entries and the old files under R are
// gone, and nothing under HOME changed.
TEST_F(ClientUpdaterTest, DataAtEveryLevelReachesTheCurrentOne)
{
    const std::string freshSystem = FreshSystemSchema();
    const std::string freshEvent = FreshEventSchema();
    for (int level = 14; level <= 20; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_TRUE(testsupport::RemoveTree(data_ + "/session"));
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        // The level-14 file, brought to `level` by the steps below it.
        StageSystemDB("sys-14.sql", 14);
        ClientUpdaterV14 v14(ustring(data_.c_str()));
        ClientUpdaterV15 v15(ustring(data_.c_str()));
        ClientUpdaterV16 v16(ustring(data_.c_str()));
        ClientUpdaterV17 v17(ustring(data_.c_str()));
        ClientUpdaterV18 v18(ustring(data_.c_str()));
        ClientUpdaterV19 v19(ustring(data_.c_str()));
        ClientSingleUpdater* below[] = {&v14, &v15, &v16, &v17, &v18, &v19};
        for (int l = 14; l < level; ++l)
            ASSERT_TRUE(below[l - 14]->update());
        ASSERT_EQ(Level(), std::to_string(level));
        // Sessions 3 and 4 of the file, and entries of no session.
        const EventForm flagged{"5", "1", false, false};
        StageSession("3", &flagged, kDotFilter);
        StageSession("4", &flagged, nullptr);
        StageSession("12", &flagged, kPlainFilter);
        StageSession("007", nullptr, nullptr);
        updtest::WriteFile(data_ + "/session/notes", "notes");

        ASSERT_EQ(Update(), 0) << Log();
        EXPECT_EQ(Level(), "21");
        EXPECT_EQ(updtest::Schema(sys_), freshSystem);
        EXPECT_EQ(Sql(sys_, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Mode(sys_), 0600);
        EXPECT_FALSE(Exists(sys_ + ".bak"));
        EXPECT_EQ(Sql(sys_, "SELECT id, conn_id, remote_path, view_id, node_id, is_read_only, is_daemon_enable, "
                            "sync_direction, conflict_policy, rename_conflict, is_encryption, is_mounted "
                            "FROM session_table ORDER BY id;"),
                  "3|1|/|30|30|0|1|0|compare_mtime|1|0|1 4|1|/|40|40|1|1|2|compare_mtime|1|0|1");
        for (const char* session : {"3", "4"}) {
            SCOPED_TRACE(session);
            if (level == 14) {
                // Level 14 clears the sessions' old state.
                EXPECT_FALSE(Exists(Event(session)));
                EXPECT_FALSE(Exists(data_ + "/session/" + session + "/sign"));
                continue;
            }
            EXPECT_EQ(updtest::Schema(Event(session)), freshEvent);
            EXPECT_EQ(Sql(Event(session), "PRAGMA integrity_check;"), "ok");
            EXPECT_EQ(Sql(Event(session), "SELECT count(*) FROM recycle_bin_table;"), level == 15 ? "0" : "3");
            EXPECT_EQ(Sql(Event(session), "SELECT path, ref_cnt FROM scan_path_table;"), "/|1");
            EXPECT_EQ(Sql(Event(session), "SELECT count(*) FROM config_table WHERE key = 'do_three_way_merge';"),
                      "0");
            EXPECT_EQ(Sql(Event(session), "SELECT path FROM event_table WHERE path LIKE '%.txt' ORDER BY path;"),
                      "/b.txt /docs/a.txt");
        }
        EXPECT_EQ(DotRules("3"), 1);
        EXPECT_EQ(DotRules("4"), -1);
        EXPECT_FALSE(Exists(data_ + "/session/12"));
        // No session's folder: not the upgrade's to remove.
        for (const char* other : {"007", "notes"})
            EXPECT_TRUE(Exists(data_ + "/session/" + other)) << other;
        EXPECT_TRUE(OldFilesGone());
        EXPECT_EQ(HomeState(), homeBefore_);
    }
}

// Files written in the older forms by hand (not by the steps above) and the
// levels at and above this release's.
TEST_F(ClientUpdaterTest, StoredFormsOfLevels17To22)
{
    const std::string freshSystem = FreshSystemSchema();
    const std::string freshEvent = FreshEventSchema();
    struct Case {
        const char* name;
        std::function<void()> stage;
        const char* level;
        const char* scanRows;  // of session 3's event database
    };
    const Case cases[] = {
        {"17", [&] { StageSystemDB("sys-17.sql", 17); }, "21", "/|1"},
        {"20", [&] { StageCurrentSystemDB(20); }, "21", "/|1"},
        // At 21 and above nothing runs: the event database keeps its form.
        {"21", [&] { StageCurrentSystemDB(21); }, "21", "no such table: scan_path_table"},
        {"22", [&] { StageCurrentSystemDB(22); }, "22", "no such table: scan_path_table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(data_ + "/session"));
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        c.stage();
        const EventForm flagged{"5", "1", false, false};
        StageSession("3", &flagged, kDotFilter);
        StageSession("12", &flagged, nullptr);

        ASSERT_EQ(Update(), 0) << Log();
        EXPECT_EQ(Level(), c.level);
        EXPECT_EQ(updtest::Schema(sys_), freshSystem);
        EXPECT_EQ(Sql(sys_, "SELECT id, remote_path, node_id, is_read_only, sync_direction FROM session_table "
                            "ORDER BY id;"),
                  "3|/|30|0|0 4|/|40|1|2");
        EXPECT_EQ(Sql(sys_, "SELECT view_id, node_id, conn_id, name FROM server_view_table;"), "30|30|1|home");
        EXPECT_NE(Sql(Event("3"), "SELECT path, ref_cnt FROM scan_path_table;").find(c.scanRows), std::string::npos);
        if (std::string(c.level) == "21" && std::string(c.name) != "21")
            EXPECT_EQ(updtest::Schema(Event("3")), freshEvent);
        EXPECT_FALSE(Exists(data_ + "/session/12"));
        EXPECT_FALSE(Exists(data_ + "/session/4"));
        EXPECT_TRUE(OldFilesGone());
        EXPECT_EQ(HomeState(), homeBefore_);
    }
}

// A settings database the desktop left inside a transaction (a hot
// journal) is read at its last committed state and upgraded, not refused.
TEST_F(ClientUpdaterTest, SettingsLeftInsideATransactionAreUpgraded)
{
    const std::string freshSystem = FreshSystemSchema();
    StageSystemDB("sys-17.sql", 17);
    ASSERT_EQ(updtest::HotJournalWrite(sys_, "CREATE TABLE spill (x);"
                                             "INSERT INTO spill SELECT randomblob(4000) FROM (WITH RECURSIVE n(i) AS "
                                             "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) SELECT i FROM n);"
                                             "UPDATE system_table SET value = '13' WHERE key = 'release_version';"),
              0);
    ASSERT_TRUE(Exists(sys_ + "-journal"));

    EXPECT_EQ(GetSystemDBVersion(ustring(sys_.c_str())), 17);
    ASSERT_EQ(Update(), 0) << Log();
    EXPECT_FALSE(Exists(sys_ + "-journal"));
    EXPECT_EQ(Level(), "21");
    EXPECT_EQ(updtest::Schema(sys_), freshSystem);
    EXPECT_EQ(Sql(sys_, "PRAGMA integrity_check;"), "ok");
}

// ---- refusals ----------------------------------------------------------------

// A settings database below 14, without a level or no database at all stops
// the upgrade at the first step: D stays byte for byte as it was.
TEST_F(ClientUpdaterTest, RefusedUpgradeLeavesTheDataUntouched)
{
    struct Case {
        const char* name;
        std::function<void()> stage;
    };
    const Case cases[] = {
        {"13", [&] { StageSystemDB("sys-14.sql", 13); }},
        {"no level row", [&] { StageSystemDB("sys-14.sql", -1); }},
        {"garbage", [&] { updtest::WriteFile(sys_, std::string(4096, '\x01')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(data_ + "/session"));
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        c.stage();
        const EventForm flagged{"5", "1", false, false};
        StageSession("3", &flagged, kPlainFilter);
        StageSession("12", nullptr, nullptr);
        updtest::WriteFile(data_ + "/db/filter.sqlite", "filter");
        updtest::WriteFile(data_ + "/db/history.sqlite", "history");
        const std::string before = DataState();
        const std::string sys = Sha256(sys_);

        EXPECT_EQ(Update(), -1);
        EXPECT_EQ(Sha256(sys_), sys);
        EXPECT_EQ(DataState(), before);
        EXPECT_NE(Log().find("Update failed: unexpect status of database."), std::string::npos);
        EXPECT_EQ(HomeState(), homeBefore_);
    }
}

// ---- level 14 -----------------------------------------------------------------

// Sessions of a missing connection or without bit 2 are dropped, bit 16
// makes a session read-only, a connection left without sessions goes; each
// session folder loses db and sign, its black list gets the "." rule once;
// the filter database goes with its side files.
TEST_F(ClientUpdaterTest, Level14KeepsTheBackupSessionsAndClearsTheirOldState)
{
    StageSystemDB("sys-14.sql", 14);
    const EventForm form;
    StageSession("3", &form, kDotFilter);
    StageSession("4", &form, kPlainFilter);
    StageSession("5", &form, nullptr);
    const std::string filterDB = data_ + "/db/filter.sqlite";
    ASSERT_TRUE(updtest::Exec(filterDB, "PRAGMA journal_mode = WAL; CREATE TABLE config_table (key, value);"));
    ASSERT_EQ(updtest::HotWalWrite(filterDB, "INSERT INTO config_table VALUES ('version', 15)"), 0);

    ClientUpdaterV14 step(ustring(data_.c_str()));
    ASSERT_EQ(step.getClientStatus(), CLIENT_STATUS_RUN);
    ASSERT_TRUE(step.update()) << Log();

    EXPECT_EQ(Level(), "15");
    EXPECT_EQ(Sql(sys_, "SELECT id, conn_id, share_name, ctime, view_id, status, error, share_version, sync_folder, "
                        "perm_mode, is_read_only, is_daemon_enable FROM session_table ORDER BY id;"),
              "3|1|home|1000|30|1|0|2|/home/alice/Docs|2|0|1 4|1|photos|1001|40|0|5|1|/home/alice/Photos|2|1|1");
    EXPECT_EQ(Sql(sys_, "SELECT id, linked, conn_mode, session, proxy_password FROM connection_table;"),
              "1|1|0|login-session-1|scrambled-1");
    EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'enable_filtered_iconoverlay';"), "1");
    EXPECT_EQ(Sql(sys_, "SELECT count(*) FROM server_view_table;"), "0");
    for (const char* session : {"3", "4", "5"}) {
        EXPECT_FALSE(Exists(data_ + "/session/" + session + "/db")) << session;
        EXPECT_FALSE(Exists(data_ + "/session/" + session + "/sign")) << session;
        EXPECT_TRUE(Exists(data_ + "/session/" + session + "/conf")) << session;
    }
    EXPECT_EQ(DotRules("3"), 1);
    EXPECT_EQ(DotRules("4"), 1);
    EXPECT_FALSE(Exists(data_ + "/session/5/conf/blacklist.filter"));
    for (const char* side : {"", "-wal", "-shm"})
        EXPECT_FALSE(Exists(filterDB + side)) << side;
    EXPECT_EQ(Mode(sys_), 0600);
}

// The filter (14) and history (15) databases go even when only their side
// files are left, so that a database made afresh under that name never takes
// them for its own.
TEST_F(ClientUpdaterTest, SideFilesOfAMissingDatabaseGoToo)
{
    for (const char* name : {"filter.sqlite", "history.sqlite"}) {
        SCOPED_TRACE(name);
        const std::string db = data_ + "/db/" + name;
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        StageSystemDB("sys-14.sql", 14);
        ASSERT_TRUE(updtest::Exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE config_table (key, value);"));
        ASSERT_EQ(updtest::HotWalWrite(db, "CREATE TABLE stale (x); INSERT INTO stale VALUES (1)"), 0);
        ASSERT_TRUE(testsupport::RemoveTree(db));
        updtest::WriteFile(db + "-journal", "");
        ASSERT_TRUE(Exists(db + "-wal"));

        ASSERT_TRUE(ClientUpdaterV14(ustring(data_.c_str())).update()) << Log();
        ASSERT_TRUE(ClientUpdaterV15(ustring(data_.c_str())).update()) << Log();
        for (const char* side : {"", "-wal", "-shm", "-journal"})
            EXPECT_FALSE(Exists(db + side)) << side;
    }
}

// ---- level 20 -----------------------------------------------------------------

// The flag and the sync id decide the root row; a file a stopped level 20
// left (table and row there already) is finished instead of failing.
TEST_F(ClientUpdaterTest, Level20TurnsTheFlagIntoARootScan)
{
    struct Case {
        const char* name;
        EventForm form;
        const char* scanRows;
    };
    const Case cases[] = {
        {"sync 0", {"0", nullptr, false, false}, "/|1"},
        {"sync 5", {"5", nullptr, false, false}, ""},
        {"sync 5, flag 1", {"5", "1", false, false}, "/|1"},
        {"sync 0, flag 1", {"0", "1", false, false}, "/|1"},
        {"sync 5, flag 0", {"5", "0", false, false}, ""},
        {"half-done, sync 0", {"0", nullptr, true, true}, "/|1"},
        {"half-done, flag 1", {"5", "1", true, true}, "/|1"},
        {"half-done, sync 5", {"5", nullptr, true, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(data_ + "/session"));
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        StageCurrentSystemDB(20);
        StageSession("3", &c.form, nullptr);
        ClientUpdaterV20 step(ustring(data_.c_str()));
        ASSERT_TRUE(step.update()) << Log();
        EXPECT_EQ(Level(), "21");
        EXPECT_EQ(Sql(Event("3"), "SELECT path, ref_cnt FROM scan_path_table;"), c.scanRows);
        EXPECT_EQ(Sql(Event("3"), "SELECT count(*) FROM config_table WHERE key = 'do_three_way_merge';"), "0");
        EXPECT_FALSE(Exists(Event("3") + ".bak"));
    }
}

// The last rows of an event database that sit in a hot WAL are upgraded with
// the rest, and no WAL is left to replay.
TEST_F(ClientUpdaterTest, EventDatabaseWithAHotWal)
{
    StageSystemDB("sys-17.sql", 17);
    const EventForm form{"5", nullptr, false, false};
    StageSession("3", &form, nullptr);
    ASSERT_EQ(updtest::HotWalWrite(Event("3"),
                                   "INSERT INTO config_table VALUES ('do_three_way_merge', '1');"
                                   "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, "
                                   "fileModTime, localFileModTime, fileCheckSum, path) "
                                   "VALUES (0, 1, 11, 11, 1, 1, 1, 's', '/late.txt')"),
              0);
    ASSERT_TRUE(Exists(Event("3") + "-wal"));

    ASSERT_EQ(Update(), 0) << Log();
    EXPECT_FALSE(Exists(Event("3") + "-wal"));
    EXPECT_EQ(Sql(Event("3"), "SELECT path FROM event_table WHERE path = '/late.txt';"), "/late.txt");
    EXPECT_EQ(Sql(Event("3"), "SELECT path, ref_cnt FROM scan_path_table;"), "/|1");
    EXPECT_EQ(Sql(Event("3"), "SELECT count(*) FROM config_table WHERE key = 'do_three_way_merge';"), "0");
    EXPECT_EQ(Sql(Event("3"), "PRAGMA integrity_check;"), "ok");
}

// ---- a step stopped half-way -------------------------------------------------

// A step that fails part of the way leaves S at its level (byte for byte),
// leaves B private, and the next run, the obstacle gone, reaches 21.
TEST_F(ClientUpdaterTest, RerunAfterAHalfDoneStepSucceeds)
{
    const std::string freshSystem = FreshSystemSchema();
    const std::string broken = data_ + "/session/4/db/event-db.sqlite";
    struct Case {
        const char* name;
        int level;
        std::function<void()> block;
        std::function<void()> clear;
    };
    const Case cases[] = {
        {"14: a black list that cannot be read", 14,
         [&] { updtest::WriteFile(data_ + "/session/4/conf/blacklist.filter", "[Common\nblack_prefix = \"x"); },
         [&] { updtest::WriteFile(data_ + "/session/4/conf/blacklist.filter", kPlainFilter); }},
        {"14: the copy of S cannot be made", 14,
         [&] { testsupport::ShellOutput("mkdir -p " + testsupport::ShellQuote(sys_ + ".bak/x")); },
         [&] { testsupport::RemoveTree(sys_ + ".bak"); }},
        {"15: an event database that is no database", 15,
         [&] {
             testsupport::RemoveTree(broken);
             updtest::WriteFile(broken, std::string(4096, '\x02'));
         },
         [&] { updtest::MakeEventDB(broken, EventForm{"5", "1", false, false}); }},
        {"20: an event database without a sync id", 20,
         [&] { ASSERT_TRUE(updtest::Exec(broken, "DELETE FROM config_table WHERE key = 'sync_id';")); },
         [&] { ASSERT_TRUE(updtest::Exec(broken, "INSERT INTO config_table VALUES ('sync_id', '0');")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(data_ + "/session"));
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        ASSERT_TRUE(testsupport::RemoveTree(sys_ + ".bak"));
        if (c.level == 20) {
            StageCurrentSystemDB(20);
        } else {
            StageSystemDB("sys-14.sql", 14);
            if (c.level == 15)
                ASSERT_TRUE(ClientUpdaterV14(ustring(data_.c_str())).update());
        }
        const EventForm flagged{"5", "1", false, false};
        StageSession("3", &flagged, kDotFilter);
        StageSession("4", &flagged, kPlainFilter);
        c.block();
        const std::string sys = Sha256(sys_);
        const std::string brokenBefore = c.level == 20 ? Sha256(broken) : "";

        EXPECT_EQ(Update(), -1);
        EXPECT_EQ(Sha256(sys_), sys);
        if (c.level == 20)
            EXPECT_EQ(Sha256(broken), brokenBefore);
        // The copy left behind holds the stored logins.
        struct stat copy;
        if (lstat((sys_ + ".bak").c_str(), &copy) == 0 && S_ISREG(copy.st_mode))
            EXPECT_EQ(copy.st_mode & 0777, 0600u);

        c.clear();
        ASSERT_EQ(Update(), 0) << Log();
        EXPECT_EQ(Level(), "21");
        EXPECT_EQ(updtest::Schema(sys_), freshSystem);
        if (c.level > 14) {
            for (const char* session : {"3", "4"}) {
                EXPECT_EQ(Sql(Event(session), "SELECT path, ref_cnt FROM scan_path_table;"), "/|1") << session;
                EXPECT_EQ(Sql(Event(session), "PRAGMA integrity_check;"), "ok") << session;
            }
        }
        EXPECT_EQ(DotRules("3"), 1);
        EXPECT_EQ(DotRules("4"), c.level == 14 ? 1 : 0);
    }
}

// ---- the driver's other paths ------------------------------------------------

// Without a settings database the legacy ladder decides: a failure stops
// everything, success removes the old files under R and nothing else.
TEST_F(ClientUpdaterTest, WithoutSettingsTheLegacyLadderDecides)
{
    int calls = 0;
    EXPECT_EQ(Update([&] { ++calls; return -1; }), -1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Exists(root_ + "/config"));
    EXPECT_NE(Log().find("Failed to run client_v2_v13 updater"), std::string::npos);

    EXPECT_EQ(Update(), 0);
    EXPECT_TRUE(OldFilesGone());
    EXPECT_FALSE(Exists(sys_));
    EXPECT_EQ(testsupport::ShellOutput("cd " + testsupport::ShellQuote(data_) + " && find . | sort"), ". ./db");
    EXPECT_EQ(HomeState(), homeBefore_);
}

// The start's legacy ladder works on the tree under HOME and never under
// R: a tree at level 13 there is relocated into its own data folder, and R
// still has no settings database, so the release-level steps do not run.
TEST_F(ClientUpdaterTest, TheLegacyLadderWorksUnderHomeOnly)
{
    const std::string old = home_ + "/.Loftra";
    ASSERT_TRUE(updtest::Exec(old + "/db/sys.sqlite", updtest::DataText("legacy-sys-10.sql") +
                                                          updtest::DataText("legacy-sys-11.sql") +
                                                          updtest::DataText("legacy-sys-13.sql")));
    testsupport::ShellOutput("mkdir -p " + testsupport::ShellQuote(old + "/session/1/conf"));
    updtest::WriteFile(old + "/session/1/conf/blacklist.filter", "black");
    const std::string before = updtest::Sha256(old + "/db/sys.sqlite");
    EXPECT_EQ(Update(), 0) << Log();
    EXPECT_EQ(Sql(old + "/data/db/sys.sqlite", "SELECT value FROM system_table WHERE key = 'release_version';"),
              "14");
    EXPECT_EQ(updtest::Sha256(old + "/db/sys.sqlite"), before);
    EXPECT_EQ(updtest::Sha256(old + "/data/session/1/conf/blacklist.filter"),
              updtest::Sha256(old + "/session/1/conf/blacklist.filter"));
    EXPECT_FALSE(Exists(sys_));
    EXPECT_EQ(testsupport::ShellOutput("cd " + testsupport::ShellQuote(data_) + " && find . | sort"), ". ./db");
}

TEST_F(ClientUpdaterTest, StaleSessionEntriesAreThoseOfNoSession)
{
    const std::string folder = tmp_ + "/sessions";
    EXPECT_TRUE(RemoveTrashedSessionEnv(ustring(folder.c_str()), {ustring("3")}));
    for (const char* name : {"3/db", "12/db", "007", "30"})
        testsupport::ShellOutput("mkdir -p " + testsupport::ShellQuote(folder + "/" + name));
    updtest::WriteFile(folder + "/notes", "notes");
    // A link named like a session leads elsewhere: neither it nor its
    // target goes.
    testsupport::ShellOutput("mkdir -p " + testsupport::ShellQuote(tmp_ + "/elsewhere/keep") + " && ln -s " +
                             testsupport::ShellQuote(tmp_ + "/elsewhere") + " " + testsupport::ShellQuote(folder + "/40"));
    EXPECT_TRUE(RemoveTrashedSessionEnv(ustring(folder.c_str()), {ustring("3"), ustring("4"), ustring("7")}));
    // Only sessions' own folders go: "007" and "notes" are no session's name.
    EXPECT_EQ(testsupport::ShellOutput("cd " + testsupport::ShellQuote(folder) + " && find . | sort"),
              ". ./007 ./3 ./3/db ./40 ./notes");
    EXPECT_TRUE(Exists(tmp_ + "/elsewhere/keep"));
    for (const char* gone : {"12", "30"})
        EXPECT_NE(Log().find("Remove trashed session folder (path: " + folder + "/" + gone + ")"), std::string::npos)
            << gone;
}

// Under R, only what an older release's own files identify goes, each
// removal logged; a user's folders of the same names, links and files that
// merely share a name stay as they are, and no link is followed.
TEST_F(ClientUpdaterTest, OldFilesAreOnlyThoseTheirContentsIdentify)
{
    ASSERT_TRUE(testsupport::RemoveTree(root_ + "/config") && testsupport::RemoveTree(root_ + "/db") &&
                testsupport::RemoveTree(root_ + "/session") && testsupport::RemoveTree(root_ + "/tmp"));
    // The user's own: a config folder, a db folder of other databases, a
    // session folder of notes, a certs.pem of their own and a tmp link.
    testsupport::ShellOutput("cd " + testsupport::ShellQuote(root_) + " && mkdir config db session " +
                             testsupport::ShellQuote(tmp_ + "/linked"));
    updtest::WriteFile(root_ + "/config/app.ini", "mine");
    updtest::WriteFile(root_ + "/db/photos.sqlite", "mine");
    updtest::WriteFile(root_ + "/session/notes.txt", "mine");
    updtest::WriteFile(root_ + "/certs.pem", "my own key");
    updtest::WriteFile(tmp_ + "/linked/job-1", "mine");
    testsupport::ShellOutput("ln -s " + testsupport::ShellQuote(tmp_ + "/linked") + " " +
                             testsupport::ShellQuote(root_ + "/tmp"));
    const std::string before = testsupport::ShellOutput(
        "cd " + testsupport::ShellQuote(root_) + " && find config db session certs.pem tmp | sort && cat certs.pem");
    ClientUpdaterCore core(ustring(root_.c_str()));
    EXPECT_EQ(core.RemoveMacOldFiles(), 0);
    EXPECT_EQ(testsupport::ShellOutput("cd " + testsupport::ShellQuote(root_) +
                                       " && find config db session certs.pem tmp | sort && cat certs.pem"),
              before);
    EXPECT_TRUE(Exists(tmp_ + "/linked/job-1"));
    // The older release's scaled images went, and the log says so.
    EXPECT_FALSE(Exists(root_ + "/tmp_images"));
    EXPECT_NE(Log().find("Removed [" + root_ + "/tmp_images], left by an older release"), std::string::npos) << Log();
}

// A session folder that cannot be listed fails each walk over it with a line
// that names it, rather than passing for one without sessions.
TEST_F(ClientUpdaterTest, AnUnlistableSessionFolderFailsEveryWalk)
{
    const std::string sessions = data_ + "/session";
    updtest::WriteFile(sessions, "not a folder");
    struct Case {
        const char* name;
        std::function<bool()> walk;
    };
    const Case cases[] = {
        {"stale entries", [&] { return RemoveTrashedSessionEnv(ustring(sessions.c_str()), {}); }},
        {"level 14",
         [&] {
             StageSystemDB("sys-14.sql", 14);
             return ClientUpdaterV14(ustring(data_.c_str())).update();
         }},
        {"level 20",
         [&] {
             StageCurrentSystemDB(20);
             return ClientUpdaterV20(ustring(data_.c_str())).update();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::RemoveTree(sys_));
        const size_t logged = Log().size();
        EXPECT_FALSE(c.walk());
        EXPECT_NE(Log().find("Cannot list path = " + sessions, logged), std::string::npos) << Log();
    }
}

TEST(ClientUpdaterCoreTest, NoDataRootIsAFailure)
{
    int calls = 0;
    ClientUpdaterCore core(ustring(""), [&] { return ++calls, 0; });
    EXPECT_EQ(core.Update(), -1);
    EXPECT_EQ(calls, 0);
}

}  // namespace
