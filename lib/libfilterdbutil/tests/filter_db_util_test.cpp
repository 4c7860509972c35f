// A session's rows in the filter database against the sqlite3 shell: a file
// the helper makes has the engine's tables and indexes, a file the engine
// made keeps its version, the clean-up keeps the white list, and both
// operations wait for another program's transaction.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "FilterDB.h"
#include "FilterDBUtil.h"
#include "shell_output.h"
#include "sqlite_writer_peer.h"

namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

class FilterDBUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/filterdbutil_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/filter.sqlite";
    }
    void TearDown() override { ShellOutput("rm -rf " + ShellQuote(dir_)); }

    static std::string Sql(const std::string& file, const std::string& sql)
    {
        return ShellOutput("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql) + " 2>&1");
    }
    std::string Sql(const std::string& sql) const { return Sql(path_, sql); }

    // A filter database as the engine makes it.
    static void EngineMakes(const std::string& file)
    {
        ASSERT_EQ(FilterDB::getInstance()->initialize(ustring(file.c_str())), 0);
        FilterDB::getInstance()->destroy();
    }
    // Rules of sessions 1 and 2 in every table.
    void SeedRules() const
    {
        Sql("INSERT INTO white_list_table VALUES (1, 0, -12, '*'), (2, 0, -12, '*');"
            "INSERT INTO filter_table VALUES (1, 5, 1, '/Photos'), (1, 5, 3, '.tmp'), (2, 5, 1, '/Music');"
            "INSERT INTO filter_range_table VALUES (1, 5, 7, '1024'), (2, 5, 7, '2048');");
    }
    std::string Rows() const
    {
        return Sql("SELECT 'w', * FROM white_list_table UNION ALL SELECT 'f', * FROM filter_table UNION ALL "
                   "SELECT 'r', * FROM filter_range_table ORDER BY 1, 2, 5;");
    }

    std::string dir_;
    std::string path_;
};

TEST_F(FilterDBUtilTest, ANewFileHasTheEngineSchemaVersion2AndOneDefaultRow)
{
    ASSERT_EQ(InsertWhiteListDBDefaultValue(ustring(path_.c_str()), 42), 0);
    EXPECT_EQ(Sql("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(Sql("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                  "ORDER BY name);"),
              "config_table filter_range_table filter_table white_list_table");
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE '%_idx';"), "9");
    EXPECT_EQ(Sql("SELECT key, value FROM config_table;"), "version|2");
    EXPECT_EQ(Sql("SELECT * FROM white_list_table;"), "42|0|-12|*");
    EXPECT_EQ(Sql("SELECT typeof(sess_id), typeof(filter_type) FROM white_list_table;"), "integer|integer");

    ASSERT_EQ(InsertWhiteListDBDefaultValue(ustring(path_.c_str()), 42), 0) << "a second call";
    ASSERT_EQ(InsertWhiteListDBDefaultValue(ustring(path_.c_str()), 0xFFFFFFFFFFFFFFFFULL), 0);
    EXPECT_EQ(Sql("SELECT * FROM white_list_table ORDER BY rowid;"), "42|0|-12|* -1|0|-12|*");

    // The same objects as the engine's own file, text for text; only the
    // version row differs.
    const std::string engineFile = dir_ + "/engine.sqlite";
    EngineMakes(engineFile);
    const char* const schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;";
    EXPECT_EQ(Sql(schema), Sql(engineFile, schema));
    EXPECT_EQ(Sql(engineFile, "SELECT value FROM config_table WHERE key = 'version';"), "15");
}

TEST_F(FilterDBUtilTest, AFileTheEngineMadeKeepsItsVersionAndTheWhiteList)
{
    EngineMakes(path_);
    SeedRules();
    ASSERT_EQ(InsertWhiteListDBDefaultValue(ustring(path_.c_str()), 3), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'version';"), "15");
    ASSERT_EQ(CleanUpFilterDBBySession(ustring(path_.c_str()), 1), 0);
    EXPECT_EQ(Rows(), "f|2|5|1|/Music r|2|5|7|2048 w|1|0|-12|* w|2|0|-12|* w|3|0|-12|*");
    // The engine still opens the file and reads it.
    ASSERT_EQ(FilterDB::getInstance()->initialize(ustring(path_.c_str())), 0);
    FilterDB::getInstance()->destroy();
}

// What the clean-up does with files that hold less than the engine's.
TEST_F(FilterDBUtilTest, CleanUpOfFilesWithoutTheTables)
{
    struct Case {
        const char* name;
        const char* setup;  // shell statements; null: no file
        const char* check;  // a query afterwards, and its answer
        const char* after;
    } cases[] = {
        {"no file", nullptr, nullptr, nullptr},
        {"no filter_range_table",
         "CREATE TABLE filter_table (sess_id INTEGER, sync_id INTEGER, filter_type INTEGER, filter_desc TEXT);"
         "INSERT INTO filter_table VALUES (1, 0, 1, '/a');",
         "SELECT * FROM filter_table;", "1|0|1|/a"},
        {"no filter_table", "CREATE TABLE filter_range_table (sess_id INTEGER); INSERT INTO filter_range_table "
                            "VALUES (1);",
         "SELECT * FROM filter_range_table;", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path_.c_str());
        if (c.setup)
            Sql(c.setup);
        EXPECT_EQ(CleanUpFilterDBBySession(ustring(path_.c_str()), 1), 0);
        if (c.check)
            EXPECT_EQ(Sql(c.check), c.after);
        else
            EXPECT_NE(access(path_.c_str(), F_OK), 0) << "the clean-up made a file";
    }
    // A file that is not a database: a failure, and the file stays.
    ShellOutput("echo 'not a database at all, only some text' > " + ShellQuote(path_));
    EXPECT_EQ(CleanUpFilterDBBySession(ustring(path_.c_str()), 1), -1);
    EXPECT_EQ(InsertWhiteListDBDefaultValue(ustring(path_.c_str()), 1), -1);
    EXPECT_EQ(ShellOutput("cat " + ShellQuote(path_)), "not a database at all, only some text");
}

// Another program's transaction is waited for: both operations succeed
// after it commits, and what it wrote stays.
TEST_F(FilterDBUtilTest, BothWaitForAnotherProgramsTransaction)
{
    EngineMakes(path_);
    SeedRules();
    using Op = int (*)(const ustring&, uint64_t);
    const std::pair<const char*, Op> ops[] = {{"insert", InsertWhiteListDBDefaultValue},
                                              {"clean-up", CleanUpFilterDBBySession}};
    for (const auto& op : ops) {
        SCOPED_TRACE(op.first);
        testsupport::SqliteWriterPeer writer(path_, 3,
                                             std::string("INSERT INTO filter_table VALUES (9, 0, 1, '") + op.first +
                                                 "');");
        ASSERT_TRUE(writer.Locked());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(op.second(ustring(path_.c_str()), 1), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "it did not wait";
        EXPECT_EQ(writer.Wait(), 0);
    }
    EXPECT_EQ(Rows(), "f|2|5|1|/Music f|9|0|1|clean-up f|9|0|1|insert r|2|5|7|2048 w|1|0|-12|* w|2|0|-12|*");
}

// A transaction that outlasts the wait: a failure that changes nothing.
TEST_F(FilterDBUtilTest, ALockHeldTooLongIsAFailure)
{
    EngineMakes(path_);
    SeedRules();
    const std::string before = Rows();
    testsupport::SqliteWriterPeer writer(path_, 60, "INSERT INTO filter_table VALUES (9, 0, 1, '/held');");
    ASSERT_TRUE(writer.Locked());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CleanUpFilterDBBySession(ustring(path_.c_str()), 1), -1);
    EXPECT_EQ(InsertWhiteListDBDefaultValue(ustring(path_.c_str()), 7), -1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::seconds(8)) << "each waits its few seconds";
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(Rows(), before);
}

}  // namespace
