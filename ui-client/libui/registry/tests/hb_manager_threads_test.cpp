// The registry from many threads at once, with share monitors whose every
// pass takes 2 s, as a slow server call does: the readers the windows use
// answer while a monitor is being stopped, the writers never deadlock, and
// no monitor runs while its connection changes or after it is removed.
// Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "support/registry_fixture.h"

namespace {

constexpr int kMonitorPassMs = 2000;

class ThreadsTest : public RegistryTest {
protected:
    ThreadsTest() : RegistryTest(kMonitorPassMs) {}
};

// Waits until `done` holds; the condition is set by another thread.
template <typename Condition>
void WaitFor(Condition done)
{
    while (!done())
        std::this_thread::yield();
}

TEST_F(ThreadsTest, ReadersAnswerWhileAMonitorTakesSecondsToStop)
{
    const uint64_t c = AddConnection();
    AddSession(c);
    const auto monitor = testmonitor::Last(c);
    WaitFor([&] { return monitor->running.load(); });
    // The monitor's pass in progress lasts until the test lets it end, so
    // that the stop below waits for it however the machine is loaded (a
    // pass of fixed length could end before the readers began).
    monitor->hold_pass = true;

    std::atomic<bool> paused{false};
    std::thread pauser([&] {
        hb_->pauseByConnectionId(c);
        paused = true;
    });
    WaitFor([&] { return monitor->stop_requested.load(); });

    // Reads answer while the monitor still takes its time to stop: with the
    // lock held for the wait, none would end before the pass did. The
    // overall code may be "busy" while the pause holds the lock for its
    // brief changes, never for the whole pass. Once enough reads answered,
    // or after 10 s if they do not (the fault this looks for), the pass
    // ends.
    std::atomic<int> answered_meanwhile{0};
    std::atomic<int> free_meanwhile{0};
    std::atomic<bool> paused_before_release{false};
    std::thread releaser([&] {
        QElapsedTimer waited;
        waited.start();
        while ((answered_meanwhile < 20 || free_meanwhile < 1) && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        paused_before_release = paused.load();
        monitor->hold_pass = false;
    });
    int64_t slowest_ns = 0;
    QElapsedTimer clock;
    clock.start();
    while (!paused) {
        const int64_t start = clock.nsecsElapsed();
        ConnectionError error = ConnectionError::Unmapped;
        hb_->getConnectionError(c, error);
        QVector<ConnectionEntry> entries;
        hb_->getConnectionEntryList(entries);
        const int overall = hb_->getSystemStatus();
        const bool monitor_running = monitor->running.load();
        slowest_ns = std::max<int64_t>(slowest_ns, clock.nsecsElapsed() - start);
        EXPECT_EQ(error, ConnectionError::None);
        EXPECT_EQ(entries.size(), 1);
        if (monitor_running) {
            ++answered_meanwhile;
            if (overall != HBManager::kSystemBusy)
                ++free_meanwhile;
        }
    }
    releaser.join();
    pauser.join();

    // The pause waited for the monitor's pass; the readers did not.
    EXPECT_FALSE(paused_before_release) << "the pause did not wait for the monitor's pass";
    EXPECT_GT(answered_meanwhile, 0) << "no read answered before the monitor stopped; the slowest took "
                                     << slowest_ns / 1000000 << " ms";
    EXPECT_GT(free_meanwhile, 0) << "the overall code was busy for the whole of the monitor's stop";
    EXPECT_FALSE(monitor->running);
    ConnectionObj::ConnectionStatus status = ConnectionObj::kConnected;
    hb_->getConnectionStatus(c, status);
    EXPECT_EQ(status, ConnectionObj::kPaused);
}

TEST_F(ThreadsTest, StatusReadsAgainstPauseResumeAddAndDelete)
{
    const uint64_t paused = AddConnection("paused");
    const uint64_t updated = AddConnection("before");
    AddSession(paused);
    AddSession(paused);
    AddSession(updated);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> slowest_ns{0};
    std::atomic<int> bad{0};
    const auto timed = [&](auto read) {
        QElapsedTimer call;
        call.start();
        read();
        int64_t ns = call.nsecsElapsed();
        int64_t seen = slowest_ns.load();
        while (ns > seen && !slowest_ns.compare_exchange_weak(seen, ns)) {
        }
    };
    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        while (!stop)
            timed([&] {
                const int code = hb_->getSystemStatus();
                if (code < -26 || code > 5)
                    ++bad;
            });
    });
    readers.emplace_back([&] {
        while (!stop)
            timed([&] {
                QVector<ConnectionEntry> entries;
                hb_->getConnectionEntryList(entries);
                for (const ConnectionEntry& e : entries) {
                    HBManager::HBStatus s = HBManager::kIdle;
                    bool all_in_error = false;
                    if (hb_->getHBStatusByConnId(e.conn_info.conn_id, s, all_in_error) == 0 && (s < 0 || s > 27))
                        ++bad;
                }
                for (uint64_t id = 1; id <= 3; ++id)
                    GetUISessionStatus(id);
            });
    });
    readers.emplace_back([&] {
        while (!stop)
            timed([&] {
                ConnectionError error = ConnectionError::None;
                ConnectionObj::ConnectionStatus status = ConnectionObj::kConnected;
                SessionObj::SessionStatus sess = SessionObj::kNotReported;
                hb_->getConnectionError(paused, error);
                hb_->getConnectionStatus(paused, status);
                hb_->getSessionStatus(1, sess);
                if (error != ConnectionError::None || status > ConnectionObj::kPaused)
                    ++bad;
            });
    });
    readers.emplace_back([&] {
        while (!stop)
            timed([&] {
                QVector<ConnectionEntry> entries;
                hb_->getConnectionEntryList(entries);
                QVector<SessionInfo> sessions;
                if (hb_->getSessionListByConnId(paused, sessions) != 0 || sessions.size() != 2)
                    ++bad;
                if (entries.size() < 2)
                    ++bad;
            });
    });

    std::vector<std::thread> writers;
    writers.emplace_back([&] {
        for (int i = 0; i < 3; ++i) {
            hb_->pauseByConnectionId(paused);
            hb_->resumeByConnectionId(paused);
        }
    });
    std::vector<uint64_t> removed_ids;
    writers.emplace_back([&] {
        for (int i = 0; i < 3; ++i) {
            const uint64_t id = AddConnection("temporary");
            AddSession(id);
            QVector<unsigned long long> removed;
            hb_->deleteConnectionMember(id, removed);
            EXPECT_EQ(removed.size(), 1);
            removed_ids.push_back(id);
        }
    });
    writers.emplace_back([&] {
        ConnectionEntry entry;
        ASSERT_EQ(hb_->getConnectionInfoByConnId(updated, entry), 0);
        entry.conn_info.server_name = "after";
        hb_->updateConnectionMember(entry);
        hb_->handleConnectionError(updated, ConnectionError::AuthFailure);
        hb_->restartShareMonitor(updated);
    });
    for (std::thread& t : writers)
        t.join();
    stop = true;
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(bad, 0);
    // Every writer waited for monitors; no reader waited for one. Four
    // threads at once on a loaded machine are descheduled for half a second
    // now and then; a reader behind a monitor's stop waits for most of a pass.
    EXPECT_LT(slowest_ns, kMonitorPassMs * 3 / 4 * 1000000LL) << "a read took " << slowest_ns / 1000000 << " ms";
    for (uint64_t id : removed_ids)
        for (const auto& m : testmonitor::For(id))
            EXPECT_FALSE(m->running) << "monitor of removed connection " << id;
    for (uint64_t id : {paused, updated}) {
        for (const auto& m : testmonitor::For(id))
            EXPECT_EQ(m->entry_changed_while_running, 0) << id;
        EXPECT_TRUE(testmonitor::Last(id)->running) << id;
    }
    ConnectionEntry entry;
    ASSERT_EQ(hb_->getConnectionInfoByConnId(updated, entry), 0);
    EXPECT_EQ(entry.conn_info.server_name, ustring("after"));
    EXPECT_EQ(SessionRow(1), "0|0");
    EXPECT_EQ(ConnectionRow(paused), "0|0");
    EXPECT_EQ(ConnectionRow(updated), "2|-6");
}

}  // namespace
