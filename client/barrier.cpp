// Barrier: abort confirmation of several tasks.
#include "Barrier.h"

#include "Logger.h"

namespace {
const char kComponent[] = "worker_debug";
}

void Barrier::Increase(int worker) {
    mutex_.Lock();
    ++count_;
    mutex_.Unlock();
    LF_INFO(kComponent, "Worker (%d): Register barrier.", worker);
}

void Barrier::Signal(int worker) {
    mutex_.Lock();
    --count_;
    mutex_.Signal();
    mutex_.Unlock();
    // The waiter may have destroyed the barrier by now: the line uses only
    // the argument.
    LF_INFO(kComponent, "Worker (%d): Reach barrier.", worker);
}

void Barrier::Wait() {
    mutex_.Lock();
    while (count_ != 0)
        mutex_.Wait();
    mutex_.Unlock();
}
