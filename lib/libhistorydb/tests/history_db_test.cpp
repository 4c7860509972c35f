// The history database against the sqlite3 shell: the file it makes, the
// rotation, the queries, the state before initialize, a failed insert, and
// inserts from several threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "HistoryDB.h"
#include "shell_output.h"

namespace {

// Drives the history database through its shared instance and judges the result mostly from
// outside, by running the sqlite3 shell on the same file, so what is compared is committed data
// and not the class's own view of it. SetUp opens a fresh file in a new temporary folder and
// TearDown closes and removes it, so no test depends on another's rows. Tests build their input
// with Row, change the file behind the class's back with Shell, and read it back with Sql or, for
// dumped lists, with Names.
class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array, and dir_ may be set
        // only after the call.
        char tmpl[] = "/tmp/historydb_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/history.sqlite";
        // A fatal failure here makes gtest skip the test body, so the tests may take an open
        // database for granted; TearDown still runs.
        ASSERT_EQ(db()->initialize(ustring(path_.c_str())), 0);
    }
    void TearDown() override
    {
        // The instance outlives the fixture, so it has to be closed here for the next SetUp to
        // open its own file, and before the folder under it is removed.
        db()->destroy();
        testsupport::ShellOutput("rm -rf " + testsupport::ShellQuote(dir_));
    }
    static HistoryDB* db() { return HistoryDB::getInstance(); }

    // What the sqlite3 shell prints for `sql` on the file (rows joined by
    // blanks, columns by '|').
    std::string Sql(const std::string& sql, int* status = nullptr) const
    {
        // Both arguments are quoted because the SQL itself holds quotes and the path is handed to
        // a shell. Error output is merged in, so a failing query shows its message in the
        // comparison that fails.
        return testsupport::ShellOutput(
            "sqlite3 -batch " + testsupport::ShellQuote(path_) + " " + testsupport::ShellQuote(sql) + " 2>&1", status);
    }
    // Runs SQL that must succeed. ASSERT needs a function returning void and leaves only that
    // function: after a failure here the calling test is marked failed but goes on.
    void Shell(const std::string& sql) const
    {
        // Starts as a failure, so a status that was never filled in cannot pass for success.
        int status = -1;
        const std::string out = Sql(sql, &status);
        ASSERT_EQ(status, 0) << out;
    }

    // Static, so that lambdas without a captured fixture can call it, also on other threads. opt
    // keeps its default; a test that needs it sets it afterwards.
    static HistoryDB::Entry Row(const char* name, const char* path, uint64_t session, int action, uint32_t time,
                                bool dir = false)
    {
        HistoryDB::Entry e;
        e.name = name;
        e.path = path;
        e.sync_folder = "Documents";
        e.session_id = session;
        e.action = action;
        e.update_time = time;
        e.is_dir = dir;
        return e;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(History, ANewFileHasTheDeclaredSchemaInWalMode)
{
    // WAL mode is recorded in the database file, which is why a separate shell process can see it.
    EXPECT_EQ(Sql("PRAGMA journal_mode;"), "wal");
    // Each column reads name|type|notnull|default|pk. For example "name|TEXT|1||0" is a NOT NULL
    // text without a default outside the primary key, while a default of empty text shows as ''.
    const std::pair<const char*, const char*> tables[] = {
        {"config_table", "key|VARCHAR|0||1 value|VARCHAR|0|''|0"},
        {"history_table",
         "id|INTEGER|0||1 session_id|INTEGER|0|0|0 action|INTEGER|0|0|0 update_time|INTEGER|0|0|0 "
         "is_dir|INTEGER|0|0|0 name|TEXT|1||0 path|TEXT|1||0 opt|TEXT|1||0 sync_folder|TEXT|1||0"},
    };
    // "notnull" is quoted because it is also an SQL operator, and ifnull makes a missing default
    // print as nothing.
    for (const auto& t : tables)
        EXPECT_EQ(Sql(std::string("SELECT name, type, \"notnull\", ifnull(dflt_value, ''), pk FROM "
                                  "pragma_table_info('") +
                      t.first + "');"),
                  t.second)
            << t.first;
    // The texts compare without case, the id only grows.
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master WHERE name = 'history_table' AND sql LIKE '%name%TEXT NOT "
                  "NULL COLLATE NOCASE%' AND sql LIKE '%autoincrement%';"),
              "1");
    // Indexes that SQLite makes itself for a key have no SQL text, so this condition leaves only
    // those created by a statement.
    EXPECT_EQ(Sql("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL;"),
              "history_table_path_idx|history_table");
    EXPECT_EQ(Sql("SELECT name FROM pragma_index_info('history_table_path_idx');"), "path");
    EXPECT_EQ(Sql("SELECT key, value FROM config_table ORDER BY key;"),
              "release_version|16 rotate_cnt|100000 update_cnt|0");
}

TEST_F(History, OpeningAgainKeepsWhatTheFileHolds)
{
    // All three settings are moved away from what a new file gets (100000, 0 and 16), so an
    // initialize that wrote its defaults over existing rows would show.
    ASSERT_EQ(db()->setRotateCount(50), 0);
    ASSERT_EQ(db()->updateEntry(Row("a", "/a", 1, 0x11, 1)), 0);
    db()->destroy();
    // Done while the database is closed, so the next initialize meets a value that this class did
    // not write.
    Shell("UPDATE config_table SET value = '21' WHERE key = 'release_version';");
    ASSERT_EQ(db()->initialize(ustring(path_.c_str())), 0);
    EXPECT_EQ(db()->initialize(ustring(path_.c_str())), 0) << "a second initialize is a no-op";
    EXPECT_EQ(Sql("SELECT key, value FROM config_table ORDER BY key;"),
              "release_version|21 rotate_cnt|50 update_cnt|1");
    EXPECT_EQ(Sql("SELECT count(*) FROM history_table;"), "1");
}

// Each insert counts and keeps the newest rotate_cnt rows, however many the
// table held before (also after the count was lowered, and when it holds
// fewer).
TEST_F(History, InsertsKeepTheNewestRotateCountRows)
{
    // Ids start at 1 in each case, so the expected range follows from the counts. "count lowered"
    // inserts 60 rows, then one more at 50: the newest 50 of ids 1 to 61 are 12 to 61. "count
    // raised" is left with 11 to 20 after 20 inserts at 10; five more at 30 give 11 to 25, 15
    // rows, since rows already dropped do not return.
    struct Case {
        const char* name;
        unsigned rotateBefore;
        int insertsBefore;
        unsigned rotateAfter;
        int insertsAfter;
        const char* rows;  // min(id)|max(id)|count(*)
        const char* updateCount;
    } cases[] = {
        {"51 at 50", 50, 51, 50, 0, "2|51|50", "51"},
        {"fewer than the count", 50, 3, 50, 0, "1|3|3", "3"},
        {"exactly the count", 50, 50, 50, 0, "1|50|50", "50"},
        {"count lowered", 100000, 60, 50, 1, "12|61|50", "61"},
        {"count raised", 10, 20, 30, 5, "11|25|15", "25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db()->clearEntries(), 0);
        // Emptying the table does not restart an AUTOINCREMENT id: the last one used stays in
        // sqlite_sequence. Without this the second case would begin at id 52 and its expected ids
        // would be wrong.
        Shell("DELETE FROM sqlite_sequence; UPDATE config_table SET value = 0 WHERE key = 'update_cnt';");
        ASSERT_EQ(db()->setRotateCount(c.rotateBefore), 0);
        for (int i = 0; i < c.insertsBefore; ++i)
            ASSERT_EQ(db()->updateEntry(Row("f", ("/f" + std::to_string(i)).c_str(), 1, 0x11, i)), 0);
        // Changed between the two batches, so the second batch has to work on a table filled under
        // another count.
        ASSERT_EQ(db()->setRotateCount(c.rotateAfter), 0);
        for (int i = 0; i < c.insertsAfter; ++i)
            ASSERT_EQ(db()->updateEntry(Row("g", ("/g" + std::to_string(i)).c_str(), 1, 0x11, i)), 0);
        EXPECT_EQ(Sql("SELECT min(id), max(id), count(*) FROM history_table;"), c.rows);
        EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'update_cnt';"), c.updateCount);
        // The class must report the same number that the shell reads from the file.
        unsigned count = 0;
        EXPECT_EQ(db()->getUpdateCount(count), 0);
        EXPECT_EQ(std::to_string(count), c.updateCount);
    }
    // The last case leaves the counter at 25, so a 0 afterwards can only come from the reset.
    ASSERT_EQ(db()->resetUpdateCount(), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'update_cnt';"), "0");
}

// A burst written in one transaction leaves the file exactly as the same
// rows inserted one by one (rows, ids, the sequence, the counter), and rows
// another connection wrote in between are counted in the rotation.
TEST_F(History, ABurstInOneTransactionStoresWhatSingleInsertsStore)
{
    // Includes the id sequence and the settings, so a burst that stored the same rows but used up
    // other ids or counted differently is noticed.
    const std::string everything =
        "SELECT * FROM history_table ORDER BY id; SELECT * FROM sqlite_sequence; SELECT * FROM config_table "
        "ORDER BY key;";
    // "burst past the count" makes 45 + 120 = 165 rows and keeps 50 of them. "burst of more than
    // the count" has 12 rows for 5 places, so part of the burst itself must go. "rows from another
    // connection" totals 6 + 7 + 3 = 16 and keeps 8; a row total remembered from the class's own
    // inserts would be 7 too low.
    struct Case {
        const char* name;
        unsigned rotate;
        int before;   // rows inserted one by one first
        int outside;  // rows the sqlite3 shell inserts next
        int burst;    // rows of the burst
    } cases[] = {
        {"burst within the count", 50, 10, 0, 20},
        {"burst past the count", 50, 45, 0, 120},
        {"burst of more than the count", 5, 0, 0, 12},
        {"rows from another connection", 8, 6, 7, 3},
        {"empty burst", 8, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stored[2];
        // The first pass inserts singly and gives the reference, the second uses one call; both
        // start from the same emptied state, or their ids could not match.
        for (int way = 0; way < 2; ++way) {
            ASSERT_EQ(db()->clearEntries(), 0);
            Shell("DELETE FROM sqlite_sequence; UPDATE config_table SET value = 0 WHERE key = 'update_cnt';");
            ASSERT_EQ(db()->setRotateCount(c.rotate), 0);
            for (int i = 0; i < c.before; ++i)
                ASSERT_EQ(db()->updateEntry(Row("b", ("/b" + std::to_string(i)).c_str(), 1, 0x11, i)), 0);
            for (int i = 0; i < c.outside; ++i)
                Shell("INSERT INTO history_table (name, path, opt, sync_folder) VALUES ('o', '/o" +
                      std::to_string(i) + "', '', 'Documents');");
            std::vector<HistoryDB::Entry> burst;
            // Every third row is a folder, and session, action and times differ from the earlier
            // rows, so a column mixed up in the burst shows.
            for (int i = 0; i < c.burst; ++i)
                burst.push_back(Row("n", ("/n" + std::to_string(i)).c_str(), 2, 0x21, 100 + i, i % 3 == 0));
            if (way == 0) {
                for (const HistoryDB::Entry& e : burst)
                    ASSERT_EQ(db()->updateEntry(e), 0);
            } else {
                ASSERT_EQ(db()->updateEntries(burst), 0);
            }
            stored[way] = Sql(everything);
        }
        EXPECT_EQ(stored[1], stored[0]);
        // Checked apart from the comparison, because both ways could agree on a wrong number of
        // rows. The table still holds the second pass here.
        EXPECT_EQ(Sql("SELECT count(*) FROM history_table;"),
                  std::to_string(std::min<int>(c.rotate, c.before + c.outside + c.burst)));
    }
}

// Renders a list as name:action pairs with the action in hexadecimal, so 0x14 reads "14"; an empty
// list gives an empty string.
std::string Names(const std::list<HistoryDB::Entry>& rows)
{
    std::string s;
    for (const auto& e : rows) {
        char action[16];
        snprintf(action, sizeof(action), "%x", e.action);
        s += (s.empty() ? "" : ",") + std::string(e.name.c_str()) + ":" + action;
    }
    return s;
}

TEST_F(History, DumpsAndCountsMatchTheirFilters)
{
    // Chosen so that each filter separates some rows: two paths that differ only in case, "abc"
    // beside "a_c" for the wildcard, a quote, a percent sign and one folder. They are inserted
    // oldest first, so the expected lists run backwards.
    const HistoryDB::Entry rows[] = {
        Row("Report.TXT", "/s/Report.TXT", 1, 0x11, 100),
        Row("o'brien.doc", "/s/o'brien.doc", 1, 0x21, 200),
        Row("abc", "/s/abc", 2, 0x14, 300),
        Row("a_c", "/s/a_c", 2, 0x12, 400),
        Row("100%", "/s/100%", 1, 0x24, 500),
        Row("photos", "/s/photos", 1, 0x11, 600, true),
        Row("Report.TXT", "/s/REPORT.txt", 1, 0x14, 700),
    };
    for (const auto& r : rows)
        ASSERT_EQ(db()->updateEntry(r), 0);

    using F = HistoryDB::Filter;
    // Takes a plain function pointer, which a lambda without captures converts to. The limit of
    // 100 is above the seven rows, so paging matters only in cases that set it.
    const auto filter = [](void (*set)(F&)) {
        F f;
        f.limit = 100;
        set(f);
        return f;
    };
    // The mask 0x14 wants both its bits: 0x24 has only 0x04 of them and 0x12 only 0x10, so just
    // the two 0x14 rows stay. Grouping treats the two Report paths as one, as paths compare
    // without case, and keeps the newer, leaving 6 of 7. The time range includes both ends: 300,
    // 400 and 500 match. With offset 1 and limit 2 the newest row is skipped and the next two are
    // listed.
    struct Case {
        const char* name;
        F filter;
        const char* expected;  // name:action, newest first
        int count;             // entryCount, without offset and limit
    } cases[] = {
        {"everything", filter([](F&) {}),
         "Report.TXT:14,photos:11,100%:24,a_c:12,abc:14,o'brien.doc:21,Report.TXT:11", 7},
        {"name ignores case", filter([](F& f) { f.name = "report"; }), "Report.TXT:14,Report.TXT:11", 2},
        {"name with a quote", filter([](F& f) { f.name = "o'b"; }), "o'brien.doc:21", 1},
        {"underscore is a wildcard", filter([](F& f) { f.name = "a_c"; }), "a_c:12,abc:14", 2},
        {"percent is a wildcard", filter([](F& f) { f.name = "%"; }),
         "Report.TXT:14,photos:11,100%:24,a_c:12,abc:14,o'brien.doc:21,Report.TXT:11", 7},
        {"name stays one value", filter([](F& f) { f.name = "' OR 1=1 --"; }), "", 0},
        {"limit 0", filter([](F& f) { f.limit = 0; }), "", 7},
        {"offset and limit", filter([](F& f) { f.limit = 2, f.offset = 1; }), "photos:11,100%:24", 7},
        {"one row per path, its newest", filter([](F& f) { f.group_by_path = true; }),
         "Report.TXT:14,photos:11,100%:24,a_c:12,abc:14,o'brien.doc:21", 6},
        {"files only", filter([](F& f) { f.files_only = true; }),
         "Report.TXT:14,100%:24,a_c:12,abc:14,o'brien.doc:21,Report.TXT:11", 6},
        {"every bit of the mask", filter([](F& f) { f.any_action = false, f.action_mask = 0x14; }),
         "Report.TXT:14,abc:14", 2},
        {"one session", filter([](F& f) { f.any_session = false, f.session_id = 2; }), "a_c:12,abc:14", 2},
        {"time range", filter([](F& f) { f.has_start_time = f.has_end_time = true, f.start_time = 300,
                                         f.end_time = 500; }),
         "100%:24,a_c:12,abc:14", 3},
        {"grouped, files, name, newest only",
         filter([](F& f) { f.group_by_path = f.files_only = true, f.name = "REP", f.limit = 1; }), "Report.TXT:14",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row from before the call: dumpEntries must replace the list, or "stale:0" would appear
        // in the names.
        std::list<HistoryDB::Entry> out{Row("stale", "/stale", 9, 0, 0)};
        ASSERT_EQ(db()->dumpEntries(c.filter, out), 0);
        EXPECT_EQ(Names(out), c.expected);
        EXPECT_EQ(db()->entryCount(c.filter), c.count);
    }
}

// Every field comes back as written, also a session id above 2^63 and a
// time above 2^31; clearing a session removes its rows only.
TEST_F(History, AnEntryComesBackWholeAndSessionsClearApart)
{
    // SQLite's integers are signed 64-bit, so a session id with the top bit set has no positive
    // integer form there and must be turned back exactly when read.
    HistoryDB::Entry e = Row("new name", "/Users/me/Documents/new name", 0x8000000000000005ULL, 0x24, 4000000000U);
    e.opt = "/Users/me/Documents/it's old";
    e.sync_folder = "Documents";
    ASSERT_EQ(db()->updateEntry(e), 0);
    ASSERT_EQ(db()->updateEntry(Row("other", "/other", 7, 0x11, 1)), 0);

    HistoryDB::Filter f;
    f.any_session = false;
    // Filtering by the same large id also checks that a query sees it as the insert stored it.
    f.session_id = e.session_id;
    f.limit = 10;
    std::list<HistoryDB::Entry> out;
    ASSERT_EQ(db()->dumpEntries(f, out), 0);
    // Has to stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(out.size(), 1u);
    const HistoryDB::Entry& r = out.front();
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.path, e.path);
    EXPECT_EQ(r.opt, e.opt);
    EXPECT_EQ(r.sync_folder, e.sync_folder);
    EXPECT_EQ(r.session_id, e.session_id);
    EXPECT_EQ(r.update_time, e.update_time);
    EXPECT_EQ(r.action, e.action);
    EXPECT_FALSE(r.is_dir);

    ASSERT_EQ(db()->clearSessionEntries(e.session_id), 0);
    EXPECT_EQ(Sql("SELECT name FROM history_table;"), "other");
    ASSERT_EQ(db()->clearEntries(), 0);
    EXPECT_EQ(Sql("SELECT count(*) FROM history_table;"), "0");
}

TEST_F(History, EveryOperationFailsWhileClosed)
{
    ASSERT_EQ(db()->updateEntry(Row("kept", "/kept", 1, 0x11, 1)), 0);
    // Run once after destroy and once after a failed initialize, as both must leave the same
    // closed state.
    const auto everyOperation = [] {
        HistoryDB* h = HistoryDB::getInstance();
        HistoryDB::Filter f;
        f.limit = 10;
        // The row here and the odd count below are marks: if a failing call wrote to its output,
        // they would change.
        std::list<HistoryDB::Entry> out{Row("mine", "/mine", 1, 0, 0)};
        unsigned count = 12345;
        const int results[] = {
            h->updateEntry(Row("x", "/x", 1, 0x11, 1)), h->dumpEntries(f, out), h->entryCount(f),
            h->clearEntries(), h->clearSessionEntries(1), h->setRotateCount(5), h->getUpdateCount(count),
            h->resetUpdateCount(),
        };
        for (int r : results)
            EXPECT_EQ(r, -1);
        EXPECT_EQ(Names(out), "mine:0") << "a failed dump leaves the caller's list";
        EXPECT_EQ(count, 12345u);
    };
    db()->destroy();
    everyOperation();
    db()->destroy();  // a second destroy is a no-op
    // The kept row and the untouched 100000 show that the refused clearEntries and
    // setRotateCount(5) did not reach the file either.
    EXPECT_EQ(Sql("SELECT count(*), (SELECT value FROM config_table WHERE key = 'rotate_cnt') FROM history_table;"),
              "1|100000");

    // Never opened: a file that cannot be made leaves the history closed.
    ASSERT_EQ(db()->initialize(ustring((dir_ + "/no/such/folder/history.sqlite").c_str())), -1);
    everyOperation();
}

// A failed insert rolls its transaction back: nothing of it stays, and the
// next insert of the same run succeeds.
TEST_F(History, AFailedInsertLeavesNothingAndTheNextOneSucceeds)
{
    // With room for two rows, the third insert has to delete one, which is what fires the trigger
    // below.
    ASSERT_EQ(db()->setRotateCount(2), 0);
    ASSERT_EQ(db()->updateEntry(Row("one", "/one", 1, 0x11, 1)), 0);
    ASSERT_EQ(db()->updateEntry(Row("two", "/two", 1, 0x11, 2)), 0);
    // Refused at the rotation, after the row and the count were written.
    Shell("CREATE TRIGGER refuse BEFORE DELETE ON history_table WHEN (SELECT count(*) FROM history_table WHERE "
          "name = 'bad') > 0 BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    // The trigger refuses a delete only while a row named 'bad' is in the table, so it fails this
    // insert and no later one, provided the rollback takes that row out again.
    EXPECT_EQ(db()->updateEntry(Row("bad", "/bad", 1, 0x11, 3)), -1);
    EXPECT_EQ(Sql("SELECT group_concat(name) FROM history_table;"), "one,two");
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'update_cnt';"), "2");

    // The trigger is still there, but without a 'bad' row it lets the rotation delete "one". The
    // counter then reads 3, not 4, as the failed insert was not counted.
    EXPECT_EQ(db()->updateEntry(Row("three", "/three", 1, 0x11, 4)), 0);
    EXPECT_EQ(Sql("SELECT group_concat(name) FROM history_table;"), "two,three");
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'update_cnt';"), "3");
}

// Inserts and dumps from several threads share the one connection: every
// insert is counted, and the table ends with the newest rows.
TEST_F(History, ThreadsShareTheConnection)
{
    ASSERT_EQ(db()->setRotateCount(50), 0);
    const int kThreads = 4, kEach = 40;
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                // EXPECT rather than ASSERT: a fatal check would only return from the lambda and
                // end this thread's remaining inserts.
                EXPECT_EQ(HistoryDB::getInstance()->updateEntry(Row("f", path.c_str(), t, 0x11, i)), 0);
                HistoryDB::Filter f;
                f.limit = 1;
                std::list<HistoryDB::Entry> out;
                EXPECT_EQ(HistoryDB::getInstance()->dumpEntries(f, out), 0);
                // Rotation keeps 50 rows, so once this thread has inserted, a dump must find one,
                // whatever the others do.
                EXPECT_EQ(out.size(), 1u);
            }
        });
    // The totals are final only after every join, and destroying a thread that is still joinable
    // ends the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'update_cnt';"), std::to_string(kThreads * kEach));
    // 4 * 40 = 160 inserts leave 50 rows; a span of 49 between lowest and highest id means that no
    // id among them is missing.
    EXPECT_EQ(Sql("SELECT count(*), max(id) - min(id) FROM history_table;"), "50|49");
}

}  // namespace
