// File-event pools: conversions, the cap on local events, readable tokens and
// the snapshot queue.
#include "EventManager.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "EventGenerator.h"
#include "Logger.h"
#include "Registry.h"

namespace {

// Component name given to each log call below.
const char* const kComponent = "event_mgr_debug";

// Matches one exact event type by its id, whereas IsFileEvent tests the type group, which the
// different file event types share.
template <typename T>
bool IsKind(const EventHandle& event)
{
    return event.GetType() == EventSystem::EventTrait<T>::type_id;
}

// Unchecked casts: the handle must already be known to hold a FileEvent. The manager's push
// methods test that with IsFileEvent; the pool's own methods take it for granted.
const FileEvent& AsFileEvent(const EventHandle& event) { return *static_cast<const FileEvent*>(event.GetEvent()); }
FileEvent& AsFileEvent(EventHandle& event) { return *static_cast<FileEvent*>(event.GetEvent()); }

bool IsFileEvent(const EventHandle& event)
{
    // The handle itself is tested first, so an empty one gives false before its type group is
    // asked for.
    return event && event.GetTypeGroup() == EventSystem::EventTrait<FileEvent>::type_id;
}

// The length comes from size(), so a zero byte inside the text does not cut the copy short. Paths
// are compared and used as keys in this byte form.
std::string Bytes(const ustring& text) { return std::string(text.c_str(), text.size()); }

// Rings at every finished or cleared file event of any session, for those
// waiting until a session's server events are done. Taken after a pool's
// lock; no one takes a pool lock while holding it.
struct DoneBell {
    std::mutex mutex;
    std::condition_variable rung;
    // Number of rings so far, guarded by mutex. Waiters only test whether it has changed since
    // they read it; the value itself means nothing.
    uint64_t count = 0;
};

DoneBell& Bell()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static DoneBell bell;
    return bell;
}

void RingDone()
{
    DoneBell& bell = Bell();
    {
        // Counting under the mutex keeps a waiter from testing the old count and then going to
        // sleep after the notification has already passed.
        std::lock_guard<std::mutex> guard(bell.mutex);
        ++bell.count;
    }
    // One bell serves all sessions, so everyone is woken: a single notification could reach a
    // waiter whose own session has not changed.
    bell.rung.notify_all();
}

}  // namespace

// ---- Snapshot queue ----------------------------------------------------------

bool EventManager::SnapShotEventPool::IsExist(const EventHandle& event) const
{
    return paths_.count(Bytes(AsFileEvent(event).GetPath())) != 0;
}

// Queues a path at most once. The key stays in paths_ until Done, so a second snapshot event of a
// path is dropped even while the first one is being processed.
void EventManager::SnapShotEventPool::Push(const EventHandle& event)
{
    if (IsExist(event)) {
        LF_INFO(kComponent, "SnapShotEvent exist, do not push again, event [%s]", event.ToString().c_str());
        return;
    }
    SnapShotEventHolder holder;
    holder.SetEvent(event);
    queue_.push_back(holder);
    // queue_ keeps the order and paths_ answers the lookup; they must change together, or a path
    // could be refused for ever or queued twice.
    paths_.insert(Bytes(AsFileEvent(event).GetPath()));
}

// Looks at the head only. A popped event stays at the head as PROCESSING until Done or Redo, so
// one snapshot event at a time is out with a worker and the rest wait behind it.
bool EventManager::SnapShotEventPool::Pop(EventHandle& event)
{
    if (queue_.empty() || queue_.front().GetStatus() != SnapShotEventHolder::WAITING)
        return false;
    event = queue_.front().GetEvent();
    queue_.front().SetStatus(SnapShotEventHolder::PROCESSING);
    LF_INFO(kComponent, "Pop snapshot event event [%s].", event.ToString().c_str());
    return true;
}

// Handles snapshot and ordinary events differently. With the queue [a PROCESSING, b WAITING], a
// finished snapshot event of a leaves [b], one of b changes nothing, and a finished ordinary event
// of b removes b although it is not the head.
void EventManager::SnapShotEventPool::Done(const EventHandle& event)
{
    if (queue_.empty())
        return;
    const std::string path = Bytes(AsFileEvent(event).GetPath());
    if (AsFileEvent(event).IsSnapShot()) {
        SnapShotEventHolder& head = queue_.front();
        // Both tests are needed: the path alone would also remove a head that has been put back to
        // WAITING and still has to run.
        if (head.GetStatus() == SnapShotEventHolder::PROCESSING &&
            Bytes(AsFileEvent(head.GetEvent()).GetPath()) == path) {
            queue_.pop_front();
            paths_.erase(path);
            LF_INFO(kComponent, "SnapShotEvent [%s] is DONE", event.ToString().c_str());
        } else {
            LF_INFO(kComponent, "Can not Done SnapShotEvent [%s]", event.ToString().c_str());
        }
        return;
    }
    // A finished ordinary event of the path makes its snapshot pointless.
    if (paths_.count(path) != 0) {
        // The key must still be in paths_ here, because RemoveByPath returns at once when it is
        // not; hence the erase comes second.
        RemoveByPath(ustring(path));
        paths_.erase(path);
    }
}

// Makes the head WAITING again without moving it, so the same event is the next one Pop hands out.
// An event of another path than the head's changes nothing.
void EventManager::SnapShotEventPool::Redo(const EventHandle& event)
{
    if (queue_.empty())
        return;
    SnapShotEventHolder& head = queue_.front();
    if (Bytes(AsFileEvent(head.GetEvent()).GetPath()) == Bytes(AsFileEvent(event).GetPath())) {
        head.SetStatus(SnapShotEventHolder::WAITING);
        LF_INFO(kComponent, "Redo snapshot event [%s]", event.ToString().c_str());
    }
}

// Takes out the queue entry only; Done erases the key from paths_ itself.
void EventManager::SnapShotEventPool::RemoveByPath(const ustring& path)
{
    const std::string key = Bytes(path);
    if (paths_.count(key) == 0)
        return;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (Bytes(AsFileEvent(it->GetEvent()).GetPath()) == key) {
            // The erase invalidates the iterator, so the loop must end here. Nothing is missed,
            // since Push lets a path in only once.
            queue_.erase(it);
            return;
        }
    }
}

void EventManager::SnapShotEventPool::Print() const
{
    std::string text = "SnpaShotEvent List: ";
    int i = 0;
    for (const SnapShotEventHolder& holder : queue_) {
        text += "\tEvent #" + std::to_string(i++) + " [" + holder.GetEvent().ToString().c_str() + "]\n";
    }
    LF_ERROR(kComponent, "%s", text.c_str());
}

// ---- Pool ------------------------------------------------------------------

EventManager::EventPool::EventPool(uint64_t session_id, uint32_t limit)
    : tree_(session_id), limit_(limit), mode_(MODE_NORMAL), overflow_(false)
{
}

EventManager::EventPool::~EventPool() = default;

// Builds the tree's form of an event, for pushing as well as for finding the same event again in
// DoneEvent and RedoEvent. Returns false for a file type other than 0, 1 or 2, and then leaves
// `out` untouched.
bool EventManager::EventPool::ConvertToTreeEvent(const EventHandle& handle, LFEvent::Event& out)
{
    const FileEvent& event = AsFileEvent(handle);
    LFEvent::Event::EventType type;
    if (IsKind<FileAddEvent>(handle)) {
        type = LFEvent::Event::Create;
    } else if (IsKind<FileModifyEvent>(handle)) {
        type = LFEvent::Event::Modify;
    } else if (IsKind<FileRemoveEvent>(handle)) {
        type = LFEvent::Event::Remove;
    } else if (IsKind<FileRenameEvent>(handle)) {
        type = LFEvent::Event::Rename;
    } else if (IsKind<ExpandDeleteEvent>(handle)) {
        type = LFEvent::Event::ExpandDelete;
    } else {
        // An unknown event type ends the process, unlike an unknown file type below, which is
        // reported to the caller.
        LF_EMERG(kComponent, "Fail termiation, message: 'Unknown event type. %d'.", handle.GetType());
        std::abort();
    }
    LFEvent::Event::FileType file_type;
    switch (event.GetFileType()) {
    case 0: file_type = LFEvent::Event::File; break;
    case 1: file_type = LFEvent::Event::Dir; break;
    case 2: file_type = LFEvent::Event::SymLink; break;
    default: return false;
    }
    // Anything that is not a server event counts as local, so the tree event has one of the two
    // sources its Push accepts.
    out = LFEvent::Event(type, event.IsServerEvent() ? LFEvent::Event::Server : LFEvent::Event::Local);
    if (type == LFEvent::Event::Rename)
        out.SetOptPath(Bytes(static_cast<const FileRenameEvent&>(event).GetToPath()));
    out.SetFileType(file_type);
    out.SetSyncId(event.GetSyncId());
    out.SetMaxSyncId(event.GetMaxSyncId());
    out.SetSessionId(event.GetSession());
    out.SetPath(Bytes(event.GetPath()));
    out.SetFlags(event.GetMode());
    out.SetErrorCount(static_cast<uint32_t>(event.GetErrorCount()));

    LFEvent::EventMeta& meta = out.GetMetadata();
    meta.SetFileSize(event.GetFileSize());
    meta.SetFileModificationTime(event.GetFileMTime());
    // An empty hash is not passed on, so the metadata keeps the state it has in a fresh event.
    if (!event.GetFileHash().empty())
        meta.SetFileHash(Bytes(event.GetFileHash()));
    if (!event.GetEaHash().empty())
        meta.SetMacAttributeHash(Bytes(event.GetEaHash()));
    meta.SetMacAttributeSize(event.GetEaSize());
    LFEvent::EventMeta::UnixPermission permission;
    const FileEvent::UnixMode unix_mode = event.GetUnixMode();
    permission.SetUid(unix_mode.uid);
    permission.SetGid(unix_mode.gid);
    permission.SetMode(unix_mode.mode);
    permission.SetExecBit(event.GetExecutionBit() != 0);
    meta.SetUnixPermission(permission);
    const FileEvent::VantAcl acl = event.GetVantAcl();
    // Either part alone is enough to carry the ACL over; it is left out only when both the text
    // and the hash are empty.
    if (!acl.acl.empty() || !acl.hash.empty()) {
        LFEvent::EventMeta::VantAcl tree_acl;
        tree_acl.SetAcl(Bytes(acl.acl));
        tree_acl.SetHash(Bytes(acl.hash));
        meta.SetVantAcl(tree_acl);
    }
    const FileEvent::SharePrivilege share = event.GetSharePrivilege();
    LFEvent::EventMeta::SharePrivilege tree_share;
    tree_share.SetDisabled(share.disabled);
    tree_share.SetDenyList(Bytes(share.deny_list));
    tree_share.SetRoList(Bytes(share.ro_list));
    tree_share.SetRwList(Bytes(share.rw_list));
    tree_share.SetHash(Bytes(share.hash));
    // The copy is filled first and then asked whether it holds anything, so an empty privilege is
    // never attached to the metadata.
    if (!tree_share.IsEmpty())
        meta.SetSharePrivilege(tree_share);

    // Sets or clears the attribute explicitly in both cases, so the result does not depend on what
    // the constructor chose.
    if (event.IsMergeable())
        out.RemoveAttributes(LFEvent::Event::kNonMergeable);
    else
        out.AddAttributes(LFEvent::Event::kNonMergeable);
    if (!event.GetRemoteRename().GetOpt().empty())
        out.SetRemoteRenameOpt(Bytes(event.GetRemoteRename().GetOpt()));
    return true;
}

// The way back from ConvertToTreeEvent, used when a worker pulls an event. A field added to one of
// the two must be added to the other, or it is lost on the way through the tree.
EventHandle EventManager::EventPool::ConvertToEvent(const LFEvent::Event& tree_event)
{
    FileEvent* event = nullptr;
    const ustring path(tree_event.GetPath());
    switch (tree_event.GetType()) {
    case LFEvent::Event::Create: event = new FileAddEvent(path); break;
    case LFEvent::Event::Modify: event = new FileModifyEvent(path); break;
    case LFEvent::Event::Remove: event = new FileRemoveEvent(path); break;
    case LFEvent::Event::Rename: event = new FileRenameEvent(path, ustring(tree_event.GetOptPath())); break;
    case LFEvent::Event::ExpandDelete: event = new ExpandDeleteEvent(path); break;
    default:
        LF_EMERG(kComponent, "Fail termiation, message: 'Unknown event type. %d\n'.",
                 static_cast<int>(tree_event.GetType()));
        std::abort();
    }
    // The setters below go on writing through the raw pointer, so the handle has to refer to this
    // very object and keep it alive.
    EventHandle handle(event);
    event->SetSource(tree_event.IsServerEvent() ? EventBase::SOURCE_SERVER : EventBase::SOURCE_LOCAL);
    // The same numbers ConvertToTreeEvent reads: 1 for a folder, 2 for a symbolic link, 0 for
    // everything else.
    event->SetFileType(tree_event.IsDirectory() ? 1 : tree_event.IsSymbolicLink() ? 2 : 0);
    event->SetSyncId(tree_event.GetSyncId());
    event->SetMaxSyncId(tree_event.GetMaxSyncId());
    event->SetSession(tree_event.GetSessionId());
    event->SetMode(tree_event.GetFlags());
    event->SetErrorCount(static_cast<int>(tree_event.GetErrorCount()));
    event->SetMergeable(tree_event.IsMergeable());

    const LFEvent::EventMeta& meta = tree_event.GetMetadata();
    event->SetFileSize(meta.GetFileSize());
    event->SetFileMTime(meta.GetFileModificationTime());
    event->SetFileHash(ustring(meta.GetFileHash()));
    event->SetEaHash(ustring(meta.GetMacAttributeHash()));
    event->SetEaSize(meta.GetMacAttributeSize());
    FileEvent::UnixMode unix_mode;
    unix_mode.uid = meta.GetUnixPermisssion().GetUid();
    unix_mode.gid = meta.GetUnixPermisssion().GetGid();
    unix_mode.mode = meta.GetUnixPermisssion().GetMode();
    event->SetUnixMode(unix_mode);
    event->SetExecutionBit(meta.GetUnixPermisssion().GetExecBit() ? 1 : 0);
    FileEvent::VantAcl acl;
    acl.SetAcl(ustring(meta.GetVantAcl().GetAcl()), ustring(meta.GetVantAcl().GetHash()));
    event->SetVantAcl(acl);
    const LFEvent::EventMeta::SharePrivilege& tree_share = meta.GetSharePrivilege();
    FileEvent::SharePrivilege share;
    share.disabled = tree_share.IsDisabled();
    share.deny_list = ustring(tree_share.GetDenyList());
    share.ro_list = ustring(tree_share.GetRoList());
    share.rw_list = ustring(tree_share.GetRwList());
    share.hash = ustring(tree_share.GetHash());
    event->SetSharePrivilege(share);
    FileEvent::RemoteRename rename;
    rename.SetOpt(ustring(tree_event.GetRemoteRenameOpt()));
    event->SetRemoteRename(rename);
    return handle;
}

// Takes an event into the snapshot queue or the tree and makes the channel readable. False means
// it was dropped: a snapshot event outside normal mode, a local event over the cap, or an unknown
// file type.
bool EventManager::EventPool::PushEvent(const EventHandle& event)
{
    // Declared before the guard and therefore destroyed after it, so the notices that observers
    // queue under the lock go out once it is free. Swapping the two lines would send them with the
    // lock held.
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    if (AsFileEvent(event).IsSnapShot()) {
        if (mode_ != MODE_NORMAL) {
            LF_INFO(kComponent, "EventPool is not in NORMAL mode, skip this SnapShotEvent, event = '%s'",
                    event.ToString().c_str());
            return false;
        }
        // A path already queued is skipped inside Push, and the caller still gets true: its
        // snapshot is pending either way.
        snapshots_.Push(event);
        ProduceReadable();
        return true;
    }
    // The cap counts tree and snapshot events plus the new one. With a limit of 100, 96 in the
    // tree and 3 snapshots still admit one (100); with 97 and 3 the sum is 101 and the event is
    // dropped. A limit of 0 means no cap, and server events are not held to it.
    if (event.IsLocalEvent() && limit_ != 0 &&
        static_cast<uint32_t>(tree_.GetSize() + static_cast<uint32_t>(snapshots_.Size()) + 1u) > limit_) {
        LF_WARNING(kComponent, "Event overflow. Droping this local event and do rescan later.");
        // Remembers that local changes were lost; DoneEvent makes up for them with a rescan once
        // the tree has drained.
        overflow_ = true;
        return false;
    }
    LFEvent::Event tree_event(LFEvent::Event::Empty, LFEvent::Event::UnknownSource);
    if (!ConvertToTreeEvent(event, tree_event)) {
        // A type the pull handler could not name: no tree file type fits,
        // and guessing one could make a folder of a file.
        LF_WARNING(kComponent, "File type %d of '%s' is unknown, drop it.", AsFileEvent(event).GetFileType(),
                   AsFileEvent(event).GetPath().c_str());
        return false;
    }
    // The result needs no check: Push refuses only a source that is neither Server nor Local, and
    // the conversion sets one of these.
    tree_.Push(tree_event);
    ProduceReadable();
    return true;
}

// Gives a worker its next event. In snapshot-done mode only snapshot events are handed out, and
// only when no tree event is running; in the other two modes only the tree is asked.
bool EventManager::EventPool::PullEvent(EventHandle& event)
{
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    if (mode_ == MODE_SNAPSHOT_DONE) {
        if (tree_.GetProcessingEventCount() > 0) {
            LF_INFO(kComponent, "In snapshot done mode, wait until all processing events are done");
            // Their DoneEvent makes the channel readable again.
            ConsumeReadable(true);
            return false;
        }
        if (snapshots_.Pop(event)) {
            LF_INFO(kComponent, "Pop snapshot event [%s]", event.ToString().c_str());
            ConsumeReadable(false);
            return true;
        }
        LF_DEBUG(kComponent,
                 "In DoneSnapShot mode but no snapshot event left to be processed, maybe some other workers are "
                 "processing it ?");
        ConsumeReadable(true);
        return false;
    }
    LFEvent::Event tree_event(LFEvent::Event::Empty, LFEvent::Event::UnknownSource);
    if (tree_.IsEmpty() || !tree_.Pop(tree_event)) {
        // Nothing can run now, and only a change under this lock can alter
        // that (a push, a done or redone event, a snapshot mode change),
        // which makes the channel readable again: till then the worker
        // waits on the channel instead of pulling in vain.
        ConsumeReadable(true);
        return false;
    }
    event = ConvertToEvent(tree_event);
    // Asking the logger first saves building the event's text when the level is not admitted.
    if (Logger::Admits(Logger::LV_INFO, kComponent))
        LF_INFO(kComponent, "PullEvent: %s", event.ToString().c_str());
    ConsumeReadable(false);
    return true;
}

// Called when a worker has finished an event. It clears the event from both stores, wakes those
// waiting on the bell, and starts the rescan owed after an overflow.
bool EventManager::EventPool::DoneEvent(const EventHandle& event)
{
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    if (Logger::Admits(Logger::LV_INFO, kComponent))
        LF_INFO(kComponent, "DoneEvent: %s", event.ToString().c_str());
    // Called for ordinary events too: finishing one also drops a queued snapshot of the same path.
    snapshots_.Done(event);
    LFEvent::Event tree_event(LFEvent::Event::Empty, LFEvent::Event::UnknownSource);
    if (ConvertToTreeEvent(event, tree_event))
        tree_.Done(tree_event);
    // Rung after the tree has let go of the event. A waiter woken now needs this pool's lock to
    // count, so it sees the number without it.
    RingDone();
    // Waits until the tree is down to kRescanBacklog, so that the local events the rescan brings
    // find room under the cap. One rescan of the whole session stands for every event dropped so
    // far, hence the flag is cleared.
    if (overflow_ && tree_.GetSize() <= kRescanBacklog) {
        // Takes the syncer manager's lock, which ranks after ours.
        IssueRescanEvent(tree_.GetSessionId(), "/", false);
        overflow_ = false;
    }
    // Finishing an event may free others that had to wait for it, so workers are told to try again
    // while anything is left.
    if (!tree_.IsEmpty() || !snapshots_.IsEmpty())
        ProduceReadable();
    return true;
}

// Gives an event back after a failed or interrupted run. The snapshot flag decides where it goes,
// just as it did in PushEvent.
bool EventManager::EventPool::RedoEvent(const EventHandle& event)
{
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    if (Logger::Admits(Logger::LV_INFO, kComponent))
        LF_INFO(kComponent, "RedoEvent: %s", event.ToString().c_str());
    if (AsFileEvent(event).IsSnapShot()) {
        LF_INFO(kComponent, "Redo snapshot event [%s]", event.ToString().c_str());
        snapshots_.Redo(event);
    } else {
        LFEvent::Event tree_event(LFEvent::Event::Empty, LFEvent::Event::UnknownSource);
        if (ConvertToTreeEvent(event, tree_event))
            tree_.Redo(tree_event);
    }
    // Unconditional, because the event put back may be the only thing left to pull.
    ProduceReadable();
    return true;
}

void EventManager::EventPool::AddObserver(LFEvent::EventTreeObserver* observer)
{
    qor::LockGuard guard(lock_);
    tree_.AddObserver(observer);
}

int EventManager::EventPool::GetServerEventCount()
{
    qor::LockGuard guard(lock_);
    return tree_.GetServerEventCount();
}

int EventManager::EventPool::GetLocalEventCount()
{
    qor::LockGuard guard(lock_);
    return tree_.GetLocalEventCount();
}

int EventManager::EventPool::GetSnapShotEventCount()
{
    qor::LockGuard guard(lock_);
    return static_cast<int>(snapshots_.Size());
}

bool EventManager::EventPool::IsEmpty()
{
    qor::LockGuard guard(lock_);
    return tree_.IsEmpty();
}

void EventManager::EventPool::Clear()
{
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    tree_.Clear();
    // A cleared tree has no server events left, so anyone waiting for this session must look
    // again.
    RingDone();
}

void EventManager::EventPool::Print()
{
    qor::LockGuard guard(lock_);
    tree_.Print();
}

uint32_t EventManager::EventPool::GetSize() const
{
    return tree_.GetSize() + static_cast<uint32_t>(snapshots_.Size());
}

bool EventManager::EventPool::IsOverflow()
{
    qor::LockGuard guard(lock_);
    return overflow_;
}

void EventManager::EventPool::TakeSnapShot()
{
    qor::LockGuard guard(lock_);
    // Freezes the snapshot queue: PushEvent refuses new snapshot events from here until normal
    // mode returns. Tree events are still pulled as before.
    mode_ = MODE_TAKING_SNAPSHOT;
}

void EventManager::EventPool::DoneSnapShot()
{
    qor::LockGuard guard(lock_);
    // From now on PullEvent starts no tree event. Those already running finish first, then the
    // snapshot events go out one by one.
    mode_ = MODE_SNAPSHOT_DONE;
    // The snapshot events may be pulled now.
    ProduceReadable();
}

void EventManager::EventPool::ReleaseSnapShot()
{
    qor::LockGuard guard(lock_);
    // Snapshot events not yet processed stay queued; they can be pulled again only after the next
    // DoneSnapShot.
    mode_ = MODE_NORMAL;
    // The tree's events may be pulled again.
    ProduceReadable();
}

bool EventManager::EventPool::HasSnapShotEvent()
{
    qor::LockGuard guard(lock_);
    return !snapshots_.IsEmpty();
}

// ---- Manager ---------------------------------------------------------------

EventManager* EventManager::getInstance()
{
    static EventManager instance;
    return &instance;
}

EventManager::EventManager()
    : file_status_tracker_(new FileStatusTracker), working_tracker_(new WorkingTracker)
{
}

// Destroys the pools while the trackers still exist, since each pool's tree was given raw pointers
// to them as observers.
EventManager::~EventManager() { Clear(); }

// Brings the paths to NFC before the push, so that one name has one key in the tree: "e" followed
// by U+0301 becomes the single U+00E9.
void EventManager::PushLocalEvent(const EventHandle& handle)
{
    if (!IsFileEvent(handle)) {
        // Not a file event: PushEvent logs and refuses it, which keeps that check in one place.
        PushEvent(handle);
        return;
    }
    EventHandle event(handle);
    FileEvent& file_event = AsFileEvent(event);
    file_event.SetSource(EventBase::SOURCE_LOCAL);
    // A path that is not UTF-8 stays as it is, for the core push to drop.
    if (ustring::is_valid(file_event.GetPath()))
        file_event.SetPath(file_event.GetPath().normalize(ustring::NFC));
    if (IsKind<FileRenameEvent>(event)) {
        FileRenameEvent& rename = static_cast<FileRenameEvent&>(file_event);
        if (ustring::is_valid(rename.GetToPath()))
            rename.SetToPath(rename.GetToPath().normalize(ustring::NFC));
    }
    PushEvent(event);
}

// Unlike a local path, a server path in another form is dropped and not rewritten. An invalid one
// skips the comparison here and is refused in PushEvent.
void EventManager::PushServerEvent(const EventHandle& handle)
{
    if (!IsFileEvent(handle)) {
        PushEvent(handle);
        return;
    }
    EventHandle event(handle);
    FileEvent& file_event = AsFileEvent(event);
    file_event.SetSource(EventBase::SOURCE_SERVER);
    const ustring path = file_event.GetPath();
    if (ustring::is_valid(path) && Bytes(path.normalize(ustring::NFC)) != Bytes(path)) {
        LF_WARNING(kComponent, "File path '%s' is not NFC format, drop it.", path.c_str());
        return;
    }
    PushEvent(event);
}

bool EventManager::PushSnapShotEvent(const EventHandle& handle)
{
    if (!IsFileEvent(handle))
        return PushEvent(handle);
    EventHandle event(handle);
    // This flag is what sends the event to the snapshot queue and not to the tree.
    AsFileEvent(event).SetSnapShot(true);
    return PushEvent(event);
}

// The common gate of the three push methods: it checks kind, encoding and session, then hands the
// event to the session's pool, made on first use. The manager's lock is held throughout and the
// pool takes its own inside, so nobody may take them the other way round.
bool EventManager::PushEvent(const EventHandle& event)
{
    if (!IsFileEvent(event)) {
        LF_WARNING(kComponent, "Event is not valid, drop it.");
        return false;
    }
    const FileEvent& file_event = AsFileEvent(event);
    if (!ustring::is_valid(file_event.GetPath()) ||
        (IsKind<FileRenameEvent>(event) &&
         !ustring::is_valid(static_cast<const FileRenameEvent&>(file_event).GetToPath()))) {
        LF_WARNING(kComponent, "File path is not valid, drop it.");
        return false;
    }
    // Notices queued by the observers go out after both locks are let go.
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    const uint64_t session = event.GetSession();
    Registry::Entry entry;
    // The entry itself is not used; the lookup only keeps a pool from being made for a session the
    // registry does not know.
    if (Registry::getInstance()->Find(session, entry) == 0) {
        LF_ERROR(kComponent, "Can not find registry by session %llu.", static_cast<unsigned long long>(session));
        return false;
    }
    EventPool* pool = FindPool(session);
    if (pool == nullptr)
        pool = CreatePool(session);
    if (Logger::Admits(Logger::LV_INFO, kComponent))
        LF_INFO(kComponent, "PushEvent = [%s].", event.ToString().c_str());
    return pool->PushEvent(event);
}

// Expects the caller to hold lock_, as does CreatePool: both touch pools_ without locking. Null
// when the session has no pool.
EventManager::EventPool* EventManager::FindPool(uint64_t session)
{
    auto it = pools_.find(session);
    return it == pools_.end() ? nullptr : it->second.get();
}

EventManager::EventPool* EventManager::CreatePool(uint64_t session)
{
    std::unique_ptr<EventPool> pool(new EventPool(session, kLocalEventLimit));
    // Observers are attached before the pool is put into pools_, so no event can enter its tree
    // unseen by the trackers.
    pool->AddObserver(file_status_tracker_.get());
    pool->AddObserver(working_tracker_.get());
    // Taken before the move, which leaves `pool` null.
    EventPool* raw = pool.get();
    pools_[session] = std::move(pool);
    return raw;
}

// Makes the pool when there is none, without asking the registry. The pointer is not owned by the
// caller: ClearSessionEventPool and Clear destroy the pool behind it.
EventManager::EventPool* EventManager::GetEventPool(uint64_t session)
{
    qor::LockGuard guard(lock_);
    EventPool* pool = FindPool(session);
    return pool != nullptr ? pool : CreatePool(session);
}

int EventManager::GetServerEventCount(uint64_t session)
{
    qor::LockGuard guard(lock_);
    EventPool* pool = FindPool(session);
    if (pool == nullptr) {
        LF_DEBUG(kComponent, "Event pool of session '%llu' is not exist.", static_cast<unsigned long long>(session));
        return 0;
    }
    // lock_ is still held here, which keeps the pool from being erased during the call.
    const int count = pool->GetServerEventCount();
    LF_DEBUG(kComponent, "Session %llu has %zd server events.", static_cast<unsigned long long>(session),
             static_cast<ssize_t>(count));
    return count;
}

// Returns true once the session has no server events, also when it has no pool, and false on
// timeout or abort. The count is taken before the time is checked, so even a limit of 0 looks
// once.
bool EventManager::WaitForServerEvents(uint64_t session, std::chrono::milliseconds limit,
                                       const std::function<bool()>& aborted)
{
    typedef std::chrono::steady_clock Clock;
    const Clock::time_point end = Clock::now() + limit;
    DoneBell& bell = Bell();
    std::unique_lock<std::mutex> lock(bell.mutex);
    while (true) {
        // Read before the count: an event finished after it rings anew.
        const uint64_t rung = bell.count;
        // RingDone takes the bell's mutex while a pool lock is held. Keeping it here while asking
        // for the pool lock would be the opposite order and could deadlock.
        lock.unlock();
        int pending = 0;
        {
            qor::LockGuard guard(lock_);
            EventPool* pool = FindPool(session);
            pending = pool != nullptr ? pool->GetServerEventCount() : 0;
        }
        if (pending == 0)
            return true;
        lock.lock();
        const Clock::time_point now = Clock::now();
        // `aborted` runs with the bell's mutex held, so it must not finish or clear events or take
        // a pool's lock.
        if (now >= end || (aborted && aborted()))
            return false;
        // Sleeps 10 ms at most, so that `aborted` is asked regularly even when nothing rings. With
        // a limit of 25 ms and no rings the waits are about 10, 10 and 5 ms. A ring since the
        // count was read ends the wait at once.
        bell.rung.wait_until(lock, std::min(end, now + std::chrono::milliseconds(10)),
                             [&bell, rung] { return bell.count != rung; });
    }
}

int EventManager::GetTotalEventCount(uint64_t session)
{
    qor::LockGuard guard(lock_);
    EventPool* pool = FindPool(session);
    if (pool == nullptr) {
        LF_DEBUG(kComponent, "Event pool of session '%llu' is not exist.", static_cast<unsigned long long>(session));
        return 0;
    }
    // Counts the tree's events only; queued snapshot events are not included.
    return pool->GetServerEventCount() + pool->GetLocalEventCount();
}

int EventManager::GetSyncingPathCount(uint64_t session) { return file_status_tracker_->GetSyncCount(session); }

void EventManager::ClearSessionEventPool(uint64_t session)
{
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    auto it = pools_.find(session);
    if (it == pools_.end()) {
        LF_WARNING(kComponent, "Event pool of session '%llu' is not exist.", static_cast<unsigned long long>(session));
        return;
    }
    // Clear rings the bell, which destroying the pool would not do. A waiter then blocks on lock_
    // until the pool is gone and takes the missing pool as zero events.
    it->second->Clear();
    pools_.erase(it);
    // Clearing a tree sends no notification, so the tracker cannot count down by itself and has to
    // be reset here.
    file_status_tracker_->ClearSyncCounter(session);
}

void EventManager::Clear()
{
    PendingNotices::Hold hold;
    qor::LockGuard guard(lock_);
    pools_.clear();
    file_status_tracker_->ClearSyncCounter(0);
}

void EventManager::Print(uint64_t session)
{
    qor::LockGuard guard(lock_);
    EventPool* pool = FindPool(session);
    if (pool == nullptr) {
        LF_WARNING(kComponent, "Event pool of session '%llu' is not exist.", static_cast<unsigned long long>(session));
        return;
    }
    pool->Print();
}

void EventManager::SetEventScheduler(WorkerAborter* scheduler) { working_tracker_->SetEventScheduler(scheduler); }

// Defines a manager method that runs one mode change on the session's pool under lock_, and only
// logs when there is no pool. `text` is joined to the format string, so it must be a string
// literal.
#define LOFTRA_SWITCH_MODE(method, call, text)                                                            \
    void EventManager::method(uint64_t session)                                                            \
    {                                                                                                      \
        qor::LockGuard guard(lock_);                                                                       \
        EventPool* pool = FindPool(session);                                                               \
        if (pool == nullptr) {                                                                             \
            LF_WARNING(kComponent, "Event pool of session '%llu' is not exist.",                          \
                       static_cast<unsigned long long>(session));                                          \
            return;                                                                                        \
        }                                                                                                  \
        pool->call();                                                                                      \
        LF_INFO(kComponent, "Switch event pool %llu to '" text "'", static_cast<unsigned long long>(session)); \
    }

// The manager's names differ from the pool's in one case: DoneTakeSnapShot calls DoneSnapShot. The
// modes are meant to be passed through in this order.
LOFTRA_SWITCH_MODE(TakeSnapShot, TakeSnapShot, "taking snapshot mode")
LOFTRA_SWITCH_MODE(DoneTakeSnapShot, DoneSnapShot, "take snapshot done mode")
LOFTRA_SWITCH_MODE(ReleaseSnapShot, ReleaseSnapShot, "normal mode")
#undef LOFTRA_SWITCH_MODE

bool EventManager::HasSnapShotEvent(uint64_t session)
{
    qor::LockGuard guard(lock_);
    EventPool* pool = FindPool(session);
    if (pool == nullptr) {
        LF_WARNING(kComponent, "Event pool of session '%llu' is not exist.", static_cast<unsigned long long>(session));
        return false;
    }
    return pool->HasSnapShotEvent();
}
