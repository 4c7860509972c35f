// DelayedRedo: puts failed events back into their pools after the retry
// pause, on a thread of its own, so that the worker that handled the event is
// free at once. Without it, a worker sleeping out "redo after 3 s" holds its
// slot, and one session with many failing events starves every other one.
//
// An event waiting here stays in progress in its pool, so no other worker
// takes it up before its time, exactly as if the worker still held it.
//
// Thread safety: every operation may be called from any thread. Redos run
// outside the service's lock (a pool's redo may call back into the
// scheduler through the working tracker). Pools must outlive their waiting
// events: the scheduler flushes a pool's events when it detaches the pool and
// every event when it stops.
#ifndef LOFTRA_CORE_DELAYED_REDO_H
#define LOFTRA_CORE_DELAYED_REDO_H

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "CustomEventChannel.h"
#include "EventBase.h"

class DelayedRedo {
public:
    typedef std::chrono::steady_clock Clock;

    DelayedRedo();
    // Flushes whatever still waits.
    ~DelayedRedo();
    DelayedRedo(const DelayedRedo&) = delete;
    DelayedRedo& operator=(const DelayedRedo&) = delete;

    void Start();
    // Ends the thread, then puts every waiting event back at once.
    void Stop();

    // Puts `event` back into the pool it was pulled from (it must carry one)
    // after `delay`. False when the service is not running; the caller then
    // redoes the event itself.
    bool Schedule(const EventHandle& event, Clock::duration delay);
    // Pushes `event`, a new server event of its session (in no pool yet),
    // after `delay`. One still waiting when the service stops is dropped:
    // the caller keeps what brings it back. False when the service is not
    // running.
    bool SchedulePush(const EventHandle& event, Clock::duration delay);
    // Puts every waiting event of `pool` back at once; returns how many.
    // With a null pool, every event, and the pushes still waiting are dropped.
    size_t Flush(CustomEventChannel* pool);
    size_t Pending();

private:
    struct Waiting {
        EventHandle event;
        bool push;  // a new event for its session's pool, not one put back
    };

    void Run();
    static void Redo(const Waiting& waiting);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::multimap<Clock::time_point, Waiting> waiting_;
    std::thread thread_;
    bool running_;
    // The thread is putting a batch back outside the lock.
    bool redoing_;
};

#endif  // LOFTRA_CORE_DELAYED_REDO_H
