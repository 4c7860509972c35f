// Timers run from the event loop's tick.
#include "EventLoopTimer.h"

#include <vector>

#include "EventLoopAssert.h"
#include "Logger.h"

namespace EventLoop {

// Keeps pending timers in a set ordered by due time, then by handler address, and runs the due
// ones from Tick. The pipe gives the channel a valid select key, but no code here writes to it, so
// timers depend on ticks and not on readiness.
TimedEventChannel::TimedEventChannel() {
    if (!pipe_.Open()) {
        LF_CRIT("eventloop_debug", "Failed to open pipe.");
    }
    SetInterestOps(kOpRead);
}

TimedEventChannel::~TimedEventChannel() {
    for (const Entry& entry : pending_) {
        delete entry.second.GetHandler();
    }
    pending_.clear();
    pipe_.Close();
}

void TimedEventChannel::RunAt(const Timestamp& due, EventHandler* handler, const Timestamp& interval) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't run null handler");
    pending_.insert(Entry(due, TimeTask(handler, interval)));
}

bool TimedEventChannel::RemoveHandler(EventHandler* handler) {
    EVENTLOOP_ASSERT(handler != NULL, "Can't remove null handler");
    // The set is ordered by due time, so finding a handler takes a full scan.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.GetHandler() == handler) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

void TimedEventChannel::Tick(EventLoop& loop, const Timestamp& now) {
    // Everything ordered before (now, no handler): due strictly before now.
    auto end = pending_.lower_bound(Entry(now, TimeTask()));
    // Copied out first, so handlers may add or remove timers while the batch runs.
    std::vector<Entry> batch(pending_.begin(), end);
    pending_.erase(pending_.begin(), end);
    for (const Entry& entry : batch) {
        const TimeTask& task = entry.second;
        task.GetHandler()->Handle(loop, *this, now);
        // Only milliseconds count: an interval of 0 ms and 500000 ns is taken as 0.
        long long period = task.GetInterval().GetTime();
        if (period > 0) {
            // Counted from this tick: due 1000, interval 250, run at 1090 gives 1340, not 1250.
            pending_.insert(Entry(now + task.GetInterval(), task));
        } else if (period == 0) {
            delete task.GetHandler();
        }
    }
}

}  // namespace EventLoop
