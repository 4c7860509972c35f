// File-status database: statuses set, replaced, removed by path and by
// subtree, read back with LIKE's case rule and literal "_"; one connection
// per thread follows a change of file; a second process holding the lock
// makes a writer wait, not fail; the sqlite3 shell reads every row.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "FileStatusDB.h"
#include "shell_output.h"
#include "test_paths.h"

namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

// The type defaults to 0, so entries made with two arguments appear in rows() with ":0:" in the
// middle.
FileStatusInfo info(const std::string& path, int status, int type = 0)
{
    FileStatusInfo i;
    i.path = path.c_str();
    i.syncStatus = status;
    i.fileType = type;
    return i;
}

// The database is reached through static calls and is shared by the process, so each test points
// it at a new file in its own folder and lets go of it afterwards.
class FileStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/fstat_XXXXXX";
        // mkdtemp replaces the X's in the string itself, so it needs a writable buffer and must
        // run before path_ is built from dir_.
        ASSERT_NE(mkdtemp(&dir_[0]), nullptr);
        path_ = dir_ + "/file-status.sqlite";
        ASSERT_EQ(FileStatusDB::initialize(path_.c_str()), 0);
    }
    void TearDown() override
    {
        // The database is released before its folder is deleted, so the module no longer points at
        // a file that is gone.
        FileStatusDB::destroy();
        ShellOutput("rm -rf " + ShellQuote(dir_));
    }
    // The sqlite3 shell is a separate process and sees committed data only. Its error output is
    // merged in, so a failing statement shows up in the comparison. Lines of a result arrive
    // joined by spaces.
    std::string shell(const std::string& sql) const { return ShellOutput("sqlite3 " + ShellQuote(path_) + " " + ShellQuote(sql) + " 2>&1"); }
    // Gives one path:type:status item for each row, sorted by path so that the order of insertion
    // does not matter.
    std::string rows() const { return shell("SELECT path || ':' || fileType || ':' || syncStatus FROM fstatinfo ORDER BY path;"); }

    std::string dir_, path_;
};

TEST_F(FileStatus, SchemaAndRowsAsTheShellSeesThem)
{
    EXPECT_EQ(shell(".schema fstatinfo"),
              "CREATE TABLE fstatinfo (id INTEGER PRIMARY KEY AUTOINCREMENT, path text unique NOT NULL, fileType "
              "integer NOT NULL, syncStatus integer NOT NULL); CREATE INDEX fstatinfo_path_idx on fstatinfo(path);");
    // WAL mode is recorded in the database file, so another process sees it as well.
    EXPECT_EQ(shell("PRAGMA journal_mode;"), "wal");
    ASSERT_EQ(FileStatusDB::setFileSyncStat(info("/s/it's", 2)), 0);
    // The path is unique, so a second call for it replaces both type and status and leaves one
    // row. The apostrophe in the path must survive the SQL.
    ASSERT_EQ(FileStatusDB::setFileSyncStat(info("/s/it's", 5, 1)), 0);
    EXPECT_EQ(rows(), "/s/it's:1:5");
    ASSERT_EQ(FileStatusDB::rmFileStatByPath("/s/it's"), 0);
    EXPECT_EQ(rows(), "");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(FileStatus, SubtreeRemovalIsByWholeComponentsAndStarsAreLiteral)
{
    for (const char* p : {"/a", "/a/x", "/a/x/y", "/ab", "/s*", "/s*/in", "/sX/in"})
        ASSERT_EQ(FileStatusDB::setFileSyncStat(info(p, 2)), 0);
    ASSERT_EQ(FileStatusDB::rmFileSyncStat(info("/a", 0)), 0);
    ASSERT_EQ(FileStatusDB::rmFileSyncStat(info("/s*", 0)), 0);
    EXPECT_EQ(rows(), "/ab:0:2 /sX/in:0:2");
}

TEST_F(FileStatus, Readers)
{
    ASSERT_EQ(FileStatusDB::dumpFileSyncStat({info("/a_b", 4), info("/a/x", 2, 1), info("/a/x/y", 2), info("/a/z", 5),
                                              info("/ab/x", 2)}),
              0);
    FileStatusInfo out;
    // The result is 1 for a row found, 0 for none and -1 for a bad argument. The case differs from
    // the stored "/a_b" and still matches, but "_" does not stand for another character, so "/aXb"
    // finds nothing.
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/A_B", &out), 1);
    EXPECT_EQ(out.syncStatus, 4);
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/aXb", &out), 0);
    EXPECT_EQ(FileStatusDB::getFileSyncStat("", &out), -1);
    EXPECT_EQ(FileStatusDB::getFileSyncStat("/a_b", nullptr), -1);

    int found = -1;
    // Only direct children are listed: "/a/x/y" is too deep and "/ab/x" belongs to another folder.
    // The caller frees the array with delete[]; with no children the result is null and found is
    // 0.
    FileStatusInfo* page = FileStatusDB::getFileSyncStats("/a", 0, 10, found);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(found, 2);
    EXPECT_EQ(std::string(page[0].path.c_str()) + " " + page[1].path.c_str(), "/a/x /a/z");
    EXPECT_EQ(page[0].fileType, 1);
    delete[] page;
    EXPECT_EQ(FileStatusDB::getFileSyncStats("/none", 0, 10, found), nullptr);
    EXPECT_EQ(found, 0);

    EXPECT_TRUE(FileStatusDB::isAnyFileSyncing());
    EXPECT_TRUE(FileStatusDB::isAnySubFileDirSyncing("/a"));
    // This removes "/a/x/y" too. "/a/z" remains with status 5, which does not count as syncing;
    // status 2 does.
    ASSERT_EQ(FileStatusDB::rmFileSyncStat(info("/a/x", 0)), 0);
    EXPECT_FALSE(FileStatusDB::isAnySubFileDirSyncing("/a")) << "only /ab/x is syncing";
    ASSERT_EQ(FileStatusDB::setFileSyncStat(info("/a", 2)), 0);
    EXPECT_FALSE(FileStatusDB::isAnySubFileDirSyncing("/a")) << "the folder itself does not count";
    ASSERT_EQ(FileStatusDB::updateAllSyncingEntry(), 0);
    EXPECT_FALSE(FileStatusDB::isAnyFileSyncing());
    ASSERT_EQ(FileStatusDB::removeAllEntry(), 0);
    EXPECT_EQ(rows(), "");
}

TEST_F(FileStatus, AFailingRowRollsBackItsWholeList)
{
    shell("CREATE TRIGGER refuse BEFORE INSERT ON fstatinfo WHEN NEW.path = '/bad' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    ASSERT_EQ(FileStatusDB::setFileSyncStat(info("/kept", 2)), 0);
    // The list is written in one transaction: "/one" goes in before the trigger refuses "/bad" and
    // is rolled back with it, while "/kept" was committed earlier and stays. The return value is 0
    // all the same, so the outcome shows in the rows only.
    EXPECT_EQ(FileStatusDB::dumpFileSyncStat({info("/one", 2), info("/bad", 2), info("/three", 2)}), 0);
    EXPECT_EQ(rows(), "/kept:0:2");
}

TEST_F(FileStatus, EveryThreadFollowsAChangeOfFile)
{
    ASSERT_EQ(FileStatusDB::setFileSyncStat(info("/first", 2)), 0);
    const std::string second = dir_ + "/second.sqlite";
    ASSERT_EQ(FileStatusDB::initialize(second.c_str()), 0);
    // The new thread opens its first connection after the change, while the main thread already
    // had one to the first file and must switch. Both rows therefore have to land in the second
    // file.
    std::thread t([] { EXPECT_EQ(FileStatusDB::setFileSyncStat(info("/other", 2)), 0); });
    t.join();
    ASSERT_EQ(FileStatusDB::setFileSyncStat(info("/second", 2)), 0);
    // rows() still reads path_, the first file, which must not have received the later writes.
    EXPECT_EQ(rows(), "/first:0:2");
    EXPECT_EQ(ShellOutput("sqlite3 " + ShellQuote(second) + " 'SELECT path FROM fstatinfo ORDER BY path;'"), "/other /second");
    FileStatusDB::destroy();
    EXPECT_NE(FileStatusDB::setFileSyncStat(info("/x", 2)), 0) << "no file: the open fails";
    EXPECT_EQ(FileStatusDB::removeAllEntry(), -1);
    EXPECT_EQ(FileStatusDB::initialize(""), -1);
    EXPECT_EQ(FileStatusDB::path(), ustring(""));
}

TEST_F(FileStatus, ManyThreadsWriteAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(FileStatusDB::setFileSyncStat(info("/t" + std::to_string(t) + "/" + std::to_string(i), 2)), 0);
        });
    for (auto& th : threads)
        th.join();
    // Four threads write 50 distinct paths each, so a count below 200 would mean a lost write.
    EXPECT_EQ(shell("SELECT count(*) FROM fstatinfo;"), "200");
}

// A second process holds the write lock for a few seconds: the writer waits
// for it and then succeeds.
TEST_F(FileStatus, WaitsForAnotherProcessHoldingTheLock)
{
    const std::string ready = dir_ + "/locked";
    // The child creates the ready file only after its INSERT, so the file's existence proves that
    // the lock is held. It then keeps the lock for three seconds before committing.
    const std::string script =
        "import sqlite3, time, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('BEGIN EXCLUSIVE')\n"
        "c.execute(\"INSERT INTO fstatinfo (path, fileType, syncStatus) VALUES ('/py', 0, 4)\")\n"
        "open(sys.argv[2], 'w').close()\n"
        "time.sleep(3)\n"
        "c.execute('COMMIT')\n";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(::loftra_test::Python(), ::loftra_test::Python(), "-c", script.c_str(), path_.c_str(), ready.c_str(), (char*)nullptr);
        // Reached only if exec fails. _exit ends the child without running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    struct stat st;
    // Polls for up to 30 seconds, 600 times 50 ms, since starting Python can be slow.
    for (int i = 0; i < 600 && stat(ready.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(stat(ready.c_str(), &st), 0) << "python3 did not take the lock";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FileStatusDB::setFileSyncStat(info("/engine", 2)), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The bound is far below the three seconds because part of the hold may have passed before the
    // clock started.
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "the writer did not wait for the lock";
    EXPECT_EQ(rows(), "/engine:0:2 /py:0:4");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

}  // namespace
