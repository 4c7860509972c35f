// Channels of the event loop: a channel owns a descriptor and a handler that
// the loop calls on its thread when the descriptor is ready, and a tick
// handler that the loop calls about every 100 ms. PipeChannel wraps a
// non-blocking pipe; TaskChannel holds the work posted to the loop and wakes
// the loop when work arrives.
#ifndef EVENTLOOP_CHANNEL_H
#define EVENTLOOP_CHANNEL_H

#include <vector>

#include "EventLoopSelector.h"
#include "EventLoopTimestamp.h"
#include "qor_mutex.h"

namespace EventLoop {

class EventLoop;
class EventChannel;

// A callback run on the loop thread.
class EventHandler {
public:
    virtual ~EventHandler() {}
    virtual void Handle(EventLoop& loop, EventChannel& channel, const Timestamp& now) = 0;
};

// A channel registered with a loop. The handler and tick handler belong to
// the channel; the abort flag belongs to someone else (the channel is
// aborted while it is set and non-zero). Used on the loop thread.
class EventChannel : public SelectableChannel {
public:
    EventChannel() : loop_(nullptr), handler_(nullptr), tick_handler_(nullptr), abort_flag_(nullptr) {}
    ~EventChannel() override;
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    Selector::SelectKey GetSelectKey() override = 0;
    // Calls the handler, if any, with (loop, this channel, now).
    virtual void Handle(EventLoop& loop, const Timestamp& now);
    // Calls the tick handler, if any.
    virtual void Tick(EventLoop& loop, const Timestamp& now);
    // Whether the loop must keep ticking for this channel: it has a tick
    // handler or an abort flag (set from other threads, seen at a tick). A
    // loop none of whose channels wants ticks sleeps until something
    // happens. A subclass that overrides Tick overrides this too.
    virtual bool WantsTick() const { return tick_handler_ != nullptr || abort_flag_ != nullptr; }

    EventLoop* GetEventLoop() const { return loop_; }
    void SetEventLoop(EventLoop* loop) { loop_ = loop; }
    EventHandler* GetHandler() const { return handler_; }
    // Deletes the handler it replaces (unless it is the same object).
    void SetHandler(EventHandler* handler);
    EventHandler* GetTickHandler() const { return tick_handler_; }
    void SetTickHandler(EventHandler* handler);
    int* GetAbortFlag() const { return abort_flag_; }
    void SetAbortFlag(int* flag) { abort_flag_ = flag; }
    // The flag's owner may set it from another thread: read atomically.
    bool IsAborted() const { return abort_flag_ != nullptr && __atomic_load_n(abort_flag_, __ATOMIC_ACQUIRE) != 0; }

private:
    EventLoop* loop_;
    EventHandler* handler_;
    EventHandler* tick_handler_;
    int* abort_flag_;
};

// A pipe whose read end is the select key. Owners close it; the destructor
// does not.
class PipeChannel : public EventChannel {
public:
    PipeChannel() {}
    Selector::SelectKey GetSelectKey() override { return read_end_; }

    // Creates the pipe, both ends non-blocking. False if already open or on
    // failure.
    bool Open();
    // Closes both ends; false when not open.
    bool Close();
    bool SetNonBlocking(bool on);
    // The system call's result, or -1 when the end is not valid.
    int Read(char* buffer, int size);
    int Write(const char* buffer, int size);

    Selector::SelectKey GetReadKey() const { return read_end_; }
    Selector::SelectKey GetWriteKey() const { return write_end_; }

private:
    Selector::SelectKey read_end_;
    Selector::SelectKey write_end_;
};

// Work posted to the loop from any thread. The loop drains it in every pass,
// at most kBatchSize handlers per pass, oldest first; each handler is deleted
// right after it ran. It is not registered with the selector: its select key
// is an eventfd that the loop watches as its wake key. A post into an empty
// list (and Wake) makes it readable, so a waiting loop runs the work at once
// instead of finding it at its next time-out.
class TaskChannel : public EventChannel {
public:
    static constexpr size_t kBatchSize = 128;

    TaskChannel();
    // Deletes pending handlers without running them and closes the eventfd.
    ~TaskChannel() override;

    Selector::SelectKey GetSelectKey() override { return wake_; }
    void Handle(EventLoop& loop, const Timestamp& now) override;

    // Any thread. Takes ownership.
    void PushHandler(EventHandler* handler);
    // Any thread. Removes the first pending occurrence without deleting it.
    bool RemoveHandler(EventHandler* handler);
    size_t GetPendingCount();
    // Any thread: makes the select key readable.
    void Wake();
    // Loop thread: makes the select key unreadable again.
    void ClearWake();

private:
    qor::ThreadMutex mutex_;
    std::vector<EventHandler*> pending_;
    Selector::SelectKey wake_;
};

}  // namespace EventLoop

#endif
