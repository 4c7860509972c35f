// Rate limit of the log lines of a repeating failure.
#include "RepeatedFailure.h"

#include <map>
#include <memory>

// A gate goes active on its first occurrence and idle again on Clear, with its own mutex guarding
// the state, while ForKey shares one gate per key through a map.
RepeatedFailure::RepeatedFailure(Clock::duration interval) : interval_(interval) {}

RepeatedFailure::Verdict RepeatedFailure::Occurred(unsigned long long& count, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (!active_) {
        active_ = true;
        reported_ = now;
        count_ = 0;
        count = 1;
        return kFirst;
    }
    // With a one-minute interval, a first report at 0 s and calls at 20, 40 and 60 s give quiet,
    // quiet, then a summary counting 3.
    if (now - reported_ < interval_)
        return kQuiet;
    reported_ = now;
    count = count_;
    count_ = 0;
    return kSummary;
}

bool RepeatedFailure::Active()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void RepeatedFailure::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    count_ = 0;
}

RepeatedFailure& RepeatedFailure::ForKey(const std::string& key)
{
    // Never destroyed: threads may still log while the process exits.
    static std::mutex* mutex = new std::mutex;
    static auto* gates = new std::map<std::string, std::unique_ptr<RepeatedFailure>>;
    std::lock_guard<std::mutex> lock(*mutex);
    std::unique_ptr<RepeatedFailure>& gate = (*gates)[key];
    if (!gate)
        gate.reset(new RepeatedFailure());
    // The reference outlives the lock because entries are never erased.
    return *gate;
}
