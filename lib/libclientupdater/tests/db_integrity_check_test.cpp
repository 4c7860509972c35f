// The integrity check's three outcomes on files the engine's own code made
// and then damaged, emptied, removed or locked by the sqlite3 shell: only
// what SQLite calls damaged, or a file holding nothing, is broken, and the
// check leaves every byte as it found it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "DBIntegrityCheck.h"
#include "remove_tree.h"
#include "support/updater_fixture.h"

namespace {

using updtest::Exists;
using updtest::MakeEventDB;
using updtest::Sha256;
using updtest::Sql;

int Shell(const std::string& command) { return system(command.c_str()); }

class DBIntegrityCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/db_integrity_check_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        db_ = dir_ + "/db/event-db.sqlite";
        MakeEventDB(db_, updtest::EventForm(), 200);
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    std::string dir_;
    std::string db_;
};

TEST_F(DBIntegrityCheckTest, JudgesAsTheShellDoes)
{
    struct Case {
        const char* name;
        const char* damage;  // shell command on $DB before the check; "" none
        DBIntegrity expected;
        const char* shell;  // "x": the shell too must find fault with the file
    };
    const Case cases[] = {
        {"intact", "", DBIntegrity::kOk, ""},
        {"page 2 overwritten",
         "tr '\\0' '\\377' < /dev/zero | dd of=\"$DB\" bs=4096 seek=1 count=1 conv=notrunc iflag=fullblock "
         "status=none",
         DBIntegrity::kBroken, "x"},
        {"header not a database", "printf 'not a database at all' | dd of=\"$DB\" conv=notrunc status=none",
         DBIntegrity::kBroken, "x"},
        {"0 bytes", ": > \"$DB\"", DBIntegrity::kBroken, ""},
        {"no file", "rm -f \"$DB\"", DBIntegrity::kBroken, ""},
        {"a folder in its place", "rm -f \"$DB\" && mkdir \"$DB\"", DBIntegrity::kNotChecked, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(dir_ + "/db");
        MakeEventDB(db_, updtest::EventForm(), 200);
        if (*c.damage != '\0') {
            ASSERT_EQ(Shell("DB='" + db_ + "'; " + c.damage), 0);
        }
        const std::string before = Exists(db_) ? Sha256(db_) : "";
        const DBIntegrity result = DBIntegrityCheck(db_);
        EXPECT_EQ(result, c.expected) << DBIntegrityName(result);
        // The shell's own verdict on what is there (after the check: the
        // shell makes a missing file).
        const std::string shell = Sql(db_, "PRAGMA integrity_check;");
        if (c.expected == DBIntegrity::kOk) EXPECT_EQ(shell, "ok");
        if (c.shell[0] != '\0') EXPECT_NE(shell, "ok");
        if (c.expected == DBIntegrity::kOk) EXPECT_EQ(Sha256(db_), before);
    }
}

// The engine's rows still in a hot WAL (the engine ended without closing):
// a sound database, read through its WAL, and the WAL's rows stay for the
// engine.
TEST_F(DBIntegrityCheckTest, HotWalIsReadAndKept)
{
    ASSERT_EQ(updtest::HotWalWrite(db_, "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, "
                                        "fileModTime, localFileModTime, fileCheckSum, path) "
                                        "VALUES (0, 1, 11, 11, 1, 1, 1, 's', '/late')"),
              0);
    ASSERT_TRUE(Exists(db_ + "-wal"));
    const std::string before = Sha256(db_);
    EXPECT_EQ(DBIntegrityCheck(db_), DBIntegrity::kOk);
    EXPECT_EQ(Sha256(db_), before);
    EXPECT_EQ(Sql(db_, "SELECT path FROM event_table WHERE path = '/late';"), "/late");
}

// A lock the shell holds: waited for when the wait is long enough; past the
// wait nothing is known, which is not "broken".
TEST_F(DBIntegrityCheckTest, LockIsWaitedForAndNeverBroken)
{
    // A rollback-journal file: an exclusive lock there keeps readers out.
    ASSERT_EQ(Sql(db_, "PRAGMA journal_mode=DELETE;"), "delete");
    const std::string flag = dir_ + "/locked";
    struct Case {
        const char* name;
        int busyMs;
        DBIntegrity expected;
    };
    for (const Case& c : {Case{"past the wait", 300, DBIntegrity::kNotChecked},
                          Case{"within the wait", 60000, DBIntegrity::kOk}}) {
        SCOPED_TRACE(c.name);
        unlink(flag.c_str());
        ASSERT_EQ(Shell("printf 'BEGIN EXCLUSIVE;\\n.shell touch \"" + flag + "\"; sleep 3\\nCOMMIT;\\n' | sqlite3 '" +
                        db_ + "' > /dev/null &"),
                  0);
        for (int i = 0; i < 1000 && !Exists(flag); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(Exists(flag));
        EXPECT_EQ(DBIntegrityCheck(db_, c.busyMs), c.expected) << DBIntegrityName(DBIntegrityCheck(db_, 0));
        // The shell's lock over before the next case takes its own.
        for (int i = 0; i < 1000 && Sql(db_, "SELECT 1;") != "1"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace
