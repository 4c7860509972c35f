// The monitor loop on a thread of its own, driven from the test's thread as a
// connection drives its monitor: when passes come, and how a stop, a wake or
// a one-pass start ends a wait or a pass.
#include "monitor-loop.h"

#include <gtest/gtest.h>

#include "thread_wakeups.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A loop on its own thread that records when each pass began and ended, and
// lets a test hold a pass open.
class Monitor {
public:
    Monitor(int freq, milliseconds step) : loop("monitor_test", "TestMonitor", freq) { loop.setStep(step); }
    ~Monitor()
    {
        loop.requestStop();
        release();
        if (thread.joinable())
            thread.join();
    }

    void start(bool holdPasses = false)
    {
        hold = holdPasses;
        loop.prepareStart();
        thread = std::thread([this] {
            loop.run([this] {
                std::unique_lock<std::mutex> lock(mu);
                begins.push_back(Clock::now());
                abortedAtStart.push_back(loop.aborted());
                changed.notify_all();
                changed.wait(lock, [this] { return !hold; });
                ends.push_back(Clock::now());
                changed.notify_all();
            });
            std::lock_guard<std::mutex> lock(mu);
            finished = true;
            finishedAt = Clock::now();
            changed.notify_all();
        });
    }

    // Waits until `n` passes have begun (false after `limit`).
    bool passesBegun(size_t n, milliseconds limit = milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(mu);
        return changed.wait_for(lock, limit, [&] { return begins.size() >= n; });
    }
    bool threadEnded(milliseconds limit = milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(mu);
        return changed.wait_for(lock, limit, [&] { return finished; });
    }
    // Waits until the loop waits between passes.
    bool sleepingSoon()
    {
        const auto until = Clock::now() + milliseconds(10000);
        while (!loop.isSleeping()) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mu);
        hold = false;
        changed.notify_all();
    }
    size_t passes()
    {
        std::lock_guard<std::mutex> lock(mu);
        return begins.size();
    }

    MonitorLoop loop;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<Clock::time_point> begins, ends;
    std::vector<bool> abortedAtStart;
    bool hold = false;
    bool finished = false;
    Clock::time_point finishedAt;
    std::thread thread;
};

}  // namespace

// The first pass right after the start, the later ones freq steps after the
// end of the one before.
TEST(MonitorLoop, FirstPassAtOnceThenFreqStepsApart)
{
    Monitor m(6, milliseconds(100));
    const auto started = Clock::now();
    m.start();
    ASSERT_TRUE(m.passesBegun(3));
    m.loop.requestStop();
    ASSERT_TRUE(m.threadEnded());
    std::lock_guard<std::mutex> lock(m.mu);
    EXPECT_LT(m.begins[0] - started, milliseconds(300));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_GE(m.begins[i] - m.ends[i - 1], milliseconds(600)) << "pass " << i;
        EXPECT_LT(m.begins[i] - m.ends[i - 1], milliseconds(3000)) << "pass " << i;
    }
    EXPECT_FALSE(m.abortedAtStart[0]);
}

// What ends a wait of a minute in one-second steps, and how soon.
// Between passes the thread sleeps once, not a wake-up each step: an idle
// monitor costs nothing.
TEST(MonitorLoop, TheWaitIsOneSleep)
{
    const std::set<long> before = loftra_test::ThreadIdsAfterRuntimeThreads();
    Monitor m(20, milliseconds(100));
    m.start();
    ASSERT_TRUE(m.passesBegun(1));
    const std::set<long> loop = loftra_test::StartedSince(before);
    ASSERT_EQ(loop.size(), 1u);
    while (!loftra_test::AllAsleep(loop) || !m.loop.isSleeping())
        std::this_thread::sleep_for(milliseconds(10));
    const long long asleep = loftra_test::Switches(loop);
    // Several steps of the wait.
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(loftra_test::Switches(loop), asleep);
}

TEST(MonitorLoop, StopOrWakeEndsTheWaitAtOnce)
{
    struct Case {
        const char* what;
        bool stop;  // else wake
    } cases[] = {{"stop: the thread ends", true}, {"wake: the next pass starts", false}};
    for (const Case& c : cases) {
        Monitor m(60, milliseconds(1000));
        m.start();
        ASSERT_TRUE(m.passesBegun(1)) << c.what;
        ASSERT_TRUE(m.sleepingSoon()) << c.what;
        const auto asked = Clock::now();
        if (c.stop) {
            m.loop.requestStop();
            ASSERT_TRUE(m.threadEnded(milliseconds(1000))) << c.what;
            std::lock_guard<std::mutex> lock(m.mu);
            EXPECT_LT(m.finishedAt - asked, milliseconds(1000)) << c.what;
            EXPECT_EQ(1u, m.begins.size()) << c.what;
            EXPECT_TRUE(m.loop.aborted()) << c.what;
        } else {
            m.loop.wakeUp();
            ASSERT_TRUE(m.passesBegun(2, milliseconds(1000))) << c.what;
            std::lock_guard<std::mutex> lock(m.mu);
            EXPECT_LT(m.begins[1] - asked, milliseconds(1000)) << c.what;
            EXPECT_FALSE(m.abortedAtStart[1]) << c.what;
        }
    }
}

// During a pass: a stop raises the abort flag the server call polls and ends
// the thread after the pass, without a wait; a wake changes nothing.
TEST(MonitorLoop, DuringAPass)
{
    {
        Monitor m(60, milliseconds(1000));
        m.start(true);
        ASSERT_TRUE(m.passesBegun(1));
        m.loop.requestStop();
        EXPECT_NE(0, __atomic_load_n(m.loop.abortFlag(), __ATOMIC_ACQUIRE));
        m.release();
        ASSERT_TRUE(m.threadEnded(milliseconds(1000)));
        EXPECT_EQ(1u, m.passes());
    }
    {
        Monitor m(60, milliseconds(1000));
        m.start(true);
        ASSERT_TRUE(m.passesBegun(1));
        m.loop.wakeUp();
        m.release();
        ASSERT_TRUE(m.sleepingSoon());
        EXPECT_FALSE(m.passesBegun(2, milliseconds(300)));
    }
}

// A one-pass start makes one pass and stops itself, abort flag raised; a
// start after it runs normally again with the flag lowered.
TEST(MonitorLoop, RunOnceThenStartAgain)
{
    Monitor m(60, milliseconds(1000));
    m.loop.setRunOnce();
    m.start();
    ASSERT_TRUE(m.threadEnded(milliseconds(5000)));
    m.thread.join();
    EXPECT_EQ(1u, m.passes());
    EXPECT_FALSE(m.loop.isRunning());
    EXPECT_TRUE(m.loop.aborted());

    {
        std::lock_guard<std::mutex> lock(m.mu);
        m.finished = false;
    }
    m.start();
    ASSERT_TRUE(m.passesBegun(2));
    ASSERT_TRUE(m.sleepingSoon());
    EXPECT_FALSE(m.loop.aborted());
    EXPECT_TRUE(m.loop.isRunning());
}

// The owner's calls racing the loop from several threads: ThreadSanitizer's
// case. The loop ends once stopped, whatever came before.
TEST(MonitorLoop, OwnersCallsRaceTheLoop)
{
    Monitor m(2, milliseconds(1));
    m.start();
    std::atomic<bool> done{false};
    std::vector<std::thread> owners;
    for (int t = 0; t < 3; ++t) {
        owners.emplace_back([&, t] {
            while (!done.load()) {
                m.loop.wakeUp();
                (void)m.loop.isSleeping();
                (void)m.loop.aborted();
                if (t == 0)
                    m.loop.setFreq(m.loop.getFreq() == 2 ? 0 : 2);
            }
        });
    }
    ASSERT_TRUE(m.passesBegun(200));
    m.loop.requestStop();
    ASSERT_TRUE(m.threadEnded());
    done = true;
    for (std::thread& t : owners)
        t.join();
}
