// Threads, locks, conditions and the stopwatch of the qor library.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qor_elapsed_timer.h"
#include "qor_mutex.h"
#include "qor_thread.h"

namespace {

// Loops until asked to stop, like every long-running body must.
class LoopingThread : public qor::Thread {
public:
    // Stops and joins here because Run uses the atomics of this class, which are destroyed before
    // the base destructor runs. A thread that was never started also reports Joinable, hence the
    // extra check of the state.
    ~LoopingThread() override {
        Terminate();
        if (Joinable() && GetState() != kNew) Join();
    }
    void Run() override {
        // Stored before started is set, so a test that has seen started can read the id.
        seen_id = GetId();
        started.store(true);
        while (IsRunning()) {
            Yield();
        }
        // Reached only by leaving the loop, so it proves the body ended by itself and was not cut
        // off.
        ended.store(true);
    }
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<qor::Thread::ThreadId> seen_id{0};
};

class FlagRunnable : public qor::Runnable {
public:
    FlagRunnable(std::atomic<int>* runs, std::atomic<int>* deaths) : runs_(runs), deaths_(deaths) {}
    ~FlagRunnable() override { ++*deaths_; }
    void Run() override { ++*runs_; }

private:
    std::atomic<int>* runs_;
    std::atomic<int>* deaths_;
};

// A runnable that loops on its thread's IsRunning, owned by that thread.
class LoopUntilStopped : public qor::Runnable {
public:
    LoopUntilStopped(std::atomic<bool>* started, std::atomic<bool>* ended)
        : started_(started), ended_(ended) {}
    void Run() override {
        started_->store(true);
        while (thread_.load()->IsRunning()) {
            qor::Thread::Yield();
        }
        ended_->store(true);
    }
    std::atomic<qor::Thread*> thread_{nullptr};
    std::atomic<bool>* started_;
    std::atomic<bool>* ended_;
};

TEST(ThreadTest, DestroyingStartedThreadStopsAndJoinsIt) {
    std::atomic<bool> started(false), ended(false);
    {
        // The thread takes ownership of the body and deletes it, so there is no delete here.
        LoopUntilStopped* body = new LoopUntilStopped(&started, &ended);
        qor::Thread thread(body);
        // The body needs the thread and the thread's constructor needs the body, so the pointer is
        // filled in afterwards. It has to be set before Start, or Run would go through a null
        // pointer.
        body->thread_.store(&thread);
        EXPECT_EQ(thread.GetId(), 0u);
        ASSERT_EQ(thread.Start(), 0);
        EXPECT_TRUE(thread.IsRunning());
        while (!started.load()) {
            qor::Thread::Yield();
        }
        EXPECT_NE(thread.GetId(), 0u);
        EXPECT_NE(thread.GetId(), qor::Thread::GetCurrentThreadId());
        EXPECT_TRUE(thread.Joinable());
    }
    // The flags live outside the scope, so they can be read after both the thread and its body are
    // destroyed.
    EXPECT_TRUE(ended.load());
}

TEST(ThreadTest, RecordsItsOwnId) {
    LoopingThread thread;
    ASSERT_EQ(thread.Start(), 0);
    while (!thread.started.load()) {
        qor::Thread::Yield();
    }
    EXPECT_EQ(thread.seen_id.load(), thread.GetId());
}

TEST(ThreadTest, TerminateThenJoin) {
    LoopingThread thread;
    ASSERT_EQ(thread.Start(), 0);
    // The request may arrive before Run has begun. The loop is then skipped, but ended is still
    // set, so the checks below hold either way.
    thread.Terminate();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_TRUE(thread.ended.load());
    EXPECT_TRUE(thread.IsJoined());
    EXPECT_FALSE(thread.Joinable());
    // A second join fails, and the thread stays joined.
    EXPECT_NE(thread.Join(), 0);
    EXPECT_TRUE(thread.IsJoined());
}

TEST(ThreadTest, NeverStartedThread) {
    std::atomic<int> runs(0), deaths(0);
    {
        qor::Thread thread(new FlagRunnable(&runs, &deaths));
        EXPECT_EQ(thread.GetState(), qor::Thread::kNew);
        EXPECT_TRUE(thread.Joinable());
    }
    // Destroyed at once without running; the owned runnable is deleted.
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(deaths.load(), 1);

    qor::Thread never;
    // Joining a thread that never started reports an error and still moves it to the joined state.
    EXPECT_NE(never.Join(), 0);
    EXPECT_TRUE(never.IsJoined());
    EXPECT_FALSE(never.Joinable());
}

TEST(ThreadTest, OwnedRunnableRunsAndFinishes) {
    std::atomic<int> runs(0), deaths(0);
    {
        qor::Thread thread(new FlagRunnable(&runs, &deaths));
        ASSERT_EQ(thread.Start(), 0);
        EXPECT_EQ(thread.Join(), 0);
        EXPECT_EQ(runs.load(), 1);
        // Finishing and joining do not delete the runnable; it lives as long as the thread object.
        EXPECT_EQ(deaths.load(), 0);
    }
    EXPECT_EQ(deaths.load(), 1);
}

class SelfDetaching : public qor::Thread {
public:
    void Run() override {
        // The result is stored before done, so the test may read it once done is seen. It starts
        // at -1 to differ from the success value 0.
        result.store(Detach());
        done.store(true);
    }
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
};

TEST(ThreadTest, DetachFromOwnBody) {
    // Owned here on every path, a failed Start included; a detached thread
    // is not joined by the destructor, so the object is only let go after
    // the thread's last touch of it (the finished state).
    std::unique_ptr<SelfDetaching> thread(new SelfDetaching());
    ASSERT_EQ(thread->Start(), 0);
    while (!thread->done.load()) {
        qor::Thread::Yield();
    }
    EXPECT_EQ(thread->result.load(), 0);
    EXPECT_TRUE(thread->IsDetached());
    EXPECT_FALSE(thread->Joinable());
    while (!thread->IsFinished()) {
        qor::Thread::Yield();
    }
    thread.reset();
}

// The system refuses the thread (no address space for its stack): Start
// reports the error and the state goes back to new.
TEST(ThreadDeathTest, StartFailureLeavesStateNew) {
    // This style runs the test in a freshly executed child process, so the lowered memory limit
    // does not touch the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is the present address space plus 256 MiB. With 50000 pages of 4096 bytes that is
    // 204800000 + 268435456 = 473235456 bytes, too little for the 1 GiB stack requested, so Start
    // must fail. Exit code 1 means a wrong outcome, 2 that the size could not be read, and 3 that
    // the limit could not be set.
    EXPECT_EXIT(
        {
            long pages = 0;
            FILE* statm = fopen("/proc/self/statm", "r");
            if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
            fclose(statm);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
            qor::Thread thread;
            thread.SetStackSize(1u << 30);
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
            int rc = thread.Start();
            bool ok = rc != 0 && thread.GetState() == qor::Thread::kNew && !thread.IsRunning();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MutexTest, TryLockAndGuard) {
    qor::ThreadMutex mutex;
    {
        qor::LockGuard guard(mutex);
        // The lock is held by this same thread, and TryLock still returns at once with EBUSY
        // instead of blocking.
        EXPECT_EQ(mutex.TryLock(), EBUSY);
    }
    EXPECT_EQ(mutex.TryLock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(MutexTest, WaitWithTimeoutZeroTimesOutAtOnce) {
    qor::ThreadConditionalMutex cond;
    qor::ElapsedTimer timer;
    timer.start();
    cond.Lock();
    EXPECT_EQ(cond.WaitWithTimeout(0), ETIMEDOUT);
    cond.Unlock();
    // A wide bound of two seconds: it tells an immediate timeout from a real wait without failing
    // on a slow machine.
    EXPECT_LT(timer.usElapsed(), 2000000);
}

TEST(MutexTest, SignalWakesWaiter) {
    qor::ThreadConditionalMutex cond;
    bool ready = false;  // guarded by cond
    class Signaller : public qor::Runnable {
    public:
        Signaller(qor::ThreadConditionalMutex* c, bool* r) : c_(c), r_(r) {}
        void Run() override {
            // The flag changes under the same lock the waiter holds while testing it, so a signal
            // cannot slip in between its test and its wait.
            qor::LockGuard guard(*c_);
            *r_ = true;
            c_->Signal();
        }
        qor::ThreadConditionalMutex* c_;
        bool* r_;
    };
    qor::Thread thread(new Signaller(&cond, &ready));
    // Taken before Start, so the signaller cannot set the flag until the wait below lets go of the
    // lock.
    cond.Lock();
    ASSERT_EQ(thread.Start(), 0);
    int rc = 0;
    // Tests the flag again after each wake-up, since a condition may wake without a signal. A
    // timeout makes rc non-zero and ends the loop.
    while (!ready && rc == 0) {
        rc = cond.WaitWithTimeout(30);
    }
    EXPECT_TRUE(ready);
    // Must come before Join: after a timeout the signaller could still be waiting for this lock,
    // and the join would never return.
    cond.Unlock();
    EXPECT_EQ(thread.Join(), 0);
}

TEST(ElapsedTimerTest, NeverStartedIsMinusOne) {
    qor::ElapsedTimer timer;
    EXPECT_EQ(timer.usElapsed(), -1);
    timer.start();
    usleep(2000);
    // usleep pauses for at least the time asked, so 2000 microseconds is a firm lower bound.
    EXPECT_GE(timer.usElapsed(), 2000);
}

}  // namespace
