// The event-loop channel at the base of every event pool: readable while the
// pool may have work. A pool signals when work may have become available and
// takes one signal back for every event it hands out, so select() sees the
// channel readable exactly while signals remain. The signals are counted
// here; the pipe holds one byte while any remain, so a busy pool costs no
// system call per event.
//
// Thread safety: ProduceReadable and ConsumeReadable may be called from any
// thread (the count has its own lock). Each pool guards its own content.
#ifndef CLIENT_EVENT_CUSTOM_EVENT_CHANNEL_H
#define CLIENT_EVENT_CUSTOM_EVENT_CHANNEL_H

#include <cstdint>
#include <mutex>

#include "EventLoopChannel.h"

class EventHandle;

class CustomEventChannel : public EventLoop::EventChannel {
public:
    // Opens the pipe and asks for readability; without a pipe (logged) the
    // channel never becomes readable.
    CustomEventChannel();
    ~CustomEventChannel() override;

    EventLoop::Selector::SelectKey GetSelectKey() override { return pipe_.GetSelectKey(); }

    // True when the pool took the event in.
    virtual bool PushEvent(const EventHandle& event) = 0;
    // True when an event was moved into the handle.
    virtual bool PullEvent(EventHandle& event) = 0;
    // The pool forgets the finished event.
    virtual bool DoneEvent(const EventHandle& event) = 0;
    // The pool puts the event back for a retry.
    virtual bool RedoEvent(const EventHandle& event) = 0;

    // Adds a signal: 1, or -1 without a pipe or when its byte cannot be
    // written (the channel then stays unreadable).
    int ProduceReadable();
    // Takes one signal, or all when draining; never blocks.
    void ConsumeReadable(bool drain);
    // The signals not yet taken.
    uint64_t PendingSignals();

private:
    EventLoop::PipeChannel pipe_;
    std::mutex lock_;
    uint64_t signals_ = 0;  // the pipe holds one byte exactly while this is above 0
};

#endif
