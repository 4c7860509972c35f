// The thread-pool executor.
#include "qor_executor.h"

#include <stdexcept>

namespace qor {

ThreadPoolExecutor::ThreadPoolExecutor(int workers) : workers_(workers), pool_(nullptr) {}

ThreadPoolExecutor::~ThreadPoolExecutor() { Stop(); }

void ThreadPoolExecutor::Start() {
    if (pool_ == nullptr) {
        // Zero or a negative count becomes 0 instead of wrapping to a huge unsigned value.
        unsigned int n = workers_ > 0 ? static_cast<unsigned int>(workers_) : 0u;
        pool_ = new ScalableThreadPool(n, n);
    }
}

void ThreadPoolExecutor::Stop() {
    if (pool_ == nullptr) {
        return;
    }
    pool_->TerminateAll();
    delete pool_;
    // Null marks the executor as stopped: a second Stop, such as the destructor's, returns early,
    // and Start can build a new pool.
    pool_ = nullptr;
}

bool ThreadPoolExecutor::Execute(Runnable* runnable) {
    if (pool_ == nullptr) {
        throw std::runtime_error("No thread pool!");
    }
    return pool_->Run(runnable);
}

}  // namespace qor
