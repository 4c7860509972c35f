// A thread pool that grows and trims its workers between a minimum and a
// maximum. It grows by at most one worker per queued runnable, and only when
// no worker is idle; it trims only when a runnable arrives while the queue is
// empty and more than the minimum are idle. No runnable is lost: a worker
// told to stop that still takes a runnable runs it first.
//
// Ownership: a runnable given to Run belongs to the pool and is deleted right
// after its Run returns; runnables still queued when the pool is destroyed
// are deleted without running.
//
// Lock order: the pool lock, then the queue's lock. TerminateAll (and the
// destructor) must not be called from one of the pool's own workers.
#ifndef QOR_THREAD_POOL_H
#define QOR_THREAD_POOL_H

#include <list>

#include "qor_blocking_queue.h"
#include "qor_mutex.h"
#include "qor_runnable.h"
#include "qor_thread.h"

namespace qor {

class ThreadPool {
public:
    virtual ~ThreadPool() {}
    virtual bool Run(Runnable* runnable) = 0;
    virtual int TerminateAll() = 0;
    virtual int GetNumberOfThreads() = 0;
    virtual int GetNumberOfTasks() = 0;
};

class ScalableThreadPool : public ThreadPool {
public:
    class WorkerThread : public Thread {
    public:
        explicit WorkerThread(ScalableThreadPool* pool) : pool_(pool) {}
        void Run() override;

    private:
        ScalableThreadPool* pool_;
    };

    static constexpr unsigned int kWorkerStackSize = 1048576;

    ScalableThreadPool(unsigned int min_threads, unsigned int max_threads);
    ~ScalableThreadPool() override;
    ScalableThreadPool(const ScalableThreadPool&) = delete;
    ScalableThreadPool& operator=(const ScalableThreadPool&) = delete;

    // Queues `runnable`, growing or trimming first; always true.
    bool Run(Runnable* runnable) override;
    // Stops, joins and deletes every worker; waits for running tasks. Queued
    // runnables stay queued for a later Run's new worker. Returns 0.
    int TerminateAll() override;
    int GetNumberOfThreads() override;
    int GetNumberOfTasks() override;
    void GetNumber(int& active, int& idle, int& dead, int& all, int& tasks);

    // Internal bookkeeping, public for the workers.
    void TerminateIdleThreads(int n);   // caller holds the pool lock
    void CleanUpDeadThreads();          // caller holds the pool lock
    void CreateOneWorkerThread();       // caller holds the pool lock
    void MoveToActiveThreadList(Thread* worker);
    void MoveToIdleThreadList(Thread* worker);
    void RemoveFromThreadList(Thread* worker);

private:
    unsigned int min_threads_;
    unsigned int max_threads_;
    BlockingQueue<Runnable*>* queue_;
    std::list<Thread*> all_threads_;
    std::list<Thread*> active_threads_;
    std::list<Thread*> idle_threads_;
    std::list<Thread*> dead_threads_;
    ThreadMutex lock_;
};

}  // namespace qor

#endif
