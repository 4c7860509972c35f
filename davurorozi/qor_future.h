// A one-shot result shared between a producer (Promise) and any number of
// waiters (Future copies): set once, Get waits until it is set.
#ifndef QOR_FUTURE_H
#define QOR_FUTURE_H

#include "qor_mutex.h"
#include "qor_shared_pointer.h"

namespace qor {

template <class T>
class Future {
public:
    Future()
        : mutex_(MakeShared<ThreadConditionalMutex>()),
          value_(MakeShared<T>()),
          ready_(MakeShared<bool>(false)) {}

    // Stores the value, marks it ready and wakes every waiter.
    void Set(const T& value) {
        LockGuard guard(*mutex_);
        *value_ = value;
        *ready_ = true;
        mutex_->Broadcast();
    }

    // Waits until a value was set, then returns it.
    T Get() const {
        LockGuard guard(*mutex_);
        while (!*ready_) {
            mutex_->Wait();
        }
        return *value_;
    }

    bool IsReady() const {
        LockGuard guard(*mutex_);
        return *ready_;
    }

private:
    SharedPointer<ThreadConditionalMutex> mutex_;
    SharedPointer<T> value_;
    SharedPointer<bool> ready_;
};

// What producers hold; the same shared state as the futures it hands out.
template <class T>
class Promise : public Future<T> {
public:
    Future<T> GetFuture() const { return *this; }
};

}  // namespace qor

#endif
