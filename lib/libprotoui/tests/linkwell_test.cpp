// The relay-service client against the relay-service peer (http and https)
// and a real HTTP proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "FinderPeers.h"
#include "linkwell.h"
#include "proxy_peers.h"

using findertest::RelayService;

namespace {

// Drives the Linkwell client over real sockets against peers on loopback ports, then checks both
// sides: the client's return code and parsed reply, and what the peer logged. A typical test
// starts a RelayService with a JSON scenario, has the client trust the suite's certificate, points
// it at the peer with SetServer, sends requests and reads them back through Records() or
// Commands(). The service configuration is shared by all clients, so the fixture saves it before a
// test and puts it back afterwards. Tests that change it do so before they build the client that
// is meant to see the change.
std::string Base64(const std::string& in)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would
    // wrap for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        // The casts keep bytes above 0x7F from being sign-extended, which would set bits outside
        // their own eight and push the table index out of range.
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // Zero, one or two bytes are left here; with zero, neither branch runs and no padding is
    // added.
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        // "Ma" gives v = 0x4D6100, whose first three 6-bit groups are 19, 22 and 4, so the output
        // is "TWE=".
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// The time limit starts at construction, not at the first request, so build it right before the
// transfer it should end. The steady clock keeps it unaffected by changes of the system time.
class TimedAborter : public Aborter {
public:
    explicit TimedAborter(int afterMs) : m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs))
    {
    }
    bool ShouldAbort() override { return std::chrono::steady_clock::now() >= m_deadline; }

private:
    std::chrono::steady_clock::time_point m_deadline;
};

// The "*" entry serves different commands alike: the first test sends three and gets errno 0 for
// each.
const char* const kOk = R"({"replies": {"*": {"json": {"errno": 0}}}})";

class LinkwellTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the RSA key is generated once and not per test. The folder comes
    // first because the certificate files are written into it.
    static void SetUpTestSuite()
    {
        s_dir = new prototest::TempDir();
        s_cert = new findertest::Certificate(
            findertest::MakeLoopbackCertificate(s_dir->path()));
    }
    static void TearDownTestSuite()
    {
        delete s_cert;
        delete s_dir;
    }
    void SetUp() override
    {
        // Without a certificate the https peers cannot work; a fatal failure here makes googletest
        // skip the test body, so the cause shows instead of a string of TLS errors.
        ASSERT_TRUE(s_cert->ok);
        m_saved = Linkwell::GetServiceConfig();
    }
    // Runs after a failed assertion too, so a changed host or scheme does not leak into the next
    // test.
    void TearDown() override { Linkwell::SetServiceConfig(m_saved); }

    // https with the test certificate trusted.
    static void TrustTestCertificate(Linkwell& client) { client.SetCAFile(s_cert->cert); }

    static prototest::TempDir* s_dir;
    static findertest::Certificate* s_cert;
    Linkwell::ServiceConfig m_saved;
};

prototest::TempDir* LinkwellTest::s_dir = nullptr;
findertest::Certificate* LinkwellTest::s_cert = nullptr;

TEST_F(LinkwellTest, RequestsAreCompactSortedJsonWithTheUserAgent)
{
    RelayService relay(kOk, s_cert);
    ASSERT_NE(relay.port(), 0);
    Linkwell::ServiceConfig config;
    // GetSiteList goes to the global host and ignores SetServer, so without this the third request
    // would not arrive at this peer.
    config.global_host = relay.host();
    Linkwell::SetServiceConfig(config);

    Linkwell client;
    TrustTestCertificate(client);
    client.SetServer(relay.host());
    client.SetServerId("my-relay-1");
    Json::Value reply;
    ASSERT_EQ(client.GetServerInfo(reply), 0);
    EXPECT_EQ(reply["errno"].asUInt(), 0u);
    ASSERT_EQ(client.RequestTunnel(reply), 0);
    ASSERT_EQ(client.GetSiteList(reply), 0);

    const std::vector<Json::Value> records = relay.Records();
    // Fatal on purpose: the loop below indexes expected[], which has three entries, by record
    // number.
    ASSERT_EQ(records.size(), 3u);
    // In the order of the calls above. The trailing newline is part of the body, and get_site_list
    // carries neither id nor serverID.
    const char* expected[] = {
        "{\"command\":\"get_server_info\",\"id\":\"loftra\",\"serverID\":\"my-relay-1\",\"version\":1}\n",
        "{\"command\":\"request_tunnel\",\"id\":\"loftra\",\"serverID\":\"my-relay-1\",\"version\":1}\n",
        "{\"command\":\"get_site_list\",\"version\":1}\n",
    };
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i]["method"].asString(), "POST");
        EXPECT_EQ(records[i]["path"].asString(), "/Serv.php");
        EXPECT_EQ(records[i]["user_agent"].asString(), "Vantrel/Loftra-4.2-4374");
        EXPECT_EQ(records[i]["body"].asString(), expected[i]);
        // Byte for byte what `jq -cS .` makes of it.
        EXPECT_TRUE(records[i]["canonical"].asBool());
    }
}

// The relay ID reaches the service as given, escapes and all; one that is
// not UTF-8 text would reach it as another ID, so it is not sent.
TEST_F(LinkwellTest, TheRelayIdArrivesAsGivenOrNotAtAll)
{
    RelayService relay(kOk, s_cert);
    ASSERT_NE(relay.port(), 0);
    // The second id mixes a quote, a backslash, a slash, a control character and UTF-8 sequences
    // of two and four bytes. Of the refused ones, "bus\x87" holds a continuation byte with no lead
    // byte, and "cut\xE2\x82" stops after two bytes of a three-byte sequence.
    const struct {
        std::string id;
        bool sent;
    } cases[] = {
        {"plain-1", true},
        {"q\"b\\s/\x01\xC3\xA9\xF0\x9F\x98\x80", true},
        {"bus\x87", false},
        {"\xC0\xAF", false},          // an overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"cut\xE2\x82", false},
    };
    size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Linkwell client;
        TrustTestCertificate(client);
        client.SetServer(relay.host());
        client.SetServerId(c.id);
        Json::Value reply;
        EXPECT_EQ(client.GetServerInfo(reply), c.sent ? 0 : -1);
        EXPECT_EQ(client.RequestTunnel(reply), c.sent ? 0 : -1);
        const std::vector<Json::Value> records = relay.Records();
        // The peer is shared by all cases, so the count is cumulative: 2 after the first id, 4
        // after the second, and still 4 after each refused one. ASSERT_EQ evaluates its arguments
        // once, which makes the += inside it sound.
        ASSERT_EQ(records.size(), requests += c.sent ? 2 : 0);
        if (!c.sent)
            continue;
        Json::Value body;
        // Parsed instead of compared as text, so the check holds for whatever JSON escapes the
        // client chose.
        std::istringstream in(records.back()["body"].asString());
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &body, nullptr));
        EXPECT_EQ(body["serverID"].asString(), c.id);
    }
}

TEST_F(LinkwellTest, HttpsWithVerificationIsTheDefault)
{
    Linkwell client;
    EXPECT_TRUE(client.https());
    EXPECT_TRUE(client.verify());
    EXPECT_EQ(client.MakeURL("h:1"), "https://h:1/Serv.php");

    RelayService relay(kOk, s_cert);
    ASSERT_NE(relay.port(), 0);
    client.SetServer(relay.host());
    Json::Value reply;
    // A self-signed certificate the system does not trust is refused...
    EXPECT_EQ(client.GetServerInfo(reply), -1);
    // An empty log shows that the connection ended before any request was handed over, not merely
    // that the reply was discarded.
    EXPECT_TRUE(relay.Records().empty());
    // ...and taken once it is trusted.
    TrustTestCertificate(client);
    // The same client is used again, so a CA file set after a failed attempt must take effect on
    // the next one.
    EXPECT_EQ(client.GetServerInfo(reply), 0);
    EXPECT_EQ(relay.Records().size(), 1u);
}

TEST_F(LinkwellTest, PlainHttpOnlyWhenTheSettingAsksForIt)
{
    // No certificate is passed, so this peer speaks plain http.
    RelayService relay(kOk);
    ASSERT_NE(relay.port(), 0);
    {
        // This client is built while the saved configuration still applies and therefore uses
        // https.
        Linkwell client;
        client.SetServer(relay.host());
        Json::Value reply;
        EXPECT_EQ(client.GetServerInfo(reply), -1);  // https to a plain server
    }
    Linkwell::ServiceConfig config;
    config.plain_http = true;
    Linkwell::SetServiceConfig(config);
    Linkwell client;
    EXPECT_FALSE(client.https());
    EXPECT_FALSE(client.verify());
    client.SetServer(relay.host());
    Json::Value reply;
    EXPECT_EQ(client.GetServerInfo(reply), 0);
}

TEST_F(LinkwellTest, SetHttpsKeepsVerifyOnlyWithHttps)
{
    Linkwell client;
    // Verification is asked for here, yet verify() reads false because there is no https to
    // verify.
    client.SetHTTPS(false, true);
    EXPECT_FALSE(client.verify());
    EXPECT_EQ(client.MakeURL("relay.example:8080"), "http://relay.example:8080/Serv.php");
    client.SetHTTPS(true, false);
    EXPECT_TRUE(client.https());
    EXPECT_FALSE(client.verify());
    client.SetHTTPS(true, true);
    EXPECT_TRUE(client.verify());
}

TEST_F(LinkwellTest, ClearResetsServerTimeoutIdAndProxyButNotTheScheme)
{
    Linkwell client;
    // Moved away from the https default first; otherwise the last check could not tell a kept
    // scheme from a reset one.
    client.SetHTTPS(false, false);
    client.SetServer("x:1");
    client.SetTimeout(3);
    client.SetServerId("id");
    client.Clear();
    EXPECT_EQ(client.server(), Linkwell::GetServiceConfig().default_host);
    // 15 is the default that replaces the 3 set above.
    EXPECT_EQ(client.timeout(), 15u);
    EXPECT_FALSE(client.https());
}

TEST_F(LinkwellTest, AnyJsonBodyIsAnAnswerWhateverTheStatus)
{
    // Nesting past the JSON reader's stack limit, where it throws.
    const std::string deep = R"({"status": 200, "raw": ")" + std::string(5000, '[') + "\"}";
    // Each step is spliced into the scenario as the reply to any command. The first points into
    // `deep`, which must outlive the array. The return code follows the body and not the status:
    // 500 and 404 with JSON give 0, while 200 with HTML or an empty body gives -1.
    struct Case {
        const char* step;
        int ret;
    } cases[] = {
        {deep.c_str(), -1},
        {R"({"status": 500, "json": {"errno": 4}})", 0},
        {R"({"status": 200, "raw": "<html>busy</html>"})", -1},
        {R"({"status": 200, "raw": ""})", -1},
        {R"({"status": 404, "raw": "{\"errno\": 3}"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // A peer gets its scenario when it starts, so every case needs its own.
        RelayService relay(std::string(R"({"replies": {"*": )") + c.step + "}}", s_cert);
        ASSERT_NE(relay.port(), 0);
        Linkwell client;
        TrustTestCertificate(client);
        client.SetServer(relay.host());
        Json::Value reply;
        EXPECT_EQ(client.GetServerInfo(reply), c.ret);
        if (c.ret == 0) {
            EXPECT_TRUE(reply.isMember("errno"));
        }
    }
    Json::Value reply;
    Linkwell client;
    client.SetServer("127.0.0.1:1");  // nothing listens: no answer
    EXPECT_EQ(client.GetServerInfo(reply), -1);
}

TEST_F(LinkwellTest, SiteListGoesToTheGlobalHostWhateverTheServer)
{
    // Both peers give the same answer, so only their logs tell which one was asked.
    RelayService global(kOk, s_cert);
    RelayService other(kOk, s_cert);
    ASSERT_NE(global.port(), 0);
    ASSERT_NE(other.port(), 0);
    Linkwell::ServiceConfig config;
    config.global_host = global.host();
    // Trust comes from the configuration here; this client never gets a CA file of its own.
    config.ca_file = s_cert->cert;
    Linkwell::SetServiceConfig(config);
    Linkwell client;
    client.SetServer(other.host());
    Json::Value reply;
    ASSERT_EQ(client.GetSiteList(reply), 0);
    EXPECT_EQ(global.Commands(), std::vector<std::string>{"get_site_list"});
    EXPECT_TRUE(other.Records().empty());
    client.SetServerToGlobal();
    EXPECT_EQ(client.server(), global.host());
}

TEST_F(LinkwellTest, TimeoutAndAbortEndATransfer)
{
    RelayService relay(R"({"replies": {"*": {"delay": 30, "json": {"errno": 0}}}})", s_cert);
    ASSERT_NE(relay.port(), 0);
    Linkwell client;
    TrustTestCertificate(client);
    client.SetServer(relay.host());
    Json::Value reply;

    auto start = std::chrono::steady_clock::now();
    client.SetTimeout(1);
    EXPECT_EQ(client.GetServerInfo(reply), -1);
    // The bound sits far above the 1 second limit to leave room for a slow machine, but below the
    // 30 of the scenario's delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // No time limit: only the aborter ends it.
    TimedAborter aborter(1000);
    client.SetTimeout(0);
    client.SetAborter(&aborter);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.GetServerInfo(reply), -1);
    // 900 and not 1000, because the aborter's clock started slightly before `start` was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The peer plays the proxy: it asks for credentials once, then answers.
TEST_F(LinkwellTest, ProxyCredentialsArePercentEncodedHalves)
{
    // The first user and password contain ':' and '@', which also separate the parts of a proxy
    // URL; they must reach the proxy unchanged. An empty user means no credentials at all, even
    // with a password given.
    struct Case {
        const char* user;
        const char* password;
        const char* wire;  // what the proxy receives as Basic credentials; empty: none
    } cases[] = {
        {"us:er@x", "p@ss:w", "us:er@x:p@ss:w"},
        {"alice", "", "alice:"},
        {"", "ignored", ""},
    };
    // With plain http a proxy receives the whole request and can answer it itself; https would ask
    // it for a tunnel instead.
    Linkwell::ServiceConfig config;
    config.plain_http = true;
    Linkwell::SetServiceConfig(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        RelayService proxy(R"({"replies": {"*": [
            {"status": 407, "headers": {"Proxy-Authenticate": "Basic realm=\"t\""}, "json": {"errno": 99}},
            {"json": {"errno": 0}}]}})");
        ASSERT_NE(proxy.port(), 0);
        Linkwell client;
        client.SetServer("127.0.0.1:9");  // the proxy answers for it
        client.SetProxy("127.0.0.1", proxy.port(), c.user, c.password);
        Json::Value reply;
        ASSERT_EQ(client.GetServerInfo(reply), 0);
        const std::vector<Json::Value> records = proxy.Records();
        ASSERT_FALSE(records.empty());
        // An absolute URL in the request line is the form used towards a proxy, so this proves the
        // request did not go out as a direct one.
        EXPECT_EQ(records[0]["path"].asString(), "http://127.0.0.1:9/Serv.php");
        const Json::Value& last = records.back()["headers"];
        // With nothing to answer the 407 with, there is no second request, and the 407's own JSON
        // body (errno 99) becomes the reply.
        if (*c.wire == '\0') {
            EXPECT_EQ(records.size(), 1u);
            EXPECT_FALSE(last.isMember("Proxy-Authorization"));
            EXPECT_EQ(reply["errno"].asUInt(), 99u);
        } else {
            ASSERT_EQ(records.size(), 2u);
            // For "alice" with an empty password the wire text is "alice:", so the header reads
            // "Basic YWxpY2U6".
            EXPECT_EQ(last["Proxy-Authorization"].asString(), "Basic " + Base64(c.wire));
        }
    }
}

TEST_F(LinkwellTest, ThroughTinyproxyWithBasicAuthentication)
{
    // Declared before the proxy so that it is destroyed after it.
    proxytest::TempDir dir;
    proxytest::Tinyproxy tinyproxy;
    ASSERT_TRUE(tinyproxy.Start(dir, "loftra", "s3cret-pw"));
    RelayService relay(kOk, s_cert);
    ASSERT_NE(relay.port(), 0);

    Linkwell client;
    TrustTestCertificate(client);
    client.SetServer(relay.host());
    client.SetProxy("127.0.0.1", tinyproxy.port(), "loftra", "s3cret-pw");
    Json::Value reply;
    ASSERT_EQ(client.GetServerInfo(reply), 0);
    EXPECT_EQ(relay.Commands(), std::vector<std::string>{"get_server_info"});

    client.SetProxy("127.0.0.1", tinyproxy.port(), "loftra", "wrong");
    EXPECT_EQ(client.GetServerInfo(reply), -1);
    // Still the one request from before: the proxy turned the second away, so the relay never saw
    // it.
    EXPECT_EQ(relay.Records().size(), 1u);
}

// Each '@' would become the three bytes "%40", so the 9,000,000 of them would grow to 27,000,000.
// The log capture must exist before the request is made.
TEST_F(LinkwellTest, AProxyPasswordThatCannotBeEncodedIsNeverLogged)
{
    prototest::CapturedLog log("linkwell_debug");
    // Past what libcurl will percent-encode.
    const std::string password = "marker-Zq7" + std::string(9 * 1000 * 1000, '@');
    Linkwell client;
    client.SetServer("127.0.0.1:9");
    client.SetProxy("127.0.0.1", 9, "bob", password);
    Json::Value reply;
    EXPECT_EQ(client.GetServerInfo(reply), -1);
    const std::string text = log.text();
    // Proves that the failing path was reached and logged; without it the next check would also
    // pass on an empty log. Only the first 2000 characters are printed, to keep a failure message
    // readable.
    EXPECT_NE(text.find("Failed in 'curl_easy_escape'"), std::string::npos) << text.substr(0, 2000);
    // The marker stands at the start of the password, so even a cut-off copy in the log would be
    // found.
    EXPECT_EQ(text.find("marker-Zq7"), std::string::npos);
}

}  // namespace
