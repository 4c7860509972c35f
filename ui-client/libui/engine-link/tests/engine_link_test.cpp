// The command client and the notification listener against the engine: the
// real loftra-engine, and the fake engine of tests/peers for the replies the
// real one never gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IPCInbox.h"
#include "IPCSender.h"
#include "PObject.h"
#include "PStream.h"
#include "engine_peer.h"
#include "ipc.h"
#include "message-listener.h"
#include "other_user_folder.h"
#include "thread_wakeups.h"
#include "worker-info-manager.h"

namespace {

using enginepeer::CapturedLog;
using enginepeer::Child;
using enginepeer::TempDir;

// What the listener handed on, as text, in order.
class Recorder : public MessageListener::Sink {
public:
    void daemonPort(int port) override { add("port " + std::to_string(port)); }
    void daemonNotify(const PObject& m) override { add("notify " + std::string(m.toString().c_str())); }
    void reloadSession(uint64_t id) override { add("reload " + std::to_string(id)); }
    void downloadCommand(const PObject& m) override { add("download " + std::string(m.toString().c_str())); }

    // The first port reported, waiting for it up to `seconds`; -1 without.
    int waitPort(double seconds = 60)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !seen_.empty(); });
        if (seen_.empty() || seen_.front().rfind("port ", 0) != 0) {
            return -1;
        }
        return std::stoi(seen_.front().substr(5));
    }
    bool waitCount(size_t n, double seconds = 30)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return seen_.size() >= n; });
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // What was handed on, one line each, for a failure message.
    std::string text()
    {
        std::string out;
        for (const std::string& line : seen())
            out += line + "\n";
        return out;
    }

private:
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(s);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

PObject Command(const char* action)
{
    PObject c;
    c["action"] = action;
    return c;
}

// The transfers of a get_status reply's "worker_list", as the supervisor
// reads them.
std::set<WorkerInfoManager::process_file_t> Transfers(const PObject& reply)
{
    std::set<WorkerInfoManager::process_file_t> files;
    for (const PObject& item : reply["worker_list"].asArray()) {
        WorkerInfoManager::process_file_t f;
        f.session_id = item["session_id"].asUInt64();
        f.path = item["path"].asString();
        f.action = item["status"].asString();
        f.trans_bytes = item["progress"].asUInt64();
        f.total_bytes = item["total_size"].asUInt64();
        files.insert(f);
    }
    return files;
}

// The engine's side of a kept notice connection: values written in one go,
// then the listener's confirmations read until all are confirmed or the
// connection ends. Returns the count confirmed.
uint64_t ConfirmedOf(IPCSender& sender, uint64_t expected)
{
    uint64_t taken = 0;
    PObject reply;
    while (taken < expected && sender.recv(reply) == 0) {
        uint64_t count = 0;
        if (!IPCInbox::TakenCount(reply, count))
            break;
        taken = count;
        reply = PObject();
    }
    return taken;
}

PObject Notice(int i)
{
    PObject m;
    m["notify"] = "syncing_file";
    m["path"] = ("/f" + std::to_string(i)).c_str();
    return m;
}

// Notices on one kept connection across a listener restart: what the
// listener handed on before it stopped is exactly what it confirmed (a value
// cut short by the stop is neither), and the values sent again from there on
// a new connection complete the stream, in order, each once. Meanwhile a
// one-shot sender (a port report) is served beside the kept connection.
TEST(EngineLinkTest, NoticesOnAKeptConnectionSurviveAListenerRestart)
{
    const int kNotices = 1000;
    Recorder sink;
    MessageListener listener(1024, sink);
    ASSERT_EQ(listener.start(), 0);
    const int port = listener.port();
    std::string bytes;
    std::vector<size_t> ends;
    for (int i = 0; i < kNotices; ++i) {
        PStream stream;
        ASSERT_EQ(stream.Encode(Notice(i), bytes), 0);
        ends.push_back(bytes.size());
    }
    const int kFirst = 400;
    {
        IPCSender engine;
        engine.setTimeout(10);
        ASSERT_EQ(engine.connect(port), 0);
        // 400 whole notices and half of the next.
        const size_t cut = ends[kFirst - 1] + (ends[kFirst] - ends[kFirst - 1]) / 2;
        ASSERT_EQ(engine.sendEncoded(bytes.data(), cut), 0);
        ASSERT_TRUE(sink.waitCount(kFirst)) << sink.text();
        // A port report comes and goes while that connection stays open.
        IPCSender report;
        ASSERT_EQ(report.connect(port), 0);
        PObject message;
        message["daemon_port"] = 4321;
        ASSERT_EQ(report.send(message), 0);
        EXPECT_EQ(report.close(), 0);
        ASSERT_TRUE(sink.waitCount(kFirst + 1)) << sink.text();
        listener.stop();
        EXPECT_EQ(ConfirmedOf(engine, kNotices), static_cast<uint64_t>(kFirst));
    }
    ASSERT_EQ(sink.seen().size(), static_cast<size_t>(kFirst + 1)) << sink.text();
    ASSERT_EQ(listener.start(), 0);
    ASSERT_EQ(listener.port(), port);
    IPCSender engine;
    engine.setTimeout(10);
    ASSERT_EQ(engine.connect(port), 0);
    ASSERT_EQ(engine.sendEncoded(bytes.data() + ends[kFirst - 1], bytes.size() - ends[kFirst - 1]), 0);
    EXPECT_EQ(ConfirmedOf(engine, kNotices - kFirst), static_cast<uint64_t>(kNotices - kFirst));
    listener.stop();

    std::vector<std::string> expected;
    for (int i = 0; i < kNotices; ++i) {
        expected.push_back("notify " + std::string(Notice(i).toString().c_str()));
        if (i == kFirst - 1)
            expected.push_back("port 4321");
    }
    EXPECT_EQ(sink.seen(), expected);
}

// With nothing to take, the listener's thread sleeps until a connection or
// the stop: an idle desk does not wake for it.
TEST(EngineLinkTest, IdleListenerSleeps)
{
    const std::set<long> before = loftra_test::ThreadIdsAfterRuntimeThreads();
    Recorder sink;
    MessageListener listener(1024, sink);
    ASSERT_EQ(listener.start(), 0);
    const std::set<long> accepting = loftra_test::StartedSince(before);
    ASSERT_EQ(accepting.size(), 1u);
    while (!loftra_test::AllAsleep(accepting))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long long asleep = loftra_test::Switches(accepting);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(loftra_test::Switches(accepting), asleep);
    listener.stop();
}

TEST(EngineLinkTest, CommandBeforeThePortIsKnownFailsAtConnect)
{
    CapturedLog log;
    IPC::initialize(0);
    PObject reply;
    EXPECT_EQ(IPC::handleCommand(Command("get_status"), reply), -1);
    EXPECT_TRUE(log.has("Open ui ipc channel failed 0")) << log.text();
}

TEST(EngineLinkTest, ListenerOfAnotherUserGetsNoCommand)
{
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0) {
        GTEST_SKIP() << "runs a listener as nobody: needs root and runuser";
    }
    const std::string base = testsupport::TempBaseForOtherUsers();
    if (base.empty()) {
        GTEST_SKIP() << testsupport::NoFolderForOtherUsers();
    }
    // Whoever holds the port would get the command: here nobody does.
    TempDir peers(base);
    chmod(peers.path().c_str(), 0755);
    for (const char* name : {"control_client.py", "pstream_peer.py"}) {
        enginepeer::WriteFile(peers.file(name), enginepeer::ReadFile(enginepeer::Peer(name)));
        chmod(peers.file(name).c_str(), 0644);
    }
    const std::string out = peers.file("listen.out");
    Child listener({"/usr/sbin/runuser", "-u", "nobody", "--", loftra_test::Python(), peers.file("control_client.py"),
                    "listen", "--timeout", "30"},
                   {}, out);
    int port = 0;
    ASSERT_TRUE(enginepeer::WaitFor([&] { return sscanf(enginepeer::ReadFile(out).c_str(), "READY %d", &port) == 1; }));
    CapturedLog log;
    IPC::initialize(port);
    PObject reply;
    EXPECT_EQ(IPC::handleCommand(Command("get_status"), reply), -1);
    EXPECT_TRUE(log.has("Open ui ipc channel failed " + std::to_string(port))) << log.text();
    EXPECT_TRUE(log.has("is not served by this user")) << log.text();
    // It saw a connection end without a byte ("null"), never the command.
    const std::string expected = "READY " + std::to_string(port) + "\nnull\n";
    EXPECT_TRUE(enginepeer::WaitFor([&] { return enginepeer::ReadFile(out).size() >= expected.size(); }, 10));
    listener.stop();
    EXPECT_EQ(enginepeer::ReadFile(out), expected);
}

TEST(EngineLinkTest, RealEngineBothDirections)
{
    if (!enginepeer::HaveEngine()) {
        GTEST_SKIP() << "no loftra-engine at " << enginepeer::EnginePath();
    }
    CapturedLog log;
    Recorder sink;
    MessageListener listener(1024, sink);
    ASSERT_EQ(listener.start(), 0);
    TempDir dir;
    Child engine = enginepeer::StartEngine(dir, listener.port());
    const int port = sink.waitPort();
    ASSERT_GT(port, 0) << sink.text() << enginepeer::ReadFile(dir.file("engine.out"));
    IPC::initialize(port);

    struct Case {
        const char* name;
        PObject command;
        int result;
        const char* logged;  // a line the result must come with, or ""
    };
    PObject link = Command("link");
    link["device_uuid"] = "uuid-desk-test";
    PObject pause_unknown = Command("pause");
    pause_unknown["session_id"] = 424242ULL;
    const Case cases[] = {
        {"link", link, 0, ""},
        {"get_status", Command("get_status"), 0, ""},
        {"pause of everything", Command("pause"), 0, ""},
        {"pause of a session the engine does not hold", pause_unknown, -1, "ipc response error: \"Invalid session"},
        {"an action the engine does not know", Command("no_such_action"), -1, "ipc response error: "},
    };
    for (const Case& c : cases) {
        PObject reply;
        EXPECT_EQ(IPC::handleCommand(c.command, reply), c.result) << c.name << ": " << reply.toString().c_str();
        if (*c.logged != '\0') {
            EXPECT_TRUE(log.has(c.logged)) << c.name << "\n" << log.text();
        }
    }

    PObject status;
    ASSERT_EQ(IPC::handleCommand(Command("get_status"), status), 0);
    EXPECT_TRUE(status.hasMember("worker_list"));
    WorkerInfoManager transfers;
    transfers.merge(Transfers(status));
    EXPECT_EQ(transfers.numOfItem(), static_cast<int>(status["worker_list"].asArray().size()));

    // "stop" is answered by nothing: 0 as soon as it is written, and the
    // engine goes away.
    PObject none;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(IPC::handleCommand(Command("stop"), none), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(none.isNull() || none.isEmpty());
    ASSERT_TRUE(engine.waitExit(60));
    EXPECT_TRUE(WIFEXITED(engine.status()) && WEXITSTATUS(engine.status()) == 0) << engine.status();
    // The port stays; commands now fail at the connect.
    EXPECT_EQ(IPC::handleCommand(Command("get_status"), none), -1);
    EXPECT_TRUE(log.has("Open ui ipc channel failed " + std::to_string(port)));
}

TEST(EngineLinkTest, FakeEngineRepliesTable)
{
    CapturedLog log;
    Recorder sink;
    MessageListener listener(1024, sink);
    ASSERT_EQ(listener.start(), 0);
    TempDir dir;
    enginepeer::WriteFile(dir.file("status.json"),
                          R"({"ack": "ok", "worker_list": [)"
                          R"({"session_id": 3, "path": "/b", "status": "upload", "progress": 50, "total_size": 0},)"
                          R"({"session_id": 3, "path": "/a", "status": "download", "progress": 10, "total_size": 40}]})");
    Child engine = enginepeer::StartFakeEngine(
        dir, listener.port(),
        R"({"request_log": ")" + dir.file("requests.jsonl") + R"(", "status_file": ")" + dir.file("status.json") +
            R"(", "replies": {)"
            R"("both": {"reply": {"ack": "ok", "error": "boom"}},)"
            R"("not_ok": {"reply": {"ack": "no"}},)"
            R"("no_ack": {"reply": {"done": "ok"}},)"
            R"("silent": {"none": true},)"
            R"("garbage": {"garbage": true},)"
            R"("slow": {"delay": 1, "reply": {"ack": "ok"}}}})");
    const int port = sink.waitPort();
    ASSERT_GT(port, 0) << sink.text() << enginepeer::ReadFile(dir.file("engine.out"));
    IPC::initialize(port);

    struct Case {
        const char* action;
        int result;
        const char* logged;  // the line the failure comes with; "" for none
    };
    const Case cases[] = {
        {"both", -1, "ipc response error: \"boom\""},
        {"not_ok", -1, ""},
        {"no_ack", -1, ""},
        {"silent", -1, "recv ipc rsp failed"},
        {"garbage", -1, "recv ipc rsp failed"},
        {"slow", 0, ""},
    };
    for (const Case& c : cases) {
        const std::string before = log.text();
        PObject reply;
        EXPECT_EQ(IPC::handleCommand(Command(c.action), reply), c.result) << c.action;
        const std::string added = log.text().substr(before.size());
        if (*c.logged != '\0') {
            EXPECT_NE(added.find(c.logged), std::string::npos) << c.action << "\n" << added;
        } else {
            EXPECT_EQ(added.find("proto_ui"), std::string::npos) << c.action << "\n" << added;
            EXPECT_EQ(added.find("[ERROR]"), std::string::npos) << c.action << "\n" << added;
        }
    }

    // get_status reads its file at every request: the reply's transfers
    // merge into the set, the unknown size showing no progress.
    PObject status;
    ASSERT_EQ(IPC::handleCommand(Command("get_status"), status), 0);
    WorkerInfoManager transfers;
    transfers.merge(Transfers(status));
    const std::set<WorkerInfoManager::process_file_t> files = transfers.getProcessFileList();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.begin()->path, "/a");
    EXPECT_DOUBLE_EQ(files.begin()->progress, 25.0);
    EXPECT_DOUBLE_EQ(files.rbegin()->progress, 0.0);

    // Every request reached the engine, in order.
    const std::string requests = enginepeer::ReadFile(dir.file("requests.jsonl"));
    EXPECT_EQ(requests,
              "{\"action\": \"both\"}\n{\"action\": \"not_ok\"}\n{\"action\": \"no_ack\"}\n{\"action\": \"silent\"}\n"
              "{\"action\": \"garbage\"}\n{\"action\": \"slow\"}\n{\"action\": \"get_status\"}\n");
    // The supervisor stores the port while the poller sends commands: both
    // at once are no race (ThreadSanitizer runs this test).
    std::thread supervisor([port] {
        for (int i = 0; i < 200; ++i) {
            IPC::initialize(port);
        }
    });
    for (int i = 0; i < 20; ++i) {
        PObject reply;
        EXPECT_EQ(IPC::handleCommand(Command("get_status"), reply), 0);
    }
    supervisor.join();

    PObject none;
    EXPECT_EQ(IPC::handleCommand(Command("stop"), none), 0);
    EXPECT_TRUE(engine.waitExit(30));
}

}  // namespace
