// The engine's session event store over a real event database: the event
// queues' three-way-merge rows, the server's record of a path for a forced
// download, and held-back server items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "EngineSessionEventStore.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "SessionEventStore.h"
#include "support/core_test_support.h"

namespace {

// Runs the engine's session event store against a real event database kept in a temporary folder.
// The fixture opens the database, puts it in a registry entry, attaches the engine's store and
// fetches it through GetSessionEventStore, so the tests call it only through the SessionEventStore
// interface. Tests pass that entry to each call, and may write rows straight into the database to
// see what the store makes of them. Calls answer with a negative number on failure. Attaching must
// come before fetching, and the store is detached again after each test.
class SessionEventStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture never deletes db_ itself; the registry is told here how a FileEventDB is to
        // be disposed of.
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        // SQLite creates a missing database file but not a missing folder, so the folder has to
        // exist before initialize.
        mkdir(folder_.file("db").c_str(), 0700);
        db_ = new FileEventDB;
        // A fatal failure in SetUp keeps the test body from running on a half-built fixture.
        ASSERT_EQ(db_->initialize(folder_.file("db/event-db.sqlite").c_str()), 0);
        entry_.sess_id = 7;
        entry_.event_db = db_;
        EngineSessionEventStoreAttach();
        store_ = GetSessionEventStore();
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override { EngineSessionEventStoreDetach(); }

    // Declared first and so destroyed last: the folder is removed only after entry_ is gone.
    TempFolder folder_;
    FileEventDB* db_ = nullptr;
    Registry::Entry entry_;
    SessionEventStore* store_ = nullptr;
};

TEST_F(SessionEventStoreTest, ThreeWayMergeRowsAreCountedAndHandedOutOldestFirst)
{
    // A new database starts with the root's first pass queued.
    int count = -1;
    ustring path;
    ASSERT_EQ(store_->countThreeWayMergeEvent(entry_, count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(store_->getThreeWayMergeEvent(entry_, path), 0);
    EXPECT_STREQ(path.c_str(), "/");
    // Drops the root's row, so that the counts below start from zero.
    ASSERT_EQ(store_->clearThreeWayMergeEvent(entry_), 0);

    ASSERT_EQ(store_->setThreeWayMergeEvent(entry_, "/a"), 0);
    ASSERT_EQ(store_->setThreeWayMergeEvent(entry_, "/b"), 0);
    // Queuing "/a" again adds a reference and keeps its place: two for "/a" and one for "/b" count
    // as 3.
    ASSERT_EQ(store_->setThreeWayMergeEvent(entry_, "/a"), 0);
    ASSERT_EQ(store_->countThreeWayMergeEvent(entry_, count), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(store_->getThreeWayMergeEvent(entry_, path), 0);
    EXPECT_STREQ(path.c_str(), "/a");

    // "/a" holds two references: one removal leaves it first.
    ASSERT_EQ(store_->rmThreeWayMergeEvent(entry_, "/a"), 0);
    ASSERT_EQ(store_->getThreeWayMergeEvent(entry_, path), 0);
    EXPECT_STREQ(path.c_str(), "/a");
    ASSERT_EQ(store_->rmThreeWayMergeEvent(entry_, "/a"), 0);
    ASSERT_EQ(store_->getThreeWayMergeEvent(entry_, path), 0);
    EXPECT_STREQ(path.c_str(), "/b");

    ASSERT_EQ(store_->clearThreeWayMergeEvent(entry_), 0);
    ASSERT_EQ(store_->countThreeWayMergeEvent(entry_, count), 0);
    EXPECT_EQ(count, 0);
    // An empty queue is no error. The path still held "/b", so this also shows that the call
    // overwrites it.
    ASSERT_EQ(store_->getThreeWayMergeEvent(entry_, path), 0);
    EXPECT_TRUE(path.empty());
}

// The row holds local and server values that differ (execBit 0 against 1, mode 0700 against 0755),
// so a mix-up of the two would show.
TEST_F(SessionEventStoreTest, ForcedDownloadTakesTheServersRecordOfThePath)
{
    DBFileInfo row;
    row.path = "/docs";
    row.fileType = DBFileInfo::TYPE_DIR;
    row.syncID = 11;
    row.maxSyncID = 12;
    row.fileModTime = 1500000000;
    row.execBit = 0;
    row.serverExecBit = 1;
    row.unixMode = 0700;
    row.serverUnixUid = 1000;
    row.serverUnixGid = 100;
    row.serverUnixMode = 0755;
    row.serverAclAttribute = "level:1";
    row.serverAclHash = "acl-hash";
    row.serverSharePrivRoList = "ro-user";
    row.serverSharePrivHash = "share-hash";
    ASSERT_EQ(db_->setEventInfo(row), 0);

    FileEvent event;
    // The result tells three cases apart: 1 for a record found, 0 for none, negative for a
    // failure.
    ASSERT_EQ(store_->getServerEventByPath(entry_, "/docs", event), 1);
    EXPECT_EQ(event.GetSyncId(), 11u);
    EXPECT_EQ(event.GetMaxSyncId(), 12u);
    EXPECT_EQ(event.GetFileMTime(), 1500000000u);
    EXPECT_EQ(event.GetExecutionBit(), 1u);
    EXPECT_EQ(event.GetUnixMode().GetUid(), 1000u);
    EXPECT_EQ(event.GetUnixMode().GetGid(), 100u);
    EXPECT_EQ(event.GetUnixMode().GetMode(), 0755u);
    EXPECT_STREQ(event.GetVantAcl().GetAcl().c_str(), "level:1");
    EXPECT_STREQ(event.GetVantAcl().GetHash().c_str(), "acl-hash");
    EXPECT_STREQ(event.GetSharePrivilege().GetRoList().c_str(), "ro-user");
    EXPECT_STREQ(event.GetSharePrivilege().GetHash().c_str(), "share-hash");

    FileEvent missing;
    EXPECT_EQ(store_->getServerEventByPath(entry_, "/nothing", missing), 0);
}

TEST_F(SessionEventStoreTest, WithoutADatabaseEveryStepFails)
{
    // No database is put into this entry, and each call must report that rather than an empty
    // result.
    Registry::Entry bare;
    int count = 0;
    ustring path;
    FileEvent event;
    std::vector<SessionEventStore::FilteredItem> items;
    EXPECT_LT(store_->countThreeWayMergeEvent(bare, count), 0);
    EXPECT_LT(store_->getThreeWayMergeEvent(bare, path), 0);
    EXPECT_LT(store_->setThreeWayMergeEvent(bare, "/a"), 0);
    EXPECT_LT(store_->getServerEventByPath(bare, "/a", event), 0);
    EXPECT_LT(store_->getServerFilteredEvent(bare, FilteredEvent::FILTER_NO_PERMISSION, "/", items), 0);
}

}  // namespace
