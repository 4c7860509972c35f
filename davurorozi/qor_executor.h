// Executors run runnables on threads they own. ThreadPoolExecutor keeps a
// fixed number of workers (a ScalableThreadPool with minimum = maximum)
// between Start and Stop.
//
// Stop and the destructor wait for running runnables and must not be called
// from one of the executor's own threads. Start and Stop are called by the
// executor's owner, not concurrently with Execute.
#ifndef QOR_EXECUTOR_H
#define QOR_EXECUTOR_H

#include "qor_runnable.h"
#include "qor_thread_pool.h"

namespace qor {

class Executor {
public:
    virtual ~Executor() {}
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Takes ownership of `runnable` when it returns.
    virtual bool Execute(Runnable* runnable) = 0;
};

class ThreadPoolExecutor : public Executor {
public:
    explicit ThreadPoolExecutor(int workers);
    ~ThreadPoolExecutor() override;
    ThreadPoolExecutor(const ThreadPoolExecutor&) = delete;
    ThreadPoolExecutor& operator=(const ThreadPoolExecutor&) = delete;

    void Start() override;
    void Stop() override;
    // Without a pool (before Start, after Stop) throws std::runtime_error
    // "No thread pool!" and leaves `runnable` with the caller.
    bool Execute(Runnable* runnable) override;

private:
    int workers_;
    ScalableThreadPool* pool_;
};

}  // namespace qor

#endif
