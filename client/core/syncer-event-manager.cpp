// Syncer event pools: priority order, stored first passes of three-way
// merges, readable tokens.
#include "SyncerEventManager.h"

#include <algorithm>

#include "EventGenerator.h"
#include "Logger.h"
#include "Registry.h"
#include "SessionEventStore.h"
#include "UserEvent.h"

namespace {

// Keeps one event pool per session and hands its events out by priority. First passes of three-way
// merges are held as rows in the session event store, with only their count in memory: PushEvent
// writes the row, PullEvent builds an event from it again, and DoneEvent removes it after the
// final pass. A successful push gives one readable token, which PullEvent consumes. A pool's lock
// guards its queue and count; the manager's lock guards the map of pools and is taken before a
// pool's lock.
const char* const kComponent = "event_mgr_debug";

bool IsThreeWayMerge(const EventHandle& event)
{
    return event.GetType() == EventSystem::EventTrait<ThreeWayMergeEvent>::type_id;
}

// Valid only for a UserEvent, as the cast is unchecked; callers test IsThreeWayMerge first.
const PObject& ContentOf(const EventHandle& event)
{
    return static_cast<const UserEvent*>(event.GetEvent())->GetContent();
}

bool FindEntry(uint64_t session, Registry::Entry& entry)
{
    if (Registry::getInstance()->Find(session, entry) != 0)
        return true;
    LF_ERROR(kComponent, "Can not find registry by session %llu.", static_cast<unsigned long long>(session));
    return false;
}

}  // namespace

// Says whether a ranks below b, so the heap's front has the highest priority. Ties go to the lower
// id: of ids 5 and 9 at one priority, 5 comes out first.
bool SyncerEventManager::EventPool::SyncerEventComparator::operator()(const EventHandle& a,
                                                                       const EventHandle& b) const
{
    const int pa = a.GetEvent()->GetPriority();
    const int pb = b.GetEvent()->GetPriority();
    if (pa != pb)
        return pa < pb;
    return a.GetId() > b.GetId();
}

SyncerEventManager::EventPool::EventPool(uint64_t session) : session_(session), scan_count_(0)
{
    ReloadThreeWayMergeScanCount();
}

SyncerEventManager::EventPool::~EventPool() = default;

void SyncerEventManager::EventPool::PushQueue(const EventHandle& event)
{
    queue_.push_back(event);
    std::push_heap(queue_.begin(), queue_.end(), SyncerEventComparator());
}

// The queue must not be empty and the caller holds the lock; pop_heap moves the front to the back,
// where pop_back drops it.
void SyncerEventManager::EventPool::PopQueue()
{
    std::pop_heap(queue_.begin(), queue_.end(), SyncerEventComparator());
    queue_.pop_back();
}

void SyncerEventManager::EventPool::ReloadThreeWayMergeScanCount()
{
    Registry::Entry entry;
    if (!FindEntry(session_, entry))
        return;
    SessionEventStore* store = GetSessionEventStore();
    int count = 0;
    // A failed or negative count clears the stored rows too, so that the table agrees with the
    // count of 0.
    if (store == nullptr || store->countThreeWayMergeEvent(entry, count) != 0 || count < 0) {
        LF_ERROR(kComponent, "Count three-way merge scan event failed. clear scan_path_table...");
        if (store != nullptr)
            store->clearThreeWayMergeEvent(entry);
        count = 0;
    }
    scan_count_ = count;
    // One token for each stored row, as PushEvent gives when it stores one.
    for (int i = 0; i < count; ++i)
        ProduceReadable();
    LF_INFO(kComponent, "Session '%llu' reload three-way merge scan event count = %d",
            static_cast<unsigned long long>(session_), count);
}

EventHandle SyncerEventManager::EventPool::GenerateThreeWayMergeEvent(uint64_t session, const ustring& path,
                                                                      bool merge_mode)
{
    ThreeWayMergeEvent* event = new ThreeWayMergeEvent(path);
    event->SetSession(session);
    event->SetPriority(PRIORITY_THREE_WAY_MERGE_FIRST);
    event->GetContent()["first"] = true;
    if (merge_mode)
        event->GetContent()["merge_mode"] = true;
    return EventHandle(event);
}

bool SyncerEventManager::EventPool::PushEvent(const EventHandle& event)
{
    qor::LockGuard guard(lock_);
    LF_DEBUG(kComponent, "PushEvent: %s", event.ToString().c_str());
    if (IsThreeWayMerge(event) && ContentOf(event)["first"].asBool()) {
        Registry::Entry entry;
        if (!FindEntry(event.GetSession(), entry))
            return false;
        SessionEventStore* store = GetSessionEventStore();
        // Only the path is stored. The event itself is dropped, and the merge mode is taken from
        // the session's entry when the pass is pulled. The count and the token follow a successful
        // write, so a failure leaves both as they were.
        if (store == nullptr || store->setThreeWayMergeEvent(entry, ContentOf(event)["path"].asString()) != 0) {
            LF_ERROR(kComponent, "Set three-way merge scan event failed.");
            return false;
        }
        ++scan_count_;
        LF_INFO(kComponent, "Push event in three way merge scan table (count = %d)", scan_count_);
        ProduceReadable();
        return true;
    }
    PushQueue(event);
    ProduceReadable();
    return true;
}

bool SyncerEventManager::EventPool::PopFromDB(uint64_t session, EventHandle& event)
{
    Registry::Entry entry;
    if (!FindEntry(session, entry))
        return false;
    SessionEventStore* store = GetSessionEventStore();
    ustring path;
    if (store == nullptr || store->getThreeWayMergeEvent(entry, path) < 0) {
        LF_ERROR(kComponent, "Get three-way merge scan event failed.");
        return false;
    }
    if (path.empty()) {
        // The count outlived its rows (their ref_cnt was reset at a session
        // start): an empty-path merge would merge nothing useful, so the
        // count follows the table.
        LF_INFO(kComponent, "Session '%llu' has no three-way merge scan event left, count %d reset to 0",
                static_cast<unsigned long long>(session), scan_count_);
        scan_count_ = 0;
        return false;
    }
    // The count stays as it is; DoneEvent lowers it when the merge has finished.
    event = GenerateThreeWayMergeEvent(session, path, !entry.sync_mode);
    return true;
}

bool SyncerEventManager::EventPool::PullEvent(EventHandle& event)
{
    qor::LockGuard guard(lock_);
    bool pulled = false;
    if (!queue_.empty()) {
        const EventHandle& head = queue_.front();
        // Events above PRIORITY_PULL go first, then stored passes, then the rest of the queue.
        if (head.GetEvent()->GetPriority() > PRIORITY_PULL) {
            // Copied before PopQueue, which changes the element that head refers to.
            event = head;
            PopQueue();
            pulled = true;
        } else if (scan_count_ > 0 && PopFromDB(session_, event)) {
            pulled = true;
        } else if (scan_count_ == 0) {
            // Reached also when PopFromDB has just reset a stale count: a count of 2 with no rows
            // becomes 0 and the head goes out in the same call. After a failed read the count
            // stays positive and the head remains queued.
            event = head;
            PopQueue();
            pulled = true;
        }
    } else if (scan_count_ > 0) {
        pulled = PopFromDB(session_, event);
    }
    ConsumeReadable(false);
    if (pulled)
        LF_DEBUG(kComponent, "PullEvent: %s", event.ToString().c_str());
    return pulled;
}

bool SyncerEventManager::EventPool::DoneEvent(const EventHandle& event)
{
    qor::LockGuard guard(lock_);
    LF_DEBUG(kComponent, "DoneEvent: %s", event.ToString().c_str());
    if (!IsThreeWayMerge(event) || !ContentOf(event)["final"].asBool())
        return true;
    Registry::Entry entry;
    if (!FindEntry(event.GetSession(), entry))
        return false;
    SessionEventStore* store = GetSessionEventStore();
    if (store == nullptr || store->rmThreeWayMergeEvent(entry, ContentOf(event)["path"].asString()) != 0) {
        LF_ERROR(kComponent, "Decrease count or remove three-way merge scan event failed.");
        return false;
    }
    // Lowered only after the removal, so a failed removal leaves the count as it was.
    --scan_count_;
    LF_INFO(kComponent, "Done event in three way merge scan table (count = %d)", scan_count_);
    return true;
}

// Going through PushEvent would raise scan_count_ a second time for a pass that DoneEvent lowers
// once.
bool SyncerEventManager::EventPool::RedoEvent(const EventHandle& event)
{
    qor::LockGuard guard(lock_);
    LF_DEBUG(kComponent, "RedoEvent: %s", event.ToString().c_str());
    // A redone first pass stays in memory: its row is already stored.
    PushQueue(event);
    ProduceReadable();
    return true;
}

int SyncerEventManager::EventPool::NextPriority()
{
    qor::LockGuard guard(lock_);
    // As PullEvent chooses: the queue's head above pulls, else a stored pass.
    if (!queue_.empty() && queue_.front().GetEvent()->GetPriority() > PRIORITY_PULL)
        return queue_.front().GetEvent()->GetPriority();
    // Answers from the count without reading the store; the -1 below means that there is neither a
    // stored pass nor a queued event.
    if (scan_count_ > 0)
        return PRIORITY_THREE_WAY_MERGE_FIRST;
    return queue_.empty() ? -1 : queue_.front().GetEvent()->GetPriority();
}

void SyncerEventManager::EventPool::IncScanCount()
{
    qor::LockGuard guard(lock_);
    ++scan_count_;
}

void SyncerEventManager::EventPool::DecScanCount()
{
    qor::LockGuard guard(lock_);
    --scan_count_;
}

int SyncerEventManager::EventPool::GetScanCount()
{
    qor::LockGuard guard(lock_);
    return scan_count_;
}

bool SyncerEventManager::EventPool::IsEmpty()
{
    // Looks at the queue only: with two stored passes and nothing queued the answer is true.
    qor::LockGuard guard(lock_);
    return queue_.empty();
}

size_t SyncerEventManager::EventPool::GetSize()
{
    qor::LockGuard guard(lock_);
    return queue_.size();
}

void SyncerEventManager::EventPool::Clear()
{
    qor::LockGuard guard(lock_);
    queue_.clear();
}

void SyncerEventManager::EventPool::SetSessionId(uint64_t session)
{
    qor::LockGuard guard(lock_);
    session_ = session;
}

uint64_t SyncerEventManager::EventPool::GetSessionId()
{
    qor::LockGuard guard(lock_);
    return session_;
}

void SyncerEventManager::EventPool::Dump()
{
    // Copied under the lock, so logging does not hold it; popping the copy lists the events in
    // priority order and leaves the queue intact.
    std::vector<EventHandle> copy;
    int scan_count;
    {
        qor::LockGuard guard(lock_);
        copy = queue_;
        scan_count = scan_count_;
    }
    LF_INFO(kComponent, "Dump syner event manager events. (scan count: %d)", scan_count);
    while (!copy.empty()) {
        LF_INFO(kComponent, "\t%s", copy.front().ToString().c_str());
        std::pop_heap(copy.begin(), copy.end(), SyncerEventComparator());
        copy.pop_back();
    }
}

// ---- Manager ---------------------------------------------------------------

SyncerEventManager* SyncerEventManager::GetInstance()
{
    static SyncerEventManager instance;
    return &instance;
}

SyncerEventManager::~SyncerEventManager() { Clear(); }

// The caller holds the manager's lock. A new pool counts its stored passes in its constructor, so
// that store access happens under this lock as well.
SyncerEventManager::EventPool* SyncerEventManager::FindOrCreate(uint64_t session)
{
    auto it = pools_.find(session);
    if (it != pools_.end())
        return it->second.get();
    EventPool* pool = new EventPool(session);
    pools_[session].reset(pool);
    return pool;
}

int SyncerEventManager::PushEvent(const EventHandle& event)
{
    qor::LockGuard guard(lock_);
    // Pushed while the map is locked, so ClearSessionEventPool cannot drop the pool in between.
    FindOrCreate(event.GetSession())->PushEvent(event);
    LF_DEBUG(kComponent, "PushEvent: %s", event.ToString().c_str());
    return 0;
}

// The map keeps ownership: the pointer must not be used after ClearSessionEventPool or Clear has
// dropped the pool.
SyncerEventManager::EventPool* SyncerEventManager::GetEventPool(uint64_t session)
{
    qor::LockGuard guard(lock_);
    return FindOrCreate(session);
}

void SyncerEventManager::ClearSessionEventPool(uint64_t session)
{
    qor::LockGuard guard(lock_);
    auto it = pools_.find(session);
    if (it == pools_.end()) {
        LF_WARNING(kComponent, "Event pool of session '%llu' is not exist.", static_cast<unsigned long long>(session));
        return;
    }
    it->second->Clear();
    // Rows in the store are untouched; a pool made later for the session counts them again.
    pools_.erase(it);
}

void SyncerEventManager::Clear()
{
    qor::LockGuard guard(lock_);
    pools_.clear();
}
