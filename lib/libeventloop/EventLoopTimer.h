// The loop's timer channel: handlers due at wall-clock times, run on the
// loop thread from the loop's tick (so no finer than the tick, about every
// 100 ms). An entry runs in the first tick later than its due time.
//
// Interval milliseconds decide what happens after a handler ran: > 0 it is
// scheduled again at the tick's time plus the interval; 0 it is deleted;
// < 0 it is left to its owner. A pending handler belongs to this channel
// whatever its interval: removal and destruction delete it. A handler has at
// most one pending entry at a time.
//
// Used on the loop thread only; EventLoop posts from other threads.
#ifndef EVENTLOOP_TIMER_H
#define EVENTLOOP_TIMER_H

#include <set>
#include <utility>

#include "EventLoopChannel.h"

namespace EventLoop {

class TimedEventChannel : public EventChannel {
public:
    class TimeTask {
    public:
        TimeTask() : handler_(nullptr) {}
        TimeTask(EventHandler* handler, const Timestamp& interval) : handler_(handler), interval_(interval) {}
        EventHandler* GetHandler() const { return handler_; }
        const Timestamp& GetInterval() const { return interval_; }
        // Ordered and compared by handler address only.
        bool operator<(const TimeTask& o) const { return handler_ < o.handler_; }
        bool operator==(const TimeTask& o) const { return handler_ == o.handler_; }

    private:
        EventHandler* handler_;
        Timestamp interval_;
    };

    typedef std::pair<Timestamp, TimeTask> Entry;

    TimedEventChannel();
    // Deletes every pending handler without running it; closes the pipe.
    ~TimedEventChannel() override;

    Selector::SelectKey GetSelectKey() override { return pipe_.GetSelectKey(); }
    void Tick(EventLoop& loop, const Timestamp& now) override;
    // Ticks are needed while a timer is pending.
    bool WantsTick() const override { return !pending_.empty(); }

    // An entry with the same due time and handler already pending stays and
    // the new one is dropped.
    void RunAt(const Timestamp& due, EventHandler* handler, const Timestamp& interval);
    // Removes the earliest entry of `handler` without deleting it.
    bool RemoveHandler(EventHandler* handler);
    size_t GetPendingCount() const { return pending_.size(); }

private:
    std::set<Entry> pending_;
    PipeChannel pipe_;
};

}  // namespace EventLoop

#endif
