// Filtered-event records: storing with the server folder expansion, the
// local expansion, removal and look-up by reason and path, the parent test,
// hostile paths, conversions to and from events; the sqlite3 shell reads
// every row as written.
#include <gtest/gtest.h>

#include "FileEvent.h"
#include "support/event_db_test_support.h"

namespace {

using evdbtest::SessionDB;

// These tests reach the data two ways: through db_, the object under test, and through shell(),
// which reads the tables apart from it. A mistake made alike in writing and in reading back would
// still show in the shell's output.
class Filtered : public SessionDB {
protected:
    // Most fields get values of their own, so a column bound in the wrong place shows when the row
    // is read back. The name is taken from the path, so "/A/B/y" gives "y". The folder rows in
    // these tests pass fileType 1, the others leave it 0.
    static FilteredEvent row(const std::string& path, bool server, FilteredEvent::FilterType type, int fileType = 0)
    {
        FilteredEvent e;
        e.isServer = server;
        e.isExist = true;
        e.filterType = type;
        e.syncID = 7;
        e.maxSyncID = 9;
        e.path = path.c_str();
        e.name = BaseName(e.path);
        e.fileType = fileType;
        e.fileSize = 4096;
        e.fileCheckSum = "sum";
        e.fileModTime = 1234;
        e.macHash = "mh";
        e.execBit = 1;
        e.unixUid = 501;
        e.unixGid = 20;
        e.unixMode = 0644;
        e.aclAttribute = "acl";
        e.aclHash = "ah";
        e.sharePrivDisabled = 1;
        e.sharePrivDenyList = "d";
        e.sharePrivRoList = "r";
        e.sharePrivRwList = "w";
        e.sharePrivHash = "sh";
        return e;
    }
    // Gives a whole table as one line, "path:filterType:isExist" for each row, with line ends
    // turned into spaces. Reasons appear as their stored numbers: 1 for FILTER_NO_PERMISSION, 2
    // for FILTER_RULES, 3 for FILTER_SET_ASIDE. Paths sort by byte, so "/A/B" stands before
    // "/A/x".
    std::string rows(const char* table)
    {
        std::string out = shell(std::string("SELECT path || ':' || filterType || ':' || isExist FROM ") + table +
                                " ORDER BY path;");
        for (char& c : out)
            if (c == '\n')
                c = ' ';
        return out;
    }
};

TEST_F(Filtered, ServerFolderHoldsBackKnownEntriesOnceAndShellAgrees)
{
    // Storing a record also creates rows for its parent folders, which is why /A/B turns up among
    // the held-back entries below although no line here stores it.
    for (const char* p : {"/A/x", "/A/B/y", "/Ab/z"})
        ASSERT_EQ(db_->setEventInfo(record(p)), 0);
    // The order matters: /A/x must have its row with reason 1 before the folder arrives with
    // reason 2, or the test could not show that the expansion leaves an existing row alone.
    ASSERT_EQ(db_->setServerFilteredEvent(row("/A/x", true, FilteredEvent::FILTER_NO_PERMISSION)), 0);
    ASSERT_EQ(db_->setServerFilteredEvent(row("/A", true, FilteredEvent::FILTER_RULES, 1)), 0);
    // /A/x kept its own row; /Ab is not below /A.
    EXPECT_EQ(rows("server_filter_table"), "/A:2:1 /A/B:2:1 /A/B/y:2:1 /A/x:1:1");
    // These values come from the stored record of /A/B/y, not from the folder's row, which has
    // 501, "ah" and "w" in the same columns.
    EXPECT_EQ(shell("SELECT name, inode, unixUid, aclHash, sharePrivRwList FROM server_filter_table "
                    "WHERE path = '/A/B/y';"),
              "y|0|1026|saclh|srw");
    // The folder's own row is stored as row() built it. The mode is written in octal there, so
    // 0644 reads as 420 here.
    EXPECT_EQ(shell("SELECT isExist, filterType, syncID, maxSyncID, name, fileType, fileSize, fileCheckSum, "
                    "fileModTime, macHash, execBit, unixUid, unixGid, unixMode, aclAttribute, aclHash, "
                    "sharePrivDisabled, sharePrivDenyList, sharePrivRoList, sharePrivRwList, sharePrivHash "
                    "FROM server_filter_table WHERE path = '/A';"),
              "1|2|7|9|A|1|4096|sum|1234|mh|1|501|20|420|acl|ah|1|d|r|w|sh");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");

    std::vector<FilteredEvent> out;
    // FILTER_ANY takes rows of either reason, so the subtree gives /A, /A/B, /A/B/y and /A/x.
    ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_ANY, "/A", FileEventDB::COND_SUBTREE, out), 0);
    ASSERT_EQ(out.size(), 4u);
    // Rows are appended after those already in out. Flags 0 match the path /A alone, so the size
    // goes from 4 to 5 and the last element is the folder's row.
    ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_RULES, "/A", 0, out), 0);
    ASSERT_EQ(out.size(), 5u);
    const FilteredEvent& a = out.back();
    EXPECT_TRUE(a.isServer);
    EXPECT_EQ(a.fileSize, 4096u);
    EXPECT_EQ(a.unixMode, 0644);
    EXPECT_EQ(a.sharePrivHash, ustring("sh"));
}

TEST_F(Filtered, ServerFolderSetAsideHoldsBackNothingBelowIt)
{
    // A folder change this side could not take: the entries known below it
    // are not changes of their own, so nothing is queued for them later.
    for (const char* p : {"/A/x", "/A/B/y"})
        ASSERT_EQ(db_->setEventInfo(record(p)), 0);
    // With FILTER_RULES the same call would also add rows for /A/B, /A/B/y and /A/x, as the test
    // above shows; this reason stores the folder's row alone.
    ASSERT_EQ(db_->setServerFilteredEvent(row("/A", true, FilteredEvent::FILTER_SET_ASIDE, 1)), 0);
    EXPECT_EQ(rows("server_filter_table"), "/A:3:1");
}

TEST_F(Filtered, LocalAndServerRowsAreSeparateAndSidesAreChecked)
{
    ASSERT_EQ(db_->setServerFilteredEvent(row("/f", true, FilteredEvent::FILTER_RULES)), 0);
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/f", false, FilteredEvent::FILTER_RULES)), 0);
    // A second row for a path replaces the first one in the same table: the local reason goes from
    // 2 to 1, while /f in the server table keeps its 2.
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/f", false, FilteredEvent::FILTER_NO_PERMISSION)), 0);
    EXPECT_EQ(rows("local_filter_table"), "/f:1:1");
    EXPECT_EQ(rows("server_filter_table"), "/f:2:1");
    // The isServer mark must agree with the table the method writes to. A row of the other side is
    // refused with -1, and /g does not appear.
    EXPECT_EQ(db_->setLocalFilteredEvent(row("/g", true, FilteredEvent::FILTER_RULES)), -1);
    EXPECT_EQ(db_->setServerFilteredEvent(row("/g", false, FilteredEvent::FILTER_RULES)), -1);
    EXPECT_EQ(rows("local_filter_table"), "/f:1:1");
}

TEST_F(Filtered, RemovalByReasonAndExistence)
{
    // Of these four rows only /d/gone meets every term of the first removal. /d/here still exists,
    // /d/perm has another reason, and /dx merely starts with the same letters as /d.
    FilteredEvent gone = row("/d/gone", false, FilteredEvent::FILTER_RULES);
    gone.isExist = false;
    ASSERT_EQ(db_->setLocalFilteredEvent(gone), 0);
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/d/here", false, FilteredEvent::FILTER_RULES)), 0);
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/d/perm", false, FilteredEvent::FILTER_NO_PERMISSION)), 0);
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/dx", false, FilteredEvent::FILTER_RULES)), 0);
    ASSERT_EQ(db_->rmLocalFilteredEvent(FilteredEvent::FILTER_RULES, "/d",
                                        FileEventDB::COND_SUBTREE | FileEventDB::COND_NOT_EXIST),
              0);
    EXPECT_EQ(rows("local_filter_table"), "/d/here:2:1 /d/perm:1:1 /dx:2:1");
    // Any reason and either state now match, and /D stands for /d because case is ignored. /dx
    // still stays, since the subtree ends at whole components.
    ASSERT_EQ(db_->rmLocalFilteredEvent(FilteredEvent::FILTER_ANY, "/D", FileEventDB::COND_SUBTREE |
                                                                            FileEventDB::COND_IGNORE_CASE),
              0);
    EXPECT_EQ(rows("local_filter_table"), "/dx:2:1");
    // Finding nothing to remove counts as success, so a caller need not look first.
    EXPECT_EQ(db_->rmLocalFilteredEvent(FilteredEvent::FILTER_ANY, "/nothing", 0), 0);
}

TEST_F(Filtered, LocalExpansionMarksRowsGoneAndAddsKnownEntries)
{
    ASSERT_EQ(db_->setEventInfo(record("/L/a")), 0);
    ASSERT_EQ(db_->setEventInfo(record("/L/b")), 0);
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/L", false, FilteredEvent::FILTER_NO_PERMISSION, 1)), 0);
    ASSERT_EQ(db_->setLocalFilteredEvent(row("/L/a", false, FilteredEvent::FILTER_RULES)), 0);
    // Rows already below /L are marked gone and keep their reason, so /L/a goes from 2:1 to 2:0.
    // Known entries without a row, here /L/b, get one with the folder's reason 1. The row of /L
    // itself does not change.
    ASSERT_EQ(db_->expandLocalFilteredEvent("/L"), 0);
    EXPECT_EQ(rows("local_filter_table"), "/L:1:1 /L/a:2:0 /L/b:1:1");
}

// A parent is the path itself or a prefix followed by "/".
TEST_F(Filtered, ParentTestIsByWholeComponents)
{
    ASSERT_EQ(db_->setServerFilteredEvent(row("/a", true, FilteredEvent::FILTER_NO_PERMISSION, 1)), 0);
    ASSERT_EQ(db_->setServerFilteredEvent(row("/r", true, FilteredEvent::FILTER_RULES, 1)), 0);
    // The reason has to match as well as the path: /r/x has a parent under FILTER_RULES but none
    // under FILTER_NO_PERMISSION, because /r is stored with the former only.
    const struct {
        const char* path;
        FilteredEvent::FilterType type;
        bool parent;
    } cases[] = {
        {"/a", FilteredEvent::FILTER_NO_PERMISSION, true},
        {"/a/b", FilteredEvent::FILTER_NO_PERMISSION, true},
        {"/a/b/c", FilteredEvent::FILTER_NO_PERMISSION, true},
        {"/ab", FilteredEvent::FILTER_NO_PERMISSION, false},
        {"/ab/c", FilteredEvent::FILTER_NO_PERMISSION, false},
        {"/", FilteredEvent::FILTER_NO_PERMISSION, false},
        {"/r/x", FilteredEvent::FILTER_NO_PERMISSION, false},
        {"/r/x", FilteredEvent::FILTER_RULES, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db_->HasParentServerFiltered(c.type, c.path), c.parent) << c.path;
}

// Paths are bound, never spliced: quotes, GLOB and LIKE characters are data.
TEST_F(Filtered, HostilePathsChangeNoStatement)
{
    // The quote and bracket would end a spliced literal and statement, the star and square
    // brackets mean something to GLOB, and the percent sign and underscore to LIKE.
    const std::string hostile = "/it's*[x]%_'); DROP TABLE event_table; --";
    ASSERT_EQ(db_->setEventInfo(record(hostile + "/in")), 0);
    // A neighbour that shares the first characters "/it's", to show that the look-up and the
    // parent test stop at the exact folder.
    ASSERT_EQ(db_->setEventInfo(record("/it's-other/in")), 0);
    ASSERT_EQ(db_->setServerFilteredEvent(row(hostile, true, FilteredEvent::FILTER_RULES, 1)), 0);
    std::vector<FilteredEvent> out;
    ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_ANY, hostile.c_str(), FileEventDB::COND_SUBTREE, out),
              0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::string(out[0].path.c_str()) + "|" + out[1].path.c_str(), hostile + "|" + hostile + "/in");
    EXPECT_TRUE(db_->HasParentServerFiltered(FilteredEvent::FILTER_RULES, (hostile + "/in").c_str()));
    EXPECT_FALSE(db_->HasParentServerFiltered(FilteredEvent::FILTER_RULES, "/it's-other/in"));
    ASSERT_EQ(db_->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, hostile.c_str(), FileEventDB::COND_SUBTREE), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM server_filter_table;"), "0");
    // The table is still there with its five rows: the root, the two top folders and the entry in
    // each. Removing filtered rows leaves the event records alone.
    EXPECT_EQ(shell("SELECT count(*) FROM event_table;"), "5");
}

TEST_F(Filtered, ConversionRoundTrip)
{
    // Existence carries the kind of event: a removal is stored with isExist false and must come
    // back as FileRemoveEvent, a modification with true and comes back as FileModifyEvent.
    for (bool removal : {false, true}) {
        FileEvent* ev = removal ? static_cast<FileEvent*>(new FileRemoveEvent("/p/q.txt"))
                                : static_cast<FileEvent*>(new FileModifyEvent("/p/q.txt"));
        // The event is handed to src at once and nothing here deletes it; ev is used only while
        // src is in scope.
        EventHandle src(ev);
        ev->SetSource(EventBase::SOURCE_SERVER);
        ev->SetSession(3);
        ev->SetFileType(0);
        ev->SetSyncId(11);
        ev->SetMaxSyncId(12);
        ev->SetFileSize(77);
        ev->SetFileHash("h");
        ev->SetFileMTime(99);
        ev->SetEaHash("ea");
        ev->SetExecutionBit(1);
        FileEvent::UnixMode m;
        m.uid = 5;
        m.gid = 6;
        m.mode = 0755;
        ev->SetUnixMode(m);
        const FilteredEvent f = FileEventDB::ToFilteredEvent(*ev, FilteredEvent::FILTER_RULES);
        EXPECT_EQ(f.isExist, !removal);
        EXPECT_TRUE(f.isServer);
        EXPECT_EQ(f.name, ustring("q.txt"));
        // setFilteredEvent chooses the table from isServer, which SOURCE_SERVER made true, so the
        // row is looked for on the server side.
        ASSERT_EQ(db_->setFilteredEvent(f), 0);
        std::vector<FilteredEvent> out;
        ASSERT_EQ(db_->getServerFilteredEvent(FilteredEvent::FILTER_RULES, "/p/q.txt", 0, out), 0);
        ASSERT_EQ(out.size(), 1u);
        // The session is given again as an argument, the same 3 that was set on the original
        // event.
        EventHandle back = FileEventDB::ToEvent(out[0], 3);
        const int want = removal ? EventSystem::EventTrait<FileRemoveEvent>::type_id
                                 : EventSystem::EventTrait<FileModifyEvent>::type_id;
        EXPECT_EQ(back.GetType(), want);
        const FileEvent* b = static_cast<const FileEvent*>(back.GetEvent());
        EXPECT_EQ(b->GetPath(), ustring("/p/q.txt"));
        EXPECT_EQ(b->GetSession(), 3u);
        EXPECT_TRUE(b->IsServerEvent());
        EXPECT_EQ(b->GetSyncId(), 11u);
        EXPECT_EQ(b->GetMaxSyncId(), 12u);
        EXPECT_EQ(b->GetFileSize(), 77u);
        EXPECT_EQ(b->GetFileHash(), ustring("h"));
        EXPECT_EQ(b->GetFileMTime(), 99u);
        EXPECT_EQ(b->GetEaHash(), ustring("ea"));
        EXPECT_EQ(b->GetUnixMode().mode, 0755u);
        // Both passes use the same path, so the row is removed to let the second start from an
        // empty table.
        db_->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, "/p/q.txt", 0);
    }
}

TEST(FilterCodes, IsValidFilterType)
{
    // The second code is -131336, which is -264 with the bit 0x20000 added to its magnitude; it is
    // accepted just as -264 is. Zero is no filter code.
    const struct {
        int code;
        bool valid;
    } cases[] = {{-264, true}, {-(0x20000 | 264), true}, {-523, true}, {-515, true}, {-519, true},
                 {-266, false}, {-258, false}, {-2457, false}, {0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(FileEventDB::IsValidFilterType(c.code), c.valid) << c.code;
}

TEST(FilteredClosed, EveryOperationFailsWithoutDatabase)
{
    // This object is never initialized, so the calls must fail without a connection.
    FileEventDB db;
    FilteredEvent e;
    std::vector<FilteredEvent> out;
    EXPECT_EQ(db.setFilteredEvent(e), -1);
    EXPECT_EQ(db.getLocalFilteredEvent(FilteredEvent::FILTER_ANY, "/", FileEventDB::COND_SUBTREE, out), -1);
    EXPECT_EQ(db.rmServerFilteredEvent(FilteredEvent::FILTER_ANY, "/x", 0), -1);
    // This method returns a bool and has no error value: without a database it answers false, the
    // same as for a path with no filtered parent.
    EXPECT_FALSE(db.HasParentServerFiltered(FilteredEvent::FILTER_ANY, "/x"));
    EXPECT_EQ(db.expandLocalFilteredEvent("/x"), -1);
}

}  // namespace
