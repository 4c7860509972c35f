// Wall-clock time stamps of the event loop: milliseconds since the epoch and
// the nanoseconds below one millisecond, kept as two separate fields.
// Arithmetic works on each field alone (no carry between them), so a sum may
// hold nanoseconds of a million or more; comparisons are lexicographic.
#ifndef EVENTLOOP_TIMESTAMP_H
#define EVENTLOOP_TIMESTAMP_H

#include <time.h>

#include <string>

namespace EventLoop {

class Timestamp {
public:
    Timestamp() : milliseconds_(0), nanoseconds_(0) {}
    Timestamp(long long milliseconds, long long nanoseconds)
        : milliseconds_(milliseconds), nanoseconds_(nanoseconds) {}
    explicit Timestamp(const timespec& ts);

    // The calendar clock now.
    static Timestamp Now();

    long long GetTime() const { return milliseconds_; }
    void SetTime(long long milliseconds) { milliseconds_ = milliseconds; }
    long long GetNanos() const { return nanoseconds_; }
    void SetNanos(long long nanoseconds) { nanoseconds_ = nanoseconds; }

    Timestamp After(const Timestamp& d) const {
        return Timestamp(milliseconds_ + d.milliseconds_, nanoseconds_ + d.nanoseconds_);
    }
    Timestamp Before(const Timestamp& d) const {
        return Timestamp(milliseconds_ - d.milliseconds_, nanoseconds_ - d.nanoseconds_);
    }
    Timestamp operator+(const Timestamp& d) const { return After(d); }
    Timestamp operator-(const Timestamp& d) const { return Before(d); }

    bool operator==(const Timestamp& o) const {
        return milliseconds_ == o.milliseconds_ && nanoseconds_ == o.nanoseconds_;
    }
    bool operator!=(const Timestamp& o) const { return !(*this == o); }
    bool operator<(const Timestamp& o) const {
        return milliseconds_ != o.milliseconds_ ? milliseconds_ < o.milliseconds_
                                                : nanoseconds_ < o.nanoseconds_;
    }
    bool operator>(const Timestamp& o) const { return o < *this; }
    bool operator<=(const Timestamp& o) const { return !(o < *this); }
    bool operator>=(const Timestamp& o) const { return !(*this < o); }

    // {"milliseconds": <ms>, "nanoseconds": <ns>}
    std::string ToString() const;

private:
    long long milliseconds_;
    long long nanoseconds_;
};

}  // namespace EventLoop

#endif
