// The legacy ladder over whole old data trees staged under a temporary home
// folder from the SQL texts and files in tests/data: the trees it takes and
// raises to level 14 in the root's data folder, those it refuses unchanged,
// the steps of levels 10 to 13 and a rerun after a level 11 that stopped
// half-way. The sqlite3 shell reads every result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "ClientUpdater.h"
#include "FilePlatform.h"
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
using updtest::WriteFile;

const char kLevel[] = "SELECT value FROM system_table WHERE key = 'release_version';";
const char kVersion[] = "SELECT value FROM config_table WHERE key = 'version';";

// Reports FAT for every path below `fat`, the real type elsewhere.
class FatBelow : public FilePlatform {
public:
    explicit FatBelow(std::string fat) : fat_(std::move(fat)) {}
    int FileSystemTypeName(const std::string& path, std::string* name) override
    {
        if (path.compare(0, fat_.size(), fat_) == 0) {
            *name = "msdos";
            return 0;
        }
        return FilePlatform::FileSystemTypeName(path, name);
    }

private:
    std::string fat_;
};

class ScopedPlatform {
public:
    explicit ScopedPlatform(FilePlatform* platform) : previous_(FilePlatform::Set(platform)) {}
    ~ScopedPlatform() { FilePlatform::Set(previous_); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    FilePlatform* previous_;
};

class LegacyLadderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/legacy_ladder_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp_ = tmpl;
        home_ = tmp_ + "/home";
        root_ = home_ + "/.Loftra";
        sys_ = root_ + "/db/sys.sqlite";
        sessions_ = root_ + "/session";
        newDb_ = root_ + "/data/db";
        log_ = tmp_ + "/ladder.log";
        ShellOutput("mkdir -p " + ShellQuote(home_));
        ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log_.c_str()), ustring(""), 7), 0);
        Logger::SetThreshold(ustring("ui_mgr_debug"), Logger::LV_INFO);
    }
    void TearDown() override
    {
        Logger::Destroy();
        testsupport::RemoveTree(tmp_);
    }

    std::string Event(const std::string& session) const { return sessions_ + "/" + session + "/db/event-db.sqlite"; }
    std::string Conf(const std::string& session) const { return sessions_ + "/" + session + "/conf"; }
    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every file and folder under HOME with the digests of the files.
    std::string TreeState() const
    {
        return ShellOutput("cd " + ShellQuote(home_) + " && find . -type f -exec sha256sum {} + | sort; find . | sort");
    }
    std::string Leftovers() const
    {
        return ShellOutput("cd " + ShellQuote(root_) + " && find . -name '*_backup*' -o -name '*.bkp' -o -name "
                                                       "'*.part' -o -name '*-wal' -o -name '*-shm' -o -name "
                                                       "'*-journal' | sort");
    }
    int Ladder() { return ClientUpdater(home_).UpdateClient(); }

    // A tree at `level` (5, 10, 11, 13 or above): its settings database;
    // sessions 1 and 2 with their event databases (the old form of their
    // level) and filter lists (session 2 without a white list), session 3
    // with a conf folder but no event database, and "notes", a sub-folder
    // without digits, a blacklist or a database; a link "9" to a session-like
    // folder elsewhere; the filter and history databases; the application
    // copy's force-hash-check list when `withTemplate`.
    void StageTree(int level, bool withTemplate = true)
    {
        ShellOutput("mkdir -p " + ShellQuote(root_ + "/db"));
        std::string settings;
        if (level == 5) {
            settings = DataText("legacy-sys-5.sql");
        } else {
            settings = DataText("legacy-sys-10.sql");
            if (level >= 11)
                settings += DataText("legacy-sys-11.sql");
            if (level == 12)  // what level 11 adds
                settings += "ALTER TABLE connection_table ADD COLUMN major INTEGER DEFAULT 0;"
                            "ALTER TABLE connection_table ADD COLUMN minor INTEGER DEFAULT 0;"
                            "ALTER TABLE connection_table ADD COLUMN ssl_allow_untrust INTEGER DEFAULT 0;"
                            "UPDATE connection_table SET package_version = 0, ssl_allow_untrust = 1;"
                            "ALTER TABLE session_table ADD COLUMN share_version INTEGER DEFAULT 0;"
                            "ALTER TABLE session_table ADD COLUMN perm_mode INTEGER DEFAULT 0;"
                            "INSERT INTO system_table VALUES ('last_query_package_version', 0);";
            if (level >= 13)
                settings += DataText("legacy-sys-13.sql");
            settings += "UPDATE system_table SET value = " + std::to_string(level) + " WHERE key = 'release_version';";
        }
        ASSERT_TRUE(Exec(sys_, settings));
        for (const char* name : {"1", "2"}) {
            ShellOutput("mkdir -p " + ShellQuote(sessions_ + "/" + name + "/db") + " " + ShellQuote(Conf(name)));
            if (level == 5)
                ASSERT_TRUE(Exec(Event(name), DataText("legacy-event-6.sql") + "UPDATE config_table SET value = 5;"));
            else
                ASSERT_TRUE(Exec(Event(name), DataText("legacy-event-7.sql")));
            WriteFile(Conf(name) + "/blacklist.filter", std::string("black ") + name);
        }
        WriteFile(Conf("1") + "/whitelist.filter", "white 1");
        ShellOutput("mkdir -p " + ShellQuote(sessions_ + "/3/db") + " " + ShellQuote(Conf("3")) + " " +
                    ShellQuote(Conf("notes")));
        WriteFile(Conf("3") + "/blacklist.filter", "black 3");
        const std::string outside = tmp_ + "/outside/9";
        ShellOutput("mkdir -p " + ShellQuote(outside + "/db") + " " + ShellQuote(outside + "/conf") + " && ln -s " +
                    ShellQuote(outside) + " " + ShellQuote(sessions_ + "/9"));
        ASSERT_TRUE(Exec(outside + "/db/event-db.sqlite", DataText("legacy-event-7.sql")));
        ASSERT_TRUE(Exec(root_ + "/db/filter.sqlite", DataText("legacy-filter-1.sql")));
        ASSERT_TRUE(Exec(root_ + "/db/history.sqlite", DataText("legacy-history.sql")));
        if (withTemplate)
            WriteTemplate();
    }
    void WriteTemplate()
    {
        ShellOutput("mkdir -p " + ShellQuote(root_ + "/Loftra.app/conf"));
        WriteFile(root_ + "/Loftra.app/conf/force-hash-check-list.filter", "force list");
    }
    // The stored sync folder of session `id` set to `folder`.
    void SetSyncFolder(int id, const std::string& folder)
    {
        ASSERT_TRUE(Exec(sys_, "UPDATE session_table SET sync_folder = '" + folder + "' WHERE id = " +
                                   std::to_string(id) + ";"));
    }

    std::string tmp_, home_, root_, sys_, sessions_, newDb_, log_;
};

// From every level the ladder leaves the relocated tree at 14: the settings
// copy with the 33 connection columns (every connection trusting until its
// next pin, package_version 0), the converted event databases, the filter
// database at version 2 with one white-list row per session folder, the
// history copy stamped 14, each carried session's lists, no working copy,
// and the old settings database at 13.
TEST_F(LegacyLadderTest, EveryLevelFromFiveIsRelocatedAtFourteen)
{
    for (const int level : {5, 10, 11, 12, 13}) {
        SCOPED_TRACE("level " + std::to_string(level));
        testsupport::RemoveTree(home_);
        testsupport::RemoveTree(tmp_ + "/outside");
        StageTree(level);
        const std::string linked = Sha256(tmp_ + "/outside/9/db/event-db.sqlite");
        const std::string oldHistory = Sha256(root_ + "/db/history.sqlite");
        const std::string events = Sha256(Event("1"));
        ASSERT_EQ(Ladder(), 0) << Log();

        EXPECT_EQ(Sql(sys_, kLevel), "13");
        const std::string sys = newDb_ + "/sys.sqlite";
        EXPECT_EQ(Sql(sys, kLevel), "14");
        EXPECT_EQ(Sql(sys, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Sql(sys, "SELECT count(*) FROM pragma_table_info('connection_table');"), "33");
        EXPECT_EQ(Sql(sys, "SELECT id, ssl_allow_untrust, package_version FROM connection_table ORDER BY id;"),
                  "1|1|0 4|1|0");
        EXPECT_EQ(Sql(sys, "SELECT id, share_version, perm_mode FROM session_table ORDER BY id LIMIT 2;"),
                  "1|0|0 2|0|0");
        for (const char* key : {"target_client_version", "last_query_package_version"})
            EXPECT_EQ(Sql(sys, std::string("SELECT value FROM system_table WHERE key = '") + key + "';"), "0");
        if (level >= 10)
            EXPECT_EQ(Sql(sys, "SELECT value FROM system_table WHERE key = 'open_folder';"), "/home/a/Home");

        for (const char* name : {"1", "2"}) {
            if (level >= 12) {
                EXPECT_EQ(Sha256(Event("1")), events);
                continue;
            }
            EXPECT_EQ(Sql(Event(name), kVersion), "8");
            EXPECT_EQ(Sql(Event(name), "SELECT count(*) FROM sqlite_master WHERE name = 'eventinfo';"), "0");
            EXPECT_EQ(Sql(Event(name), "SELECT count(*) FROM pragma_table_info('event_table');"), "23");
            EXPECT_EQ(Sql(Event(name), "PRAGMA integrity_check;"), "ok");
            // Level 5 starts from events whose paths were already rooted.
            EXPECT_EQ(Sql(Event(name), "SELECT group_concat(path, ' ') FROM (SELECT path FROM event_table ORDER "
                                       "BY id);"),
                      level == 5 ? "// //a.txt //gone" : "/ /a.txt /dir/gone");
        }
        const std::string filter = root_ + "/db/filter.sqlite";
        const std::string newFilter = newDb_ + "/filter.sqlite";
        EXPECT_EQ(Sql(newFilter, kVersion), level >= 12 ? "1" : "2");
        if (level < 12) {
            EXPECT_EQ(Sql(filter, "SELECT * FROM white_list_table ORDER BY sess_id;"),
                      "0|0|-12|* 1|0|-12|* 2|0|-12|* 3|0|-12|*");
            EXPECT_EQ(Sql(filter, "SELECT * FROM filter_table;"), "1|3|2|*.tmp");
            EXPECT_EQ(Sha256(newFilter), Sha256(filter));
            for (const char* name : {"1", "2", "3", "notes"})
                EXPECT_EQ(ShellOutput("cat " + ShellQuote(Conf(name) + "/force-hash-check-list.filter")),
                          "force list");
        }
        EXPECT_EQ(Sql(newDb_ + "/history.sqlite", "SELECT key, value FROM config_table ORDER BY key;"),
                  "release_version|14 rotate_cnt|100 update_cnt|0");
        EXPECT_EQ(Sql(newDb_ + "/history.sqlite", "SELECT path FROM history_table;"), "/home/a/Photos/x.jpg");
        EXPECT_EQ(Sha256(root_ + "/db/history.sqlite"), oldHistory);

        // Carried: the sessions with a black list, with the lists they have.
        EXPECT_EQ(ShellOutput("cd " + ShellQuote(root_ + "/data/session") + " && find . -type f | sort"),
                  level >= 12 ? "./1/conf/blacklist.filter ./1/conf/whitelist.filter ./2/conf/blacklist.filter "
                                "./3/conf/blacklist.filter"
                              : "./1/conf/blacklist.filter ./1/conf/force-hash-check-list.filter "
                                "./1/conf/whitelist.filter ./2/conf/blacklist.filter "
                                "./2/conf/force-hash-check-list.filter ./3/conf/blacklist.filter "
                                "./3/conf/force-hash-check-list.filter");
        EXPECT_EQ(ShellOutput("cat " + ShellQuote(root_ + "/data/session/1/conf/whitelist.filter")), "white 1");
        for (const char* db : {"sys.sqlite", "filter.sqlite", "history.sqlite"})
            EXPECT_EQ(Mode(newDb_ + "/" + db), 0600) << db;
        EXPECT_EQ(Sha256(tmp_ + "/outside/9/db/event-db.sqlite"), linked);
        EXPECT_FALSE(Exists(tmp_ + "/outside/9/conf/force-hash-check-list.filter"));
        EXPECT_EQ(Leftovers(), "");
    }
}

// Trees the ladder does not take: each gives -1 (or 0 for a tree already
// past level 13, or none at all) and leaves every file under HOME as it was.
TEST_F(LegacyLadderTest, RefusedTreesStayAsTheyWere)
{
    struct Case {
        const char* name;
        std::function<void()> stage;
        int expected;
        const char* logged;
    };
    const Case cases[] = {
        {"level 4",
         [&] {
             StageTree(5);
             ASSERT_TRUE(Exec(sys_, "UPDATE system_table SET value = 4 WHERE key = 'release_version';"));
         },
         -1, "====== Updater v4 has been removed! ======"},
        {"no level row",
         [&] {
             StageTree(10);
             ASSERT_TRUE(Exec(sys_, "DELETE FROM system_table WHERE key = 'release_version';"));
         },
         -1, "Failed to get release_version from system DB."},
        {"leftovers of levels 2 and 3",
         [&] {
             ShellOutput("mkdir -p " + ShellQuote(root_ + "/conf") + " " + ShellQuote(root_ + "/db") + " " +
                         ShellQuote(sessions_ + "/1"));
             WriteFile(root_ + "/conf/client.conf.old", "old");
             ASSERT_TRUE(Exec(root_ + "/db/event-db.sqlite", "CREATE TABLE eventinfo (id);"));
             ASSERT_TRUE(Exec(root_ + "/db/file-status.sqlite", "CREATE TABLE status (id);"));
         },
         -1, "====== Updater v2 and v3 have been removed! ======"},
        {"a corrupt settings database",
         [&] {
             StageTree(10);
             ASSERT_EQ(system(("printf 'SQLite format 3\\000garbage' | dd of=" + ShellQuote(sys_) +
                               " bs=1 seek=0 conv=notrunc status=none && dd if=/dev/urandom of=" + ShellQuote(sys_) +
                               " bs=1024 seek=1 count=3 conv=notrunc status=none")
                                  .c_str()),
                       0);
         },
         -1, "Failed to DBIntegrityCheck at"},
        {"a session folder without a settings database",
         [&] {
             StageTree(10);
             ASSERT_TRUE(testsupport::RemoveTree(sys_));
         },
         -1, "Failed to get release_version from system DB."},
        {"level 14", [&] { StageTree(14); }, 0, "====== Finished Client Update Progress ======"},
        {"level 20", [&] { StageTree(20); }, 0, "====== Finished Client Update Progress ======"},
        {"no tree", [] {}, 0, "System DB and Session folder does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(home_);
        testsupport::RemoveTree(tmp_ + "/outside");
        ShellOutput("mkdir -p " + ShellQuote(home_));
        c.stage();
        const std::string before = TreeState();
        const size_t logged = Log().size();
        EXPECT_EQ(Ladder(), c.expected);
        EXPECT_EQ(TreeState(), before);
        EXPECT_NE(Log().find(c.logged, logged), std::string::npos) << Log().substr(logged);
    }
}

// A settings database without a sessions folder is set aside under the
// process id with what its WAL held, and nothing else runs; with a sessions
// folder, an old configuration folder goes before the ladder runs.
TEST_F(LegacyLadderTest, TheSettingsAloneAreSetAsideAndTheOldConfGoes)
{
    ShellOutput("mkdir -p " + ShellQuote(root_ + "/db") + " " + ShellQuote(root_ + "/conf"));
    ASSERT_TRUE(Exec(sys_, DataText("legacy-sys-10.sql")));
    ASSERT_EQ(Sql(sys_, "PRAGMA journal_mode=WAL;"), "wal");
    ASSERT_EQ(updtest::HotWalWrite(sys_, "INSERT INTO system_table VALUES ('in_wal', 1);"), 0);
    EXPECT_EQ(Ladder(), 0) << Log();
    const std::string aside = sys_ + "." + std::to_string(getpid());
    EXPECT_FALSE(Exists(sys_));
    EXPECT_EQ(Sql(aside, "SELECT value FROM system_table WHERE key = 'in_wal';"), "1");
    EXPECT_EQ(ShellOutput("cd " + ShellQuote(root_) + " && find . | sort"),
              ". ./conf ./db ./db/sys.sqlite." + std::to_string(getpid()));

    testsupport::RemoveTree(home_);
    StageTree(13);
    ShellOutput("mkdir -p " + ShellQuote(root_ + "/conf"));
    WriteFile(root_ + "/conf/client.conf", "old");
    EXPECT_EQ(Ladder(), 0) << Log();
    EXPECT_FALSE(Exists(root_ + "/conf"));
    EXPECT_EQ(Sql(newDb_ + "/sys.sqlite", kLevel), "14");
}

// A level 11 that stopped after converting the event and filter databases
// (here: no force-hash-check template) keeps the tree at 11, and the next
// run passes over the converted event databases and completes; the paths
// are rooted once, the white-list rows stay one per session.
TEST_F(LegacyLadderTest, AHalfDoneLevelElevenRunsAgain)
{
    StageTree(11, false);
    EXPECT_EQ(Ladder(), -1);
    EXPECT_NE(Log().find("Failed to UpdateV11_AddForceHashCheckFilterList."), std::string::npos) << Log();
    EXPECT_EQ(Sql(sys_, kLevel), "11");
    EXPECT_EQ(Sql(Event("1"), kVersion), "8");
    EXPECT_EQ(Sql(root_ + "/db/filter.sqlite", kVersion), "2");
    EXPECT_FALSE(Exists(root_ + "/data"));
    EXPECT_EQ(Leftovers(), "");

    WriteTemplate();
    EXPECT_EQ(Ladder(), 0) << Log();
    EXPECT_NE(Log().find("is at version 8 already"), std::string::npos);
    EXPECT_EQ(Sql(sys_, kLevel), "13");
    EXPECT_EQ(Sql(newDb_ + "/sys.sqlite", kLevel), "14");
    for (const char* name : {"1", "2"})
        EXPECT_EQ(Sql(Event(name), "SELECT group_concat(path, ' ') FROM (SELECT path FROM event_table ORDER BY id);"),
                  "/ /a.txt /dir/gone");
    EXPECT_EQ(Sql(root_ + "/db/filter.sqlite", "SELECT count(*) FROM white_list_table;"), "4");
    EXPECT_EQ(Leftovers(), "");
}

// An event database whose conversion fails stays byte for byte, with no
// working copy beside it and the settings at 11; those converted before it
// stay converted, and once it is mended the next run converts the rest.
TEST_F(LegacyLadderTest, AnEventDatabaseThatFailsStaysAsItWas)
{
    StageTree(11);
    ASSERT_TRUE(Exec(Event("2"), "ALTER TABLE eventinfo RENAME TO eventinfo_lost;"));
    const std::string second = Sha256(Event("2"));
    const std::string settings = Sha256(sys_);
    EXPECT_EQ(Ladder(), -1);
    EXPECT_NE(Log().find("Failed to UpdateV11_UpdateEventDBSchema"), std::string::npos) << Log();
    EXPECT_EQ(Sha256(Event("2")), second);
    EXPECT_EQ(Sha256(sys_), settings);
    EXPECT_EQ(Leftovers(), "");

    ASSERT_TRUE(Exec(Event("2"), "ALTER TABLE eventinfo_lost RENAME TO eventinfo;"));
    EXPECT_EQ(Ladder(), 0) << Log();
    for (const char* name : {"1", "2"})
        EXPECT_EQ(Sql(Event(name), "SELECT group_concat(path, ' ') FROM (SELECT path FROM event_table ORDER BY id);"),
                  "/ /a.txt /dir/gone");
    EXPECT_EQ(Sql(newDb_ + "/sys.sqlite", kLevel), "14");
}

// The force-hash-check list replaces one a session has; a session folder
// without a conf folder fails level 11 like a missing template, with the
// settings database and the other sessions' files kept.
TEST_F(LegacyLadderTest, ForceHashCheckListsNeedTheTemplateAndAConfFolder)
{
    StageTree(11);
    WriteFile(Conf("1") + "/force-hash-check-list.filter", "stale");
    ClientUpdater updater(home_);
    EXPECT_EQ(updater.UpdateV11_AddForceHashCheckFilterList(ustring(sessions_.c_str())), 0);
    EXPECT_EQ(ShellOutput("cat " + ShellQuote(Conf("1") + "/force-hash-check-list.filter")), "force list");

    testsupport::RemoveTree(Conf("notes"));
    const std::string settings = Sha256(sys_);
    EXPECT_EQ(updater.UpdaterV11(ustring((root_ + "/db/filter.sqlite").c_str()), ustring(sessions_.c_str())), -1);
    EXPECT_EQ(Sha256(sys_), settings);
    EXPECT_FALSE(Exists(Conf("notes")));
    EXPECT_EQ(Leftovers(), "");
}

// Event times become even for a session whose sync folder is on FAT, and
// only then; the FAT answer comes through the file-system seam.
TEST_F(LegacyLadderTest, FatFoldersGetEvenTimes)
{
    struct Case {
        const char* name;
        bool fat;
        const char* first;   // session 1's times
        const char* second;  // session 2's, never on FAT
    };
    const Case cases[] = {
        {"on FAT", true, "1000 1000 1400000008", "1000 1001 1400000009"},
        {"elsewhere", false, "1000 1001 1400000009", "1000 1001 1400000009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(home_);
        testsupport::RemoveTree(tmp_ + "/outside");
        StageTree(11);
        ShellOutput("mkdir -p " + ShellQuote(tmp_ + "/fat") + " " + ShellQuote(tmp_ + "/disk"));
        SetSyncFolder(1, tmp_ + "/fat/");
        SetSyncFolder(2, tmp_ + "/disk/");
        FatBelow platform(c.fat ? tmp_ + "/fat" : tmp_ + "/none");
        ScopedPlatform scoped(&platform);
        ClientUpdater updater(home_);
        ASSERT_EQ(updater.UpdaterV11(ustring((root_ + "/db/filter.sqlite").c_str()), ustring(sessions_.c_str())), 0)
            << Log();
        const char* times = "SELECT group_concat(fileModTime, ' ') FROM (SELECT fileModTime FROM event_table ORDER BY "
                            "id);";
        EXPECT_EQ(Sql(Event("1"), times), c.first);
        EXPECT_EQ(Sql(Event("2"), times), c.second);
    }
}

// Level 10 cuts one trailing "/" only, resolves what it can and ends every
// folder in "/"; a session without a folder keeps none.
TEST_F(LegacyLadderTest, LevelTenResolvesSyncFolders)
{
    StageTree(10);
    ShellOutput("mkdir -p " + ShellQuote(tmp_ + "/real/Photos") + " && ln -s " + ShellQuote(tmp_ + "/real") + " " +
                ShellQuote(tmp_ + "/link"));
    struct Case {
        int id;
        std::string stored;  // "NULL": no folder
        std::string expected;
    };
    const Case cases[] = {
        {1, tmp_ + "/link/Photos/", tmp_ + "/real/Photos/"},
        {2, tmp_ + "/link/Photos", tmp_ + "/real/Photos/"},
        {3, tmp_ + "/missing/Docs", tmp_ + "/missing/Docs/"},
        {4, tmp_ + "/missing/Docs//", tmp_ + "/missing/Docs//"},
        {5, "NULL", "NULL"},
        {6, "", "''"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(Exec(sys_, "INSERT OR REPLACE INTO session_table (id, conn_id, sync_folder) VALUES (" +
                                   std::to_string(c.id) + ", 1, " +
                                   (c.stored == "NULL" ? c.stored : "'" + c.stored + "'") + ");"));
    ClientUpdater updater(home_);
    ASSERT_EQ(updater.UpdaterV10(), 0) << Log();
    EXPECT_EQ(Sql(sys_, kLevel), "11");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string stored =
            Sql(sys_, "SELECT quote(sync_folder) FROM session_table WHERE id = " + std::to_string(c.id) + ";");
        EXPECT_EQ(stored, c.expected == "NULL" || c.expected == "''" ? c.expected : "'" + c.expected + "'");
    }
    EXPECT_EQ(Sql(sys_, "SELECT count(*) FROM pragma_table_info('connection_table');"), "27");
    EXPECT_EQ(Leftovers(), "");
}

// Level 12's open folder: the "home" share first, then the lowest
// connection and id among the sessions with bit 4; every trailing slash or
// backslash cut; none such gives the empty text.
TEST_F(LegacyLadderTest, LevelTwelvePicksTheOpenFolder)
{
    struct Case {
        const char* name;
        const char* change;
        const char* expected;
    };
    const Case cases[] = {
        {"the home share", "", "/home/a/Home"},
        {"lowest connection, then id",
         "UPDATE session_table SET share_name = 'other' WHERE id = 3;"
         "INSERT INTO session_table (id, conn_id, attribute, sync_folder) VALUES (7, 1, 5, 'C:\\x\\/');",
         "C:\\x"},
        {"none", "UPDATE session_table SET attribute = 0;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(home_);
        testsupport::RemoveTree(tmp_ + "/outside");
        StageTree(12);
        if (*c.change)
            ASSERT_TRUE(Exec(sys_, c.change));
        ClientUpdater updater(home_);
        ASSERT_EQ(updater.UpdaterV12(), 0) << Log();
        EXPECT_EQ(Sql(sys_, "SELECT value FROM system_table WHERE key = 'open_folder';"), c.expected);
        EXPECT_EQ(Sql(sys_, "SELECT id, ssl_allow_untrust, user_uid FROM connection_table ORDER BY id;"),
                  "1|1|0 4|1|0");
        EXPECT_EQ(Sql(sys_, kLevel), "13");
    }
}

// Level 13's copies: without a history database the others still move; the
// copies replace what stands in data/; a list that cannot be copied takes
// both new folders away and leaves the old tree as it was.
TEST_F(LegacyLadderTest, LevelThirteenCopiesOrTakesItsCopiesAway)
{
    StageTree(13);
    ASSERT_TRUE(testsupport::RemoveTree(root_ + "/db/history.sqlite"));
    ShellOutput("mkdir -p " + ShellQuote(newDb_) + " " + ShellQuote(root_ + "/data/session/2/conf"));
    WriteFile(newDb_ + "/sys.sqlite", "stale");
    WriteFile(root_ + "/data/session/2/conf/blacklist.filter", "stale");
    EXPECT_EQ(Ladder(), 0) << Log();
    EXPECT_EQ(ShellOutput("ls " + ShellQuote(newDb_)), "filter.sqlite sys.sqlite");
    EXPECT_EQ(Sql(newDb_ + "/sys.sqlite", kLevel), "14");
    EXPECT_EQ(ShellOutput("cat " + ShellQuote(root_ + "/data/session/2/conf/blacklist.filter")), "black 2");

    // A folder where session 2's white list would be: its copy fails.
    testsupport::RemoveTree(root_ + "/data");
    ShellOutput("mkdir -p " + ShellQuote(Conf("2") + "/whitelist.filter"));
    const std::string before = TreeState();
    EXPECT_EQ(Ladder(), -1);
    EXPECT_NE(Log().find("Failed to UpdaterV13_ChangeSessionLocation"), std::string::npos);
    EXPECT_FALSE(Exists(newDb_));
    EXPECT_FALSE(Exists(root_ + "/data/session"));
    testsupport::RemoveTree(root_ + "/data");
    EXPECT_EQ(TreeState(), before);
}

}  // namespace
