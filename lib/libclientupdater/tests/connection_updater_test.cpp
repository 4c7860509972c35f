// The reset of a session's event table on files the engine's own
// FileEventDB made, checked with the sqlite3 shell: the table comes back
// empty and as the engine makes it, the rest of the file stays, the engine
// works on the file again; another program's transaction is waited for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "ConnectionUpdater.h"
#include "FileEventDB.h"
#include "shell_output.h"
#include "sqlite_writer_peer.h"

namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

DBFileInfo Record(const char* path, DBFileInfo::FileType type = DBFileInfo::TYPE_FILE)
{
    DBFileInfo r;
    r.path = path;
    r.fileType = type;
    r.syncID = r.maxSyncID = 10;
    r.fileSize = type == DBFileInfo::TYPE_DIR ? 0 : 100;
    r.fileCheckSum = "sum";
    r.fileModTime = r.localFileModTime = 111;
    return r;
}

class ConnectionUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/connupdater_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(mkdir((dir_ + "/db").c_str(), 0700), 0);
        path_ = dir_ + "/db/event-db.sqlite";
        // The engine's file of a session that synchronised a little.
        FileEventDB engine;
        ASSERT_EQ(engine.initialize(ustring(path_.c_str())), 0);
        for (const char* p : {"/docs/a.txt", "/docs/b.txt", "/c.txt"})
            ASSERT_EQ(engine.setEventInfo(Record(p)), 0);
        ASSERT_EQ(engine.setSyncId(123), 0);
        ASSERT_EQ(engine.setThreeWayMergeEvent("/docs"), 0);
    }
    void TearDown() override { ShellOutput("rm -rf " + ShellQuote(dir_)); }

    static std::string Sql(const std::string& file, const std::string& sql)
    {
        return ShellOutput("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql) + " 2>&1");
    }
    std::string Sql(const std::string& sql) const { return Sql(path_, sql); }

    // The reset as the connection upgrade runs it.
    int Reset(ConnectionUpdater& u) const
    {
        if (u.Open(path_) != 0 || u.DropEventTable() != 0 || u.InitializeEventTable() != 0)
            return -1;
        return u.UpdateSyncdId(0);
    }

    // Everything of the file but event_table and the sync id.
    std::string Rest() const
    {
        return Sql("SELECT type, name, sql FROM sqlite_master WHERE tbl_name != 'event_table' ORDER BY name;"
                   "SELECT * FROM config_table WHERE key != 'sync_id' ORDER BY key;"
                   "SELECT * FROM scan_path_table ORDER BY id;");
    }

    std::string dir_;
    std::string path_;
};

TEST_F(ConnectionUpdaterTest, ResetEmptiesTheEventTableAsTheEngineMakesIt)
{
    ASSERT_EQ(Sql("SELECT count(*) FROM event_table;"), "5");  // with / and /docs
    const std::string rest = Rest();
    ASSERT_NE(rest.find("/docs"), std::string::npos);

    ConnectionUpdater u;
    ASSERT_EQ(Reset(u), 0);
    EXPECT_EQ(Sql("SELECT count(*) FROM event_table;"), "0");
    EXPECT_EQ(Sql("SELECT value, typeof(value) FROM config_table WHERE key = 'sync_id';"), "0|text");
    EXPECT_EQ(Rest(), rest) << "the other tables and their rows stay";
    EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'event_table' AND sql IS "
                  "NOT NULL;"),
              "7");
    EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type = 'trigger';"), "event_table_delete_trigger");

    // The same table, indexes and trigger, text for text, as a new file of
    // the engine has.
    const std::string fresh = dir_ + "/fresh.sqlite";
    {
        FileEventDB engine;
        ASSERT_EQ(engine.initialize(ustring(fresh.c_str())), 0);
    }
    for (const char* q : {"SELECT type, name, sql FROM sqlite_master WHERE tbl_name = 'event_table' ORDER BY name;",
                          "SELECT * FROM pragma_table_info('event_table');"})
        EXPECT_EQ(Sql(q), Sql(fresh, q)) << q;

    // The engine opens the file and works on it: a write, and a removal
    // that fires the trigger with the engine's own function.
    FileEventDB engine;
    ASSERT_EQ(engine.initialize(ustring(path_.c_str())), 0);
    uint64_t syncId = 99;
    ASSERT_EQ(engine.getSyncId(syncId), 0);
    EXPECT_EQ(syncId, 0u);
    ASSERT_EQ(engine.setEventInfo(Record("/new.txt")), 0);
    EXPECT_EQ(Sql("SELECT path FROM event_table ORDER BY path;"), "/ /new.txt");
    ASSERT_EQ(engine.rmLocalEventInfo("/new.txt"), 0);
    EXPECT_EQ(Sql("SELECT path FROM event_table;"), "/");
}

// Opening: only an existing file, and the first one stays; nothing runs on
// an editor that is not open.
TEST_F(ConnectionUpdaterTest, OpenTakesAnExistingFileOnce)
{
    const std::string missing = dir_ + "/db/other/event-db.sqlite";
    ConnectionUpdater never;
    EXPECT_EQ(never.Open(missing), -1);
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "an event database is never created";
    EXPECT_EQ(never.DropEventTable(), -1);
    EXPECT_EQ(never.InitializeEventTable(), -1);
    EXPECT_EQ(never.UpdateSyncdId(0), -1);

    const std::string second = dir_ + "/second.sqlite";
    ShellOutput("cp " + ShellQuote(path_) + " " + ShellQuote(second));
    ConnectionUpdater u;
    ASSERT_EQ(u.Open(path_), 0);
    EXPECT_EQ(u.Open(second), 0);
    ASSERT_EQ(u.DropEventTable(), 0);
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE name = 'event_table';"), "0");
    EXPECT_EQ(Sql(second, "SELECT count(*) FROM event_table;"), "5") << "the second file was not taken";

    // A file that is not a database opens (SQLite reads lazily) and fails
    // at the first statement, unchanged.
    const std::string text = dir_ + "/text.sqlite";
    ShellOutput("echo 'only some text, no database here' > " + ShellQuote(text));
    ConnectionUpdater t;
    ASSERT_EQ(t.Open(text), 0);
    EXPECT_EQ(t.DropEventTable(), -1);
    EXPECT_EQ(ShellOutput("cat " + ShellQuote(text)), "only some text, no database here");
}

TEST_F(ConnectionUpdaterTest, AFileWithoutSyncIdStaysWithout)
{
    Sql("DELETE FROM config_table WHERE key = 'sync_id';");
    ConnectionUpdater u;
    ASSERT_EQ(u.Open(path_), 0);
    EXPECT_EQ(u.UpdateSyncdId(7), 0);
    EXPECT_EQ(Sql("SELECT count(*) FROM config_table WHERE key = 'sync_id';"), "0");
}

// A creation that fails half-way is undone whole, and the editor's
// connection is left without a transaction: the next one succeeds.
TEST_F(ConnectionUpdaterTest, AFailedCreationLeavesNothingBehind)
{
    ConnectionUpdater u;
    ASSERT_EQ(u.Open(path_), 0);
    ASSERT_EQ(u.DropEventTable(), 0);
    // A table that takes the name of one of the indexes.
    Sql("CREATE TABLE event_table_isExist_idx (x);");
    EXPECT_EQ(u.InitializeEventTable(), -1);
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE tbl_name = 'event_table';"), "0");
    Sql("DROP TABLE event_table_isExist_idx;");
    EXPECT_EQ(u.InitializeEventTable(), 0);
    EXPECT_EQ(u.UpdateSyncdId(0), 0);
    // The table, its unique path's own index, seven indexes and the trigger.
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE tbl_name = 'event_table';"), "10");
}

// The engine writing while the reset runs: the reset waits for it and then
// succeeds; a transaction that outlasts the wait is a failure that changes
// nothing.
TEST_F(ConnectionUpdaterTest, TheResetWaitsForAnotherProgramsTransaction)
{
    {
        testsupport::SqliteWriterPeer writer(path_, 3, "UPDATE config_table SET value = 'x' WHERE key = 'group';");
        ASSERT_TRUE(writer.Locked());
        const auto t0 = std::chrono::steady_clock::now();
        ConnectionUpdater u;
        EXPECT_EQ(Reset(u), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "it did not wait";
        EXPECT_EQ(writer.Wait(), 0);
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM event_table;"), "0");
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key IN ('group', 'sync_id') ORDER BY key;"), "x 0");

    Sql("INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, localFileModTime, "
        "fileCheckSum, path) VALUES (0, 1, 1, 1, 0, 0, 0, '', '/kept');");
    testsupport::SqliteWriterPeer writer(path_, 60, "UPDATE config_table SET value = 'y' WHERE key = 'group';");
    ASSERT_TRUE(writer.Locked());
    const auto t0 = std::chrono::steady_clock::now();
    ConnectionUpdater u;
    ASSERT_EQ(u.Open(path_), 0);
    EXPECT_EQ(u.DropEventTable(), -1);
    EXPECT_EQ(u.UpdateSyncdId(5), -1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::seconds(8)) << "each waits its few seconds";
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(Sql("SELECT path FROM event_table;"), "/kept");
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "0");
}

}  // namespace
