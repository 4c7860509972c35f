// Timers of the event loop: one-shot and periodic, ownership of handlers,
// ordering of equal due times, removal, and scheduling from other threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "qor_elapsed_timer.h"

namespace {

using EventLoop::EventChannel;
using EventLoop::EventHandler;
using EventLoop::Timestamp;

// Records when it ran; counts its own deletion.
class TimerProbe : public EventHandler {
public:
    // The death counter is required and used without a null check. The order list is optional and
    // may be shared by several probes to record the sequence in which they ran.
    explicit TimerProbe(std::atomic<int>* deaths, std::vector<TimerProbe*>* order = nullptr)
        : deaths_(deaths), order_(order) {}
    ~TimerProbe() override { ++*deaths_; }
    void Handle(EventLoop::EventLoop& loop, EventChannel&, const Timestamp& now) override {
        runs.push_back(now);
        if (order_ != nullptr) order_->push_back(this);
        // Called last, so the run is already recorded when the hook schedules or removes timers.
        if (on_run) on_run(loop, now);
    }
    std::vector<Timestamp> runs;
    std::function<void(EventLoop::EventLoop&, const Timestamp&)> on_run;

private:
    std::atomic<int>* deaths_;
    std::vector<TimerProbe*>* order_;
};

// Runs passes until `done` or 30 s.
bool PassUntil(EventLoop::EventLoop& loop, const std::function<bool()>& done) {
    // Passes run on the calling thread, and the condition is tested before each one, so no extra
    // pass follows once it holds.
    qor::ElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.usElapsed() > 30000000) return false;
        loop.LoopOnce();
    }
    return true;
}

// The limit is computed as a 64-bit product, since milliseconds times 1000 would overflow an int
// from about 36 minutes on.
void PassFor(EventLoop::EventLoop& loop, int milliseconds) {
    qor::ElapsedTimer timer;
    timer.start();
    while (timer.usElapsed() < milliseconds * 1000LL) loop.LoopOnce();
}

TEST(TimerTest, RunAfterOwnedRunsOnceAndIsDeleted) {
    std::atomic<int> deaths(0);
    EventLoop::EventLoop loop;
    loop.LoopOnce();  // the first pass ticks at once; start from a quiet loop
    TimerProbe* probe = new TimerProbe(&deaths);
    // Taken before scheduling, so the measured delay can only come out longer than the real one,
    // never shorter.
    Timestamp scheduled = Timestamp::Now();
    // Kept outside the probe, because the loop deletes the probe and its own list of runs right
    // after the run.
    std::vector<Timestamp> ran_at;
    probe->on_run = [&](EventLoop::EventLoop&, const Timestamp& now) { ran_at.push_back(now); };
    loop.RunAfter(Timestamp(250, 0), probe, true);
    ASSERT_TRUE(PassUntil(loop, [&] { return deaths.load() == 1; }));
    ASSERT_EQ(ran_at.size(), 1u);
    EXPECT_GE((ran_at[0] - scheduled).GetTime(), 250);
    EXPECT_EQ(loop.GetTimerChannel().GetPendingCount(), 0u);
}

TEST(TimerTest, RunAfterKeptByCallerAndRemoveBeforeRun) {
    std::atomic<int> deaths(0);
    EventLoop::EventLoop loop;
    // Can live on the stack because it is scheduled with false: the loop does not delete it after
    // the run.
    TimerProbe kept(&deaths);
    Timestamp scheduled = Timestamp::Now();
    loop.RunAfter(Timestamp(150, 0), &kept, false);
    ASSERT_TRUE(PassUntil(loop, [&] { return kept.runs.size() == 1; }));
    EXPECT_GE((kept.runs[0] - scheduled).GetTime(), 150);
    // 300 ms is twice the delay and spans several ticks, so a timer that wrongly repeated would
    // show up.
    PassFor(loop, 300);
    EXPECT_EQ(kept.runs.size(), 1u);
    EXPECT_EQ(deaths.load(), 0);

    // On the heap even though it is scheduled with false: RemoveTimer deletes a handler that is
    // still pending, whatever that flag says.
    TimerProbe* removed = new TimerProbe(&deaths);
    loop.RunAfter(Timestamp(60000, 0), removed, false);
    loop.RemoveTimer(removed);
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(loop.GetTimerChannel().GetPendingCount(), 0u);

    // Removing a handler with no pending entry changes nothing.
    loop.RemoveTimerSync(&kept);
    EXPECT_EQ(deaths.load(), 1);
}

TEST(TimerTest, RunEveryRepeatsFromTheTickItRan) {
    std::atomic<int> deaths(0);
    EventLoop::EventLoop loop;
    TimerProbe* probe = new TimerProbe(&deaths);
    loop.RunEvery(Timestamp(200, 0), probe);
    ASSERT_TRUE(PassUntil(loop, [&] { return probe->runs.size() >= 4; }));
    for (size_t i = 1; i < probe->runs.size(); ++i) {
        // More than 199 means at least 200 whole milliseconds. The next due time counts from the
        // tick that ran the handler, so a late run does not shorten the following gap.
        EXPECT_GT((probe->runs[i] - probe->runs[i - 1]).GetTime(), 199) << i;
    }
    EXPECT_EQ(deaths.load(), 0);
    loop.RemoveTimer(probe);
    EXPECT_EQ(deaths.load(), 1);
}

TEST(TimerTest, EqualDueTimesRunInHandlerAddressOrder) {
    std::atomic<int> deaths(0);
    std::vector<TimerProbe*> order;
    EventLoop::EventLoop loop;
    TimerProbe* a = new TimerProbe(&deaths, &order);
    TimerProbe* b = new TimerProbe(&deaths, &order);
    TimerProbe* c = new TimerProbe(&deaths, &order);
    // Computed once and shared, since separate calls to Now() would give different due times and
    // hide the tie.
    Timestamp due = Timestamp::Now() + Timestamp(20, 0);
    for (TimerProbe* p : {b, c, a}) loop.RunAt(due, p, Timestamp(0, 0));
    // The same handler at the same time again is dropped.
    loop.RunAt(due, a, Timestamp(0, 0));
    EXPECT_EQ(loop.GetTimerChannel().GetPendingCount(), 3u);
    std::vector<TimerProbe*> expected = {a, b, c};
    // Successive allocations need not have rising addresses, so the expected order has to be
    // sorted.
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(PassUntil(loop, [&] { return deaths.load() == 3; }));
    // The probes are already deleted here; only the pointer values are compared and none is
    // followed.
    EXPECT_EQ(order, expected);
}

TEST(TimerTest, PeriodicHandlerRemovingItselfKeepsRunning) {
    std::atomic<int> deaths(0);
    EventLoop::EventLoop loop;
    TimerProbe* probe = new TimerProbe(&deaths);
    // Removal from inside the handler's own run neither deletes it nor stops the period; it is
    // scheduled again afterwards, hence the one pending entry at the end.
    probe->on_run = [probe](EventLoop::EventLoop& l, const Timestamp&) { l.RemoveTimer(probe); };
    loop.RunEvery(Timestamp(100, 0), probe);
    ASSERT_TRUE(PassUntil(loop, [&] { return probe->runs.size() >= 3; }));
    EXPECT_EQ(deaths.load(), 0);
    EXPECT_EQ(loop.GetTimerChannel().GetPendingCount(), 1u);
}

TEST(TimerTest, HandlerAddedDuringTickWithPastDueRunsInSameTick) {
    std::atomic<int> deaths(0);
    EventLoop::EventLoop loop;
    TimerProbe* late = new TimerProbe(&deaths);
    TimerProbe* first = new TimerProbe(&deaths);
    // Time (0, 0) is the epoch and so long overdue. The tick must pick up late although it was
    // added while that tick was already running timers.
    first->on_run = [late](EventLoop::EventLoop& l, const Timestamp&) { l.RunAt(Timestamp(0, 0), late, Timestamp(0, 0)); };
    loop.RunAt(Timestamp(0, 0), first, Timestamp(0, 0));
    loop.LoopOnce();  // the first pass ticks: both run in it
    EXPECT_EQ(deaths.load(), 2);
}

TEST(TimerTest, DestroyingLoopDeletesPendingTimersUnrun) {
    std::atomic<int> deaths(0);
    TimerProbe* owned = new TimerProbe(&deaths);
    // Scheduled with false, yet destroying the loop deletes it as well, so a handler still pending
    // at that point must come from new.
    TimerProbe* kept = new TimerProbe(&deaths);
    TimerProbe* in_transit = new TimerProbe(&deaths);
    {
        EventLoop::EventLoop loop;
        loop.RunAfter(Timestamp(60000, 0), owned, true);
        loop.RunAfter(Timestamp(60000, 0), kept, false);
        // Scheduled from another thread, still on its way to the loop thread.
        std::thread other([&] { loop.RunAfter(Timestamp(0, 0), in_transit, true); });
        // Joined inside the block, so the call has returned before the loop is destroyed.
        other.join();
    }
    EXPECT_EQ(deaths.load(), 3);
}

TEST(TimerTest, TimersFromAnotherThread) {
    std::atomic<int> deaths(0);
    EventLoop::EventLoop loop;
    std::atomic<int> runs(0);
    // Counts in atomics, since the handlers run on the loop thread while the test thread polls the
    // totals.
    class Counter : public EventHandler {
    public:
        Counter(std::atomic<int>* runs, std::atomic<int>* deaths) : runs_(runs), deaths_(deaths) {}
        ~Counter() override { ++*deaths_; }
        void Handle(EventLoop::EventLoop&, EventChannel&, const Timestamp&) override { ++*runs_; }
        std::atomic<int>* runs_;
        std::atomic<int>* deaths_;
    };
    std::thread runner([&] { loop.Loop(); });
    while (!loop.IsRunning()) usleep(1000);
    std::atomic<int> never_runs(0), never_deaths(0);
    Counter* once = new Counter(&runs, &deaths);
    Counter* never = new Counter(&never_runs, &never_deaths);
    loop.RunAfter(Timestamp(10, 0), once, true);
    loop.RunAfter(Timestamp(60000, 0), never, true);
    loop.RemoveTimerSync(never);
    // RemoveTimerSync returns only after the loop has dealt with the removal, so the deletion can
    // be checked without polling.
    EXPECT_EQ(never_deaths.load(), 1);
    qor::ElapsedTimer timer;
    timer.start();
    while (deaths.load() < 1 && timer.usElapsed() < 30000000) usleep(1000);
    loop.Quit(0);
    // The join comes before the final counts, so no handler can still be running when they are
    // read.
    runner.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(never_runs.load(), 0);
}

}  // namespace
