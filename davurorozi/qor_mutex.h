// Locks of the qor threading layer: an abstract mutex, its POSIX
// implementation, a mutex with a condition variable and a scope guard.
// Every operation returns 0 or the platform's error number unchanged.
#ifndef QOR_MUTEX_H
#define QOR_MUTEX_H

#include <pthread.h>

namespace qor {

class Mutex {
public:
    virtual ~Mutex() {}
    virtual int TryLock() = 0;
    virtual int Lock() = 0;
    virtual int Unlock() = 0;
};

// A plain, non-recursive system mutex.
class ThreadMutex : public Mutex {
public:
    ThreadMutex();
    ~ThreadMutex() override;
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    int TryLock() override;  // EBUSY when taken
    int Lock() override;
    int Unlock() override;

protected:
    pthread_mutex_t mutex_;
};

// A mutex with one condition variable. The caller holds the lock around
// Wait and WaitWithTimeout.
class ThreadConditionalMutex : public ThreadMutex {
public:
    ThreadConditionalMutex();
    ~ThreadConditionalMutex() override;

    int Wait();
    // Waits at most `seconds` whole seconds from now (wall clock); 0 when
    // woken, ETIMEDOUT when the deadline passed.
    int WaitWithTimeout(unsigned int seconds);
    int Signal();
    int Broadcast();

private:
    pthread_cond_t cond_;
};

// Holds a mutex for the lifetime of the guard.
class LockGuard {
public:
    explicit LockGuard(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    virtual ~LockGuard() { mutex_.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace qor

#endif
