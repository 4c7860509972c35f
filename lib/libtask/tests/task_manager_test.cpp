// Tasks on a real thread-pool executor: running, waiting, abort and report
// walks, shutdown with running and queued tasks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Logger.h"
#include "TaskManagement.h"
#include "qor_elapsed_timer.h"

namespace {

using TaskManagement::Task;
using TaskManagement::TaskFilter;
using TaskManagement::TaskManager;
using TaskManagement::TaskReport;

struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    int entered = 0;
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        cond.notify_all();
        cond.wait(lock, [this] { return open; });
    }
    void WaitEntered(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return entered >= n; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cond.notify_all();
    }
};

struct Tally {
    std::atomic<int> runs{0};
    std::atomic<int> deaths{0};
    std::atomic<int> aborts{0};
};

class ProbeTask : public Task {
public:
    ProbeTask(unsigned long long id, Tally* tally, Gate* gate = nullptr, bool reports = true)
        : Task(id), tally_(tally), gate_(gate), reports_(reports) {}
    ~ProbeTask() override { ++tally_->deaths; }
    void RunTask() override {
        if (gate_ != nullptr) gate_->Enter();
        ++tally_->runs;
    }
    void Abort(const TaskFilter& filter) override {
        if (filter.Match(this)) ++tally_->aborts;
    }
    qor::SharedPointer<TaskReport> Report(const TaskFilter& filter) override {
        if (!reports_) return qor::SharedPointer<TaskReport>();
        return Task::Report(filter);
    }

private:
    Tally* tally_;
    Gate* gate_;
    bool reports_;
};

bool Eventually(const std::function<bool()>& done) {
    qor::ElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.usElapsed() > 30000000) return false;
        usleep(1000);
    }
    return true;
}

class TaskManagerTest : public ::testing::Test {
protected:
    TaskManagerTest() : executor_(1) { executor_.Start(); }
    ~TaskManagerTest() override { executor_.Stop(); }
    qor::ThreadPoolExecutor executor_;
};

TEST_F(TaskManagerTest, TaskRunsFinishesAndIsDeleted) {
    Tally tally;
    TaskManager manager(&executor_);
    manager.Start(new ProbeTask(1, &tally));
    ASSERT_TRUE(Eventually([&] { return tally.deaths.load() == 1; }));
    EXPECT_EQ(tally.runs.load(), 1);
    EXPECT_EQ(manager.GetNumberOfTasks(), 0u);
    // Nothing registered: shutdown returns at once, walks find nothing.
    manager.Abort(TaskFilter());
    EXPECT_TRUE(manager.Report(TaskFilter()).empty());
    manager.Shutdown();
}

// One task runs on the single worker, two wait in the queue: shutdown waits
// for the running one and drops the queued ones unrun.
TEST_F(TaskManagerTest, ShutdownWithRunningAndQueuedTasks) {
    Tally tally;
    Gate gate;
    TaskManager manager(&executor_);
    manager.Start(new ProbeTask(1, &tally, &gate));
    gate.WaitEntered(1);
    manager.Start(new ProbeTask(2, &tally));
    manager.Start(new ProbeTask(3, &tally));
    EXPECT_EQ(manager.GetNumberOfTasks(), 3u);

    std::atomic<bool> returned(false);
    std::thread stopper([&] {
        manager.Shutdown();
        returned.store(true);
    });
    // The queued tasks die at once; the running one holds shutdown back.
    ASSERT_TRUE(Eventually([&] { return tally.deaths.load() == 2; }));
    EXPECT_FALSE(returned.load());
    gate.Open();
    stopper.join();
    EXPECT_EQ(tally.runs.load(), 1);
    // The queued runners find nothing to run.
    ASSERT_TRUE(Eventually([&] { return tally.deaths.load() == 3; }));
    usleep(50000);
    EXPECT_EQ(tally.runs.load(), 1);
}

// Destroying the manager right as its task ends must not leave the runner
// touching a dead manager (checked by the sanitizers).
TEST_F(TaskManagerTest, DestroyingManagerRightAfterTaskReturns) {
    // The task object itself may die on the worker just after Shutdown, so
    // what its destructor touches outlives the loop.
    Tally tally;
    std::vector<std::unique_ptr<Gate> > gates;
    for (int i = 0; i < 200; ++i) {
        gates.emplace_back(new Gate());
        TaskManager* manager = new TaskManager(&executor_);
        manager->Start(new ProbeTask(1, &tally, gates.back().get()));
        gates.back()->WaitEntered(1);
        gates.back()->Open();
        delete manager;
        EXPECT_EQ(tally.runs.load(), i + 1);
    }
    EXPECT_TRUE(Eventually([&] { return tally.deaths.load() == 200; }));
}

TEST_F(TaskManagerTest, AbortAndReportWalksIncludeQueuedTasks) {
    Tally tally;
    Gate gate;
    TaskManager manager(&executor_);
    manager.Start(new ProbeTask(7, &tally, &gate));
    gate.WaitEntered(1);
    manager.Start(new ProbeTask(7, &tally));
    manager.Start(new ProbeTask(8, &tally, nullptr, false));  // answers with no report

    TaskFilter all;
    EXPECT_EQ(manager.Report(all).size(), 2u);
    manager.Abort(all);
    EXPECT_EQ(tally.aborts.load(), 3);
    TaskFilter seven;
    seven.SetId(7);
    manager.Abort(seven);
    EXPECT_EQ(tally.aborts.load(), 5);
    gate.Open();
    manager.Shutdown();
    EXPECT_TRUE(Eventually([&] { return tally.deaths.load() == 3; }));
}

// An executor that is not started refuses the runner: the failure reaches
// the caller, and neither the task nor its runner is left behind (checked by
// the leak sanitizer) for walks or shutdown to find.
TEST(TaskManagerRefusalTest, StartOnStoppedExecutorThrowsAndKeepsNothing) {
    Tally tally;
    qor::ThreadPoolExecutor stopped(1);
    TaskManager manager(&stopped);
    try {
        manager.Start(new ProbeTask(1, &tally));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No thread pool!");
    }
    EXPECT_EQ(manager.GetNumberOfTasks(), 0u);
    EXPECT_TRUE(manager.Report(TaskFilter()).empty());
    EXPECT_EQ(tally.deaths.load(), 1);
    EXPECT_EQ(tally.runs.load(), 0);
    manager.Shutdown();
}

TEST(TaskTest, WaitOnFinishedAndRunningTask) {
    Tally tally;
    Gate gate;
    ProbeTask finished(1, &tally);
    finished.Run();
    EXPECT_TRUE(finished.IsFinished());
    finished.Wait();  // at once, although nobody resolved it

    ProbeTask running(2, &tally, &gate);
    EXPECT_EQ(running.GetState(), Task::kNotRun);
    std::thread worker([&] {
        running.Run();
        running.Resolve();
    });
    gate.WaitEntered(1);
    EXPECT_EQ(running.GetState(), Task::kRunning);
    std::atomic<bool> woke(false);
    std::thread waiter([&] {
        running.Wait();
        woke.store(true);
    });
    gate.Open();
    waiter.join();
    worker.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(running.GetState(), Task::kFinished);
}

TEST(TaskFilterTest, MatchesByIdZeroMeansAll) {
    Tally tally;
    ProbeTask seven(7, &tally), eight(8, &tally);
    struct {
        unsigned long long filter_id;
        bool seven, eight;
    } cases[] = {{0, true, true}, {7, true, false}, {8, false, true}, {9, false, false}};
    for (const auto& c : cases) {
        TaskFilter filter;
        filter.SetId(c.filter_id);
        EXPECT_EQ(filter.Match(&seven), c.seven) << c.filter_id;
        EXPECT_EQ(filter.Match(&eight), c.eight) << c.filter_id;
    }
    seven.SetId(8);
    TaskFilter eight_filter;
    eight_filter.SetId(8);
    EXPECT_TRUE(eight_filter.Match(&seven));
}

TEST(TaskReportTest, NewReportReadsZero) {
    TaskReport report;
    EXPECT_EQ(report.GetProgress(), 0.0f);
    report.SetProgress(0.5f);
    EXPECT_EQ(report.GetProgress(), 0.5f);
}

TEST(TaskManagerDeathTest, NullExecutorOrTaskAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Logger::Initialize(Logger::TYPE_STDERR, ustring(""), ustring(""), 1);
            TaskManager manager(nullptr);
        },
        ::testing::HasSubstr("[EMERG] task-manager.cpp(") );
    EXPECT_DEATH(
        {
            Logger::Initialize(Logger::TYPE_STDERR, ustring(""), ustring(""), 1);
            qor::ThreadPoolExecutor executor(1);
            TaskManager manager(&executor);
            manager.Start(nullptr);
        },
        ::testing::HasSubstr("Assertion failed on condition 'task != NULL', message: 'Task can't be null'."));
}

}  // namespace
