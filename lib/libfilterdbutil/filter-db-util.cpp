// A session's rows in the engine's filter database: the default white-list
// row and the clean-up of its filter rules.
#include "FilterDBUtil.h"

#include <sqlite3.h>

#include <mutex>
#include <string>

#include "EngineSchema.h"
#include "FileOp.h"
#include "Logger.h"

#define FILTER_DB_UTIL "filter_db_util_debug"

namespace {

// Long enough for the engine's own transactions, short enough that a call
// on the GUI's behalf does not hang: the caller sees the failure after it.
const int kBusyMs = 5000;

// The white-list rule type, the only one the engine reads from its table,
// and the rule that lets every file through.
const int kWhiteListType = -12;
const char kEveryFile[] = "*";

// IMMEDIATE takes the write lock before anything is read, so waiting for the
// engine's transaction never ends on a read snapshot that its commit made
// stale.
const std::string kCreateScript = std::string("PRAGMA journal_mode = WAL;PRAGMA synchronous = NORMAL;BEGIN IMMEDIATE;") +
                                  engineschema::kFilterTables +
                                  "INSERT or IGNORE into config_table values ('version', 2);";

std::mutex& cleanUpMutex()
{
    static std::mutex m;
    return m;
}

// Runs one statement with the session id bound as ?1.
int execWithSession(sqlite3* db, const char* sql, uint64_t sessionId)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(sessionId));
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(st);
    sqlite3_finalize(st);
    return rc;
}

// Ends an open transaction that a failed statement left behind.
void rollBack(sqlite3* db)
{
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

// 1 when the table exists, 0 when not, -1 when the file cannot tell (not a
// database, unreadable): that is a failure, never "nothing to clean".
int is_filter_table_exist(sqlite3* db, const char* table)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1;", -1, &st,
                                nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB_UTIL, "IsTableExist: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), rc);
        return -1;
    }
    int exists = -1;
    rc = sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        exists = sqlite3_column_int(st, 0) != 0 ? 1 : 0;
    else
        LF_ERROR(FILTER_DB_UTIL, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return exists;
}

// Opens an existing file, or creates it when `create`.
sqlite3* openFilterDB(const ustring& path, bool create, const char* what)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.c_str_utf8(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB_UTIL, "%s: Failed to open database at '%s'. [%d] %s", what, path.c_str_utf8(), rc,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    return db;
}

}  // namespace

int InsertWhiteListDBDefaultValue(const ustring& path, uint64_t sessionId)
{
    sqlite3* db = openFilterDB(path, true, "InsertWhiteListDBDefaultValue");
    if (!db)
        return -1;
    char* err = nullptr;
    int rc = sqlite3_exec(db, kCreateScript.c_str(), nullptr, nullptr, &err);
    const char* message = err;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db,
                                "INSERT INTO white_list_table (sess_id, sync_id, filter_type, filter_desc) "
                                "VALUES (?1, 0, ?2, ?3);",
                                -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(sessionId));
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int(st, 2, kWhiteListType);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(st, 3, kEveryFile, -1, SQLITE_STATIC);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(st);
        sqlite3_finalize(st);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        message = sqlite3_errmsg(db);
    }
    int ret = 0;
    if (rc != SQLITE_OK) {
        LF_ERROR(FILTER_DB_UTIL, "InsertWhiteListDBDefaultValue fail [%d] %s", rc, message ? message : "");
        rollBack(db);
        ret = -1;
    } else {
        LF_DEBUG(FILTER_DB_UTIL, "InsertWhiteListDBDefaultValue SUCCESS '%s' %llu", path.c_str_utf8(),
                 static_cast<unsigned long long>(sessionId));
    }
    sqlite3_free(err);
    if (sqlite3_close(db) != SQLITE_OK)
        LF_ERROR(FILTER_DB_UTIL, "InsertWhiteListDBDefaultValue: close failed");
    return ret;
}

int CleanUpFilterDBBySession(const ustring& path, uint64_t sessionId)
{
    if (!IsFileExist(path, false)) {
        LF_INFO(FILTER_DB_UTIL, "filter db is not exist");
        return 0;
    }
    sqlite3* db = openFilterDB(path, false, "CleanUpFilterDBBySession");
    if (!db)
        return -1;
    int ret = 0;
    {
        std::lock_guard<std::mutex> lock(cleanUpMutex());
        int exists = is_filter_table_exist(db, "filter_table");
        if (exists == 1)
            exists = is_filter_table_exist(db, "filter_range_table");
        if (exists < 0) {
            ret = -1;
        } else if (exists == 0) {
            LF_INFO(FILTER_DB_UTIL, "Filter event table does not exist, bail out");
        } else {
            int rc = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                rc = execWithSession(db, "DELETE FROM filter_table WHERE sess_id = ?1;", sessionId);
            if (rc == SQLITE_OK)
                rc = execWithSession(db, "DELETE FROM filter_range_table WHERE sess_id = ?1;", sessionId);
            if (rc == SQLITE_OK)
                rc = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                LF_ERROR(FILTER_DB_UTIL, "CleanUpFilterDBBySession '%s' %llu fail: %s", path.c_str_utf8(),
                         static_cast<unsigned long long>(sessionId), sqlite3_errmsg(db));
                rollBack(db);
                ret = -1;
            } else {
                LF_DEBUG(FILTER_DB_UTIL, "CleanUpFilterDBBySession Done '%s' %llu", path.c_str_utf8(),
                         static_cast<unsigned long long>(sessionId));
            }
        }
    }
    sqlite3_close(db);
    return ret;
}
