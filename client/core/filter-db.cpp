// The global filter database: its creation script and the selective-sync
// rules of every session.
#include "FilterDB.h"

#include <sqlite3.h>

#include <string>

#include "EngineSchema.h"
#include "Logger.h"

// Keeps the rules of many sessions in one SQLite connection that a process-wide instance owns and
// m_mutex guards. A public call takes the mutex and, except for initialize and destroy, returns -1
// while no database is open; the work then runs in helpers that expect the mutex to be held, since
// a std::mutex cannot be locked twice by one thread. Block rules live in filter_table and allowed
// extensions in white_list_table, each row carrying a session id, and reading turns the rows back
// into the sets of a SelectiveSyncInfo. Replacing a session's rules runs in one transaction, so
// that old and new rules never mix.
#define FILTER_DB "filter_db_debug"

namespace {

// Run at every opening; every object is created only when missing, so a
// file made by the desktop application keeps what it has, 'version' too.
// BEGIN IMMEDIATE: the write lock is waited for first. A plain BEGIN reads
// the schema, and once the desktop application commits a write meanwhile
// that read can no longer become a write (SQLITE_BUSY at once, no wait).
const std::string kScript = std::string("PRAGMA journal_mode = WAL;PRAGMA synchronous = NORMAL;BEGIN IMMEDIATE;") +
                            engineschema::kFilterTables +
                            "INSERT or IGNORE into config_table values ('version', 15);"
                            "COMMIT;";

// 300000 ms is five minutes. A call can block that long on another process's lock while it holds
// m_mutex, and the other threads using this object then wait with it.
const int kBusyMs = 300000;

// A NULL column comes back from SQLite as a null pointer and becomes an empty string here.
ustring columnText(sqlite3_stmt* st, int c)
{
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? ustring(reinterpret_cast<const char*>(t)) : ustring();
}

}  // namespace

// The number is kept as decimal text because a rule has only a text field for its value: 1048576
// becomes "1048576", and 0 becomes "0", which the resume conditions read as no limit.
void FilterInfo::set(unsigned long long id, unsigned long long value)
{
    syncId = id;
    filterDesc = std::to_string(value).c_str();
}

FilterDB* FilterDB::getInstance()
{
    static FilterDB instance;
    return &instance;
}

FilterDB::FilterDB() { LF_DEBUG(FILTER_DB, "FilterDB constructed"); }

// Closing goes through destroy, which does nothing but log when the database was closed before.
FilterDB::~FilterDB()
{
    destroy();
    LF_DEBUG(FILTER_DB, "FilterDB deconstructed");
}

// Opens the file and runs the creation script. With a database already open it returns 0 and
// ignores the path, so moving to another file needs destroy first.
int FilterDB::initialize(const ustring& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db) {
        LF_INFO(FILTER_DB, "FilterDB has been initialized (no-op)");
        return 0;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "FilterDB: Failed to open database at '%s'. [%d] %s", path.c_str(), rc,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails, so it has to be closed here;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return -1;
    }
    // The desktop application may hold the file right now: wait for it
    // during the script too, not only afterwards.
    sqlite3_busy_timeout(db, kBusyMs);
    char* err = nullptr;
    rc = sqlite3_exec(db, kScript.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "FilterDB: Failed to initialize database at '%s'. [%d] %s", path.c_str(), rc,
                 err ? err : "");
        LF_ERROR(FILTER_DB, "FilterDB init fail %s", err ? err : "");
        sqlite3_free(err);
        // If the script stopped after its BEGIN, closing the connection also rolls back that open
        // transaction.
        sqlite3_close(db);
        return -1;
    }
    // Published only after the script succeeded, so the other methods see either no database or
    // one with its tables in place.
    m_db = db;
    m_path = path;
    LF_INFO(FILTER_DB, "FilterDB has been initialized with location '%s'", path.c_str());
    return 0;
}

// Returns the object to its state before initialize, which may then be called again. The close
// relies on each method finalizing its statements before it lets go of the mutex, as sqlite3_close
// refuses while a statement is still alive.
void FilterDB::destroy()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        LF_INFO(FILTER_DB, "FilterDB has been deinitialzed (no-op)");
        return;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
    m_path.clear();
    LF_INFO(FILTER_DB, "FilterDB has been deinitialzed");
}

// Runs one rule query and sorts its rows into info by filter_type. The caller holds m_mutex and
// has checked m_db, and the query must yield type, id and text in that order with the session as
// ?1. Rules are added to what info already holds, and after a failure info may keep the rows read
// so far.
int FilterDB::readLocked(const char* sql, const char* what, unsigned long long sessionId, bool white,
                         SelectiveSyncInfo& info)
{
    LF_DEBUG(FILTER_DB, "%s sql : %s", what, sql);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "%s failed1 : %s (%d).", what, sqlite3_errmsg(m_db), rc);
        sqlite3_finalize(st);
        return -1;
    }
    // The unsigned id is stored as a signed 64-bit integer. Writing and deleting use the same
    // cast, so an id above the signed range still finds its own rows.
    sqlite3_bind_int64(st, 1, sqlite3_int64(sessionId));
    // rc outlives the loop because the end of the rows and an error both stop it; only SQLITE_DONE
    // means that the whole result was read.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int type = sqlite3_column_int(st, 0);
        const FilterInfo rule(uint64_t(sqlite3_column_int64(st, 1)), columnText(st, 2));
        // The white list knows extensions only. A row of another type is logged and skipped, and
        // the read still succeeds.
        if (white) {
            if (type == TYPE_EXTENSION)
                info.whiteExtensions.insert(rule);
            else
                LF_ERROR(FILTER_DB, "Unknow filter_type: %d", type);
            continue;
        }
        switch (type) {
        case TYPE_FOLDER_PREFIX: info.folderPrefixes.insert(rule); break;
        case TYPE_FILE_NAME: info.fileNames.insert(rule); break;
        case TYPE_FILE_PREFIX: info.filePrefixes.insert(rule); break;
        case TYPE_FILE_SUFFIX: info.fileSuffixes.insert(rule); break;
        case TYPE_NAME_GLOB: info.nameGlobs.insert(rule); break;
        case TYPE_NAME_PREFIX: info.namePrefixes.insert(rule); break;
        // A single value and not a set: when a session has several such rows, the one read last
        // stays.
        case TYPE_MAX_FILE_SIZE: info.maxFileSize = rule; break;
        // An extension is the same as a suffix with a dot, so "tmp" becomes ".tmp". Saving the set
        // later writes it as a TYPE_FILE_SUFFIX row, which is read back unchanged and gains no
        // second dot.
        case TYPE_EXTENSION: info.fileSuffixes.insert(FilterInfo(rule.syncId, ustring(".") + rule.filterDesc)); break;
        default: LF_ERROR(FILTER_DB, "Unknow filter_type: %d", type); break;
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        LF_ERROR(FILTER_DB, "sqlite3_step: %s (%d)", sqlite3_errmsg(m_db), rc);
        return -1;
    }
    return 0;
}

// Takes no lock and does not check m_db; getSelectiveSyncInfo does both before calling it.
int FilterDB::ConvertFilterDBToSelectiveSyncInfo(unsigned long long sessionId, SelectiveSyncInfo& info)
{
    return readLocked("SELECT filter_type, sync_id, filter_desc FROM filter_table WHERE sess_id = ?1;",
                      "ConvertFilterDBToSelectiveSyncInfo", sessionId, false, info);
}

// Needs the mutex held, like its counterpart for filter_table.
int FilterDB::ConvertWhiteFilterDBToSelectiveSyncInfo(unsigned long long sessionId, SelectiveSyncInfo& info)
{
    return readLocked("SELECT filter_type, sync_id, filter_desc FROM white_list_table WHERE sess_id = ?1;",
                      "ConvertWhiteFilterDBToSelectiveSyncInfo", sessionId, true, info);
}

// Both tables are read under one lock, so no other thread of this process can change the rules
// between the two queries. A session without rows succeeds and adds nothing.
int FilterDB::getSelectiveSyncInfo(unsigned long long sessionId, SelectiveSyncInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return -1;
    if (ConvertFilterDBToSelectiveSyncInfo(sessionId, info) < 0)
        return -1;
    return ConvertWhiteFilterDBToSelectiveSyncInfo(sessionId, info);
}

// Adds one row, with the mutex held by the caller. A table name cannot be bound as a parameter and
// is joined into the SQL text, so callers must pass one of the two fixed names. A row that the
// table's constraints reject counts as a failure.
int FilterDB::setFilterInfoLocked(const char* table, unsigned long long sessionId, int filterType,
                                  const FilterInfo& info)
{
    const std::string sql = std::string("INSERT INTO ") + table +
                            "  (sess_id, sync_id, filter_type, filter_desc) VALUES (?1, ?2, ?3, ?4)";
    LF_DEBUG(FILTER_DB, "setFilter sql : %s", sql.c_str());
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, sqlite3_int64(sessionId));
        sqlite3_bind_int64(st, 2, sqlite3_int64(info.syncId));
        sqlite3_bind_int(st, 3, filterType);
        sqlite3_bind_text(st, 4, info.filterDesc.c_str(), int(info.filterDesc.length()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        // SQLITE_DONE is the success code of a step without rows; mapping it to SQLITE_OK lets one
        // test below cover both prepare and step.
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "FilterDB setFilter fail: %d.", rc);
        return -1;
    }
    return 0;
}

int FilterDB::setFilterInfo(const ustring& table, unsigned long long sessionId, int filterType,
                            const FilterInfo& info)
{
    // Only the two rule tables: the name is part of the statement.
    const std::string t(table.c_str());
    // Tested before the lock is taken, so a wrong name is refused whether or not a database is
    // open.
    if (t != "filter_table" && t != "white_list_table") {
        LF_ERROR(FILTER_DB, "FilterDB setFilter fail: %d.", SQLITE_MISUSE);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return -1;
    return setFilterInfoLocked(t.c_str(), sessionId, filterType, info);
}

// Writes one row per rule and stops at the first failure. It opens no transaction itself: rows
// already written are undone only when the caller has one open and rolls it back.
int FilterDB::setLocked(unsigned long long sessionId, const SelectiveSyncInfo& info)
{
    // Pairs each set with the type and table under which it is stored. readLocked holds the
    // reverse mapping, so a new kind of rule must be added in both places or it will not survive a
    // save and a load.
    const struct {
        const std::set<FilterInfo>* rules;
        int type;
        const char* table;
    } kinds[] = {
        {&info.folderPrefixes, TYPE_FOLDER_PREFIX, "filter_table"},
        {&info.fileNames, TYPE_FILE_NAME, "filter_table"},
        {&info.filePrefixes, TYPE_FILE_PREFIX, "filter_table"},
        {&info.fileSuffixes, TYPE_FILE_SUFFIX, "filter_table"},
        {&info.nameGlobs, TYPE_NAME_GLOB, "filter_table"},
        {&info.namePrefixes, TYPE_NAME_PREFIX, "filter_table"},
        {&info.whiteExtensions, TYPE_EXTENSION, "white_list_table"},
    };
    for (const auto& k : kinds)
        for (const FilterInfo& rule : *k.rules)
            if (setFilterInfoLocked(k.table, sessionId, k.type, rule) < 0)
                return -1;
    // Written even when no limit is set, so a successful save leaves at least one row for the
    // session.
    return setFilterInfoLocked("filter_table", sessionId, TYPE_MAX_FILE_SIZE, info.maxFileSize);
}

// Adds to the stored rules without removing old ones; replaceSelectiveSyncInfo is the call that
// swaps them.
int FilterDB::setSelectiveSyncInfo(unsigned long long sessionId, const SelectiveSyncInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return -1;
    return setLocked(sessionId, info);
}

// Clears the session from both tables; deleting nothing also counts as success. The two deletes
// take effect together only inside a transaction of the caller.
int FilterDB::removeLocked(unsigned long long sessionId)
{
    for (const char* sql : {"DELETE FROM filter_table WHERE sess_id = ?1;",
                            "DELETE FROM white_list_table WHERE sess_id = ?1;"}) {
        LF_DEBUG(FILTER_DB, "removeSelectiveSyncInfo: SQL = %s", sql);
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, sqlite3_int64(sessionId));
            rc = sqlite3_step(st);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) {
            LF_ERROR(FILTER_DB, "FiltetDB::removeSelectiveSyncInfo(%d): sess_id = %llu", rc, sessionId);
            return -1;
        }
    }
    return 0;
}

int FilterDB::removeSelectiveSyncInfo(unsigned long long sessionId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return -1;
    if (sqlite3_exec(m_db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "FiltetDB::removeSelectiveSyncInfo(%d): sess_id = %llu", sqlite3_errcode(m_db), sessionId);
        return -1;
    }
    if (removeLocked(sessionId) < 0 || sqlite3_exec(m_db, "END;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // SQLite ends the transaction by itself on some errors, such as a full disk. Autocommit is
        // then on again, and a ROLLBACK would only fail.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return -1;
    }
    return 0;
}

// Either the new rules are stored completely or the old ones stay as they were, because a failed
// delete, insert or commit leads to the same rollback.
int FilterDB::replaceSelectiveSyncInfo(unsigned long long sessionId, const SelectiveSyncInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return -1;
    // IMMEDIATE: the write lock is taken (waiting for the desktop
    // application if need be) before anything is removed.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "FiltetDB::removeSelectiveSyncInfo(%d): sess_id = %llu", sqlite3_errcode(m_db), sessionId);
        return -1;
    }
    if (removeLocked(sessionId) < 0 || setLocked(sessionId, info) < 0 ||
        sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // Logged before the rollback, since the next statement on the connection overwrites the
        // error code and message.
        LF_ERROR(FILTER_DB, "FilterDB: failed to replace the rules of session %llu: [%d] %s", sessionId,
                 sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return -1;
    }
    return 0;
}

// Unlike the insert in the opening script, which ignores a key that exists, this one replaces its
// value. Key and value are bound, so quotes in them need no escaping.
int FilterDB::setConfigItem(const ustring& key, const ustring& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db)
        return -1;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO config_table  (key, value) VALUES(?1, ?2);", -1, &st,
                                nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, key.c_str(), int(key.length()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), int(value.length()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB, "setConfigItem fail: %s (%d).", sqlite3_errmsg(m_db), rc);
        return -1;
    }
    return 0;
}
