// Barrier: the counting rendezvous with which a coordinator asks several
// tasks to give up their current work and waits until each has confirmed.
// The coordinator counts every task in (Increase) before it waits; each task
// confirms once (Signal) at its next safe point and forgets the barrier.
// Signal touches the barrier only while it holds the mutex, so the waiter may
// destroy the barrier as soon as Wait returns. It serves one round.
//
// Thread safety: Increase, Signal and Wait may be called from any thread;
// one waiter.
#ifndef CLIENT_BARRIER_H
#define CLIENT_BARRIER_H

#include "qor_mutex.h"

class Barrier {
public:
    Barrier() : count_(0) {}
    Barrier(const Barrier&) = delete;
    Barrier& operator=(const Barrier&) = delete;

    // Count + 1. The worker id is used only in the log line.
    void Increase(int worker);
    // Count - 1 and wake the waiter.
    void Signal(int worker);
    // Blocks until the count is 0.
    void Wait();

private:
    qor::ThreadConditionalMutex mutex_;
    int count_;
};

#endif
