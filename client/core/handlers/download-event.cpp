// The download handler's reading of its file event (the event headers and
// the file library cannot meet in one unit).
#include "FileEvent.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "EventSystem.h"
#include "FileEventDB.h"
#include "callbacks/ErrorCallback.h"
#include "handlers/DownloadRemoteHandler.h"

// Turns the file event carried by an event handle into the plain DownloadItem that the download
// handler reads, and wraps the other event work the handler needs: filtered rows, the error count,
// follow-up callbacks and queueing. The handler's Event() calls FromEvent anew each time, and its
// filter, echo and commit steps work from the result. Each method taking a handle casts its event
// unchecked, so the handle must hold a FileEvent.
DownloadItem DownloadItem::FromEvent(const EventHandle& handle)
{
    const FileEvent& event = *static_cast<const FileEvent*>(handle.GetEvent());
    DownloadItem item;
    item.path = event.GetPath();
    item.file_type = event.GetFileType();
    item.sync_id = event.GetSyncId();
    item.max_sync_id = event.GetMaxSyncId();
    item.file_size = event.GetFileSize();
    item.mtime = event.GetFileMTime();
    item.file_hash = event.GetFileHash();
    item.ea_hash = event.GetEaHash();
    item.ea_size = event.GetEaSize();
    item.exec_bit = event.GetExecutionBit();
    const FileEvent::UnixMode mode = event.GetUnixMode();
    item.unix_mode.uid = mode.GetUid();
    item.unix_mode.gid = mode.GetGid();
    item.unix_mode.mode = mode.GetMode();
    const FileEvent::VantAcl acl = event.GetVantAcl();
    item.acl.acl = acl.GetAcl();
    item.acl.hash = acl.GetHash();
    const FileEvent::SharePrivilege priv = event.GetSharePrivilege();
    item.share_priv.disabled = priv.IsDisabled();
    item.share_priv.deny_list = priv.GetDenyList();
    item.share_priv.ro_list = priv.GetRoList();
    item.share_priv.rw_list = priv.GetRwList();
    item.share_priv.hash = priv.GetHash();
    item.force = event.IsForce();
    // Whether this is a modification comes from the handle's type id, not from any field of the
    // event.
    item.modify = handle.GetType() == EventSystem::EventTrait<FileModifyEvent>::type_id;
    item.rename_opt = event.GetRemoteRename().GetOpt();
    return item;
}

// The int becomes a FilterType without a range check, so pass an enumerator's value; the handler
// passes FILTER_RULES for rows it stores as server filtered events.
FilteredEvent DownloadItem::ToFilteredRow(const EventHandle& handle, int filterType)
{
    const FileEvent& event = *static_cast<const FileEvent*>(handle.GetEvent());
    return FileEventDB::ToFilteredEvent(event, static_cast<FilteredEvent::FilterType>(filterType));
}

// Writes to the handle's own event, so the count carries over to later calls on it: a stored 2
// becomes 3, and 3 is returned.
int DownloadItem::AddErrorCount(EventHandle& handle)
{
    FileEvent& event = *static_cast<FileEvent*>(handle.GetEvent());
    event.SetErrorCount(event.GetErrorCount() + 1);
    return event.GetErrorCount();
}

void DownloadItem::IssueThreeWayMerge(unsigned long long session, const ustring& path, bool mergeMode)
{
    IssueSyncerThreeWayMergeEvent(session, path, mergeMode);
}

ErrorCallback* DownloadItem::MakeUploadCallback(const ustring& path, int fileType)
{
    // Allocated here and returned as a raw pointer, so whoever receives it must take over its
    // release.
    CreateEventCallback* callback = new CreateEventCallback();
    callback->SetUploadEvent(path, fileType);
    return callback;
}

ErrorCallback* DownloadItem::MakeReloadLocalCallback(const ustring& path, int attribute)
{
    ReloadLocalACLFilteredEventCallback* callback = new ReloadLocalACLFilteredEventCallback();
    callback->SetReloadAttribute(attribute);
    callback->SetReloadPath(path);
    return callback;
}

// Goes the opposite way to ToFilteredRow: the row is rebuilt into an event for the given session,
// then queued as a server event.
void DownloadItem::PushServerEvent(const FilteredEvent& row, unsigned long long session)
{
    EventManager::getInstance()->PushServerEvent(FileEventDB::ToEvent(row, session));
}
