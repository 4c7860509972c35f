// The server client frame against the test storage server: settings checks,
// the connection test and its sections, the exchange with keep-alives, the
// TLS upgrade with real certificates (host, CA and pin), sign-in, the error
// maps and the abort flag.
#include "proto-ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Channel.h"
#include "DeviceUUID.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "ProxyChannel.h"
#include "TunnelChannel.h"
#include "../../../davurorozi/tests/support/io_peers.h"
#include "support/ProtoTestUtil.h"
#include "support/StorageServer.h"

using prototest::CapturedLog;
using prototest::StorageServer;

namespace {

// A bare JSON member without outer braces, so that Scenario can join further members to it.
const char kAccounts[] = R"("accounts": {"alice": {"password": "Alice-Secret-1"}})";

// The extra text must be JSON members without outer braces. Passing "actions": {} gives
// {"accounts": {...}, "actions": {}}, and an empty string adds no comma, which would break the
// JSON.
std::string Scenario(const std::string& extra = "")
{
    return std::string("{") + kAccounts + (extra.empty() ? "" : ", " + extra) + "}";
}

// Sets the address and a 30 second time-out and leaves the TLS settings alone. Tests that want a
// plain exchange call SetSSL(false, ...) themselves.
void PointAt(Loftra& client, const StorageServer& server)
{
    client.SetServer("127.0.0.1", static_cast<unsigned>(server.port()));
    client.SetTimeout(30);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

// Each client lacks one thing more than the call can do without, and the expected message names
// it. The server is there to prove, by its empty request list at the end, that the checks come
// before any traffic.
TEST(LoftraSettings, MissingSettingsFailBeforeAnyConnection)
{
    StorageServer server(Scenario());
    ASSERT_NE(0, server.port());

    Loftra none;
    unsigned proto = 0;
    std::string db, sid, session, signature;
    Loftra::AuthInfo auth;
    auth.client = "mac";
    Loftra::ServerInfo info;
    EXPECT_EQ(-1, none.TestConnection(proto, db, sid));
    EXPECT_EQ(Loftra::ERROR_INVALID, none.GetLastError());
    EXPECT_EQ("missing server ip address", none.GetLastErrorMessage());
    // Adding an account does not change the message: the missing address is still what AuthSession
    // reports.
    none.SetUser("alice", "pw", "");
    EXPECT_EQ(-1, none.AuthSession(auth, session, signature));
    EXPECT_EQ("missing server ip address", none.GetLastErrorMessage());
    EXPECT_EQ(-1, none.QueryServer(info));
    EXPECT_EQ("missing server ip address", none.GetLastErrorMessage());

    // A one-time password alone is no account.
    Loftra otpOnly;
    PointAt(otpOnly, server);
    otpOnly.SetSSL(false, false, "", "");
    otpOnly.SetUser("", "", "123456");
    EXPECT_EQ(-1, otpOnly.AuthSession(auth, session, signature));
    EXPECT_EQ(Loftra::ERROR_INVALID, otpOnly.GetLastError());
    EXPECT_EQ("missing authentication info", otpOnly.GetLastErrorMessage());
    Loftra::UserInfo user;
    EXPECT_EQ(-1, otpOnly.QueryUser(user));
    EXPECT_EQ("missing authentication info", otpOnly.GetLastErrorMessage());

    Loftra noClient;
    PointAt(noClient, server);
    noClient.SetUser("alice", "pw", "");
    // Address and account are present here, so the empty client name of a default AuthInfo is what
    // stops the call.
    EXPECT_EQ(-1, noClient.AuthSession(Loftra::AuthInfo(), session, signature));
    EXPECT_EQ("missing client name", noClient.GetLastErrorMessage());

    std::vector<Loftra::Node> nodes;
    std::vector<Loftra::NodeActivity> activity;
    int total = 0;
    noClient.SetSSL(false, false, "", "");
    // The client now has an address, an account and plain transport, which leaves the arguments
    // themselves as the reason for the refusal.
    EXPECT_EQ(-1, noClient.ListNode(0, 7, Loftra::SearchNodeFilter(), nodes, total));
    EXPECT_EQ("invalid arguments", noClient.GetLastErrorMessage());
    EXPECT_EQ(-1, noClient.ListActivity(3, 0ULL, 0, 0, 0, 0, activity));
    EXPECT_EQ("invalid arguments", noClient.GetLastErrorMessage());
    // This overload takes a string in place of the numbers, and an empty one is refused with the
    // same error code.
    EXPECT_EQ(-1, noClient.ListNode(3, "", true, nodes));
    EXPECT_EQ(Loftra::ERROR_INVALID, noClient.GetLastError());

    // Covers all the calls above at once: a single request from any client pointed at this server
    // would show up here.
    EXPECT_TRUE(server.Requests().empty()) << server.LogText();
}

TEST(LoftraSettings, ClearForgetsEverySetting)
{
    Loftra a;
    a.SetServer("10.0.0.1", 1);
    a.SetSSL(false, true, "h", "s");
    a.SetUser("u", "p", "o");
    a.Clear();
    unsigned proto = 0;
    std::string db, sid;
    EXPECT_EQ(-1, a.TestConnection(proto, db, sid));
    EXPECT_EQ("missing server ip address", a.GetLastErrorMessage());
    a.SetServer("10.0.0.1", 1);
    Loftra::UserInfo user;
    EXPECT_EQ(-1, a.QueryUser(user));
    EXPECT_EQ("missing authentication info", a.GetLastErrorMessage());
}

// Calls CreateChannel directly and looks at the type of the result, without connecting. The
// use_proxy and use_tunnel fields are left at their defaults, so handing the structs to SetProxy
// and SetTunnel has to be enough to choose the route.
TEST(LoftraFrame, ChannelFollowsTheRouteSettings)
{
    ProxyInfo proxy;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = 3128;
    TunnelInfo tunnel;
    tunnel.tunnel_ip = "127.0.0.1";
    tunnel.tunnel_port = 443;
    struct Case {
        bool proxy, tunnel;
        int kind;  // 0 plain, 1 proxy, 2 tunnel, 3 proxy and tunnel
    };
    const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const Case& c : cases) {
        Loftra client;
        client.SetTimeout(17);
        if (c.proxy) {
            client.SetProxy(proxy);
        }
        if (c.tunnel) {
            client.SetTunnel(tunnel);
        }
        // The caller owns the returned channel, so it goes straight into a unique_ptr.
        std::unique_ptr<Channel> channel(client.CreateChannel());
        // The combined type is tested first. If it also casts to one of the single types, it still
        // counts as 3 and not as 2 or 1.
        const int kind = dynamic_cast<ProxyTunnelChannel*>(channel.get()) ? 3
                         : dynamic_cast<TunnelChannel*>(channel.get()) ? 2
                         : dynamic_cast<ProxyChannel*>(channel.get())  ? 1
                                                                       : 0;
        EXPECT_EQ(c.kind, kind);
        // The time-out was set on the client before the channel existed, so this shows that it is
        // handed on. The next check shows that creating a channel does not open it.
        EXPECT_EQ(17u, channel->GetTimeout());
        EXPECT_TRUE(channel->IsClosed());
    }
}

// Runs each row against a server of its own, whose "test_conn" object bends the reply in one way.
// A row gives the return code, error and message; its database id is compared only when the call
// succeeds.
TEST(LoftraFrame, ConnectionTest)
{
    struct Case {
        const char* what;
        std::string test_conn;  // scenario's "test_conn" object
        int rc;
        Loftra::Error error;
        const char* message;
        // A plain pointer: the 1023-byte row points into long1023, which therefore has to be
        // declared before the table and live as long as it.
        const char* database;
    };
    // The two strings sit on either side of the length limit: an id of 1023 bytes is returned
    // whole, one of 1024 fails the call.
    const std::string long1023(1023, 'd');
    const std::string long1024(1024, 'd');
    const Case cases[] = {
        {"plain", "{}", 0, Loftra::ERROR_NONE, "", "db-serial-7"},
        {"wrong command", R"({"command": 17})", -1, Loftra::ERROR_PROTOCOL, "invalid test response", ""},
        {"result 2", R"({"result": 2})", -1, Loftra::ERROR_SERVER_SYSTEM, "server error during test connection", ""},
        {"foreign magic", R"({"magic": 305419896})", -1, Loftra::ERROR_PROTOCOL,
         "chennal error while receiving test header", ""},
        {"1024-byte id", R"({"database_id": ")" + long1024 + "\"}", -1, Loftra::ERROR_PROTOCOL,
         "channel error while receiving database id section", ""},
        {"1023-byte id", R"({"database_id": ")" + long1023 + "\"}", 0, Loftra::ERROR_NONE, "", long1023.c_str()},
        {"zero byte inside", R"({"database_id": "ab\u0000cd"})", 0, Loftra::ERROR_NONE, "", "ab"},
        {"cut", R"({"cut": true})", -1, Loftra::ERROR_CHANNEL, "chennal error while receiving test header", ""},
    };
    for (const Case& c : cases) {
        // The database id given here is what "plain" expects back. Rows with a "database_id"
        // inside "test_conn" expect that one instead.
        StorageServer server(Scenario(R"("database_id": "db-serial-7", "server_id": "srv-9", "test_conn": )" +
                                      c.test_conn));
        ASSERT_NE(0, server.port()) << c.what;
        Loftra client;
        PointAt(client, server);
        // Values the server does not send, so a failing call that writes to its outputs is noticed
        // below.
        unsigned proto = 99;
        std::string db = "untouched", sid = "untouched";
        EXPECT_EQ(c.rc, client.TestConnection(proto, db, sid)) << c.what;
        EXPECT_EQ(c.error, client.GetLastError()) << c.what;
        EXPECT_EQ(c.message, client.GetLastErrorMessage()) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(70u, proto) << c.what;
            EXPECT_EQ(c.database, db) << c.what;
            EXPECT_EQ("srv-9", sid) << c.what;
        } else {
            EXPECT_EQ(99u, proto) << c.what;
            EXPECT_EQ("untouched", db) << c.what;
        }
        // Even the failing rows must show exactly one request: the client asked properly and did
        // not retry, and the failure lies in the reply. The request travels without TLS.
        const std::vector<Json::Value> requests = server.Requests();
        ASSERT_EQ(1u, requests.size()) << c.what;
        EXPECT_EQ(11, requests[0]["command"].asInt()) << c.what;
        EXPECT_EQ(70, requests[0]["version"].asInt()) << c.what;
        EXPECT_FALSE(requests[0]["tls"].asBool()) << c.what;
    }

    // Nothing listening.
    int port = 0;
    {
        // The inner scope destroys the server before the client connects, which leaves a port
        // number that was in use a moment ago.
        StorageServer gone(Scenario());
        port = gone.port();
    }
    Loftra client;
    client.SetServer("127.0.0.1", static_cast<unsigned>(port));
    unsigned proto = 0;
    std::string db, sid;
    EXPECT_EQ(-1, client.TestConnection(proto, db, sid));
    EXPECT_EQ(Loftra::ERROR_CHANNEL, client.GetLastError());
    EXPECT_EQ("channel error while connecting to server", client.GetLastErrorMessage());
}

// The scenario lists two steps, one for each QueryServer call: the first sends two keep-alives
// before the default reply, the second sends one before a reply of its own.
TEST(LoftraFrame, KeepAlivesBeforeTheReply)
{
    // The second reply has no "type" of its own: it must not read as one
    // more keep-alive (the call would then wait out its time-out).
    StorageServer server(Scenario(R"("actions": {"query_server_info": [
        {"keep_alive": 2, "keep_alive_interval": 0.05},
        {"keep_alive": 1, "reply": {"database_serial": "db-2", "server_id": "srv-2"}}]})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    PointAt(client, server);
    client.SetSSL(false, false, "", "");
    // Has to exist before the first call, as the keep-alives are counted from the log text it
    // collects.
    CapturedLog log("proto_ui_debug");
    Loftra::ServerInfo info;
    ASSERT_EQ(0, client.QueryServer(info)) << client.GetLastErrorMessage();
    EXPECT_EQ("db-serial", info.database_serial);
    const std::string text = log.text();
    const size_t start = text.find("start query_server_info protocol");
    const size_t end = text.find("end query_server_info protocol");
    ASSERT_NE(std::string::npos, start) << text;
    ASSERT_NE(std::string::npos, end) << text;
    // Counts only between the start and end lines of this exchange, so messages outside it cannot
    // alter the number. Two is the "keep_alive" value of the first step.
    EXPECT_EQ(2u, Count(text.substr(start, end - start), "Get channel keepalive message."));

    const auto before = std::chrono::steady_clock::now();
    Loftra::ServerInfo second;
    ASSERT_EQ(0, client.QueryServer(second)) << client.GetLastErrorMessage();
    // The limit lies below the 30 second time-out from PointAt. A reply mistaken for a keep-alive
    // would make the call wait those 30 seconds and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    EXPECT_EQ("db-2", second.database_serial);
    EXPECT_EQ("srv-2", second.server_id);
}

// One client makes three calls, and each uses up the next step of the scenario: closed before the
// reply, closed in the middle of it, then raw bytes in place of a reply. The message is the same
// each time, so callers have to go by the error code.
TEST(LoftraFrame, TransportFailuresMapToChannelAndStreamCodes)
{
    StorageServer server(Scenario(R"("actions": {
        "query_server_info": [{"cut": "before_reply"}, {"cut": "mid_reply"}, {"raw_hex": "77"}]})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    PointAt(client, server);
    client.SetSSL(false, false, "", "");
    const struct {
        Loftra::Error error;
    } expected[] = {{Loftra::ERROR_CHANNEL}, {Loftra::ERROR_CHANNEL}, {Loftra::ERROR_PROTOCOL}};
    for (const auto& e : expected) {
        Loftra::ServerInfo info;
        // Filled in beforehand to show that a failed query leaves the caller's struct as it was.
        info.server_id = "kept";
        EXPECT_EQ(-1, client.QueryServer(info));
        EXPECT_EQ(e.error, client.GetLastError());
        EXPECT_EQ("stream error while receiving response", client.GetLastErrorMessage());
        EXPECT_EQ("kept", info.server_id);
    }
}

// Server result codes in a reply's "error" member, through the server.
TEST(LoftraFrame, ServerErrorCodes)
{
    // Row order matters: the table is turned into the server's steps and then walked again for the
    // expected errors. Several codes share one error, for example 0x100C and 0x1FFF both give
    // ERROR_USER, so the mapping cannot be reversed.
    const struct {
        int code;
        Loftra::Error error;
    } server[] = {
        {0x1001, Loftra::ERROR_INVALID_USER}, {0x1004, Loftra::ERROR_PASSWORD},
        {0x1008, Loftra::ERROR_OTP_REQUIRED}, {0x100B, Loftra::ERROR_PASSWORD_EXPIRED},
        {0x100C, Loftra::ERROR_USER},         {0x100E, Loftra::ERROR_USER_INFO},
        {0x1FFF, Loftra::ERROR_USER},         {0x2001, Loftra::ERROR_AUTH_1},
        {0x2002, Loftra::ERROR_AUTH},         {0x3001, Loftra::ERROR_VIEW_INVALID},
        {0x3003, Loftra::ERROR_VIEW_PATH},    {0x3004, Loftra::ERROR_READ_ONLY},
        {0x3005, Loftra::ERROR_VIEW},         {0x3007, Loftra::ERROR_VIEW_INVALID},
        {0x3008, Loftra::ERROR_VIEW},         {0x4001, Loftra::ERROR_QUOTA},
        {0x4003, Loftra::ERROR_SHARE_QUOTA},  {0x4004, Loftra::ERROR_SERVER},
        {0x5001, Loftra::ERROR_VERSION_1},    {0x5002, Loftra::ERROR_VERSION_2},
        {0x5003, Loftra::ERROR_VERSION},      {0x6000, Loftra::ERROR_CONFLICT},
        {0x7000, Loftra::ERROR_SERVER_SYSTEM}, {0x7001, Loftra::ERROR_SERVER},
        {0x9003, Loftra::ERROR_NO_ACCESS_PERM}, {0x9004, Loftra::ERROR_NO_ACCESS},
        {0xD001, Loftra::ERROR_IP_NOT_ALLOWED}, {0xD002, Loftra::ERROR_SERVER},
        {0x1002, Loftra::ERROR_USER_DISABLED}, {0x1003, Loftra::ERROR_HOME_DISABLED},
        {0x1005, Loftra::ERROR_AUTH_FAILED},  {0x1006, Loftra::ERROR_MAX_TRIES},
        {0x1007, Loftra::ERROR_USER_DISABLED_2}, {0x1009, Loftra::ERROR_OTP_INVALID},
        {0x100A, Loftra::ERROR_OTP_ENFORCED}, {0x100D, Loftra::ERROR_NO_PRIVILEGE},
        {0x3002, Loftra::ERROR_NO_PERMISSION}, {0x3006, Loftra::ERROR_VIEW_INVALID},
        {0x4002, Loftra::ERROR_DISK_FULL},    {0x8001, Loftra::ERROR_SERVER},
    };
    // JSON has no hexadecimal numbers, so codes go out in decimal: 0x1001 becomes {"error":
    // {"code": 4097, "reason": "why 4097"}}. Steps after the first get a comma in front.
    std::string steps;
    for (const auto& row : server) {
        steps += std::string(steps.empty() ? "" : ", ") + R"({"error": {"code": )" + std::to_string(row.code) +
                 R"(, "reason": "why )" + std::to_string(row.code) + "\"}}";
    }
    StorageServer peer(Scenario(R"("sessions": ["s"], "actions": {"query_user_info": [)" + steps + "]}"));
    ASSERT_NE(0, peer.port());
    Loftra client;
    PointAt(client, peer);
    client.SetSSL(false, false, "", "");
    // The session takes the place of an account. It has to be one of the "sessions" the scenario
    // lists, here "s".
    client.SetSession("s");
    for (const auto& row : server) {
        Loftra::UserInfo user;
        EXPECT_EQ(-1, client.QueryUser(user));
        EXPECT_EQ(row.error, client.GetLastError()) << std::hex << row.code;
        // Each reason carries its own code, so a step played out of turn would show in the message
        // even where two codes map to the same error. The message has the code in decimal, while
        // the failure text above prints it in hexadecimal.
        EXPECT_EQ("protocol error, reason = 'why " + std::to_string(row.code) + "'", client.GetLastErrorMessage());
    }
}

// Calls the error setters directly, with no server involved, to reach results that are hard to
// provoke over a real connection.
TEST(LoftraFrame, TransportErrorMaps)
{
    Loftra client;
    client.SetProtocolError(0x3004, "why");
    // Code 0 means success: it clears both the error and the message left by the line before, and
    // its own text is dropped.
    client.SetProtocolError(0, "ignored");
    EXPECT_EQ(Loftra::ERROR_NONE, client.GetLastError());
    EXPECT_EQ("", client.GetLastErrorMessage());

    // The same result can mean different things while connecting and while exchanging data.
    // ERR_SSL_VERIFY keeps its own error on the channel side but is a plain ERROR_CHANNEL on the
    // stream side, and ERR_AUTH gives ERROR_CHANNEL on the one and ERROR_INVALID on the other.
    const struct {
        int result;
        Loftra::Error channel, stream;
    } transport[] = {
        {0, Loftra::ERROR_NONE, Loftra::ERROR_NONE},
        {ERR_SSL_CERT_CHANGED, Loftra::ERROR_SSL_SIGNATURE, Loftra::ERROR_CHANNEL},
        {ERR_SSL_VERIFY, Loftra::ERROR_SSL_VERIFY, Loftra::ERROR_CHANNEL},
        {ERR_PROTOCOL, Loftra::ERROR_PROTOCOL, Loftra::ERROR_PROTOCOL},
        {ERR_AUTH, Loftra::ERROR_CHANNEL, Loftra::ERROR_INVALID},
        {ERR_IO, Loftra::ERROR_CHANNEL, Loftra::ERROR_CHANNEL},
        {-1, Loftra::ERROR_CHANNEL, Loftra::ERROR_CHANNEL},
    };
    for (const auto& row : transport) {
        client.SetChannelError(row.result, "text");
        EXPECT_EQ(row.channel, client.GetLastError()) << row.result;
        // Set on the same client right after the channel error, so the later call has to replace
        // the earlier error.
        client.SetStreamError(row.result, "text");
        EXPECT_EQ(row.stream, client.GetLastError()) << row.result;
        EXPECT_EQ(row.result == 0 ? "" : "text", client.GetLastErrorMessage());
    }
}

// The numbers leave the flag as the one way to pass: the reply comes after 60 seconds and the
// time-out after 120, yet the call must be back within 40.
TEST(LoftraFrame, AbortFlagEndsAWait)
{
    StorageServer server(Scenario(R"("actions": {"query_server_info": {"delay": 60}})"));
    ASSERT_NE(0, server.port());
    Loftra client;
    PointAt(client, server);
    client.SetTimeout(120);
    client.SetSSL(false, false, "", "");
    int flag = 0;
    // The client gets the address and not the value, so it can notice a change made while
    // QueryServer is blocking.
    client.SetAbortFlag(&flag);
    std::atomic<bool> done(false);
    std::thread setter([&] {
        // The pause lets QueryServer get into its wait first, so the flag interrupts a call under
        // way.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The flag is a plain int shared by two threads, so it is written with the compiler's
        // atomic builtin; an ordinary store would be a data race.
        __atomic_store_n(&flag, 1, __ATOMIC_SEQ_CST);
        done = true;
    });
    const auto before = std::chrono::steady_clock::now();
    Loftra::ServerInfo info;
    // Not a fatal assertion: returning here would destroy the thread object before join, and that
    // ends the whole process through std::terminate.
    EXPECT_EQ(-1, client.QueryServer(info));
    setter.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(Loftra::ERROR_CHANNEL, client.GetLastError());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(40));
}

// ---- TLS with real certificates -------------------------------------------------

// The server presents the self-signed certificate of the shared test
// certificates (made with openssl req -x509 -addext subjectAltName=...,
// naming server.test), which the client trusts as its root.
class LoftraTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        certs_ = iotest::TestCerts();
        ASSERT_NE(nullptr, certs_) << "openssl could not make the test certificates";
        // Kept so that TearDown can restore it: the path is static and shared with the other tests
        // in this process.
        savedCa_ = Channel::m_ca_path;
        Channel::SetVerifyCAPath(ustring(certs_->self_cert));
        // The certificate the server presents is the very file set as the trusted root above, so
        // verification needs no separate issuer.
        server_.reset(new StorageServer(Scenario(), certs_->self_cert, certs_->self_key));
        ASSERT_NE(0, server_->port());
    }
    void TearDown() override { Channel::SetVerifyCAPath(savedCa_); }

    // Gives the client everything a correct sign-in needs apart from the TLS choice, which the
    // caller passes in. Calling SetUser again afterwards replaces the account, as the
    // wrong-password test does.
    void SignInSettings(Loftra& client, bool verify, const std::string& host, const std::string& pin)
    {
        PointAt(client, *server_);
        client.SetUser("alice", "Alice-Secret-1", "");
        client.SetSSL(true, verify, host, pin);
    }

    static Loftra::AuthInfo Auth()
    {
        Loftra::AuthInfo info;
        // AuthSession refuses an empty client name before it connects, so each sign-in needs one.
        info.client = "test-mac";
        return info;
    }

    const iotest::Certs* certs_ = nullptr;
    ustring savedCa_;
    std::unique_ptr<StorageServer> server_;
};

TEST_F(LoftraTls, SignInVerifiesHostAndCaOrThePin)
{
    const std::string signature = iotest::OpensslSignatureText(certs_->self_cert);
    const std::string otherSignature = iotest::OpensslSignatureText(certs_->other_cert);
    // These two checks keep the table honest: an empty signature would turn "pinned" into "nothing
    // pinned", and two equal ones would make the wrong pin the right one.
    ASSERT_FALSE(signature.empty());
    ASSERT_NE(signature, otherSignature);

    struct Case {
        const char* what;
        bool verify;
        std::string host, pin;
        int rc;
        Loftra::Error error;
        bool signed_in;
    };
    // With verify on, the CA and the host name decide; with it off, the pin does. The error tells
    // the two apart: ERROR_SSL_VERIFY for a name that does not match, ERROR_SSL_SIGNATURE for a
    // pin that differs or is absent.
    const Case cases[] = {
        {"CA and name", true, "server.test", "", 0, Loftra::ERROR_NONE, true},
        {"wrong host", true, "nas.example", "", -1, Loftra::ERROR_SSL_VERIFY, false},
        {"address the certificate does not name", true, "127.0.0.1", "", -1, Loftra::ERROR_SSL_VERIFY, false},
        {"pinned", false, "", signature, 0, Loftra::ERROR_NONE, true},
        {"wrong pin", false, "", otherSignature, -1, Loftra::ERROR_SSL_SIGNATURE, false},
        // First contact: the certificate is accepted so that its signature
        // can be shown and pinned, but the password stays here.
        {"nothing pinned", false, "", "", -1, Loftra::ERROR_SSL_SIGNATURE, false},
    };
    for (const Case& c : cases) {
        const size_t before = server_->Requests().size();
        Loftra client;
        SignInSettings(client, c.verify, c.host, c.pin);
        // A failed sign-in must leave the session string as it is, so it starts with a value no
        // server sends.
        std::string session = "untouched", peer = "untouched";
        EXPECT_EQ(c.rc, client.AuthSession(Auth(), session, peer)) << c.what << ": " << client.GetLastErrorMessage();
        EXPECT_EQ(c.error, client.GetLastError()) << c.what;
        if (c.signed_in) {
            EXPECT_EQ(0u, session.rfind("session-", 0)) << c.what;
        } else {
            EXPECT_EQ("untouched", session) << c.what;
        }
        // The signature of an accepted certificate reaches the caller, the
        // one openssl prints for it.
        if (c.error != Loftra::ERROR_SSL_VERIFY && std::string(c.what) != "wrong pin") {
            // With nothing pinned the call fails and still returns the signature, which is what
            // lets a caller show it and pin it later.
            EXPECT_EQ(signature, peer) << c.what;
        }
        std::vector<Json::Value> requests = server_->Requests();
        // Drops the requests of earlier cases, so that index 0 is this case's first request.
        requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
        ASSERT_FALSE(requests.empty()) << c.what;
        // The upgrade request is the one that travels unencrypted, in every case. It therefore
        // must not carry the password.
        EXPECT_EQ("encrypt_channel", requests[0]["action"].asString()) << c.what;
        EXPECT_EQ(22, requests[0]["command"].asInt()) << c.what;
        EXPECT_FALSE(requests[0]["tls"].asBool()) << c.what;
        EXPECT_FALSE(requests[0]["request"].isMember("password")) << c.what;
        if (c.signed_in) {
            // A sign-in takes two requests, the upgrade and then the authentication inside TLS.
            // The count is checked fatally because the lines below read index 1.
            ASSERT_EQ(2u, requests.size()) << c.what;
            EXPECT_EQ("auth", requests[1]["action"].asString()) << c.what;
            EXPECT_EQ(18, requests[1]["command"].asInt()) << c.what;
            EXPECT_TRUE(requests[1]["tls"].asBool()) << c.what;
            EXPECT_EQ("test-mac", requests[1]["request"]["client"].asString()) << c.what;
            EXPECT_EQ(0u, requests[1]["request"]["dry_run"].asUInt()) << c.what;
        } else {
            // The upgrade request and nothing after it: the client stopped at the certificate, so
            // the credentials were not sent.
            EXPECT_EQ(1u, requests.size()) << c.what << "\n" << server_->LogText();
        }
    }
}

// Plays both halves of pinning: the signature that a refused sign-in hands back becomes the pin of
// the next client.
TEST_F(LoftraTls, FirstContactThenPinnedSignIn)
{
    Loftra first;
    SignInSettings(first, false, "", "");
    std::string session, peer;
    ASSERT_EQ(-1, first.AuthSession(Auth(), session, peer));
    // An empty signature would leave the second client without a pin, and it would be refused in
    // the same way as the first.
    ASSERT_FALSE(peer.empty());
    // The user confirmed the signature: pinned, the next sign-in goes through.
    DeviceUUID::GetInstance()->SetUUID("device-1");
    Loftra pinned;
    SignInSettings(pinned, false, "", peer);
    std::string again;
    ASSERT_EQ(0, pinned.AuthSession(Auth(), session, again)) << pinned.GetLastErrorMessage();
    // The instance is shared by the whole process, so the id is cleared again. The request has
    // already gone out with "device-1", which is what the checks below read.
    DeviceUUID::GetInstance()->SetUUID("");
    EXPECT_EQ(peer, again);
    // The sign-in ends with the authentication request, so the last entry is the one to look at.
    const Json::Value auth = server_->Requests().back()["request"];
    EXPECT_EQ("auth", auth["action"].asString());
    EXPECT_EQ("device-1", auth["agent"]["device_uuid"].asString());
    EXPECT_EQ("", auth["renew_session"].asString());

    // A request without credentials needs no pin: the engine reads the
    // server's version this way.
    Loftra engine;
    PointAt(engine, *server_);
    // The same TLS settings with which the first client was refused. The difference is that no
    // account or session is set.
    engine.SetSSL(true, false, "", "");
    Loftra::ServerInfo info;
    EXPECT_EQ(0, engine.QueryServer(info)) << engine.GetLastErrorMessage();
    EXPECT_EQ(4350u, info.package_build);
}

// Makes a failed sign-in, a good one and a call by session, then searches the collected log for
// both passwords and the session.
TEST_F(LoftraTls, SignInFailuresAndSecretsStayOutOfTheLog)
{
    CapturedLog log("proto_ui_debug");
    // Turns on debug output in the lower layers as well, so that a secret written there also has a
    // chance to appear.
    for (const char* component : {"proto_common_debug", "stream", "channel_debug"}) {
        Logger::SetThreshold(ustring(component), Logger::LV_DEBUG);
    }
    const std::string pin = iotest::OpensslSignatureText(certs_->self_cert);

    Loftra wrong;
    SignInSettings(wrong, false, "", pin);
    wrong.SetUser("alice", "Not-The-Password", "");
    std::string session, peer;
    EXPECT_EQ(-1, wrong.AuthSession(Auth(), session, peer));
    // The pin is right, so this sign-in gets past the certificate, and it is the server that
    // refuses the password and supplies the reason text.
    EXPECT_EQ(Loftra::ERROR_PASSWORD, wrong.GetLastError());
    EXPECT_EQ("protocol error, reason = 'password mismatch'", wrong.GetLastErrorMessage());

    Loftra right;
    SignInSettings(right, false, "", pin);
    ASSERT_EQ(0, right.AuthSession(Auth(), session, peer)) << right.GetLastErrorMessage();
    Loftra bySession;
    PointAt(bySession, *server_);
    bySession.SetSSL(true, false, "", pin);
    // This client has no account at all: the session from the sign-in before is its only
    // credential, so the session needs the same care as a password.
    bySession.SetSession(session);
    Loftra::UserInfo user;
    ASSERT_EQ(0, bySession.QueryUser(user)) << bySession.GetLastErrorMessage();

    const std::string text = log.text();
    // Shows first that the log caught the sign-in. Without this, an empty log would pass the
    // searches below.
    EXPECT_NE(std::string::npos, text.find("start auth protocol")) << text;
    EXPECT_EQ(std::string::npos, text.find("Alice-Secret-1")) << text;
    EXPECT_EQ(std::string::npos, text.find("Not-The-Password")) << text;
    EXPECT_EQ(std::string::npos, text.find(session)) << text;
}

// Unlike in the fixture above, the server's certificate is issued by a separate CA. The two cases
// differ only in the root the client trusts.
TEST(LoftraTlsChain, CertificateIssuedByATrustedCa)
{
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    StorageServer server(Scenario(), certs->server_cert, certs->server_key);
    ASSERT_NE(0, server.port());
    const ustring savedCa = Channel::m_ca_path;
    const struct {
        const char* what;
        std::string trusted;
        int rc;
    } cases[] = {
        {"issuer trusted", certs->ca, 0},
        {"issuer unknown", certs->self_cert, -1},
    };
    for (const auto& c : cases) {
        // Set before the client is created and connects, so each case verifies against its own
        // root.
        Channel::SetVerifyCAPath(ustring(c.trusted));
        Loftra client;
        PointAt(client, server);
        client.SetUser("alice", "Alice-Secret-1", "");
        // Connects under another host name than the other tests use. The first case succeeds only
        // if the certificate covers this name too.
        client.SetSSL(true, true, "alt.server.test", "");
        Loftra::AuthInfo info;
        info.client = "test-mac";
        std::string session, peer;
        const size_t before = server.Requests().size();
        EXPECT_EQ(c.rc, client.AuthSession(info, session, peer)) << c.what << ": " << client.GetLastErrorMessage();
        const std::vector<std::string> actions = server.Actions();
        if (c.rc == 0) {
            // The server is shared, so the counts are relative. The first case adds two requests,
            // the upgrade and the sign-in; the second adds the upgrade alone, because the client
            // gives up on the certificate.
            EXPECT_EQ(before + 2, actions.size()) << c.what;
            EXPECT_EQ("auth", actions.back()) << c.what;
        } else {
            EXPECT_EQ(Loftra::ERROR_SSL_VERIFY, client.GetLastError()) << c.what;
            EXPECT_EQ(before + 1, actions.size()) << c.what;
            EXPECT_EQ("encrypt_channel", actions.back()) << c.what;
        }
    }
    // There is no fixture to do this. The checks after the path was saved are all non-fatal, so a
    // failing case still gets here and the path is restored.
    Channel::SetVerifyCAPath(savedCa);
}
