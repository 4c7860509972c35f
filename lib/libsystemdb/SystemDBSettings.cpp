// System settings: the key/value rows of system_table, the options set on
// every session at once, and emptying the database.
#include <sqlite3.h>

#include <cstring>

#include "Logger.h"
#include "SyncPass.h"
#include "SystemDB.h"
#include "SystemDBAccess.h"

// Stores and fetches single settings as rows of system_table, going through SystemDBAccess with
// m_dbMutex held for the whole of each SystemDB method. Setters of several rows run between Begin
// and Commit and roll back when a statement fails; setters of one row issue a lone statement.
// Readers either look up one key or scan the table and pick out the keys they know. The
// ignore-remove and conflict setters also update session_table in the same transaction, so
// sessions and stored value change together. ReadSystemValue stands apart: it opens its own
// read-only connection to a given path and takes no mutex.
typedef SystemDBAccess::Statement Statement;

namespace {

// With no column list, the table must have exactly two columns, key first. Replacing instead of
// adding a second row relies on key being unique in the schema.
const char kPut[] = "insert or replace into system_table values (?1, ?2);";
// ScanKeys takes the key from column 0 and its callbacks take the value from column 1, so this
// column order must stay. There is no ORDER BY, so no callback may count on one key coming before
// another.
const char kScan[] = "SELECT key, value FROM system_table";
// How long a read-only read waits for another program's lock.
const int kReadBusyTimeoutMs = 5000;

// Writes several keys in one transaction; 0, or -1 with the file as it was.
int PutKeys(const char* op, std::initializer_list<std::pair<const char*, SqlValue>> pairs)
{
    // The caller must already hold m_dbMutex; it is not taken here. When Begin fails nothing has
    // been written yet, so there is nothing to roll back.
    if (SystemDBAccess::Begin(op) != 0)
        return -1;
    for (const auto& kv : pairs) {
        // The first failure ends the loop. If the third of nine keys fails, the two already
        // replaced get their old values back through the rollback.
        if (SystemDBAccess::Exec(op, kPut, {kv.first, kv.second}) != 0) {
            SystemDBAccess::Rollback(op);
            return -1;
        }
    }
    return SystemDBAccess::Commit(op);
}

// Walks every row of system_table, handing each known key to `row`; rows
// with a NULL key go to `null_key`. 0, or -1 on a failed step.
template <typename Row, typename NullKey>
int ScanKeys(Statement& st, Row row, NullKey null_key)
{
    int rc;
    // Any code other than SQLITE_ROW ends the walk, and the return below tells the end of the
    // table from an error. Rows handled before an error have already reached the callbacks, so a
    // caller's output may be partly filled on -1.
    while ((rc = st.step()) == SQLITE_ROW) {
        // SQLite owns this text and it goes stale at the next step, so a callback may compare the
        // key but must not keep the pointer.
        const char* key = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        // Is() hands the key to strcmp, which must not get a null pointer, hence the separate
        // callback.
        if (!key)
            null_key();
        else
            row(key, st.get());
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

bool Is(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

}  // namespace

// All nine keys go through one PutKeys call, so a failure on the last one also undoes the first.
// The key names must match those in getGeneralOptions letter for letter, or a value would be
// written and not found again.
int SystemDB::setGeneralOptions(const GeneralOptions& o)
{
    LF_DEBUG(SYSTEM_DB,
             "setGeneralOptions: notification %d, iconoverlay %d, filtered iconoverlay %d, context menu %d, "
             "startup %d, black-white icon %d, tutorial %d, sync mode %d, open folder '%s'",
             o.enable_desktop_notification, o.enable_iconoverlay, o.enable_filtered_iconoverlay, o.enable_context_menu,
             o.enable_startup, o.use_black_white_icon, o.show_tutorial, o.sync_mode, o.open_folder.c_str());
    // Held from before Begin until after Commit, so no other method that takes m_dbMutex can slip
    // a statement into this transaction.
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return PutKeys("setGeneralOptions", {{"enable_desktop_notification", o.enable_desktop_notification},
                                         {"enable_iconoverlay", o.enable_iconoverlay},
                                         {"enable_filtered_iconoverlay", o.enable_filtered_iconoverlay},
                                         {"enable_context_menu", o.enable_context_menu},
                                         // Stored as quoted text; readers take it like the others.
                                         {"enable_startup", o.enable_startup ? "1" : "0"},
                                         {"use_black_white_icon", o.use_black_white_icon},
                                         {"show_tutorial", o.show_tutorial},
                                         {"sync_mode", o.sync_mode},
                                         {"open_folder", o.open_folder}});
}

// An option whose key has no row keeps what the caller passed in, so defaults must be set in `o`
// before the call. After -1 from a failed step, some fields may already hold stored values.
int SystemDB::getGeneralOptions(GeneralOptions& o)
{
    const char* op = "getGeneralOptions";
    LF_DEBUG(SYSTEM_DB, "getGeneralOptions");
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // Declared after the lock and therefore destroyed before it: the statement is gone by the time
    // another thread can get the mutex.
    Statement st(op, kScan);
    if (!st.ok())
        return -1;
    return ScanKeys(
        st,
        [&o](const char* key, sqlite3_stmt* s) {
            // Pairs each key with the address of its field in `o`, so a new on/off option needs
            // one more line here and one in setGeneralOptions.
            struct {
                const char* name;
                bool* flag;
            } flags[] = {{"enable_desktop_notification", &o.enable_desktop_notification},
                         {"enable_iconoverlay", &o.enable_iconoverlay},
                         {"enable_filtered_iconoverlay", &o.enable_filtered_iconoverlay},
                         {"enable_context_menu", &o.enable_context_menu},
                         {"enable_startup", &o.enable_startup},
                         {"use_black_white_icon", &o.use_black_white_icon},
                         {"show_tutorial", &o.show_tutorial}};
            for (const auto& f : flags) {
                // A flag turns on just for a value read as 1; 0, 2 or -1 turn it off.
                if (Is(key, f.name)) {
                    *f.flag = ColumnInt(s, 1) == 1;
                    // Leaves the lambda for this row; ScanKeys then goes on with the next one.
                    return;
                }
            }
            // Keys matching neither name fall through without an error, because the table also
            // holds the settings of the other methods.
            if (Is(key, "sync_mode"))
                o.sync_mode = ColumnInt(s, 1);
            else if (Is(key, "open_folder"))
                o.open_folder = ColumnText(s, 1);
        },
        [] {});
}

int SystemDB::setUserProxyInfo(const ProxyInfo& proxy)
{
    // The password and anything it could be read back from stay out of logs.
    LF_DEBUG(SYSTEM_DB, "setUserProxyInfo: %s:%u user '%s'", proxy.proxy_ip.c_str(),
             static_cast<unsigned>(proxy.proxy_port), proxy.user_name.c_str());
    std::lock_guard<std::mutex> lock(m_dbMutex);
    ustring scrambled;
    // The encoded form is what goes into the user_proxy_pass row. getUserProxyInfo undoes it with
    // SyncPassDec, so the two calls must change together or stored passwords become unreadable.
    SyncPassEnc(ustring(proxy.password), scrambled);
    // Either all eight keys are replaced or none, so a new address cannot end up beside an old
    // password.
    return PutKeys("setUserProxyInfo", {{"user_use_proxy", proxy.use_proxy},
                                        {"user_use_sys_proxy", proxy.use_sys_proxy},
                                        {"user_proxy_ip", proxy.proxy_ip},
                                        {"user_proxy_port", static_cast<int>(proxy.proxy_port)},
                                        {"user_proxy_domain", proxy.domain},
                                        {"user_proxy_host", proxy.host},
                                        {"user_proxy_user", proxy.user_name},
                                        {"user_proxy_pass", scrambled}});
}

int SystemDB::getUserProxyInfo(ProxyInfo& proxy)
{
    const char* op = "getUserProxyInfo";
    LF_DEBUG(SYSTEM_DB, "getUserProxyInfo");
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, kScan);
    if (!st.ok()) {
        // When the scan cannot even start, the caller gets default settings along with the -1.
        // After a failed step, by contrast, the fields read so far stay filled in.
        proxy = ProxyInfo();
        return -1;
    }
    return ScanKeys(
        st,
        [&proxy](const char* key, sqlite3_stmt* s) {
            if (Is(key, "user_use_proxy")) {
                proxy.use_proxy = ColumnInt(s, 1) == 1;
            } else if (Is(key, "user_use_sys_proxy")) {
                proxy.use_sys_proxy = ColumnInt(s, 1) == 1;
            } else if (Is(key, "user_proxy_ip")) {
                // Copying from c_str() ends at the first zero byte; the same goes for the domain,
                // host and user name below.
                proxy.proxy_ip = ColumnText(s, 1).c_str();
            } else if (Is(key, "user_proxy_port")) {
                // The row holds a plain integer and the cast keeps its low 16 bits: 3128 stays
                // 3128, while a stored 65616 would come out as 80.
                proxy.proxy_port = static_cast<uint16_t>(ColumnInt(s, 1));
            } else if (Is(key, "user_proxy_domain")) {
                proxy.domain = ColumnText(s, 1).c_str();
            } else if (Is(key, "user_proxy_host")) {
                proxy.host = ColumnText(s, 1).c_str();
            } else if (Is(key, "user_proxy_user")) {
                proxy.user_name = ColumnText(s, 1).c_str();
            } else if (Is(key, "user_proxy_pass")) {
                ustring password;
                SyncPassDec(ColumnText(s, 1), password);
                // The decoded length is passed along, so a zero byte inside the password does not
                // end the copy.
                proxy.password.assign(password.c_str(), password.length());
            }
        },
        [&proxy] {
            LF_ERROR(SYSTEM_DB, "get proxy info failed, use default setting");
            proxy = ProxyInfo();
        });
}

int SystemDB::setLanguageOptions(const ustring& code)
{
    LF_DEBUG(SYSTEM_DB, "setLanguageOptions: %s", code.c_str());
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // SQLite makes a single statement atomic by itself, so no Begin and Commit surround it.
    return SystemDBAccess::Exec("setLanguageOptions", kPut, {"language", code});
}

// Returns 0 both for a found key and for a missing one; `stored` tells them apart, which an empty
// `value` alone cannot. If the statement cannot be prepared, both outputs stay as they were; if
// the step fails, `value` is empty and `stored` false.
int SystemDB::getSystemValue(const ustring& key, ustring& value, bool& stored)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st("getSystemValue", "SELECT value FROM system_table WHERE key = ?1;", {key});
    if (!st.ok())
        return -1;
    value.clear();
    const int rc = st.step();
    stored = rc == SQLITE_ROW;
    if (stored)
        value = ColumnText(st.get(), 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : -1;
}

// Works on any database file by path, without SystemDBAccess. Each stage runs only while rc is
// still SQLITE_OK, so the first failure skips the rest and lands in the shared log and cleanup.
// `step` is set before each call so that the log names the stage that failed.
int ReadSystemValue(const ustring& path, const ustring& key, ustring& value, bool& stored)
{
    value.clear();
    stored = false;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // Without the create flag a missing file is an error, instead of leaving a new empty database
    // behind.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const char* step = "open";
    if (rc == SQLITE_OK) {
        // A write of the program that owns the file is waited out, briefly.
        sqlite3_busy_timeout(db, kReadBusyTimeoutMs);
        step = "prepare";
        rc = sqlite3_prepare_v2(db, "SELECT value FROM system_table WHERE key = ?1;", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        step = "bind";
        // SQLITE_TRANSIENT makes SQLite take its own copy of the key, so the buffer need not live
        // until the step.
        rc = sqlite3_bind_text(st, 1, key.c_str_utf8(), static_cast<int>(key.length()), SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK) {
        step = "step";
        rc = sqlite3_step(st);
        stored = rc == SQLITE_ROW;
        if (stored)
            value = ColumnText(st, 0);
        // Found and not found both count as success, so they are folded into SQLITE_OK. A lock
        // still held after the 5000 ms wait gives SQLITE_BUSY instead and ends as an error.
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        // The message text belongs to the handle, so it is logged before the close. The handle is
        // null when SQLite could not allocate one, and then the text comes from the code alone.
        LF_ERROR(SYSTEM_DB, "ReadSystemValue: %s of '%s' for key '%s' failed: %s (%d)", step, path.c_str(),
                 key.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        value.clear();
        stored = false;
    }
    // Must come before the close: sqlite3_close refuses a connection that still has an unfinalized
    // statement and leaves it open. Both calls accept null, which covers a failure at an earlier
    // stage.
    sqlite3_finalize(st);
    // A failed open still hands back a handle to release.
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : -1;
}

int SystemDB::setTargetClientVersion(long version)
{
    LF_DEBUG(SYSTEM_DB, "setTargetClientVersion: %ld", version);
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setTargetClientVersion", kPut, {"target_client_version", version});
}

// A missing row is -1 here, unlike in the other single-key readers of a value, and `version` then
// keeps the caller's number.
int SystemDB::getTargetClientVersion(long& version)
{
    const char* op = "getTargetClientVersion";
    LF_DEBUG(SYSTEM_DB, "getTargetClientVersion");
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT value FROM system_table WHERE key = 'target_client_version';");
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        // Read as 64 bits, then narrowed to long, which has only 32 bits on Windows.
        version = static_cast<long>(sqlite3_column_int64(st.get(), 0));
        return 0;
    }
    if (rc == SQLITE_DONE)
        LF_ERROR(SYSTEM_DB, "cannnot get getTargetClientVersion");
    return -1;
}

int SystemDB::setLastUpdateQueryTime(const ustring& time)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setLastUpdateQueryTime", kPut, {"last_query_time", time});
}

int SystemDB::getLastUpdateQueryTime(ustring& time)
{
    const char* op = "getLastUpdateQueryTime";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT value FROM system_table WHERE key = 'last_query_time'");
    if (!st.ok())
        return -1;
    const int rc = st.step();
    // No row gives an empty time and 0; a failed step leaves `time` alone and gives -1.
    if (rc == SQLITE_ROW)
        time = ColumnText(st.get(), 0);
    else if (rc == SQLITE_DONE)
        time.clear();
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : -1;
}

int SystemDB::setBackupRemotePath(const ustring& path)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setBackupRemotePath", kPut, {"backup_remote_path", path});
}

int SystemDB::getBackupRemotePath(ustring& path)
{
    const char* op = "getBackupRemotePath";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT value FROM system_table WHERE key = 'backup_remote_path';");
    if (!st.ok())
        return -1;
    // Cleared before the step, so the path is empty both when no row exists and when the step
    // fails; the return value tells which it was.
    path.clear();
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        path = ColumnText(st.get(), 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : -1;
}

int SystemDB::setIgnoreLocalRemove(bool value)
{
    const char* op = "setIgnoreLocalRemove";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (SystemDBAccess::Begin(op) != 0)
        return -1;
    // The UPDATE has no WHERE and so reaches every session row. If it fails, || skips the key
    // write and the rollback follows.
    if (SystemDBAccess::Exec(op, "UPDATE session_table SET ignore_local_remove = ?1;", {value}) != 0 ||
        SystemDBAccess::Exec(op, kPut, {"ignore_local_remove", value}) != 0) {
        SystemDBAccess::Rollback(op);
        return -1;
    }
    return SystemDBAccess::Commit(op);
}

// Has no way to report an error: a failed prepare or a missing row both come out as true.
bool SystemDB::getIgnoreLocalRemove()
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st("getIgnoreLocalRemove", "SELECT VALUE FROM system_table WHERE key = 'ignore_local_remove'; ");
    bool value = true;
    if (!st.ok())
        return value;
    while (st.step() == SQLITE_ROW)
        value = ColumnInt(st.get(), 0) == 1;
    return value;
}

int SystemDB::cleanIgnoreLocalRemove()
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // With the row gone getIgnoreLocalRemove answers true again. The ignore_local_remove column of
    // the sessions is not touched.
    return SystemDBAccess::Exec("cleanIgnoreLocalRemove",
                                "DELETE FROM system_table WHERE key = 'ignore_local_remove'; ");
}

int SystemDB::setConflictPolicy(const ustring& policy, bool rename)
{
    const char* op = "setConflictPolicy";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (SystemDBAccess::Begin(op) != 0)
        return -1;
    // Three writes joined by ||: the two session columns for every session, then the two keys
    // getConflictPolicy reads. The first failure stops the chain and undoes what came before it.
    if (SystemDBAccess::Exec(op, "UPDATE session_table SET conflict_policy = ?1, rename_conflict = ?2;",
                             {policy, rename}) != 0 ||
        SystemDBAccess::Exec(op, kPut, {"conflict_policy", policy}) != 0 ||
        SystemDBAccess::Exec(op, kPut, {"rename_conflict", rename}) != 0) {
        SystemDBAccess::Rollback(op);
        return -1;
    }
    return SystemDBAccess::Commit(op);
}

int SystemDB::getConflictPolicy(ustring& policy, bool& rename)
{
    const char* op = "getConflictPolicy";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, kScan);
    if (!st.ok())
        return -1;
    // Defaults go in once the statement is ready and before the scan, so a missing key falls back
    // by itself: with just rename_conflict stored, the policy stays "compare_mtime". A failed
    // prepare leaves both outputs untouched.
    policy = "compare_mtime";
    rename = true;
    return ScanKeys(
        st,
        [&](const char* key, sqlite3_stmt* s) {
            if (Is(key, "conflict_policy"))
                policy = ColumnText(s, 1);
            else if (Is(key, "rename_conflict"))
                rename = ColumnInt(s, 1) != 0;
        },
        [] {});
}

int SystemDB::setWinRestartedExplorer(bool value)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setWinRestartedExplorer", kPut, {"win_restarted_explorer", value});
}

// `default_value` covers the missing row alone. On an SQL error `value` stays as it was and the
// result is -1.
int SystemDB::getWinRestartedExplorer(bool& value, bool default_value)
{
    const char* op = "getWinRestartedExplorer";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT value FROM system_table WHERE key = 'win_restarted_explorer';");
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        value = ColumnInt(st.get(), 0) == 1;
    else if (rc == SQLITE_DONE)
        value = default_value;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : -1;
}

int SystemDB::clearSystemDB()
{
    const char* op = "clearSystemDB";
    LF_DEBUG(SYSTEM_DB, "clear System DB ");
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (SystemDBAccess::Begin(op) != 0)
        return -1;
    // The release_version row survives the clearing. So does a row with a NULL key, because its
    // comparison yields NULL and not true. All three deletes share a transaction, so a failure in
    // the last brings back the connections and sessions.
    if (SystemDBAccess::Exec(op, "delete from connection_table;") != 0 ||
        SystemDBAccess::Exec(op, "delete from session_table;") != 0 ||
        SystemDBAccess::Exec(op, "delete from system_table Where key <> 'release_version' ;") != 0) {
        SystemDBAccess::Rollback(op);
        return -1;
    }
    return SystemDBAccess::Commit(op);
}
