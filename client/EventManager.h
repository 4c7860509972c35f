// EventManager: the engine's store of pending file events, one pool per
// session. A pool wraps the session's event tree (which merges the events of
// a path) and is an event-loop channel: the scheduler selects on it and the
// dispatcher pulls from it, then reports each job done or to be redone. Every
// producer of file events ends in PushLocalEvent or PushServerEvent.
//
// Local events are capped: once 320000 events are pending in a pool a local
// change is dropped and, when the backlog has shrunk to 127 events, one
// rescan of the whole session is queued in its place.
//
// Lock order: the manager lock, then a pool's lock, then the Registry's, the
// scheduler's and the syncer manager's locks. The tree's observers run inside
// the pool lock; file notices they queue are sent after the locks are let go
// (PendingNotices). No code takes the manager lock or a pool lock while it
// holds a later lock.
#ifndef CLIENT_EVENT_MANAGER_H
#define CLIENT_EVENT_MANAGER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "CustomEventChannel.h"
#include "EventBase.h"
#include "EventTree.h"
#include "FileEvent.h"
#include "FileStatusTracker.h"
#include "WorkingTracker.h"
#include "qor_mutex.h"
#include "ustring.h"

class EventManager {
public:
    // Pending events (tree plus snapshot queue) past which a local event is
    // refused.
    static constexpr uint32_t kLocalEventLimit = 320000;
    // The backlog at or below which the rescan after an overflow is queued.
    static constexpr uint32_t kRescanBacklog = 127;

    // Snapshot events of a pool: first in, first out, one per path. Used only
    // under the owning pool's lock.
    class SnapShotEventPool {
    public:
        class SnapShotEventHolder {
        public:
            enum Status { PROCESSING = 1, WAITING = 2 };
            SnapShotEventHolder() : status_(WAITING) {}
            int GetStatus() const { return status_; }
            void SetStatus(int status) { status_ = status; }
            void SetEvent(const EventHandle& event) { event_ = event; }
            const EventHandle& GetEvent() const { return event_; }

        private:
            int status_;
            EventHandle event_;
        };

        void Push(const EventHandle& event);
        bool IsExist(const EventHandle& event) const;
        bool Pop(EventHandle& event);
        void Done(const EventHandle& event);
        void Redo(const EventHandle& event);
        // Removes the first holder of the path; the path set is the caller's.
        void RemoveByPath(const ustring& path);
        void Print() const;
        size_t Size() const { return queue_.size(); }
        bool IsEmpty() const { return queue_.empty(); }

    private:
        std::list<SnapShotEventHolder> queue_;
        std::set<std::string> paths_;
    };

    // The pending file events of one session.
    class EventPool : public CustomEventChannel {
    public:
        enum Mode { MODE_NORMAL = 0, MODE_TAKING_SNAPSHOT = 1, MODE_SNAPSHOT_DONE = 2 };

        EventPool(uint64_t session_id, uint32_t limit = kLocalEventLimit);
        ~EventPool() override;
        EventPool(const EventPool&) = delete;
        EventPool& operator=(const EventPool&) = delete;

        // The slots take only handles holding a FileEvent.
        bool PushEvent(const EventHandle& event) override;
        bool PullEvent(EventHandle& event) override;
        bool DoneEvent(const EventHandle& event) override;
        bool RedoEvent(const EventHandle& event) override;

        void AddObserver(LFEvent::EventTreeObserver* observer);
        int GetServerEventCount();
        int GetLocalEventCount();
        int GetSnapShotEventCount();
        bool IsEmpty();
        void Clear();
        void Print();
        // Tree plus snapshot queue, read without the lock (an estimate).
        uint32_t GetSize() const;
        bool IsOverflow();

        void TakeSnapShot();
        void DoneSnapShot();
        void ReleaseSnapShot();
        bool HasSnapShotEvent();

        uint64_t GetSessionId() const { return tree_.GetSessionId(); }

        // FileEvent <-> tree event. The kinds are the five file-event kinds;
        // another kind is a broken invariant (the process ends). False when
        // the event's file type is none of file, folder, symbolic link.
        static bool ConvertToTreeEvent(const EventHandle& event, LFEvent::Event& out);
        static EventHandle ConvertToEvent(const LFEvent::Event& event);

    private:
        qor::ThreadMutex lock_;
        LFEvent::EventTree tree_;
        SnapShotEventPool snapshots_;
        uint32_t limit_;
        int mode_;
        bool overflow_;
    };

    static EventManager* getInstance();

    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // The path (and a rename's destination) is queued in its NFC form.
    void PushLocalEvent(const EventHandle& event);
    // A path that is not NFC is dropped: the server stores names in NFC.
    void PushServerEvent(const EventHandle& event);
    bool PushSnapShotEvent(const EventHandle& event);

    // The session's pool, made when missing (no Registry check).
    EventPool* GetEventPool(uint64_t session);
    int GetServerEventCount(uint64_t session);
    // Waits until the session has no server event queued or being handled
    // and returns true; false once `limit` has passed or `aborted` answers
    // true (asked at least every 10 ms). Woken by each finished event, so
    // the caller goes on as soon as the last one is done.
    bool WaitForServerEvents(uint64_t session, std::chrono::milliseconds limit,
                             const std::function<bool()>& aborted);
    int GetTotalEventCount(uint64_t session);
    int GetSyncingPathCount(uint64_t session);
    // The scheduler must have detached the pool first.
    void ClearSessionEventPool(uint64_t session);
    void Clear();
    void Print(uint64_t session);
    void SetEventScheduler(WorkerAborter* scheduler);

    void TakeSnapShot(uint64_t session);
    void DoneTakeSnapShot(uint64_t session);
    void ReleaseSnapShot(uint64_t session);
    bool HasSnapShotEvent(uint64_t session);

    void Lock() { lock_.Lock(); }
    void Unlock() { lock_.Unlock(); }

    FileStatusTracker& GetFileStatusTracker() { return *file_status_tracker_; }

private:
    bool PushEvent(const EventHandle& event);
    EventPool* FindPool(uint64_t session);
    EventPool* CreatePool(uint64_t session);

    qor::ThreadMutex lock_;
    std::map<uint64_t, std::unique_ptr<EventPool>> pools_;
    std::unique_ptr<FileStatusTracker> file_status_tracker_;
    std::unique_ptr<WorkingTracker> working_tracker_;
};

#endif
