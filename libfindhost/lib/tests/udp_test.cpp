// The search's receiving side on loopback: answers in, callbacks out, the
// endpoint's failures, and its ending by time-out and by abort.
#include "findhost.h"
#include "support/datagram.h"
#include "support/search.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace fhtest;

namespace {

// A loopback UDP socket on a port the kernel chose; reuse as asked.
int BoundSocket(unsigned short* port, bool reuse)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    // Both sockets must ask for reuse to share a port on Linux, so a holder without it makes a
    // later bind fail.
    if (reuse)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads the choice back for the caller.
    a.sin_port = htons(*port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// The socket is closed again before the return, so the number is only known to have been free a
// moment ago and nothing reserves it.
unsigned short FreePort()
{
    unsigned short port = 0;
    close(BoundSocket(&port, true));
    return port;
}

// Each datagram leaves from a new unbound socket, so its source port is one the kernel picks and
// not the discovery port.
void SendTo(unsigned short port, Bytes const& pkt)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

// Zeroed first, so there is no abort callback and no log unless a test sets one. The send tests
// use the same struct as a destination.
FHOSTCONN Listener(unsigned short port, int seconds)
{
    FHOSTCONN c{};
    strcpy(c.szIP, "127.0.0.1");
    c.usPort = port;
    c.nSeconds = seconds;
    return c;
}

// Kept apart from the search's own globals, so ResetSearch does not clear it.
std::vector<std::string> gErrors;
int CollectError(char const* text)
{
    gErrors.emplace_back(text);
    return 0;
}

}  // namespace

TEST(UDPServer, HandsOverParsedAcceptedAnswersBetweenLockCalls)
{
    ResetSearch();
    unsigned short port = FreePort();
    // The 8 seconds are only a fallback: the abort callback ends the search as soon as three
    // answers have been handled.
    FHOSTCONN listen = Listener(port, 8);
    listen.pfnAbort = AbortWhenDone;
    gAbortAfter = 3;
    FHOSTRECV cb{Lock, AcceptServers, Handle, nullptr};
    std::thread peer([port] {
        // Gives the server time to bind, since a datagram sent to an unbound port is lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Bytes query = Answer(1, {10, 0, 0, 1}, "another client");
        SendTo(port, {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
        SendTo(port, query);
        SendTo(port, Answer(2, {10, 0, 0, 12}, "one"));
        Bytes cut = Answer(2, {10, 0, 0, 13}, "cut");
        // The name field still claims 3 bytes but only 2 are left, so the reader refuses the whole
        // datagram.
        cut.pop_back();
        SendTo(port, cut);
        SendTo(port, Answer(6, {10, 0, 0, 2}, "two"));
        SendTo(port, Answer(2, {10, 0, 0, 12}, "one again"));
    });
    int ret = FHOSTUDPServer(&listen, &cb, nullptr, nullptr);
    peer.join();
    EXPECT_EQ(ret, 0);
    // Six datagrams were sent: the garbage and the cut one fail to parse, the type 1 query is
    // refused by the filter, and three remain.
    ASSERT_EQ(gHandled.size(), 3u);
    EXPECT_EQ(gHandled[0].name, "one");
    EXPECT_EQ(gHandled[0].address, "10.0.0.12");
    EXPECT_EQ(gHandled[1].name, "two");
    EXPECT_EQ(gHandled[1].type, 6);
    EXPECT_EQ(gHandled[2].name, "one again");  // the library keeps every answer; lists dedupe
    // The query is parsed and refused; garbage and the cut answer never reach the filter.
    std::vector<std::string> want = {"accept", "accept", "lock", "handle", "unlock", "accept", "lock",
                                     "handle", "unlock", "accept", "lock",   "handle", "unlock"};
    // The lone first "accept" is the refused query. The filter runs outside the lock, which is
    // taken only around the handler and only for an accepted answer: 1 + 3 x 4 = 13 calls.
    EXPECT_EQ(gCalls, want);
}

TEST(UDPServer, FailsWhenTheEndpointCannotBeHadAndSaysWhy)
{
    ResetSearch();
    FHOSTRECV cb{nullptr, AcceptServers, Handle, nullptr};
    EXPECT_EQ(FHOSTUDPServer(nullptr, &cb, nullptr, nullptr), -1);

    FHOSTLOG log{};
    FHOSTLogFuncSet(&log, FHOST_LOG_ERR, CollectError);
    unsigned short port = 0;
    // Another program holding the port without address reuse.
    int holder = BoundSocket(&port, false);
    ASSERT_GE(holder, 0);
    struct Case {
        char const* name;
        char const* ip;
        FHOSTRECV* callbacks;
        char const* logged;
    };
    // All cases use the held port, yet each may log a single error, so the first two must fail
    // before they reach the bind.
    Case cases[] = {
        {"no callbacks", "127.0.0.1", nullptr, "NULL != pfhostRecv"},
        {"address text unreadable", "127.0.0.300", &cb, "fail to translate IP addr"},
        {"port held without reuse", "127.0.0.1", &cb, "bind(sockfd="},
    };
    for (Case const& c : cases) {
        gErrors.clear();
        FHOSTCONN listen = Listener(port, 4);
        // Replaces the loopback address from Listener; 300 does not fit in an octet.
        strcpy(listen.szIP, c.ip);
        listen.pLog = &log;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(FHOSTUDPServer(&listen, c.callbacks, nullptr, nullptr), -1) << c.name;
        // The listen time is 4 seconds, so returning within one shows that the failure does not
        // sit through the search.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.name << ": fails at once";
        ASSERT_EQ(gErrors.size(), 1u) << c.name;
        EXPECT_NE(gErrors[0].find(c.logged), std::string::npos) << c.name << ": " << gErrors[0];
    }
    close(holder);
}

TEST(UDPServer, EndsByTimeOrByAbort)
{
    ResetSearch();
    // Static, so that the lambda below can count without a capture and still convert to a function
    // pointer.
    static int progressCalls;
    progressCalls = 0;
    // No filter is given and nothing is sent to the port, so only the clock can end this search.
    FHOSTRECV cb{nullptr, nullptr, Handle, [](int total, int, int) {
                     EXPECT_EQ(total, 1);
                     ++progressCalls;
                 }};
    FHOSTCONN listen = Listener(FreePort(), 1);
    auto t0 = std::chrono::steady_clock::now();
    // Running out of time is a normal end and returns 0, as an abort does below.
    EXPECT_EQ(FHOSTUDPServer(&listen, &cb, nullptr, nullptr), 0);
    auto took = std::chrono::steady_clock::now() - t0;
    // More than one whole second by time(): at least one full second passes,
    // and the 2-second waits bound the rest.
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_GE(progressCalls, 1);

    FHOSTCONN stopped = Listener(FreePort(), 0);
    // Asks to stop from the first call on, so the search must end without sitting through a
    // 2-second wait.
    stopped.pfnAbort = [] { return 1; };
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(FHOSTUDPServer(&stopped, &cb, nullptr, nullptr), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST(UDPSend, RefusesBadArgumentsAndInterfacesWithoutAnAddress)
{
    FHOSTNETIF netif{};
    strcpy(netif.szName, "lo");
    FHOSTCONN to = Listener(FreePort(), 0);
    char data[4] = {1, 2, 3, 4};
    // Nothing to send, whether for want of data or of length, gives 0 and not the -1 of a failure.
    EXPECT_EQ(FHOSTUDPSend(nullptr, nullptr, 4, &to, &netif, 0), 0);
    EXPECT_EQ(FHOSTUDPSend(nullptr, data, 0, &to, &netif, 0), 0);
    EXPECT_EQ(FHOSTUDPSend(nullptr, data, 4, &to, &netif, 1), -1);  // ulIP 0
    // Only the interface's address changes, and the call refused just above now sends all 4 bytes.
    netif.ulIP = htonl(INADDR_LOOPBACK);
    unsigned short port = 0;
    // Bound before the send, so the datagram is queued here by the time recv asks for it.
    int rx = BoundSocket(&port, true);
    to.usPort = port;
    EXPECT_EQ(FHOSTUDPSend(nullptr, data, 4, &to, &netif, 1), 4);
    // Larger than the 4 bytes sent, so a longer datagram would show in recv's result instead of
    // being cut to fit.
    char got[8];
    EXPECT_EQ(recv(rx, got, sizeof got, 0), 4);
    close(rx);
}

TEST(UDPClient, RefusesAnEmptyQuery)
{
    // The destination is complete, so each refusal comes from the query's side or from a null
    // argument. The record is added before the last call to show that a record with an empty id
    // list is still no query.
    FHOSTCONN to = Listener(9, -1);
    NASINFO rec{};
    FHOSTSEND send{};
    EXPECT_EQ(FHOSTUDPClient(nullptr, &send), -1);
    EXPECT_EQ(FHOSTUDPClient(&to, nullptr), -1);
    EXPECT_EQ(FHOSTUDPClient(&to, &send), -1);  // no record
    send.pnasInfo = &rec;
    EXPECT_EQ(FHOSTUDPClient(&to, &send), -1);  // no ids
}
