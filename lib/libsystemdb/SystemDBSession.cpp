// Session records: session_table rows, their stored path forms and the
// folder-overlap checks.
#include <sqlite3.h>

#include <algorithm>

#include "FilePlatform.h"
#include "Logger.h"
#include "SessionPaths.h"
#include "SystemDB.h"
#include "SystemDBAccess.h"

// Keeps the sync sessions of session_table and answers whether a folder would overlap one already
// in use. Folder texts are turned into one stored form by sessionpaths before they are written or
// compared, and turned back when a row is read, so lookups by path depend on both sides using that
// form. Lists and single lookups share one column list, read by position in GetSessionInfo.
// Database work happens under m_dbMutex, while preparing paths and SQL text is done before the
// lock. Setters change a few columns by row id; the conflict checks read the stored folders and
// compare them in C++, because case folding depends on the volume.
typedef SystemDBAccess::Statement Statement;
using sessionpaths::Case;

namespace {

// GetSessionInfo reads these columns by number, from id at 0 to attribute_check_strength at 20, so
// the two must change together. ctime, status and error, at 3, 5 and 6, are selected but not read
// there; getSessionStatusAndErr fetches the last two.
#define SESSION_SELECT                                                                                          \
    "SELECT id, conn_id, share_name, ctime, view_id, status, error, share_version, sync_folder, perm_mode, "    \
    "is_read_only, is_daemon_enable, node_id, sync_direction, ignore_local_remove, conflict_policy, "           \
    "rename_conflict, remote_path, is_encryption, is_mounted, attribute_check_strength FROM session_table"

// Replaces the content of list with the rows of the select. The caller holds m_dbMutex. `keep` may
// be true just for fixed SQL text, as in the callers here; text with values built into it would
// fill the cache with statements of one use.
int ReadSessionList(const char* op, const char* sql, std::list<SessionInfo>& list, bool keep,
                    std::initializer_list<SqlValue> values = {})
{
    LF_DEBUG(SYSTEM_DB, "%s", op);
    list.clear();
    Statement st(op, sql, values, keep);
    if (!st.ok())
        return -1;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        // Filled in place; rows read before a failing step stay in the list although the result is
        // -1.
        list.emplace_back();
        SystemDB::GetSessionInfo(st.get(), list.back());
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

}  // namespace

// Two local folders that differ only in ASCII letter case are one folder
// where the volume holding them folds case (FAT, exFAT, SMB, HFS, NTFS, or a
// casefold folder); elsewhere they are two folders. The folder asked is the
// shorter one, the would-be parent, which must exist to be examined.
static bool FoldsCaseAt(const std::string& stored_folder)
{
    // Turned back from the stored form into a path the platform call can examine; an empty result
    // is asked about as the root.
    const std::string folder = sessionpaths::ReadLocalFolder(stored_folder);
    return FilePlatform::FoldsCaseAt(folder.empty() ? "/" : folder);
}

// Decides in three steps, the cheap ones first: an exact overlap is a conflict on every volume, no
// overlap even with case ignored is none, and just the pairs in between need a question to the
// file system.
static bool LocalOverlap(const std::string& a, const std::string& b)
{
    if (sessionpaths::Overlap(a, b, Case::EXACT))
        return true;
    if (!sessionpaths::Overlap(a, b, Case::ASCII_BLIND))
        return false;
    // The shorter path is the possible parent. On equal length both picks still differ, a as
    // shorter and b as longer.
    const std::string& shorter = a.size() <= b.size() ? a : b;
    const std::string& longer = a.size() <= b.size() ? b : a;
    // ASCII folding keeps the byte length, so the start of the longer path is its own spelling of
    // the same parent: for "/Data" and "/data/photos", substr(0, 5) gives "/data". Both spellings
    // are asked, as perhaps just one of them exists; one yes is enough.
    return FoldsCaseAt(shorter) || FoldsCaseAt(longer.substr(0, shorter.size()));
}

// Inserts the session and returns its row id in info.id. info keeps the folders as the caller
// wrote them; just the row gets the stored form.
int SystemDB::addNewSessionInfo(SessionInfo& info)
{
    // remote and local are named variables because SqlValue points into them and they must live
    // until Exec returns.
    const std::string remote = sessionpaths::StoredFolder(Bytes(info.remote_path));
    const std::string local = sessionpaths::StoredFolder(Bytes(info.sync_folder));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // status, error and ctime are not named, so a new row gets the table's defaults. REPLACE also
    // drops a row that collides on a unique key, and with it that row's status and error.
    const int rc = SystemDBAccess::Exec(
        "addNewSessionInfo",
        "insert or replace into session_table ( conn_id, share_name, remote_path, view_id, node_id, sync_folder, "
        "perm_mode, share_version, is_read_only, is_daemon_enable, sync_direction, ignore_local_remove, "
        "conflict_policy, rename_conflict, is_encryption, is_mounted, attribute_check_strength)  values (?1, ?2, "
        "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17);",
        {info.conn_id, info.share_name, remote, info.view_id, info.node_id, local, static_cast<int>(info.perm_mode),
         info.share_version, info.is_read_only, info.is_daemon_enable, static_cast<int>(info.sync_direction),
         info.ignore_local_remove, info.conflict_policy, info.rename_conflict, info.is_encryption, info.is_mounted,
         static_cast<int>(info.attribute_check_strength)});
    if (rc != 0)
        return -1;
    // Read under the same lock as the insert, before another insert on the connection can change
    // it.
    info.id = static_cast<uint64_t>(sqlite3_last_insert_rowid(m_db));
    return 0;
}

// Finds the row by view_id, conn_id and remote_path instead of info.id, and then writes the id it
// found into info.id. node_id, status and error are not updated.
int SystemDB::updateSessionInfo(SessionInfo& info)
{
    const char* op = "updateSessionInfo";
    // The remote folder is part of the key here, so it needs the same stored form that
    // addNewSessionInfo wrote; otherwise the WHERE clause would miss the row.
    const std::string remote = sessionpaths::StoredFolder(Bytes(info.remote_path));
    const std::string local = sessionpaths::StoredFolder(Bytes(info.sync_folder));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    uint64_t id = 0;
    const int rc = SystemDBAccess::UpdateAndReadId(
        op,
        "UPDATE session_table SET share_name = ?1, sync_folder = ?2, perm_mode = ?3 , share_version = ?4 , "
        "is_read_only = ?5 , is_daemon_enable = ?6, sync_direction = ?7, ignore_local_remove = ?8, "
        "conflict_policy = ?9, rename_conflict = ?10, is_encryption = ?11, is_mounted = ?12, "
        "attribute_check_strength = ?13 WHERE view_id = ?14 AND conn_id = ?15 AND remote_path = ?16;",
        {info.share_name, local, static_cast<int>(info.perm_mode), info.share_version, info.is_read_only,
         info.is_daemon_enable, static_cast<int>(info.sync_direction), info.ignore_local_remove, info.conflict_policy,
         info.rename_conflict, info.is_encryption, info.is_mounted, static_cast<int>(info.attribute_check_strength),
         info.view_id, info.conn_id, remote},
        "select id from session_table WHERE view_id = ?1 AND conn_id = ?2 AND remote_path = ?3;",
        {info.view_id, info.conn_id, remote}, id);
    // No row had this key and nothing was written. The caller sees -1, as for a failure, and
    // info.id is unchanged.
    if (rc == 1)
        LF_ERROR(SYSTEM_DB, "cannnot get id for last update session");
    if (rc != 0)
        return -1;
    info.id = id;
    LF_DEBUG(SYSTEM_DB, "update row id %llu", static_cast<unsigned long long>(id));
    return 0;
}

// An id without a row still returns 0, since updating no rows is a success in SQLite. Except for
// setDaemonEnableBySession, the setters by id below behave the same.
int SystemDB::setSessionStatus(uint64_t id, int status)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setSessionStatus", "update session_table SET status = ?1 WHERE id = ?2;",
                                {status, id});
}

int SystemDB::setSessionErr(uint64_t id, int error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setSessionErr", "update session_table SET error = ?1 WHERE id = ?2;", {error, id});
}

int SystemDB::setReadOnlyBySession(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setReadOnlyBySession", "UPDATE session_table SET is_read_only = 1 WHERE id = ?1;",
                                {id});
}

int SystemDB::setReadWriteBySession(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setReadWriteBySession", "UPDATE session_table SET is_read_only = 0 WHERE id = ?1;",
                                {id});
}

// Clears the read-only mark on each session at once. There is no result, so a failure shows up
// just in the log.
void SystemDB::resetSessionPermission()
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    SystemDBAccess::Exec("resetSessionPermission", "UPDATE session_table SET is_read_only = 0;");
}

// One statement changes the three columns, so no reader sees a disabled session with its old
// error. sync_folder is kept.
int SystemDB::setDisableBySession(uint64_t id, int error, int status)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec(
        "setDisableBySession", "UPDATE session_table SET is_daemon_enable = 0, error = ?1, status = ?2 WHERE id = ?3;",
        {error, status, id});
}

// Enables the session and sets its folder together, so it is not enabled with the folder it had
// before.
int SystemDB::setDaemonEnableBySession(uint64_t id, const ustring& sync_folder)
{
    const std::string local = sessionpaths::StoredFolder(Bytes(sync_folder));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (SystemDBAccess::Exec("setDaemonEnableBySession",
                             "UPDATE session_table SET is_daemon_enable = 1, sync_folder = ?1 WHERE id = ?2;",
                             {local, id}) != 0)
        return -1;
    // An unknown id is a failure here, unlike in the other setters. sqlite3_changes counts matched
    // rows even if their values stay the same, so enabling twice with one folder still gives 1. It
    // belongs to the last statement of the connection and must be read before the lock is
    // released.
    if (sqlite3_changes(m_db) == 0) {
        LF_ERROR(SYSTEM_DB, "setDaemonEnableBySession: no session %llu", static_cast<unsigned long long>(id));
        return -1;
    }
    return 0;
}

// Enums are stored as plain integers through the cast, and GetSessionInfo casts them back without
// a range check, so renumbering an enum would change the meaning of rows already stored.
int SystemDB::setPermSyncModeBySession(uint64_t id, PERM_MODE mode)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setPermSyncModeBySession", "UPDATE session_table SET perm_mode = ?1 WHERE id = ?2;",
                                {static_cast<int>(mode), id});
}

int SystemDB::setSyncDirectionBySession(uint64_t id, SyncDirection direction)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setSyncDirectionBySession",
                                "UPDATE session_table SET sync_direction = ?1 WHERE id = ?2;",
                                {static_cast<int>(direction), id});
}

int SystemDB::setAttributeCheckStrengthBySession(uint64_t id, UserConfig strength)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setAttributeCheckStrengthBySession",
                                "UPDATE session_table SET attribute_check_strength = ?1 WHERE id = ?2;",
                                {static_cast<int>(strength), id});
}

// Both flags are written as 1 or 0, which is what GetSessionInfo compares with.
int SystemDB::updateSessionEncStatus(uint64_t id, bool encryption, bool mounted)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("updateSessionEncStatus",
                                "UPDATE session_table SET is_encryption = ?1, is_mounted = ?2 WHERE id = ?3;",
                                {encryption, mounted, id});
}

// Keeps the row and its conn_id, view_id and remote_path, so updateSessionInfo can still find it.
// The folder goes back to the root and the session is disabled.
int SystemDB::resetSession(uint64_t id)
{
    LF_DEBUG(SYSTEM_DB, "resetSession. id:[%llu]", static_cast<unsigned long long>(id));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("resetSession",
                                "UPDATE session_table SET status = 0, error = 0, is_daemon_enable = 0,  "
                                "sync_folder = '/', perm_mode = 2 WHERE id = ?1;",
                                {id});
}

int SystemDB::deleteSession(uint64_t id)
{
    LF_DEBUG(SYSTEM_DB, "deleteSession. id:[%llu]", static_cast<unsigned long long>(id));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("deleteSession", "delete from session_table WHERE id = ?1;", {id});
}

// Deletes the rows of session_table outright, so their folders and settings are gone afterwards.
// To stop one session and keep its row, setDisableBySession is the call.
int SystemDB::disableAllSession()
{
    LF_DEBUG(SYSTEM_DB, "disableAllSession ");
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("disableAllSession", "DELETE FROM session_table");
}

// Fills info from the current row of a SESSION_SELECT. The caller must have had SQLITE_ROW from
// the last step.
int SystemDB::GetSessionInfo(sqlite3_stmt* stmt, SessionInfo& info)
{
    info.id = ColumnId(stmt, 0);
    info.conn_id = ColumnId(stmt, 1);
    info.share_name = ColumnText(stmt, 2);
    info.view_id = ColumnId(stmt, 4);
    info.share_version = ColumnInt(stmt, 7);
    // The row holds the stored form; callers get the readable one. Remote folders have a reader of
    // their own below.
    info.sync_folder = ustring(sessionpaths::ReadLocalFolder(Bytes(ColumnText(stmt, 8))));
    info.perm_mode = static_cast<PERM_MODE>(ColumnInt(stmt, 9));
    info.is_read_only = ColumnInt(stmt, 10) != 0;
    info.is_daemon_enable = ColumnInt(stmt, 11) != 0;
    info.node_id = ColumnId(stmt, 12);
    info.sync_direction = static_cast<SyncDirection>(ColumnInt(stmt, 13));
    info.ignore_local_remove = ColumnInt(stmt, 14) != 0;
    info.conflict_policy = ColumnText(stmt, 15);
    info.rename_conflict = ColumnInt(stmt, 16) != 0;
    info.remote_path = ustring(sessionpaths::ReadRemoteFolder(Bytes(ColumnText(stmt, 17))));
    // Just 1 counts as true here and for is_mounted, while the flags above take any non-zero
    // value.
    info.is_encryption = ColumnInt(stmt, 18) == 1;
    info.is_mounted = ColumnInt(stmt, 19) == 1;
    info.attribute_check_strength = static_cast<UserConfig>(ColumnInt(stmt, 20));
    return 0;
}

int SystemDB::getSessionListByConnectionID(std::list<SessionInfo>& list, uint64_t conn_id)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return ReadSessionList("getSessionListByConnectionID", SESSION_SELECT " WHERE conn_id = ?1;", list, true,
                           {conn_id});
}

// Has no filter: disabled sessions are returned too. getEnabledSession is the narrower one.
int SystemDB::getUsedSession(std::list<SessionInfo>& list)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return ReadSessionList("getUsedSession", SESSION_SELECT " ;", list, true);
}

int SystemDB::getEnabledSession(std::list<SessionInfo>& list, uint64_t conn_id)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // conn_id 0 asks for the enabled sessions of every connection. It has its own SQL text without
    // a parameter, and each text can stay prepared.
    if (conn_id == 0)
        return ReadSessionList("getEnabledSession", SESSION_SELECT " WHERE is_daemon_enable = 1;", list, true);
    return ReadSessionList("getEnabledSession", SESSION_SELECT " WHERE is_daemon_enable = 1 AND conn_id = ?1;", list,
                           true, {conn_id});
}

int SystemDB::getSessionInfoBySessionID(uint64_t id, SessionInfo& info)
{
    const char* op = "getSessionInfoBySessionID";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, SESSION_SELECT " WHERE id = ?1;", {id});
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        GetSessionInfo(st.get(), info);
    // 0 means that the query ran, whether or not a row was found; info is written just for a row.
    // Callers cannot tell a missing session from the result alone.
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : -1;
}

// Returns 1 for a match, 0 for none and -1 on failure, so a test for 0 as success would read it
// backwards.
int SystemDB::getSessionInfoByLocalFolder(const ustring& folder, SessionInfo& info)
{
    const char* op = "getSessionInfoByLocalFolder";
    const std::string stored = sessionpaths::StoredFolder(Bytes(folder));
    // Files of older versions stored the root folder as "//".
    const std::string older = stored == "/" ? "//" : stored;
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // For folders other than the root both parameters hold the same text, which lets one prepared
    // statement serve both cases.
    Statement st(op, SESSION_SELECT " WHERE sync_folder = ?1 OR sync_folder = ?2;", {stored, older});
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        GetSessionInfo(st.get(), info);
        return 1;
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

// Looks up by share name alone. If several sessions have a share of that name, the first row
// returned wins, and the query sets no order. A missing share is -1.
int SystemDB::getSyncFolder(const ustring& share_name, ustring& folder)
{
    const char* op = "getSyncFolder";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT sync_folder FROM session_table WHERE share_name = ?1;", {share_name});
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        folder = ustring(sessionpaths::ReadLocalFolder(Bytes(ColumnText(st.get(), 0))));
        return 0;
    }
    if (rc == SQLITE_DONE)
        LF_ERROR(SYSTEM_DB, "getSyncFolder: no session of share '%s'", share_name.c_str());
    return -1;
}

// Reads both numbers in one query, so they belong to the same state of the row. No row and a
// failure both give -1.
int SystemDB::getSessionStatusAndErr(uint64_t id, int& status, int& error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    const int rc = SystemDBAccess::ReadInts("getSessionStatusAndErr",
                                            "SELECT status, error from session_table WHERE id = ?1;", {id},
                                            {&status, &error});
    if (rc == 1)
        LF_WARNING(SYSTEM_DB, "cannnot get status for session %llu", static_cast<unsigned long long>(id));
    return rc == 0 ? 0 : -1;
}

int SystemDB::getSessionStatusAndErr(uint64_t id, int& status, int& error, int& conn_status, int& conn_error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // The join needs both rows: a session whose connection was deleted gives no row, and so -1,
    // even though the session itself exists. The order of the pointers follows the select list.
    const int rc = SystemDBAccess::ReadInts(
        "getSessionStatusAndErr",
        "SELECT st.status, st.error, ct.status, ct.error FROM session_table AS st, connection_table AS ct "
        "WHERE st.id = ?1 AND ct.id = st.conn_id;",
        {id}, {&status, &error, &conn_status, &conn_error});
    if (rc == 1)
        LF_DEBUG(SYSTEM_DB, "cannnot get getSessionStatusAndErr %llu", static_cast<unsigned long long>(id));
    return rc == 0 ? 0 : -1;
}

int SystemDB::getSessionErr(uint64_t id, int& error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    const int rc = SystemDBAccess::ReadInts("getSessionErr", "SELECT error from session_table WHERE id = ?1;", {id}, {&error});
    if (rc == 1)
        LF_WARNING(SYSTEM_DB, "cannnot get error code for session %llu", static_cast<unsigned long long>(id));
    return rc == 0 ? 0 : -1;
}

int SystemDB::getPermSyncModeBySession(uint64_t id, PERM_MODE& mode)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // ReadInts writes through int pointers, so the value is read into an int first; mode is set
    // just after success.
    int value = 0;
    const int rc =
        SystemDBAccess::ReadInts("getPermSyncModeBySession", "SELECT perm_mode from session_table WHERE id = ?1;", {id},
                                 {&value});
    if (rc == 1)
        LF_ERROR(SYSTEM_DB, "cannnot get perm mode for session %llu", static_cast<unsigned long long>(id));
    if (rc != 0)
        return -1;
    mode = static_cast<PERM_MODE>(value);
    return 0;
}

uint64_t SystemDB::getMaxSessionId()
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st("getMaxSessionId", "SELECT MAX(id) from session_table;");
    // An aggregate without GROUP BY returns one row even for an empty table. MAX is then NULL,
    // which reads as 0, so 0 stands for both no sessions and a failed query.
    if (!st.ok() || st.step() != SQLITE_ROW)
        return 0;
    const uint64_t id = ColumnId(st.get(), 0);
    LF_DEBUG(SYSTEM_DB, "max session id %llu", static_cast<unsigned long long>(id));
    return id;
}

// Steps through rows whose column 0 is a stored folder until `overlaps`
// says yes; conflict is set at the end of the rows or at the first overlap.
// 0, or -1 with conflict untouched when a step fails.
template <typename Overlaps>
static int AnyFolderOverlaps(Statement& st, bool& conflict, Overlaps overlaps)
{
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (overlaps(Bytes(ColumnText(st.get(), 0)))) {
            // One overlap settles it. Leaving with rows unread is fine, because the destructor of
            // the caller's Statement resets it.
            conflict = true;
            return 0;
        }
    }
    if (rc != SQLITE_DONE)
        return -1;
    conflict = false;
    return 0;
}

// Checks just the sessions of the same connection and view, as equal paths elsewhere are different
// folders. There is no list of exceptions, so a session's own stored path counts as a conflict
// with itself.
int SystemDB::isRemotePathConflict(uint64_t conn_id, uint64_t view_id, const ustring& path, bool& conflict)
{
    const char* op = "isRemotePathConflict";
    // Server folders keep the letter case they were given: compare bytes.
    const std::string wanted = sessionpaths::StoredFolder(Bytes(path));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT remote_path FROM session_table WHERE conn_id = ?1 AND view_id = ?2;", {conn_id, view_id});
    if (!st.ok())
        return -1;
    // The stored text is read and converted again before comparing, so rows written in an older
    // form are compared in the same form as wanted.
    return AnyFolderOverlaps(st, conflict, [&wanted](const std::string& stored) {
        return sessionpaths::Overlap(wanted, sessionpaths::StoredFolder(sessionpaths::ReadRemoteFolder(stored)),
                                     Case::EXACT);
    });
}

// Compares with the sessions of all connections, disabled ones included, since they share one
// local disk. A session being edited passes its own id in excluded, or its present folder would
// conflict with the new one.
int SystemDB::isSyncFolderConflict(const ustring& folder, bool& conflict, const std::list<uint64_t>& excluded)
{
    const char* op = "isSyncFolderConflict";
    const std::string wanted = sessionpaths::StoredFolder(Bytes(folder));
    const std::string sql = "SELECT sync_folder FROM session_table WHERE " + sessionFiltertoSQL(excluded) + ";";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // With nothing excluded the text is the same each time and can stay prepared. Otherwise the
    // ids are part of the text, so it is prepared afresh.
    Statement st(op, sql.c_str(), {}, excluded.empty());
    if (!st.ok())
        return -1;
    return AnyFolderOverlaps(st, conflict, [&wanted](const std::string& stored) {
        return LocalOverlap(wanted, sessionpaths::StoredFolder(sessionpaths::ReadLocalFolder(stored)));
    });
}

// Builds the condition that leaves out the given ids: 3 and 7 give "(id <> 3 AND id <> 7 AND 1)",
// and an empty list gives "(1)", which lets each row through.
std::string SystemDB::sessionFiltertoSQL(const std::list<uint64_t>& ids)
{
    std::string text = "(";
    for (uint64_t id : ids)
        text += "id <> " + std::to_string(static_cast<int64_t>(id)) + " AND ";
    return text + "1)";
}
