// SyncerEventManager: the pending syncer events of every session (init, user
// update, three-way merge, pull, rescan, expand), one priority queue per
// session. A pool is an event-loop channel like the file-event pools; the
// dispatcher runs one syncer event of a session at a time.
//
// The first pass of a three-way merge is not queued in memory: it is stored
// in the session's event database (scan_path_table) so that merges asked for
// survive a restart, and the pool only counts the stored passes and turns the
// oldest back into an event when its turn comes (after every in-memory event
// above priority 40, before pulls, rescans and expansions).
//
// Lock order: the manager lock, then a pool's lock, then the Registry's and
// the event database's locks. The manager ranks after the file pools' locks
// (the file pool queues its overflow rescan from inside its lock).
#ifndef LOFTRA_CORE_SYNCER_EVENT_MANAGER_H
#define LOFTRA_CORE_SYNCER_EVENT_MANAGER_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "CustomEventChannel.h"
#include "EventBase.h"
#include "qor_mutex.h"
#include "ustring.h"

class SyncerEventManager {
public:
    class EventPool : public CustomEventChannel {
    public:
        // Higher priority first; at equal priority the lower (older) id.
        struct SyncerEventComparator {
            // True when `a` comes out after `b` (heap order).
            bool operator()(const EventHandle& a, const EventHandle& b) const;
        };

        explicit EventPool(uint64_t session);
        ~EventPool() override;
        EventPool(const EventPool&) = delete;
        EventPool& operator=(const EventPool&) = delete;

        bool PushEvent(const EventHandle& event) override;
        bool PullEvent(EventHandle& event) override;
        bool DoneEvent(const EventHandle& event) override;
        bool RedoEvent(const EventHandle& event) override;

        // The oldest stored first pass as an event; the row stays.
        bool PopFromDB(uint64_t session, EventHandle& event);
        void ReloadThreeWayMergeScanCount();
        static EventHandle GenerateThreeWayMergeEvent(uint64_t session, const ustring& path, bool merge_mode);

        // The priority of the event PullEvent would give next (a stored
        // first pass at its own), or -1 when nothing waits: a job that runs
        // many steps asks it between them to let what ranks above go first.
        int NextPriority();

        void IncScanCount();
        void DecScanCount();
        int GetScanCount();
        bool IsEmpty();
        size_t GetSize();
        void Clear();
        void SetSessionId(uint64_t session);
        uint64_t GetSessionId();
        void Dump();

    private:
        void PushQueue(const EventHandle& event);
        void PopQueue();

        qor::ThreadMutex lock_;
        std::vector<EventHandle> queue_;
        uint64_t session_;
        int scan_count_;
    };

    static SyncerEventManager* GetInstance();

    SyncerEventManager() = default;
    ~SyncerEventManager();
    SyncerEventManager(const SyncerEventManager&) = delete;
    SyncerEventManager& operator=(const SyncerEventManager&) = delete;

    // Always 0, whatever the pool answered (the pool logs its refusals).
    int PushEvent(const EventHandle& event);
    EventPool* GetEventPool(uint64_t session);
    // The stored first passes stay in the database.
    void ClearSessionEventPool(uint64_t session);
    void Clear();

    void Lock() { lock_.Lock(); }
    void Unlock() { lock_.Unlock(); }

private:
    EventPool* FindOrCreate(uint64_t session);

    qor::ThreadMutex lock_;
    std::map<uint64_t, std::unique_ptr<EventPool>> pools_;
};

#endif  // LOFTRA_CORE_SYNCER_EVENT_MANAGER_H
