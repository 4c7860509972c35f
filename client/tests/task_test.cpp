// Task: thread, ids, state and the promptness of Wait.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Task.h"
#include "thread_wakeups.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Follows the loop contract: idle time in Wait, pause sleeps, stop leaves.
class LoopTask : public Task {
public:
    void DoTask() override {
        ++starts;
        while (true) {
            const int state = GetState();
            if (state == STOPPED)
                break;
            if (state == PAUSED) {
                ForceSleep(1);
                continue;
            }
            ++passes;
            Wait(5);
        }
    }
    std::atomic<int> starts{0};
    std::atomic<int> passes{0};
};

// Ends by itself.
class OneShotTask : public Task {
public:
    void DoTask() override { ran = true; }
    std::atomic<bool> ran{false};
    using Task::Wake;
    using Task::WaitUnless;
};

TEST(TaskTest, NewTaskIsStoppedWithoutId) {
    OneShotTask task;
    EXPECT_EQ(Task::STOPPED, task.GetState());
    EXPECT_EQ(-1, task.GetId());
    EXPECT_EQ(-1, task.Join());
    EXPECT_EQ(0, task.Init());
    EXPECT_EQ(0, task.SetAbort(true));
}

TEST(TaskTest, RunTwiceStartsOneThread) {
    LoopTask task;
    ASSERT_EQ(0, task.Run());
    EXPECT_GE(task.GetId(), 0);
    EXPECT_EQ(-1, task.Run());
    EXPECT_EQ(0, task.Stop());
    EXPECT_EQ(0, task.Join());
    EXPECT_EQ(1, task.starts.load());
    EXPECT_EQ(-1, task.GetId());
}

TEST(TaskTest, RunAgainAfterJoinGetsALargerId) {
    LoopTask task;
    ASSERT_EQ(0, task.Run());
    const int first = task.GetId();
    task.Stop();
    ASSERT_EQ(0, task.Join());
    ASSERT_EQ(0, task.Run());
    EXPECT_GT(task.GetId(), first);
    EXPECT_EQ(Task::RUNNING, task.GetState());
    task.Stop();
    ASSERT_EQ(0, task.Join());
    EXPECT_EQ(2, task.starts.load());
}

TEST(TaskTest, IdsIncreaseAcrossTasks) {
    OneShotTask a, b;
    ASSERT_EQ(0, a.Run());
    ASSERT_EQ(0, b.Run());
    EXPECT_LT(a.GetId(), b.GetId());
    EXPECT_EQ(0, a.Join());
    EXPECT_EQ(0, b.Join());
}

TEST(TaskTest, ALoopThatEndsByItselfReadsAsStopped) {
    OneShotTask task;
    ASSERT_EQ(0, task.Run());
    ASSERT_EQ(0, task.Join());
    EXPECT_TRUE(task.ran.load());
    EXPECT_EQ(Task::STOPPED, task.GetState());
}

TEST(TaskTest, PauseResumeAndStopSetTheState) {
    OneShotTask task;
    EXPECT_EQ(0, task.Resume());
    EXPECT_EQ(Task::RUNNING, task.GetState());
    EXPECT_EQ(0, task.Pause());
    EXPECT_EQ(Task::PAUSED, task.GetState());
    task.SetState(Task::RUNNING);
    EXPECT_EQ(Task::RUNNING, task.GetState());
    EXPECT_EQ(0, task.Stop());
    EXPECT_EQ(Task::STOPPED, task.GetState());
}

TEST(TaskTest, WaitZeroReturnsAtOnce) {
    OneShotTask task;
    task.Resume();
    const auto start = Clock::now();
    EXPECT_EQ(0, task.Wait(0));
    EXPECT_LT(MillisecondsSince(start), 100);
}

TEST(TaskTest, WaitRunsTheFullTimeWhenNobodyTouchesTheTask) {
    OneShotTask task;
    task.Resume();
    const auto start = Clock::now();
    EXPECT_EQ(0, task.Wait(1));
    EXPECT_GE(MillisecondsSince(start), 1000);
}

TEST(TaskTest, WaitOfAPausedOrStoppedTaskReturnsAtOnce) {
    OneShotTask task;
    task.Pause();
    EXPECT_EQ(-1, task.Wait(3));
    task.Stop();
    EXPECT_EQ(-1, task.Wait(3));
}

// The wait ends at the change; the bound leaves room for a loaded machine.
TEST(TaskTest, PauseOrStopFromAnotherThreadEndsWaitPromptly) {
    for (int state : {static_cast<int>(Task::PAUSED), static_cast<int>(Task::STOPPED)}) {
        OneShotTask task;
        task.Resume();
        std::atomic<long long> changed_at{0};
        const auto start = Clock::now();
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            changed_at = MillisecondsSince(start);
            task.SetState(state);
        });
        EXPECT_EQ(-1, task.Wait(30));
        const long long returned_at = MillisecondsSince(start);
        other.join();
        EXPECT_LT(returned_at - changed_at.load(), 1000) << "state " << state;
    }
}

// A wait sleeps until its end or a change: it used to wake every 100 ms.
TEST(TaskTest, AWaitDoesNotWakeUpOnTheWay) {
    OneShotTask task;
    task.Resume();
    const long self = static_cast<long>(syscall(SYS_gettid));
    const long long before = loftra_test::VoluntarySwitches(self);
    EXPECT_EQ(0, task.Wait(2));
    // One block for the whole wait (a contended lock may add one).
    EXPECT_LE(loftra_test::VoluntarySwitches(self) - before, 3);
}

// WaitUnless ends when its predicate holds, read again at each Wake; a
// Wake with the predicate still false leaves it waiting.
TEST(TaskTest, WakeEndsAWaitWhosePredicateHolds) {
    OneShotTask task;
    task.Resume();
    std::atomic<bool> interrupt{false};
    std::atomic<int> reads{0};
    const auto start = Clock::now();
    std::thread other([&] {
        while (reads.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        task.Wake();  // still false: the wait goes on
        while (reads.load() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        interrupt = true;
        task.Wake();
    });
    EXPECT_EQ(-1, task.WaitUnless(30, [&] {
        ++reads;
        return interrupt.load();
    }));
    other.join();
    EXPECT_EQ(3, reads.load());
    EXPECT_LT(MillisecondsSince(start), 10000);
    // A predicate true from the start ends the wait before it sleeps.
    EXPECT_EQ(-1, task.WaitUnless(30, [] { return true; }));
}

TEST(TaskTest, StopEndsARunningLoopPromptly) {
    LoopTask task;
    ASSERT_EQ(0, task.Run());
    while (task.passes.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    task.Stop();
    ASSERT_EQ(0, task.Join());
    // Wait(5) of the loop ends within a step instead of running 5 seconds.
    EXPECT_LT(MillisecondsSince(start), 2000);
}

}  // namespace
