// One-shot server requests against a test peer speaking the packet header
// and the stream encoding on the other end of a socket pair: member checks,
// commands, keep-alives skipped (and never leaking into the reply), failures,
// and the channel factory's choice.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ErrorCodes.h"
#include "ProtoCommon.h"
#include "ProxyChannel.h"
#include "ServerRequest.h"
#include "TunnelChannel.h"
#include "support/ProtoTestUtil.h"

namespace {

// Every value goes in as text, so a number such as "7" reaches the request as a string member.
PObject Map(std::initializer_list<std::pair<const char*, const char*>> members)
{
    PObject m;
    for (const auto& kv : members)
        m[ustring(kv.first)] = kv.second;
    return m;
}

// The server side: reads one header and one request value, answers with
// `keep_alives` keep-alive values and then `reply` (unless close_early).
class TestServer {
public:
    // The lambda copies fd, the counts and the reply but reaches command_ and request_ through
    // this. The object must therefore stay in place until the thread is joined. Starting the
    // thread in the body means both members are already initialised when it writes them.
    TestServer(int fd, int keep_alives, PObject reply, bool close_early = false)
    {
        thread_ = std::thread([=] {
            Channel peer;
            if (peer.Open(fd, true) != 0)
                return;
            peer.SetTimeout(30);
            uint16_t length = 0;
            uint8_t version = 0;
            if (ProtoReadHeader(peer, length, command_, version) != 0)
                return;
            // The header has been consumed but the request has not, so the client loses its peer
            // where it expects a reply.
            if (close_early) {
                peer.Close();
                return;
            }
            PStream stream;
            if (stream.Recv(peer, request_) != 0)
                return;
            // Both member names are absent from the replies the tests pass in, so finding either
            // in a client's result means a keep-alive was merged.
            PObject keep_alive;
            keep_alive["type"] = "keep_alive";
            keep_alive["progress"] = "working";
            for (int i = 0; i < keep_alives; ++i)
                stream.Send(peer, keep_alive);
            stream.Send(peer, reply);
            // Wait for the client to go away.
            uint8_t byte;
            // This read ends when the client closes its end, so a test closes the client before
            // Join(); otherwise the join lasts until the read gives up.
            peer.ReadByte(&byte);
        });
    }
    ~TestServer() { Join(); }
    // May run twice, once from the test and once from the destructor, because joinable() is false
    // after the first join.
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Read this and request() only after Join(): the thread writes both without a lock, and the
    // join is what makes them visible.
    uint8_t command() const { return command_; }
    const PObject& request() const { return request_; }

private:
    std::thread thread_;
    uint8_t command_ = 0;
    PObject request_;
};

// The client channel gets fds[0]; fds[1] is left for the test to hand to a TestServer or close
// itself.
struct Link {
    int fds[2] = {-1, -1};
    Channel client;
    Link()
    {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        client.Open(fds[0], true);
        client.SetTimeout(30);
    }
    // Bytes the client wrote that nobody read yet (for "nothing written").
    bool ServerSideEmpty() const
    {
        char c;
        // An empty but open socket makes the non-blocking recv return -1, which counts as empty. A
        // waiting byte returns 1 and a closed client returns 0, so both report false. The call
        // consumes the byte it finds.
        return recv(fds[1], &c, 1, MSG_DONTWAIT) < 0;
    }
};

}  // namespace

TEST(ServerRequestTest, MissingMembersAreRefusedBeforeWriting)
{
    struct Case {
        const char* what;
        PObject request;
        bool restore;
    };
    // Each request lacks one requirement. The second names a user but carries neither password nor
    // session.
    const std::vector<Case> cases = {
        {"download without target_sync_id", Map({{"session", "s1"}, {"view_id", "1"}}), false},
        {"download without authentication", Map({{"target_sync_id", "7"}, {"username", "u"}}), false},
        {"restore without view_id", Map({{"sync_id", "1"}, {"node_id", "2"}}), true},
        {"restore without node_id", Map({{"sync_id", "1"}, {"view_id", "2"}}), true},
    };
    for (const Case& c : cases) {
        Link link;
        PStream stream;
        PObject reply;
        int rc = c.restore ? ProtoRestore(link.client, stream, c.request, reply)
                           : ProtoDownload(link.client, stream, c.request, reply);
        EXPECT_EQ(-1, rc) << c.what;
        EXPECT_TRUE(link.ServerSideEmpty()) << c.what;
        // A refusal must leave the connection open, not just unwritten.
        EXPECT_FALSE(link.client.IsClosed()) << c.what;
        // No TestServer took this end, so it is closed here.
        close(link.fds[1]);
    }
}

TEST(ServerRequestTest, KeepAlivesAreSkippedAndNeverLeak)
{
    PObject answer = Map({{"result", "done"}, {"link", "https://share.example/abc"}});
    struct Case {
        const char* what;
        int which;  // 0 download, 1 restore, 2 share link
        PObject request;
        uint8_t command;
    };
    const std::vector<Case> cases = {
        {"download", 0, Map({{"username", "u"}, {"password", "pw-secret"}, {"target_sync_id", "7"}}), 24},
        {"restore", 1, Map({{"sync_id", "1"}, {"node_id", "2"}, {"view_id", "3"}}), 24},
        {"share link without view_id is still sent", 2, Map({{"session", "sess-secret"}}), 29},
    };
    for (const Case& c : cases) {
        Link link;
        // With three keep-alives the server sends four values, and only the fourth may end the
        // call.
        TestServer server(link.fds[1], 3, answer);
        PStream stream;
        PObject reply;
        reply["preset"] = "kept";  // the caller's preset survives every value
        int rc = c.which == 0   ? ProtoDownload(link.client, stream, c.request, reply)
                 : c.which == 1 ? ProtoRestore(link.client, stream, c.request, reply)
                                : ProtoShareLink(link.client, stream, c.request, reply);
        link.client.Close();
        server.Join();
        EXPECT_EQ(0, rc) << c.what;
        EXPECT_EQ(c.command, server.command()) << c.what;
        // The server must receive the caller's request as it was given, with no member added or
        // dropped.
        EXPECT_EQ(c.request.toString(), server.request().toString()) << c.what;
        // The const reference selects the lookup that cannot insert, unlike the non-const
        // operator[] that Map() uses to create members.
        const PObject& r = reply;
        EXPECT_EQ(ustring("done"), r["result"].asString()) << c.what;
        EXPECT_EQ(ustring("kept"), r["preset"].asString()) << c.what;
        EXPECT_FALSE(r.hasMember("type")) << c.what;
        EXPECT_FALSE(r.hasMember("progress")) << c.what;
    }
}

TEST(ServerRequestTest, SecretsStayOutOfTheLog)
{
    prototest::CapturedLog log("proto_client_debug");
    Link link;
    // The single keep-alive triggers the keep-alive log line expected below, and the reply carries
    // a secret of its own so that both directions are covered.
    TestServer server(link.fds[1], 1, Map({{"session", "reply-session-secret"}}));
    PStream stream;
    PObject reply;
    PObject request = Map({{"username", "u"}, {"password", "pw-secret"}, {"target_sync_id", "7"}});
    EXPECT_EQ(0, ProtoDownload(link.client, stream, request, reply));
    link.client.Close();
    server.Join();
    const std::string text = log.text();
    // These four matches prove the exchange was logged; without them the two absence checks would
    // pass on an empty log.
    EXPECT_NE(std::string::npos, text.find("[DEBUG] proto-client.cpp("));
    EXPECT_NE(std::string::npos, text.find("): Get channel keepalive message.\n"));
    EXPECT_NE(std::string::npos, text.find("): <<< "));
    EXPECT_NE(std::string::npos, text.find("): >>> "));
    EXPECT_EQ(std::string::npos, text.find("pw-secret"));
    EXPECT_EQ(std::string::npos, text.find("reply-session-secret"));
}

TEST(ServerRequestTest, BrokenExchangesFail)
{
    {
        Link link;
        TestServer server(link.fds[1], 0, PObject(), true);
        PStream stream;
        PObject reply;
        // The request has a session and a target, so it passes the member check and the error
        // comes from the lost connection, not the -1 of a refusal.
        EXPECT_EQ(ERR_IO, ProtoDownload(link.client, stream, Map({{"session", "s"}, {"target_sync_id", "1"}}), reply));
        link.client.Close();
    }
    {
        // A closed channel fails at the header.
        Channel closed;
        PStream stream;
        PObject reply;
        // All three members are present, so the failure cannot be blamed on a missing one.
        EXPECT_NE(0, ProtoRestore(closed, stream, Map({{"sync_id", "1"}, {"node_id", "2"}, {"view_id", "3"}}), reply));
    }
}

TEST(ServerRequestTest, ChannelFactoryChoice)
{
    struct Case {
        const char* what;
        bool use_proxy;
        const char* address;
        bool tunnel;
        int kind;  // 0 Channel, 1 ProxyChannel, 2 TunnelChannel, 3 ProxyTunnelChannel
    };
    const char* const names[] = {"Channel", "ProxyChannel", "TunnelChannel", "ProxyTunnelChannel"};
    // A proxy counts only when the flag is set and the address is non-empty; the last two rows
    // fall back to kinds 0 and 2.
    const Case cases[] = {
        {"direct", false, "", false, 0},
        {"proxy", true, "127.0.0.1", false, 1},
        {"tunnel", false, "127.0.0.1", true, 2},
        {"both", true, "127.0.0.1", true, 3},
        {"proxy flag without address", true, "", false, 0},
        {"proxy flag without address, tunnel on", true, "", true, 2},
    };
    for (const Case& c : cases) {
        ProxyInfo proxy;
        proxy.use_proxy = c.use_proxy;
        proxy.proxy_ip = c.address;
        proxy.proxy_port = 3128;
        TunnelInfo tunnel;
        tunnel.use_tunnel = c.tunnel;
        // A fresh capture per case keeps an earlier case's line from satisfying the search.
        prototest::CapturedLog log("proto_client_debug");
        std::unique_ptr<Channel> ch(CreateChannelByConnectionType(proxy, tunnel, true));
        EXPECT_NE(std::string::npos, log.text().find("[DEBUG] proto-client.cpp(")) << c.what;
        // For kind 3 the expected text is "Using ProxyTunnelChannel, use ssl 1", the 1 coming from
        // the true passed to the factory.
        EXPECT_NE(std::string::npos, log.text().find(std::string("): CreateChannelByConnectionType: Using ") +
                                                     names[c.kind] + ", use ssl 1\n"))
            << c.what << log.text();
        // Stops the test on null, since the checks below dereference the pointer.
        ASSERT_NE(nullptr, ch) << c.what;
        // The combined class is tried first, because a cast to a base class also succeeds and
        // would report a lower kind.
        int kind = dynamic_cast<ProxyTunnelChannel*>(ch.get())   ? 3
                   : dynamic_cast<TunnelChannel*>(ch.get())      ? 2
                   : dynamic_cast<ProxyChannel*>(ch.get())       ? 1
                                                                 : 0;
        EXPECT_EQ(c.kind, kind) << c.what;
        // The factory only builds the channel; it comes back unopened.
        EXPECT_TRUE(ch->IsClosed()) << c.what;
    }
}
