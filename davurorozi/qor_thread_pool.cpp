// The scalable thread pool and its workers.
#include "qor_thread_pool.h"

#include <unistd.h>

#include <algorithm>

namespace qor {

// Takes and runs runnables until told to stop. The pool lock is not held while waiting in
// PopUnless, which gets the stop test as its predicate: Terminate followed by a Broadcast can thus
// end the wait on an empty queue.
void ScalableThreadPool::WorkerThread::Run() {
    while (IsRunning()) {
        Runnable* runnable = nullptr;
        if (pool_->queue_->PopUnless(runnable, [this] { return !IsRunning(); })) {
            // Taken even if a stop request arrived meanwhile: run it, so that
            // nothing queued is lost, and notice the request at the next test.
            pool_->MoveToActiveThreadList(this);
            runnable->Run();
            delete runnable;
            pool_->MoveToIdleThreadList(this);
        }
    }
    // Must stay the last use of the pool. From here on another thread may hold the pool lock while
    // joining this worker, so taking that lock again would deadlock.
    pool_->RemoveFromThreadList(this);
}

ScalableThreadPool::ScalableThreadPool(unsigned int min_threads, unsigned int max_threads)
    : min_threads_(min_threads),
      max_threads_(max_threads),
      queue_(new BlockingQueue<Runnable*>()) {
    // The queue already exists at this point, since a worker may wait on it as soon as it starts.
    LockGuard guard(lock_);
    for (unsigned int i = 0; i < min_threads_; ++i) {
        CreateOneWorkerThread();
    }
}

ScalableThreadPool::~ScalableThreadPool() {
    // The workers wait inside the queue, so they must be gone before it is drained and deleted.
    TerminateAll();
    Runnable* runnable = nullptr;
    while (!queue_->Empty()) {
        if (queue_->Pop(runnable)) {
            delete runnable;
        }
    }
    delete queue_;
}

bool ScalableThreadPool::Run(Runnable* runnable) {
    LockGuard guard(lock_);
    // With a minimum of 2, an empty queue and 5 idle workers, a new runnable makes 3 of them stop.
    if (idle_threads_.empty() && all_threads_.size() < max_threads_) {
        CreateOneWorkerThread();
    } else if (queue_->Empty() && idle_threads_.size() > min_threads_) {
        TerminateIdleThreads(static_cast<int>(idle_threads_.size() - min_threads_));
    }
    CleanUpDeadThreads();
    queue_->Push(runnable);
    return true;
}

int ScalableThreadPool::TerminateAll() {
    {
        LockGuard guard(lock_);
        for (Thread* worker : all_threads_) {
            worker->Terminate();
        }
    }
    // The lock is released between rounds because each worker needs it to take itself off the
    // lists. An empty all_threads_ means that the workers are done with the pool and wait on the
    // dead list to be joined.
    for (;;) {
        queue_->Broadcast();
        {
            LockGuard guard(lock_);
            if (all_threads_.empty()) {
                break;
            }
        }
        usleep(100000);
    }
    LockGuard guard(lock_);
    CleanUpDeadThreads();
    all_threads_.clear();
    active_threads_.clear();
    idle_threads_.clear();
    dead_threads_.clear();
    return 0;
}

int ScalableThreadPool::GetNumberOfThreads() {
    LockGuard guard(lock_);
    return static_cast<int>(all_threads_.size());
}

int ScalableThreadPool::GetNumberOfTasks() {
    LockGuard guard(lock_);
    return static_cast<int>(queue_->Size());
}

// One lock covers the four lists, so all equals active plus idle; dead workers are counted apart.
void ScalableThreadPool::GetNumber(int& active, int& idle, int& dead, int& all, int& tasks) {
    LockGuard guard(lock_);
    active = static_cast<int>(active_threads_.size());
    idle = static_cast<int>(idle_threads_.size());
    dead = static_cast<int>(dead_threads_.size());
    all = static_cast<int>(all_threads_.size());
    tasks = static_cast<int>(queue_->Size());
}

void ScalableThreadPool::TerminateIdleThreads(int n) {
    for (Thread* worker : idle_threads_) {
        if (n <= 0) {
            break;
        }
        worker->Terminate();
        --n;
    }
    // Idle workers sleep until the queue wakes them.
    queue_->Broadcast();
}

void ScalableThreadPool::CleanUpDeadThreads() {
    // A worker is on the dead list only after it released the pool lock for
    // the last time, so joining here cannot wait for the lock we hold.
    for (Thread* worker : dead_threads_) {
        worker->Join();
        delete worker;
    }
    dead_threads_.clear();
}

void ScalableThreadPool::CreateOneWorkerThread() {
    WorkerThread* worker = new WorkerThread(this);
    worker->SetStackSize(kWorkerStackSize);
    if (worker->Start() != 0) {
        delete worker;
        return;
    }
    // Listing the worker after Start works because the caller holds the pool lock: the worker's
    // own list moves wait until it is listed.
    all_threads_.push_back(worker);
    idle_threads_.push_back(worker);
}

void ScalableThreadPool::MoveToActiveThreadList(Thread* worker) {
    LockGuard guard(lock_);
    idle_threads_.remove(worker);
    active_threads_.push_back(worker);
}

void ScalableThreadPool::MoveToIdleThreadList(Thread* worker) {
    LockGuard guard(lock_);
    active_threads_.remove(worker);
    idle_threads_.push_back(worker);
}

void ScalableThreadPool::RemoveFromThreadList(Thread* worker) {
    LockGuard guard(lock_);
    idle_threads_.remove(worker);
    active_threads_.remove(worker);
    all_threads_.remove(worker);
    dead_threads_.push_back(worker);
}

}  // namespace qor
