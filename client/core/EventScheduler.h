// EventScheduler: the long-running task that executes the engine's queued
// events. It owns the engine's event loop and two worker pools: `worker_count`
// file-event workers and 3 syncer workers. While a session runs, both of its
// pools (file events, syncer events) are registered with the loop; when one
// has an event ready, a worker runs a fresh pipeline and job context on it
// (see EventDispatcher). Over all sessions together at most `worker_count`
// file jobs and 3 syncer jobs run at a time; a session's syncer events never
// overlap.
//
// Aborts and status queries walk the scheduler's own list of running jobs,
// not the framework's: a pool removal holds the framework's lock while it
// waits for the pool's jobs, and a job (or a push into a pool, through the
// working tracker) may ask for an abort meanwhile.
//
// Thread safety: the add, remove, pause, resume and stop operations are
// serialised by the scheduler's lock; the removals wait for the pool's jobs
// and need the loop running (call them between the start and Stop, while
// not paused). AbortWorker and GetWorkingStatus take only the job list's
// lock and may be called from any thread, also inside a pool's lock. Lock
// order: the event managers' and pools' locks, then the scheduler's, then
// the framework's; separately, pools' locks, then the job list, then a job
// context's.
#ifndef LOFTRA_CORE_EVENT_SCHEDULER_H
#define LOFTRA_CORE_EVENT_SCHEDULER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "AbortFilter.h"
#include "DelayedRedo.h"
#include "EventContext.h"
#include "EventLoop.h"
#include "Task.h"
#include "VazeBootstrap.h"
#include "WorkerStatus.h"
#include "WorkingTracker.h"
#include "qor_executor.h"
#include "qor_mutex.h"
#include "qor_shared_pointer.h"

class EventScheduler : public Task, public WorkerAborter {
public:
    static constexpr int kFileGroup = -1;
    static constexpr int kSyncerGroup = 1;
    static constexpr int kSyncerWorkers = 3;

    // Hands itself to the event manager (and so to the working tracker).
    explicit EventScheduler(unsigned long worker_count);
    // Stop and join first.
    ~EventScheduler() override;

    int Pause() override;
    int Resume() override;
    int Stop() override;
    int SetAbort(bool abort) override;
    void DoTask() override;

    void AddSessionSyncProcess(unsigned long long session);
    void RemoveSessionSyncProcess(unsigned long long session);
    void AddSessionBackgroundProcess(unsigned long long session);
    void RemoveSessionBackgroundProcess(unsigned long long session);

    // Offers every running job to the filter; returns without waiting.
    void AbortWorker(const AbortFilter& filter);
    // The working tracker's form: session, path and reason.
    void AbortWorker(uint64_t session, const ustring& path, int reason) override;
    // One report per running job.
    std::vector<qor::SharedPointer<WorkerStatus> > GetWorkingStatus();

    // Events waiting out their retry pause.
    size_t GetDelayedRedoCount() { return delayed_redo_.Pending(); }

private:
    class QuitUnlessRunning;
    class LoopEntered;

    void QuitLoop();
    // Until the loop's first pass, the loop takes the thread that built it
    // for its own and acts on registrations at once; operations from other
    // threads wait for that pass so that they are always posted.
    void WaitForLoop();

    qor::ThreadMutex lock_;
    EventLoop::EventLoop event_loop_;
    Vaze::Bootstrap bootstrap_;
    qor::ThreadPoolExecutor file_executor_;
    qor::ThreadPoolExecutor syncer_executor_;
    EventContextList jobs_;
    DelayedRedo delayed_redo_;
    std::mutex entered_mutex_;
    std::condition_variable entered_cond_;
    bool loop_entered_;
};

#endif  // LOFTRA_CORE_EVENT_SCHEDULER_H
