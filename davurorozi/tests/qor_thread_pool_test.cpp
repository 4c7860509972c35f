// The scalable thread pool and the executor: growing, trimming, shutdown
// with queued work, ownership of runnables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "qor_elapsed_timer.h"
#include "qor_executor.h"
#include "qor_future.h"
#include "qor_thread_pool.h"
#include "thread_wakeups.h"

namespace {

// Counts runs and deletions; optionally blocks until a gate opens.
struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    int started = 0;

    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cond.notify_all();
    }
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        cond.notify_all();
        cond.wait(lock, [this] { return open; });
    }
    void WaitStarted(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return started >= n; });
    }
};

class Probe : public qor::Runnable {
public:
    Probe(std::atomic<int>* runs, std::atomic<int>* deaths, Gate* gate = nullptr)
        : runs_(runs), deaths_(deaths), gate_(gate) {}
    ~Probe() override { ++*deaths_; }
    void Run() override {
        if (gate_ != nullptr) gate_->Enter();
        ++*runs_;
    }

private:
    std::atomic<int>* runs_;
    std::atomic<int>* deaths_;
    Gate* gate_;
};

// Polls `done` for up to 30 s (a loaded machine under a sanitizer is slow).
bool Eventually(const std::function<bool()>& done) {
    qor::ElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.usElapsed() > 30000000) return false;
        usleep(10000);
    }
    return true;
}

struct Counts {
    int active = 0, idle = 0, dead = 0, all = 0, tasks = 0;
};

Counts Read(qor::ScalableThreadPool& pool) {
    Counts c;
    pool.GetNumber(c.active, c.idle, c.dead, c.all, c.tasks);
    return c;
}

TEST(ScalableThreadPoolTest, GrowsOneWorkerPerRunUpToMaximum) {
    std::atomic<int> runs(0), deaths(0);
    Gate gate;
    qor::ScalableThreadPool pool(2, 4);
    Counts c = Read(pool);
    EXPECT_EQ(c.all, 2);
    EXPECT_EQ(c.idle, 2);

    for (int i = 1; i <= 4; ++i) {
        pool.Run(new Probe(&runs, &deaths, &gate));
        gate.WaitStarted(i);
        EXPECT_EQ(pool.GetNumberOfThreads(), i <= 2 ? 2 : i) << "after run " << i;
    }
    ASSERT_TRUE(Eventually([&] { return Read(pool).active == 4; }));
    c = Read(pool);
    EXPECT_EQ(c.all, 4);
    EXPECT_EQ(c.idle, 0);

    // The fifth waits: no idle worker and the maximum is reached.
    pool.Run(new Probe(&runs, &deaths, &gate));
    EXPECT_EQ(pool.GetNumberOfTasks(), 1);
    EXPECT_EQ(pool.GetNumberOfThreads(), 4);

    gate.Open();
    ASSERT_TRUE(Eventually([&] { return deaths.load() == 5; }));
    EXPECT_EQ(runs.load(), 5);
    EXPECT_EQ(pool.GetNumberOfTasks(), 0);
}

TEST(ScalableThreadPoolTest, TrimsIdleWorkersDownToMinimum) {
    std::atomic<int> runs(0), deaths(0);
    qor::ScalableThreadPool pool(1, 4);
    {
        Gate gate;
        for (int i = 1; i <= 4; ++i) {
            pool.Run(new Probe(&runs, &deaths, &gate));
            gate.WaitStarted(i);
        }
        gate.Open();
        ASSERT_TRUE(Eventually([&] { return Read(pool).idle == 4; }));
    }
    EXPECT_EQ(pool.GetNumberOfThreads(), 4);

    // Queue empty, 4 idle, minimum 1: the first 3 idle workers are asked to
    // stop. One of them may take the new runnable and end after running it.
    pool.Run(new Probe(&runs, &deaths));
    ASSERT_TRUE(Eventually([&] { return pool.GetNumberOfThreads() == 1; }));
    EXPECT_EQ(Read(pool).dead, 3);
    // Whoever took the runnable has run it, and the survivor is idle again.
    ASSERT_TRUE(Eventually([&] { return deaths.load() == 5 && Read(pool).idle == 1; }));
    EXPECT_EQ(runs.load(), 5);

    // The next Run joins and deletes the dead workers.
    pool.Run(new Probe(&runs, &deaths));
    EXPECT_EQ(Read(pool).dead, 0);
    ASSERT_TRUE(Eventually([&] { return deaths.load() == 6; }));
    EXPECT_EQ(pool.GetNumberOfThreads(), 1);
}

// Idle workers sleep until work or a stop request comes: no wake-ups of
// their own (they used to look at their stop request every 3 s).
TEST(ScalableThreadPoolTest, IdleWorkersDoNotWakeUp) {
    std::atomic<int> runs(0), deaths(0);
    const std::set<long> others = loftra_test::ThreadIdsAfterRuntimeThreads();
    qor::ScalableThreadPool pool(2, 2);
    pool.Run(new Probe(&runs, &deaths));
    ASSERT_TRUE(Eventually([&] { return deaths.load() == 1 && Read(pool).idle == 2; }));
    const std::set<long> workers = loftra_test::StartedSince(others);
    ASSERT_EQ(workers.size(), 2u);
    ASSERT_TRUE(Eventually([&] { return loftra_test::AllAsleep(workers); }));
    const long long before = loftra_test::Switches(workers);
    sleep(4);  // the window measured: nothing to wait for
    EXPECT_EQ(loftra_test::Switches(workers) - before, 0);
    // Work still wakes a sleeping worker.
    pool.Run(new Probe(&runs, &deaths));
    ASSERT_TRUE(Eventually([&] { return deaths.load() == 2; }));
}

TEST(ScalableThreadPoolTest, FixedSizeWhenMinimumEqualsMaximum) {
    std::atomic<int> runs(0), deaths(0);
    qor::ScalableThreadPool pool(3, 3);
    for (int i = 0; i < 200; ++i) {
        pool.Run(new Probe(&runs, &deaths));
    }
    ASSERT_TRUE(Eventually([&] { return deaths.load() == 200; }));
    EXPECT_EQ(runs.load(), 200);
    EXPECT_EQ(pool.GetNumberOfThreads(), 3);
}

TEST(ScalableThreadPoolTest, DestroyingPoolDeletesQueuedRunnablesUnrun) {
    std::atomic<int> runs(0), deaths(0);
    {
        // No worker may ever start, so everything stays queued.
        qor::ScalableThreadPool pool(0, 0);
        for (int i = 0; i < 5; ++i) {
            pool.Run(new Probe(&runs, &deaths));
        }
        EXPECT_EQ(pool.GetNumberOfTasks(), 5);
        EXPECT_EQ(pool.GetNumberOfThreads(), 0);
    }
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(deaths.load(), 5);
}

// TerminateAll waits for the running task, leaves queued ones queued, and a
// later Run starts a worker that takes them; the destructor deletes the rest.
TEST(ScalableThreadPoolTest, TerminateAllWithQueuedWork) {
    // The stop request must land while the first task still runs; otherwise
    // the worker legitimately goes on with the queue. Nothing outside the
    // pool can see it land, so a round where the stopping thread was held up
    // that long is only checked for losing nothing, and run again.
    bool clean_round = false;
    for (int round = 0; round < 5 && !clean_round; ++round) {
        std::atomic<int> runs(0), deaths(0);
        Gate gate;
        qor::ScalableThreadPool pool(1, 1);
        pool.Run(new Probe(&runs, &deaths, &gate));
        gate.WaitStarted(1);
        pool.Run(new Probe(&runs, &deaths));
        pool.Run(new Probe(&runs, &deaths));
        EXPECT_EQ(pool.GetNumberOfTasks(), 2);

        std::atomic<bool> asked(false), returned(false);
        std::thread stopper([&] {
            asked.store(true);
            EXPECT_EQ(pool.TerminateAll(), 0);
            returned.store(true);
        });
        while (!asked.load()) std::this_thread::yield();
        usleep(300000);
        EXPECT_FALSE(returned.load());  // the running task holds it back
        gate.Open();
        stopper.join();
        EXPECT_EQ(pool.GetNumberOfThreads(), 0);
        int queued = pool.GetNumberOfTasks();
        EXPECT_EQ(runs.load() + queued, 3);
        EXPECT_EQ(deaths.load(), runs.load());
        clean_round = runs.load() == 1 && queued == 2;

        pool.Run(new Probe(&runs, &deaths));
        ASSERT_TRUE(Eventually([&] { return deaths.load() == 4; }));
        EXPECT_EQ(runs.load(), 4);
        EXPECT_EQ(pool.GetNumberOfThreads(), 1);
    }
    EXPECT_TRUE(clean_round) << "the stop request never landed before the running task ended";
}

TEST(ThreadPoolExecutorTest, ExecuteWithoutPoolThrows) {
    std::atomic<int> runs(0), deaths(0);
    qor::ThreadPoolExecutor executor(2);
    Probe probe(&runs, &deaths);
    auto expect_throw = [&] {
        try {
            executor.Execute(&probe);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No thread pool!");
        }
    };
    expect_throw();
    executor.Start();
    executor.Start();  // a second Start keeps the pool
    executor.Stop();
    expect_throw();
    executor.Stop();  // harmless without a pool
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(deaths.load(), 0);  // the runnable stayed with us
}

// Many producers feed one executor; promises carry the results back.
TEST(ThreadPoolExecutorTest, RunsEverythingFromManyThreads) {
    class SetPromise : public qor::Runnable {
    public:
        SetPromise(qor::Promise<bool> promise, std::atomic<int>* runs) : promise_(promise), runs_(runs) {}
        void Run() override {
            ++*runs_;
            promise_.Set(true);
        }

    private:
        qor::Promise<bool> promise_;
        std::atomic<int>* runs_;
    };
    std::atomic<int> runs(0);
    qor::ThreadPoolExecutor executor(3);
    executor.Start();
    std::thread producers[4];
    for (auto& producer : producers) {
        producer = std::thread([&] {
            for (int i = 0; i < 50; ++i) {
                qor::Promise<bool> promise;
                EXPECT_TRUE(executor.Execute(new SetPromise(promise, &runs)));
                EXPECT_TRUE(promise.GetFuture().Get());
            }
        });
    }
    for (auto& producer : producers) producer.join();
    executor.Stop();
    EXPECT_EQ(runs.load(), 200);
}

}  // namespace
