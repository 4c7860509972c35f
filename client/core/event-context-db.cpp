// The job context's event-database record and its database operations.
#include "EventContext.h"

#include "FileEventDB.h"
#include "Logger.h"

namespace {
// Keeps the job's cached database record in step with the session's event database. Writes go to
// the database first and touch the cached copy only after they succeed, so a failure leaves the
// earlier record in place. The write methods hold lock_ across both steps, and they log and return
// -1 for a missing database or a nonzero result.
const char* const kLog = "worker_debug";
}

void EventContext::ReadDatabaseInfo(const ustring& path)
{
    FileEventDB* db = GetEventDatabase();
    DBFileInfo info;
    // With no database, no row or an error, the cached record stays as it was. The query runs
    // before lock_ is taken, so a slow read does not block the other users of the context.
    if (db == nullptr || db->getEventInfo(path, info) != 1)
        return;
    qor::LockGuard guard(lock_);
    database_info_ = info;
}

// One substitute object is created on first use, shared by all contexts and never deleted, so the
// pointer stays valid until the process ends.
FileEventDB* EventContext::GetEventDatabaseSafe() const
{
    FileEventDB* db = GetEventDatabase();
    if (db != nullptr)
        return db;
    // Never opened: every call on it fails cleanly.
    static FileEventDB* const unopened = new FileEventDB();
    return unopened;
}

DBFileInfo EventContext::GetDatabaseInfo() const
{
    qor::LockGuard guard(lock_);
    return database_info_;
}

void EventContext::SetDatabaseInfo(const DBFileInfo& info)
{
    qor::LockGuard guard(lock_);
    database_info_ = info;
}

int EventContext::UpdateDatabaseInfo(const DBFileInfo& info)
{
    qor::LockGuard guard(lock_);
    FileEventDB* db = entry_.event_db.get();
    if (db == nullptr) {
        LF_ERROR(kLog, "UpdateDatabaseInfo: Missing database handle.");
        return -1;
    }
    const int result = db->setEventInfo(info);
    if (result != 0) {
        LF_ERROR(kLog, "UpdateDatabaseInfo: Failed to update database. (code: %d)", result);
        return -1;
    }
    database_info_ = info;
    return 0;
}

int EventContext::RenameDatabaseInfo(const ustring& from, const ustring& to, unsigned long long syncId,
                                     unsigned long long maxSyncId)
{
    qor::LockGuard guard(lock_);
    FileEventDB* db = entry_.event_db.get();
    if (db == nullptr) {
        LF_ERROR(kLog, "RenameDatabaseInfo: Missing database handle.");
        return -1;
    }
    // Only the database changes here; database_info_ keeps the record it had before the rename.
    const int result = db->renameLocalEventInfo(from, to, syncId, maxSyncId);
    if (result != 0) {
        LF_ERROR(kLog, "RenameDatabaseInfo: Failed to update database. (code: %d)", result);
        return -1;
    }
    return 0;
}

int EventContext::CommitRemoveDatabase()
{
    // GetPath takes lock_ itself, so the path is fetched before the guard below.
    const ustring path = GetPath();
    qor::LockGuard guard(lock_);
    FileEventDB* db = entry_.event_db.get();
    if (db == nullptr) {
        LF_ERROR(kLog, "RemoveDatabaseInfo: Missing database handle.");
        return -1;
    }
    const int result = db->commitRemove(path);
    if (result != 0) {
        LF_ERROR(kLog, "RemoveDatabaseInfo: Failed to update database. (code: %d).", result);
        return -1;
    }
    database_info_ = DBFileInfo();
    return 0;
}

int EventContext::RemoveLocalDatabaseInfo()
{
    const ustring path = GetPath();
    qor::LockGuard guard(lock_);
    FileEventDB* db = entry_.event_db.get();
    if (db == nullptr) {
        LF_ERROR(kLog, "RemoveDatabaseInfo: Missing database handle.");
        return -1;
    }
    const int result = db->rmLocalEventInfo(path);
    if (result != 0) {
        LF_ERROR(kLog, "RemoveDatabaseInfo: Failed to update database. (code: %d).", result);
        return -1;
    }
    database_info_ = DBFileInfo();
    return 0;
}
