// The working tracker: the second observer of every session's event tree.
// When the tree marks a running job's event aborted (a newer event made it
// pointless, such as the removal of the folder a file is uploaded into), it
// asks the scheduler to abort the worker busy with that path.
//
// Thread safety: Update runs inside a pool's lock (and the manager lock on
// the push path); the scheduler is set once when it is built, before pools
// run jobs.
#ifndef CLIENT_WORKING_TRACKER_H
#define CLIENT_WORKING_TRACKER_H

#include <atomic>
#include <cstdint>

#include "EventTree.h"
#include "ustring.h"

// What the tracker needs of the event scheduler: abort every running job of
// the session and path that accepts the reason (the scheduler builds its
// abort filter from them and takes its own lock, which ranks after the
// pools' locks).
class WorkerAborter {
public:
    // Reason of an abort because a newer event superseded the path's job.
    static constexpr int kReasonPathSuperseded = 1;

    virtual ~WorkerAborter() {}
    virtual void AbortWorker(uint64_t session, const ustring& path, int reason) = 0;
};

class WorkingTracker : public LFEvent::EventTreeObserver {
public:
    WorkingTracker() : scheduler_(nullptr) {}
    WorkingTracker(const WorkingTracker&) = delete;
    WorkingTracker& operator=(const WorkingTracker&) = delete;

    // A null scheduler is a broken invariant: the process ends.
    void SetEventScheduler(WorkerAborter* scheduler);

    void Update(const LFEvent::EventTree& tree, LFEvent::EventTreeNotification code,
                const LFEvent::Event& event) override;

private:
    std::atomic<WorkerAborter*> scheduler_;
};

#endif
