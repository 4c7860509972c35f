// Proxy and relay-tunnel channels against real peers: tinyproxy with
// BasicAuth, the Python test relay (which checks the token) and openssl
// s_server as the target. A channel counts as open only when a TLS session
// with the target, converted in place afterwards, answers a request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "../../../davurorozi/tests/support/io_peers.h"
#include "Channel.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "ProxyChannel.h"
#include "TunnelChannel.h"
#include "test_paths.h"

namespace {

// Runs the proxy and tunnel channels against separate processes on loopback and checks return
// codes, log lines and a real request to the target. Peers starts the processes and builds the
// matching settings, while the fixture supplies a temporary directory, the CA path and a log file.
// A test starts the peers it needs, opens a channel with their ports and, where success is
// expected, passes it to ExpectTargetReached. Failure cases rely on Logged to tell apart errors
// that share the code ERR_IO.
const char kUser[] = "loftra";
const char kPassword[] = "Tunnel-Pa55";

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int FreePort()
{
    int port = 0;
    int fd = iotest::ListenLoopback(&port);
    close(fd);
    return port;
}

bool PortOpen(int port, int seconds)
{
    // Ten tries for each second asked for, 100 ms apart, so 15 seconds give 150 tries. A refused
    // loopback connection returns at once, which leaves the sleeps to set the pace.
    for (int i = 0; i < seconds * 10; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0;
        close(s);
        if (ok)
            return true;
        usleep(100000);
    }
    return false;
}

// The peers of one test: target, relay (with options) and proxy, as asked.
class Peers {
public:
    // The directory is kept by reference, so it must outlive this object. The certificates are
    // dereferenced by the start methods, which depends on SetUp having found them non-null.
    explicit Peers(const iotest::TempDir& dir) : dir_(dir), certs_(iotest::TestCerts()) {}

    bool StartTarget()
    {
        // Port 0 lets the system choose a free port, which is then read from the ACCEPT line in
        // the server's output.
        target_.reset(new iotest::Peer("openssl s_server -accept 127.0.0.1:0 -www -cert " + certs_->server_cert +
                                           " -key " + certs_->server_key,
                                       dir_.file("s_server.log")));
        target_port_ = target_->WaitForPort("ACCEPT 127.0.0.1:", 30);
        return target_port_ > 0;
    }
    bool StartRelay(const std::string& options = "", bool trusted_cert = true)
    {
        // With trusted_cert false the relay presents the other certificate pair, which the channel
        // is expected to reject.
        const std::string cert = trusted_cert ? certs_->server_cert : certs_->self_cert;
        const std::string key = trusted_cert ? certs_->server_key : certs_->self_key;
        // The counter gives each relay its own log name, relay1.log, relay2.log and so on. It is
        // static because RelayRefusals creates several Peers objects in one directory, and
        // WaitForPort should not meet the port line of an earlier relay.
        relay_.reset(new iotest::Peer(std::string(::loftra_test::Python()) + " " + LOFTRA_SOURCE_DIR + "/libvanttunnelclient/tests/relay.py " +
                                          cert + " " + key + " " + options,
                                      dir_.file("relay" + std::to_string(++starts_) + ".log")));
        relay_port_ = relay_->WaitForPort("PORT ", 30);
        return relay_port_ > 0;
    }
    bool StartProxy()
    {
        // The port from FreePort is already released when tinyproxy starts, so another process
        // could take it in between. Each attempt therefore picks a new port and waits about 15
        // seconds for it to accept.
        for (int attempt = 0; attempt < 5; ++attempt) {
            proxy_port_ = FreePort();
            std::string conf = dir_.file("tinyproxy.conf");
            // The stream is a temporary, so the configuration is flushed and closed at the end of
            // this statement, before tinyproxy reads it.
            std::ofstream(conf) << "User nobody\nGroup nogroup\nPort " << proxy_port_
                                << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nBasicAuth " << kUser << " "
                                << kPassword << "\n";
            proxy_.reset(new iotest::Peer("tinyproxy -d -c " + conf, dir_.file("tinyproxy.log")));
            if (PortOpen(proxy_port_, 15))
                return true;
        }
        return false;
    }

    // The password is a parameter so that a test can send a wrong one, while tinyproxy is always
    // configured with kPassword.
    ProxyInfo Proxy(int auth_type, const char* password) const
    {
        ProxyInfo p;
        p.use_proxy = true;
        p.proxy_ip = "127.0.0.1";
        p.proxy_port = static_cast<uint16_t>(proxy_port_);
        p.user_name = kUser;
        p.password = password;
        p.auth_type = auth_type;
        return p;
    }
    TunnelInfo Tunnel() const
    {
        TunnelInfo t;
        t.use_tunnel = true;
        t.tunnel_ip = "127.0.0.1";
        t.tunnel_port = static_cast<uint16_t>(relay_port_);
        return t;
    }
    int target_port() const { return target_port_; }
    std::string Logs() const
    {
        // Peers that were not started contribute an empty string, so this can be called at any
        // stage of a test.
        return (target_ ? target_->Log() : "") + (relay_ ? relay_->Log() : "") + (proxy_ ? proxy_->Log() : "");
    }

private:
    const iotest::TempDir& dir_;
    const iotest::Certs* certs_;
    std::unique_ptr<iotest::Peer> target_, relay_, proxy_;
    int target_port_ = -1, relay_port_ = -1, proxy_port_ = -1;
    static int starts_;
};

int Peers::starts_ = 0;

// The channel is plain after Open; TLS with the target, then one request.
void ExpectTargetReached(Channel& ch)
{
    EXPECT_FALSE(ch.IsSSL());
    ch.SetSSLHostname("server.test");
    // A failed ASSERT returns from this helper only; the calling test carries on and still closes
    // its channel.
    ASSERT_EQ(0, ch.ConvertToSSLChannel(false));
    const std::string req = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(0, ch.Write(req.data(), req.size()));
    ASSERT_EQ(0, ch.FlushWrite(0));
    // Exactly the length of "HTTP/1.0 200 ok": 8 characters for the version, a space, 3 digits, a
    // space and 2 letters. There is no room for a terminator, so the string below is built with an
    // explicit length.
    char status[15];
    ASSERT_EQ(0, ch.Read(status, sizeof(status)));
    EXPECT_EQ("HTTP/1.0 200 ok", std::string(status, sizeof(status)));
}

class TunnelChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no Peers object uses a null
        // certificate pointer.
        ASSERT_NE(nullptr, iotest::TestCerts());
        Channel::SetVerifyCAPath(iotest::TestCerts()->ca.c_str());
        log_ = dir_.file("channel.log");
        ASSERT_EQ(0, Logger::Initialize(Logger::TYPE_FILE, log_.c_str(), "", 2));
    }
    void TearDown() override
    {
        // Logging moves back to stderr first, because the log file's directory belongs to the
        // fixture, which is destroyed after this method.
        Logger::Initialize(Logger::TYPE_STDERR, "", "", 2);
        // No password or token in the clear, whatever happened.
        EXPECT_EQ(std::string::npos, ReadText(log_).find(kPassword));
        EXPECT_EQ(std::string::npos, ReadText(log_).find("X-AuthToken"));
    }
    std::string Log() const { return ReadText(log_); }
    // An error line of the log from `source` (its file name without the
    // extension) that carries `message`.
    bool Logged(const std::string& source, const std::string& message) const
    {
        // Both parts must be on the same line. Including "[ERROR] " directly before the source
        // name keeps "tunnel_channel" from matching a line written by proxy_tunnel_channel.cpp.
        std::istringstream lines(Log());
        std::string line;
        while (std::getline(lines, line))
            if (line.find("[ERROR] " + source + ".cpp(") != std::string::npos &&
                line.find("): " + message) != std::string::npos)
                return true;
        return false;
    }

    iotest::TempDir dir_;
    std::string log_;
};

}  // namespace

TEST(ProxyChannelTest, ConvertAuthType)
{
    // Each row is an input and the expected result, written as plain numbers so that a changed
    // constant is noticed. The rows go through both the static member and the free function, which
    // must agree.
    const int table[][2] = {{0, 4}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {99, 4}, {-1, 4}};
    for (const auto& row : table) {
        EXPECT_EQ(row[1], ProxyChannel::ConvertAuthType(row[0])) << row[0];
        EXPECT_EQ(row[1], ConvertAuthType(row[0])) << row[0];
    }
}

TEST_F(TunnelChannelTest, ProxyChannelThroughTinyproxy)
{
    Peers peers(dir_);
    ASSERT_TRUE(peers.StartTarget()) << peers.Logs();
    ASSERT_TRUE(peers.StartProxy()) << peers.Logs();
    struct Case {
        const char* what;
        int auth_type;
        const char* password;
        int want;
    };
    // Type 0 takes the default branch of ConvertAuthType and must still satisfy the proxy's Basic
    // demand. The last two cases are refused while connecting to the proxy, so Open gives ERR_IO
    // and the channel stays closed.
    const Case cases[] = {
        {"Basic", 2, kPassword, 0},
        {"automatic", 0, kPassword, 0},
        {"wrong password", 2, "wrong", ERR_IO},
        {"no authentication", 1, kPassword, ERR_IO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProxyChannel ch(peers.Proxy(c.auth_type, c.password));
        ch.SetTimeout(30);
        EXPECT_EQ(c.want, ch.Open("127.0.0.1", peers.target_port())) << peers.Logs();
        if (c.want == 0) {
            ExpectTargetReached(ch);
        } else {
            EXPECT_TRUE(ch.IsClosed());
        }
        ch.Close();
    }
    // One log serves all four cases, so this shows that at least one refusal was logged, not which
    // one.
    EXPECT_TRUE(Logged("proxy_channel", "ProxyChannel: cannot connect to proxy")) << Log();
}

TEST_F(TunnelChannelTest, TunnelChannelThroughRelay)
{
    Peers peers(dir_);
    ASSERT_TRUE(peers.StartTarget()) << peers.Logs();
    ASSERT_TRUE(peers.StartRelay()) << peers.Logs();
    TunnelChannel ch(peers.Tunnel());
    ch.SetTimeout(30);
    ch.SetSSLHostname("server.test");
    ASSERT_EQ(0, ch.Open("127.0.0.1", peers.target_port())) << peers.Logs() << Log();
    ExpectTargetReached(ch);
    ch.Close();

    TunnelChannel bad(peers.Tunnel());
    // Bad arguments have their own code here, unlike ProxyChannel::Open, which answers them with
    // ERR_IO.
    EXPECT_EQ(ERR_INVALID_ARG, bad.Open(nullptr, 443));
    EXPECT_EQ(ERR_INVALID_ARG, bad.Open("127.0.0.1", -1));
    EXPECT_TRUE(bad.IsClosed());
}

TEST_F(TunnelChannelTest, RelayRefusals)
{
    struct Case {
        const char* what;
        std::string options;
        bool trusted_cert;
        const char* message;
    };
    // No target is started, as each case must fail at the relay. The return code is ERR_IO
    // throughout, so the message tells them apart: status 5 is logged as code 5, a status sent
    // before the cut is still reported, and a reply with no status gives -404.
    const Case cases[] = {
        {"relay status 5", "--status 5", true, "VANTTunnelClientHandshake: failed, code: 5"},
        {"reply cut after status 6", "--cut --status 6", true, "VANTTunnelClientHandshake: failed, code: 6"},
        {"relay certificate rejected", "", false, "Open:: Handover to ssl fail."},
        {"reply without status", "--no-status", true, "VANTTunnelClientHandshake: failed, code: -404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peers peers(dir_);
        ASSERT_TRUE(peers.StartRelay(c.options, c.trusted_cert)) << peers.Logs();
        TunnelChannel ch(peers.Tunnel());
        ch.SetTimeout(30);
        ch.SetSSLHostname("server.test");
        EXPECT_EQ(ERR_IO, ch.Open("127.0.0.1", 443));
        EXPECT_TRUE(Logged("tunnel_channel", c.message)) << Log();
        ch.Close();
    }
    // No relay at all: the port stays bound, refusing, while we connect.
    int refused_port = 0;
    int refusing = iotest::RefusingLoopback(&refused_port);
    ASSERT_GE(refusing, 0);
    TunnelInfo none;
    none.use_tunnel = true;
    none.tunnel_ip = "127.0.0.1";
    none.tunnel_port = static_cast<uint16_t>(refused_port);
    TunnelChannel ch(none);
    ch.SetTimeout(5);
    EXPECT_EQ(ERR_IO, ch.Open("127.0.0.1", 443));
    // This message separates a refused TCP connection from the handshake failures above, which
    // return the same code.
    EXPECT_TRUE(Logged("tunnel_channel", "Connect failed")) << Log();
    close(refusing);
}

TEST_F(TunnelChannelTest, AbortEndsTheWaitForTheRelay)
{
    Peers peers(dir_);
    ASSERT_TRUE(peers.StartRelay("--silent")) << peers.Logs();
    int abort_flag = 0;
    TunnelChannel ch(peers.Tunnel());
    // The timeout is twice the 60 seconds allowed below, so an Open that ended by timing out
    // instead of by the flag would fail the test.
    ch.SetTimeout(120);
    ch.SetSSLHostname("server.test");
    ch.SetFlag(&abort_flag);
    // Set once the relay (silent after the request) is most likely being
    // waited on; an earlier abort fails the open just the same.
    std::thread setter([&abort_flag] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        __atomic_store_n(&abort_flag, 1, __ATOMIC_RELAXED);  // the channel reads it atomically
    });
    const auto start = std::chrono::steady_clock::now();
    // Checks up to the join are EXPECT, not ASSERT: an early return would destroy a joinable
    // thread, which terminates the program. The join also keeps abort_flag alive until the thread
    // has written to it.
    EXPECT_EQ(ERR_IO, ch.Open("127.0.0.1", 443));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    setter.join();
    ch.Close();
}

TEST_F(TunnelChannelTest, ProxyTunnelChannelThroughProxyAndRelay)
{
    Peers peers(dir_);
    ASSERT_TRUE(peers.StartTarget()) << peers.Logs();
    ASSERT_TRUE(peers.StartRelay()) << peers.Logs();
    ASSERT_TRUE(peers.StartProxy()) << peers.Logs();
    {
        ProxyTunnelChannel ch(peers.Proxy(2, kPassword), peers.Tunnel());
        ch.SetTimeout(30);
        ch.SetSSLHostname("server.test");
        ASSERT_EQ(0, ch.Open("127.0.0.1", peers.target_port())) << peers.Logs() << Log();
        ExpectTargetReached(ch);
        ch.Close();
    }
    {
        // The wrong password stops Open in its first stage, before the relay upgrade. The message
        // checked is the one ProxyTunnelChannel adds after the base class has failed.
        ProxyTunnelChannel ch(peers.Proxy(2, "wrong"), peers.Tunnel());
        ch.SetTimeout(30);
        EXPECT_EQ(ERR_IO, ch.Open("127.0.0.1", peers.target_port()));
        EXPECT_TRUE(Logged("proxy_tunnel_channel", "Open proxy failed")) << Log();
    }
}
