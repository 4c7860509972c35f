// Copies, replacements and removals of WAL databases, judged by the sqlite3
// shell: a copy holds what sat in the source's hot WAL, a change made on the
// copy survives its rename back, and no side file of another database
// replays over a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "DatabaseFiles.h"
#include "remove_tree.h"
#include "support/updater_fixture.h"

namespace {

using updtest::Exists;
using updtest::HotWalWrite;
using updtest::MakeEventDB;
using updtest::Mode;
using updtest::Sql;

const char kLatePaths[] = "SELECT path FROM event_table WHERE path LIKE '/late%' ORDER BY path;";

class DatabaseFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/database_files_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        db_ = dir_ + "/db/event-db.sqlite";
        copy_ = db_ + ".bak";
        MakeEventDB(db_, updtest::EventForm());
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    // Rows committed by a program that ended without closing the file.
    void LeaveHotWal(const std::string& db, const char* late)
    {
        ASSERT_EQ(HotWalWrite(db, std::string("INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, "
                                              "fileSize, fileModTime, localFileModTime, fileCheckSum, path) "
                                              "VALUES (0, 1, 11, 11, 1, 1, 1, 's', '") +
                                      late + "')"),
                  0);
        ASSERT_TRUE(Exists(db + "-wal"));
    }

    std::string dir_;
    std::string db_;
    std::string copy_;
};

// The copy alone (no WAL beside it) holds the rows of the source's hot WAL,
// whatever an earlier attempt left at the copy's place.
TEST_F(DatabaseFilesTest, CopyHoldsEveryCommitAndNothingOfAnEarlierCopy)
{
    struct Case {
        const char* name;
        bool earlierCopy;  // a copy with a hot WAL of its own already there, 0644
    };
    for (const Case& c : {Case{"fresh", false}, Case{"over an earlier copy", true}}) {
        SCOPED_TRACE(c.name);
        if (c.earlierCopy) {
            MakeEventDB(copy_, updtest::EventForm());
            LeaveHotWal(copy_, "/late-stale");
            ASSERT_EQ(chmod(copy_.c_str(), 0644), 0);
        }
        // Nothing may open the source before the copy: the last connection
        // to close would checkpoint it.
        MakeEventDB(db_, updtest::EventForm());
        LeaveHotWal(db_, "/late-1");
        const std::string before = "/late-1";

        ASSERT_EQ(dbfiles::MakeWorkingCopy(db_, copy_), 0);
        EXPECT_FALSE(Exists(copy_ + "-wal"));
        EXPECT_FALSE(Exists(copy_ + "-shm"));
        EXPECT_EQ(Mode(copy_), 0600);
        EXPECT_EQ(Sql(copy_, kLatePaths), before);
        EXPECT_EQ(Sql(copy_, "PRAGMA integrity_check;"), "ok");
        // The source keeps its content.
        EXPECT_EQ(Sql(db_, kLatePaths), before);
        ASSERT_TRUE(testsupport::RemoveTree(copy_));
    }
}

// The step's way: copy, change the copy, put it back. The change stays and
// the source's last rows are there too.
TEST_F(DatabaseFilesTest, ChangeOnTheCopySurvivesTheRenameBack)
{
    ASSERT_TRUE(updtest::Exec(db_, "INSERT INTO config_table VALUES ('do_three_way_merge', '1');"));
    LeaveHotWal(db_, "/late-1");
    ASSERT_EQ(dbfiles::MakeWorkingCopy(db_, copy_), 0);
    ASSERT_TRUE(updtest::Exec(copy_, "DELETE FROM config_table WHERE key = 'do_three_way_merge';"));
    ASSERT_EQ(dbfiles::ReplaceWithCopy(copy_, db_), 0);

    EXPECT_FALSE(Exists(copy_));
    for (const char* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(Exists(db_ + side)) << side;
    EXPECT_EQ(Sql(db_, "SELECT count(*) FROM config_table WHERE key = 'do_three_way_merge';"), "0");
    EXPECT_EQ(Sql(db_, kLatePaths), "/late-1");
    EXPECT_EQ(Sql(db_, "PRAGMA integrity_check;"), "ok");
}

// A WAL left beside the target is never replayed over the file put there; a
// copy whose own WAL still holds changes is refused and the target kept.
TEST_F(DatabaseFilesTest, ReplaceTakesNoWalThatIsNotTheCopys)
{
    MakeEventDB(copy_, updtest::EventForm{"77", nullptr, false, false});
    LeaveHotWal(db_, "/late-old");
    ASSERT_EQ(dbfiles::ReplaceWithCopy(copy_, db_), 0);
    EXPECT_FALSE(Exists(db_ + "-wal"));
    EXPECT_EQ(Sql(db_, kLatePaths), "");
    EXPECT_EQ(Sql(db_, "SELECT value FROM config_table WHERE key = 'sync_id';"), "77");

    MakeEventDB(copy_, updtest::EventForm());
    LeaveHotWal(copy_, "/late-unsettled");
    const std::string target = updtest::Sha256(db_);
    EXPECT_EQ(dbfiles::ReplaceWithCopy(copy_, db_), -1);
    EXPECT_EQ(updtest::Sha256(db_), target);
    EXPECT_TRUE(Exists(copy_));
}

// A removed database takes its side files along, so a new database of the
// same name starts empty.
TEST_F(DatabaseFilesTest, RemovedDatabaseLeavesNoSideFiles)
{
    struct Case {
        const char* name;
        bool hotWal;
        bool journal;
    };
    for (const Case& c :
         {Case{"hot wal", true, false}, Case{"journal", false, true}, Case{"nothing there", false, false}}) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "nothing there")
            ASSERT_TRUE(testsupport::RemoveTree(db_));
        else
            MakeEventDB(db_, updtest::EventForm());
        if (c.hotWal)
            LeaveHotWal(db_, "/late-removed");
        if (c.journal)
            updtest::WriteFile(db_ + "-journal", "old journal");
        ASSERT_EQ(dbfiles::RemoveDatabase(db_), 0);
        for (const char* side : {"", "-wal", "-shm", "-journal"})
            EXPECT_FALSE(Exists(db_ + side)) << side;
        ASSERT_TRUE(updtest::Exec(db_, "CREATE TABLE event_table (path TEXT);"));
        EXPECT_EQ(Sql(db_, "SELECT count(*) FROM event_table;"), "0");
        EXPECT_EQ(Sql(db_, "PRAGMA integrity_check;"), "ok");
        ASSERT_EQ(dbfiles::RemoveDatabase(db_), 0);
    }
}

}  // namespace
