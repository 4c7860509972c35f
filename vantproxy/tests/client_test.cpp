// ProxyClient: parameter checks before any connection, connection failures,
// unknown schemes, and the automatic mode against a proxy that lets anyone in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
    explicit OpenProxy(std::string answer) : answer_(std::move(answer))
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        bind(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof(a));
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<struct sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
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
            ++connections_;
            workers_.emplace_back([this, c] {
                std::string req;
                char ch;
                while (read(c, &ch, 1) == 1) {
                    req += ch;
                    if (req.size() >= 4 && req.compare(req.size() - 4, 4, "\r\n\r\n") == 0)
                        break;
                }
                if (!answer_.empty() && req.compare(0, 8, "CONNECT ") == 0) {
                    std::string out = answer_ + "TARGET";
                    (void)!write(c, out.data(), out.size());
                }
                char buf[256];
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

}  // namespace

TEST(ProxyClientTest, ParametersAreCheckedBeforeConnecting)
{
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
        for (int i = 0; i < 3000 && proxy.connections() == 0; ++i)
            usleep(1000);
        EXPECT_EQ(1, proxy.connections());
    }
    {
        proxytest::LogCapture log;
        PROXY_SERVER_INFO closed = {"127.0.0.1", static_cast<unsigned short>(proxytest::FreePort())};
        PROXY_AUTH_INFO auth = {"u", "p", "", "", VANTPROXY_AUTH_NONE};
        VantProxy::ProxyClient client;
        client.SetInfo(&closed, &target, &auth);
        EXPECT_EQ(-1, client.Connect());
        EXPECT_TRUE(log.Contains("Failed to establish a connection to proxy"));
    }
    PROXY_AUTH_INFO bad = {"u", nullptr, "", "", VANTPROXY_AUTH_NONE};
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
    EXPECT_EQ(-1, client.Handover());
    // The handed-over socket starts at the target's first byte.
    char buf[6];
    size_t got = 0;
    while (got < sizeof(buf)) {
        ssize_t n = recv(fd, buf + got, sizeof(buf) - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0)
            break;
        else
            usleep(1000);
    }
    EXPECT_EQ("TARGET", std::string(buf, got));
    close(fd);
    for (int i = 0; i < 3000 && proxy.connections() < 4; ++i)
        usleep(1000);
    EXPECT_EQ(4, proxy.connections());
    EXPECT_TRUE(log.Contains("Use proxy auth '0' as result"));
    EXPECT_TRUE(log.Contains("Discard proxy auth '1'"));

    // The plain-function entry point keeps the first success as well.
    int fd2 = VANTProxyTunnelOpen(&server, &target, &auth);
    EXPECT_GE(fd2, 0);
    VANTProxyTunnelClose(fd2);
}
