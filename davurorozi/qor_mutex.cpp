// POSIX implementation of the qor locks.
#include "qor_mutex.h"

#include <sys/time.h>
#include <time.h>

namespace qor {

ThreadMutex::ThreadMutex() { pthread_mutex_init(&mutex_, nullptr); }
ThreadMutex::~ThreadMutex() { pthread_mutex_destroy(&mutex_); }
int ThreadMutex::TryLock() { return pthread_mutex_trylock(&mutex_); }
int ThreadMutex::Lock() { return pthread_mutex_lock(&mutex_); }
int ThreadMutex::Unlock() { return pthread_mutex_unlock(&mutex_); }

ThreadConditionalMutex::ThreadConditionalMutex() { pthread_cond_init(&cond_, nullptr); }
ThreadConditionalMutex::~ThreadConditionalMutex() { pthread_cond_destroy(&cond_); }

// Releases mutex_ while asleep and holds it again on return. POSIX allows spurious wake-ups, so 0
// does not prove that the awaited state holds.
int ThreadConditionalMutex::Wait() { return pthread_cond_wait(&cond_, &mutex_); }

int ThreadConditionalMutex::WaitWithTimeout(unsigned int seconds) {
    // The condition uses the default (wall) clock, so the deadline does too.
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct timespec deadline;
    // The call takes an absolute time: at 100 s and 250000 us, waiting 5 seconds gives tv_sec 105
    // and tv_nsec 250000000.
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(seconds);
    deadline.tv_nsec = static_cast<long>(now.tv_usec) * 1000;
    return pthread_cond_timedwait(&cond_, &mutex_, &deadline);
}

// A signal with no waiter is not remembered, so waiters must test their state under the lock
// before sleeping.
int ThreadConditionalMutex::Signal() { return pthread_cond_signal(&cond_); }
int ThreadConditionalMutex::Broadcast() { return pthread_cond_broadcast(&cond_); }

}  // namespace qor
