// The race between connection test workers, the test-connect worker against
// the test storage server (directly and through tinyproxy) and the
// hole-punch worker against the bridge's control-port peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FinderPeers.h"
#include "autoconn.h"
#include "proxy_peers.h"

using findertest::BridgePeer;
using prototest::StorageServer;

namespace {

// A scripted test: runs for `ms` (or until stopped), then succeeds or not.
class FakeWorker : public AutoConnectWorker {
public:
    FakeWorker(const std::string& name, int ms, bool succeed) : m_name(name), m_ms(ms), m_succeed(succeed) {}

protected:
    // Sleeps in steps of 10 ms, so even a worker planned for ten minutes ends soon after it is
    // stopped. A stopped worker returns before SetSuccess and therefore has no success to offer.
    void DoTask() override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_ms);
        while (std::chrono::steady_clock::now() < end) {
            if (IsStopped()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_succeed) {
            AutoConnectResult r;
            // The worker's name travels in the ip field, which is how the tests tell who won.
            r.ip = m_name;
            r.port = 1;
            SetSuccess(r);
        }
    }

private:
    std::string m_name;
    int m_ms;
    bool m_succeed;
};

// The flag is atomic because one test sets it from a second thread while the manager is polling.
class FlagAborter : public Aborter {
public:
    bool ShouldAbort() override { return flag.load(); }
    std::atomic<bool> flag{false};
};

// One row of a race. The smaller priority number is the better one: 512 is preferred to 1024.
struct WorkerPlan {
    const char* name;
    int priority;
    int ms;  // -1: until stopped
    bool succeed;
};

struct RaceCase {
    const char* what;
    std::vector<WorkerPlan> workers;
    // Compared with the ip of the result, which FakeWorker fills with its name.
    const char* winner;  // empty: none
};

TEST(AutoConnectManagerTest, RaceByPriority)
{
    // Ten minutes in milliseconds, far above the 60 s limit checked below, so a race that waits
    // for such a worker instead of stopping it fails the test.
    const int forever = 600 * 1000;
    const RaceCase cases[] = {
        {"a better worker that succeeds later still wins", {{"lan", 512, 2500, true}, {"wan", 1024, 0, true}}, "lan"},
        {"a better worker that fails lets the other win", {{"lan", 512, 1500, false}, {"wan", 1024, 0, true}}, "wan"},
        {"equal priority: the first success ends the race",
         {{"slow", 1024, forever, true}, {"fast", 1024, 0, true}},
         "fast"},
        {"equal priority, both done: the one added first wins", {{"one", 1024, 0, true}, {"two", 1024, 0, true}}, "one"},
        {"sorted by priority, not by order of adding", {{"relay", 4096, 0, true}, {"lan", 512, 0, true}}, "lan"},
        {"nobody succeeds", {{"a", 512, 0, false}, {"b", 1024, 300, false}}, ""},
    };
    for (const RaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        AutoConnectManager manager;
        for (const WorkerPlan& s : c.workers) {
            // Workers are created with new and handed over to the manager; the test does not
            // delete them.
            auto* w = new FakeWorker(s.name, s.ms < 0 ? forever : s.ms, s.succeed);
            w->SetPriority(s.priority);
            manager.AddTest(w);
        }
        AutoConnectResult result;
        const auto start = std::chrono::steady_clock::now();
        const int ret = manager.TestConnection(result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        // *c.winner is the first character of the name. For the empty name it is the terminating
        // zero, so the expected return is -1.
        EXPECT_EQ(ret, *c.winner ? 0 : -1);
        // Covers the losing case as well: when nobody succeeds the ip has to be empty.
        EXPECT_EQ(result.ip, c.winner);
    }
}

TEST(AutoConnectManagerTest, EmptyManagerAndReuse)
{
    AutoConnectManager manager;
    AutoConnectResult result;
    // With no worker added the call fails at once instead of waiting for a result.
    EXPECT_EQ(manager.TestConnection(result), -1);
    manager.AddTest(new FakeWorker("x", 0, true));
    EXPECT_EQ(manager.TestConnection(result), 0);
    EXPECT_EQ(result.ip, "x");
    // Empty again afterwards.
    EXPECT_EQ(manager.TestConnection(result), -1);
    // The result still held "x" from the call before, so a failing call has to clear it.
    EXPECT_TRUE(result.IsEmpty());
}

TEST(AutoConnectManagerTest, AbortStopsThePollingButKeepsASuccess)
{
    FlagAborter aborter;
    // Raised before any race starts, so the manager can meet the abort at its very first poll.
    aborter.flag = true;
    {
        AutoConnectManager manager;
        manager.SetAborter(&aborter);
        // Outranks "wan" and would run for ten minutes, so the race ends early because of the
        // abort and not because of this worker.
        auto* better = new FakeWorker("lan", 600 * 1000, true);
        better->SetPriority(512);
        auto* worse = new FakeWorker("wan", 0, true);
        worse->SetPriority(1024);
        manager.AddTest(better);
        manager.AddTest(worse);
        AutoConnectResult result;
        // The worse one may or may not have succeeded before the first
        // poll; the better one never does: it is stopped and joined.
        const int ret = manager.TestConnection(result);
        // Both return values are allowed here, depending on how quickly "wan" finishes; a success
        // has to be that of "wan".
        if (ret == 0) {
            EXPECT_EQ(result.ip, "wan");
        }
    }
    {
        // A single worker of 100 ms under an abort that is already raised. The return value is
        // left unchecked because either outcome is possible; what counts is that the call comes
        // back in time.
        AutoConnectManager manager;
        manager.SetAborter(&aborter);
        auto* w = new FakeWorker("x", 100, true);
        manager.AddTest(w);
        AutoConnectResult result;
        const auto start = std::chrono::steady_clock::now();
        manager.TestConnection(result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
    {
        // Already succeeded when the abort comes: the winner is kept.
        FlagAborter late;
        AutoConnectManager manager;
        manager.SetAborter(&late);
        // Has the better priority and does not end by itself for ten minutes, so the manager can't
        // settle on "wan" while it runs. The abort is what ends the wait.
        auto* stuck = new FakeWorker("lan", 600 * 1000, false);
        stuck->SetPriority(512);
        auto* done = new FakeWorker("wan", 0, true);
        done->SetPriority(1024);
        manager.AddTest(stuck);
        manager.AddTest(done);
        // The delay of 1500 ms leaves "wan", which needs no time of its own, ample time to succeed
        // first. The thread uses `late` by reference and is joined before that variable goes out
        // of scope.
        std::thread abort([&late] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            late.flag = true;
        });
        AutoConnectResult result;
        EXPECT_EQ(manager.TestConnection(result), 0);
        EXPECT_EQ(result.ip, "wan");
        abort.join();
    }
}

// What the test storage server says about itself; the tests below expect these values back in the
// result.
const char* const kServer = R"({"server_id": "srv-1", "database_id": "db-7", "proto_version": 70})";

// Runs a race with a single worker. The return code is dropped, so callers recognise a failure by
// an empty result.
AutoConnectResult RunOne(AutoConnectWorker* worker)
{
    AutoConnectManager manager;
    manager.AddTest(worker);
    AutoConnectResult result;
    manager.TestConnection(result);
    return result;
}

TEST(TestConnectionWorkerTest, ChecksTheServerThatAnswers)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    const unsigned port = static_cast<unsigned>(server.port());
    struct Case {
        const char* expected;
        bool ok;
    } cases[] = {{"srv-1", true}, {"", true}, {"srv-2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const AutoConnectResult r =
            RunOne(new TestConnectionWorker("127.0.0.1", port, c.expected, nullptr, nullptr, 0x102));
        EXPECT_EQ(r.IsEmpty(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(r.ip, "127.0.0.1");
            EXPECT_EQ(r.port, port);
            // The method passed to the worker comes back unchanged in the result.
            EXPECT_EQ(r.method, 0x102u);
            EXPECT_EQ(r.proto_version, 70u);
            EXPECT_EQ(r.database_id, "db-7");
            EXPECT_EQ(r.server_id, "srv-1");
        }
    }
    // A port number with nothing listening on it, so the connection attempt itself fails.
    const int closed = proxytest::FreePort();
    EXPECT_TRUE(RunOne(new TestConnectionWorker("127.0.0.1", closed, "", nullptr, nullptr, 2)).IsEmpty());
}

TEST(TestConnectionWorkerTest, ThroughTinyproxy)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    proxytest::TempDir dir;
    proxytest::Tinyproxy tinyproxy;
    ASSERT_TRUE(tinyproxy.Start(dir, "loftra", "pw-1"));
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = static_cast<uint16_t>(tinyproxy.port());
    proxy.user_name = "loftra";
    proxy.password = "pw-1";
    proxy.auth_type = 2;
    const AutoConnectResult ok =
        RunOne(new TestConnectionWorker("127.0.0.1", server.port(), "srv-1", &proxy, nullptr, 0x12));
    EXPECT_EQ(ok.server_id, "srv-1");
    // The second worker gets an empty expected id, so a mismatch of ids can't be the reason for
    // its failure; the proxy's refusal is.
    proxy.password = "wrong";
    EXPECT_TRUE(RunOne(new TestConnectionWorker("127.0.0.1", server.port(), "", &proxy, nullptr, 0x12)).IsEmpty());
}

struct PunchCase {
    const char* what;
    // JSON for the bridge peer. The placeholders stand for ports that are known only when the test
    // runs.
    std::string scenario;  // %OFFER% / %CLOSED% replaced
    const char* serverId;
    bool ok;
    // A prefix of the actions, since the worker may poll the status more often than listed.
    std::vector<std::string> actions;  // leading actions expected
};

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as an empty text is found at every position and the loop would
// not end.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

TEST(HolePunchingWorkerTest, PunchesThroughTheBridge)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    // The port of a real storage server, so a path punched to it can be tested; the closed port
    // below plays the broken path.
    const std::string offer = std::to_string(server.port());
    const std::string closed = std::to_string(proxytest::FreePort());
    const PunchCase cases[] = {
        {"a new punch, polled until punched",
         R"({"offer_port": %OFFER%, "punch_after": 1})",
         "srv-1",
         true,
         {"Connect", "GetStatus", "GetStatus"}},
        {"a working punched path is used again",
         R"({"existing": {"server_id": "srv-1", "port": %OFFER%}})",
         "srv-1",
         true,
         {"Connect", "GetStatus"}},
        {"a broken punched path is replaced",
         R"({"existing": {"server_id": "srv-1", "port": %CLOSED%}, "offer_port": %OFFER%})",
         "srv-1",
         true,
         {"Connect", "GetStatus", "Disconnect", "Connect", "GetStatus"}},
        {"a failed punch", R"({"punch_fails": true})", "srv-1", false, {"Connect", "GetStatus"}},
        {"the bridge cannot start a task", R"({"start_fails": true})", "srv-1", false, {"Connect"}},
    };
    for (const PunchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Scenarios without a placeholder pass through both replacements unchanged.
        BridgePeer bridge(Replace(Replace(c.scenario, "%OFFER%", offer), "%CLOSED%", closed));
        ASSERT_NE(bridge.port(), 0);
        const AutoConnectResult r =
            RunOne(new HolePunchingWorker(c.serverId, "203.0.113.9", 4444, bridge.port(), 0x104));
        EXPECT_EQ(r.IsEmpty(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(r.ip, "127.0.0.1");
            EXPECT_EQ(r.port, static_cast<unsigned>(server.port()));
            EXPECT_EQ(r.method, 0x104u);
            EXPECT_EQ(r.server_id, "srv-1");
        }
        const std::vector<std::string> actions = bridge.Actions();
        // Has to stop the test on failure, because the next line forms begin() + c.actions.size(),
        // which would run past the end of a shorter list.
        ASSERT_GE(actions.size(), c.actions.size());
        EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + c.actions.size()), c.actions);
        const std::vector<Json::Value> records = bridge.Records();
        // The worker's server id, external address and punch port have to reach the bridge under
        // these keys.
        if (!records.empty() && records[0]["request"]["action"] == "Connect") {
            EXPECT_EQ(records[0]["request"]["serverId"].asString(), "srv-1");
            EXPECT_EQ(records[0]["request"]["hbExternalIp"].asString(), "203.0.113.9");
            EXPECT_EQ(records[0]["request"]["udpPunchPort"].asUInt(), 4444u);
        }
    }
}

TEST(HolePunchingWorkerTest, APunchedPathToAnotherServerIsNoSuccess)
{
    StorageServer server(R"({"server_id": "someone-else"})");
    ASSERT_NE(server.port(), 0);
    // The existing path and the newly offered one both lead to a server with another id, so
    // neither reusing nor punching again can succeed.
    BridgePeer bridge(Replace(R"({"existing": {"server_id": "srv-1", "port": %OFFER%}, "offer_port": %OFFER%})",
                              "%OFFER%", std::to_string(server.port())));
    ASSERT_NE(bridge.port(), 0);
    HolePunchingWorker* worker = new HolePunchingWorker("srv-1", "", 0, bridge.port(), 0x104);
    EXPECT_TRUE(RunOne(worker).IsEmpty());
}

TEST(HolePunchingWorkerTest, NoBridgePortMeansNoPunch)
{
    HolePunchingWorker worker("srv-1", "", 0, 0, 0x104);
    // With bridge port 0 both calls return -4, and in a race the worker simply yields no success.
    EXPECT_EQ(worker.Connect(), -4);
    PunchStatus status;
    unsigned port = 0;
    EXPECT_EQ(worker.GetStatus(status, port), -4);
    EXPECT_TRUE(RunOne(new HolePunchingWorker("srv-1", "", 0, 0, 0x104)).IsEmpty());
}

TEST(HolePunchingWorkerTest, StatusTexts)
{
    EXPECT_STREQ(PunchStatusText(0), "Disconnected (or not connected ever)");
    EXPECT_STREQ(PunchStatusText(3), "Punched");
    EXPECT_STREQ(PunchStatusText(4), "Punch failed");
    // A number outside the known states gets a text of its own.
    EXPECT_STREQ(PunchStatusText(9), "Unknown status");
}

}  // namespace
