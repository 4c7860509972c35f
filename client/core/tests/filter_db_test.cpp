// Global filter database: the script against the sqlite3 shell, a file the
// desktop application made first (version 2) kept as it is, rules by kind
// written and read back, the session's rules replaced in one transaction, a
// second process holding the lock (also while the engine starts), and the
// default file in the engine's private data folder.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "FilterDB.h"
#include "Settings.h"
#include "support/core_test_support.h"
#include "shell_output.h"
#include "test_paths.h"

namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

std::string names(const std::set<FilterInfo>& rules)
{
    std::string out;
    for (const FilterInfo& r : rules)
        out += (out.empty() ? "" : " ") + std::string(r.filterDesc.c_str());
    return out;
}

class FilterDBTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = folder_.file("filter.sqlite"); }
    std::string shell(const std::string& sql) const { return ShellOutput("sqlite3 " + ShellQuote(path_) + " " + ShellQuote(sql) + " 2>&1"); }
    std::string rows(unsigned long long session) const
    {
        return shell("SELECT filter_type || ':' || filter_desc FROM filter_table WHERE sess_id = " +
                     std::to_string(session) + " UNION ALL SELECT 'w' || filter_type || ':' || filter_desc FROM "
                     "white_list_table WHERE sess_id = " + std::to_string(session) + " ORDER BY 1;");
    }
    static SelectiveSyncInfo sample()
    {
        SelectiveSyncInfo info;
        info.folderPrefixes = {FilterInfo(0, "/Photos"), FilterInfo(0, "/it's")};
        info.fileNames = {FilterInfo(0, "Thumbs.db")};
        info.fileSuffixes = {FilterInfo(0, ".tmp")};
        info.filePrefixes = {FilterInfo(0, "~$")};
        info.namePrefixes = {FilterInfo(0, ".")};
        info.nameGlobs = {FilterInfo(0, "*.bak")};
        info.whiteExtensions = {FilterInfo(0, "pdf")};
        info.maxFileSize.set(0, 1024);
        return info;
    }

    // Another process (python3's sqlite3) writes a row of session 9 in a
    // transaction held for `seconds`; its pid once it holds the lock, or -1.
    pid_t holdLock(int seconds) const
    {
        const std::string ready = folder_.file("locked");
        unlink(ready.c_str());
        const std::string script =
            "import sqlite3, time, sys\n"
            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "c.execute('BEGIN EXCLUSIVE')\n"
            "c.execute(\"INSERT INTO white_list_table VALUES (9, 0, -12, '*')\")\n"
            "open(sys.argv[2], 'w').close()\n"
            "time.sleep(" + std::to_string(seconds) + ")\n"
            "c.execute('COMMIT')\n";
        const pid_t pid = fork();
        if (pid == 0) {
            execl(::loftra_test::Python(), ::loftra_test::Python(), "-c", script.c_str(), path_.c_str(), ready.c_str(), (char*)nullptr);
            _exit(127);
        }
        struct stat st;
        for (int i = 0; pid > 0 && i < 600 && stat(ready.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pid > 0 && stat(ready.c_str(), &st) == 0 ? pid : -1;
    }
    static bool exitedCleanly(pid_t pid)
    {
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempFolder folder_;
    std::string path_;
};

TEST_F(FilterDBTest, ScriptMakesTheTablesAndRulesRoundTrip)
{
    FilterDB db;
    ASSERT_EQ(db.initialize(path_.c_str()), 0);
    EXPECT_EQ(shell("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "config_table filter_range_table filter_table white_list_table");
    EXPECT_EQ(shell("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE '%_idx';"), "9");
    EXPECT_EQ(shell("SELECT value FROM config_table WHERE key = 'version'; PRAGMA journal_mode;"), "15 wal");

    ASSERT_EQ(db.setSelectiveSyncInfo(7, sample()), 0);
    ASSERT_EQ(db.setSelectiveSyncInfo(7, sample()), 0);  // the same rules again: stored once
    EXPECT_EQ(rows(7), "-13:/Photos -13:/it's -14:Thumbs.db -15:1024 -1:~$ -2:.tmp -3:*.bak -4:. w-12:pdf");
    SelectiveSyncInfo back;
    ASSERT_EQ(db.getSelectiveSyncInfo(7, back), 0);
    EXPECT_EQ(names(back.folderPrefixes), "/Photos /it's");
    EXPECT_EQ(names(back.whiteExtensions), "pdf");
    EXPECT_EQ(back.maxFileSize.filterDesc, ustring("1024"));
    EXPECT_EQ(names(back.nameGlobs), "*.bak");

    ASSERT_EQ(db.removeSelectiveSyncInfo(7), 0);
    ASSERT_EQ(db.setSelectiveSyncInfo(7, SelectiveSyncInfo()), 0);
    EXPECT_EQ(rows(7), "-15:");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(FilterDBTest, DesktopMadeFileIsKeptAndOddRowsAreRead)
{
    shell("CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
          "INSERT INTO config_table VALUES ('version', 2);"
          "CREATE TABLE white_list_table (sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type INTEGER NOT "
          "NULL, filter_desc TEXT NOT NULL, PRIMARY KEY (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE);"
          "CREATE TABLE filter_table (sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type INTEGER NOT "
          "NULL, filter_desc TEXT NOT NULL, PRIMARY KEY (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE);"
          "CREATE TABLE old_stuff (x);"
          "INSERT INTO white_list_table VALUES (3, 0, -12, '*');"
          "INSERT INTO filter_table VALUES (3, 0, -12, 'doc'), (3, 0, -7, 'odd'), (3, 0, -13, '/A');");
    FilterDB db;
    ASSERT_EQ(db.initialize(path_.c_str()), 0);
    EXPECT_EQ(shell("SELECT value FROM config_table WHERE key = 'version';"), "2");
    SelectiveSyncInfo info;
    ASSERT_EQ(db.getSelectiveSyncInfo(3, info), 0);
    EXPECT_EQ(names(info.fileSuffixes), ".doc");
    EXPECT_EQ(names(info.folderPrefixes), "/A");
    EXPECT_EQ(names(info.whiteExtensions), "*");
    // A second file is not opened while the first is.
    EXPECT_EQ(db.initialize(folder_.file("other.sqlite").c_str()), 0);
    struct stat st;
    EXPECT_NE(stat(folder_.file("other.sqlite").c_str(), &st), 0);
}

// The session's rules are removed and rewritten in one transaction: a
// failure leaves the previous rules, never an empty set that would look like
// a first run.
TEST_F(FilterDBTest, ReplacementIsAllOrNothing)
{
    FilterDB db;
    ASSERT_EQ(db.initialize(path_.c_str()), 0);
    ASSERT_EQ(db.setSelectiveSyncInfo(1, sample()), 0);
    const std::string before = rows(1);
    shell("CREATE TRIGGER refuse BEFORE INSERT ON filter_table WHEN NEW.filter_desc = '/B' BEGIN "
          "SELECT RAISE(ABORT, 'no'); END;");
    SelectiveSyncInfo next;
    next.folderPrefixes = {FilterInfo(0, "/A"), FilterInfo(0, "/B")};
    EXPECT_EQ(db.replaceSelectiveSyncInfo(1, next), -1);
    EXPECT_EQ(rows(1), before);
    shell("DROP TRIGGER refuse;");
    ASSERT_EQ(db.replaceSelectiveSyncInfo(1, next), 0);
    EXPECT_EQ(rows(1), "-13:/A -13:/B -15:");
}

TEST_F(FilterDBTest, WaitsForAnotherProcessHoldingTheLock)
{
    FilterDB db;
    ASSERT_EQ(db.initialize(path_.c_str()), 0);
    const pid_t pid = holdLock(3);
    ASSERT_GT(pid, 0) << "python3 did not take the lock";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(db.replaceSelectiveSyncInfo(9, sample()), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(exitedCleanly(pid));
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    // The rows the other process committed first were replaced with ours.
    EXPECT_EQ(rows(9), "-13:/Photos -13:/it's -14:Thumbs.db -15:1024 -1:~$ -2:.tmp -3:*.bak -4:. w-12:pdf");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

// The engine's start opens the file while the desktop application may be
// writing it: the script waits for that write and goes on after it, where
// a read begun before the other's commit could not become a write.
TEST_F(FilterDBTest, StartWaitsForAnotherProcessWriting)
{
    {
        FilterDB first;
        ASSERT_EQ(first.initialize(path_.c_str()), 0);
    }
    const pid_t pid = holdLock(1);
    ASSERT_GT(pid, 0) << "python3 did not take the lock";
    FilterDB db;
    EXPECT_EQ(db.initialize(path_.c_str()), 0);
    EXPECT_TRUE(exitedCleanly(pid));
    EXPECT_EQ(shell("SELECT filter_desc FROM white_list_table WHERE sess_id = 9;"), "*");
}

// By default the file lives in the engine's own data folder, made
// owner-only; a path in the options file still wins.
TEST_F(FilterDBTest, DefaultFileIsInThePrivateDataFolder)
{
    const std::string home = folder_.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const char* old = getenv("HOME");
    const std::string saved = old ? old : "";
    setenv("HOME", home.c_str(), 1);
    {
        Settings settings;
        const std::string def = settings.getFilterDbPath().c_str();
        EXPECT_EQ(def, home + "/.LoftraBackup/engine/filter.sqlite");
        EXPECT_EQ(std::string(settings.getFStatDbPath().c_str()), home + "/.LoftraBackup/engine/file-status.sqlite");
        ASSERT_EQ(settings.prepareDataFolder(), 0);
        FilterDB db;
        ASSERT_EQ(db.initialize(def.c_str()), 0);
        struct stat st;
        ASSERT_EQ(stat((home + "/.LoftraBackup/engine").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(stat(def.c_str(), &st), 0);

        WriteFile(folder_.file("opts"), "filter_db_path=" + folder_.file("mine.sqlite") + "\n");
        ASSERT_EQ(settings.loadConfigSettings(folder_.file("opts").c_str()), 0);
        EXPECT_EQ(std::string(settings.getFilterDbPath().c_str()), folder_.file("mine.sqlite"));
    }
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(FilterDBClosed, OperationsFailWhileClosed)
{
    FilterDB db;
    SelectiveSyncInfo info;
    EXPECT_EQ(db.getSelectiveSyncInfo(1, info), -1);
    EXPECT_EQ(db.setSelectiveSyncInfo(1, info), -1);
    EXPECT_EQ(db.removeSelectiveSyncInfo(1), -1);
    EXPECT_EQ(db.replaceSelectiveSyncInfo(1, info), -1);
    EXPECT_EQ(db.setFilterInfo("sqlite_master", 1, -1, FilterInfo()), -1);
}

}  // namespace
