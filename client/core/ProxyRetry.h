// ProxyRetry: tries one connection's proxy again on a thread of its own
// while the connection runs on a route found only without it, as soon as
// the try is due (ConnectionManager::retryBypassedProxy, once a minute).
// Not on the long poller's thread: the server holds a poll with nothing new
// for minutes, and a poller in a back-off would put the proxy's return off
// as long. It rests until the next try is due, a minute while the proxy
// works: an idle engine does not wake for it more often.
//
// Thread safety: DoTask runs on the task's own thread; Pause, Resume and
// Stop come from the control thread (through LongPollManager). A try holds
// `trying_` from its look at the state to its end; the abort flag is read by
// the try in progress through its address.
#ifndef LOFTRA_CORE_PROXYRETRY_H
#define LOFTRA_CORE_PROXYRETRY_H

#include <cstdint>
#include <mutex>

#include "Task.h"

class ProxyRetry : public Task {
public:
    explicit ProxyRetry(uint64_t connectionId);

    // Returns once no try is in progress (the one running is aborted): a
    // reload of the connection's settings, which pauses it, must not meet a
    // search begun with the old ones.
    int Pause() override;
    // Also ends a try in progress.
    int Stop() override;
    void DoTask() override;

private:
    uint64_t connection_id_;
    int abort_flag_ = 0;
    std::mutex trying_;
};

#endif  // LOFTRA_CORE_PROXYRETRY_H
