// ProxyClient: parameter checks before any connection, connection failures,
// unknown schemes, and the automatic mode against a proxy that lets anyone in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VantProxyClient.h"
#include "support/proxy_peers.h"

namespace {

// A loopback listener that counts connections and answers every CONNECT
// with the given status line, then sends "TARGET".
class OpenProxy {
public:
    // The socket and port are set before the thread starts, since Serve reads fd_ at once and the
    // tests ask for port() right after construction.
    explicit OpenProxy(std::string answer) : answer_(std::move(answer))
    {
        fd_ = proxytest::LoopbackSocket(&port_, 16);
        thread_ = std::thread([this] { Serve(); });
    }
    // Order matters. Shutting the listener down wakes the blocked accept, and joining Serve first
    // means workers_ can no longer grow while it is walked. Each worker ends only when its client
    // closes, so a test must close every socket it was handed before the proxy goes out of scope,
    // or the join hangs.
    ~OpenProxy()
    {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
        for (std::thread& t : workers_)
            t.join();
    }
    int port() const { return port_; }
    int connections() const { return connections_; }

private:
    void Serve()
    {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            // Counted on accept, before any request is read, so a client that connects and sends
            // nothing shows up too. Atomic because the test thread reads it meanwhile.
            ++connections_;
            // One thread per connection, as a client may keep several open at a time and a worker
            // stays with its own until that closes.
            workers_.emplace_back([this, c] {
                std::string req;
                char ch;
                // Reading byte by byte stops exactly at the blank line that ends the request
                // header.
                while (read(c, &ch, 1) == 1) {
                    req += ch;
                    if (req.size() >= 4 && req.compare(req.size() - 4, 4, "\r\n\r\n") == 0)
                        break;
                }
                if (!answer_.empty() && req.compare(0, 8, "CONNECT ") == 0) {
                    // Reply and target data leave in one write, so a client that reads beyond the
                    // end of the header would swallow part of "TARGET" and fail the tests that
                    // look for it.
                    std::string out = answer_ + "TARGET";
                    (void)!write(c, out.data(), out.size());
                }
                char buf[256];
                // Holds the connection open until the client closes it, discarding whatever
                // arrives.
                while (read(c, buf, sizeof(buf)) > 0) {
                }
                close(c);
            });
        }
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

// Waits (bounded) until cond() holds; generous for a loaded machine.
template <typename Cond>
bool WaitUntil(Cond cond)
{
    // 3000 rounds of 10 ms make about 30 s; the condition is tested once more after the last
    // sleep.
    for (int i = 0; i < 3000 && !cond(); ++i)
        usleep(10000);
    return cond();
}

// Up to n bytes from a non-blocking socket, waiting at most 30 s for them.
std::string ReadUpTo(int fd, size_t n)
{
    std::string out;
    char buf[256];
    while (out.size() < n) {
        struct pollfd pfd = {fd, POLLIN, 0};
        // The 30 s apply to each poll and start afresh after every piece received. On timeout,
        // error or end of stream the caller gets the shorter string, which then fails its
        // comparison.
        if (poll(&pfd, 1, 30000) <= 0)
            break;
        // Never asks for more than is still missing, so later bytes stay in the socket.
        ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (r <= 0)
            break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

}  // namespace

TEST(ProxyClientTest, ParametersAreCheckedBeforeConnecting)
{
    // A working proxy, so that a check made too late would show up as a counted connection.
    OpenProxy proxy("HTTP/1.1 200 OK\r\n\r\n");
    const unsigned short port = static_cast<unsigned short>(proxy.port());
    struct Case {
        const char* what;
        PROXY_SERVER_INFO server;
        PROXY_TARGET_INFO target;
        bool server_null;
        bool target_null;
        const char* message;
    };
    // Each row spoils one parameter and leaves the rest valid, so the expected message can only
    // stem from that one. The null rows still carry filled structs; the flags decide what is
    // passed.
    const Case cases[] = {
        {"no proxy", {"127.0.0.1", port}, {"t", 443}, true, false, "proxy not set"},
        {"empty proxy host", {"", port}, {"t", 443}, false, false, "proxy ip is not set"},
        {"proxy port 0", {"127.0.0.1", 0}, {"t", 443}, false, false, "proxy port is not valid: '0'"},
        {"no target", {"127.0.0.1", port}, {"t", 443}, false, true, "target not set"},
        {"empty target host", {"127.0.0.1", port}, {"", 443}, false, false, "target ip is not set"},
        {"target port 0", {"127.0.0.1", port}, {"t", 0}, false, false, "target port is not valid: '0'"},
    };
    for (const Case& c : cases) {
        proxytest::LogCapture log;
        PROXY_SERVER_INFO server = c.server;
        PROXY_TARGET_INFO target = c.target;
        PROXY_AUTH_INFO auth = {"u", "p", "", "", VANTPROXY_AUTH_AUTO};
        VantProxy::ProxyClient client;
        client.SetInfo(c.server_null ? nullptr : &server, c.target_null ? nullptr : &target, &auth);
        EXPECT_EQ(-1, client.Connect()) << c.what;
        // After a failed Connect there is no socket to hand over.
        EXPECT_EQ(-1, client.Handover()) << c.what;
        EXPECT_TRUE(log.Contains(c.message)) << c.what;
    }
    EXPECT_EQ(0, proxy.connections());
}

TEST(ProxyClientTest, ConnectionFailuresAndUnknownScheme)
{
    OpenProxy proxy("HTTP/1.1 200 OK\r\n\r\n");
    PROXY_SERVER_INFO server = {"127.0.0.1", static_cast<unsigned short>(proxy.port())};
    PROXY_TARGET_INFO target = {"127.0.0.1", 443};
    {
        proxytest::LogCapture log;
        PROXY_AUTH_INFO auth = {"u", "p", "", "", 7};
        VantProxy::ProxyClient client;
        client.SetInfo(&server, &target, &auth);
        EXPECT_EQ(-1, client.Connect());
        EXPECT_TRUE(log.Contains("Invalid auth type: 7"));
        // Refused only after connecting (the listener counts it soon after).
        EXPECT_TRUE(WaitUntil([&proxy] { return proxy.connections() > 0; }));
        // Exactly one: an unknown scheme is neither retried nor replaced by another.
        EXPECT_EQ(1, proxy.connections());
    }
    {
        proxytest::LogCapture log;
        int refused_port = 0;
        // The socket keeps the port reserved while the client tries it, so no other process can
        // take it and answer; it is closed only after the check.
        int refusing = proxytest::LoopbackSocket(&refused_port, -1);
        ASSERT_GE(refusing, 0);
        PROXY_SERVER_INFO closed = {"127.0.0.1", static_cast<unsigned short>(refused_port)};
        PROXY_AUTH_INFO auth = {"u", "p", "", "", VANTPROXY_AUTH_NONE};
        VantProxy::ProxyClient client;
        client.SetInfo(&closed, &target, &auth);
        EXPECT_EQ(-1, client.Connect());
        EXPECT_TRUE(log.Contains("Failed to establish a connection to proxy"));
        close(refusing);
    }
    PROXY_AUTH_INFO bad = {"u", nullptr, "", "", VANTPROXY_AUTH_NONE};
    // The plain function reports bad parameters as -6, unlike the client's -1. The first call has
    // only the null password wrong, the second a null server too.
    EXPECT_EQ(-6, VANTProxyTunnelOpen(&server, &target, &bad));
    EXPECT_EQ(-6, VANTProxyTunnelOpen(nullptr, &target, &bad));
}

TEST(ProxyClientTest, AutomaticModePrefersNoAuthentication)
{
    OpenProxy proxy("HTTP/1.1 200 Connection established\r\n\r\n");
    PROXY_SERVER_INFO server = {"127.0.0.1", static_cast<unsigned short>(proxy.port())};
    PROXY_TARGET_INFO target = {"127.0.0.1", 443};
    PROXY_AUTH_INFO auth = {"usr", "pw", "dom", "ws", VANTPROXY_AUTH_AUTO};
    proxytest::LogCapture log;
    VantProxy::ProxyClient client;
    client.SetInfo(&server, &target, &auth);
    ASSERT_EQ(0, client.Connect());
    int fd = client.Handover();
    ASSERT_GE(fd, 0);
    // The first Handover gave the socket away for good; from then on the test must close it.
    EXPECT_EQ(-1, client.Handover());
    // The handed-over socket starts at the target's first byte.
    EXPECT_EQ("TARGET", ReadUpTo(fd, 6));
    close(fd);
    // Connections are counted on the proxy's thread, so the count may lag behind Connect. Four are
    // expected although type 0 succeeds: automatic mode opens the other attempts as well and, as
    // the log lines show, discards a success it does not need.
    EXPECT_TRUE(WaitUntil([&proxy] { return proxy.connections() >= 4; }));
    EXPECT_EQ(4, proxy.connections());
    EXPECT_TRUE(log.Contains("Use proxy auth '0' as result"));
    EXPECT_TRUE(log.Contains("Discard proxy auth '1'"));

    // The plain-function entry point keeps the first success as well.
    int fd2 = VANTProxyTunnelOpen(&server, &target, &auth);
    EXPECT_GE(fd2, 0);
    VANTProxyTunnelClose(fd2);

    // A proxy that lets anyone in serves every chosen scheme.
    for (int type = VANTPROXY_AUTH_NONE; type <= VANTPROXY_AUTH_NTLMV2; ++type) {
        PROXY_AUTH_INFO chosen = auth;
        chosen.auth_type = type;
        VantProxy::ProxyClient one;
        one.SetInfo(&server, &target, &chosen);
        EXPECT_EQ(0, one.Connect()) << type;
        int s = one.Handover();
        EXPECT_EQ("TARGET", ReadUpTo(s, 6)) << type;
        close(s);
    }
}

TEST(ProxyClientTest, UnansweredConnectGivesUpAfterThirteenSlices)
{
    // A loopback listener whose accept queue is full drops further SYNs, so
    // the connect to it stays pending as to an unreachable host.
    int port = 0;
    // Nothing ever accepts from this listener, so once its queue is full it stays full for the
    // whole test.
    int listener = proxytest::LoopbackSocket(&port, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // One completed connection fills a queue of backlog 0.
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<struct sockaddr*>(&a), sizeof(a));
    struct pollfd pfd = {filler, POLLOUT, 0};
    // The filler's connect is non-blocking and returns before the handshake is done. Waiting until
    // it is writable makes sure the queue is occupied before the client tries.
    ASSERT_EQ(1, poll(&pfd, 1, 30000));

    PROXY_SERVER_INFO server = {"127.0.0.1", static_cast<unsigned short>(port)};
    PROXY_TARGET_INFO target = {"127.0.0.1", 443};
    PROXY_AUTH_INFO auth = {"u", "p", "", "", VANTPROXY_AUTH_NONE};
    proxytest::LogCapture log;
    VantProxy::ProxyClient client;
    client.SetInfo(&server, &target, &auth);
    // A steady clock, so that a change of system time during the long wait cannot distort the
    // result.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, client.Connect());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(log.Contains("Select timed out"));
    // The lower bound shows that the client really waited and did not fail at once; the upper one
    // is wide enough for a slow machine yet still catches an endless wait.
    EXPECT_GE(took, std::chrono::milliseconds(10000));
    EXPECT_LT(took, std::chrono::seconds(60));
    close(filler);
    close(listener);
}
