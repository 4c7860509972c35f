// A whole search as the server field runs it, on a veth pair between two
// network namespaces the test makes: the query's schedule and content on the
// wire, the answers of a responder, and the interface listing. Needs root and
// ip(8); skips otherwise. Nothing is sent outside these namespaces.
#include "findhost.h"
#include "support/datagram.h"
#include "support/search.h"
#include "netns_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace fhtest;
using Clock = std::chrono::steady_clock;

namespace {

using nstest::Enter;
using nstest::Shell;

class Namespaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = pair_.Make("f");
        if (!why.empty())
            GTEST_SKIP() << why;
        client_ = pair_.client;
        server_ = pair_.server;
        clientIf_ = pair_.clientIf;
        clientMac_ = pair_.clientMac;
    }

    nstest::NetnsPair pair_;
    std::string client_, server_, clientIf_, clientMac_;
};

// Answers every query on port 9999 of the server namespace as the issue's
// LAN does: two servers, one address under a second name, another client's
// query and garbage. Records each query and when it came.
struct Responder {
    std::vector<Bytes> queries;
    std::vector<Clock::time_point> when;
    std::string from;
    std::vector<std::string> to;  // each query's destination address
    std::vector<unsigned> via;    // and the interface it arrived on
    std::atomic<bool> bound{false};

    // A query sent before the bind is lost: the sender waits for it.
    bool WaitBound() const
    {
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(5)))
            if (bound)
                return true;
        return false;
    }

    void Serve(std::string const& ns, Clock::time_point until, std::atomic<bool> const& stop)
    {
        if (!Enter(ns))
            return;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9999);
        bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        while (Clock::now() < until && !stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            unsigned char buf[FHOST_PKT_MAX];
            sockaddr_in src{};
            socklen_t len = sizeof src;
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr msg{};
            msg.msg_name = &src;
            msg.msg_namelen = len;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = recvmsg(fd, &msg, 0);
            for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); n > 0 && cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
                if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    memcpy(&info, CMSG_DATA(cm), sizeof info);
                    to.emplace_back(inet_ntoa(info.ipi_addr));
                    via.push_back(static_cast<unsigned>(info.ipi_ifindex));
                }
            }
            if (n <= 0)
                continue;
            queries.emplace_back(buf, buf + n);
            when.push_back(Clock::now());
            from = inet_ntoa(src.sin_addr);
            // Servers answer to the discovery port of the sender's address.
            src.sin_port = htons(9999);
            Bytes replies[] = {
                Answer(2, {10, 231, 0, 9}, "nine"),
                Answer(6, {10, 231, 0, 10}, "ten"),
                Answer(2, {10, 231, 0, 9}, "nine again"),
                Answer(1, {10, 231, 0, 3}, "another client"),
                Bytes{0x12, 0x34, 0x56, 0x78, 'V', 'A', 'N', 'T', 0x11, 200},
            };
            for (Bytes const& r : replies)
                sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&src), len);
        }
        close(fd);
    }
};

}  // namespace

TEST_F(Namespaces, SearchSendsOneQueryPerInterfaceAndCollectsTheAnswers)
{
    ResetSearch();
    auto start = Clock::now();
    Responder responder;
    std::atomic<bool> stop{false};
    std::thread peer([&] { responder.Serve(server_, start + std::chrono::seconds(12), stop); });
    EXPECT_TRUE(responder.WaitBound());

    int ret = -2;
    Clock::time_point done;
    std::thread client([&] {
        ASSERT_TRUE(Enter(client_));
        // The query exactly as the server field builds it.
        NASINFO query{};
        query.nPktType = 1;
        query.nVersion = 0x01020000;
        query.nFieldA6 = 120;
        FHOSTSEND send{};
        send.pnasInfo = &query;
        ASSERT_EQ(FHOSTSendPktIDAdd(nullptr, &send, 0xa4, 0xa6, 0x01, 0), 3);
        FHOSTCONN listen{};
        strcpy(listen.szIP, "0.0.0.0");
        listen.usPort = 9999;
        listen.nSeconds = 4;
        FHOSTCONN broadcast{};
        strcpy(broadcast.szIP, "255.255.255.255");
        broadcast.usPort = 9999;
        broadcast.nSeconds = 4;
        FHOSTRECV cb{nullptr, AcceptServers, Handle, nullptr};
        ret = FHOSTUDPServer(&listen, &cb, &broadcast, &send);
        done = Clock::now();
    });
    client.join();
    stop = true;
    peer.join();

    EXPECT_EQ(ret, 0);
    // One interface, one sweep: its query, then the same again unbound, sent
    // in the first round after the clock's second changed: about 2 s after
    // the start (one wait), or at once when a busy machine holds the search
    // between its start and its first round while the second changes; the
    // search ends about 6 s in.
    ASSERT_EQ(responder.queries.size(), 2u);
    auto sentAfter = responder.when[1] - start;
    EXPECT_LT(sentAfter, std::chrono::milliseconds(3500));
    EXPECT_GT(done - start, std::chrono::seconds(4));
    EXPECT_LT(done - start, std::chrono::seconds(8));
    EXPECT_EQ(responder.from, "10.231.0.1");
    EXPECT_EQ(responder.to, (std::vector<std::string>{"255.255.255.255", "255.255.255.255"}));

    Bytes want = Header();
    Field(want, 0xa4, {0, 0, 2, 1});
    Field(want, 0xa6, {120, 0, 0, 0});
    Field(want, 0x01, {1, 0, 0, 0});
    Text(want, 0x7c, clientMac_);
    EXPECT_EQ(responder.queries[0], want) << "MAC " << clientMac_;
    EXPECT_EQ(responder.queries[1], want);

    // The library hands over every accepted answer in arrival order, each
    // query's three; the type-1 query and the garbage are not among them.
    ASSERT_EQ(gHandled.size(), 6u);
    for (size_t i = 0; i < gHandled.size(); i += 3) {
        EXPECT_EQ(gHandled[i].address, "10.231.0.9");
        EXPECT_EQ(gHandled[i].name, "nine");
        EXPECT_EQ(gHandled[i + 1].address, "10.231.0.10");
        EXPECT_EQ(gHandled[i + 2].name, "nine again");
    }
    // The computer's own query came back to its socket, was parsed, and the
    // accept callback refused it.
    auto own = std::count(gOffered.begin(), gOffered.end(), std::make_pair(1, clientMac_));
    EXPECT_GE(own, 1);
    for (Seen const& s : gHandled)
        EXPECT_NE(s.type, 1);
}

TEST_F(Namespaces, ListsTheVethWithItsAddresses)
{
    std::thread client([&] {
        ASSERT_TRUE(Enter(client_));
        FHOSTNETIF slots[FHOST_IFACE_MAX] = {};
        ASSERT_EQ(FHOSTIfaceInit(nullptr, slots, FHOST_IFACE_MAX), 1);  // lo is not listed
        FHOSTNETIF const& f = slots[0];
        EXPECT_EQ(f.szName, clientIf_);
        EXPECT_EQ(f.blActive, 1);
        EXPECT_EQ(f.blNoDHCP, 1);
        char mac[32];
        snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", f.rgMac[0], f.rgMac[1], f.rgMac[2], f.rgMac[3],
                 f.rgMac[4], f.rgMac[5]);
        EXPECT_EQ(mac, clientMac_);
        auto text = [](uint32_t a) { return std::string(inet_ntoa(in_addr{a})); };
        EXPECT_EQ(text(f.ulIP), "10.231.0.1");
        EXPECT_EQ(text(f.ulMask), "255.255.255.0");
        EXPECT_EQ(text(f.ulBroadCast), "10.231.0.255");
        EXPECT_EQ(text(f.ulGateway), "10.231.0.2");
        EXPECT_EQ(FHOSTIfaceInit(nullptr, slots, 0), -1);
        EXPECT_EQ(FHOSTIfaceInit(nullptr, slots, FHOST_IFACE_MAX + 1), -1);

        // With the veth down there is nothing to send on: the search fails.
        ASSERT_EQ(Shell("ip -n " + client_ + " link set " + clientIf_ + " down"), 0);
        EXPECT_EQ(FHOSTIfaceInit(nullptr, slots, FHOST_IFACE_MAX), 0);
        NASINFO query{};
        FHOSTSEND send{};
        send.pnasInfo = &query;
        FHOSTSendPktIDAdd(nullptr, &send, 0x01, 0);
        FHOSTCONN listen{};
        strcpy(listen.szIP, "0.0.0.0");
        listen.usPort = 9999;
        listen.nSeconds = 4;
        FHOSTCONN broadcast = listen;
        strcpy(broadcast.szIP, "255.255.255.255");
        FHOSTRECV cb{};
        auto t0 = Clock::now();
        EXPECT_EQ(FHOSTUDPServer(&listen, &cb, &broadcast, &send), -1);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
    });
    client.join();
}

TEST_F(Namespaces, OneQueryLeavesEachInterfaceWithItsOwnMac)
{
    std::string mac2 = pair_.AddSecondLink();
    ASSERT_FALSE(mac2.empty());
    Responder responder;
    std::atomic<bool> stop{false};
    std::thread peer([&] { responder.Serve(server_, Clock::now() + std::chrono::seconds(5), stop); });
    EXPECT_TRUE(responder.WaitBound());
    std::thread client([&] {
        ASSERT_TRUE(Enter(client_));
        NASINFO query{};
        query.nPktType = 1;
        query.nVersion = 0x01020000;
        FHOSTSEND send{};
        send.pnasInfo = &query;
        FHOSTSendPktIDAdd(nullptr, &send, 0xa4, 0x01, 0);
        FHOSTCONN broadcast{};
        strcpy(broadcast.szIP, "255.255.255.255");
        broadcast.usPort = 9999;
        broadcast.nSeconds = -1;
        EXPECT_EQ(FHOSTUDPClient(&broadcast, &send), 0);
        // The MAC field went into the list once.
        EXPECT_EQ(send.nPktID, 3);
    });
    client.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    peer.join();

    // Three datagrams for two interfaces: one by each, with its own MAC, and
    // the second again.
    ASSERT_EQ(responder.queries.size(), 3u);
    EXPECT_NE(responder.via[0], responder.via[1]);
    EXPECT_EQ(responder.queries[2], responder.queries[1]);
    std::vector<std::string> macs;
    for (Bytes const& q : std::vector<Bytes>(responder.queries.begin(), responder.queries.begin() + 2)) {
        auto rec = std::make_unique<NASINFO>();
        ASSERT_GT(FHOSTPacketRead(nullptr, q.data(), static_cast<int>(q.size()), rec.get()), 0);
        macs.emplace_back(rec->szMac);
    }
    std::sort(macs.begin(), macs.end());
    std::vector<std::string> want = {clientMac_, mac2};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(macs, want);
}
