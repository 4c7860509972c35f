// The connection finder: its tables (parsing, ranking, errors, stage lists,
// candidates from an answer) and whole searches against the storage server,
// the relay-service peer, the bridge peer and tinyproxy. Names resolve
// through a hosts table in front of the resolver (or, for "localhost", the
// system resolver), and every address contacted is a loopback one.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "FinderPeers.h"
#include "conn-finder-stages.h"
#include "conn-finder.h"
#include "proxy_peers.h"

using findertest::BridgePeer;
using findertest::ParseJson;
using findertest::RelayService;
using prototest::StorageServer;
typedef ConnectionFinder CF;

namespace {

// ---- a hosts table in front of the resolver

std::mutex g_hostsMutex;
// Maps a name to its addresses in the order the resolver is to return them. This map and g_asked
// are guarded by g_hostsMutex.
std::map<std::string, std::vector<std::string>> g_hosts;
// Names passed to HostsResolver, including those it could not resolve.
std::vector<std::string> g_asked;

bool IsLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1";
}

// Stands in for getaddrinfo. It copies the addresses while holding the lock, releases it, and then
// builds one addrinfo chain in table order, the order that the tests on candidate order depend on.
int HostsResolver(const char* name, const struct addrinfo* hints, struct addrinfo** res)
{
    std::vector<std::string> addresses;
    {
        std::lock_guard<std::mutex> lock(g_hostsMutex);
        // Recorded before the lookup, so Asked() also reports names that turn out to be unknown.
        g_asked.push_back(name);
        auto it = g_hosts.find(name);
        if (it != g_hosts.end()) {
            addresses = it->second;
        } else {
            // Address literals resolve as themselves; nothing else reaches a
            // name server.
            unsigned char buf[16];
            // The 16-byte buffer is large enough for either family. The parsed bytes are not used;
            // this merely separates literals from names.
            if (inet_pton(AF_INET, name, buf) != 1 && inet_pton(AF_INET6, name, buf) != 1) {
                return EAI_NONAME;
            }
            addresses.push_back(name);
        }
    }
    struct addrinfo* head = nullptr;
    // Points at the link where the next piece of the chain goes: first `head`, later the ai_next
    // of the last node.
    struct addrinfo** tail = &head;
    for (const std::string& a : addresses) {
        EXPECT_TRUE(IsLoopback(a)) << a;  // tests never leave this machine
        struct addrinfo numeric = *hints;
        // Keeps the caller's family and socket type but forbids name lookups, so getaddrinfo just
        // converts the text.
        numeric.ai_flags |= AI_NUMERICHOST;
        struct addrinfo* one = nullptr;
        // Fails, for instance, for "::1" when the hints ask for IPv4; such an address is left out
        // and the others remain.
        if (getaddrinfo(a.c_str(), nullptr, &numeric, &one) != 0) {
            continue;
        }
        *tail = one;
        // getaddrinfo may return several nodes for one address, so walk to the last of them before
        // the next piece is attached.
        while (*tail != nullptr) {
            tail = &(*tail)->ai_next;
        }
    }
    *res = head;
    // A table entry with no usable address looks the same to the caller as an unknown name.
    return head != nullptr ? 0 : EAI_NONAME;
}

class FlagAborter : public Aborter {
public:
    bool ShouldAbort() override { return flag.load(); }
    std::atomic<bool> flag{false};
};

std::vector<std::string> Addresses(const CF::ConnectionList& list)
{
    std::vector<std::string> out;
    for (const CF::Connection& c : list) {
        std::ostringstream s;
        s << c.address << " " << c.port << " " << std::hex << c.method;
        out.push_back(s.str());
    }
    return out;
}

// Fixture for tests that resolve names or ask a relay service. The resolver and the service
// configuration are process-wide, so SetUp replaces them and TearDown puts them back; tests that
// share this state can't run in parallel within one process.
class ConnectionFinderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The certificate is made once for the whole suite, inside this directory, so the
        // directory is created first and deleted last.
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
        // Has to be read before UseRelay below overwrites the configuration.
        m_saved = Linkwell::GetServiceConfig();
        {
            std::lock_guard<std::mutex> lock(g_hostsMutex);
            g_hosts.clear();
            g_asked.clear();
        }
        CF::SetResolverForTesting(HostsResolver);
        // Nothing listens here unless a test says otherwise.
        UseRelay("127.0.0.1:1");
    }
    void TearDown() override
    {
        CF::SetResolverForTesting(nullptr);
        Linkwell::SetServiceConfig(m_saved);
    }
    // Replaces the whole service configuration. The transport remains verified https, with the
    // test certificate as trusted root. Clients read the host and CA file when they are made, so
    // call this before the search.
    static void UseRelay(const std::string& host)
    {
        Linkwell::ServiceConfig config;
        config.global_host = host;
        config.ca_file = s_cert->cert;
        Linkwell::SetServiceConfig(config);
    }
    static void AddHost(const std::string& name, const std::vector<std::string>& addresses)
    {
        std::lock_guard<std::mutex> lock(g_hostsMutex);
        // Replaces an earlier list for the same name instead of adding to it.
        g_hosts[name] = addresses;
    }
    static bool Asked(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(g_hostsMutex);
        // Looks for the exact text given to the resolver; a name still carrying ":port" is a
        // different entry.
        return std::find(g_asked.begin(), g_asked.end(), name) != g_asked.end();
    }

    static prototest::TempDir* s_dir;
    static findertest::Certificate* s_cert;
    Linkwell::ServiceConfig m_saved;
};

prototest::TempDir* ConnectionFinderTest::s_dir = nullptr;
findertest::Certificate* ConnectionFinderTest::s_cert = nullptr;

// Has no proto_version, unlike a fuller answer; the searches here look at the server id.
const char* const kServer = R"({"server_id": "srv-1", "database_id": "db-7"})";

// ---- tables

TEST(ConnectionFinderTables, NameAndPort)
{
    // The last colon separates the port, so "a:b:8080" names "a:b". A colon with nothing after it
    // keeps the default, while letters and numbers above 65535 are refused.
    struct Case {
        const char* text;
        int ret;
        const char* name;
        unsigned port;
    } cases[] = {
        {"nas.example.com", 0, "nas.example.com", 6690},
        {"nas.example.com:7000", 0, "nas.example.com", 7000},
        {"nas:", 0, "nas", 6690},
        {"nas:abc", -1, "", 0},
        {"nas:70000", -1, "", 0},
        {"nas:99999999999999999999", -1, "", 0},
        {"a:b:8080", 0, "a:b", 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name;
        // Preset to the default, which GetNameAndPort leaves in place when the text names no port.
        unsigned port = 6690;
        ASSERT_EQ(CF::GetNameAndPort(c.text, name, port), c.ret);
        // For refused texts the outputs are not compared; the name and port in those rows are mere
        // fillers.
        if (c.ret == 0) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(ConnectionFinderTables, IpLiterals)
{
    struct Case {
        const char* text;
        bool plain;
        const char* expected;  // "address port method-hex", empty: not this kind
    } cases[] = {
        {"192.168.1.5", true, "192.168.1.5 6690 1"},
        {"8.8.4.4:7000", true, "8.8.4.4 7000 2"},
        {"10.0.0.1", false, "10.0.0.1 6690 101"},
        {"172.32.0.1:0", false, "172.32.0.1 6690 102"},
        {"fd00::1", true, "fd00:0:0:0:0:0:0:1 6690 1"},
        {"[2001:DB8::0001]:8000", false, "2001:db8:0:0:0:0:0:1 8000 102"},
        {"nas.example.com", true, ""},
        {"1.2.3", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CF::ConnectionList list;
        // Both parsers see each text and append to the same list. The single expected entry
        // therefore also shows that the parser of the other family added nothing.
        const int v4 = CF::StageBase::ResolveIPv4(c.text, 6690, c.plain, list);
        const int v6 = CF::StageBase::ResolveIPv6(c.text, 6690, c.plain, list);
        if (*c.expected == '\0') {
            EXPECT_TRUE(list.empty());
            // The sum is -2 when both parsers answer -1.
            EXPECT_EQ(v4 + v6, -2);
        } else {
            EXPECT_EQ(Addresses(list), std::vector<std::string>{c.expected});
        }
    }
}

// A smaller rank is the better route. The 0x10 and 0x100 parts of a method leave the rank alone:
// 1, 0x11 and 0x101 all give 0x200. The 0x20 part adds 0x10000, so 0x125 gets 0x11000 where 0x105
// gets 0x1000.
TEST(ConnectionFinderTables, RankOfRoutes)
{
    struct Case {
        uint32_t method;
        int rank;
    } cases[] = {{1, 0x200},    {0x101, 0x200}, {0x11, 0x200},   {2, 0x400},    {3, 0x400},
                 {0x103, 0x400}, {0x104, 0x800}, {0x105, 0x1000}, {0x125, 0x11000}, {0x135, 0x11000}};
    for (const Case& c : cases) {
        EXPECT_EQ(CF::GetConnectionModeRank(c.method), c.rank) << std::hex << c.method;
    }
    // The sign follows the first rank compared with the second: method 2 (0x400) against 1 (0x200)
    // gives 1, so a positive value means the first route is the worse one. Methods 2 and 0x13
    // share a rank and give 0.
    EXPECT_EQ(CF::IsConnectionBetter(2, 1), 1);
    EXPECT_EQ(CF::IsConnectionBetter(1, 0x105), -1);
    EXPECT_EQ(CF::IsConnectionBetter(2, 0x13), 0);
}

TEST(ConnectionFinderTables, RelayServiceErrors)
{
    // The codes don't follow the order of the service's numbers: 7 gives -519 but 9 gives -518.
    // Numbers without an entry, such as 10, share -512 and are named in the text, as unsigned
    // values.
    struct Case {
        unsigned linkwellErrno;
        int code;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {2, -513, "link well: authentication failure"},
        {3, -514, "link well: invalid command"},
        {4, -515, "link well: invalid server id"},
        {5, -516, "link well: version mismatch"},
        {6, -517, "link well: invalid session"},
        {7, -519, "link well: tunnel is already established"},
        {8, -520, "link well: failed to construct a tunnel to relay server"},
        {9, -518, "link well: invalid input"},
        {10, -512, "unknown error code 10"},
        {11, -522, "link well: server limit is reached"},
        {12, -521, "link well: timeout during requesting a tunnel"},
        {19, -524, "link well: tunnel is disabled"},
        {4294967295u, -512, "unknown error code 4294967295"},
    };
    for (const Case& c : cases) {
        ConnectionFinder finder;
        // Leaves an old error behind, so the row for 0 shows that success clears both the code and
        // the message.
        finder.SetError(CF::ERROR_INVALID_INPUT, "x");
        finder.SetLinkwellError(c.linkwellErrno);
        EXPECT_EQ(finder.GetLastError(), c.code) << c.linkwellErrno;
        EXPECT_EQ(finder.GetLastErrorMessage(), c.text);
    }
}

TEST(ConnectionFinderTables, StageListsPerPolicyCacheAndProxy)
{
    // The order in the list is the order in which the stages are to be tried.
    const std::vector<std::string> full = {"StageTryAsIpOrDomainName",
                                           "StageGetLinkwellInfo",
                                           "StageTestIpAndDomainNameFromLinkwell",
                                           "StageTestHolePunching",
                                           "StageTestRelay",
                                           "StageTestRelayTunnel",
                                           "StageTryLocalResolve"};
    std::vector<std::string> fullCached = full;
    // A kept answer changes just the second stage, which then reads the cache instead of asking
    // the service; the stages after it stay the same.
    fullCached[1] = "StageGetLinkwellInfoFromCache";
    const std::vector<std::string> noLinkwell = {"StageTryAsIpOrDomainName", "StageTryLocalResolve"};
    // Without the relay service a kept answer still opens up the direct addresses in it, but no
    // hole punching and no relay.
    const std::vector<std::string> noLinkwellCached = {"StageTryAsIpOrDomainName", "StageGetLinkwellInfoFromCache",
                                                       "StageTestIpAndDomainNameFromLinkwell", "StageTryLocalResolve"};
    // The last row uses a policy value outside the enum's named ones, which has to behave like the
    // full policy.
    struct Case {
        CF::FinderPolicy policy;
        bool cached;
        const std::vector<std::string>* stages;
    } cases[] = {{CF::POLICY_FULL, false, &full},
                 {CF::POLICY_FULL, true, &fullCached},
                 {CF::POLICY_NO_LINKWELL, false, &noLinkwell},
                 {CF::POLICY_NO_LINKWELL, true, &noLinkwellCached},
                 {static_cast<CF::FinderPolicy>(7), false, &full}};
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    for (const Case& c : cases) {
        // The casts give both elements the same type, without which the braced list could not be
        // deduced. Each case runs once without and once with a proxy, and the stage names have to
        // be the same.
        for (const ProxyInfo* p : {static_cast<const ProxyInfo*>(nullptr), static_cast<const ProxyInfo*>(&proxy)}) {
            SCOPED_TRACE(std::to_string(c.policy) + (c.cached ? " cached" : "") + (p ? " proxy" : ""));
            ConnectionFinder finder;
            finder.SetPolicy(c.policy);
            if (c.cached) {
                // An empty answer is enough here: the choice of stages depends on whether one was
                // set, not on what it holds.
                finder.SetLinkwellServerResponseCache(CF::CachedLinkwellServerResponse());
            }
            finder.AddFindConnectionStages("x", p);
            std::vector<std::string> names;
            for (size_t i = 0; i < finder.Stages().StageCount(); ++i) {
                names.push_back(finder.Stages().StageAt(i)->Name());
                if (std::strcmp(finder.Stages().StageAt(i)->Name(), "StageGetLinkwellInfoFromCache") != 0) {
                    // Compares pointers: a stage has to carry the very proxy passed in. The
                    // cached-answer stage is left out of this check.
                    EXPECT_EQ(finder.Stages().StageAt(i)->Proxy(), p);
                }
            }
            EXPECT_EQ(names, *c.stages);
        }
    }
}

TEST(ConnectionFinderTables, ProxyCandidatesRaceAsFourAuthenticationKinds)
{
    CF::ConnectionList list = {{"127.0.0.1", 6690, 0x101}};
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.9";
    // Type 0 leaves the kind of authentication open, so one candidate becomes four workers with
    // types 1 to 4. All four have priority 0x200, so they race as equals and the first success
    // decides.
    proxy.auth_type = 0;
    auto workers = CF::StageBase::MakeTestWorkers(list, "srv", &proxy, nullptr);
    ASSERT_EQ(workers.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(workers[i]->proxy(), nullptr);
        EXPECT_EQ(workers[i]->proxy()->auth_type, i + 1);
        // Going through a proxy adds 0x10 to the candidate's method: 0x101 becomes 0x111.
        EXPECT_EQ(workers[i]->method(), 0x111u);
        EXPECT_EQ(workers[i]->GetPriority(), 0x200);
    }
    // A proxy that is not in use adds nothing.
    proxy.use_proxy = false;
    workers = CF::StageBase::MakeTestWorkers(list, "srv", &proxy, nullptr);
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0]->method(), 0x101u);
    TunnelInfo tunnel;
    tunnel.use_tunnel = true;
    workers = CF::StageBase::MakeTestWorkers({{"127.0.0.1", 1, 0x105}}, "", nullptr, &tunnel);
    ASSERT_EQ(workers.size(), 1u);
    // A tunnel adds 0x20 to the method, 0x105 becoming 0x125, and moves the worker behind the
    // plain relay in priority.
    EXPECT_EQ(workers[0]->method(), 0x125u);
    EXPECT_EQ(workers[0]->GetPriority(), 0x11000);
}

TEST_F(ConnectionFinderTest, CandidatesFromAServerInfoAnswer)
{
    // One address of each family, to show that a name yields a candidate for each address, in the
    // resolver's order.
    AddHost("nas.ddns.test", {"127.0.0.7", "::1"});
    // Expected entries are in the form made by Addresses(). IPv6 literals from the answer appear
    // written out in full, while an address that came from resolving a name keeps its short form
    // "::1".
    struct Case {
        const char* what;
        const char* answer;
        std::vector<std::string> expected;
    } cases[] = {
        {"ddns, interfaces (ppp skipped, unnamed used), external; ext_port 0 is the LAN port",
         R"({"server": {"ddns": "nas.ddns.test",
              "interface": [{"name": "eth0", "ip": "192.168.1.5", "ipv6": [{"address": "fd00::5"}]},
                            {"name": "ppp0", "ip": "10.9.9.9"},
                            {"ip": "10.0.0.2"}],
              "external": {"ip": "8.8.4.4", "ipv6": [{"address": "2001:db8::4"}]}},
             "service": {"port": 5000, "ext_port": 0}})",
         {"127.0.0.7 5000 103", "::1 5000 103", "192.168.1.5 5000 101", "fd00:0:0:0:0:0:0:5 5000 101",
          "10.0.0.2 5000 101", "8.8.4.4 5000 102", "2001:db8:0:0:0:0:0:4 5000 102"}},
        {"ext_port absent: external addresses use 6690",
         R"({"server": {"interface": [{"name": "en0", "ip": "10.1.1.1"}], "external": {"ip": "8.8.4.4"}},
             "service": {"port": 5000}})",
         {"10.1.1.1 5000 101", "8.8.4.4 6690 102"}},
        {"ext_port given", R"({"server": {"external": {"ip": "8.8.4.4"}}, "service": {"ext_port": 7001}})",
         {"8.8.4.4 7001 102"}},
        {"values of the wrong type read as absent",
         R"({"server": {"ddns": 5, "interface": {"ip": "10.0.0.1"}, "external": ["8.8.4.4"]},
             "service": {"port": "5000"}})",
         {}},
        {"not an object", R"([1, 2])", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CF::ConnectionList list;
        // Works on the answer alone, so neither a finder nor a relay service is needed.
        CF::StageTestIpAndDomainNameFromLinkwell::GetConnectionListFromServerInfo(ParseJson(c.answer), list);
        EXPECT_EQ(Addresses(list), c.expected);
    }

    CF::ConnectionList relay;
    // relay_dualstack is preferred to relay_ip: the list holds the two addresses of the name and
    // not 127.0.0.9.
    EXPECT_EQ(CF::StageTestRelay::GetRelayConnectionList(
                  ParseJson(R"({"service": {"relay_dualstack": "nas.ddns.test", "relay_ip": "127.0.0.9",
                                             "relay_port": 443}})"),
                  relay),
              0);
    EXPECT_EQ(Addresses(relay), (std::vector<std::string>{"127.0.0.7 443 105", "::1 443 105"}));
    // A relay address without a relay port is no usable relay.
    EXPECT_EQ(CF::StageTestRelay::GetRelayConnectionList(ParseJson(R"({"service": {"relay_ip": "127.0.0.9"}})"), relay),
              -1);
    TunnelInfo tunnel;
    EXPECT_EQ(CF::StageTestRelayTunnel::GetTunnelInfo(
                  ParseJson(R"({"service": {"https_ip": "127.0.0.8", "https_port": 443}})"), tunnel),
              0);
    EXPECT_TRUE(tunnel.use_tunnel);
    EXPECT_EQ(tunnel.tunnel_ip, "127.0.0.8");
    EXPECT_EQ(tunnel.tunnel_port, 443);
    // https_port is missing. The same object is passed again, so the failing call has to take back
    // the use_tunnel set by the first one.
    EXPECT_EQ(CF::StageTestRelayTunnel::GetTunnelInfo(ParseJson(R"({"service": {"https_ip": "h"}})"), tunnel), -1);
    EXPECT_FALSE(tunnel.use_tunnel);
}

// ---- searches

TEST_F(ConnectionFinderTest, TypedAddress)
{
    // Covers an address that answers and one that does not, using the same finder and result so
    // that leftovers of the first search would show.
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    ConnectionFinder finder;
    AutoConnectResult result;
    ASSERT_EQ(finder.FindConnection("127.0.0.1:" + std::to_string(server.port()), result), 0);
    EXPECT_EQ(result.ip, "127.0.0.1");
    EXPECT_EQ(result.port, static_cast<unsigned>(server.port()));
    // A typed address has no 0x100 part, and loopback does not count as a private address, hence
    // 2.
    EXPECT_EQ(result.method, 2u);
    EXPECT_EQ(result.server_id, "srv-1");
    // The id belongs to what the relay service says, so it stays empty for a typed address
    // although result.server_id is known. For the same reason there is no answer to keep, and the
    // next call gives -1.
    EXPECT_EQ(finder.GetServerId(), "");
    EXPECT_EQ(finder.GetLastError(), 0);
    EXPECT_FALSE(finder.GetProxy().use_proxy);
    CF::CachedLinkwellServerResponse cache;
    EXPECT_EQ(finder.GetCachedLinkwellServerResponse(cache), -1);

    const std::string closed = "127.0.0.1:" + std::to_string(proxytest::FreePort());
    ASSERT_EQ(finder.FindConnection(closed, result), -1);
    // The result was filled by the search before and has to be emptied by this failure.
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(finder.GetLastError(), -256);
    EXPECT_EQ(finder.GetLastErrorMessage(), "Failed to connect to server address: " + closed);
}

TEST_F(ConnectionFinderTest, HostNameKeepsTheResolverOrder)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    // Nothing listens on 127.0.0.2: the second address wins.
    AddHost("nas.example.test", {"127.0.0.2", "127.0.0.1"});
    const std::string port = std::to_string(server.port());
    CF::ConnectionList list;
    // Looks at the candidates before anything is contacted: both carry method 3, for a resolved
    // name, in table order.
    CF::StageTryAsIpOrDomainName::GetConnectionList("nas.example.test:" + port, list);
    EXPECT_EQ(Addresses(list), (std::vector<std::string>{"127.0.0.2 " + port + " 3", "127.0.0.1 " + port + " 3"}));

    ConnectionFinder finder;
    AutoConnectResult result;
    ASSERT_EQ(finder.FindConnection("nas.example.test:" + port, result), 0);
    // The first address in the list refuses the connection, so the race has to go on to the
    // second.
    EXPECT_EQ(result.ip, "127.0.0.1");
    EXPECT_EQ(result.method, 3u);

    // Letters after the colon: logged, never resolved.
    prototest::CapturedLog log("conn_finder_debug");
    // The malformed text is given an address on purpose. If the finder passed it to the resolver
    // the lookup would succeed, so the failure comes from the port check.
    AddHost("nas.example.test:abc", {"127.0.0.1"});
    EXPECT_EQ(finder.FindConnection("nas.example.test:abc", result), -1);
    EXPECT_EQ(finder.GetLastError(), -258);
    EXPECT_EQ(finder.GetLastErrorMessage(), "Input is invalid or cannot be resolved");
    EXPECT_NE(log.text().find("invalid port: abc"), std::string::npos);
    EXPECT_FALSE(Asked("nas.example.test:abc"));
}

TEST_F(ConnectionFinderTest, SystemResolverOrderAsGetentShowsIt)
{
    // Uses the system's resolver instead of the hosts table for this test; SetUp installs the
    // table again for the next one.
    CF::SetResolverForTesting(nullptr);
    CF::ConnectionList list;
    CF::StageTryLocalResolve::TryResolvableName("localhost:4000", list);
    std::vector<std::string> expected;
    // getent prints the addresses in the order getaddrinfo returns them, which makes it an
    // independent source for the expected order.
    std::istringstream getent(prototest::RunCommand("getent ahosts localhost"));
    std::string address, type;
    while (getent >> address >> type) {
        // Each address is listed once per socket type; taking the STREAM lines counts it once.
        if (type == "STREAM") {
            expected.push_back(address + " 4000 3");
        }
        // Drops the rest of the line, where a name may follow, so that the next read starts at an
        // address.
        getent.ignore(1000, '\n');
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Addresses(list), expected);
    // Checked before the search below, which contacts what this name resolves to.
    for (const CF::Connection& c : list) {
        EXPECT_TRUE(IsLoopback(c.address)) << c.address;
    }

    // "localhost" has no dot: only the last stage resolves it.
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    ConnectionFinder finder;
    // Without this policy the relay service would be asked about "localhost" before the last stage
    // is reached.
    finder.SetPolicy(CF::POLICY_NO_LINKWELL);
    AutoConnectResult result;
    ASSERT_EQ(finder.FindConnection("localhost:" + std::to_string(server.port()), result), 0);
    EXPECT_EQ(result.method, 3u);
    EXPECT_TRUE(IsLoopback(result.ip));
}

// Builds the JSON answer to get_server_info: a server with one interface on loopback. `extra` is
// inserted behind the "service" object, so it has to be empty or begin with a comma, as in `, "x":
// 0`.
std::string ServerInfo(const std::string& serverId, int port, const std::string& extra = "")
{
    return R"({"errno": 0, "server": {"serverID": ")" + serverId +
           R"(", "interface": [{"name": "eth0", "ip": "127.0.0.1"}]}, "service": {"port": )" + std::to_string(port) +
           "}" + extra + "}";
}

TEST_F(ConnectionFinderTest, RelayIdThroughTheRelayService)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    RelayService relay(R"({"replies": {"get_server_info": {"json": )" + ServerInfo("srv-1", server.port()) + "}}}",
                       s_cert);
    ASSERT_NE(relay.port(), 0);
    // Comes before the search because the clients the finder makes read the host from this
    // configuration.
    UseRelay(relay.host());

    ConnectionFinder finder;
    AutoConnectResult result;
    ASSERT_EQ(finder.FindConnection("my-relay-7", result), 0);
    EXPECT_EQ(result.ip, "127.0.0.1");
    // The interface address is a loopback one, which counts as 2, and 0x100 is added because the
    // address came from the relay service.
    EXPECT_EQ(result.method, 0x102u);
    // The id comes from the answer and differs from the relay ID that was typed.
    EXPECT_EQ(finder.GetServerId(), "srv-1");
    EXPECT_EQ(finder.GetLastError(), 0);
    const std::vector<Json::Value> records = relay.Records();
    // One request is enough: the direct address worked, so no tunnel was requested.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ParseJson(records[0]["body"].asString())["serverID"].asString(), "my-relay-7");
    CF::CachedLinkwellServerResponse cache;
    ASSERT_EQ(finder.GetCachedLinkwellServerResponse(cache), 0);
    // The answer is kept whole, which allows the second search below to take its addresses from
    // it.
    EXPECT_EQ(cache.response["server"]["serverID"].asString(), "srv-1");

    // The route the relay service gave is checked like a typed one: the
    // certificate must verify and name the address connected to.
    ConnectionInfo info;
    info.server_name = ustring("my-relay-7");
    info.server_ip = ustring(result.ip);
    info.mode = static_cast<int32_t>(result.method);
    bool verify = false;
    ustring host;
    info.GetSSLVerifyInfo(verify, host);
    EXPECT_TRUE(verify);
    EXPECT_EQ(std::string(host.c_str()), "127.0.0.1");

    // With the answer kept, a later search needs no relay service at all.
    UseRelay("127.0.0.1:1");
    ConnectionFinder again;
    // This policy has no stage that asks the service, so the addresses can come from the cache
    // alone.
    again.SetPolicy(CF::POLICY_NO_LINKWELL);
    again.SetLinkwellServerResponseCache(cache);
    ASSERT_EQ(again.FindConnection("my-relay-7", result), 0);
    EXPECT_EQ(result.method, 0x102u);
    // Still the single request of the first search.
    EXPECT_EQ(relay.Records().size(), 1u);
}

TEST_F(ConnectionFinderTest, ARelayRouteToAnotherServerIsRefused)
{
    // Reports "srv-1", whereas the relay service's answer below says "srv-other". The address
    // works, but the server behind it is refused.
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    // Relay server named, but no env: the relay stage fails before testing.
    RelayService relay(R"({"replies": {"get_server_info": {"json": )" +
                           ServerInfo("srv-other", server.port(),
                                      R"(, "x": 0)") +
                           "}}}",
                       s_cert);
    ASSERT_NE(relay.port(), 0);
    UseRelay(relay.host());
    ConnectionFinder finder;
    AutoConnectResult result;
    EXPECT_EQ(finder.FindConnection("my-relay-7", result), -1);
    EXPECT_TRUE(result.IsEmpty());
    // The error of the relay stage is the one reported, even though the local name lookup ran and
    // failed after it.
    EXPECT_EQ(finder.GetLastError(), -523);
    EXPECT_EQ(finder.GetLastErrorMessage(), "invalid link well response (expect env)");
    // The answer did name "srv-other", but a failed search has to leave no id behind.
    EXPECT_TRUE(finder.GetServerId().empty());
    // Finally tried as a host name.
    EXPECT_TRUE(Asked("my-relay-7"));
}

TEST_F(ConnectionFinderTest, RelayServiceErrorsAndOtherSites)
{
    // Answers with errno 0 but a number as serverID, so the site is accepted as the one that knows
    // the ID and the search then fails on reading it.
    RelayService second(R"({"replies": {"*": {"json": {"errno": 0, "server": {"serverID": 17}}}}})", s_cert);
    RelayService third(R"({"replies": {"*": {"json": {"errno": 0}}}})", s_cert);
    ASSERT_NE(second.port(), 0);
    ASSERT_NE(third.port(), 0);
    // Each row is the answer of the global host, with the error the finder has to end with and the
    // number of requests the second site has to receive.
    struct Case {
        const char* what;
        std::string globalReply;
        int code;
        const char* text;
        size_t secondAsked;
    } cases[] = {
        {"errno without sites", R"({"errno": 4})", -515, "link well: invalid server id", 0},
        {"no errno", R"({"server": {}})", -523, "invalid link well response (expect errno)", 0},
        {"sites not an array", R"({"errno": 4, "sites": "x"})", -523, "invalid link well response (expect sites array)",
         0},
        {"no usable site", R"({"errno": 5, "sites": [1, 2]})", -516, "link well: version mismatch", 0},
        // The second site answers; the third is never asked. Its answer's
        // server id is not text.
        {"another site answers", R"({"errno": 4, "sites": [")" + second.host() + R"(", ")" + third.host() + R"("]})",
         -512, "Failed at parsing server.serverID", 1},
        {"not JSON", R"("<html>")", -257, "failed to get server info from global server.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A reply that begins with a quote stands for one that is not JSON and is sent raw; the
        // others are embedded as JSON objects.
        const std::string step = c.globalReply.front() == '"' ? R"({"raw": "<html>"})" : "{\"json\": " + c.globalReply + "}";
        RelayService global(R"({"replies": {"*": )" + step + "}}", s_cert);
        ASSERT_NE(global.port(), 0);
        UseRelay(global.host());
        // The second site lives through all rows and keeps its records, so requests are counted as
        // a difference.
        const size_t before = second.Records().size();
        ConnectionFinder finder;
        AutoConnectResult result;
        EXPECT_EQ(finder.FindConnection("relay-id", result), -1);
        EXPECT_EQ(finder.GetLastError(), c.code);
        EXPECT_EQ(finder.GetLastErrorMessage(), c.text);
        EXPECT_EQ(second.Records().size() - before, c.secondAsked);
        // Holds in each row: sites are asked in turn, and the first one that answers with errno 0
        // ends the asking.
        EXPECT_TRUE(third.Records().empty());
    }
}

TEST_F(ConnectionFinderTest, RelayServerFromARequestedTunnel)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    // A list of replies is used up one per request: the first search is told errno 8, the second
    // gets a relay address.
    RelayService control(R"({"replies": {"request_tunnel": [
        {"json": {"errno": 8}},
        {"json": {"errno": 0, "service": {"relay_ip": "127.0.0.1", "relay_port": )" +
                             std::to_string(server.port()) + "}}}]}}",
                         s_cert);
    ASSERT_NE(control.port(), 0);
    // Names no interface, external address or relay, so the direct stage has nothing to try and a
    // tunnel has to be requested. The request goes to env.control_host and not to the global host.
    const std::string answer = R"({"errno": 0, "server": {"serverID": "srv-1"}, "env": {"control_host": ")" +
                               control.host() + R"("}, "service": {}})";
    RelayService global(R"({"replies": {"get_server_info": {"json": )" + answer + "}}}", s_cert);
    ASSERT_NE(global.port(), 0);
    UseRelay(global.host());

    ConnectionFinder finder;
    AutoConnectResult result;
    EXPECT_EQ(finder.FindConnection("relay-id", result), -1);
    // The service's errno 8 as mapped by SetLinkwellError.
    EXPECT_EQ(finder.GetLastError(), -520);
    EXPECT_EQ(finder.GetLastErrorMessage(), "link well: failed to construct a tunnel to relay server");

    // The same finder searches again, so the error of the first search must not stay in the way.
    ASSERT_EQ(finder.FindConnection("relay-id", result), 0);
    EXPECT_EQ(result.method, 0x105u);
    EXPECT_EQ(result.port, static_cast<unsigned>(server.port()));
    EXPECT_EQ(finder.GetServerId(), "srv-1");
    // The relay was reached directly, so the tunnel variant was not needed.
    EXPECT_FALSE(finder.GetTunnel().use_tunnel);
    const std::vector<Json::Value> records = control.Records();
    // One tunnel request for each of the two searches.
    ASSERT_EQ(records.size(), 2u);
    // The id sent is the "srv-1" from the global host's answer and no longer the typed "relay-id".
    // Comparing the exact text also pins down the key order and the closing newline of the request
    // body.
    EXPECT_EQ(records[1]["body"].asString(),
              "{\"command\":\"request_tunnel\",\"id\":\"loftra\",\"serverID\":\"srv-1\",\"version\":1}\n");
}

TEST_F(ConnectionFinderTest, ProxyFirstThenDirect)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    proxytest::TempDir dir;
    proxytest::Tinyproxy tinyproxy;
    ASSERT_TRUE(tinyproxy.Start(dir, "loftra", "pw-1"));
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = static_cast<uint16_t>(tinyproxy.port());
    proxy.user_name = "loftra";
    proxy.password = "pw-1";
    // The same address serves both searches, so the proxy's password is the one thing that differs
    // between them.
    const std::string address = "127.0.0.1:" + std::to_string(server.port());

    ConnectionFinder finder;
    finder.SetPolicy(CF::POLICY_NO_LINKWELL);
    finder.SetProxy(proxy);
    AutoConnectResult result;
    ASSERT_EQ(finder.FindConnection(address, result), 0);
    // Method 2 for a typed address plus 0x10 for the proxy.
    EXPECT_EQ(result.method, 0x12u);
    EXPECT_TRUE(finder.GetProxy().use_proxy);
    EXPECT_EQ(finder.GetProxy().password, "pw-1");

    proxy.password = "wrong";
    finder.SetProxy(proxy);
    // The proxy now refuses, yet the search succeeds because the address is tried again without
    // it.
    ASSERT_EQ(finder.FindConnection(address, result), 0);
    EXPECT_EQ(result.method, 2u);
    // Reports the proxy of the route that was found, not the one set by SetProxy; a caller can
    // rely on this when it opens the real connection.
    EXPECT_FALSE(finder.GetProxy().use_proxy);
}

TEST_F(ConnectionFinderTest, HolePunchOnlyWithoutTheProxy)
{
    StorageServer server(kServer);
    ASSERT_NE(server.port(), 0);
    // The bridge offers the storage server's port as the punched path, so the punch is the one
    // route that can succeed.
    BridgePeer bridge(R"({"offer_port": )" + std::to_string(server.port()) + "}");
    ASSERT_NE(bridge.port(), 0);
    // The listed addresses lead nowhere (nothing on 127.0.0.3).
    const std::string answer =
        R"({"errno": 0, "server": {"serverID": "srv-1", "external": {"ip": "127.0.0.3"}, "udp_punch_port": 70000},
            "service": {"port": 1}, "env": {"control_host": "127.0.0.1:1"}})";
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "127.0.0.1";
    // Nothing listens on this port, so each attempt through the proxy fails.
    proxy.proxy_port = static_cast<uint16_t>(proxytest::FreePort());

    ConnectionFinder finder;
    finder.SetProxy(proxy);
    finder.SetPontdPort(bridge.port());
    // With the answer supplied as a cache, the search starts from these addresses without asking a
    // relay service.
    CF::CachedLinkwellServerResponse cache;
    cache.response = ParseJson(answer);
    finder.SetLinkwellServerResponseCache(cache);
    AutoConnectResult result;
    ASSERT_EQ(finder.FindConnection("relay-id", result), 0);
    EXPECT_EQ(result.method, 0x104u);
    EXPECT_EQ(result.ip, "127.0.0.1");
    EXPECT_EQ(finder.GetServerId(), "srv-1");
    // The punched route was found without the proxy, so the finder reports none in use.
    EXPECT_FALSE(finder.GetProxy().use_proxy);
    const std::vector<Json::Value> records = bridge.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0]["request"]["hbExternalIp"].asString(), "127.0.0.3");
    // The port is cut to 16 bits on its way to the bridge: 70000 is sent as 4464.
    EXPECT_EQ(records[0]["request"]["udpPunchPort"].asUInt(), 70000u & 0xFFFF);
}

TEST_F(ConnectionFinderTest, AbortedSearch)
{
    FlagAborter aborter;
    // Raised before the search, so the abort is in force from its first step.
    aborter.flag = true;
    ConnectionFinder finder;
    finder.SetAborter(&aborter);
    AutoConnectResult result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(finder.FindConnection("127.0.0.1:" + std::to_string(proxytest::FreePort()), result), -1);
    // The abort has to be reported as such and not as the failed connection (-256) that this
    // closed port would otherwise give.
    EXPECT_EQ(finder.GetLastError(), -768);
    EXPECT_EQ(finder.GetLastErrorMessage(), "Interrupted");
    // An aborted search has to return soon and not work through the remaining stages with their
    // timeouts.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
