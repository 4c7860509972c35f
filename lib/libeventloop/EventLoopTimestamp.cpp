// Time stamps from the calendar clock.
#include "EventLoopTimestamp.h"

#include <cstdio>

namespace EventLoop {

// Splits a timespec into whole milliseconds and the nanoseconds left over, and prints both: 5 s
// and 1234567 ns become 5001 ms and 234567 ns.
Timestamp::Timestamp(const timespec& ts)
    : milliseconds_(static_cast<long long>(ts.tv_sec) * 1000 + static_cast<long long>(ts.tv_nsec) / 1000000),
      nanoseconds_(static_cast<long long>(ts.tv_nsec) % 1000000) {}

Timestamp Timestamp::Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return Timestamp(ts);
}

std::string Timestamp::ToString() const {
    // Two 20-character numbers, 35 fixed characters and the terminator need 76 bytes.
    char text[96];
    snprintf(text, sizeof(text), "{\"milliseconds\": %lld, \"nanoseconds\": %lld}", milliseconds_, nanoseconds_);
    return text;
}

}  // namespace EventLoop
