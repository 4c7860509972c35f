// Task: thread, id and state of the engine's long-running activities.
#include "Task.h"

#include <time.h>

#include <chrono>

namespace {

std::mutex& TaskIdMutex() {
    static std::mutex mutex;
    return mutex;
}

void SleepMilliseconds(long ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    // When a signal cuts the sleep short, nanosleep() writes the remaining time into ts, so the
    // loop sleeps just the rest.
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
    std::lock_guard<std::mutex> guard(TaskIdMutex());
    return task_count++;
}

// Thread entry. It still uses the task after DoTask() returns, so the object must outlive the
// thread: Join() before destroying it.
void* Task::Exec(void* arg) {
    Task* task = static_cast<Task*>(arg);
    task->DoTask();
    task->SetState(STOPPED);
    return nullptr;
}

// A task that has an id is refused, even if its thread has ended; Join() resets the id and allows
// another run. RUNNING is set before the thread exists, so a quick thread's STOPPED is not
// overwritten.
int Task::Run() {
    std::lock_guard<std::mutex> guard(state_mutex_);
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
        std::lock_guard<std::mutex> guard(state_mutex_);
        if (id_ < 0)
            return -1;
    }
    // Not under the state mutex: the thread takes it when it ends.
    if (pthread_join(thread_, nullptr) != 0)
        return -1;
    std::lock_guard<std::mutex> guard(state_mutex_);
    id_ = -1;
    return 0;
}

int Task::GetState() {
    std::lock_guard<std::mutex> guard(state_mutex_);
    return state_;
}

void Task::SetState(int state) {
    std::lock_guard<std::mutex> guard(state_mutex_);
    state_ = state;
    changed_.notify_all();
}

int Task::GetId() const {
    std::lock_guard<std::mutex> guard(state_mutex_);
    return id_;
}

int Task::Wait(unsigned int n) {
    return WaitUnless(n, [] { return false; });
}

int Task::WaitUnless(unsigned int n, const std::function<bool()>& interrupted) {
    return WaitUnless(std::chrono::seconds(n), interrupted);
}

// Returns 0 when the whole pause passed, -1 when the state is not RUNNING or `interrupted` says
// stop.
int Task::WaitUnless(std::chrono::milliseconds pause, const std::function<bool()>& interrupted) {
    const auto deadline = std::chrono::steady_clock::now() + pause;
    std::unique_lock<std::mutex> lock(state_mutex_);
    for (;;) {
        if (state_ != RUNNING)
            return -1;
        // Read before unlocking, so a Wake() during the callback is not lost: with seen = 3 and
        // wakes_ now 4, the wait ends at once and the callback is asked again.
        const unsigned long seen = wakes_;
        // The callback runs without the mutex, so it may call methods that lock it, such as
        // GetState().
        lock.unlock();
        const bool stop = interrupted();
        lock.lock();
        if (stop)
            return -1;
        if (!changed_.wait_until(lock, deadline, [&] { return state_ != RUNNING || wakes_ != seen; }))
            return 0;
    }
}

// Does not end a wait by itself; it makes WaitUnless() ask its callback again.
void Task::Wake() {
    std::lock_guard<std::mutex> guard(state_mutex_);
    ++wakes_;
    changed_.notify_all();
}

int Task::ForceSleep(unsigned int n) {
    SleepMilliseconds(static_cast<long>(n) * 1000);
    return 0;
}
