// The request client against the test storage server over TLS: route
// search on the first request, pooled reuse within "alive", reopening with
// encrypt_channel and connect, keep-alives, framing of bodies, route
// erasure on I/O failures and the server checks of a reopen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Connection.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "support/server_link_support.h"

using linktest::LinkedInfo;
using linktest::Scenario;
using linktest::StorageServer;

namespace {

// Each test links its own connection id and unlinks it at the end.
class ProtocolClientTest : public ::testing::Test {
protected:
    void Start(const std::string& scenario, ConnectionInfo* tweak = nullptr)
    {
        server_.reset(linktest::StartTlsServer(scenario));
        ASSERT_TRUE(server_ != nullptr) << "openssl could not make the test certificates";
        ASSERT_NE(0, server_->port());
        info_ = LinkedInfo(id_, server_->port());
        if (tweak != nullptr) {
            const int port = server_->port();
            info_ = *tweak;
            info_.server_port = port;
        }
        ASSERT_EQ(0, Manager()->add(info_, ProxyInfo(), TunnelInfo()));
    }
    void TearDown() override { Manager()->remove(id_); }

    static ConnectionManager* Manager() { return ConnectionManager::getInstance(); }

    Connection Current()
    {
        Connection c;
        EXPECT_EQ(0, Manager()->get(id_, c));
        return c;
    }

    // One request of `action` on a fresh client and stream.
    int Send(const std::string& action, PObject& reply, int timeout = 90, const int* abort = nullptr)
    {
        Connection c = Current();
        PStream stream;
        ProtocolClient client(&stream, c);
        client.SetAbortFlag(abort);
        ProtocolFactory factory;
        factory.SetSession(ustring(linktest::kSession));
        PObject request;
        factory.BuildProtocol(action, request);
        return client.Request(request, reply, timeout);
    }

    // One request of `action` whose abort flag is raised half a second in,
    // while the server holds it for 30 seconds: it must end long before.
    int SendAbortedMidway(const std::string& action, int timeout)
    {
        int abort = 0;
        std::thread setter([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            __atomic_store_n(&abort, 1, __ATOMIC_SEQ_CST);
        });
        PObject reply;
        const auto start = std::chrono::steady_clock::now();
        const int rc = Send(action, reply, timeout, &abort);
        setter.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        return rc;
    }

    // The first request searches the route and is then sent on it (answered,
    // or failing as a request on that route fails: `first`); checks the
    // stored route.
    void FindRoute(int first = 0)
    {
        PObject reply;
        EXPECT_EQ(first, Send("query_server_info", reply));
        if (first == 0)
            EXPECT_EQ(4350u, reply["package_version"]["build"].asUInt32());
        EXPECT_EQ(AutoConnectResult::METHOD_LAN, static_cast<uint32_t>(Current().getCurrentConnectionInfo().mode));
    }

    // Requests of `action` in the engine's framing (the server client of the
    // route search speaks the older one); "" counts connection tests.
    int Count(const std::string& action) const
    {
        int n = 0;
        for (const Json::Value& r : server_->Requests()) {
            if (action.empty()) {
                n += r["action"].isNull() ? 1 : 0;
            } else if (r["action"].asString() == action && r["request"].isMember("@proto")) {
                ++n;
            }
        }
        return n;
    }

    unsigned long long id_ = 7001;
    std::unique_ptr<StorageServer> server_;
    ConnectionInfo info_;
};

TEST_F(ProtocolClientTest, FirstRequestFindsTheRouteThenChannelsArePooledWithinAlive)
{
    Start(Scenario("\"alive\": 30"));
    FindRoute();
    PObject reply;
    ASSERT_EQ(0, Send("query_server_info", reply));
    EXPECT_EQ(4350u, reply["package_version"]["build"].asUInt32());
    ASSERT_EQ(0, Send("query_server_info", reply));
    ASSERT_EQ(0, Send("query_server_info", reply));

    // One TLS channel, announced once, carries all three requests.
    EXPECT_EQ(1, Count("encrypt_channel"));
    EXPECT_EQ(1, Count("connect"));
    int onTls = 0;
    for (const Json::Value& r : server_->Requests()) {
        if (r["request"]["action"].asString() == "query_server_info" && r["request"].isMember("@proto")) {
            EXPECT_TRUE(r["tls"].asBool());
            EXPECT_EQ(1, r["command"].asInt()) << "new servers take every action under command 1";
            EXPECT_EQ("header", r["request"]["@proto"]["type"].asString());
            EXPECT_EQ(7, r["request"]["@proto"]["version"]["major"].asInt());
            EXPECT_EQ(0, r["request"]["@proto"]["body-continue"].asInt());
            ++onTls;
        }
    }
    EXPECT_EQ(4, onTls);
    EXPECT_TRUE(Current().isConnected2());
}

TEST_F(ProtocolClientTest, ReplyWithoutAliveClosesTheChannelSoEveryRequestReconnects)
{
    // The server refuses a connect with alive 0.
    Start(Scenario("\"alive\": 0"));
    FindRoute(-2);
    PObject reply;
    ASSERT_EQ(-2, Send("query_server_info", reply));
    Manager()->remove(id_);
    server_.reset();
    Start(Scenario("\"actions\": {\"connect\": {\"alive\": 30}, \"query_server_info\": {\"alive\": 0}}"));
    FindRoute();
    ASSERT_EQ(0, Send("query_server_info", reply));
    ASSERT_EQ(0, Send("query_server_info", reply));
    EXPECT_EQ(3, Count("connect"));
    EXPECT_EQ(3, Count("encrypt_channel"));
}

// The reply after keep-alives is the reply: it comes back at once, not when
// the 600 s time-out runs out.
TEST_F(ProtocolClientTest, ReplyAfterKeepAlivesIsHandledAtOnce)
{
    Start(Scenario("\"actions\": {\"long_poll\": {\"keep_alive\": 2, \"keep_alive_interval\": 0.1, "
                   "\"reply\": {\"changes\": [5]}}}"));
    FindRoute();
    linktest::LinkLog log;
    PObject reply;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Send("long_poll", reply, 600));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_TRUE(reply["changes"].isArray());
    EXPECT_EQ(5u, reply["changes"][0].asUInt64());
    EXPECT_TRUE(reply["type"].isNull()) << "the keep-alive's type does not leak into the reply";
    size_t n = 0;
    const std::string text = log.text();
    for (size_t at = text.find("Get channel keepalive message."); at != std::string::npos;
         at = text.find("Get channel keepalive message.", at + 1)) {
        ++n;
    }
    EXPECT_EQ(2u, n);
}

TEST_F(ProtocolClientTest, BodiesAreFramedOneMessageEach)
{
    Start(Scenario("\"actions\": {\"upload\": [{\"body\": [{\"a\": 1}, {\"a\": 2}, {\"a\": 3}]}, "
                   "{\"body\": [{\"only\": 1}]}, {}]}"));
    FindRoute();
    Connection c = Current();
    PStream stream;
    ProtocolClient client(&stream, c);
    ProtocolFactory factory;
    factory.SetSession(ustring(linktest::kSession));
    PObject request;
    factory.BuildProtocol("upload", request);
    PObject body;
    for (int i = 1; i <= 3; ++i) {
        PObject part;
        part["part"] = i;
        body.asArray().push_back(part);
    }
    PObject header;
    PObject replyBody;
    ASSERT_EQ(0, client.Request(request, body, header, replyBody, 90));
    ASSERT_TRUE(replyBody.isArray());
    ASSERT_EQ(3u, replyBody.asArray().size());
    EXPECT_EQ(3u, replyBody[2]["a"].asUInt32());

    ASSERT_EQ(0, client.Request(request, PObject(), header, replyBody, 90));
    ASSERT_TRUE(replyBody.isMap()) << "one body message is the body itself";
    EXPECT_EQ(1u, replyBody["only"].asUInt32());

    ASSERT_EQ(0, client.Request(request, PObject(), header, replyBody, 90));
    EXPECT_TRUE(replyBody.isNull());

    std::vector<Json::Value> uploads;
    for (const Json::Value& r : server_->Requests()) {
        if (r["action"].asString() == "upload") {
            uploads.push_back(r["request"]);
        }
    }
    ASSERT_EQ(3u, uploads.size());
    EXPECT_EQ(1, uploads[0]["@proto"]["body-continue"].asInt());
    ASSERT_EQ(3u, uploads[0]["@bodies"].size());
    const int continues[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, uploads[0]["@bodies"][i]["part"].asInt());
        EXPECT_EQ("body", uploads[0]["@bodies"][i]["@proto"]["type"].asString());
        EXPECT_EQ(continues[i], uploads[0]["@bodies"][i]["@proto"]["body-continue"].asInt());
    }
    EXPECT_EQ(0, uploads[1]["@proto"]["body-continue"].asInt());
    EXPECT_FALSE(uploads[1].isMember("@bodies"));
}

// A keep-alive that carries a body of its own: the body is read off the
// channel and dropped; the reply after it, which has none, must not come
// back with the keep-alive's body as its own.
TEST_F(ProtocolClientTest, AKeepAlivesBodyIsNotTheReplysBody)
{
    // A keep-alive with one body part {"stale": 1}, then the reply {"n": 7}.
    Start(Scenario("\"actions\": {\"list\": [{\"raw_hex\": \"421000064070726f746f4210000d626f64792d636f6e74696e756501010110000474797065100006686561646572401000047479706510000a6b6565705f616c69766540421000064070726f746f4210000d626f64792d636f6e74696e756501010010000474797065100004626f6479401000057374616c6501010140421000064070726f746f4210000d626f64792d636f6e74696e756501010010000474797065100006686561646572401000016e01010740\"}, {}]}"));
    FindRoute();
    Connection c = Current();
    PStream stream;
    ProtocolClient client(&stream, c);
    ProtocolFactory factory;
    factory.SetSession(ustring(linktest::kSession));
    PObject request;
    factory.BuildProtocol("list", request);
    PObject header;
    PObject replyBody;
    ASSERT_EQ(0, client.Request(request, PObject(), header, replyBody, 90));
    EXPECT_EQ(7u, header["n"].asUInt32());
    EXPECT_TRUE(replyBody.isNull()) << replyBody.toString().c_str();
}

// A server killed in the middle of a reply: -2, the route is erased, and the
// next request searches again (a new connection test reaches the server).
TEST_F(ProtocolClientTest, CutInTheMiddleOfAReplyErasesTheRouteAndTheNextRequestSearches)
{
    Start(Scenario("\"actions\": {\"list\": [{\"cut\": \"mid_reply\"}, {}]}"));
    FindRoute();
    PObject reply;
    EXPECT_EQ(-2, Send("list", reply));
    EXPECT_EQ(0, Current().getCurrentConnectionInfo().mode) << "route erased";
    const int tests = Count("");
    FindRoute();
    EXPECT_EQ(tests + 1, Count("")) << "the connection test ran again";
    EXPECT_EQ(0, Send("list", reply));
}

// The server process killed while it holds a reply.
TEST_F(ProtocolClientTest, ServerKilledDuringARequestErasesTheRoute)
{
    Start(Scenario("\"actions\": {\"list\": {\"hold\": 60}}"));
    FindRoute();
    std::atomic<int> rc{1};
    std::thread request([this, &rc] {
        PObject reply;
        rc = Send("list", reply);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count("list") == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    server_.reset();
    request.join();
    EXPECT_EQ(-2, rc.load());
    EXPECT_EQ(0, Current().getCurrentConnectionInfo().mode) << "route erased";
    PObject reply;
    EXPECT_EQ(-2, Send("list", reply)) << "the next request searches, and nothing answers";
}

TEST_F(ProtocolClientTest, MalformedReplyFailsWithoutErasingTheRoute)
{
    // A map that announces a member and ends: the stream's malformed input.
    Start(Scenario("\"actions\": {\"list\": [{\"raw_hex\": \"42ff\"}, {}]}"));
    FindRoute();
    PObject reply;
    EXPECT_EQ(-3, Send("list", reply));
    EXPECT_NE(0, Current().getCurrentConnectionInfo().mode);
}

struct ServerCheckCase {
    const char* name;
    const char* scenario;      // members added to the scenario
    const char* configuredDb;  // the linked database id
    int configuredBuild;
    int expected;
};

class ServerCheckTest : public ProtocolClientTest, public ::testing::WithParamInterface<ServerCheckCase> {};

// A reopen checks the server the route leads to; the failure leaves the route
// in place, so the same check fails again on the next reopen.
TEST_P(ServerCheckTest, ReopenRefusesAnotherServer)
{
    const ServerCheckCase& c = GetParam();
    ConnectionInfo info = LinkedInfo(id_, 0);
    info.hb_id = c.configuredDb;
    info.version_info.build_number = c.configuredBuild;
    Start(Scenario(c.scenario), &info);
    FindRoute(c.expected);
    PObject reply;
    EXPECT_EQ(c.expected, Send("list", reply));
    EXPECT_NE(0, Current().getCurrentConnectionInfo().mode) << "the route stays";
    EXPECT_EQ(c.expected, Send("list", reply));
    EXPECT_EQ(0, Count("list"));
}

const ServerCheckCase kServerChecks[] = {
    {"changed_database", "\"database_id\": \"db-serial\"", "db-other", 4350, -36},
    {"protocol_too_new", "\"proto_version\": 80", "db-serial", 4350, -10},
    {"protocol_too_old", "\"proto_version\": 69", "db-serial", 4350, -10},
    {"build_changed", "\"alive\": 30", "db-serial", 4300, -33},
    {"build_too_old",
     "\"server_info\": {\"package_version\": {\"major\": 6, \"minor\": 0, \"build\": 4100}}", "db-serial", 4100,
     -10},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServerCheckTest, ::testing::ValuesIn(kServerChecks),
                         [](const ::testing::TestParamInfo<ServerCheckCase>& i) { return i.param.name; });

TEST_F(ProtocolClientTest, ConnectReportingAnotherBuildIsRefused)
{
    Start(Scenario("\"actions\": {\"connect\": {\"reply\": {\"server\": {\"package_version\": {\"build\": 4400}}}}}"));
    FindRoute(-33);
    PObject reply;
    EXPECT_EQ(-33, Send("list", reply));
    EXPECT_EQ(0, Count("list"));
}

TEST_F(ProtocolClientTest, AbortDuringALongReceiveEndsWithInterruptedAndKeepsTheRoute)
{
    Start(Scenario("\"actions\": {\"long_poll\": {\"hold\": 30}}"));
    FindRoute();
    EXPECT_EQ(-1, SendAbortedMidway("long_poll", 600));
    EXPECT_NE(0, Current().getCurrentConnectionInfo().mode);
}

// An abort that stops the channel from opening, with or without a route:
// the request is interrupted, no search runs and the route stays.
TEST_F(ProtocolClientTest, AbortBeforeTheChannelOpensIsAnInterruptionNotALostRoute)
{
    Start(Scenario("\"alive\": 30"));
    int abort = 1;
    PObject reply;
    EXPECT_EQ(-1, Send("list", reply, 90, &abort)) << "no route yet";
    EXPECT_EQ(0, Count(""));
    FindRoute();
    const int tests = Count("");
    EXPECT_EQ(-1, Send("list", reply, 90, &abort)) << "a found route";
    EXPECT_EQ(tests, Count("")) << "no search";
    EXPECT_NE(0, Current().getCurrentConnectionInfo().mode) << "the route stays";
    abort = 0;
    EXPECT_EQ(0, Send("list", reply, 90, &abort));
    EXPECT_EQ(1, Count("list"));
}

// The flag raised while the route search waits for a connection test: the
// search ends at once and the request is interrupted, not failed.
TEST_F(ProtocolClientTest, AbortDuringTheRouteSearchIsAnInterruption)
{
    Start(Scenario("\"test_conn\": {\"delay\": 30}"));
    EXPECT_EQ(-1, SendAbortedMidway("list", 90));
    EXPECT_EQ(1, Count("")) << "one connection test, cut short";
}

TEST(ProtocolClientCommands, OldServersTakeTheCommandMap)
{
    struct Case {
        int build;
        const char* action;
        int command;
    } cases[] = {
        {3199, "pull_event", 6},   {3199, "connect", 14},   {3199, "encrypt_channel", 22},
        {3199, "long_poll", 1},    {3200, "pull_event", 1}, {3200, "connect", 1},
        {4350, "query_user_info", 1},
    };
    for (const Case& c : cases) {
        ConnectionInfo info;
        info.version_info.build_number = c.build;
        Connection connection(info, ProxyInfo(), TunnelInfo());
        PStream stream;
        ProtocolClient client(&stream, connection);
        EXPECT_EQ(c.command, client.CommandOf(c.action)) << c.build << " " << c.action;
    }
}

}  // namespace
