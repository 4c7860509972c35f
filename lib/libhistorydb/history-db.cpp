// The recent-activity history: schema, insert with rotation, filtered
// dumps and counts.
#include "HistoryDB.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "Logger.h"

// Turns filters and change entries into SQL on one shared SQLite connection. The connection is
// opened by initialize(), which also prepares the insert path's statements, and closed by
// destroy(). Inserts run as one write transaction that adds the rows, raises a counter and deletes
// the surplus oldest rows, with the row total taken from a cached member. Whatever else alters the
// table or the rotate count must set that member to -1, or rotation works from a stale total.
// Dumps and counts share one WHERE builder and prepare their statement anew on each call.
#define HISTORY_DB "history_db_debug"

namespace {

// Another connection to the file (an upgrade step before start) is waited
// for this long.
const int kBusyMs = 300000;

// Run at every open; existing tables, a rotate count set earlier, the
// counter and a level written by an upgrade all stay.
const char kSchemaScript[] =
    "PRAGMA journal_mode = WAL;"
    " PRAGMA synchronous = NORMAL;"
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS config_table ( \tkey       VARCHAR PRIMARY KEY ON CONFLICT REPLACE, \tvalue     "
    "VARCHAR DEFAULT '' );"
    "CREATE TABLE IF NOT EXISTS history_table ( \tid\t\t\t\t\t\tINTEGER primary key autoincrement, "
    "\tsession_id\t\t\t\tINTEGER DEFAULT 0, \taction\t\t\t\t\tINTEGER DEFAULT 0,    update_time\t\t\t\tINTEGER "
    "DEFAULT 0,    is_dir\t\t\t\t\tINTEGER DEFAULT 0, \tname\t\t\t\t\tTEXT NOT NULL COLLATE NOCASE, "
    "\tpath\t\t\t\t\tTEXT NOT NULL COLLATE NOCASE, \topt\t\t\t\t\t\tTEXT NOT NULL COLLATE NOCASE, "
    "\tsync_folder\t\t\t\tTEXT NOT NULL COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS history_table_path_idx on history_table(path);"
    " INSERT OR IGNORE INTO config_table (key, value) VALUES ('release_version', '16');"
    "INSERT OR IGNORE INTO config_table (key, value) VALUES ('rotate_cnt', '100000');"
    "INSERT OR IGNORE INTO config_table (key, value) VALUES ('update_cnt', '0');"
    "COMMIT; ";

// The parameter numbers are tied to the binds in updateEntries: 1 to 4 are the integers, 5 to 8
// the texts in the order name, path, opt, sync_folder. Change both together.
const char kInsert[] =
    "INSERT INTO history_table (session_id, action, update_time, is_dir, name, path, opt, sync_folder) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";
// The value column holds text; SQLite makes it a number for the addition and stores the sum as
// text again, so '7' plus 3 becomes '10'.
const char kCountUpdate[] = "UPDATE config_table SET value = value + ?1 WHERE key = 'update_cnt';";
// Keeps the newest rotate_cnt rows by deleting the oldest (rows - rotate_cnt)
// ones: the same rows as skipping the newest rotate_cnt, without stepping
// through every kept row. The row count is the connection's, not a count(*)
// of the table per insert (at 10^5 rows kept that count was the whole cost
// of an insert).
const char kRotate[] = "DELETE FROM history_table WHERE id IN (SELECT id FROM history_table ORDER BY id LIMIT ?1);";
// Both numbers come from one statement, so m_rows and m_rotate_cnt are refreshed together. A
// missing rotate_cnt row yields NULL, which is read as 0.
const char kRowsAndRotate[] =
    "SELECT (SELECT count(*) FROM history_table), (SELECT value FROM config_table WHERE key = 'rotate_cnt');";

// A NULL column becomes an empty string. SQLite's pointer holds only until the next step or
// finalize of the statement, so the string is built at once.
ustring columnText(sqlite3_stmt* st, int c)
{
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? ustring(reinterpret_cast<const char*>(t)) : ustring();
}

// The WHERE of a query, with its values: 64-bit integers bound from
// parameter 1 on, then the name as text when there is one.
struct Condition {
    std::string sql;
    // Element n - 1 is the value of parameter ?n.
    std::vector<long long> ints;
    bool hasName = false;
    std::string name;
};

// Builds the text and the values side by side, so numbering and binding cannot drift apart.
// Session 7, mask 0x14 and a name give " WHERE 1 AND session_id = ?1 AND (action & ?2) = ?2 AND
// name LIKE '%' || ?3 || '%'" with ints {7, 20}.
Condition conditionsOf(const HistoryDB::Filter& f)
{
    Condition c;
    // Always true, so each condition below can start with AND whether or not another precedes it.
    c.sql = " WHERE 1";
    // The value is pushed first, so the new size is already its parameter number, counted from 1.
    const auto param = [&c](long long v) {
        c.ints.push_back(v);
        return " ?" + std::to_string(c.ints.size());
    };
    // An id above the signed 64-bit maximum turns negative here exactly as it does in the insert,
    // so the two still compare equal.
    if (!f.any_session)
        c.sql += " AND session_id =" + param(static_cast<long long>(f.session_id));
    // The one parameter number is used twice and needs a single bind. A mask of 0 matches every
    // row.
    if (!f.any_action) {
        const std::string mask = param(f.action_mask);
        c.sql += " AND (action &" + mask + ") =" + mask;
    }
    if (f.has_end_time)
        c.sql += " AND update_time <=" + param(f.end_time);
    if (f.has_start_time)
        c.sql += " AND update_time >=" + param(f.start_time);
    if (f.files_only)
        c.sql += " AND is_dir = 0";
    // The name takes the number after the last integer, so this has to stay the last condition: an
    // integer added below it would get the same number.
    if (!f.name.empty()) {
        c.hasName = true;
        c.name = f.name.c_str_utf8();
        c.sql += " AND name LIKE '%' || ?" + std::to_string(c.ints.size() + 1) + " || '%'";
    }
    return c;
}

// Binds the condition's values from parameter 1 on; the next free index is
// returned in `next`.
int bindConditions(sqlite3_stmt* st, const Condition& c, int& next)
{
    // Follows the numbering of conditionsOf: integers first, then the name. Two integers and a
    // name leave `next` at 4; after a failed bind `next` is not changed.
    int i = 1;
    for (long long v : c.ints) {
        const int rc = sqlite3_bind_int64(st, i++, v);
        if (rc != SQLITE_OK)
            return rc;
    }
    if (c.hasName) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on the
        // lifetime of `c`.
        const int rc = sqlite3_bind_text(st, i++, c.name.data(), int(c.name.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            return rc;
    }
    next = i;
    return SQLITE_OK;
}

}  // namespace

// The instance is built on the first call, and the language makes that step thread-safe.
HistoryDB* HistoryDB::getInstance()
{
    static HistoryDB instance;
    return &instance;
}

HistoryDB::HistoryDB() { LF_DEBUG(HISTORY_DB, "HistoryDB constructed"); }

// Does not close the connection; destroy() has to be called for that.
HistoryDB::~HistoryDB() { LF_DEBUG(HISTORY_DB, "HistoryDB deconstructed"); }

// Works on a partly prepared set as well, since finalizing a null statement does nothing. Must run
// before sqlite3_close, which refuses to close a connection that still has statements.
void HistoryDB::finalizeStatements()
{
    for (sqlite3_stmt** st : {&m_begin, &m_insert, &m_count, &m_rotate, &m_commit, &m_data_version,
                              &m_rows_and_rotate}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    // The cached counts belong to the file being closed; the next one must be counted afresh.
    m_rows = -1;
    m_version = -1;
}

// Opens the file, runs the schema script, then prepares the statements, which need the script's
// tables to compile. m_db stays set only if all of this succeeds, so the other operations can take
// a non-null m_db to mean that every statement is ready.
int HistoryDB::initialize(const ustring& path)
{
    // The path is not compared: a call with another path also returns 0 and keeps the file already
    // open.
    if (m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has been initialized (no-op)");
        return 0;
    }
    int ret = -1;
    sqlite3* db = nullptr;
    char* err = nullptr;
    int rc = sqlite3_open(path.c_str_utf8(), &db);
    if (rc != SQLITE_OK) {
        LF_ERROR(HISTORY_DB, "HistoryDB: Failed to open database at '%s'. [%d] %s", path.c_str_utf8(), rc,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands back a handle even when opening fails, and it must be released;
        // closing a null one does nothing.
        sqlite3_close(db);
    } else {
        // Set before the script, because its BEGIN IMMEDIATE may already meet another connection's
        // lock.
        sqlite3_busy_timeout(db, kBusyMs);
        rc = sqlite3_exec(db, kSchemaScript, nullptr, nullptr, &err);
        m_db = db;
        const struct {
            sqlite3_stmt** st;
            const char* sql;
        } statements[] = {{&m_begin, "BEGIN IMMEDIATE;"},
                          {&m_insert, kInsert},
                          {&m_count, kCountUpdate},
                          {&m_rotate, kRotate},
                          {&m_commit, "COMMIT;"},
                          {&m_data_version, "PRAGMA data_version;"},
                          {&m_rows_and_rotate, kRowsAndRotate}};
        // The first error stays in rc and turns the remaining rounds into no-ops, leaving their
        // pointers null.
        for (const auto& s : statements)
            if (rc == SQLITE_OK)
                rc = sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.st, nullptr);
        if (rc != SQLITE_OK) {
            // Fetched before the rollback and the close, which would replace or free the
            // connection's message. `err` is set only when the script failed; a failed prepare is
            // described by the connection.
            const char* message = err ? err : sqlite3_errmsg(db);
            LF_ERROR(HISTORY_DB, "HistoryDB: Failed to initialize database at '%s'. [%d] %s", path.c_str_utf8(), rc,
                     message);
            LF_ERROR(HISTORY_DB, "initialize fail %s", message);
            // A script that failed half-way leaves no transaction open.
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            finalizeStatements();
            m_db = nullptr;
            sqlite3_close(db);
        } else {
            m_db_path = path.c_str_utf8();
            LF_INFO(HISTORY_DB, "HistoryDB has been initialized with location '%s'", m_db_path.c_str());
            ret = 0;
        }
    }
    // Freed only here because `message` may point to it; null is accepted.
    sqlite3_free(err);
    LF_INFO(HISTORY_DB, "Initialize history db done");
    return ret;
}

void HistoryDB::destroy()
{
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has been deinitialzed (no-op)");
        return;
    }
    // The statements go first, or the close below would fail and leave the connection open.
    finalizeStatements();
    sqlite3_close(m_db);
    m_db = nullptr;
    m_db_path.clear();
    LF_INFO(HISTORY_DB, "HistoryDB has been deinitialzed");
}

// Runs a statement once and leaves it reset, ready for new binds and no longer active when the
// transaction ends. The caller holds m_mutex. Bound values survive the reset.
int HistoryDB::stepLocked(sqlite3_stmt* st)
{
    int rc = sqlite3_step(st);
    rc = rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
    // A failed step's own error code comes back from the reset.
    const int reset = sqlite3_reset(st);
    return rc != SQLITE_OK ? reset : SQLITE_OK;
}

// Has to run after BEGIN IMMEDIATE: from then on no other connection can write, so the numbers
// hold until the commit. A result other than SQLITE_OK makes the caller roll back.
int HistoryDB::refreshCountsLocked()
{
    // data_version changes when another connection commits to the file
    // (an upgrade step, a tool): the kept count is then read again.
    int rc = sqlite3_step(m_data_version);
    // The column must be read before the reset, which discards the row.
    const long long version = rc == SQLITE_ROW ? sqlite3_column_int64(m_data_version, 0) : -1;
    sqlite3_reset(m_data_version);
    if (rc != SQLITE_ROW)
        return rc;
    // The connection's own commits do not change data_version; updateEntries tracks those in
    // m_rows, and the operations that delete rows or set the rotate count put -1 there.
    if (m_rows >= 0 && version == m_version)
        return SQLITE_OK;
    rc = sqlite3_step(m_rows_and_rotate);
    if (rc == SQLITE_ROW) {
        m_rows = sqlite3_column_int64(m_rows_and_rotate, 0);
        // As the rotation always read it: text made a number, else 0.
        m_rotate_cnt = sqlite3_column_int64(m_rows_and_rotate, 1);
        m_version = version;
        rc = SQLITE_OK;
    }
    sqlite3_reset(m_rows_and_rotate);
    return rc;
}

int HistoryDB::updateEntry(const Entry& e) { return updateEntries(std::vector<Entry>{e}); }

// rc carries the first failure past all later steps to the single rollback at the end. With 99999
// rows cached, a rotate count of 100000 and 3 entries, rows is 100002, excess is 2, the two lowest
// ids are deleted and 100000 is cached.
int HistoryDB::updateEntries(const std::vector<Entry>& entries)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    // Comes after the open check, so an empty list still fails on a closed database; otherwise it
    // succeeds without starting a transaction.
    if (entries.empty())
        return 0;
    int rc = stepLocked(m_begin);
    if (rc == SQLITE_OK)
        rc = refreshCountsLocked();
    for (const Entry& e : entries) {
        if (rc != SQLITE_OK)
            break;
        sqlite3_bind_int64(m_insert, 1, static_cast<sqlite3_int64>(e.session_id));
        sqlite3_bind_int(m_insert, 2, e.action);
        sqlite3_bind_int64(m_insert, 3, e.update_time);
        sqlite3_bind_int(m_insert, 4, e.is_dir ? 1 : 0);
        // SQLITE_STATIC means SQLite keeps only the pointers, so the texts must stay unchanged
        // until the step has run.
        const ustring* texts[] = {&e.name, &e.path, &e.opt, &e.sync_folder};
        for (int i = 0; i < 4 && rc == SQLITE_OK; ++i)
            rc = sqlite3_bind_text(m_insert, 5 + i, texts[i]->c_str_utf8(), -1, SQLITE_STATIC);
        if (rc == SQLITE_OK)
            rc = stepLocked(m_insert);
        // Drops the pointers to this entry's texts, after a failure too, so the long-lived
        // statement does not keep them.
        sqlite3_clear_bindings(m_insert);
    }
    // Counts inserted entries; rows removed by rotation are not subtracted.
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(m_count, 1, static_cast<sqlite3_int64>(entries.size()));
        rc = stepLocked(m_count);
    }
    const long long rows = m_rows + static_cast<long long>(entries.size());
    const long long excess = rows > m_rotate_cnt ? rows - m_rotate_cnt : 0;
    if (rc == SQLITE_OK && excess > 0) {
        sqlite3_bind_int64(m_rotate, 1, excess);
        rc = stepLocked(m_rotate);
    }
    if (rc == SQLITE_OK)
        rc = stepLocked(m_commit);
    if (rc != SQLITE_OK) {
        LF_ERROR(HISTORY_DB, "updateFileEntry fail ret = %d %s", rc, sqlite3_errmsg(m_db));
        // Without this the transaction stays open, and every later insert
        // of the run fails at its BEGIN.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        m_rows = -1;  // counted again on the next insert
        return -1;
    }
    // Updated only after the commit. A negative rotate count makes excess larger than rows, and
    // the cap keeps the total at 0: 5 rows with -2 give an excess of 7, but only 5 rows can go.
    m_rows = rows - (excess < rows ? excess : rows);
    return 0;
}

// The SQL is built before locking since it depends only on the filter. Rows collect in a local
// list that replaces `out` once the last step has reported the end.
int HistoryDB::dumpEntries(const Filter& f, std::list<Entry>& out)
{
    const Condition c = conditionsOf(f);
    // Grouped, each path's newest row: with max() SQLite takes the other
    // columns from the row that holds the maximum.
    std::string sql = "SELECT session_id, action, update_time, is_dir, name, path, opt, sync_folder";
    sql += f.group_by_path ? ", max(id) AS newest" : "";
    sql += " FROM history_table" + c.sql;
    // "Newest" goes by id, the order of insertion, not by update_time. Grouping uses the path
    // column's NOCASE collation, so paths differing only in ASCII case form one group.
    sql += f.group_by_path ? " GROUP BY path ORDER BY newest DESC" : " ORDER BY id DESC";
    // hasName counts as 0 or 1. Two integers and a name make the limit ?4 and the offset ?5, the
    // same numbers bindConditions leaves in `next`.
    sql += " LIMIT ?" + std::to_string(c.ints.size() + c.hasName + 1) + " OFFSET ?" +
           std::to_string(c.ints.size() + c.hasName + 2) + ";";
    LF_DEBUG(HISTORY_DB, "sql = %s", sql.c_str());

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(HISTORY_DB, "dumpFileEntry: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(m_db), rc);
        return -1;
    }
    int next = 1;
    rc = bindConditions(st, c, next);
    // Filter's default limit of 0 returns no rows, so a caller has to set one. Bound as 64 bits,
    // the unsigned value cannot turn negative, which SQLite would read as no limit.
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(st, next, f.limit);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(st, next + 1, f.offset);
    std::list<Entry> rows;
    // rc is put back to SQLITE_OK for each row to keep the loop going; it ends on SQLITE_DONE or
    // an error. After a failed bind it is not entered, and the error reaches the check below.
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        Entry e;
        e.session_id = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
        e.action = sqlite3_column_int(st, 1);
        // Read as 64 bits and then narrowed, so times above 2147483647 keep their value.
        e.update_time = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
        e.is_dir = sqlite3_column_int(st, 3) != 0;
        e.name = columnText(st, 4);
        e.path = columnText(st, 5);
        e.opt = columnText(st, 6);
        e.sync_folder = columnText(st, 7);
        LF_DEBUG(HISTORY_DB, "Entry: {session_id=%llu, action=%d, is_dir = %d, name='%s', path='%s' }",
                 static_cast<unsigned long long>(e.session_id), e.action, e.is_dir ? 1 : 0, e.name.c_str(),
                 e.path.c_str());
        rows.push_back(std::move(e));
    }
    int ret = -1;
    if (rc == SQLITE_DONE) {
        out.swap(rows);
        ret = 0;
    } else {
        LF_ERROR(HISTORY_DB, "sqlite3_step failed");
    }
    sqlite3_finalize(st);
    return ret;
}

// Shares conditionsOf with dumpEntries, so both select by the same rules.
int HistoryDB::entryCount(const Filter& f)
{
    const Condition c = conditionsOf(f);
    std::string sql = "SELECT count(id) FROM history_table" + c.sql;
    // With GROUP BY the inner query gives one row per path, each holding that path's own count;
    // the outer query counts those rows instead.
    if (f.group_by_path)
        sql = "SELECT count(*) from ( " + sql + " GROUP BY path ) ";
    sql += " ;";

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "entryCount: HistoryDB has not been initialized");
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(HISTORY_DB, "entryCount: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(m_db), rc);
        return -1;
    }
    int next = 1;
    rc = bindConditions(st, c, next);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    int ret = -1;
    // A count yields a row even when nothing matches, so an empty result is 0 and only a failure
    // gives -1.
    if (rc == SQLITE_ROW)
        ret = sqlite3_column_int(st, 0);
    else
        LF_ERROR(HISTORY_DB, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
    return ret;
}

// For fixed statements that change the rows or the rotate count. The caller holds m_mutex and has
// checked m_db; `what` only labels the log line.
int HistoryDB::execLocked(const char* sql, const char* what)
{
    m_rows = -1;  // the rows or the rotate count change: counted again
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK)
        LF_ERROR(HISTORY_DB, "%s fail ret = %d %s", what, rc, err ? err : sqlite3_errmsg(m_db));
    sqlite3_free(err);
    return rc == SQLITE_OK ? 0 : -1;
}

// Only the history rows go: the rotate count and the update counter stay, and ids continue from
// the highest ever used because the column is AUTOINCREMENT.
int HistoryDB::clearEntries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    LF_DEBUG(HISTORY_DB, "clear HistoryDB");
    return execLocked("DELETE FROM history_table;", "clearHistoryDB");
}

int HistoryDB::clearSessionEntries(uint64_t session_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    LF_DEBUG(HISTORY_DB, "clear session '%llu' HistoryDB", static_cast<unsigned long long>(session_id));
    // This delete bypasses execLocked, so it has to drop the cached total itself.
    m_rows = -1;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "DELETE FROM history_table WHERE session_id = ?1;", -1, &st, nullptr);
    // Stored as the 64-bit pattern updateEntry binds.
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(session_id));
    // Deleting nothing also ends in SQLITE_DONE, so a session without rows is a success.
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(st);
    if (rc != SQLITE_OK)
        LF_ERROR(HISTORY_DB, "clearHistoryDB fail ret = %d %s", rc, sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
    return rc == SQLITE_OK ? 0 : -1;
}

// Deletes nothing by itself; the next insert trims. With 100 rows and a new count of 10, adding
// one row then removes 91.
int HistoryDB::setRotateCount(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    // No column names are given, so this relies on config_table having exactly key and value, in
    // that order. REPLACE overwrites the earlier setting.
    const std::string sql = "INSERT OR REPLACE INTO config_table VALUES ('rotate_cnt', " + std::to_string(count) + ");";
    return execLocked(sql.c_str(), "setRotateCount");
}

int HistoryDB::getUpdateCount(unsigned& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT value FROM config_table WHERE key = 'update_cnt';", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(HISTORY_DB, "getUpdateCount: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(m_db), rc);
        return -1;
    }
    rc = sqlite3_step(st);
    int ret = -1;
    // A missing update_cnt row counts as a failure and leaves `out` untouched.
    if (rc == SQLITE_ROW) {
        out = static_cast<unsigned>(sqlite3_column_int64(st, 0));
        ret = 0;
    } else {
        LF_ERROR(HISTORY_DB, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(m_db));
    }
    sqlite3_finalize(st);
    return ret;
}

// Skips execLocked because neither the rows nor the rotate count change, so the cached total stays
// valid.
int HistoryDB::resetUpdateCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(HISTORY_DB, "HistoryDB has not been initialized");
        return -1;
    }
    char* err = nullptr;
    const int rc =
        sqlite3_exec(m_db, "UPDATE config_table SET value = 0 WHERE key = 'update_cnt';", nullptr, nullptr, &err);
    if (rc != SQLITE_OK)
        LF_ERROR(HISTORY_DB, "resetUpdateCount: sqlite3_exec: %s (%d)", err ? err : sqlite3_errmsg(m_db), rc);
    sqlite3_free(err);
    return rc == SQLITE_OK ? 0 : -1;
}

// Takes the same mutex as the operations, and std::mutex is not recursive: a thread holding it
// must not call one of them before unlock().
void HistoryDB::lock() { m_mutex.lock(); }

// Must be called by the thread that called lock().
void HistoryDB::unlock() { m_mutex.unlock(); }
