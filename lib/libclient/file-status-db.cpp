// The file-status database: one connection, shared by the threads in turn, to the
// current file; every statement bound.
#include "FileStatusDB.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "Logger.h"

#define FSTAT_DB "fstat_db_debug"

namespace {

std::mutex g_pathMutex;
std::string g_path;               // under g_pathMutex
std::atomic<uint64_t> g_generation{1};  // raised whenever g_path changes

const int kBusyMs = 300000;

const char kCreate[] =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; "
    "CREATE TABLE IF NOT EXISTS fstatinfo (id INTEGER PRIMARY KEY AUTOINCREMENT, path text unique NOT NULL, "
    "fileType integer NOT NULL, syncStatus integer NOT NULL);";
const char kIndex[] = "CREATE INDEX IF NOT EXISTS fstatinfo_path_idx on fstatinfo(path);";
const char kInsert[] = "insert or replace into fstatinfo (id, path, fileType, syncStatus) values(NULL, ?1, ?2, ?3);";
const char kRemove[] = "delete from fstatinfo where path = ?1;";

std::string text(const ustring& s) { return std::string(s.c_str(), s.length()); }

std::string escapeGlob(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '*' || c == '?' || c == '[')
            out += std::string("[") + c + "]";
        else
            out += c;
    }
    return out;
}

std::string escapeLike(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Opening a connection per call costs far more than the statement itself
// (measured in bench/libclient_file_status.cpp: well over five times), so
// the engine keeps one connection to the current file and replaces it when
// the file changes. It is one for all threads, taken in turn: connections of
// their own saw each other's writes as changes, and read the pages again.
// Its statements are kept prepared too: a file's notice removes its row, and
// parsing that statement again for every file cost as much as running it.
struct SharedConnection {
    sqlite3* db = nullptr;
    uint64_t generation = 0;
    std::map<const char*, sqlite3_stmt*> statements;  // by the text's address: the callers' literals
    ~SharedConnection() { close(); }
    void close()
    {
        for (auto& kept : statements)
            sqlite3_finalize(kept.second);
        statements.clear();
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
        generation = 0;
    }
};
std::mutex g_connMutex;  // held by every operation on g_conn
SharedConnection g_conn;

// The connection to the current file (g_connMutex held); SQLITE_OK or the open error
// (logged with `openMsg` style: 0 general, 1 rmFileStatByPath, 2 bulk).
int connection(sqlite3*& db, int style)
{
    const uint64_t gen = g_generation.load();
    if (g_conn.db && g_conn.generation == gen) {
        db = g_conn.db;
        return SQLITE_OK;
    }
    g_conn.close();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        path = g_path;
    }
    sqlite3* h = nullptr;
    // An empty path would open a private temporary database: refuse it.
    int rc = path.empty() ? SQLITE_CANTOPEN : sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const char* msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
        if (style == 2)
            LF_ERROR(FSTAT_DB, "FileStatusDB: failed to open database (%s)", path.c_str());
        else if (style == 1)
            LF_ERROR(FSTAT_DB, "Open db failed. db-path:[%s] errCode:[%d] errmsg:[%s]", path.c_str(), rc, msg);
        else
            LF_ERROR(FSTAT_DB, "open db failed. db-path:[%s] errCode:[%d] errmsg:[%s]", path.c_str(), rc, msg);
        sqlite3_close_v2(h);
        return rc;
    }
    sqlite3_busy_timeout(h, kBusyMs);
    // Temporary storage in memory: a batch's statement journals otherwise
    // spill to temporary files, a system call for every page they keep.
    sqlite3_exec(h, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA temp_store = MEMORY;", nullptr,
                 nullptr, nullptr);
    g_conn.db = h;
    g_conn.generation = gen;
    db = h;
    return SQLITE_OK;
}

// One statement with bound values: text for strings, int64 for numbers.
struct Value {
    bool isText;
    std::string s;
    int64_t n;
    Value(const std::string& v) : isText(true), s(v), n(0) {}
    Value(int64_t v) : isText(false), n(v) {}
};

// One statement on the shared connection (g_connMutex held). `sql` is a
// string literal: its statement is kept prepared by that address.
int runStatement(const char* sql, const std::vector<Value>& values,
                 const std::function<void(sqlite3_stmt*)>& onRow = nullptr)
{
    int rc = SQLITE_OK;
    sqlite3_stmt*& st = g_conn.statements[sql];
    if (!st)
        rc = sqlite3_prepare_v3(g_conn.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    for (size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i) {
        const Value& v = values[i];
        // `values` outlive the statement's run (it is reset and unbound
        // below): their texts are bound in place.
        rc = v.isText ? sqlite3_bind_text(st, int(i + 1), v.s.data(), int(v.s.size()), SQLITE_STATIC)
                      : sqlite3_bind_int64(st, int(i + 1), v.n);
    }
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW && onRow)
            onRow(st);
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void logExec(sqlite3* db, int rc) { LF_ERROR(FSTAT_DB, "sqlite3_exec error. errCode:(%d) error:[%s]", rc, sqlite3_errmsg(db)); }

int setRow(const FileStatusInfo& info)
{
    return runStatement(kInsert, {text(info.path), int64_t(info.fileType), int64_t(info.syncStatus)});
}

// Runs statement(0) to statement(count - 1) in one transaction on the shared
// connection; a failed one rolls back them all. SQLITE_OK, or the code of a
// file that cannot be opened: a failed statement is logged, not returned.
int runBatch(size_t count, const std::function<int(size_t)>& statement)
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    int rc = connection(db, 0);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        logExec(db, rc);
        return SQLITE_OK;
    }
    for (size_t i = 0; i < count; ++i) {
        rc = statement(i);
        if (rc != SQLITE_OK) {
            logExec(db, rc);
            rc = sqlite3_exec(db, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                logExec(db, rc);
            return SQLITE_OK;
        }
    }
    rc = sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        logExec(db, rc);
        sqlite3_exec(db, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
    }
    return SQLITE_OK;
}

FileStatusInfo rowInfo(sqlite3_stmt* st)
{
    FileStatusInfo info;
    const unsigned char* p = sqlite3_column_text(st, 0);
    info.path = p ? ustring(reinterpret_cast<const char*>(p)) : ustring();
    info.fileType = sqlite3_column_int(st, 1);
    info.syncStatus = sqlite3_column_int(st, 2);
    return info;
}

}  // namespace

FileStatusDB::FileStatusDB(const ustring& path) { initialize(path); }

ustring FileStatusDB::path()
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    return ustring(g_path.c_str());
}

int FileStatusDB::initialize(const ustring& path)
{
    if (path.empty()) {
        LF_ERROR(FSTAT_DB, "fstat-db path is empty.");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        g_path = text(path);
        ++g_generation;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "open db failed. db-path:[%s] errmsg:[%s]", path.c_str(),
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return -1;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    int result = 0;
    for (const char* sql : {kCreate, kIndex}) {
        char* err = nullptr;
        rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            LF_ERROR(FSTAT_DB, "sqlite3_exec error. cmd:(%s)  error:(%s)", sql, err ? err : "");
            sqlite3_free(err);
            result = -1;
            break;
        }
    }
    sqlite3_close_v2(db);
    return result;
}

void FileStatusDB::destroy()
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_path.clear();
    ++g_generation;
}

int FileStatusDB::setFileSyncStat(const FileStatusInfo& info)
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    int rc = connection(db, 0);
    if (rc != SQLITE_OK)
        return rc;
    rc = setRow(info);
    if (rc != SQLITE_OK)
        logExec(db, rc);
    return 0;
}

int FileStatusDB::dumpFileSyncStat(const std::vector<FileStatusInfo>& list)
{
    return runBatch(list.size(), [&](size_t i) { return setRow(list[i]); });
}

int FileStatusDB::applyChanges(const std::vector<FileStatusChange>& changes)
{
    return runBatch(changes.size(), [&](size_t i) {
        const FileStatusChange& change = changes[i];
        return change.remove ? runStatement(kRemove, {text(change.info.path)}) : setRow(change.info);
    });
}

int FileStatusDB::rmFileStatByPath(const ustring& path)
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    int rc = connection(db, 1);
    if (rc != SQLITE_OK)
        return rc;
    rc = runStatement(kRemove, {text(path)});
    if (rc != SQLITE_OK)
        logExec(db, rc);
    return 0;
}

int FileStatusDB::rmFileSyncStat(const FileStatusInfo& info)
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    int rc = connection(db, 0);
    if (rc != SQLITE_OK)
        return rc;
    const std::string p = text(info.path);
    rc = runStatement("delete from fstatinfo where (path = ?1 OR path GLOB ?2);", {p, escapeGlob(p) + "/*"});
    if (rc != SQLITE_OK)
        logExec(db, rc);
    return 0;
}

int FileStatusDB::removeAllEntry()
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    if (connection(db, 2) != SQLITE_OK)
        return -1;
    const int rc = sqlite3_exec(db, "DELETE FROM fstatinfo;ANALYZE;VACUUM;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "FileStatusDB: sqlite3_exec: %s  (%d)", sqlite3_errmsg(db), rc);
        return -1;
    }
    return 0;
}

int FileStatusDB::updateAllSyncingEntry()
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    if (connection(db, 2) != SQLITE_OK)
        return -1;
    const int rc = sqlite3_exec(db, "UPDATE fstatinfo SET syncStatus = 1 WHERE syncStatus = 2", nullptr, nullptr,
                                nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "FileStatusDB: sqlite3_exec: %s  (%d)", sqlite3_errmsg(db), rc);
        return -1;
    }
    return 0;
}

int FileStatusDB::getFileSyncStat(const ustring& path, FileStatusInfo* out)
{
    if (path.empty()) {
        LF_ERROR(FSTAT_DB, "filepath is empty.");
        return -1;
    }
    if (!out) {
        LF_ERROR(FSTAT_DB, "FileStatusInfo  is NULL.");
        return -1;
    }
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    if (connection(db, 0) != SQLITE_OK)
        return -1;
    *out = FileStatusInfo();
    int found = 0;
    // LIKE: the path matches without regard to ASCII case, its own "%" and
    // "_" literally; the last matching row wins.
    const int rc = runStatement("select path, fileType, syncStatus from fstatinfo where path like ?1 escape '\\';",
                                {escapeLike(text(path))}, [&](sqlite3_stmt* st) {
                                    *out = rowInfo(st);
                                    found = 1;
                                });
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "get fstat info failed. file-path:[%s] errCode:[%d] errmsg:[%s]", FileStatusDB::path().c_str(),
                 rc, sqlite3_errmsg(db));
        return -1;
    }
    return found;
}

FileStatusInfo* FileStatusDB::getFileSyncStats(const ustring& folder, int first, int count, int& rows)
{
    if (folder.empty()) {
        LF_ERROR(FSTAT_DB, "dirpath is empty.");
        return nullptr;
    }
    rows = 0;
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    if (connection(db, 0) != SQLITE_OK)
        return nullptr;
    const std::string like = escapeLike(text(folder));
    std::vector<FileStatusInfo> found;
    const int rc = runStatement(
                                "select path, fileType, syncStatus from fstatinfo where path like ?1 escape '\\' and "
                                "path not like ?2 escape '\\' limit ?3, ?4;",
                                {like + "/%", like + "/%/%", int64_t(first), int64_t(count)},
                                [&](sqlite3_stmt* st) { found.push_back(rowInfo(st)); });
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "get fstat info failed. file-path:[%s] errCode:[%d] errmsg:[%s]", FileStatusDB::path().c_str(),
                 rc, sqlite3_errmsg(db));
        return nullptr;
    }
    if (found.empty())
        return nullptr;
    FileStatusInfo* out = new FileStatusInfo[found.size()];
    for (size_t i = 0; i < found.size(); ++i)
        out[i] = found[i];
    rows = int(found.size());
    return out;
}

bool FileStatusDB::isAnyFileSyncing()
{
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    if (connection(db, 0) != SQLITE_OK)
        return false;
    bool any = false;
    const int rc = runStatement("select 1 from fstatinfo where syncStatus = ?1 limit 2;", {int64_t(STATUS_SYNCING)},
                                [&](sqlite3_stmt*) { any = true; });
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "get_table error. sql:[%s] errCode:[%d] errmsg:[%s]", "isAnyFileSyncing", rc,
                 sqlite3_errmsg(db));
        return false;
    }
    return any;
}

bool FileStatusDB::isAnySubFileDirSyncing(const ustring& folder)
{
    if (folder.empty()) {
        LF_ERROR(FSTAT_DB, "prefix dirpath is empty.");
        return false;
    }
    std::lock_guard<std::mutex> hold(g_connMutex);
    sqlite3* db = nullptr;
    if (connection(db, 0) != SQLITE_OK)
        return false;
    bool any = false;
    const int rc = runStatement("select 1 from fstatinfo where path like ?1 escape '\\' and syncStatus=?2 limit 2",
                                {escapeLike(text(folder)) + "/%", int64_t(STATUS_SYNCING)},
                                [&](sqlite3_stmt*) { any = true; });
    if (rc != SQLITE_OK) {
        LF_ERROR(FSTAT_DB, "get_table error. sql:[%s] errCode:[%d] errmsg:[%s]", "isAnySubFileDirSyncing", rc,
                 sqlite3_errmsg(db));
        return false;
    }
    return any;
}
