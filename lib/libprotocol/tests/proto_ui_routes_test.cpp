// The server client over every kind of route to the test storage server:
// through tinyproxy (HTTP CONNECT with Basic authentication), through the
// test relay (relay tunnel), and through both; each with a connection test
// and a verified TLS sign-in end to end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "../../../davurorozi/tests/support/io_peers.h"
#include "Channel.h"
#include "proto-ui.h"
#include "support/StorageServer.h"
#include "test_paths.h"

using prototest::StorageServer;

namespace {

// Both ends take the account from these constants: SetUp writes them into the BasicAuth line of
// tinyproxy's configuration and Proxy() hands the user name to the client. The line is split at
// blanks, so neither value may contain one.
const char kProxyUser[] = "loftra";
const char kProxyPassword[] = "Proxy-Pa55";

bool PortOpen(int port, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        // Each try needs a new socket, because POSIX leaves the state of a socket unspecified
        // after a failed connect.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        close(s);
        if (ok) {
            return true;
        }
        usleep(100000);
    }
    return false;
}

class LoftraRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        certs_ = iotest::TestCerts();
        ASSERT_NE(nullptr, certs_);
        // The CA path is static, so it outlives this fixture. TearDown puts the saved value back
        // for the tests that run later in the same process.
        savedCa_ = Channel::m_ca_path;
        // The relay and the storage server both present certificates of the
        // test CA.
        Channel::SetVerifyCAPath(ustring(certs_->ca));
        server_.reset(new StorageServer(R"({"accounts": {"alice": {"password": "Alice-Secret-1"}}})",
                                        certs_->server_cert, certs_->server_key));
        ASSERT_NE(0, server_->port());

        relay_.reset(new iotest::Peer(std::string(::loftra_test::Python()) + " " + LOFTRA_SOURCE_DIR + "/libvanttunnelclient/tests/relay.py " +
                                          certs_->server_cert + " " + certs_->server_key,
                                      dir_.file("relay.log")));
        relayPort_ = relay_->WaitForPort("PORT ", 30);
        ASSERT_GT(relayPort_, 0) << relay_->Log();

        // The proxy picks no port itself: take a free one, retry on a race.
        for (int attempt = 0; attempt < 5 && proxyPort_ <= 0; ++attempt) {
            int port = 0;
            // Closing the listener frees the port it was given, so tinyproxy can bind it. Another
            // process may take it in between, which is why the loop makes up to five attempts.
            close(iotest::ListenLoopback(&port));
            const std::string conf = dir_.file("tinyproxy.conf");
            // The stream is a temporary, destroyed at the end of this statement. The file is
            // therefore flushed and closed before tinyproxy starts and reads it.
            std::ofstream(conf) << "User nobody\nGroup nogroup\nPort " << port
                                << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nBasicAuth " << kProxyUser << " "
                                << kProxyPassword << "\n";
            proxy_.reset(new iotest::Peer("tinyproxy -d -c " + conf, dir_.file("tinyproxy.log")));
            if (PortOpen(port, 15)) {
                // While this stays at -1 the loop goes on, and after the last attempt the
                // assertion below reports the proxy's log.
                proxyPort_ = port;
            }
        }
        ASSERT_GT(proxyPort_, 0) << proxy_->Log();
    }
    void TearDown() override { Channel::SetVerifyCAPath(savedCa_); }

    // The user name is fixed and the password is the parameter, so the refused case differs from
    // the working one in the password alone.
    ProxyInfo Proxy(const char* password) const
    {
        ProxyInfo p;
        p.use_proxy = true;
        p.proxy_ip = "127.0.0.1";
        p.proxy_port = static_cast<uint16_t>(proxyPort_);
        p.user_name = kProxyUser;
        p.password = password;
        p.auth_type = 2;
        return p;
    }
    TunnelInfo Tunnel() const
    {
        TunnelInfo t;
        t.use_tunnel = true;
        t.tunnel_ip = "127.0.0.1";
        t.tunnel_port = static_cast<uint16_t>(relayPort_);
        return t;
    }

    // Declared first and so destroyed last: the directory object outlives the relay and the proxy,
    // whose logs lie in it.
    iotest::TempDir dir_;
    const iotest::Certs* certs_ = nullptr;
    ustring savedCa_;
    std::unique_ptr<StorageServer> server_;
    std::unique_ptr<iotest::Peer> relay_, proxy_;
    int relayPort_ = -1, proxyPort_ = -1;
};

}  // namespace

TEST_F(LoftraRoutes, ConnectionTestAndSignInOverEveryRoute)
{
    struct Case {
        const char* what;
        bool proxy, tunnel;
        // Read only when proxy is set, so the case with the tunnel alone can leave it null.
        const char* proxyPassword;
        bool reaches;
    };
    const Case cases[] = {
        {"proxy", true, false, kProxyPassword, true},
        {"tunnel", false, true, nullptr, true},
        {"proxy and tunnel", true, true, kProxyPassword, true},
        {"proxy refuses the account", true, false, "wrong", false},
    };
    for (const Case& c : cases) {
        Loftra client;
        client.SetServer("127.0.0.1", static_cast<unsigned>(server_->port()));
        client.SetTimeout(30);
        if (c.proxy) {
            client.SetProxy(Proxy(c.proxyPassword));
        }
        if (c.tunnel) {
            client.SetTunnel(Tunnel());
        }
        // One server serves all cases and its request list keeps growing, so each case counts from
        // here.
        const size_t before = server_->Requests().size();
        unsigned proto = 0;
        std::string db, sid;
        EXPECT_EQ(c.reaches ? 0 : -1, client.TestConnection(proto, db, sid)) << c.what << ": "
                                                                              << client.GetLastErrorMessage();
        client.SetUser("alice", "Alice-Secret-1", "");
        client.SetSSL(true, true, "server.test", "");
        Loftra::AuthInfo info;
        info.client = "test-mac";
        std::string session, peer;
        EXPECT_EQ(c.reaches ? 0 : -1, client.AuthSession(info, session, peer)) << c.what << ": "
                                                                                << client.GetLastErrorMessage();
        if (c.reaches) {
            EXPECT_EQ(70u, proto) << c.what;
            EXPECT_EQ(0u, session.rfind("session-", 0)) << c.what;
            const std::vector<std::string> actions = server_->Actions();
            // A working route adds three requests: the connection test, which has no action and
            // reads as an empty string, then the TLS upgrade, then the sign-in. The assertion is
            // fatal because the next lines index that far.
            ASSERT_EQ(before + 3, actions.size()) << c.what;
            EXPECT_EQ("", actions[before]) << c.what;
            EXPECT_EQ("encrypt_channel", actions[before + 1]) << c.what;
            EXPECT_EQ("auth", actions[before + 2]) << c.what;
        } else {
            // A proxy that refuses the account looks like any failed connect. The unchanged
            // request count shows that neither call got through to the storage server.
            EXPECT_EQ(Loftra::ERROR_CHANNEL, client.GetLastError()) << c.what;
            EXPECT_EQ("channel error while connecting to server", client.GetLastErrorMessage()) << c.what;
            EXPECT_EQ(before, server_->Requests().size()) << c.what;
        }
    }
}
