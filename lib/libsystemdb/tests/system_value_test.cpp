// The read-only read of one system key, against files the sqlite3 shell made:
// the value as stored, nothing created or changed, and each failure visible.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "SystemDB.h"
#include "remove_tree.h"
#include "shell_output.h"

namespace {

// Checks ReadSystemValue on files the sqlite3 shell built, without SystemDB ever opening them for
// writing. Each test works in its own temporary folder and looks at the return code, the two
// output arguments, and the folder, where nothing may appear. An absent key and a failed read
// differ only in the return code: 0 for the first, -1 for the second, both with stored false and
// an empty value. Whole files are read in binary mode so that they can be compared byte for byte.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ReadSystemValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the Xs in the array itself, so this must be a writable buffer and not a
        // string literal.
        char tmpl[] = "/tmp/sysdb_value_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    // Runs statements on `path` through the sqlite3 shell.
    void Shell(const std::string& path, const std::string& statements) const
    {
        int status = 0;
        const std::string out = testsupport::ShellOutput(
            "sqlite3 -batch " + testsupport::ShellQuote(path) + " " + testsupport::ShellQuote(statements) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
    }
    // The folder's entries, sorted, joined by blanks.
    std::string Listing() const
    {
        // -A includes names that start with a dot, so a hidden leftover would be listed too.
        return testsupport::ShellOutput("ls -A " + testsupport::ShellQuote(dir_));
    }

    std::string dir_;
};

TEST_F(ReadSystemValueTest, ReadsStoredRowsAndChangesNothing)
{
    const std::string db = dir_ + "/sys.sqlite";
    // The desk's table as a bare shell made it: no other table, no level.
    Shell(db,
          "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
          "INSERT INTO system_table VALUES ('use_black_white_icon', '1'), ('language', 'fra'), ('empty', ''),"
          "('it''s', 'quoted');");
    // Time and bytes are taken after the shell has finished, so any later difference comes from
    // the reads.
    struct stat before {};
    ASSERT_EQ(stat(db.c_str(), &before), 0);
    const std::string bytes = Slurp(db);

    // 'empty' and 'absent' give the same value and differ only in stored. The last key would match
    // every row if it were pasted into the query.
    const struct {
        const char* key;
        bool stored;
        const char* value;
    } cases[] = {
        {"use_black_white_icon", true, "1"},
        {"language", true, "fra"},
        {"empty", true, ""},
        {"it's", true, "quoted"},
        {"absent", false, ""},
        {"' OR 1=1 --", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ustring value = "stale";
        // Starts as the opposite of the expected result, and value starts as "stale", so a call
        // that left either untouched fails.
        bool stored = !c.stored;
        ASSERT_EQ(ReadSystemValue(ustring(db), ustring(c.key), value, stored), 0);
        EXPECT_EQ(stored, c.stored);
        EXPECT_STREQ(value.c_str(), c.value);
    }

    // No schema run, no journal left, not a byte or a time changed.
    struct stat after {};
    ASSERT_EQ(stat(db.c_str(), &after), 0);
    EXPECT_EQ(Slurp(db), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Listing(), "sys.sqlite");
    // Runs last because it opens the file with the shell again; the comparisons above must see it
    // as ReadSystemValue left it.
    EXPECT_EQ(testsupport::ShellOutput("sqlite3 -batch " + testsupport::ShellQuote(db) + " .tables"), "system_table");
}

TEST_F(ReadSystemValueTest, FailuresAreReportedAndCreateNothing)
{
    const std::string text_file = dir_ + "/text.sqlite";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(text_file) << "not a database, but long enough to be read as a header of one\n";
    const std::string no_table = dir_ + "/other.sqlite";
    Shell(no_table, "CREATE TABLE other (a);");

    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", dir_ + "/missing.sqlite"},
        {"missing folder", dir_ + "/db/sys.sqlite"},
        {"not a database", text_file},
        {"no system_table", no_table},
    };
    // Taken once both files exist, so it is the baseline for every case: a database or folder
    // created for one of the missing paths would change it.
    const std::string listing = Listing();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ustring value = "stale";
        // Starts true because a failure has to reset it; a caller that looks only at stored must
        // not see a value as found.
        bool stored = true;
        EXPECT_EQ(ReadSystemValue(ustring(c.path), ustring("language"), value, stored), -1);
        EXPECT_FALSE(stored);
        EXPECT_STREQ(value.c_str(), "");
        EXPECT_EQ(Listing(), listing);
    }
}

}  // namespace
