// The registry tests' share monitor.
#include "test_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "connection-obj.h"
#include "share-monitor.h"

namespace {

// Stands in for a server-bound monitor: its passes are timed sleeps, and what happened is written
// to records that outlive it. The installed factory makes one record per monitor, files it under
// the connection id and shares it with the monitor, so a test can read the counts after the
// monitor is gone. g_lock guards only the map; the worker and the test meet in the record's atomic
// fields.
std::mutex g_lock;
std::map<uint64_t, std::vector<std::shared_ptr<MonitorRecord>>> g_records;

class TestMonitor : public ShareMonitor {
public:
    TestMonitor(ConnectionObj* conn, int task_ms, std::shared_ptr<MonitorRecord> record)
        : conn_(conn), task_ms_(task_ms), record_(std::move(record))
    {
    }
    ~TestMonitor() override
    {
        // The registry waits for every monitor before it destroys one.
        EXPECT_FALSE(record_->running.load()) << "monitor of connection " << record_->conn_id << " destroyed running";
        // Destroying a joinable std::thread ends the process, so the worker is joined even when
        // the expectation above failed. A pass kept open by hold_pass keeps this join waiting.
        stopThread();
        wait();
    }

    void startThread() override
    {
        if (record_->running)
            return;
        // A run that has ended leaves its thread joinable, and assigning over a joinable
        // std::thread terminates the program.
        if (thread_.joinable())
            thread_.join();
        record_->stop_requested = false;
        // Set before the thread exists, so a second call right after this one already returns
        // early.
        record_->running = true;
        ++record_->starts;
        thread_ = std::thread([this] { run(); });
    }
    void wakeUp() override
    {
        if (record_->running)
            ++record_->wakeups;
    }
    void forceStartThread() override
    {
        if (record_->running) {
            ++record_->wakeups;
            return;
        }
        if (thread_.joinable())
            thread_.join();
        record_->stop_requested = false;
        record_->running = true;
        // One pass that looks at neither stop_requested nor hold_pass; it is not counted in
        // starts.
        thread_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(task_ms_));
            ++record_->passes;
            ++record_->forced_passes;
            record_->running = false;
        });
    }
    void stopThread() override { record_->stop_requested = true; }
    void wait() override
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run()
    {
        const ustring server = conn_->getEntry().conn_info.server_name;
        while (!record_->stop_requested) {
            // The pass: a server call that cannot be cut short.
            std::this_thread::sleep_for(std::chrono::milliseconds(task_ms_));
            // A stop request does not break this wait; only clearing hold_pass does.
            while (record_->hold_pass)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++record_->passes;
            // `server` keeps the name from the start of the run, so one lasting change is counted
            // again after each later pass.
            if (conn_->getEntry().conn_info.server_name != server)
                ++record_->entry_changed_while_running;
        }
        record_->running = false;
    }

    ConnectionObj* conn_;
    const int task_ms_;
    std::shared_ptr<MonitorRecord> record_;
    std::thread thread_;
};

}  // namespace

namespace testmonitor {

void Install(int task_ms)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_records.clear();
    }
    SetShareMonitorFactory([task_ms](ConnectionObj* conn) -> std::unique_ptr<ShareMonitor> {
        auto record = std::make_shared<MonitorRecord>();
        record->conn_id = conn->connectionId();
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_records[record->conn_id].push_back(record);
        }
        return std::make_unique<TestMonitor>(conn, task_ms, record);
    });
}

void Uninstall()
{
    SetShareMonitorFactory(nullptr);
}

std::vector<std::shared_ptr<MonitorRecord>> For(uint64_t conn_id)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = g_records.find(conn_id);
    return it == g_records.end() ? std::vector<std::shared_ptr<MonitorRecord>>() : it->second;
}

std::shared_ptr<MonitorRecord> Last(uint64_t conn_id)
{
    auto records = For(conn_id);
    EXPECT_FALSE(records.empty()) << "no monitor made for connection " << conn_id;
    // The blank record lets a caller dereference the result after the failed expectation.
    return records.empty() ? std::make_shared<MonitorRecord>() : records.back();
}

}  // namespace testmonitor
