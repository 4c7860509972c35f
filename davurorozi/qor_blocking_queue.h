// A queue whose Pop waits once for an item. Used by the thread pool for its
// runnables. Pop never waits a second time: a broadcast or any wake-up that
// finds the queue empty ends the call with false, which is how the pool
// wakes its workers to look at their stop request.
#ifndef QOR_BLOCKING_QUEUE_H
#define QOR_BLOCKING_QUEUE_H

#include <cstddef>
#include <deque>

#include "qor_mutex.h"

namespace qor {

template <class T>
class BlockingQueue {
public:
    BlockingQueue() {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    void Push(const T& item) {
        LockGuard guard(mutex_);
        items_.push_back(item);
        mutex_.Signal();
    }

    bool Pop(T& item) {
        LockGuard guard(mutex_);
        if (items_.empty()) {
            if (mutex_.Wait() != 0 || items_.empty()) {
                return false;
            }
        }
        item = items_.front();
        items_.pop_front();
        return true;
    }

    bool Pop(T& item, int seconds) {
        LockGuard guard(mutex_);
        if (items_.empty()) {
            unsigned int wait = seconds > 0 ? static_cast<unsigned int>(seconds) : 0u;
            if (mutex_.WaitWithTimeout(wait) != 0 || items_.empty()) {
                return false;
            }
        }
        item = items_.front();
        items_.pop_front();
        return true;
    }

    // Pop that waits without a time limit, unless `stop()` is true when
    // it looks: `stop` is read under the queue's lock, so a stop request
    // followed by Broadcast is never missed between the look and the wait.
    template <typename Stop>
    bool PopUnless(T& item, Stop stop) {
        LockGuard guard(mutex_);
        if (items_.empty()) {
            if (stop() || mutex_.Wait() != 0 || items_.empty()) {
                return false;
            }
        }
        item = items_.front();
        items_.pop_front();
        return true;
    }

    // Wakes every waiter; each finds the queue as it is and returns.
    void Broadcast() {
        LockGuard guard(mutex_);
        mutex_.Broadcast();
    }

    std::size_t Size() {
        LockGuard guard(mutex_);
        return items_.size();
    }

    bool Empty() {
        LockGuard guard(mutex_);
        return items_.empty();
    }

private:
    std::deque<T> items_;
    ThreadConditionalMutex mutex_;
};

}  // namespace qor

#endif
