// Wall-clock microsecond stopwatch.
#include "qor_elapsed_timer.h"

#include <sys/time.h>

namespace qor {

static int64_t NowMicros() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Widened to 64 bits before multiplying, so the product cannot overflow a narrower time_t; 2 s
    // and 5 us give 2000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000 + static_cast<int64_t>(now.tv_usec);
}

void ElapsedTimer::start() { start_ = NowMicros(); }

int64_t ElapsedTimer::usElapsed() const {
    if (start_ < 0) {
        return -1;
    }
    return NowMicros() - start_;
}

}  // namespace qor
