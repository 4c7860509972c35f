// A microsecond stopwatch on the wall clock.
#ifndef QOR_ELAPSED_TIMER_H
#define QOR_ELAPSED_TIMER_H

#include <cstdint>

namespace qor {

class ElapsedTimer {
public:
    ElapsedTimer() : start_(-1) {}
    void start();
    // Microseconds since start(); -1 if the timer was never started.
    int64_t usElapsed() const;

private:
    int64_t start_;
};

}  // namespace qor

#endif
