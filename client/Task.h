// Task: the base of the engine's long-running activities that own a thread
// (detectors, event scheduler, recycle cleaner, long pollers). It gives each
// one thread, an id and a state that the owner sets and the task's loop
// polls.
//
// The loop contract of every DoTask: read GetState() at the top of each pass;
// stopped: leave; paused: ForceSleep(1) and go on; running: do one step, and
// spend idle time in Wait(n), which a pause or stop ends at once (a waiting
// thread sleeps on a condition variable: an idle task makes no wake-ups).
// Stopping is asynchronous: Stop only changes the state, and the owner joins
// the thread to know it has ended. The owner stops and joins a task before
// deleting it: the destructor neither stops nor joins the thread.
//
// Thread safety: the state is guarded by the state mutex and may be read and
// written from any thread; Run and Join belong to the owner.
#ifndef CLIENT_TASK_H
#define CLIENT_TASK_H

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class Task {
public:
    enum State { RUNNING = 0, PAUSED = 1, STOPPED = 2 };

    Task();
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Nothing in the engine calls it; 0.
    virtual int Init();
    // Each sets the state (1, 0, 2); an override does its own work and also
    // sets the base state. 0.
    virtual int Pause();
    virtual int Resume();
    virtual int Stop();
    // No effect in the base; 0.
    virtual int SetAbort(bool abort);
    // The task's loop; empty in the base.
    virtual void DoTask();

    // Starts the thread with a new id: 0, or -1 when the task already has a
    // thread or the thread cannot be created.
    int Run();
    // Waits for the thread: 0 with the id back at -1, or -1 without a thread
    // or when the join fails. Run may start the task again afterwards.
    int Join();

    int GetState();
    void SetState(int state);
    // -1 before Run and after Join.
    int GetId() const;

    // Waits up to n seconds while running: 0 after the full time, -1 as soon
    // as the task is paused or stopped.
    int Wait(unsigned int n);
    // Sleeps n seconds whatever the state; 0.
    int ForceSleep(unsigned int n);

    // The next task id, process-wide, from 0.
    static int CreateTaskId();
    // The thread entry: DoTask, then the state becomes stopped.
    static void* Exec(void* task);

protected:
    // Wait(n) that also ends, with -1, once `interrupted` is true. The
    // predicate is read outside the state lock; whoever makes it true calls
    // Wake afterwards.
    int WaitUnless(unsigned int n, const std::function<bool()>& interrupted);
    int WaitUnless(std::chrono::milliseconds pause, const std::function<bool()>& interrupted);
    // Ends a WaitUnless in progress so that it reads its predicate again.
    void Wake();

private:
    static int task_count;

    int state_;
    // Counts Wake calls: a wake between a waiter's look at its predicate and
    // its sleep is not lost.
    unsigned long wakes_ = 0;
    mutable std::mutex state_mutex_;
    std::condition_variable changed_;
    pthread_t thread_;
    int id_;
};

#endif
