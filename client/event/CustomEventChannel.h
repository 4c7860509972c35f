// The event-loop channel at the base of every event pool: readable while the
// pool may have work. A pool writes one byte into the channel's pipe when
// work may have become available and reads one back for every event it hands
// out, so select() sees the channel readable exactly while bytes remain.
//
// Thread safety: ProduceReadable may be called from any thread and
// ConsumeReadable from the pulling thread; single-byte pipe writes and reads
// are atomic, so the channel adds no lock. Each pool guards its own content.
#ifndef CLIENT_EVENT_CUSTOM_EVENT_CHANNEL_H
#define CLIENT_EVENT_CUSTOM_EVENT_CHANNEL_H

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

    // Writes the byte "1"; the write's result (1, or -1 without a pipe or on
    // failure; a full pipe fails harmlessly as the channel is readable).
    int ProduceReadable();
    // Reads one byte, or up to 256 when draining; never blocks.
    void ConsumeReadable(bool drain);

private:
    EventLoop::PipeChannel pipe_;
};

#endif
