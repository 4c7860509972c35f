// The remote remove handler: a local removal reaches the server, or is
// parked as a filtered record when the filters or the server refuse it.
#include "handlers/RemoveRemoteHandler.h"

#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "FileLib.h"
#include "Logger.h"
#include "SessionFolderGuard.h"
#include "handler-helper.h"
#include "handlers/RemoteChangeChecks.h"
#include "handlers/UploadFollowUps.h"
#include "ui-notification/UINotification.h"

namespace {

// Takes a local removal through filters, settings, the database record and the state on disk
// before asking the server to remove the item. The record supplies the ids for the request and is
// dropped only once the server's answer counts as settled. Refusals by rules or permission become
// filtered rows instead, and a folder that changed on the server is left to a rescan.
const char kLog[] = "worker_debug";
const char kWho[] = "remove-remote-handler";
const int kTimeout = 90;

}  // namespace

EventHandler* RemoveRemoteHandler::Clone()
{
    RemoveRemoteHandler* copy = new RemoveRemoteHandler();
    // A handler that has no context yet yields a clone without one.
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int RemoveRemoteHandler::Handle()
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    const File file(fullPath, true);
    const Registry::Entry& entry = ctx.GetEntry();
    int type = 0;

    // Every early return below keeps this silent notification unless a filter result or a
    // completed removal replaces it.
    SetUINotification(new UINotify::NoopNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    SetAbortable(true, AbortFilter::kAllReasons);
    // An item missing from a folder whose volume went away was not removed.
    const int guarded = SessionFolderGuard::Check(entry);
    if (guarded != 0)
        return guarded;

    // Direction 2 is one-way downloading, so the event ends before any filter row, record change
    // or request.
    if (entry.sync_direction == 2) {
        LF_INFO(kLog, "Worker (%d): File '%s' in registry entry (with session id %llu) is one-way downloading, ignore "
                      "event.",
                GetWorkerId(), fullPath.c_str(), static_cast<unsigned long long>(entry.sess_id));
        return 0;
    }
    // The filter leaves its reason in type, which decides in HandleFilteredEvent whether a row is
    // stored.
    if (!TestRemoveRemoteFilter(type))
        return HandleFilteredEvent(type);
    // Unlike the filter above, a refusal here is returned as an error and leaves no filtered row.
    if (!TestOnWriteFilter(type)) {
        LF_INFO(kLog, "File '%s' hits server on write filter (%d).", fullPath.c_str(), type);
        return ERR_NO_ACCESS;
    }
    // Tested after both filters, so an item they refuse never reaches this branch and keeps its
    // record.
    if (entry.ignore_local_remove) {
        // The server keeps its copy; only the record goes.
        if (ctx.CommitRemoveDatabase() != 0) {
            LF_ERROR(kLog, "Worker (%d): Failed to update local event database. (code: %d)", GetWorkerId(), -1);
            return ERR_SYSTEM;
        }
        return 0;
    }
    // This copy is used for both the request and the handling of its reply, so both judge the
    // removal by the same ids and file type.
    const DBFileInfo record = ctx.GetDatabaseInfo();
    // Both checks come before the request: the first ends events with nothing recorded to remove,
    // the second ends those whose item is still there. Either way the event finishes with 0.
    if (IsFakeRemoveRemoteEvent(file))
        return 0;
    if (!IsEventTypeMatched(file))
        return 0;
    const int sent = SendRemoveRequest(record);
    // A negative result leaves the record in place, so its ids are still there for another try.
    if (sent < 0) {
        LF_ERROR(kLog, "Worker (%d): Failed to remove remote.", GetWorkerId());
        return sent;
    }
    // The record goes after the server has answered. Dropped earlier, a failed request would leave
    // the retry without sync ids, and the event would then pass for a fake one.
    if (ctx.CommitRemoveDatabase() != 0) {
        LF_ERROR(kLog, "Worker (%d): Failed to update local event database. (code: %d)", GetWorkerId(), -1);
        return ERR_SYSTEM;
    }
    SetUINotification(new UINotify::RemoveNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    return 0;
}

bool RemoveRemoteHandler::TestRemoveRemoteFilter(int& type)
{
    EventContext& ctx = GetContext();
    const RemoteChangeChecks::Place place{ctx.GetPath(), ctx.GetFullPath(), ctx.GetRemotePath()};
    return RemoteChangeChecks::PassesFilters(*this, RemoteChangeChecks::EventItem(ctx), place, ctx.GetDatabaseInfo(),
                                             false, kWho, type);
}

int RemoveRemoteHandler::HandleFilteredEvent(int type)
{
    EventContext& ctx = GetContext();
    SetUINotification(new UINotify::FilterNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    // System filter types end the event without a row; only other types that the database accepts
    // are recorded below.
    if (IsSystemFilterType(type))
        return 0;
    if (!FileEventDB::IsValidFilterType(type)) {
        LF_WARNING(kLog, "filter type %d is not accepted", type);
        return 0;
    }
    // The row lets a later change of the session's rules carry the removal
    // out after all.
    if (UploadFollowUps::RecordLocalFiltered(*ctx.GetEventDatabaseSafe(), ctx.GetEvent(),
                                             FilteredEvent::FILTER_RULES) != 0) {
        LF_ERROR(kLog, "Worker(%d): Failed to setFilteredEvent for session '%llu', path '%s' .", GetWorkerId(),
                 static_cast<unsigned long long>(ctx.GetSessionId()), ctx.GetPath().c_str());
        return ERR_SYSTEM;
    }
    LF_INFO(kLog, "Worker (%d): File '%s' cannot pass filter testing.", GetWorkerId(), ctx.GetFullPath().c_str());
    return 0;
}

bool RemoveRemoteHandler::TestOnWriteFilter(int& type)
{
    EventContext& ctx = GetContext();
    return RemoteChangeChecks::PassesOnWrite(ctx, RemoteChangeChecks::EventItem(ctx).folder, ctx.GetRemotePath(),
                                             true, ctx.GetDatabaseInfo().fileSize, type);
}

// Decides from the record alone; the file argument is not used. For example, a folder with sync id
// 0 and max id 57 is a real removal, while a file with the same ids is fake, as is a folder with
// both ids 0.
bool RemoveRemoteHandler::IsFakeRemoveRemoteEvent(const File&)
{
    EventContext& ctx = GetContext();
    const DBFileInfo record = ctx.GetDatabaseInfo();
    if (record.syncID != 0)
        return false;
    // A folder recorded only as the parent of what was synchronised below it
    // has no sync id of its own, but is on the server all the same.
    if (record.fileType == DBFileInfo::TYPE_DIR && record.maxSyncID != 0)
        return false;
    const ustring path = ctx.GetPath();
    LF_INFO(kLog, "Worker (%d): Path '%llu:%s' can't be removed (event db has no record).", GetWorkerId(),
            static_cast<unsigned long long>(ctx.GetEntry().view_id), path.c_str());
    // Filtered rows for the path and what lies below it are cleared too, since nothing is left to
    // remove. A failure is only logged and the event still counts as fake.
    if (ctx.GetEventDatabaseSafe()->rmLocalFilteredEvent(FilteredEvent::FILTER_ANY, path, FileEventDB::COND_SUBTREE) <
        0)
        LF_ERROR(kLog, "RemoveRemote: Failed to remove ACL filtered local event [%s]", path.c_str());
    return true;
}

// True lets the request go out. A missing item gives true, and so does a recorded folder where a
// file now stands; an item of the recorded kind that still exists gives false, and nothing is
// sent.
bool RemoveRemoteHandler::IsEventTypeMatched(const File& file)
{
    if (!file.Exists())
        return true;
    EventContext& ctx = GetContext();
    // A folder replaced by a file (or a file by a folder) is gone all the
    // same: the server's item goes before the new one takes its name.
    if ((ctx.GetDatabaseInfo().fileType == DBFileInfo::TYPE_DIR) != file.IsDirectory()) {
        LF_INFO(kLog, "Worker (%d): Path '%s' holds an item of another type now, remove the recorded one.",
                GetWorkerId(), file.GetPath().c_str());
        return true;
    }
    LF_WARNING(kLog, "Worker (%d): Path '%s' exists, but should be deleted.", GetWorkerId(), file.GetPath().c_str());
    // For a file that is still there, nothing more is queued and Handle ends with 0.
    if (!RemoteChangeChecks::EventItem(ctx).folder)
        return false;
    // What is on disk now is compared with the records once this event is
    // done: gone entries are removed, new ones uploaded.
    LF_INFO(kLog, "Worker (%d): Expand local delete event for '%s'.", GetWorkerId(), file.GetPath().c_str());
    RemoteChangeChecks::ExpandLocalDeleteWhenDone(*this, ctx.GetPath());
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return false;
}

int RemoveRemoteHandler::SendRemoveRequest(const DBFileInfo& record)
{
    EventContext& ctx = GetContext();
    PObject request, reply;
    JobFactory().BuildProtocol("remove", request);
    // For a folder recorded only as a parent, sync_id goes out as 0 and max_id carries the value
    // that let it past the fake check.
    request["sync_id"] = static_cast<unsigned long long>(record.syncID);
    request["max_id"] = static_cast<unsigned long long>(record.maxSyncID);
    request["path"] = RemoteChangeChecks::RequestPath(ctx.GetRemoteWatch(), ctx.GetPath());

    const int result = AbortableRequest(request, reply, kTimeout);
    // This is a failure of the request itself. A refusal by the server arrives inside a reply and
    // is judged further down.
    if (result < 0) {
        LF_ERROR(kLog, "Worker (%d): Failed to remove remote object (%s). %s.", GetWorkerId(),
                 ctx.GetFullPath().c_str(), GetErrorString(result));
        return result;
    }
    if (!reply.hasMember("error"))
        return 0;
    const int handled = HandleRemoveResponseError(reply["error"]["code"].asUInt32(), record);
    // Only negative codes stop Handle; any other outcome becomes 0 and lets the record be dropped.
    return handled < 0 ? handled : 0;
}

int RemoveRemoteHandler::HandleRemoveResponseError(unsigned code, const DBFileInfo& record)
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    const ustring path = ctx.GetPath();
    // Used only by the default branch; the named cases choose their own results.
    const int engineCode = HandlerHelper::ConvertResponseErrorToHandlerError(code);
    switch (code) {
    case kNoSuchObject:
        LF_ERROR(kLog, "Worker (%d): Fake event on '%s' ... how did you do that? remove local entry anyway.",
                 GetWorkerId(), fullPath.c_str());
        // The server has no such item, so both sides already agree. Returning 0 makes Handle drop
        // the local record.
        return 0;
    case kModified:
        LF_WARNING(kLog, "Worker (%d): Object '%s' on the server is modified, abort anyway.", GetWorkerId(),
                   fullPath.c_str());
        // For a file, the changed version stays on the server and 0 lets the local record go.
        if (record.fileType != DBFileInfo::TYPE_DIR)
            return 0;
        // Something below the folder changed on the server: a merge pass
        // settles the folder entry by entry, downloading what is new.
        LF_INFO(kLog, "Worker (%d): Fail to remove directory '%s', rescan directory it.", GetWorkerId(),
                fullPath.c_str());
        RemoteChangeChecks::QueueRescan(ctx.GetEntry().sess_id, path, true);
        // The done action goes with an error code: the code keeps Handle from dropping the
        // folder's record, and the action closes the job, as the queued rescan takes over.
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return ERR_INTERRUPTED;
    case kNoPermission:
    case kReadOnly:
    case kFilteredByServer: {
        LF_INFO(kLog, "RemoveRemote: no permission to remove path '%s'", path.c_str());
        // Only a refusal by the server's filter is stored under rules; kNoPermission and kReadOnly
        // share the permission type.
        const FilteredEvent::FilterType type =
            code == kFilteredByServer ? FilteredEvent::FILTER_RULES : FilteredEvent::FILTER_NO_PERMISSION;
        FileEventDB* db = ctx.GetEventDatabaseSafe();
        if (UploadFollowUps::RecordLocalFiltered(*db, ctx.GetEvent(), type) != 0) {
            LF_ERROR(kLog, "setLocalFilteredEvent failed for path '%s'", path.c_str());
            return ERR_SYSTEM;
        }
        // Runs only for folders and after the row for the path itself is stored. If it fails,
        // ERR_SYSTEM is returned before the done action is set.
        if (RemoteChangeChecks::EventItem(ctx).folder && db->expandLocalFilteredEvent(path) < 0) {
            LF_ERROR(kLog, "expandLocalAclFilteredEvent failed for path '%s'", path.c_str());
            return ERR_SYSTEM;
        }
        // The refusal is now on record, so the job is closed while the error code keeps Handle
        // from dropping the database record.
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return ERR_INTERRUPTED;
    }
    default:
        LF_ERROR(kLog, "Worker (%d): Failed to remove '%s'. %s", GetWorkerId(), fullPath.c_str(),
                 GetErrorString(engineCode));
        // No done action is set for other codes; the converted code goes back to the caller.
        return engineCode;
    }
}
