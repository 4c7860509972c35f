// Event generators: one event of the right kind, flags and priority per
// request.
#include "EventGenerator.h"

#include <atomic>

#include "EventManager.h"
#include "Logger.h"
#include "SessionEventStore.h"
#include "SyncerEventManager.h"

namespace {

// Builds one event per request, fills in its session, type, source or priority, and hands it to a
// queue manager. File events go to the server or the local queue depending on IsServerEvent(),
// while syncer events go to SyncerEventManager with a priority set by their kind. Forced downloads
// are first completed from the session event store, a process-wide pointer that may be null. The
// bool results are always true and say nothing about what the queue did.
const char* const kComponent = "worker_debug";

std::atomic<SessionEventStore*> g_store{nullptr};

// The source must be set before this call, because it alone decides here which queue receives the
// event.
void PushFile(FileEvent& event)
{
    EventHandle handle(event);
    if (event.IsServerEvent())
        EventManager::getInstance()->PushServerEvent(handle);
    else
        EventManager::getInstance()->PushLocalEvent(handle);
}

bool ValidPath(const ustring& path)
{
    if (ustring::is_valid(path))
        return true;
    LF_WARNING(kComponent, "Invalid character in event path");
    return false;
}

// Session and priority are set through the raw pointer after the handle wraps it, but before the
// push, so the event is complete when it reaches the queue. Callers pass a newly allocated event
// and do not use it afterwards.
void PushSyncer(UserEvent* event, uint64_t session, int priority)
{
    EventHandle handle(event);
    event->SetSession(session);
    event->SetPriority(priority);
    SyncerEventManager::GetInstance()->PushEvent(handle);
}

}  // namespace

// The store is not owned: it must outlive its registration, and passing null withdraws it. The
// pointer is atomic, so it can be swapped while other threads read it.
void SetSessionEventStore(SessionEventStore* store) { g_store.store(store); }
SessionEventStore* GetSessionEventStore() { return g_store.load(); }

bool PushServerRemoveEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type,
                           unsigned long long sync_id, unsigned long long max_sync_id)
{
    FileRemoveEvent event(path);
    event.SetSession(entry.sess_id);
    event.SetFileType(file_type);
    event.SetSyncId(sync_id);
    event.SetMaxSyncId(max_sync_id);
    event.SetSource(EventBase::SOURCE_SERVER);
    PushFile(event);
    return true;
}

bool PushLocalRemoveEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type)
{
    FileRemoveEvent event(path);
    event.SetSession(entry.sess_id);
    event.SetFileType(file_type);
    PushFile(event);
    return true;
}

bool PushUploadEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type)
{
    return PushSessionUploadEvent(entry.sess_id, path, file_type);
}

// Needs only the session id, not a registry entry, so a deferred database write can queue the
// upload again without keeping its session alive.
bool PushSessionUploadEvent(unsigned long long session, const ustring& path, SupportedFileType file_type)
{
    FileModifyEvent event(path);
    event.SetSession(session);
    event.SetFileType(file_type);
    PushFile(event);
    return true;
}

bool PushDownloadEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type)
{
    FileAddEvent event(path);
    CreateForceDownloadEvent(entry, path, file_type, event);
    event.SetSource(EventBase::SOURCE_SERVER);
    PushFile(event);
    return true;
}

bool PushExpandLocalDeleteEvent(const Registry::Entry& entry, const ustring& path)
{
    ExpandDeleteEvent event(path);
    event.SetSession(entry.sess_id);
    event.SetFileType(1);
    event.SetLocalSubDirRescan();
    PushFile(event);
    return true;
}

bool PushExpandServerDeleteEvent(const Registry::Entry& entry, const ustring& path, unsigned long long sync_id,
                                 unsigned long long max_sync_id)
{
    ExpandDeleteEvent event(path);
    CreateForceDownloadEvent(entry, path, 1, event);
    // Set after the store has filled the event, so the caller's ids replace any that came from the
    // stored record.
    event.SetSyncId(sync_id);
    event.SetMaxSyncId(max_sync_id);
    event.SetServerSubDirRescan();
    PushFile(event);
    return true;
}

// Returns 0 when the event went to the server queue and 1 when it went to the local one; neither
// value signals an error.
int PushEvent(const Registry::Entry& entry, const FileEvent& event)
{
    EventHandle handle(event);
    handle.SetSession(entry.sess_id);
    if (handle.IsServerEvent())
        EventManager::getInstance()->PushServerEvent(handle);
    else
        EventManager::getInstance()->PushLocalEvent(handle);
    return handle.IsServerEvent() ? 0 : 1;
}

void CreateForceDownloadEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type,
                              FileEvent& event)
{
    event.SetSession(entry.sess_id);
    event.SetFileType(file_type);
    event.SetForce(true);
    event.SetSource(EventBase::SOURCE_SERVER);
    SessionEventStore* store = GetSessionEventStore();
    // A null store, a missing row and a failed read are treated alike: the gap is logged and the
    // event keeps the session, type, force flag and source set above. The caller is not told and
    // pushes it anyway.
    if (store == nullptr || store->getServerEventByPath(entry, path, event) <= 0)
        LF_WARNING(kComponent, "force download event (%s) missing required info", path.c_str());
}

void IssueSyncerInitEvent(uint64_t session) { PushSyncer(new InitEvent(), session, PRIORITY_INIT); }

void IssueSyncerUserUpdateEvent(uint64_t session, const PObject& content)
{
    PushSyncer(new UserUpdateEvent(content), session, PRIORITY_USER_UPDATE);
}

void IssueSyncerThreeWayMergeEvent(uint64_t session, const ustring& path, bool merge_mode)
{
    if (!ValidPath(path))
        return;
    ThreeWayMergeEvent* event = new ThreeWayMergeEvent(path);
    event->GetContent()["first"] = true;
    if (merge_mode)
        event->GetContent()["merge_mode"] = true;
    PushSyncer(event, session, PRIORITY_THREE_WAY_MERGE_FIRST);
}

void IssueSyncerPullEvent(uint64_t session, unsigned long long next_sync_id, bool rescan_later, bool merge_mode)
{
    PullEvent* event = new PullEvent(next_sync_id, rescan_later);
    // The key is written, even as false, only when a rescan is to follow; otherwise it is absent
    // from the content.
    if (rescan_later)
        event->GetContent()["merge_mode"] = merge_mode;
    PushSyncer(event, session, PRIORITY_PULL);
}

void IssueRescanEvent(uint64_t session, const ustring& path, bool merge_mode)
{
    if (!ValidPath(path))
        return;
    PushSyncer(new RescanEvent(path, merge_mode), session, PRIORITY_RESCAN);
}

// Packs all folders into a single event. The first valid folder becomes the event's own path and
// the others go into "folders": for "/a", an invalid name, "/b" and "/c", the path is "/a" and the
// list holds "/b" and "/c". One valid folder leaves the key out, and with none nothing is pushed.
void IssueRescanOfFolders(uint64_t session, const std::deque<ustring>& folders, bool merge_mode)
{
    RescanEvent* event = nullptr;
    PObject::array_type rest;
    for (const ustring& folder : folders) {
        if (!ValidPath(folder))
            continue;
        if (event == nullptr)
            event = new RescanEvent(folder, merge_mode);
        else
            rest.push_back(PObject(folder));
    }
    if (event == nullptr)
        return;
    if (!rest.empty())
        event->GetContent()["folders"] = rest;
    PushSyncer(event, session, PRIORITY_RESCAN);
}

void IssueExpandEvent(uint64_t session, const ustring& path)
{
    if (!ValidPath(path))
        return;
    PushSyncer(new ExpandEvent(path, false), session, PRIORITY_EXPAND);
}

// Queues an event that already exists, changing only its session. Its content and priority stay as
// the caller set them, unlike IssueSyncerThreeWayMergeEvent, which builds a new event marked
// "first". The path is checked from the content, and an invalid one drops the event with a
// warning.
void PushThreeWayMergeEvent(uint64_t session, const ThreeWayMergeEvent& event)
{
    if (!ValidPath(event.GetContent()["path"].asString()))
        return;
    EventHandle handle(event);
    handle.SetSession(session);
    SyncerEventManager::GetInstance()->PushEvent(handle);
}
