// Tasks, filters and reports.
#include "TaskManagement.h"

namespace TaskManagement {

// Keeps a task's id and state, and a report's progress, behind a mutex, and a task's completion in
// a promise. Run moves the state to finished but wakes nobody; Resolve, a separate call, releases
// the waiters.
bool TaskFilter::Match(Task* task) const { return id_ == 0 || (task != nullptr && task->GetId() == id_); }

float TaskReport::GetProgress() const {
    qor::LockGuard guard(mutex_);
    return progress_;
}

void TaskReport::SetProgress(float progress) {
    qor::LockGuard guard(mutex_);
    progress_ = progress;
}

// completion_ is declared before completion_waiter_ in the class, so the promise already exists
// when GetFuture is called on it.
Task::Task(unsigned long long id) : id_(id), state_(kNotRun), completion_waiter_(completion_.GetFuture()) {}

Task::~Task() {}

// The mutex is not held across RunTask, so GetState can answer kRunning meanwhile.
void Task::Run() {
    SetState(kRunning);
    RunTask();
    SetState(kFinished);
}

void Task::Abort(const TaskFilter&) {}

qor::SharedPointer<TaskReport> Task::Report(const TaskFilter&) {
    return qor::SharedPointer<TaskReport>(new TaskReport());
}

unsigned long long Task::GetId() const {
    qor::LockGuard guard(mutex_);
    return id_;
}

void Task::SetId(unsigned long long id) {
    qor::LockGuard guard(mutex_);
    id_ = id;
}

Task::State Task::GetState() const {
    qor::LockGuard guard(mutex_);
    return state_;
}

void Task::SetState(State state) {
    qor::LockGuard guard(mutex_);
    state_ = state;
}

void Task::Resolve() { completion_.Set(true); }

void Task::Wait() {
    if (IsFinished()) {
        return;
    }
    completion_waiter_.Get();
}

void Task::WaitResolved() { completion_waiter_.Get(); }

}  // namespace TaskManagement
