// Recycle-bin and three-way-merge scan records: folder and file recycling
// with their event and filter rows, rotation by age, hash look-up, reference
// counted scans; a database made by the sqlite3 shell at an older version is
// read and kept.
#include <gtest/gtest.h>

#include <ctime>

#include "support/event_db_test_support.h"
#include "remove_tree.h"

namespace {

using evdbtest::SessionDB;

class Recycle : public SessionDB {
protected:
    // Rows come back from the shell one per line; turning each newline into a space lets a test
    // compare several rows with one short literal such as "/it's=2 /b=1".
    std::string col(const std::string& sql)
    {
        std::string out = shell(sql);
        for (char& c : out)
            if (c == '\n')
                c = ' ';
        return out;
    }
};

TEST_F(Recycle, FolderRecyclingAndRotation)
{
    ASSERT_EQ(db_->setEventInfo(record("/A/x")), 0);
    ASSERT_EQ(db_->setEventInfo(record("/A/B/y")), 0);
    // "/Ab" starts with the same characters as "/A" but lies outside that folder, so it must still
    // be there after the dump; a bare prefix match would take it too.
    ASSERT_EQ(db_->setEventInfo(record("/Ab")), 0);
    FilteredEvent f;
    f.path = "/A/B/z";
    ASSERT_EQ(db_->setLocalFilteredEvent(f), 0);
    // The start of each path is swapped for the recycle name: "/A/B/y" loses "/A" and becomes
    // "/k3Jd9_aZ/B/y", while relPath keeps the old full path. The folder itself gets a row of size
    // 0.
    ASSERT_EQ(db_->dumpDirToRecycleBin("/k3Jd9_aZ", "/A"), 0);
    EXPECT_EQ(col("SELECT path || '=' || relPath || '=' || fileSize FROM recycle_bin_table ORDER BY path;"),
              "/k3Jd9_aZ=/A=0 /k3Jd9_aZ/B/y=/A/B/y=1006 /k3Jd9_aZ/x=/A/x=1004");
    EXPECT_EQ(paths(), "/ /Ab");
    EXPECT_EQ(shell("SELECT count(*) FROM local_filter_table;"), "0");

    const unsigned now = unsigned(time(nullptr));
    std::set<FileEventDB::RotateRecord> list;
    // The rows were stamped a moment ago, so a cutoff 100 seconds back finds none, and one 5
    // seconds ahead finds them even if the clock ticks during the test.
    ASSERT_EQ(db_->getRotateList(now - 100, list), 0);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(db_->getRotateList(now + 5, list), 0);
    // Three rows are old enough, yet only the recycled folder is listed, not the entries below it.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->toString(), ustring("{ path : /k3Jd9_aZ, relative_path : /A }"));
    unsigned oldest = 0;
    ASSERT_EQ(db_->getOldestRecyleTime(oldest), 0);
    // The 5 is added on the left because the values are unsigned: now - oldest would wrap to a
    // huge number if oldest were the later one.
    EXPECT_GE(oldest + 5, now);
    // Takes out the rows below the folder as well, although the rotate list named just its top.
    ASSERT_EQ(db_->rmRotateRecords(now + 5), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM recycle_bin_table;"), "0");
    // An empty bin is no error: the call succeeds and overwrites the earlier time with 0.
    ASSERT_EQ(db_->getOldestRecyleTime(oldest), 0);
    EXPECT_EQ(oldest, 0u);
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(Recycle, FileRecyclingAndHashLookup)
{
    // The apostrophe would end an SQL string literal early, so it shows that the path is stored
    // and matched whole through each call below.
    ASSERT_EQ(db_->setEventInfo(record("/d/it's")), 0);
    FilteredEvent f;
    f.path = "/d/it's";
    ASSERT_EQ(db_->setLocalFilteredEvent(f), 0);
    ASSERT_EQ(db_->dumpFileToRecycleBin("/r1", "/d/it's"), 0);
    EXPECT_EQ(col("SELECT path, relPath, fileCheckSum, macHash FROM recycle_bin_table;"), "/r1|/d/it's|sum/d/it's|mac/d/it's");
    EXPECT_EQ(shell("SELECT count(*) FROM event_table WHERE path = '/d/it''s';"), "0");
    // No record: no recycle row, but its filter rows go.
    f.path = "/none";
    ASSERT_EQ(db_->setLocalFilteredEvent(f), 0);
    ASSERT_EQ(db_->dumpFileToRecycleBin("/r2", "/none"), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM recycle_bin_table;"), "1");
    // The zero covers both filter rows of this test, the one for "/d/it's" included.
    EXPECT_EQ(shell("SELECT count(*) FROM local_filter_table;"), "0");

    ASSERT_EQ(db_->addFileToRecycleBin("/r3", "/dl", 5, "h'1", "m"), 0);
    ustring where;
    EXPECT_EQ(db_->getFilePathByHashFromRecycle("h'1", where), 1);
    EXPECT_EQ(where, ustring("/r3"));
    // Pasted into the query, this text would match any row, and the bin holds "/r1" and "/r3"
    // here; 0 shows it is compared as a plain value.
    EXPECT_EQ(db_->getFilePathByHashFromRecycle("' OR 1=1 --", where), 0);
    ASSERT_EQ(db_->rmRecycleByPath("/r3"), 0);
    EXPECT_EQ(db_->getFilePathByHashFromRecycle("h'1", where), 0);
    ASSERT_EQ(db_->resetRecycleBin(), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM recycle_bin_table;"), "0");
}

TEST_F(Recycle, ScansAreReferenceCounted)
{
    // Starts at -1 so that a call which leaves it unset cannot pass for a count.
    int total = -1;
    ASSERT_EQ(db_->countThreeWayMergeEvent(total), 0);
    EXPECT_EQ(total, 1);  // a new database asks for a first merge of "/"
    ASSERT_EQ(db_->clearThreeWayMergeEvent(), 0);
    ASSERT_EQ(db_->countThreeWayMergeEvent(total), 0);
    EXPECT_EQ(total, 0);
    FileEventDB::ScanEvent scan;
    EXPECT_EQ(db_->getThreeWayMergeEvent(scan), 0);
    ASSERT_EQ(db_->setThreeWayMergeEvent("/it's"), 0);
    ASSERT_EQ(db_->setThreeWayMergeEvent("/b"), 0);
    // Setting a known path again raises its ref_cnt from 1 to 2 and keeps its place in id order,
    // with no second row.
    ASSERT_EQ(db_->setThreeWayMergeEvent("/it's"), 0);
    EXPECT_EQ(col("SELECT path || '=' || ref_cnt FROM scan_path_table ORDER BY id;"), "/it's=2 /b=1");
    // Reading a scan neither removes it nor lowers its count; the next rmThreeWayMergeEvent takes
    // 2 down to 1, and the one after that drops the row.
    ASSERT_EQ(db_->getThreeWayMergeEvent(scan), 1);
    EXPECT_EQ(scan.path, ustring("/it's"));
    ASSERT_EQ(db_->rmThreeWayMergeEvent("/it's"), 0);
    EXPECT_EQ(col("SELECT path || '=' || ref_cnt FROM scan_path_table ORDER BY id;"), "/it's=1 /b=1");
    ASSERT_EQ(db_->rmThreeWayMergeEvent("/it's"), 0);
    EXPECT_EQ(col("SELECT path || '=' || ref_cnt FROM scan_path_table ORDER BY id;"), "/b=1");
    ASSERT_EQ(db_->resetThreeWayMergeEventRefCnt(3), 0);
    ASSERT_EQ(db_->countThreeWayMergeEvent(total), 0);
    // Only "/b" is left, so a total of 3 is the sum of ref_cnt, not the number of rows.
    EXPECT_EQ(total, 3);
}

TEST_F(Recycle, RmAllFoldersKeepsTheFirstLevel)
{
    ASSERT_EQ(db_->setEventInfo(record("/a/b/c")), 0);
    FilteredEvent f;
    for (const char* p : {"/a", "/a/b", "/a/b/c"}) {
        f.path = p;
        f.isServer = false;
        ASSERT_EQ(db_->setLocalFilteredEvent(f), 0);
        f.isServer = true;
        ASSERT_EQ(db_->setServerFilteredEvent(f), 0);
    }
    ASSERT_EQ(db_->rmAllFolders(), 0);
    // Only "/a/b/c" was set, yet "/a" is expected, so storing an event also leaves rows for its
    // parent folders.
    EXPECT_EQ(paths(), "/ /a");
    // UNION ALL keeps duplicates, so each table must supply its own "/a"; a plain UNION would fold
    // them into one.
    EXPECT_EQ(col("SELECT path FROM local_filter_table UNION ALL SELECT path FROM server_filter_table;"), "/a /a");
}

// A file the sqlite3 shell made at an older version, with rows of its own,
// is opened, upgraded with what it lacks and keeps its rows and version.
TEST(RecycleOldFile, ShellMadeOlderDatabaseIsReadAndKept)
{
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/evdbold_XXXXXX";
    // mkdtemp writes the final name over the X characters, hence the pointer into the string's own
    // writable buffer.
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    const std::string db = dir + "/event-db.sqlite";
    int status = -1;
    evdbtest::run("sqlite3 " + evdbtest::quote(db) + " " +
                      evdbtest::quote("CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value "
                                      "VARCHAR NOT NULL); INSERT INTO config_table VALUES ('version', 12);"
                                      "INSERT INTO config_table VALUES ('sync_id', '42');"
                                      "CREATE TABLE recycle_bin_table (id integer primary key, path text unique NOT "
                                      "NULL, relPath text NOT NULL DEFAULT '', fileSize NUMERIC NOT NULL, "
                                      "fileCheckSum text NOT NULL, macHash text default NULL, time NUMERIC NOT "
                                      "NULL); INSERT INTO recycle_bin_table (path, relPath, fileSize, fileCheckSum, "
                                      "time) VALUES ('/old', '/x', 3, 'hh', 100);"),
                  &status);
    ASSERT_EQ(status, 0);
    {
        // The inner scope ends the object's life before the shell reads the file and the folder is
        // removed.
        FileEventDB edb;
        ASSERT_EQ(edb.initialize(db.c_str()), 0);
        unsigned oldest = 0;
        ASSERT_EQ(edb.getOldestRecyleTime(oldest), 0);
        EXPECT_EQ(oldest, 100u);
        ustring where;
        EXPECT_EQ(edb.getFilePathByHashFromRecycle("hh", where), 1);
        int total = -1;
        ASSERT_EQ(edb.countThreeWayMergeEvent(total), 0);
        EXPECT_EQ(total, 0) << "an old database has synced: no first merge is asked";
    }
    EXPECT_EQ(evdbtest::run("sqlite3 " + evdbtest::quote(db) +
                            " \"SELECT value FROM config_table WHERE key='version'; PRAGMA integrity_check;\""),
              "12\nok");
    testsupport::RemoveTree(dir);
}

}  // namespace
