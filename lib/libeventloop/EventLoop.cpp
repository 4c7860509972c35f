// The event loop: passes of selection, posted work, ticks and timers.
#include "EventLoop.h"

#include <vector>

#include "EventLoopAssert.h"
#include "Logger.h"

namespace EventLoop {

// Runs channel events, posted work and timers on one thread, pass by pass. A pass waits in the
// selector, handles the active channels, then the posted handlers, and ticks the channels and
// timers once the tick interval is over. Registrations and timer changes touch the loop's own
// state on the loop thread only: a call from another thread is wrapped in a handler and posted
// through task_channel_. A promise carries the outcome back, and the Sync calls wait on it.
static const char* const kComponent = "eventloop_debug";

// Carries a registration change to the loop thread.
class EventLoop::RegistrationHandler : public EventHandler {
public:
    RegistrationHandler(Operation op, EventChannel* channel, PromisePtr promise)
        : op_(op), channel_(channel), promise_(promise) {}
    // Calls Registration again, this time on the loop thread, so it takes the direct path and
    // fills the promise.
    void Handle(EventLoop& loop, EventChannel&, const Timestamp&) override {
        loop.Registration(op_, channel_, promise_);
    }

private:
    Operation op_;
    EventChannel* channel_;
    PromisePtr promise_;
};

// Carries a timer to the loop thread. The timer's handler belongs to the
// loop from the call on, so a loop destroyed before the hand-over deletes it
// here, as it deletes the handlers already pending.
class EventLoop::TimerHandler : public EventHandler {
public:
    TimerHandler(const Timestamp& due, EventHandler* handler, const Timestamp& interval)
        : due_(due), handler_(handler), interval_(interval) {}
    ~TimerHandler() override { delete handler_; }
    void Handle(EventLoop& loop, EventChannel&, const Timestamp&) override {
        EventHandler* handler = handler_;
        // Ownership passes on with the RunAt call, so the pointer is cleared first; otherwise the
        // destructor would delete a handler that the timer channel now holds.
        handler_ = nullptr;
        loop.RunAt(due_, handler, interval_);
    }

private:
    Timestamp due_;
    EventHandler* handler_;
    Timestamp interval_;
};

// Carries a timer's removal to the loop thread. Unlike TimerHandler it doesn't own handler_: the
// pointer only names the timer, and deleting it is left to RemoveTimer.
class EventLoop::RemoveTimerHandler : public EventHandler {
public:
    RemoveTimerHandler(EventHandler* handler, PromisePtr promise) : handler_(handler), promise_(promise) {}
    void Handle(EventLoop& loop, EventChannel&, const Timestamp&) override {
        loop.RemoveTimer(handler_, promise_);
    }

private:
    EventHandler* handler_;
    PromisePtr promise_;
};

// The promise is shared because the caller and the posted handler each hold it, and either may let
// go first.
static EventLoop::PromisePtr NewPromise() { return qor::MakeShared<qor::Promise<bool> >(); }

EventLoop::EventLoop()
    : running_(false),
      exit_code_(0),
      selector_(new SelectSelector()),
      loop_thread_(qor::Thread::GetCurrentThreadId()) {
    selector_->Open();
    selector_->SetWakeKey(task_channel_.GetSelectKey());
    // loop_thread_ is already the constructing thread, so this registers at once and doesn't wait
    // for a pass. Being in channels_ is what lets WaitMsec ask the timer channel whether it wants
    // ticks.
    RegisterSync(&timer_channel_);
}

EventLoop::~EventLoop() {
    selector_->Close();
    delete selector_;
    selector_ = nullptr;
    // The task channel and the timer channel delete their pending handlers.
}

bool EventLoop::IsInLoopThread() const {
    return loop_thread_.load() == qor::Thread::GetCurrentThreadId();
}

int EventLoop::Loop() {
    // The loop may run on another thread than the one that constructed it; from here on, the
    // calling thread counts as the loop thread.
    loop_thread_.store(qor::Thread::GetCurrentThreadId());
    {
        qor::LockGuard guard(quit_mutex_);
        running_.store(true);
    }
    // running_ is read only between passes, so a Quit lets the current pass finish.
    while (running_.load()) {
        RunPass(-1);
    }
    return exit_code_.load();
}

// Leaves loop_thread_ and running_ as they are, so the thread that counts as the loop thread
// doesn't change and Quit has no effect on a loop driven only this way.
void EventLoop::LoopOnce() { RunPass(kPassTimeoutMsec); }

// Gives the time the selector may wait: 0 when work is pending, the caller's limit when no channel
// wants ticks, otherwise the time left until the next tick. A negative limit means no limit.
int EventLoop::WaitMsec(int max_wait_msec) {
    // Work left over from a full batch, or posted before this wait: no wait.
    if (task_channel_.GetPendingCount() != 0) {
        return 0;
    }
    bool wants_tick = false;
    for (EventChannel* channel : channels_) {
        if (channel->WantsTick()) {
            wants_tick = true;
            break;
        }
    }
    if (!wants_tick) {
        return max_wait_msec;
    }
    long long since = (Timestamp::Now() - last_tick_).GetTime();
    long long until_tick = kTickIntervalMsec - since;
    // A clock set back makes `since` negative: wait one interval, not longer.
    if (until_tick > kTickIntervalMsec) until_tick = kTickIntervalMsec;
    if (until_tick < 0) until_tick = 0;
    // The shorter wait wins. With 40 ms left until the tick, a limit of 10 gives 10, while a limit
    // of -1 gives 40.
    if (max_wait_msec >= 0 && until_tick > max_wait_msec) until_tick = max_wait_msec;
    return static_cast<int>(until_tick);
}

void EventLoop::RunPass(int max_wait_msec) {
    std::vector<SelectableChannel*> active = selector_->Wait(WaitMsec(max_wait_msec));
    // The wake-up is cleared before the posted handlers run, not after, so that clearing can't
    // wipe out one raised while they run.
    if (selector_->TakeWoken()) {
        task_channel_.ClearWake();
    }
    // Taken after the wait, and one value serves the whole pass: the handlers, the tick test and
    // last_tick_ all use it.
    Timestamp now = Timestamp::Now();

    for (SelectableChannel* selectable : active) {
        EventChannel* channel = static_cast<EventChannel*>(selectable);
        LF_DEBUG(kComponent, "Handle active channel: %p", static_cast<void*>(channel));
        if (channel->IsAborted()) {
            LF_DEBUG(kComponent, "Make abort channel: %p", static_cast<void*>(channel));
            // This runs on the loop thread, so the channel has left the selector and channels_
            // before its handler sees kOpAborted.
            Unregister(channel);
            channel->SetActiveOps(channel->GetActiveOps() | kOpAborted);
        }
        channel->Handle(*this, now);
    }

    task_channel_.Handle(*this, now);

    if ((now - last_tick_).GetTime() >= kTickIntervalMsec) {
        // Works on a copy, because Unregister below, or a handler, may change channels_ during the
        // walk.
        std::vector<EventChannel*> channels(channels_.begin(), channels_.end());
        for (EventChannel* channel : channels) {
            if (channel->GetEffectiveOps() != 0 && channel->IsAborted()) {
                LF_DEBUG(kComponent, "Handle abort channel: %p", static_cast<void*>(channel));
                Unregister(channel);
                // The selector reported nothing for this channel here, so kOpRead is added along
                // with kOpAborted. A channel with no effective operations goes to the Tick branch
                // even when aborted.
                channel->SetActiveOps(channel->GetActiveOps() | kOpAborted | kOpRead);
                channel->Handle(*this, now);
            } else {
                channel->Tick(*this, now);
            }
        }
        timer_channel_.Tick(*this, now);
        last_tick_ = now;
    }
}

void EventLoop::Quit(int code) {
    // Keeps the test and the two stores together. The first Quit decides the exit code; a later
    // one, or one made before Loop has started, finds running_ false and changes nothing.
    qor::LockGuard guard(quit_mutex_);
    if (running_.load()) {
        // Stored before running_ is cleared, so that Loop finds the code in place when it leaves.
        exit_code_.store(code);
        running_.store(false);
        // A loop waiting without a time limit must see it.
        task_channel_.Wake();
    }
}

bool EventLoop::Register(EventChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't register null channel");
    // Nobody waits on this promise. Called from another thread, true means only that the change
    // was posted; RegisterSync gives the real result.
    return Register(channel, NewPromise());
}

bool EventLoop::Update(EventChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't update null channel");
    return Update(channel, NewPromise());
}

bool EventLoop::Unregister(EventChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't unreigster null channel");
    return Unregister(channel, NewPromise());
}

bool EventLoop::RegisterSync(EventChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't register null channel");
    PromisePtr promise = NewPromise();
    Register(channel, promise);
    // On the loop thread the promise is already filled here. From another thread it is filled by a
    // later pass, so the loop has to be running passes for this to return.
    return promise->Get();
}

bool EventLoop::UpdateSync(EventChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't update null channel");
    PromisePtr promise = NewPromise();
    Update(channel, promise);
    return promise->Get();
}

bool EventLoop::UnregisterSync(EventChannel* channel) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't unreigster null channel");
    PromisePtr promise = NewPromise();
    Unregister(channel, promise);
    return promise->Get();
}

bool EventLoop::Register(EventChannel* channel, PromisePtr promise) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't register null channel");
    return Registration(kRegister, channel, promise);
}

bool EventLoop::Update(EventChannel* channel, PromisePtr promise) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't update null channel");
    return Registration(kUpdate, channel, promise);
}

bool EventLoop::Unregister(EventChannel* channel, PromisePtr promise) {
    EVENTLOOP_ASSERT(channel != NULL, "Can't unreigster null channel");
    return Registration(kUnregister, channel, promise);
}

bool EventLoop::Registration(Operation op, EventChannel* channel, PromisePtr promise) {
    if (!IsInLoopThread()) {
        RunInLoop(new RegistrationHandler(op, channel, promise));
        return true;
    }
    bool ok = false;
    switch (op) {
    case kRegister:
        LF_DEBUG(kComponent, "Register channel: %p", static_cast<void*>(channel));
        channel->SetEventLoop(this);
        ok = selector_->Register(channel);
        // Only a channel the selector accepted enters channels_, so a refused one gets no ticks
        // and a later Update on it fails.
        if (ok) {
            channels_.insert(channel);
        }
        break;
    case kUpdate:
        LF_DEBUG(kComponent, "Update channel: %p", static_cast<void*>(channel));
        if (channels_.count(channel) == 0) {
            LF_ERROR(kComponent, "Can't find channel %p in event loop", static_cast<void*>(channel));
            ok = false;
        } else {
            ok = selector_->Update(channel);
        }
        break;
    case kUnregister:
        LF_DEBUG(kComponent, "Unregister channel: %p", static_cast<void*>(channel));
        channels_.erase(channel);
        ok = selector_->Unregister(channel);
        break;
    }
    // Set on failure too, since a Sync caller on another thread is waiting for it.
    promise->Set(ok);
    return ok;
}

void EventLoop::RunInLoop(EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    // Posts even when called on the loop thread, so the handler runs from the task channel and not
    // inside this call.
    task_channel_.PushHandler(handler);
}

void EventLoop::RunAt(const Timestamp& due, EventHandler* handler, const Timestamp& interval) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    if (IsInLoopThread()) {
        timer_channel_.RunAt(due, handler, interval);
    } else {
        RunInLoop(new TimerHandler(due, handler, interval));
    }
}

void EventLoop::RunEvery(const Timestamp& interval, EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    // The first run is due now, not after one interval.
    RunAt(Timestamp::Now(), handler, interval);
}

void EventLoop::RunAfter(const Timestamp& delay, EventHandler* handler, bool delete_after) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    // The interval carries delete_after here, not a period: zero when the handler is to be deleted
    // after its run, negative when it is to be kept.
    RunAt(Timestamp::Now() + delay, handler, Timestamp(delete_after ? 0 : -1, 0));
}

void EventLoop::RemoveTimer(EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    RemoveTimer(handler, NewPromise());
}

void EventLoop::RemoveTimer(EventHandler* handler, PromisePtr promise) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    if (!IsInLoopThread()) {
        RunInLoop(new RemoveTimerHandler(handler, promise));
        return;
    }
    // The handler is deleted only if the timer channel gave it up, so the caller must not use it
    // afterwards. The promise is set to true either way: it says the request was processed, not
    // that a timer was found.
    if (timer_channel_.RemoveHandler(handler)) {
        delete handler;
    }
    promise->Set(true);
}

void EventLoop::RemoveTimerSync(EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    PromisePtr promise = NewPromise();
    RemoveTimer(handler, promise);
    promise->Get();
}

}  // namespace EventLoop
