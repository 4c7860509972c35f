// RepeatedFailure: keeps a failure that repeats (a server that is down, a
// daemon that is missing) from filling the log. Its first occurrence is
// logged in full; later ones are counted and reported at most once per
// interval (a minute), with how many there were since the last report. When
// the failure ends (Clear), the next one is logged in full again.
//
// Thread safety: every operation may be called from any thread.
#ifndef LOFTRA_LIBLOGGER_REPEATEDFAILURE_H
#define LOFTRA_LIBLOGGER_REPEATEDFAILURE_H

#include <chrono>
#include <mutex>
#include <string>

class RepeatedFailure {
public:
    using Clock = std::chrono::steady_clock;
    enum Verdict {
        kQuiet = 0,    // counted, nothing to log
        kFirst = 1,    // the first occurrence: log it
        kSummary = 2,  // an interval passed: log it with the count
    };

    explicit RepeatedFailure(Clock::duration interval = std::chrono::minutes(1));
    RepeatedFailure(const RepeatedFailure&) = delete;
    RepeatedFailure& operator=(const RepeatedFailure&) = delete;

    // Counts one occurrence at `now`. With kSummary, `count` is the number
    // of occurrences since the last one logged, this one included.
    Verdict Occurred(unsigned long long& count, Clock::time_point now = Clock::now());
    // True while the failure goes on (it occurred and was not cleared).
    bool Active();
    // The failure ended.
    void Clear();

    // The process-wide gate of a failure known by `key` (for example a
    // server's address), made on first use and never destroyed: for places
    // that keep no state of their own between attempts.
    static RepeatedFailure& ForKey(const std::string& key);

private:
    std::mutex mutex_;
    const Clock::duration interval_;
    bool active_ = false;
    Clock::time_point reported_;
    unsigned long long count_ = 0;
};

// Logs with LOG (LF_ERROR, LF_WARNING, ...) under a RepeatedFailure: the line
// itself at the first occurrence, then at most once per interval, followed
// by a line saying how many times it happened since its last report.
#define LF_REPEATED(gate, LOG, component, fmt, ...)                                                    \
    do {                                                                                              \
        unsigned long long lf_repeated_count_ = 0;                                                    \
        const RepeatedFailure::Verdict lf_repeated_verdict_ = (gate).Occurred(lf_repeated_count_);     \
        if (lf_repeated_verdict_ != RepeatedFailure::kQuiet) {                                        \
            LOG(component, fmt, ##__VA_ARGS__);                                                       \
            if (lf_repeated_verdict_ == RepeatedFailure::kSummary)                                    \
                LOG(component, "(the line above: %llu times since its last report)", lf_repeated_count_); \
        }                                                                                             \
    } while (0)

#endif  // LOFTRA_LIBLOGGER_REPEATEDFAILURE_H
