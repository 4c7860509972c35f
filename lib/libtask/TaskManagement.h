// Tasks run on a qor::Executor under a TaskManager, which keeps a registry
// of the live tasks so that they can be offered an abort, asked for progress
// reports, and waited for at shutdown. Filters choose the tasks a walk
// concerns; reports carry a progress value.
//
// Ownership: TaskManager::Start takes the task. The registry holds one
// strong handle and the runner queued on the executor a weak one; the task
// is deleted when its last strong handle goes, normally right after it ran.
// A task dropped by Shutdown before it ran is deleted without running.
//
// Lock order: a manager's mutex, then a task's or a report's mutex. Abort
// and Report hold the manager's mutex while they call into every task, so a
// task's Abort and Report must not call back into the same manager.
#ifndef TASK_MANAGEMENT_H
#define TASK_MANAGEMENT_H

#include <set>
#include <vector>

#include "qor_executor.h"
#include "qor_future.h"
#include "qor_mutex.h"
#include "qor_runnable.h"
#include "qor_shared_pointer.h"

namespace TaskManagement {

class Task;

// Selects tasks: id 0 matches every task, another id only tasks with it.
class TaskFilter {
public:
    TaskFilter() : id_(0) {}
    virtual ~TaskFilter() {}
    void SetId(unsigned long long id) { id_ = id; }
    unsigned long long GetId() const { return id_; }
    bool Match(Task* task) const;

private:
    unsigned long long id_;
};

// Progress of a task, shared between the task and every caller that got a
// handle to it. Derived reports guard their own fields with GetMutex().
class TaskReport {
public:
    TaskReport() : progress_(0.0f) {}
    virtual ~TaskReport() {}
    float GetProgress() const;
    void SetProgress(float progress);
    qor::ThreadMutex& GetMutex() const { return mutex_; }

private:
    float progress_;
    mutable qor::ThreadMutex mutex_;
};

class Task : public qor::Runnable {
public:
    enum State { kNotRun = 0, kRunning = 1, kFinished = 2 };

    explicit Task(unsigned long long id);
    ~Task() override;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // State 1, RunTask(), state 2.
    void Run() override;
    // The work itself.
    virtual void RunTask() = 0;
    // Does nothing by default.
    virtual void Abort(const TaskFilter& filter);
    // By default a fresh report with progress 0. An empty handle means "no
    // report" and is left out of TaskManager::Report.
    virtual qor::SharedPointer<TaskReport> Report(const TaskFilter& filter);

    unsigned long long GetId() const;
    void SetId(unsigned long long id);
    State GetState() const;
    void SetState(State state);
    bool IsFinished() const { return GetState() == kFinished; }

    // Marks the task complete, waking every waiter.
    void Resolve();
    // Returns at once when finished; otherwise waits until resolved.
    void Wait();
    // Waits until resolved, whatever the state.
    void WaitResolved();

    qor::ThreadMutex& GetMutex() const { return mutex_; }

private:
    unsigned long long id_;
    State state_;
    qor::Promise<bool> completion_;
    qor::Future<bool> completion_waiter_;
    mutable qor::ThreadMutex mutex_;
};

// Runs tasks on an executor it does not own. The executor must keep running
// until the manager's running tasks have finished.
class TaskManager {
public:
    explicit TaskManager(qor::Executor* executor);
    // Shutdown().
    ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // Registers `task` (taking it) and queues it on the executor. When the
    // executor throws (not started), the task is deleted unrun and the
    // exception passes on.
    void Start(Task* task);
    void Finish(const qor::SharedPointer<Task>& task);
    // Offers every registered task, queued or running, to its Abort.
    void Abort(const TaskFilter& filter);
    // Every registered task's Report; empty answers left out.
    std::vector<qor::SharedPointer<TaskReport> > Report(const TaskFilter& filter);
    // Drops every registered task (those not yet run are deleted unrun) and
    // waits until the running ones have completed; after it returns no task
    // runs and no runner touches this manager. A completed task's object may
    // still be deleted on its executor thread just after, so a task's
    // destructor must not use what the caller frees after Shutdown. Aborts
    // nothing.
    void Shutdown();
    size_t GetNumberOfTasks();

private:
    class Runner;

    qor::Executor* executor_;
    qor::ThreadMutex mutex_;
    std::set<qor::SharedPointer<Task> > registry_;
};

}  // namespace TaskManagement

#endif
