// ProxyRetry: tries one connection's proxy again on a thread of its own
// while the connection runs on a route found only without it, as soon as
// the try is due (ConnectionManager::retryBypassedProxy, once a minute).
// Not on the long poller's thread: the server holds a poll with nothing new
// for minutes, and a poller in a back-off would put the proxy's return off
// as long. While the proxy works it rests until a search marks the proxy
// bypassed (Wake): an idle engine does not wake for it.
//
// Thread safety: DoTask runs on the task's own thread; Pause, Resume and
// Stop come from the control thread (through LongPollManager), Wake from
// any search's thread. A try holds `trying_` from its look at the state to
// its end; the abort flag is read by the try in progress through its
// address. The registry of live tasks has a lock of its own, taken last.
#ifndef LOFTRA_CORE_PROXYRETRY_H
#define LOFTRA_CORE_PROXYRETRY_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Task.h"

class ProxyRetry : public Task {
public:
    // The rest while nothing is bypassed, a wake ending it sooner.
    static constexpr unsigned kIdleRest = 86400;  // seconds

    explicit ProxyRetry(uint64_t connectionId);
    ~ProxyRetry() override;

    // Returns once no try is in progress (the one running is aborted): a
    // reload of the connection's settings, which pauses it, must not meet a
    // search begun with the old ones.
    int Pause() override;
    // Also ends a try in progress.
    int Stop() override;
    void DoTask() override;

    // The connection's proxy was just marked bypassed: its task counts the
    // minute to the first try from now.
    static void Wake(uint64_t connectionId);

private:
    uint64_t connection_id_;
    int abort_flag_ = 0;
    std::atomic<bool> woken_{false};
    std::mutex trying_;
};

#endif  // LOFTRA_CORE_PROXYRETRY_H
