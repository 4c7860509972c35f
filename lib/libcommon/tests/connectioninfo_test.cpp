// Connection settings records: defaults, renderings (secrets masked), the
// certificate-check decision for every kind of route, and deep copies.
#include "ConnectionInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the settings records through their full renderings and through single fields. Str turns a
// ustring into a std::string by length, so both sides compare as ordinary strings. Each test
// builds its own records and sets just the fields it needs; the others keep their defaults, which
// the first test pins down. The certificate test drives one call through a table of routes, and
// the last test covers the method bits that such a route number is made of.
std::string Str(const ustring& s) { return std::string(s.c_str(), s.length()); }

// Shared by the fresh and the cleared record. The whole text is compared, so a change to the
// order, names or spacing in toString has to be repeated here. use_ssl is the one number that
// defaults to 1, and an empty password or session renders as empty, not as the mask.
const char kClearedText[] =
    "{server_name:, server_ip:, server_port:0, mode:0, username:, password:, hb_id:, session:, protocol_ver:0, "
    "conn_id:0, computer_name:, use_ssl:1, linked:0, ssl_allow_untrust:0, ssl_signature:, "
    "version_info: {major: 0, minor: 0, build_number: 0}, status:0, error:0}";

}  // namespace

TEST(ConnectionInfo, FreshAndClearedRecordsHoldTheDefaults)
{
    ConnectionInfo fresh;
    EXPECT_TRUE(fresh.use_ssl);
    EXPECT_TRUE(fresh.find_connection);
    EXPECT_FALSE(fresh.ssl_allow_untrust);
    EXPECT_FALSE(fresh.user_is_admin);
    EXPECT_EQ(0, fresh.mode);
    EXPECT_EQ(0u, fresh.conn_id);
    EXPECT_EQ(Str(fresh.toString()), kClearedText);

    // The fields are moved away from their defaults first, with the two that default to true set
    // to false, so that one clear() fails to reset is noticed.
    ConnectionInfo used;
    used.server_name = "nas.example:6690";
    used.password = "pw";
    used.use_ssl = false;
    used.find_connection = false;
    used.version_info.build_number = 4321;
    used.user_uid = 7;
    used.user_is_admin = true;
    used.clear();
    EXPECT_EQ(Str(used.toString()), kClearedText);
    // These three fields are not part of the rendered text, so the comparison above can't cover
    // them.
    EXPECT_TRUE(used.find_connection);
    EXPECT_EQ(0u, used.user_uid);
    EXPECT_FALSE(used.user_is_admin);
}

TEST(ConnectionInfo, RenderingMasksPasswordAndSession)
{
    ConnectionInfo info;
    info.server_name = "nas.example";
    info.server_ip = "10.0.0.5";
    info.server_port = 6690;
    // The rendering shows the mode in decimal: 0x103 is 256 + 3 = 259.
    info.mode = 0x103;
    info.username = "alice";
    info.password = "Secret-Pass";
    info.hb_id = "db-1";
    info.session = "Session-Token";
    info.protocol_ver = 70;
    info.conn_id = 12;
    info.computer_name = "mac";
    info.linked = 1;
    info.ssl_signature = "ab:cd";
    info.version_info = {6, 2, 4300};
    info.status = 3;
    info.error = -2;
    // The expected text has no user id, so setting one must leave the rendering as it is.
    info.user_uid = 1026;
    EXPECT_EQ(Str(info.toString()),
              "{server_name:nas.example, server_ip:10.0.0.5, server_port:6690, mode:259, username:alice, "
              "password:<redacted>, hb_id:db-1, session:<redacted>, protocol_ver:70, conn_id:12, computer_name:mac, "
              "use_ssl:1, linked:1, ssl_allow_untrust:0, ssl_signature:ab:cd, "
              "version_info: {major: 6, minor: 2, build_number: 4300}, status:3, error:-2}");

    // An untouched proxy record has an empty password, which renders as empty; the mask is
    // expected only once a password is set.
    ProxyInfo proxy;
    EXPECT_EQ(proxy.toString(),
              "{use_proxy: 0, use_sys_proxy: 0, proxy_ip: , proxy_port: 0, auth_type: 0, user_name: , password: , "
              "domain: , host: }");
    proxy.use_proxy = true;
    proxy.proxy_ip = "192.168.1.1";
    proxy.proxy_port = 3128;
    proxy.auth_type = 2;
    proxy.user_name = "bob";
    proxy.password = "Proxy-Pass";
    proxy.domain = "CORP";
    proxy.host = "ws1";
    EXPECT_EQ(proxy.toString(),
              "{use_proxy: 1, use_sys_proxy: 0, proxy_ip: 192.168.1.1, proxy_port: 3128, auth_type: 2, "
              "user_name: bob, password: <redacted>, domain: CORP, host: ws1}");
}

TEST(ConnectionInfo, CertificateCheckForEveryRoute)
{
    struct Case {
        const char* what;
        int mode;
        const char* server_name;
        bool allow_untrust;
        bool verify;
        const char* host;  // expected host; "unchanged" when not written
    };
    const Case cases[] = {
        {"cleared record", 0, "", false, false, "unchanged"},
        {"allow untrusted, direct LAN", 1, "nas", true, false, "unchanged"},
        {"allow untrusted, relay", 0x105, "relay-id", true, false, "unchanged"},
        {"direct LAN", 1, "nas.example", false, true, "10.0.0.5"},
        {"direct WAN", 2, "nas.example:6690", false, true, "10.0.0.5"},
        {"direct name with port", 3, "nas.example:6690", false, true, "nas.example"},
        {"direct name without port", 3, "nas.example", false, true, "nas.example"},
        {"direct name through the proxy", 0x13, "nas.example:1", false, true, "nas.example"},
        {"relay service, LAN", 0x101, "relay-id", false, true, "10.0.0.5"},
        {"relay service, WAN through proxy", 0x112, "relay-id", false, true, "10.0.0.5"},
        // Routes from the relay service verify like direct ones: against the
        // address the service handed out, never skipped.
        {"relay service, host name", 0x103, "relay-id", false, true, "10.0.0.5"},
        {"relay service, hole punch", 0x104, "relay-id", false, true, "10.0.0.5"},
        {"relay service, relay", 0x105, "relay-id", false, true, "10.0.0.5"},
        {"relay service, relay through tunnel", 0x125, "relay-id", false, true, "10.0.0.5"},
        {"relay service, tunnel and proxy", 0x135, "relay-id", false, true, "10.0.0.5"},
    };
    for (const Case& c : cases) {
        ConnectionInfo info;
        info.mode = c.mode;
        info.server_name = c.server_name;
        // Mode 0 stands for a cleared record, so that row gets no address either.
        info.server_ip = c.mode == 0 ? "" : "10.0.0.5";
        info.ssl_allow_untrust = c.allow_untrust;
        // Starts as the opposite of the expected result, so a call that never writes verify fails
        // the row. The marker text in host does the same job for the host, and also shows when the
        // call should leave it alone.
        bool verify = !c.verify;
        ustring host("unchanged");
        info.GetSSLVerifyInfo(verify, host);
        EXPECT_EQ(c.verify, verify) << c.what;
        EXPECT_EQ(std::string(c.host), Str(host)) << c.what;
    }
}

TEST(ConnectionInfo, CopiesAreDeep)
{
    ConnectionInfo a;
    a.server_name = "nas";
    a.password = "one";
    a.version_info.build_number = 1;
    // Both ways of copying are covered: b is copy-constructed and c is assigned. The changes go to
    // the copies and the checks read the original.
    ConnectionInfo b(a);
    ConnectionInfo c;
    c = a;
    b.server_name = "other";
    b.password = "two";
    c.version_info.build_number = 2;
    EXPECT_EQ("nas", Str(a.server_name));
    EXPECT_EQ("one", Str(a.password));
    EXPECT_EQ(1, a.version_info.build_number);

    ProxyInfo p;
    p.password = "x";
    ProxyInfo q(p);
    // Changes one character in place instead of assigning a new string, so a buffer shared by the
    // two records would show up in p.
    q.password[0] = 'y';
    EXPECT_EQ("x", p.password);
}

TEST(AutoConnectResult, MethodBitsAndRendering)
{
    AutoConnectResult r;
    EXPECT_TRUE(r.IsEmpty());
    // The setters change m in place. The digit 5 of METHOD_RELAY stays and the three calls
    // together add 0x130, which gives 0x135.
    AutoConnectResult::ConnectMethod m = AutoConnectResult::METHOD_RELAY;
    AutoConnectResult::SetLinkwell(m);
    AutoConnectResult::SetTunnelConnect(m);
    AutoConnectResult::SetProxyConnect(m);
    EXPECT_EQ(0x135u, m);
    EXPECT_TRUE(AutoConnectResult::IsRelayConnect(m));
    EXPECT_FALSE(AutoConnectResult::IsHolePunchConnect(m));
    // The kind tests must look at the low digit alone: 0x104 is still a hole punch with the 0x100
    // bit set, and 0x13 is still a name route with 0x10 set.
    EXPECT_TRUE(AutoConnectResult::IsHolePunchConnect(0x104));
    EXPECT_TRUE(AutoConnectResult::IsDNConnect(0x13));

    r.ip = "10.0.0.5";
    r.port = 6690;
    // 0x102 is 258 in decimal, the 0x100 bit plus digit 2, so just isLinkwell and isWANConnect are
    // 1 in the text below.
    r.method = 0x102;
    r.proto_version = 70;
    r.database_id = "db";
    r.server_id = "sid";
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.ToString(),
              "{ip: 10.0.0.5, port: 6690, proto_version: 70, database_id: db, server_id: sid, method: 258, "
              "isLinkwell: 1, isProxyConnect: 0, isTunnelConnect: 0, isRelayConnect: 0, isLANConnect: 0, "
              "isWANConnect: 1, isDNConnect: 0}");
}
