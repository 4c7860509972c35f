// Task: thread, id and state of the engine's long-running activities.
#include "Task.h"

#include <time.h>

namespace {

qor::ThreadMutex& TaskIdMutex() {
    static qor::ThreadMutex mutex;
    return mutex;
}

void SleepMilliseconds(long ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

int Task::task_count = 0;

Task::Task() : state_(STOPPED), thread_(), id_(-1) {}

Task::~Task() { SetState(STOPPED); }

int Task::Init() { return 0; }

int Task::Pause() {
    SetState(PAUSED);
    return 0;
}

int Task::Resume() {
    SetState(RUNNING);
    return 0;
}

int Task::Stop() {
    SetState(STOPPED);
    return 0;
}

int Task::SetAbort(bool) { return 0; }

void Task::DoTask() {}

int Task::CreateTaskId() {
    qor::LockGuard guard(TaskIdMutex());
    return task_count++;
}

void* Task::Exec(void* arg) {
    Task* task = static_cast<Task*>(arg);
    task->DoTask();
    task->SetState(STOPPED);
    return nullptr;
}

int Task::Run() {
    qor::LockGuard guard(state_mutex_);
    if (id_ >= 0)
        return -1;
    id_ = CreateTaskId();
    state_ = RUNNING;
    if (pthread_create(&thread_, nullptr, &Task::Exec, this) != 0) {
        state_ = STOPPED;
        id_ = -1;
        return -1;
    }
    return 0;
}

int Task::Join() {
    {
        qor::LockGuard guard(state_mutex_);
        if (id_ < 0)
            return -1;
    }
    // Not under the state mutex: the thread takes it when it ends.
    if (pthread_join(thread_, nullptr) != 0)
        return -1;
    qor::LockGuard guard(state_mutex_);
    id_ = -1;
    return 0;
}

int Task::GetState() {
    qor::LockGuard guard(state_mutex_);
    return state_;
}

void Task::SetState(int state) {
    qor::LockGuard guard(state_mutex_);
    state_ = state;
}

int Task::GetId() const {
    qor::LockGuard guard(state_mutex_);
    return id_;
}

int Task::Wait(unsigned int n) {
    for (unsigned long step = 0; step < static_cast<unsigned long>(n) * 10; ++step) {
        if (GetState() != RUNNING)
            return -1;
        SleepMilliseconds(100);
    }
    return 0;
}

int Task::ForceSleep(unsigned int n) {
    SleepMilliseconds(static_cast<long>(n) * 1000);
    return 0;
}
