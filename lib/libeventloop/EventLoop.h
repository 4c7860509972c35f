// The single-threaded event loop. Channels are registered with the
// readiness they want; each pass waits for readiness, calls the handlers of
// the ready channels, runs up to 128 handlers posted with RunInLoop, and
// about every 100 ms ticks every channel and runs due timers.
//
// Waiting: a post (RunInLoop, and so every call posted from another thread)
// and Quit wake the loop at once through the task channel's eventfd, so the
// wait need not poll for them. Loop waits until the next tick is due while a
// registered channel wants ticks (EventChannel::WantsTick: a tick handler,
// an abort flag, a pending timer), and otherwise without a time limit: an
// idle loop makes no wake-ups of its own. LoopOnce, for callers that step a
// loop by hand, waits at most kPassTimeoutMsec.
//
// Threads: everything may be called on the loop thread (the thread in Loop,
// or the constructing thread before the first Loop), where registration and
// timer operations act at once. Any other thread may call Register, Update,
// Unregister and the timer operations (posted, they return at once), their
// Sync forms (posted, then wait: the loop must be running or about to run),
// RunInLoop and Quit. Nobody destroys the loop while Loop runs.
//
// Ownership: registered channels stay with their owners, who keep them alive
// while registered and until the pass that unregistered them has ended.
// Posted handlers and timer handlers belong to the loop.
#ifndef EVENTLOOP_EVENTLOOP_H
#define EVENTLOOP_EVENTLOOP_H

#include <atomic>
#include <set>

#include "EventLoopChannel.h"
#include "EventLoopSelector.h"
#include "EventLoopTimer.h"
#include "EventLoopTimestamp.h"
#include "qor_future.h"
#include "qor_mutex.h"
#include "qor_shared_pointer.h"
#include "qor_thread.h"

namespace EventLoop {

class EventLoop {
public:
    typedef qor::SharedPointer<qor::Promise<bool> > PromisePtr;

    // The longest wait of LoopOnce and the least time between ticks.
    static constexpr int kPassTimeoutMsec = 10;
    static constexpr long long kTickIntervalMsec = 100;

    EventLoop();
    // Closes the selector; pending posted handlers and timers are deleted
    // without running (promises inside them are never set).
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs passes on the calling thread until Quit; returns Quit's code.
    int Loop();
    // One pass, waiting at most kPassTimeoutMsec (less when a tick is due).
    void LoopOnce();
    // Ends Loop after the current pass; nothing when not running.
    void Quit(int code);
    bool IsRunning() const { return running_.load(); }
    bool IsInLoopThread() const;

    bool Register(EventChannel* channel);
    bool Update(EventChannel* channel);
    bool Unregister(EventChannel* channel);
    bool RegisterSync(EventChannel* channel);
    bool UpdateSync(EventChannel* channel);
    bool UnregisterSync(EventChannel* channel);
    // On the loop thread: act, set the outcome into `promise` and return it.
    // Elsewhere: post the operation and return true at once.
    bool Register(EventChannel* channel, PromisePtr promise);
    bool Update(EventChannel* channel, PromisePtr promise);
    bool Unregister(EventChannel* channel, PromisePtr promise);

    // Runs `handler` once on the loop thread, never inside this call.
    void RunInLoop(EventHandler* handler);

    void RunAt(const Timestamp& due, EventHandler* handler, const Timestamp& interval);
    void RunEvery(const Timestamp& interval, EventHandler* handler);
    // delete_after: the handler is deleted after it ran (else kept by the caller).
    void RunAfter(const Timestamp& delay, EventHandler* handler, bool delete_after);
    void RemoveTimer(EventHandler* handler);
    void RemoveTimer(EventHandler* handler, PromisePtr promise);
    void RemoveTimerSync(EventHandler* handler);

    // Loop thread only.
    bool IsRegistered(EventChannel* channel) const { return channels_.count(channel) != 0; }
    TimedEventChannel& GetTimerChannel() { return timer_channel_; }
    TaskChannel& GetTaskChannel() { return task_channel_; }

private:
    enum Operation { kRegister, kUpdate, kUnregister };
    class RegistrationHandler;
    class TimerHandler;
    class RemoveTimerHandler;

    bool Registration(Operation op, EventChannel* channel, PromisePtr promise);
    // One pass whose wait is at most max_wait_msec (-1: no limit).
    void RunPass(int max_wait_msec);
    // How long the next wait may last, given the caller's limit.
    int WaitMsec(int max_wait_msec);

    std::atomic<bool> running_;
    std::atomic<int> exit_code_;
    // Makes Quit's "if running, store the code and stop" one step, so that a
    // late Quit from another thread cannot replace the code of the first.
    qor::ThreadMutex quit_mutex_;
    SelectSelector* selector_;
    std::set<EventChannel*> channels_;
    TimedEventChannel timer_channel_;
    TaskChannel task_channel_;
    Timestamp last_tick_;
    std::atomic<qor::Thread::ThreadId> loop_thread_;
};

}  // namespace EventLoop

#endif
