// File-status tracker: syncing rows, syncing/no-op notices and the per-session
// count of nodes with pending work.
#include "FileStatusTracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Logger.h"
#include "Registry.h"
#include "UI_IPC.h"

namespace {

// Keeps status rows, user notices and per-session counts in step with the event tree. Update drops
// codes that change nothing, finds the session's folder, writes or removes the path's row, queues
// a notice and adjusts the count. Notices wait in a per-thread outbox until the outermost Hold on
// that thread ends, and Flush then hands them to the sender. Syncing notices are also counted in a
// shared map, so that another thread can wait until those of one path have gone out.
const char* const kComponent = "file_status_tracker_debug";

// Null means there is no store: row changes are then skipped without an error.
std::atomic<FileStatusStore*> g_store{nullptr};

void SendThroughUI(PendingNotices::Kind kind, const Event& event)
{
    if (kind == PendingNotices::SYNCING)
        UI_IPC::ReportFileSyncingEventToUI(event);
    else
        UI_IPC::ReportNoopFileEventToUI(event);
}

std::atomic<PendingNotices::Sender> g_sender{&SendThroughUI};

// The depth counts the nested holds of one thread. Being thread-local, the outbox needs no lock,
// and a hold has no effect on notices queued by other threads.
struct Outbox {
    int depth = 0;
    std::vector<std::pair<PendingNotices::Kind, Event>> notices;
};
thread_local Outbox t_outbox;

// Syncing notices kept or being handed over, by session and path, for
// AwaitSyncingSent. Never destroyed: workers may still wait at exit.
struct InFlight {
    std::mutex mutex;
    std::condition_variable sent;
    // A key is present only while its count is above zero; AwaitSyncingSent relies on this and
    // tests for absence.
    std::map<std::pair<uint64_t, std::string>, int> count;
};
InFlight& SyncingInFlight()
{
    static InFlight* in_flight = new InFlight;
    return *in_flight;
}

std::pair<uint64_t, std::string> KeyOf(uint64_t session, const ustring& path)
{
    return {session, std::string(path.c_str(), path.size())};
}

// The path brings its own leading slash: "/data/s" and "/b.txt" give "/data/s/b.txt".
ustring JoinRoot(const ustring& root, const std::string& path) { return root + ustring(path); }

}  // namespace

void SetFileStatusStore(FileStatusStore* store) { g_store.store(store); }
FileStatusStore* GetFileStatusStore() { return g_store.load(); }

PendingNotices::Hold::Hold() { ++t_outbox.depth; }

// With two nested holds the inner one takes the depth from 2 to 1 and sends nothing; the outer one
// takes it to 0 and flushes the notices of both.
PendingNotices::Hold::~Hold()
{
    if (--t_outbox.depth == 0)
        Flush();
}

// Only queues the notice, so a Hold should be open on the same thread to get it sent.
void PendingNotices::Add(Kind kind, const Event& event)
{
    if (kind == SYNCING) {
        InFlight& in_flight = SyncingInFlight();
        std::lock_guard<std::mutex> lock(in_flight.mutex);
        // Counted at queueing time, so a waiter sees the notice before it is sent. Two notices for
        // one path make 2, and the key goes only after the second is handed over.
        ++in_flight.count[KeyOf(event.session_id, event.path)];
    }
    t_outbox.notices.emplace_back(kind, event);
}

bool PendingNotices::AwaitSyncingSent(uint64_t session, const ustring& path, int limit_ms)
{
    InFlight& in_flight = SyncingInFlight();
    std::unique_lock<std::mutex> lock(in_flight.mutex);
    const auto key = KeyOf(session, path);
    // Returns true at once if nothing is pending for the key, and false if the limit passes first.
    // The wait releases the mutex, so Add and Flush can proceed. A thread whose own outbox holds
    // the notice would just use up the limit, since only that thread can send it.
    return in_flight.sent.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                   [&] { return in_flight.count.count(key) == 0; });
}
size_t PendingNotices::Size() { return t_outbox.notices.size(); }
void PendingNotices::SetSender(Sender sender) { g_sender.store(sender != nullptr ? sender : &SendThroughUI); }

void PendingNotices::Flush()
{
    // Sending may push again on this thread (nothing does today); take the
    // list first so such notices are sent by their own hold.
    std::vector<std::pair<Kind, Event>> notices;
    notices.swap(t_outbox.notices);
    Sender sender = g_sender.load();
    for (const auto& notice : notices) {
        // Called without the mutex, so a slow sender does not block other threads in Add. The
        // count drops only after the call returns, which is what makes an absent key mean "handed
        // over".
        sender(notice.first, notice.second);
        if (notice.first != SYNCING)
            continue;
        InFlight& in_flight = SyncingInFlight();
        {
            std::lock_guard<std::mutex> lock(in_flight.mutex);
            const auto key = KeyOf(notice.second.session_id, notice.second.path);
            auto it = in_flight.count.find(key);
            if (it != in_flight.count.end() && --it->second <= 0)
                in_flight.count.erase(it);
        }
        // Waiters may be waiting for different keys, so all are woken and each tests its own.
        in_flight.sent.notify_all();
    }
}

void FileStatusTracker::Update(const LFEvent::EventTree& tree, LFEvent::EventTreeNotification code,
                               const LFEvent::Event& event)
{
    // The level is asked first to avoid building the event's text when the line would be dropped.
    if (Logger::Admits(Logger::LV_DEBUG, kComponent))
        LF_DEBUG(kComponent, "Receive notification: %d - %s", static_cast<int>(code), event.ToString().c_str());
    // Only these codes change anything; the Registry lookup (a copy of the
    // entry) is skipped for the rest, which are most of a burst.
    if (code != LFEvent::NodeFilled && code != LFEvent::NodeEmptiedByDone && code != LFEvent::NodeEmptiedByCleanup)
        return;
    const uint64_t session = tree.GetSessionId();
    Registry::Entry entry;
    // A result of 0 means the session was not found; row, notice and count then stay as they are.
    if (Registry::getInstance()->Find(session, entry) == 0) {
        LF_ERROR(kComponent, "Can not find registry by session %llu.", static_cast<unsigned long long>(session));
        return;
    }
    switch (code) {
    case LFEvent::NodeFilled:
        MarkPathSyncing(entry.local_path, event);
        Add(session, 1);
        break;
    // The row is left alone and no notice is queued here; only the count goes down, balancing the
    // 1 added by NodeFilled.
    case LFEvent::NodeEmptiedByDone:
        Add(session, -1);
        break;
    case LFEvent::NodeEmptiedByCleanup:
        MarkPathRemoved(entry.local_path, event);
        Add(session, -1);
        break;
    default:
        break;
    }
}

void FileStatusTracker::Add(uint64_t session, int delta)
{
    qor::LockGuard guard(lock_);
    counts_[session] += delta;
}

int32_t FileStatusTracker::GetSyncCount(uint64_t session)
{
    qor::LockGuard guard(lock_);
    // Reading a session that has no count yet inserts a zero entry, so this needs the lock as much
    // as a write does.
    return counts_[session];
}

void FileStatusTracker::ClearSyncCounter(uint64_t session)
{
    qor::LockGuard guard(lock_);
    // Session 0 stands for all sessions here.
    if (session == 0)
        counts_.clear();
    else
        counts_.erase(session);
}

void FileStatusTracker::MarkPathSyncing(const ustring& root, const LFEvent::Event& event)
{
    // The root's own path "/" names the session folder itself.
    const ustring full_path = event.GetPath() == "/" ? root : JoinRoot(root, event.GetPath());
    if (event.GetType() != LFEvent::Event::Rename)
        SyncingEvent2FStatDB(full_path, event.IsDirectory());
    // RenameTo gets a row but no notice, and Rename a notice but no row. The check is also
    // required because ConvertToEvent has no case for RenameTo and would abort.
    if (event.GetType() != LFEvent::Event::RenameTo)
        PendingNotices::Add(PendingNotices::SYNCING, ConvertToEvent(event));
}

void FileStatusTracker::MarkPathRemoved(const ustring& root, const LFEvent::Event& event)
{
    const ustring full_path = JoinRoot(root, event.GetPath());
    FileStatusStore* store = GetFileStatusStore();
    // A failed removal is only logged; the no-op notice below is still queued.
    if (store != nullptr && store->rmFileStatByPath(full_path) != 0)
        LF_ERROR(kComponent, "Failed to rm synced event from FStatDB [%s].", event.GetPath().c_str());
    if (event.GetType() != LFEvent::Event::RenameTo)
        PendingNotices::Add(PendingNotices::NOOP, ConvertToEvent(event));
}

// Returns 0 when there is no store and -1 when the write fails. MarkPathSyncing ignores the
// result, so its notice does not depend on the row.
int FileStatusTracker::SyncingEvent2FStatDB(const ustring& path, bool is_dir)
{
    LF_DEBUG(kComponent, "Syncing event to fstatdb at path [%s].", path.c_str());
    FileStatusStore* store = GetFileStatusStore();
    if (store == nullptr)
        return 0;
    FileStatusInfo info;
    info.path = path;
    info.fileType = is_dir ? 1 : 0;
    info.syncStatus = 2;
    if (store->setFileSyncStat(info) != 0) {
        LF_ERROR(kComponent, "Failed to set syncing event into FStatDB at path [%s].", path.c_str());
        return -1;
    }
    return 0;
}

Event FileStatusTracker::ConvertToEvent(const LFEvent::Event& event)
{
    Event out;
    out.session_id = event.GetSessionId();
    // This is the path inside the session folder, not the joined one. Add builds the in-flight key
    // from it, so AwaitSyncingSent must be given the same form.
    out.path = ustring(event.GetPath());
    out.opt = ustring(event.GetOptPath());
    switch (event.GetType()) {
    case LFEvent::Event::Empty: out.kind = Event::KIND_NONE; break;
    case LFEvent::Event::Create: out.kind = Event::KIND_CREATED; break;
    case LFEvent::Event::Modify: out.kind = Event::KIND_MODIFIED; break;
    case LFEvent::Event::Remove: out.kind = Event::KIND_REMOVED; break;
    case LFEvent::Event::Rename: out.kind = Event::KIND_RENAME; break;
    // Reported as a creation, just like Create.
    case LFEvent::Event::ExpandDelete: out.kind = Event::KIND_CREATED; break;
    default:
        LF_CRIT(kComponent, "Unknown event type.");
        std::abort();
    }
    out.flags = event.IsServerEvent() ? Event::kFlagServer : 0;
    out.file_type = event.IsDirectory() ? 1 : 0;
    return out;
}
