// The proxy client against real proxies: tinyproxy with BasicAuth and squid
// with basic_ncsa_auth and ntlm_fake_auth, in front of openssl s_server. A
// tunnel counts as open only when a TLS round trip through it succeeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "VantProxyClient.h"
#include "support/proxy_peers.h"

using proxytest::LogCapture;
using proxytest::Squid;
using proxytest::TempDir;
using proxytest::Tinyproxy;
using proxytest::TlsServer;

namespace {

// The log check in TinyproxyBasicAuth holds the Base64 form of this name and the password, so
// changing either means updating that text too.
const char kUser[] = "loftra";
const char kPassword[] = "Pa55-w0rd";

struct Endpoint {
    // Owns the address text that the constructor passes on through c_str(), so the Endpoint must
    // stay in place while its structures are in use.
    std::string host = "127.0.0.1";
    PROXY_SERVER_INFO server;
    PROXY_TARGET_INFO target;
    PROXY_AUTH_INFO auth;
    Endpoint(int proxy_port, int target_port, int type, const char* user, const char* password)
    {
        server = {host.c_str(), static_cast<unsigned short>(proxy_port)};
        target = {host.c_str(), static_cast<unsigned short>(target_port)};
        auth = {user, password, "corp", "ws1", type};
    }
};

// Connects through the proxy; on success checks the tunnel with TLS.
int ConnectAndCheck(Endpoint& e, bool* tls_ok)
{
    // The order is fixed: SetInfo, Connect, and Handover only after a result of 0. The descriptor
    // then belongs to this function, which closes it.
    VantProxy::ProxyClient client;
    client.SetInfo(&e.server, &e.target, &e.auth);
    int rc = client.Connect();
    *tls_ok = false;
    if (rc == 0) {
        int fd = client.Handover();
        *tls_ok = proxytest::TlsRoundTrip(fd);
        close(fd);
    }
    // The two results are separate: a 0 here with tls_ok false means the proxy agreed but the
    // tunnel carried no TLS.
    return rc;
}

}  // namespace

TEST(RealProxyTest, TinyproxyBasicAuth)
{
    TempDir dir;
    TlsServer tls;
    ASSERT_TRUE(tls.Start());
    Tinyproxy proxy;
    ASSERT_TRUE(proxy.Start(dir, kUser, kPassword));
    // One capture serves all blocks, so a Contains check also sees lines logged by earlier blocks.
    // It must stay alive for the password check at the end.
    LogCapture log;

    {
        SCOPED_TRACE("right password");
        Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_BASIC, kUser, kPassword);
        bool tls_ok = false;
        EXPECT_EQ(0, ConnectAndCheck(e, &tls_ok));
        EXPECT_TRUE(tls_ok);
    }
    {
        SCOPED_TRACE("wrong password");
        Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_BASIC, kUser, "wrong");
        bool tls_ok = false;
        // Connect reports just -1; the scheme's own code, -2, is visible in the log line checked
        // next.
        EXPECT_EQ(-1, ConnectAndCheck(e, &tls_ok));
        EXPECT_TRUE(log.Contains("Auth failed; rc='-2'; auth_type = '1'"));
        // tinyproxy refuses wrong credentials with 401, an unhandled status.
        EXPECT_TRUE(log.Contains("Unhandled response code: 401"));
    }
    {
        SCOPED_TRACE("no credentials");
        Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_NONE, "", "");
        bool tls_ok = false;
        EXPECT_EQ(-1, ConnectAndCheck(e, &tls_ok));
        EXPECT_TRUE(log.Contains("Peer proxy server need authentication"));
    }
    {
        SCOPED_TRACE("automatic mode picks Basic");
        Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_AUTO, kUser, kPassword);
        bool tls_ok = false;
        // Automatic mode has to get past type 0, which this proxy refuses, and settle on type 1;
        // both steps are checked in the log.
        EXPECT_EQ(0, ConnectAndCheck(e, &tls_ok));
        EXPECT_TRUE(tls_ok);
        EXPECT_TRUE(log.Contains("Use proxy auth '1' as result"));
        EXPECT_TRUE(log.Contains("Connect fail for auth type '0'"));
    }
    {
        SCOPED_TRACE("plain-function entry point");
        Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_BASIC, kUser, kPassword);
        // This entry point returns the descriptor itself, or a negative code. The tunnel is closed
        // with VANTProxyTunnelClose, not close().
        int fd = VANTProxyTunnelOpen(&e.server, &e.target, &e.auth);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(proxytest::TlsRoundTrip(fd));
        VANTProxyTunnelClose(fd);
        Endpoint bad(proxy.port(), tls.port(), VANTPROXY_AUTH_BASIC, kUser, "wrong");
        // Unlike Connect, this function passes the scheme's -2 through to the caller.
        EXPECT_EQ(-2, VANTProxyTunnelOpen(&bad.server, &bad.target, &bad.auth));
    }
    // The password never reaches the log, in the clear or encoded.
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.find(kPassword)) << line;
        EXPECT_EQ(std::string::npos, line.find("bG3ijZVcMuVzHODpvjXdLR")) << line;  // base64 of user:password
    }
}

TEST(RealProxyTest, SquidNtlmAndBasic)
{
    TempDir dir;
    TlsServer tls;
    ASSERT_TRUE(tls.Start());
    Squid proxy;
    // The last two arguments turn on NTLM and Basic; SquidNtlmOnlyAutomaticModeUsesNtlmV1 passes
    // false for the second to leave only NTLM.
    ASSERT_TRUE(proxy.Start(dir, kUser, kPassword, true, true));
    LogCapture log;

    struct Case {
        int type;
        const char* password;
        int want;
    };
    // The wrong password is tried with Basic only, because ntlm_fake_auth accepts NTLM users
    // without verifying their password.
    const Case cases[] = {
        {VANTPROXY_AUTH_NTLMV1, kPassword, 0},
        {VANTPROXY_AUTH_NTLMV2, kPassword, 0},
        {VANTPROXY_AUTH_BASIC, kPassword, 0},
        {VANTPROXY_AUTH_BASIC, "wrong", -1},
        {VANTPROXY_AUTH_NONE, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " password " + c.password);
        Endpoint e(proxy.port(), tls.port(), c.type, kUser, c.password);
        bool tls_ok = false;
        EXPECT_EQ(c.want, ConnectAndCheck(e, &tls_ok));
        // Ties the tunnel to the result: TLS must work after a 0 and must not be reported as
        // working after a failure.
        EXPECT_EQ(c.want == 0, tls_ok);
    }
    {
        SCOPED_TRACE("automatic mode prefers Basic over NTLM");
        Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_AUTO, kUser, kPassword);
        bool tls_ok = false;
        EXPECT_EQ(0, ConnectAndCheck(e, &tls_ok));
        EXPECT_TRUE(tls_ok);
        // The table above showed that types 2 and 3 also work with this proxy, so the choice of
        // type 1 is a preference and not the only way through. The other two must be logged as
        // discarded.
        EXPECT_TRUE(log.Contains("Use proxy auth '1' as result"));
        EXPECT_TRUE(log.Contains("Discard proxy auth '2'"));
        EXPECT_TRUE(log.Contains("Discard proxy auth '3'"));
    }
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find(kPassword)) << line;
}

TEST(RealProxyTest, SquidNtlmOnlyAutomaticModeUsesNtlmV1)
{
    TempDir dir;
    TlsServer tls;
    ASSERT_TRUE(tls.Start());
    Squid proxy;
    // With Basic turned off, type 1 must fail and automatic mode has to move on.
    ASSERT_TRUE(proxy.Start(dir, kUser, kPassword, true, false));
    LogCapture log;
    Endpoint e(proxy.port(), tls.port(), VANTPROXY_AUTH_AUTO, kUser, kPassword);
    bool tls_ok = false;
    EXPECT_EQ(0, ConnectAndCheck(e, &tls_ok));
    EXPECT_TRUE(tls_ok);
    EXPECT_TRUE(log.Contains("Connect fail for auth type '1'"));
    // Type 2 wins although type 3 also works with NTLM on this kind of proxy, as SquidNtlmAndBasic
    // shows, so this fixes the order of preference between the two.
    EXPECT_TRUE(log.Contains("Use proxy auth '2' as result"));
}
