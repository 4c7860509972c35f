// A settings database in a private temporary folder, opened through
// SystemDB, with the sqlite3 shell as the second opinion on what the file
// holds.
#ifndef LOFTRA_SYSDB_FIXTURE_H
#define LOFTRA_SYSDB_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "SystemDB.h"
#include "remove_tree.h"
#include "shell_output.h"

class SysDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/sysdb_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/sys.sqlite";
        ASSERT_EQ(SystemDB::initialize(ustring(path_)), 0);
    }
    void TearDown() override
    {
        SystemDB::destroy();
        testsupport::RemoveTree(dir_);
    }

    // What the sqlite3 shell prints for one query on the file (rows joined
    // by blanks, columns by "|").
    std::string Sql(const std::string& query, int* status = nullptr) const
    {
        return testsupport::ShellOutput(
            "sqlite3 -batch " + testsupport::ShellQuote(path_) + " " + testsupport::ShellQuote(query) + " 2>&1",
            status);
    }
    // Runs statements on the file through the shell; fails the test on error.
    void Shell(const std::string& statements) const
    {
        int status = 0;
        const std::string out = Sql(statements, &status);
        ASSERT_EQ(status, 0) << out;
    }
    // A trigger that makes inserts of one system key fail, so a write of
    // several statements fails after its first ones.
    void FailInsertsOfKey(const std::string& key) const
    {
        Shell("CREATE TRIGGER fail_" + key + " BEFORE INSERT ON system_table WHEN NEW.key = '" + key +
              "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }

    std::string dir_;
    std::string path_;
};

#endif  // LOFTRA_SYSDB_FIXTURE_H
