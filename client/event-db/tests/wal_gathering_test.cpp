// The log-gathering VFS: a commit's frames reach the log file in one write,
// before any other connection or the sqlite3 shell can see the commit; a
// failed write fails the commit and leaves every earlier one; transactions
// bigger than the gathering, pages spilled and read back inside a
// transaction and pages rewritten in place all end in the file SQLite means.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "support/event_db_test_support.h"
#include "wal-gathering-vfs.h"

namespace {

using evdbtest::quote;
using evdbtest::run;

// The default VFS for this process: SQLite's own, counting the writes to
// log files and failing them on demand. Registered before anything asks for
// the gathering VFS, which therefore wraps it.
std::atomic<int> g_logWrites{0};
std::atomic<bool> g_failLogWrites{false};
sqlite3_vfs g_recording;
sqlite3_vfs* g_unix = nullptr;
sqlite3_io_methods g_logMethods;
const sqlite3_io_methods* g_unixLogMethods = nullptr;

int RecordingWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    ++g_logWrites;
    if (g_failLogWrites)
        return SQLITE_FULL;
    return g_unixLogMethods->xWrite(f, data, amount, offset);
}

int RecordingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    const int rc = g_unix->xOpen(g_unix, name, f, flags, outFlags);
    if (f->pMethods != nullptr && (flags & SQLITE_OPEN_WAL) != 0) {
        // The unix methods are one table for every file; patched once.
        if (g_unixLogMethods == nullptr) {
            g_unixLogMethods = f->pMethods;
            g_logMethods = *f->pMethods;
            g_logMethods.xWrite = RecordingWrite;
        }
        f->pMethods = &g_logMethods;
    }
    return rc;
}

struct RecordingDefault {
    RecordingDefault()
    {
        g_unix = sqlite3_vfs_find("unix");
        g_recording = *g_unix;
        g_recording.zName = "recording";
        g_recording.xOpen = RecordingOpen;
        sqlite3_vfs_register(&g_recording, 1);
    }
} g_recordingDefault;

class WalGathering : public evdbtest::SessionDB {
protected:
    void SetUp() override
    {
        evdbtest::SessionDB::SetUp();
        g_failLogWrites = false;
        path_ = dir_ + "/plain.sqlite";
        ASSERT_NE(eventdb::GatheringVfsName(), nullptr);
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &writer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  eventdb::GatheringVfsName()),
                  SQLITE_OK);
        ASSERT_EQ(exec(writer_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                                "CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT UNIQUE, v BLOB, n INTEGER);"
                                "CREATE INDEX t_v ON t(v); CREATE INDEX t_n ON t(n);"),
                  SQLITE_OK);
        // The other connection reads through SQLite's own VFS: what it sees
        // is what is in the files.
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &reader_, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
    }
    void TearDown() override
    {
        g_failLogWrites = false;
        sqlite3_close(reader_);
        sqlite3_close(writer_);
        evdbtest::SessionDB::TearDown();
    }

    static int exec(sqlite3* db, const std::string& sql)
    {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    static std::string one(sqlite3* db, const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        std::string out = "error";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }
    std::string plainShell(const std::string& sql) const { return run("sqlite3 " + quote(path_) + " " + quote(sql)); }
    // A row of a few hundred bytes that lands in three indexes at scattered places.
    static std::string insertRow(int i)
    {
        return "INSERT INTO t (k, v, n) VALUES ('key" + std::to_string(i * 7919 % 10007) + "', '" +
               std::string(300, char('a' + i * 7 % 26)) + std::to_string(i) + "', " +
               std::to_string(i * 104729 % 1000003) + ");";
    }

    std::string path_;
    sqlite3* writer_ = nullptr;
    sqlite3* reader_ = nullptr;
};

TEST_F(WalGathering, EachCommitIsOneLogWriteAndVisibleWhenItReturns)
{
    for (int i = 1; i <= 60; ++i) {
        const int before = g_logWrites;
        ASSERT_EQ(exec(writer_, "BEGIN;" + insertRow(i) + "COMMIT;"), SQLITE_OK) << sqlite3_errmsg(writer_);
        EXPECT_EQ(g_logWrites - before, 1) << "commit " << i;
        ASSERT_EQ(one(reader_, "SELECT count(*) FROM t;"), std::to_string(i));
    }
    EXPECT_EQ(plainShell("PRAGMA integrity_check; SELECT count(*), count(DISTINCT k) FROM t;"), "ok\n60|60");
}

TEST_F(WalGathering, TheEventDatabaseWritesARecordInOneLogWrite)
{
    // The records of the engine itself, through the same VFS.
    ASSERT_EQ(db_->setEventInfo(record("/a", 1)), 0);
    for (int i = 0; i < 20; ++i) {
        const int before = g_logWrites;
        ASSERT_EQ(db_->setEventInfo(record("/a/f" + std::to_string(i))), 0);
        EXPECT_EQ(g_logWrites - before, 1) << i;
        EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path = '/a/f" + std::to_string(i) + "';"), "1");
    }
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(WalGathering, AFailedLogWriteFailsTheCommitAndKeepsEveryEarlierOne)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(exec(writer_, "BEGIN;" + insertRow(i) + "COMMIT;"), SQLITE_OK);
    ASSERT_EQ(exec(writer_, "BEGIN;" + insertRow(4)), SQLITE_OK);
    g_failLogWrites = true;
    EXPECT_NE(exec(writer_, "COMMIT;"), SQLITE_OK);
    g_failLogWrites = false;
    exec(writer_, "ROLLBACK;");
    EXPECT_EQ(one(reader_, "SELECT count(*) FROM t;"), "3");
    // The connection goes on, and the files hold every commit that succeeded.
    ASSERT_EQ(exec(writer_, "BEGIN;" + insertRow(5) + "COMMIT;"), SQLITE_OK) << sqlite3_errmsg(writer_);
    EXPECT_EQ(one(reader_, "SELECT count(*) FROM t;"), "4");
    sqlite3_close(writer_);
    writer_ = nullptr;
    EXPECT_EQ(plainShell("PRAGMA integrity_check; SELECT group_concat(n) FROM (SELECT n FROM t ORDER BY id);"),
              "ok\n104729,209458,314187,523645");
}

TEST_F(WalGathering, BigTransactionsSpilledPagesAndPagesRewrittenInPlace)
{
    // A tiny page cache makes SQLite spill frames into the log inside the
    // transaction, read them back and rewrite some of them in place; 6,000
    // rows are several times the most that is gathered at once. The same
    // work through SQLite's own VFS is the reference.
    std::string sql = "PRAGMA cache_size = 8; BEGIN;";
    for (int i = 1; i <= 6000; ++i)
        sql += insertRow(i);
    sql += "UPDATE t SET n = n + 1 WHERE id % 3 = 0; DELETE FROM t WHERE id % 5 = 0;";
    for (int i = 1; i <= 6000; i += 7)
        sql += "UPDATE t SET v = zeroblob(" + std::to_string(i % 400) + ") WHERE id = " + std::to_string(i) + ";";
    sql += "COMMIT;";
    sqlite3* reference = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_ + "/reference.sqlite").c_str(), &reference,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"),
              SQLITE_OK);
    ASSERT_EQ(exec(reference, "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT UNIQUE, "
                              "v BLOB, n INTEGER); CREATE INDEX t_v ON t(v); CREATE INDEX t_n ON t(n);" + sql),
              SQLITE_OK);
    const std::string content =
        "SELECT count(*) || '|' || group_concat(id || k || hex(v) || n, ',') FROM (SELECT * FROM t ORDER BY id);";
    const std::string expected = one(reference, content);
    sqlite3_close(reference);
    ASSERT_EQ(expected.substr(0, 5), "4800|");

    ASSERT_EQ(exec(writer_, sql), SQLITE_OK) << sqlite3_errmsg(writer_);
    EXPECT_TRUE(one(reader_, content) == expected);
    EXPECT_TRUE(plainShell("PRAGMA integrity_check;" + content) == "ok\n" + expected);
    // After a checkpoint the database file alone holds the same.
    ASSERT_EQ(exec(writer_, "PRAGMA wal_checkpoint(TRUNCATE);"), SQLITE_OK);
    EXPECT_TRUE(plainShell(content) == expected);
}

TEST_F(WalGathering, PagesLargerThanWhatIsGatheredAtOnce)
{
    // A frame of a 64 KiB page is more than is gathered at once, so every
    // page, the commit frame's too, comes after a write that made room;
    // transactions of 1 to 40 pages, each there for the other connection.
    sqlite3* big = nullptr;
    const std::string path = dir_ + "/big.sqlite";
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &big, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              eventdb::GatheringVfsName()),
              SQLITE_OK);
    ASSERT_EQ(exec(big, "PRAGMA page_size = 65536; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                        "CREATE TABLE b (id INTEGER PRIMARY KEY, v BLOB);"),
              SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, "unix"), SQLITE_OK);
    int rows = 0;
    for (int n = 1; n <= 40; ++n) {
        ASSERT_EQ(exec(big, "BEGIN; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                                std::to_string(n) + ") INSERT INTO b (v) SELECT zeroblob(60000) FROM c; COMMIT;"),
                  SQLITE_OK)
            << sqlite3_errmsg(big);
        rows += n;
        ASSERT_EQ(one(other, "SELECT count(*) || '|' || sum(length(v)) FROM b;"),
                  std::to_string(rows) + "|" + std::to_string(rows * 60000LL))
            << "after a transaction of " << n << " rows";
    }
    sqlite3_close(other);
    sqlite3_close(big);
    EXPECT_EQ(run("sqlite3 " + quote(path) + " 'PRAGMA integrity_check;'"), "ok");
}

}  // namespace
