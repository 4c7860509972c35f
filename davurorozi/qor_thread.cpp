// POSIX implementation of qor::Thread.
#include "qor_thread.h"

#include <errno.h>
#include <sched.h>

namespace qor {

Thread::Thread() : Thread(nullptr) {}

Thread::Thread(Runnable* runnable)
    : handle_(), id_(0), runnable_(runnable), state_(kNew), detached_(false) {
    pthread_attr_init(&attr_);
}

Thread::~Thread() {
    int32_t state = state_.load();
    if ((state == kRunning || state == kStopAsked || state == kFinished) && !detached_.load()) {
        Terminate();
        pthread_join(handle_, nullptr);
        state_.store(kJoined);
    }
    delete runnable_;
    pthread_attr_destroy(&attr_);
}

int Thread::SetStackSize(unsigned int bytes) {
    return pthread_attr_setstacksize(&attr_, bytes);
}

int Thread::Start() {
    // Running is set first so that the body sees it from its first test.
    state_.store(kRunning);
    int rc = pthread_create(&handle_, &attr_, &Thread::Trampoline, this);
    if (rc != 0) {
        state_.store(kNew);
    }
    return rc;
}

void* Thread::Trampoline(void* self) {
    Thread* thread = static_cast<Thread*>(self);
    thread->id_.store(GetCurrentThreadId());
    thread->Run();
    thread->state_.store(kFinished);
    return nullptr;
}

void Thread::Run() {
    if (runnable_ != nullptr) {
        runnable_->Run();
    }
}

void Thread::Terminate() {
    int32_t expected = kRunning;
    state_.compare_exchange_strong(expected, kStopAsked);
}

int Thread::Join() {
    // A handle that was never created, or was joined already, must not reach
    // pthread_join (undefined behaviour there); report it like the system would.
    int32_t state = state_.load();
    int rc;
    if (state == kNew) {
        rc = ESRCH;
    } else if (state == kJoined) {
        rc = EINVAL;
    } else {
        rc = pthread_join(handle_, nullptr);
    }
    state_.store(kJoined);
    return rc;
}

int Thread::Detach() {
    int rc = pthread_detach(pthread_self());
    if (rc == 0) {
        detached_.store(true);
    }
    return rc;
}

Thread::ThreadId Thread::GetCurrentThreadId() {
    return static_cast<ThreadId>(pthread_self());
}

void Thread::Yield() { sched_yield(); }

}  // namespace qor
