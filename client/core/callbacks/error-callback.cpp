// Follow-up events of finished or returned jobs.
#include "ErrorCallback.h"

#include <sys/stat.h>

#include "ConfinedPath.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "EventSystem.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "Logger.h"

namespace {
// Turns what a handler left on its job into queued events when Exec runs. CreateEventCallback
// replays the kind and fields its setter stored, the filtered-event reload fetches held-back rows
// from the event database and pushes each one, and the folder callback derives its event from the
// expansion event the job was running. The first two take the session from the job's context at
// that moment, so their setters need only paths and event details.
const char* const kComponent = "worker_debug";
const SupportedFileType kFolder = 1;
}  // namespace

// A callback holds one follow-up, so a later setter call replaces an earlier one. Setters leave
// fields their kind has no use for untouched: a local removal set after this one keeps the old
// sync ids, and Exec does not read them for that kind.
void CreateEventCallback::SetServerRemoveEvent(const ustring& path, SupportedFileType type,
                                               unsigned long long sync_id, unsigned long long max_sync_id)
{
    kind_ = KIND_SERVER_REMOVE;
    path_ = path;
    file_type_ = type;
    sync_id_ = sync_id;
    max_sync_id_ = max_sync_id;
}

void CreateEventCallback::SetLocalRemoveEvent(const ustring& path, SupportedFileType type)
{
    kind_ = KIND_LOCAL_REMOVE;
    path_ = path;
    file_type_ = type;
}

void CreateEventCallback::SetUploadEvent(const ustring& path, SupportedFileType type)
{
    kind_ = KIND_UPLOAD;
    path_ = path;
    file_type_ = type;
}

void CreateEventCallback::SetDownloadEvent(const ustring& path, SupportedFileType type)
{
    kind_ = KIND_DOWNLOAD;
    path_ = path;
    file_type_ = type;
}

void CreateEventCallback::SetExpandLocalDeleteEvent(const ustring& path)
{
    kind_ = KIND_EXPAND_LOCAL_DELETE;
    path_ = path;
}

void CreateEventCallback::SetExpandServerDeleteEvent(const ustring& path, unsigned long long sync_id,
                                                     unsigned long long max_sync_id)
{
    kind_ = KIND_EXPAND_SERVER_DELETE;
    path_ = path;
    sync_id_ = sync_id;
    max_sync_id_ = max_sync_id;
}

void CreateEventCallback::Exec(EventContext& context)
{
    const Registry::Entry entry = context.GetEntry();
    switch (kind_) {
    case KIND_SERVER_REMOVE:
        PushServerRemoveEvent(entry, path_, file_type_, sync_id_, max_sync_id_);
        break;
    case KIND_LOCAL_REMOVE:
        PushLocalRemoveEvent(entry, path_, file_type_);
        break;
    case KIND_UPLOAD:
        PushUploadEvent(entry, path_, file_type_);
        // The expansion is issued after the folder's own upload has been pushed; an item of any
        // other type gets the upload alone.
        if (file_type_ == kFolder)
            IssueExpandEvent(entry.sess_id, path_);
        break;
    case KIND_DOWNLOAD:
        PushDownloadEvent(entry, path_, file_type_);
        break;
    case KIND_EXPAND_LOCAL_DELETE:
        PushExpandLocalDeleteEvent(entry, path_);
        break;
    case KIND_EXPAND_SERVER_DELETE:
        PushExpandServerDeleteEvent(entry, path_, sync_id_, max_sync_id_);
        break;
    // SetKind takes any int, so a value outside 0 to 5, such as 9, ends here and queues nothing.
    default:
        break;
    }
}

void ReloadLocalACLFilteredEventCallback::Exec(EventContext& context)
{
    const Registry::Entry entry = context.GetEntry();
    LF_INFO(kComponent,
            "ReloadLocalACLFilteredEventCallback: reload local filtered events from database for session '%llu'. "
            "path [%s]",
            (unsigned long long)entry.sess_id, path_.c_str());
    std::vector<FilteredEvent> rows;
    // The flags add up: attribute_ 5 is 1 + 4, the path's subtree without regard to case. A
    // negative result is logged and nothing is pushed; an empty result simply skips the loop.
    if (context.GetEventDatabaseSafe()->getLocalFilteredEvent(FilteredEvent::FILTER_NO_PERMISSION, path_, attribute_,
                                                              rows) < 0) {
        LF_WARNING(kComponent, "failed to load local event for session '%llu'. path [%s]... ",
                   (unsigned long long)entry.sess_id, path_.c_str());
        return;
    }
    for (const FilteredEvent& row : rows) {
        LF_INFO(kComponent, "Push Local filtered event for path [%s]", row.path.c_str());
        // PushEvent receives a plain reference into this handle's event, so the handle must
        // outlive the call. The cast is unchecked and relies on ToEvent producing a FileEvent.
        const EventHandle event = FileEventDB::ToEvent(row, entry.sess_id);
        PushEvent(entry, *static_cast<const FileEvent*>(event.GetEvent()));
    }
}

void CreateDirSelfEventCallback::Exec(EventContext& context)
{
    const EventHandle& event = context.GetEvent();
    LF_DEBUG(kComponent, "CreateDirSelfEvent event: %s", event.ToString().c_str());
    // An empty handle or another event type queues nothing. This test is also what makes the
    // unchecked cast below valid.
    if (!event || event.GetType() != EventSystem::EventTrait<ExpandDeleteEvent>::type_id)
        return;
    const ExpandDeleteEvent& expand = *static_cast<const ExpandDeleteEvent*>(event.GetEvent());
    const Registry::Entry entry = context.GetEntry();
    const ustring path = context.GetPath();
    if (expand.IsLocalSubDirRescanWithStat() || expand.IsServerSubDirRescanWithStat()) {
        // Looked up below the session folder without following links.
        struct stat st;
        // The disk decides the direction: an entry found at the path means upload, otherwise
        // download. Only the lookup's success counts, as st is not read afterwards. A path that is
        // not safe is never looked up and takes the download branch, as does a lookup that fails
        // for any reason.
        if (context.IsPathSafe() && ConfinedPath::StatNoFollow(context.GetLocalWatch(), path, st) == 0) {
            PushUploadEvent(entry, path, kFolder);
            LF_INFO(kComponent, "CreateDirSelfEvent: upload [%s].", path.c_str());
        } else {
            PushDownloadEvent(entry, path, kFolder);
            LF_INFO(kComponent, "CreateDirSelfEvent: download [%s].", path.c_str());
        }
        return;
    }
    // A new event is built because the expansion event's type would only lead to another
    // expansion. The fields are copied so that the folder's event keeps its session, sync ids and
    // attributes, and the error count goes along so that earlier failures are not forgotten. The
    // mode is set to 0 instead of being copied.
    FileModifyEvent* self = new FileModifyEvent(expand.GetPath());
    self->SetSession(expand.GetSession());
    self->SetSource(expand.GetSource());
    self->SetFileType(expand.GetFileType());
    self->SetSyncId(expand.GetSyncId());
    self->SetMaxSyncId(expand.GetMaxSyncId());
    self->SetFileSize(expand.GetFileSize());
    self->SetFileMTime(expand.GetFileMTime());
    self->SetFileHash(expand.GetFileHash());
    self->SetEaHash(expand.GetEaHash());
    self->SetEaSize(expand.GetEaSize());
    self->SetExecutionBit(expand.GetExecutionBit());
    self->SetUnixMode(expand.GetUnixMode());
    self->SetVantAcl(expand.GetVantAcl());
    self->SetSharePrivilege(expand.GetSharePrivilege());
    self->SetRemoteRename(expand.GetRemoteRename());
    self->SetErrorCount(expand.GetErrorCount());
    self->SetMode(0);
    // Nothing below deletes self, so the handle carries it from here. The event then joins the
    // queue of the side the expansion came from, server or local.
    EventHandle handle(self);
    if (expand.IsServerEvent())
        EventManager::getInstance()->PushServerEvent(handle);
    else
        EventManager::getInstance()->PushLocalEvent(handle);
    LF_INFO(kComponent, "CreateDirSelfEvent: create self event [%s].", handle.ToString().c_str());
}
