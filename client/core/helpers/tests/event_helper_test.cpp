// The disk-versus-database diff of one folder, the black-list test of an
// entry the disk no longer has, and the reload of parked filtered records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "BlackList2.h"
#include "EventManager.h"
#include "FileEventDB.h"
#include "event-helper.h"
#include "remove_tree.h"

namespace {

// Checks how the differences between a disk listing and a database listing become event records
// and queued events, and how parked or stored records are queued again. The fixture gives each
// test a temporary folder with a fresh database, a black list of two rules and a registry entry,
// all under one session id. Some tests read the records or the parked rows directly, others count
// or pull what reached the session's event pool. That pool belongs to a shared manager, so it is
// emptied before and after each test.
const unsigned long long kSession = 3412;

class EventHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/event-helper-XXXXXX";
        // mkdtemp writes the final name over the X characters in place, so the pattern has to be a
        // writable string; dir_ takes it only after the call succeeded.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        db_ = shared_pointer<FileEventDB>(new FileEventDB());
        ASSERT_EQ(db_->initialize(ustring(dir_ + "/event.db")), 0);
        black_ = shared_pointer<BlackList2>(new BlackList2());
        Filter* f = black_->GetFilter();
        // The two rules are chosen to differ in outcome: the extension yields a filter type the
        // database accepts for parking, the character yields one it refuses.
        black_->InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("tmp"));
        black_->InsertFilter(&f->common, BlackList2::BLACK_CHAR, ustring("#"));
        black_->ReturnFilter();
        entry_.sess_id = kSession;
        entry_.local_path = ustring(dir_);
        entry_.event_db = db_;
        entry_.black_list = black_;
        Registry::getInstance()->Set(entry_);
        context_.SetEntry(entry_);
        EventManager::getInstance()->ClearSessionEventPool(kSession);
    }
    void TearDown() override
    {
        EventManager::getInstance()->ClearSessionEventPool(kSession);
        Registry::getInstance()->Clear(kSession);
        // The database file lies inside dir_, so the database is torn down before the folder is
        // removed.
        db_->destroy();
        if (!testsupport::RemoveTree(dir_))
            ADD_FAILURE() << "could not remove " << dir_;
    }

    // The records of a diff as "<kind> <path> <type>".
    std::vector<std::string> Diff(const std::string& folder, const FileList& fs, const FileList& db,
                                  bool download_missing = false)
    {
        std::vector<EventHelper::EventRecord> records;
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void; after a failure
        // the records gathered so far are still returned.
        EXPECT_EQ(EventHelper::DiffRecords(context_, ustring(folder), fs, db, download_missing, nullptr, records), 0);
        // Indexed by the record's type, so the order here must match the enumerator values: 0
        // upload, 1 local_remove, 2 download.
        static const char* const kKinds[] = {"upload", "local_remove", "download"};
        std::vector<std::string> out;
        for (const EventHelper::EventRecord& r : records)
            out.push_back(std::string(kKinds[r.type]) + " " + r.path.c_str() + " " + std::to_string(r.file_type));
        return out;
    }
    std::vector<FilteredEvent> Parked()
    {
        std::vector<FilteredEvent> rows;
        db_->getLocalFilteredEvent(FilteredEvent::FILTER_ANY, ustring("/"), FileEventDB::COND_SUBTREE, rows);
        return rows;
    }

    std::string dir_;
    shared_pointer<FileEventDB> db_;
    shared_pointer<BlackList2> black_;
    Registry::Entry entry_;
    EventContext context_;
    // Shared by the file lists of a test; as a member it outlives those lists, which are locals of
    // the test bodies.
    StringBuffer pool_;
};

TEST_F(EventHelperTest, DifferencesBecomeRecordsFromTheGreatestPathDown)
{
    // Each row fills both listings through lambdas without captures, which convert to plain
    // function pointers. The rows pin what counts as a difference: another time on a folder gives
    // nothing, another hash on a file gives an upload even at equal time and size. When the kind
    // differs, as for /n, the disk's folder is uploaded as type 1, and with download_missing the
    // database's file is also fetched as type 0.
    struct Row {
        const char* name;
        const char* folder;
        void (*fs)(FileList&);
        void (*db)(FileList&);
        bool download_missing;
        std::vector<std::string> records;
    } rows[] = {
        {"two empty listings", "/", [](FileList&) {}, [](FileList&) {}, false, {}},
        // The meeting order: /c (nothing), /b (removed), /a (new).
        {"F {a, c}, D {b, c}", "/",
         [](FileList& l) { l.AddFile("/a", 1, 1, "h"), l.AddFile("/c", 1, 1, "h"); },
         [](FileList& l) { l.AddFile("/b", 1, 1, "h"), l.AddFile("/c", 1, 1, "h"); }, false,
         {"local_remove /b 0", "upload /a 0"}},
        {"prefix of a sub-folder", "/docs", [](FileList& l) { l.AddFile("/a", 1, 1, "h"); }, [](FileList&) {},
         false, {"upload /docs/a 0"}},
        {"folder in both, other time", "/", [](FileList& l) { l.AddDirectory("/d", 5, ""); },
         [](FileList& l) { l.AddDirectory("/d", 9, ""); }, false, {}},
        {"same time and size, other hash", "/", [](FileList& l) { l.AddFile("/f", 5, 5, "x"); },
         [](FileList& l) { l.AddFile("/f", 5, 5, "y"); }, false, {"upload /f 0"}},
        {"unchanged file", "/", [](FileList& l) { l.AddFile("/f", 5, 5, "x"); },
         [](FileList& l) { l.AddFile("/f", 5, 5, "x"); }, false, {}},
        {"folder on disk, file in database", "/", [](FileList& l) { l.AddDirectory("/n", 5, ""); },
         [](FileList& l) { l.AddFile("/n", 5, 5, "x"); }, false, {"upload /n 1"}},
        {"the same, downloading what is missing", "/", [](FileList& l) { l.AddDirectory("/n", 5, ""); },
         [](FileList& l) { l.AddFile("/n", 5, 5, "x"); }, true, {"upload /n 1", "download /n 0"}},
        {"missing link downloaded", "/", [](FileList&) {}, [](FileList& l) { l.AddSymbolicLink("/l", 5, 5, ""); },
         true, {"download /l 2"}},
    };
    for (const Row& row : rows) {
        FileList fs(pool_), db(pool_);
        row.fs(fs);
        row.db(db);
        EXPECT_EQ(Diff(row.folder, fs, db, row.download_missing), row.records) << row.name;
    }
}

// An entry the database knows and the disk lacks is not removed on the
// server while the black list excludes it; a rule the user may lift parks
// it as a local filtered record, one that cannot be lifted parks nothing.
TEST_F(EventHelperTest, BlackListedDatabaseOnlyEntriesAreNotRemoved)
{
    EXPECT_EQ(EventHelper::TestFilteredDeleteEvent(context_, ustring("/keep.txt"), 0), 0);
    const int ext = black_->TestFilePath(ustring("/x.tmp"));
    const int chr = black_->TestFilePath(ustring("/a#b"));
    ASSERT_TRUE(FileEventDB::IsValidFilterType(ext)) << ext;
    ASSERT_NE(chr, 0);
    ASSERT_FALSE(FileEventDB::IsValidFilterType(chr)) << chr;

    FileList fs(pool_), db(pool_);
    db.AddFile("/x.tmp", 1, 1, "h");
    db.AddFile("/a#b", 1, 1, "h");
    db.AddFile("/gone.txt", 1, 1, "h");
    // Three entries are missing on disk, yet one record results: /x.tmp is parked, /a#b is dropped
    // and only /gone.txt is free of rules.
    EXPECT_EQ(Diff("/", fs, db), (std::vector<std::string>{"local_remove /gone.txt 0"}));
    const std::vector<FilteredEvent> parked = Parked();
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(std::string(parked[0].path.c_str()), "/x.tmp");
    EXPECT_EQ(parked[0].filterType, FilteredEvent::FILTER_RULES);
    EXPECT_FALSE(parked[0].isExist);
}

TEST_F(EventHelperTest, DiffQueuesAllOrNothing)
{
    FileList fs(pool_), db(pool_);
    fs.AddFile("/a", 1, 1, "h");
    fs.AddFile("/b", 1, 1, "h");
    db.AddFile("/c", 1, 1, "h");
    // A non-zero stop flag ends the diff with -1 and must leave the queue empty. The second call
    // runs on the same lists with the flag at 0 and queues three events: uploads for /a and /b, a
    // removal for /c.
    int stop = 1;
    EXPECT_EQ(EventHelper::GenerateEventByDiff(context_, ustring("/"), fs, db, false, &stop), -1);
    EXPECT_EQ(EventManager::getInstance()->GetTotalEventCount(kSession), 0);
    stop = 0;
    EXPECT_EQ(EventHelper::GenerateEventByDiff(context_, ustring("/"), fs, db, false, &stop), 0);
    EXPECT_EQ(EventManager::getInstance()->GetTotalEventCount(kSession), 3);
}

// Parked records come back as events, matched below the path without case.
TEST_F(EventHelperTest, ReloadQueuesParkedRecordsBelowThePathWhateverTheCase)
{
    for (const char* path : {"/Docs/x", "/docs/y", "/other/z"}) {
        // Braces are needed: with parentheses the line would declare a function taking a ustring
        // named path.
        FileModifyEvent event{ustring(path)};
        event.SetSession(kSession);
        event.SetFileType(0);
        ASSERT_EQ(db_->setLocalFilteredEvent(FileEventDB::ToFilteredEvent(event, FilteredEvent::FILTER_NO_PERMISSION)),
                  0);
    }
    EventHelper::ReloadLocalFilteredEvent(entry_, ustring("/docs"), FilteredEvent::FILTER_NO_PERMISSION);
    EXPECT_EQ(EventManager::getInstance()->GetTotalEventCount(kSession), 2);
    // The path matches /other/z, but that record was parked as FILTER_NO_PERMISSION, so asking for
    // FILTER_RULES adds nothing and the total stays 2.
    EventHelper::ReloadLocalFilteredEvent(entry_, ustring("/other"), FilteredEvent::FILTER_RULES);
    EXPECT_EQ(EventManager::getInstance()->GetTotalEventCount(kSession), 2);
}

// Every server-side record comes back as a server modify event (the root's
// record, made with the first one below it, too), carrying the server's
// side of the record, not the local one.
TEST_F(EventHelperTest, AclRescanQueuesEveryServerRecordWithTheServersSide)
{
    for (const char* path : {"/a", "/b", "/b/c"}) {
        DBFileInfo info;
        info.path = ustring(path);
        info.fileType = std::string(path) == "/b" ? DBFileInfo::TYPE_DIR : DBFileInfo::TYPE_FILE;
        info.syncID = 9;
        // Each local value differs from its server twin, so an event filled from the wrong side
        // fails the checks below, for example with mode 0600 instead of 0755.
        info.execBit = 0, info.serverExecBit = 1;
        info.unixMode = 0600, info.serverUnixMode = 0755;
        info.aclHash = "local-acl", info.serverAclHash = "server-acl";
        info.sharePrivHash = "local-share", info.serverSharePrivHash = "server-share";
        ASSERT_EQ(db_->setEventInfo(info), 0);
    }
    EventHelper::RescanACLEventDB(entry_);
    EXPECT_EQ(EventManager::getInstance()->GetServerEventCount(kSession), 4);
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(kSession);
    EventHandle event;
    int files = 0;
    while (pool->PullEvent(event)) {
        const FileEvent& e = *static_cast<const FileEvent*>(event.GetEvent());
        pool->DoneEvent(event);  // a folder's event holds back what lies below it
        if (e.GetPath() != ustring("/a"))
            continue;
        ++files;
        EXPECT_TRUE(e.IsServerEvent());
        EXPECT_EQ(e.GetSyncId(), 9u);
        EXPECT_EQ(e.GetExecutionBit(), 1u);
        EXPECT_EQ(e.GetUnixMode().mode, 0755u);
        EXPECT_EQ(std::string(e.GetVantAcl().hash.c_str()), "server-acl");
        EXPECT_EQ(std::string(e.GetSharePrivilege().hash.c_str()), "server-share");
    }
    // Without this count the test would pass even if /a never came out of the pool; it also
    // catches a second event for /a.
    EXPECT_EQ(files, 1);
}

}  // namespace
