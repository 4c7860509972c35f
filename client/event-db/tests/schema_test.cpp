// The database file as the sqlite3 shell sees it: WAL journal, integrity, the
// version 15 tables, indexes, trigger and seed rows; reopening adds nothing;
// the trigger's function belongs to the engine, so the shell cannot delete.
#include <gtest/gtest.h>

#include "support/event_db_test_support.h"

namespace {

using evdbtest::SessionDB;

// Adds nothing to SessionDB; the tests replace or close its db_ and open the same dbPath_ again to
// see what a later start does to the file.
class Schema : public SessionDB {};

// name|TYPE|notnull|default for each column (PRAGMA table_info; the shell
// reports some declared type names in capitals, so types are compared so).
const char* const kEventTable =
    "id|INTEGER|0|\nfileType|INTEGER|1|\nisExist|INTEGER|1|\nsyncID|NUMERIC|1|\nmaxSyncID|NUMERIC|1|\n"
    "fileSize|NUMERIC|1|\nfileModTime|NUMERIC|1|\nlocalFileModTime|NUMERIC|1|\nfileCheckSum|TEXT|1|\n"
    "path|TEXT|1|\nmacHash|TEXT|1|''\ninode|INTEGER|1|0\nexecBit|INTEGER|1|0\nserverExecBit|INTEGER|1|0\n"
    "unixUid|INTEGER|1|0\nunixGid|INTEGER|1|0\nunixMode|INTEGER|1|0\nunixHash|TEXT|1|''\n"
    "serverUnixUid|INTEGER|1|0\nserverUnixGid|INTEGER|1|0\nserverUnixMode|INTEGER|1|0\n"
    "aclAttribute|TEXT|1|''\nserverAclAttribute|TEXT|1|''\naclHash|TEXT|1|''\nserverAclHash|TEXT|1|''\n"
    "sharePrivDisabled|INTEGER|1|0\nsharePrivDenyList|TEXT|1|''\nsharePrivRoList|TEXT|1|''\n"
    "sharePrivRwList|TEXT|1|''\nsharePrivHash|TEXT|1|''\nserverSharePrivDisabled|INTEGER|1|0\n"
    "serverSharePrivDenyList|TEXT|1|''\nserverSharePrivRoList|TEXT|1|''\nserverSharePrivRwList|TEXT|1|''\n"
    "serverSharePrivHash|TEXT|1|''\nlocalMtimeNs|INTEGER|1|0";
const char* const kConfigTable = "key|VARCHAR|0|\nvalue|VARCHAR|1|";
const char* const kServerFilterTable =
    "id|INTEGER|0|\nisExist|INTEGER|1|\nfileType|INTEGER|1|\nfilterType|INTEGER|1|\nsyncID|NUMERIC|1|\n"
    "maxSyncID|NUMERIC|1|\nname|TEXT|1|\nfileSize|NUMERIC|1|\nfileModTime|NUMERIC|1|\nfileCheckSum|TEXT|1|\n"
    "path|TEXT|1|\nmacHash|TEXT|1|''\nexecBit|INTEGER|1|0\nunixUid|INTEGER|1|0\nunixGid|INTEGER|1|0\n"
    "unixMode|INTEGER|1|0\ninode|INTEGER|1|0\naclAttribute|TEXT|1|''\naclHash|TEXT|1|''\n"
    "sharePrivDisabled|INTEGER|1|0\nsharePrivDenyList|TEXT|1|''\nsharePrivRoList|TEXT|1|''\n"
    "sharePrivRwList|TEXT|1|''\nsharePrivHash|TEXT|1|''";
// Close to the server table but not the same: there is no id, the first columns come in another
// order, and fileSize, execBit and the unix owner and mode columns may be null. The two literals
// cannot be shared.
const char* const kLocalFilterTable =
    "fileType|INTEGER|1|\nisExist|INTEGER|1|\nfilterType|INTEGER|1|\nsyncID|NUMERIC|1|\nmaxSyncID|NUMERIC|1|\n"
    "name|TEXT|1|\nfileSize|INTEGER|0|\nfileCheckSum|TEXT|1|\nfileModTime|NUMERIC|1|\npath|TEXT|1|\n"
    "macHash|TEXT|1|''\nexecBit|INTEGER|0|\nunixUid|INTEGER|0|\nunixGid|INTEGER|0|\nunixMode|INTEGER|0|\n"
    "inode|INTEGER|1|0\naclAttribute|TEXT|1|''\naclHash|TEXT|1|''\nsharePrivDisabled|INTEGER|1|0\n"
    "sharePrivDenyList|TEXT|1|''\nsharePrivRoList|TEXT|1|''\nsharePrivRwList|TEXT|1|''\n"
    "sharePrivHash|TEXT|1|''";
// A default declared as NULL is reported as the text NULL, whereas a column with no default ends
// in a bare bar; relPath shows its empty-string default as two quote marks.
const char* const kRecycleBinTable =
    "id|INTEGER|0|\npath|TEXT|1|\nrelPath|TEXT|1|''\nfileSize|NUMERIC|1|\nfileCheckSum|TEXT|1|\n"
    "macHash|TEXT|0|NULL\ntime|NUMERIC|1|";
const char* const kScanPathTable = "id|INTEGER|0|\npath|TEXT|1|\nref_cnt|INTEGER|0|0";

TEST_F(Schema, ShellSeesTheVersion15File)
{
    // WAL mode is recorded in the database file itself, which is why a separate shell process can
    // see it.
    EXPECT_EQ(shell("PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");

    const std::pair<const char*, const char*> tables[] = {
        {"event_table", kEventTable},         {"config_table", kConfigTable},
        {"server_filter_table", kServerFilterTable}, {"local_filter_table", kLocalFilterTable},
        {"recycle_bin_table", kRecycleBinTable}, {"scan_path_table", kScanPathTable},
    };
    // Columns are compared in table order, so a column that is added, dropped or moved fails here,
    // and the streamed table name tells which table it was. ifnull is needed because joining text
    // with a null gives null and would blank the whole row; notnull is quoted because it is also
    // an SQL keyword.
    for (const auto& t : tables)
        EXPECT_EQ(shell(std::string("SELECT name||'|'||upper(type)||'|'||\"notnull\"||'|'||ifnull(dflt_value,'') FROM "
                                    "pragma_table_info('") +
                        t.first + "');"),
                  t.second)
            << t.first;
    // Ordering by rowid pins the order of creation too. A table using AUTOINCREMENT would make
    // SQLite add its sqlite_sequence table to this list.
    EXPECT_EQ(shell("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid;"),
              "event_table\nconfig_table\nserver_filter_table\nlocal_filter_table\nrecycle_bin_table\nscan_path_table");
    // Indexes that SQLite builds by itself for UNIQUE and PRIMARY KEY have no sql text, so this
    // condition leaves them out.
    EXPECT_EQ(shell("SELECT name||' '||tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                    "ORDER BY rowid;"),
              "event_table_syncID_idx event_table\nevent_table_maxSyncID_idx event_table\n"
              "event_table_path_idx event_table\nevent_table_fileCheckSum_idx event_table\n"
              "event_table_macHash_idx event_table\nevent_table_isExist_idx event_table\n"
              "recycle_bin_table_fileCheckSum_idx recycle_bin_table\nrecycle_bin_table_macHash_idx recycle_bin_table\n"
              "recycle_bin_table_time_idx recycle_bin_table\nserver_filter_table_path_idx server_filter_table\n"
              "local_filter_table_path_idx local_filter_table\nevent_table_inode_idx event_table");
    // One name:column pair comes out per indexed column, so an index over two columns would appear
    // twice; here each covers a single column.
    EXPECT_EQ(shell("SELECT group_concat(name||':'||\"from\", ',') FROM (SELECT p.name, ii.name AS \"from\" FROM "
                    "sqlite_master p, pragma_index_info(p.name) ii WHERE p.type='index' AND p.sql IS NOT NULL "
                    "ORDER BY p.rowid);"),
              "event_table_syncID_idx:syncID,event_table_maxSyncID_idx:maxSyncID,event_table_path_idx:path,"
              "event_table_fileCheckSum_idx:fileCheckSum,event_table_macHash_idx:macHash,"
              "event_table_isExist_idx:isExist,recycle_bin_table_fileCheckSum_idx:fileCheckSum,"
              "recycle_bin_table_macHash_idx:macHash,recycle_bin_table_time_idx:time,"
              "server_filter_table_path_idx:path,local_filter_table_path_idx:path,event_table_inode_idx:inode");
    EXPECT_EQ(shell("SELECT name||' '||tbl_name FROM sqlite_master WHERE type = 'trigger';"),
              "event_table_delete_trigger event_table");
    // The trigger hands the deleted row's id to remove_signature and uses the result as the rowid
    // of the config_table row to blank. A result equal to a rowid in use there would wipe that
    // setting.
    EXPECT_NE(shell("SELECT sql FROM sqlite_master WHERE type = 'trigger';")
                  .find("AFTER DELETE ON event_table BEGIN UPDATE config_table SET value = '' WHERE rowid = "
                        "remove_signature(OLD.id); END"),
              std::string::npos);
    // For stage_key only the length, 32, is compared, so its value may differ between databases.
    // The version reads back as text because a VARCHAR column has text affinity, and rowid order
    // pins the order in which the rows were seeded.
    EXPECT_EQ(shell("SELECT key||'='||(CASE key WHEN 'stage_key' THEN length(value) ELSE value END)||':'||"
                    "typeof(value) FROM config_table ORDER BY rowid;"),
              "sync_id=0:text\nversion=15:text\nuid=0:text\ngroup=:text\nis_admin=:text\nsuper_node=:text\n"
              "stage_key=32:text\nsync_folder_volume=:text");
    // This seeded row is the first merge that countThreeWayMergeEvent reports as 1 on a new
    // database.
    EXPECT_EQ(shell("SELECT path||' '||ref_cnt FROM scan_path_table;"), "/ 1");
    EXPECT_TRUE(evdbtest::exists(dir_ + "/db/profiles"));
    EXPECT_TRUE(evdbtest::exists(dir_ + "/db/on-write-profile"));
    EXPECT_FALSE(evdbtest::exists(dir_ + "/db/sign")) << "made when a signature is stored";
    EXPECT_EQ(db_->getProfilePath(), ustring((dir_ + "/db/profiles").c_str()));
    EXPECT_EQ(db_->getServerOnWriteProfilePath(), ustring((dir_ + "/db/on-write-profile").c_str()));
}

TEST_F(Schema, ReopeningAddsNothing)
{
    const std::string before = shell("SELECT type, name, sql FROM sqlite_master ORDER BY rowid;");
    const std::string key = shell("SELECT value FROM config_table WHERE key = 'stage_key';");
    ASSERT_EQ(db_->initialize(dbPath_.c_str()), 0) << "a second initialize is a no-op";
    // Both edits move the file away from its seeded state, so a start that seeded again would show
    // up as a "/" scan row or as version 15.
    shell("DELETE FROM scan_path_table; UPDATE config_table SET value = '7' WHERE key = 'version';");
    db_.reset(new FileEventDB);
    ASSERT_EQ(db_->initialize(dbPath_.c_str()), 0);
    EXPECT_EQ(shell("SELECT count(*) FROM scan_path_table;"), "0") << "sync_id exists, so no new whole-session scan";
    // The stored version is left as found, even though the tables already have the current shape.
    EXPECT_EQ(shell("SELECT value FROM config_table WHERE key = 'version';"), "7");
    EXPECT_EQ(shell("SELECT value FROM config_table WHERE key = 'stage_key';"), key) << "stages stay the engine's";
    EXPECT_EQ(shell("SELECT type, name, sql FROM sqlite_master ORDER BY rowid;"), before);
}

// A file of the version 15 schema made before the exact local stamp (the
// column dropped by the sqlite3 shell): opened, it gains the column in place
// with 0 in its rows, which read as before.
TEST_F(Schema, AFileWithoutTheLocalStampIsUpgradedInPlace)
{
    DBFileInfo w = record("/old.txt");
    // A value that differs from the column's default of 0, so the later check proves that the row
    // was kept and not filled in afresh.
    w.inode = 99;
    ASSERT_EQ(db_->setEventInfo(w), 0);
    // Lets go of the engine's object before the shell changes the table underneath it.
    db_.reset();
    int status = -1;
    shell("ALTER TABLE event_table DROP COLUMN localMtimeNs;", &status);
    // Also stops the test when the installed sqlite3 shell is too old to know DROP COLUMN.
    ASSERT_EQ(status, 0);
    // Without this check the test could pass on a file that never lost the column.
    ASSERT_EQ(shell("SELECT count(*) FROM pragma_table_info('event_table') WHERE name = 'localMtimeNs';"), "0");

    db_.reset(new FileEventDB);
    ASSERT_EQ(db_->initialize(dbPath_.c_str()), 0);
    // An added column goes to the end of the table, and localMtimeNs is also last in kEventTable,
    // so an upgraded file and a new one have the same column order.
    EXPECT_EQ(shell("SELECT name||'|'||upper(type)||'|'||\"notnull\"||'|'||ifnull(dflt_value,'') FROM "
                    "pragma_table_info('event_table');"),
              kEventTable);
    DBFileInfo r;
    ASSERT_EQ(db_->getEventInfo("/old.txt", r), 1);
    EXPECT_EQ(r.syncID, w.syncID);
    EXPECT_EQ(r.localFileModTime, w.localFileModTime);
    EXPECT_EQ(r.inode, 99u);
    EXPECT_EQ(r.localMtimeNs, 0);
    // Far beyond 32 bits and too long for a double, which near this size can hold only multiples
    // of 256; the final 123 survives only if the value stays a 64-bit integer all the way.
    r.localMtimeNs = 1600000001000000123;
    ASSERT_EQ(db_->setEventInfo(r), 0);
    EXPECT_EQ(shell("SELECT localFileModTime, inode, localMtimeNs FROM event_table WHERE path = '/old.txt';"),
              "222|99|1600000001000000123");
    EXPECT_EQ(shell("PRAGMA integrity_check;"), "ok");
}

TEST_F(Schema, ShellCannotDeleteEventRowsWithoutTheEnginesFunction)
{
    ASSERT_EQ(db_->setEventInfo(record("/f")), 0);
    int status = 0;
    // Functions added by a program belong to the connection that registered them, so the shell
    // cannot run the trigger and the whole DELETE fails.
    const std::string out = shell("DELETE FROM event_table;", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("no such function: remove_signature"), std::string::npos) << out;
    // Both rows are still there: "/f" and the root "/", which this test did not add itself.
    EXPECT_EQ(shell("SELECT count(*) FROM event_table;"), "2");
    // The engine's own connection deletes through the trigger.
    EXPECT_EQ(db_->commitRemove("/f"), 0);
    EXPECT_EQ(paths(), "/");
}

TEST_F(Schema, ClosedObjectFailsAndUnopenableFileIsReported)
{
    // Never initialized, so each call below must answer -1 instead of reaching for a database that
    // is not open.
    FileEventDB closed;
    DBFileInfo info;
    ustring text;
    uint64_t id = 0;
    EXPECT_EQ(closed.setEventInfo(record("/x")), -1);
    EXPECT_EQ(closed.getEventInfo("/x", info), -1);
    EXPECT_EQ(closed.getSyncId(id), -1);
    EXPECT_EQ(closed.getFilePathByHash("h", text), -1);
    EXPECT_EQ(closed.commitRemove("/x"), -1);
    EXPECT_EQ(closed.clear(), -1);
    // SQLite can create a missing file but not the folders above it, so the open fails; the next
    // call shows that the object then still counts as closed.
    EXPECT_EQ(closed.initialize((dir_ + "/missing/folder/event-db.sqlite").c_str()), -1);
    EXPECT_EQ(closed.getSyncId(id), -1);

    // Brings an open object back to the closed state, with calls failing and the profile path
    // empty; the same object can then be initialized again.
    db_->destroy();
    EXPECT_EQ(db_->getSyncId(id), -1);
    EXPECT_TRUE(db_->getProfilePath().empty());
    ASSERT_EQ(db_->initialize(dbPath_.c_str()), 0);
    EXPECT_EQ(db_->getSyncId(id), 0);
}

}  // namespace
