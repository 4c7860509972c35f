// Relay sessions on loopback through the test world: the relay service's
// echo list, the echo servers and the storage server's relay end. Set-up
// outcomes, hostile echo replies, files carried both ways by socat and
// compared with cmp, and the link's flow control.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay-daemon.h"
#include "relay_world.h"
#include "shell_output.h"
#include "remove_tree.h"

using namespace LibPunch;
using namespace punchtest;
using testsupport::ShellOutput;

namespace {

RELAYDAEMON_CONFIG LoopbackConfig(int budgetMs = 10000)
{
    RELAYDAEMON_CONFIG config;
    config.prestart_timeout_ms = budgetMs;
    config.allow_plain_http = true;
    config.allow_loopback_server = true;
    return config;
}

struct Files {
    std::string dir = TempDir();
    std::string path(const std::string& name) const { return dir + "/" + name; }
    ~Files() { testsupport::RemoveTree(dir); }
};

// Uploads `in` and downloads `served` through the session's local port at
// the same time, with socat on the local side (inside `clientNetns` when
// named); the far end, beside the relay end, stores and serves.
void CarryBothWays(RelayWorld& world, int tcpPort, const Files& files, size_t size,
                   const std::string& clientNetns = std::string(), const std::string& worldNetns = std::string())
{
    ASSERT_TRUE(MakeFile(files.path("up.in"), size, 1));
    ASSERT_TRUE(MakeFile(files.path("down.in"), size, 2));
    std::unique_ptr<FarEnd> far;
    ASSERT_TRUE(InNetns(worldNetns, [&] {
        far = std::make_unique<FarEnd>(std::vector<std::string>{"<" + files.path("up.out"), ">" + files.path("down.in")});
    }));
    world.Forward(far->port());
    const std::string prefix = clientNetns.empty() ? "" : "ip netns exec " + clientNetns + " ";
    const std::string target = "TCP:127.0.0.1:" + std::to_string(tcpPort);
    std::thread up([&] {
        int status = -1;
        ShellOutput(prefix + "socat -u OPEN:" + files.path("up.in") + " " + target, &status);
        EXPECT_EQ(status, 0);
    });
    // Sessions are forwarded in the order they are opened: the second one
    // opens only once the far end holds the first, or the two would swap
    // roles there. Over a lossy link on a loaded sanitizer run that can take
    // more than 5 s.
    for (int i = 0; i < 600 && far->accepted() < 1; ++i)
        usleep(50 * 1000);
    EXPECT_GE(far->accepted(), 1) << "the far end never took the upload's session";
    std::thread down([&] {
        int status = -1;
        ShellOutput(prefix + "socat -u " + target + " CREATE:" + files.path("down.out"), &status);
        EXPECT_EQ(status, 0);
    });
    up.join();
    down.join();
    EXPECT_TRUE(far->WaitDone(2, 60000));
    // What each side saw, for a copy that differs.
    const std::string story = "far end: " + ::testing::PrintToString(far->endings()) +
                              "\nrelay end: " + ::testing::PrintToString(world.relayEnd().Lines());
    EXPECT_TRUE(SameFiles(files.path("up.in"), files.path("up.out"))) << story;
    EXPECT_TRUE(SameFiles(files.path("down.in"), files.path("down.out"))) << story;
}

// A connection to the session's local port; -1 when refused.
int ConnectLocal(int port, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(RelaySession, RendezvousLinkCarriesFiftyMebibytesEachWay)
{
    RelayWorld world;
    ASSERT_TRUE(world.ok());
    RunningDaemon session(LoopbackConfig(), world.Options());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(15000, &info));
    ASSERT_EQ(info.status, RELAYDAEMON_STATUS_RUNNING);
    ASSERT_EQ(info.code, RELAYDAEMON_CODE_SUCCESS);
    ASSERT_GT(info.tcp_port, 0);
    EXPECT_GT(info.udp_port, 0);

    // The punch went first, from the rendezvous port, with time-to-live 3,
    // and the link is the rendezvous one from that same port.
    const std::vector<std::string> punch = Words(world.relayEnd().WaitLine("PUNCH", 5000));
    const std::vector<std::string> link = Words(world.relayEnd().WaitLine("LINK ", 5000));
    ASSERT_EQ(punch.size(), 7u);
    ASSERT_EQ(link.size(), 3u);
    EXPECT_EQ(punch[2], link[2]);
    EXPECT_EQ(punch[4], "3");
    EXPECT_EQ(punch[6], "0");
    // The echo servers deciphered the request and found the server's id.
    EXPECT_NE(world.echo().WaitLine("REQUEST 127.0.0.1 " + punch[2] + " 1 srv-1 1", 1000), "");

    Files files;
    CarryBothWays(world, info.tcp_port, files, 50u << 20);
    const RELAYDAEMON_INFO after = session.daemon().GetRelayInfo();
    EXPECT_GE(after.rx_bytes, 50u << 20);
    EXPECT_GE(after.tx_bytes, 50u << 20);

    EXPECT_EQ(session.daemon().Stop(), 0);
    EXPECT_EQ(session.Join(), 0);
    EXPECT_EQ(session.daemon().GetRelayInfo().status, RELAYDAEMON_STATUS_STOPPED);
    EXPECT_NE(world.relayEnd().WaitLine("LINKCLOSED", 5000), "");
}

TEST(RelaySession, ListeningLinkThroughLossAndDelayCarriesBothWays)
{
    // The relay end connects to the bridge's listening port through a
    // forwarder dropping 2 % of datagrams each way and delaying the rest by
    // 20 ms.
    WorldOptions options;
    options.relayMode = "connect";
    options.loss = 2;
    options.delayMs = 20;
    RelayWorld world(options);
    ASSERT_TRUE(world.ok());
    RunningDaemon session(LoopbackConfig(), world.Options());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(15000, &info));
    ASSERT_EQ(info.code, RELAYDAEMON_CODE_SUCCESS);
    Files files;
    CarryBothWays(world, info.tcp_port, files, 4u << 20);
    EXPECT_EQ(session.daemon().Stop(), 0);
}

TEST(RelaySession, ListeningPortTakesTheLinkOnlyFromTheNamedServer)
{
    // A host no echo server named connects to the listening port first; the
    // link is the server's, and sessions reach the server.
    WorldOptions options;
    options.relayMode = "connect";
    options.intruder = true;
    RelayWorld world(options);
    ASSERT_TRUE(world.ok());
    RunningDaemon session(LoopbackConfig(), world.Options());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(15000, &info));
    ASSERT_EQ(info.code, RELAYDAEMON_CODE_SUCCESS);
    // UDT's handshake under a loaded sanitizer run can take seconds.
    // The bridge may drop the intruder before it has printed its peer.
    ASSERT_NE(world.relayEnd().WaitLine("INTRUDER LINK ", 30000), "")
        << ::testing::PrintToString(world.relayEnd().Lines());
    FarEnd far({"<" + std::string("/dev/null")});
    world.Forward(far.port());
    const int fd = ConnectLocal(info.tcp_port);
    ASSERT_GE(fd, 0);
    EXPECT_NE(world.relayEnd().WaitLine("OPEN 1", 5000), "");
    close(fd);
    for (const std::string& line : world.relayEnd().Lines())
        EXPECT_NE(line.rfind("INTRUDER OPEN", 0), 0u) << line;
}

// The echo-server list takes dotted IPv4 sites only, each with the list's
// port; a site with a NUL is none, though the address check would see only
// the text before it.
TEST(EchoList, TakesDottedAddressesOnly)
{
    const std::string nul_site = std::string(R"({"errno": 0, "port": 9, "sites": ["1.2.3.4\u0000junk", "5.6.7.8"]})");
    const struct {
        std::string reply;
        bool taken;
        std::vector<std::string> ips;
    } cases[] = {
        {R"({"errno": 0, "port": 3478, "sites": ["203.0.113.7", 7, "relay.example", "1.2.3", "198.51.100.1"]})", true,
         {"203.0.113.7", "198.51.100.1"}},
        {nul_site, true, {"5.6.7.8"}},
        {"/* c */ {\"errno\": 0, \"port\": 1, \"sites\": []} // c", true, {}},
        {R"({"errno": 0, "port": 0, "sites": ["1.2.3.4"]})", false, {}},
        {R"({"errno": 0, "port": "9", "sites": ["1.2.3.4"]})", false, {}},
        {R"({"errno": 2, "port": 9, "sites": ["1.2.3.4"]})", false, {}},
        {"{\"sites\": " + std::string(5000, '['), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 80));
        std::vector<IpPortPair> servers;
        EXPECT_EQ(UdtRelayDaemon::ParseEchoList(c.reply, servers), c.taken);
        std::vector<std::string> ips;
        for (const IpPortPair& s : servers)
            ips.push_back(s.ip);
        EXPECT_EQ(ips, c.ips);
    }
}

TEST(RelaySession, SetUpFailuresReportTheirCode)
{
    struct Row {
        const char* name;
        WorldOptions world;
        RELAYDAEMON_CODE code;
        bool allowLoopback = true;
    };
    auto list = [](const char* json) {
        WorldOptions o;
        o.listJson = json;
        return o;
    };
    auto echo = [](const char* mode, const char* address = "") {
        WorldOptions o;
        o.echoMode = mode;
        o.replyAddress = address;
        return o;
    };
    // Past the JSON reader's stack limit, where it throws.
    const std::string deep = "{\"sites\": " + std::string(5000, '[');
    const Row rows[] = {
        {"nesting past the reader's limit", list(deep.c_str()), RELAYDAEMON_CODE_LIST_REPLY},
        {"service error", list("{\"errno\": 1, \"sites\": [], \"port\": 1}"), RELAYDAEMON_CODE_LIST_REPLY},
        {"sites not an array", list("{\"errno\": 0, \"sites\": \"127.0.0.1\", \"port\": 1}"), RELAYDAEMON_CODE_LIST_REPLY},
        {"no port", list("{\"errno\": 0, \"sites\": []}"), RELAYDAEMON_CODE_LIST_REPLY},
        {"not json", list("<html>"), RELAYDAEMON_CODE_LIST_REPLY},
        // An empty list is a list: nobody answers until the budget ends.
        {"no echo servers", list("{\"errno\": 0, \"sites\": [7, \"not-an-ip\"], \"port\": 1}"), RELAYDAEMON_CODE_NO_ECHO},
        // Replies a listed echo server did not send, or that do not answer
        // our request, are ignored while time remains.
        {"reply from an unlisted address", echo("spoof"), RELAYDAEMON_CODE_NO_ECHO},
        {"random fields not echoed", echo("bad-random"), RELAYDAEMON_CODE_NO_ECHO},
        {"code 2", echo("code2"), RELAYDAEMON_CODE_NO_ECHO},
        {"147 bytes", echo("short"), RELAYDAEMON_CODE_NO_ECHO},
        {"bad checksum", echo("bad-checksum"), RELAYDAEMON_CODE_NO_ECHO},
        // No usable public address for a server.
        {"multicast address", echo("normal", "224.0.0.1"), RELAYDAEMON_CODE_NO_ECHO},
        {"broadcast address", echo("normal", "255.255.255.255"), RELAYDAEMON_CODE_NO_ECHO},
        {"unspecified address", echo("normal", "0.0.0.0"), RELAYDAEMON_CODE_NO_ECHO},
        {"loopback address", echo("normal"), RELAYDAEMON_CODE_NO_ECHO, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RelayWorld world(row.world);
        ASSERT_TRUE(world.ok());
        // Long enough for the echo list's request on a loaded machine; the
        // rows with no valid echo reply wait all of it.
        RELAYDAEMON_CONFIG config = LoopbackConfig(2500);
        config.allow_loopback_server = row.allowLoopback;
        RunningDaemon session(config, world.Options());
        RELAYDAEMON_INFO info;
        ASSERT_TRUE(session.WaitReport(10000, &info));
        EXPECT_EQ(info.status, RELAYDAEMON_STATUS_SETUP_FAILED);
        if (row.code == RELAYDAEMON_CODE_NO_ECHO && row.world.listJson.empty()) {
            // The echo servers answer, with replies to be ignored. Their
            // last one may come (or be taken, on a loaded machine) as the
            // budget runs out, and then no receive is left: the budget's code.
            EXPECT_TRUE(info.code == RELAYDAEMON_CODE_NO_ECHO || info.code == RELAYDAEMON_CODE_BUDGET) << info.code;
        } else {
            EXPECT_EQ(info.code, row.code);
        }
        EXPECT_EQ(session.Join(), -1);
        EXPECT_EQ(session.daemon().GetRelayInfo().status, RELAYDAEMON_STATUS_SETUP_FAILED);
    }
}

TEST(RelaySession, EchoListOverHttpsIsVerified)
{
    WorldOptions options;
    options.https = true;
    RelayWorld world(options);
    ASSERT_TRUE(world.ok());
    struct Row {
        const char* name;
        std::string url;
        std::string caFile;
        bool allowHttp;
        RELAYDAEMON_CODE code;
    };
    std::string plain = world.url();
    plain.replace(0, 5, "http");
    const Row rows[] = {
        {"self-signed certificate, system roots", world.url(), "", false, RELAYDAEMON_CODE_LIST_REQUEST},
        {"plain http not asked for", plain, world.certificate(), false, RELAYDAEMON_CODE_LIST_PREPARE},
        {"another scheme", "ftp://127.0.0.1/Serv.php", "", true, RELAYDAEMON_CODE_LIST_PREPARE},
        {"certificate trusted", world.url(), world.certificate(), false, RELAYDAEMON_CODE_SUCCESS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RELAYDAEMON_CONFIG config = LoopbackConfig();
        config.allow_plain_http = row.allowHttp;
        config.ca_file = row.caFile;
        RELAYDAEMON_OPTIONS opts = world.Options();
        opts.serv_url = row.url;
        RunningDaemon session(config, opts);
        RELAYDAEMON_INFO info;
        ASSERT_TRUE(session.WaitReport(15000, &info));
        EXPECT_EQ(info.code, row.code);
    }
    // The default is https.
    EXPECT_EQ(RELAYDAEMON_OPTIONS().serv_url.compare(0, 8, "https://"), 0);
}

TEST(RelaySession, BudgetUnderOneSecondBoundsTheEchoListRequest)
{
    WorldOptions options;
    options.listDelay = 4;
    RelayWorld world(options);
    ASSERT_TRUE(world.ok());
    const auto begin = std::chrono::steady_clock::now();
    RunningDaemon session(LoopbackConfig(600), world.Options());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(10000, &info));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(info.code, RELAYDAEMON_CODE_LIST_REQUEST);
    // Well before the service's answer would have come.
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(RelaySession, TooLongServerIdFailsBeforeAnythingIsSent)
{
    RelayWorld world;
    ASSERT_TRUE(world.ok());
    for (size_t length : {128u, 129u}) {
        RELAYDAEMON_OPTIONS options = world.Options();
        options.server_id = std::string(length, 's');
        RunningDaemon session(LoopbackConfig(1500), options);
        RELAYDAEMON_INFO info;
        ASSERT_TRUE(session.WaitReport(10000, &info));
        EXPECT_EQ(info.status, RELAYDAEMON_STATUS_SETUP_FAILED);
        // 128 bytes fit and go out (nobody knows that server); 129 do not.
        EXPECT_EQ(info.code, length == 128 ? RELAYDAEMON_CODE_NO_ECHO : RELAYDAEMON_CODE_NONE) << length;
    }
    // The 128-byte id, at each echo server, which logs it when it has read
    // it: on a loaded machine that may come after the session gave up.
    EXPECT_EQ(world.echo().WaitLines("REQUEST", 2, 10000), 2u);
}

TEST(RelaySession, StopDuringSetUpEndsStoppedWithoutReport)
{
    WorldOptions options;
    options.listDelay = 1.5;
    RelayWorld world(options);
    ASSERT_TRUE(world.ok());
    RunningDaemon session(LoopbackConfig(), world.Options());
    usleep(300 * 1000);
    EXPECT_EQ(session.daemon().Stop(), 0);
    EXPECT_EQ(session.Join(), -1);
    EXPECT_FALSE(session.reported());
    const RELAYDAEMON_INFO info = session.daemon().GetRelayInfo();
    EXPECT_EQ(info.status, RELAYDAEMON_STATUS_STOPPED);
    EXPECT_EQ(info.code, RELAYDAEMON_CODE_NONE);
}

TEST(RelaySession, LinkEndsOnIdleTimeoutAndOnAnInvalidFrame)
{
    {
        RelayWorld world;
        ASSERT_TRUE(world.ok());
        RELAYDAEMON_CONFIG config = LoopbackConfig();
        config.idle_timeout_sec = 1;
        RunningDaemon session(config, world.Options());
        ASSERT_TRUE(session.WaitReport(15000, nullptr));
        EXPECT_EQ(session.Join(), 0);
        EXPECT_EQ(session.daemon().GetRelayInfo().status, RELAYDAEMON_STATUS_STOPPED);
        EXPECT_EQ(session.daemon().GetRelayInfo().code, RELAYDAEMON_CODE_IDLE);
        EXPECT_NE(world.relayEnd().WaitLine("LINKCLOSED", 5000), "");
    }
    {
        WorldOptions options;
        options.badFrame = true;
        RelayWorld world(options);
        ASSERT_TRUE(world.ok());
        RunningDaemon session(LoopbackConfig(), world.Options());
        RELAYDAEMON_INFO info;
        ASSERT_TRUE(session.WaitReport(15000, &info));
        // Opening a session makes the relay end answer with a bad header.
        const int fd = ConnectLocal(info.tcp_port);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(session.Join(), 0);
        EXPECT_EQ(session.daemon().GetRelayInfo().status, RELAYDAEMON_STATUS_STOPPED);
        // The carried connection was closed with the link.
        char c;
        EXPECT_EQ(recv(fd, &c, 1, 0), 0);
        close(fd);
    }
}

namespace {

// Whether an IPv4 UDP socket of this network namespace is bound to `port`.
bool UdpPortBound(int port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    char wanted[8];
    snprintf(wanted, sizeof(wanted), ":%04X", port);
    std::getline(table, line);
    while (std::getline(table, line)) {
        const std::vector<std::string> words = Words(line);
        if (words.size() > 1 && words[1].size() >= 5 && words[1].compare(words[1].size() - 5, 5, wanted) == 0)
            return true;
    }
    return false;
}

}  // namespace

// The set-up socket that lost the race for the link is closed while the
// link carries sessions; UDT lets its UDP descriptor go a second or two
// later, and its receiving thread reads that descriptor number once more
// after closing it. Sockets the process opens meanwhile take the lowest free
// numbers: one that got that number would lose bytes to UDT, silently. Here
// every number freed is taken at once by a socket pair with bytes waiting,
// and each pair must still hold all of them.
TEST(RelaySession, ClosedSetUpSocketTakesNoBytesFromLaterDescriptors)
{
    RelayWorld world;
    ASSERT_TRUE(world.ok());
    RunningDaemon session(LoopbackConfig(), world.Options());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(15000, &info));
    ASSERT_EQ(info.code, RELAYDAEMON_CODE_SUCCESS);
    // The listening port lost to the rendezvous link here.
    const int lost = info.udp_port;
    char pattern[512];
    for (size_t i = 0; i < sizeof(pattern); ++i)
        pattern[i] = static_cast<char>(i * 7 + 1);
    // Each pair lives for a few rounds with bytes waiting at both ends.
    struct Pair {
        int ends[2];
    };
    std::deque<Pair> live;
    int pairs = 0;
    std::vector<int> robbed;
    auto check = [&](const Pair& pair) {
        for (int end : pair.ends) {
            char got[sizeof(pattern) + 1];
            const ssize_t n = recv(end, got, sizeof(got), MSG_DONTWAIT);
            if (n != static_cast<ssize_t>(sizeof(pattern)) || memcmp(got, pattern, sizeof(pattern)) != 0)
                robbed.push_back(end);
            close(end);
        }
    };
    bool freed = false;
    // Until a little after the port is let go (UDT does it within about
    // two seconds; far more on a loaded machine).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (!freed && !UdpPortBound(lost)) {
            freed = true;
            until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        for (int round = 0; round < 100; ++round) {
            Pair pair;
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.ends), 0);
            for (int end : pair.ends)
                ASSERT_EQ(send(end, pattern, sizeof(pattern), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(pattern)));
            live.push_back(pair);
            ++pairs;
            if (live.size() > 16) {
                check(live.front());
                live.pop_front();
            }
            usleep(50);
        }
    }
    for (const Pair& pair : live)
        check(pair);
    EXPECT_TRUE(freed) << "port " << lost << " was never let go";
    EXPECT_TRUE(robbed.empty()) << robbed.size() << " of " << pairs << " socket pairs lost bytes, on descriptors "
                                << ::testing::PrintToString(robbed);
    EXPECT_EQ(session.daemon().Stop(), 0);
}

TEST(RelaySession, StalledLocalReaderHoldsTheLinkInsteadOfGrowingMemory)
{
    RelayWorld world;
    ASSERT_TRUE(world.ok());
    RunningDaemon session(LoopbackConfig(), world.Options());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(15000, &info));
    Files files;
    const size_t size = 48u << 20;
    ASSERT_TRUE(MakeFile(files.path("down.in"), size, 3));
    FarEnd far({">" + files.path("down.in")});
    world.Forward(far.port());

    // A reader that takes nothing for a while, with small socket buffers.
    const int fd = ConnectLocal(info.tcp_port, 64 * 1024);
    ASSERT_GE(fd, 0);
    // Unbounded, the whole file would cross the link within these seconds
    // (the loopback link carries 50 MiB in about three). Bounded, the count
    // stops where the queue and the socket buffers are full; a loaded machine
    // takes longer to fill them, so it is read again until it has stopped.
    usleep(4000 * 1000);
    uint64_t settled = session.daemon().GetRelayInfo().rx_bytes;
    for (int i = 0; i < 40; ++i) {
        usleep(500 * 1000);
        const uint64_t now = session.daemon().GetRelayInfo().rx_bytes;
        const bool stopped = now - settled < (256u << 10);
        settled = now;
        if (stopped)
            break;
    }
    usleep(1000 * 1000);
    const uint64_t later = session.daemon().GetRelayInfo().rx_bytes;
    // The bound of the queue plus what the kernel's socket buffers take;
    // after that at most the kernel's growth of its send buffer, which comes
    // in bursts (1.8 MB in one second seen under a full test run). An
    // unbounded link would carry about 16 MiB in that second.
    EXPECT_LT(later, 12u << 20);
    EXPECT_LT(later - settled, 4u << 20);

    // Nothing was lost while the link waited.
    FILE* out = fopen(files.path("down.out").c_str(), "wb");
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        fwrite(buffer, 1, static_cast<size_t>(n), out);
    fclose(out);
    close(fd);
    EXPECT_TRUE(SameFiles(files.path("down.in"), files.path("down.out")));
}

TEST(RelaySessionInNamespaces, FiftyMebibytesEachWayThroughLossAndDelay)
{
    // Two namespaces of our own: the bridge in one, the relay service, the
    // echo server and the relay end in the other; 2 % of the UDP datagrams
    // crossing between them dropped by nftables, 20 ms added each way by the
    // relay end's forwarder.
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    if (system("command -v nft >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nft (Debian's nftables) is missing";
    NetnsPair pair;
    if (!pair.ok())
        GTEST_SKIP() << "no network namespaces here: " << pair.error();
    WorldOptions options;
    options.netns = pair.b();
    options.address = "10.77.0.2";
    options.relayMode = "connect";
    options.delayMs = 20;
    RelayWorld world(options);
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(pair.DropUdp(2, world.echoPort())) << pair.error();

    RELAYDAEMON_CONFIG config;
    config.allow_plain_http = true;
    RunningDaemon session(config, world.Options(), pair.a());
    RELAYDAEMON_INFO info;
    ASSERT_TRUE(session.WaitReport(35000, &info));
    ASSERT_EQ(info.code, RELAYDAEMON_CODE_SUCCESS);
    Files files;
    CarryBothWays(world, info.tcp_port, files, 50u << 20, pair.a(), pair.b());
    EXPECT_EQ(session.daemon().Stop(), 0);
}
