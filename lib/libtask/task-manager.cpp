// The task manager: registry, runners on the executor, walks and shutdown.
#include <vector>

#include "Logger.h"
#include "TaskManagement.h"

namespace TaskManagement {

// Runs one task on an executor thread, if the task still exists.
class TaskManager::Runner : public qor::Runnable {
public:
    Runner(TaskManager* manager, const qor::SharedPointer<Task>& task) : manager_(manager), task_(task) {}
    void Run() override {
        qor::SharedPointer<Task> task(task_, false);
        if (task.IsNull()) {
            return;  // dropped by Shutdown before it ran
        }
        task->Run();
        manager_->Finish(task);
        task->Resolve();
    }

private:
    TaskManager* manager_;
    qor::WeakPointer<Task> task_;
};

TaskManager::TaskManager(qor::Executor* executor) : executor_(executor) {
    LF_ASSERT("task_debug", executor != NULL, "Executor can't be null");
}

TaskManager::~TaskManager() { Shutdown(); }

void TaskManager::Start(Task* task) {
    LF_ASSERT("task_debug", task != NULL, "Task can't be null");
    qor::SharedPointer<Task> handle(task);
    {
        qor::LockGuard guard(mutex_);
        registry_.insert(handle);
    }
    // An executor without a pool throws and leaves the runner with us: drop
    // it and the task, so that nothing waits for a run that never comes.
    Runner* runner = new Runner(this, handle);
    try {
        executor_->Execute(runner);
    } catch (...) {
        delete runner;
        Finish(handle);
        throw;
    }
}

void TaskManager::Finish(const qor::SharedPointer<Task>& task) {
    qor::LockGuard guard(mutex_);
    registry_.erase(task);
}

void TaskManager::Abort(const TaskFilter& filter) {
    qor::LockGuard guard(mutex_);
    for (const qor::SharedPointer<Task>& task : registry_) {
        task->Abort(filter);
    }
}

std::vector<qor::SharedPointer<TaskReport> > TaskManager::Report(const TaskFilter& filter) {
    std::vector<qor::SharedPointer<TaskReport> > reports;
    qor::LockGuard guard(mutex_);
    for (const qor::SharedPointer<Task>& task : registry_) {
        qor::SharedPointer<TaskReport> report = task->Report(filter);
        if (!report.IsNull()) {
            reports.push_back(report);
        }
    }
    return reports;
}

void TaskManager::Shutdown() {
    std::vector<qor::WeakPointer<Task> > tasks;
    {
        qor::LockGuard guard(mutex_);
        for (const qor::SharedPointer<Task>& task : registry_) {
            tasks.push_back(qor::WeakPointer<Task>(task));
        }
        registry_.clear();
    }
    for (const qor::WeakPointer<Task>& weak : tasks) {
        qor::SharedPointer<Task> task(weak, false);
        if (!task.IsNull()) {
            // Wait for the runner's Resolve, not for the finished state: the
            // runner still calls Finish on this manager after the task's Run
            // returned, so returning earlier would let the manager be
            // destroyed under it.
            task->WaitResolved();
        }
    }
}

size_t TaskManager::GetNumberOfTasks() {
    qor::LockGuard guard(mutex_);
    return registry_.size();
}

}  // namespace TaskManagement
