// The registry over a real settings database in a private folder: rows made
// through SystemDB and registered as the engine supervision registers them,
// test monitors from the factory, and a clock the test moves by hand.
#ifndef LOFTRA_REGISTRY_FIXTURE_H
#define LOFTRA_REGISTRY_FIXTURE_H

#include <atomic>
#include <string>

#include "hb-manager.h"
#include "pause-cache.h"
#include "support/sysdb_fixture.h"
#include "test_monitor.h"

class RegistryTest : public SysDBTest {
protected:
    // Milliseconds of a monitor pass; the clock starts at 23:59:50 in
    // milliseconds of the day, where a time of day would wrap 10 s later.
    explicit RegistryTest(int task_ms = 0) : task_ms_(task_ms) {}

    void SetUp() override
    {
        SysDBTest::SetUp();
        testmonitor::Install(task_ms_);
        hb_->clearHBPools();
        hb_->setClock([this] { return clock_ms_.load(); });
    }
    void TearDown() override
    {
        hb_->clearHBPools();
        hb_->setClock({});
        testmonitor::Uninstall();
        SysDBTest::TearDown();
    }

    // A stored and registered connection; its id.
    uint64_t AddConnection(const char* server = "nas", const char* hb_id = "hb")
    {
        ConnectionEntry e;
        e.conn_info.server_name = server;
        e.conn_info.hb_id = hb_id;
        EXPECT_EQ(SystemDB::setConnectionEntry(e.conn_info, e.proxy_info, e.tunnel_info), 0);
        hb_->addConnectionMember(e);
        return e.conn_info.conn_id;
    }
    // A stored and registered session of the connection, without a pending
    // pause or resume; its id.
    uint64_t AddSession(uint64_t conn_id)
    {
        SessionInfo s;
        s.conn_id = conn_id;
        s.view_id = 1;
        s.share_name = "photo";
        s.remote_path = "/p" + std::to_string(++sessions_made_);
        s.sync_folder = "/home/u/p" + std::to_string(sessions_made_);
        EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
        hb_->addSessionMember(s);
        PauseCache::getInstance()->addSession(conn_id, s.id);
        return s.id;
    }
    // "status|error" of a row as the sqlite3 shell reads the file.
    std::string ConnectionRow(uint64_t id) const
    {
        return Sql("SELECT status, error FROM connection_table WHERE id = " + std::to_string(id) + ";");
    }
    std::string SessionRow(uint64_t id) const
    {
        return Sql("SELECT status, error FROM session_table WHERE id = " + std::to_string(id) + ";");
    }

    HBManager* hb_ = HBManager::getInstance();
    std::atomic<int64_t> clock_ms_{86390000};
    const int task_ms_;
    int sessions_made_ = 0;
};

#endif  // LOFTRA_REGISTRY_FIXTURE_H
