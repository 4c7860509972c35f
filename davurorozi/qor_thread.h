// A system thread with a cooperative stop request. A body that loops tests
// IsRunning() to honour Terminate(); destroying a started thread asks it to
// stop and joins it, so such a body must end by itself. The join happens in
// this base destructor, after a subclass's members are gone: a subclass whose
// body uses its own members stops and joins in its own destructor.
#ifndef QOR_THREAD_H
#define QOR_THREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "qor_runnable.h"

namespace qor {

class Thread : public Runnable {
public:
    typedef unsigned long long ThreadId;

    enum State : int32_t {
        kNew = 0,
        kRunning = 1,
        kStopAsked = 2,
        kFinished = 3,
        kJoined = 4,
    };

    Thread();
    // Takes ownership of `runnable` (may be null).
    explicit Thread(Runnable* runnable);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Effective for a later Start. Returns the system result.
    int SetStackSize(unsigned int bytes);
    // 0, or the system error with the state back at new.
    int Start();
    // The thread's body: runs the owned runnable; subclasses override it.
    void Run() override;
    // Stop request: running becomes stop asked, other states stay.
    void Terminate();
    // Waits for the thread; the state becomes joined whatever the result.
    int Join();
    // Detaches the calling thread; meant to be called from the thread's Run.
    int Detach();

    bool IsRunning() const { return state_.load() == kRunning; }
    bool IsFinished() const { return state_.load() == kFinished; }
    bool IsJoined() const { return state_.load() == kJoined; }
    bool IsDetached() const { return detached_.load(); }
    bool Joinable() const { return state_.load() != kJoined && !detached_.load(); }
    int32_t GetState() const { return state_.load(); }
    // The id the thread recorded when it began running; 0 before.
    ThreadId GetId() const { return id_.load(); }

    static ThreadId GetCurrentThreadId();
    static void Yield();

private:
    static void* Trampoline(void* self);

    pthread_t handle_;
    pthread_attr_t attr_;
    std::atomic<ThreadId> id_;
    Runnable* runnable_;
    std::atomic<int32_t> state_;
    std::atomic<bool> detached_;
};

}  // namespace qor

#endif
