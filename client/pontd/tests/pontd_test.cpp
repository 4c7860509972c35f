// The bridge's control daemon: its replies to every control message, the
// life of a punch task, and a Disconnect that never holds up other servers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PObject.h"
#include "pontd.h"

namespace {

// A relay service that refuses connections: every punch fails fast.
PunchSettings FailingSettings()
{
    PunchSettings settings;
    settings.serv_url = "http://127.0.0.1:1/Serv.php";
    settings.config.allow_plain_http = true;
    settings.config.prestart_timeout_ms = 5000;
    return settings;
}

// A complete Connect request. The malformed cases start from it and erase keys, so whatever is
// missing is the sole reason for the refusal. Port 9 is never reached, as the set-up fails or
// stalls earlier.
PObject Connect(const char* id)
{
    PObject request;
    request["action"] = "Connect";
    request["serverId"] = id;
    request["hbExternalIp"] = "127.0.0.1";
    request["udpPunchPort"] = 9;
    return request;
}

// GetStatus and Disconnect name the server by "server_id", while Connect uses "serverId"; the
// protocol treats the two as different keys.
PObject ById(const char* action, const char* id)
{
    PObject request;
    request["action"] = action;
    request["server_id"] = id;
    return request;
}

// Takes the request by value, so a test can pass a temporary or an entry of a const table.
PObject Ask(PontDaemon& daemon, PObject request)
{
    PObject reply;
    EXPECT_EQ(0, daemon.send_message(request, reply));
    // The ack is "ok" for refused requests too. It says that the worker answered; the outcome is
    // in "ret".
    EXPECT_EQ(ustring("ok"), reply["ack"].asString());
    return reply;
}

// The status of `id` once it stops being `from`, within a few seconds.
int StatusAfter(PontDaemon& daemon, const char* id, int from)
{
    // 200 polls with 50 ms between them give about 10 s, which is longer than the 5 s set-up
    // budget of FailingSettings().
    for (int i = 0; i < 200; ++i) {
        PObject reply = Ask(daemon, ById("GetStatus", id));
        const int status = reply["status_code"].asInt32();
        // PUNCH_WAITING is skipped whatever `from` is, so a caller waiting for the end of
        // PUNCH_PUNCHING is not handed the state of a task that has not begun yet.
        if (status != from && status != PUNCH_WAITING) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The status did not change in time. The value differs from what the callers expect, so their
    // comparison fails.
    return -100;
}

// All cases run against one daemon, one after another, so this also shows that a refusal leaves
// the worker able to answer the next request.
TEST(PontDaemon, RepliesToMalformedAndUnknownRequests)
{
    struct Case {
        const char* what;
        PObject request;
        int ret;
        const char* msg;
    };
    PObject noPort = Connect("a");
    noPort.asMap().erase("udpPunchPort");
    PObject noIp = Connect("a");
    // Two keys are missing, but the reply names hbExternalIp alone: it is checked before
    // udpPunchPort and the first miss ends the check.
    noIp.asMap().erase("hbExternalIp");
    noIp.asMap().erase("udpPunchPort");
    PObject noId = Connect("a");
    noId.asMap().erase("serverId");
    PObject wrongKey = Connect("a");
    wrongKey.asMap().erase("serverId");
    wrongKey["server_id"] = "a";
    PObject noAction;
    noAction["server_id"] = "a";
    PObject lowerCase = Connect("a");
    // The rest of the request is complete, so the lower-case action is what gets it refused.
    lowerCase["action"] = "connect";
    PObject statusNoId;
    statusNoId["action"] = "GetStatus";
    PObject disconnectNoId;
    disconnectNoId["action"] = "Disconnect";
    disconnectNoId["serverId"] = "a";

    const std::vector<Case> cases = {
        {"Connect without udpPunchPort", noPort, -1, "Missing parameter: udpPunchPort"},
        {"only the first missing key is named", noIp, -1, "Missing parameter: hbExternalIp"},
        {"Connect without serverId", noId, -1, "Missing parameter: serverId"},
        {"Connect spells it serverId", wrongKey, -1, "Missing parameter: serverId"},
        {"GetStatus without server_id", statusNoId, -1, "Missing parameter: server_id"},
        {"Disconnect spells it server_id", disconnectNoId, -1, "Missing parameter: server_id"},
        {"Disconnect of an unknown server", ById("Disconnect", "nobody"), -3, "Connection not found"},
        {"no action", noAction, -1, "Missing parameter: action"},
        {"actions are compared exactly", lowerCase, -1, "Unknown action: connect"},
    };
    PontDaemon daemon(FailingSettings());
    ASSERT_EQ(0, daemon.run());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PObject reply = Ask(daemon, c.request);
        EXPECT_EQ(c.ret, reply["ret"].asInt32());
        EXPECT_EQ(ustring(c.msg), reply["msg"].asString());
    }

    // An unknown server: disconnected, and no port.
    PObject reply = Ask(daemon, ById("GetStatus", "nobody"));
    // Asking for the status of an unknown server succeeds with ret 0, whereas a Disconnect of the
    // same server is refused with -3.
    EXPECT_EQ(0, reply["ret"].asInt32());
    EXPECT_EQ(0, reply["status_code"].asInt32());
    EXPECT_EQ(ustring("Disconnected (or not connected ever)"), reply["status_msg"].asString());
    EXPECT_FALSE(reply.hasMember("port"));
    EXPECT_EQ(-2, daemon.run()) << "already running";
}

TEST(PontDaemon, AFailedPunchStaysRegisteredUntilDisconnect)
{
    PontDaemon daemon(FailingSettings());
    ASSERT_EQ(0, daemon.run());
    // A ret of 0 means that the task was started, not that the punch worked. The set-up goes on in
    // the task's thread and its result shows up later in GetStatus.
    EXPECT_EQ(0, Ask(daemon, Connect("srv"))["ret"].asInt32());
    PObject early = Ask(daemon, ById("GetStatus", "srv"));
    EXPECT_FALSE(early.hasMember("port")) << "no port before the link is up";
    const int first = early["status_code"].asInt32();
    // The task's thread races with this request, so the status may be the one before, during or
    // after the failed set-up.
    EXPECT_TRUE(first == PUNCH_WAITING || first == PUNCH_PUNCHING || first == PUNCH_FAILED) << first;

    EXPECT_EQ(PUNCH_FAILED, StatusAfter(daemon, "srv", PUNCH_PUNCHING));
    PObject failed = Ask(daemon, ById("GetStatus", "srv"));
    EXPECT_EQ(ustring("Punch failed"), failed["status_msg"].asString());
    EXPECT_FALSE(failed.hasMember("port"));

    PObject again = Ask(daemon, Connect("srv"));
    EXPECT_EQ(-2, again["ret"].asInt32()) << "a failed task still holds its server";
    EXPECT_EQ(ustring("Connection exists; please disconnect first."), again["msg"].asString());
    // Disconnect is what frees the server id: the status falls back to 0 and the next Connect for
    // "srv" is accepted.
    EXPECT_EQ(0, Ask(daemon, ById("Disconnect", "srv"))["ret"].asInt32());
    EXPECT_EQ(0, Ask(daemon, ById("GetStatus", "srv"))["status_code"].asInt32());
    EXPECT_EQ(0, Ask(daemon, Connect("srv"))["ret"].asInt32()) << "accepted again after Disconnect";
}

// A loopback relay service that takes connections and never answers.
class SilentService {
public:
    // Nothing calls accept(): once listen() succeeds the kernel completes handshakes for the
    // backlog, so a client connects, sends its request and waits. If a step fails, port_ stays 0,
    // which the test asserts against.
    SilentService()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so sin_port is 0 and bind() picks a free port, which getsockname() then reads
        // back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentService() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(PontDaemon, DisconnectDoesNotHoldUpOtherServers)
{
    // Both sessions wait for the echo list until their set-up budget ends;
    // a stop during that wait takes as long.
    SilentService service;
    ASSERT_NE(0, service.port());
    PunchSettings slow;
    slow.serv_url = "http://127.0.0.1:" + std::to_string(service.port()) + "/Serv.php";
    slow.config.allow_plain_http = true;
    slow.config.prestart_timeout_ms = 4000;
    // Declared after the service and so destroyed before it: the listening socket stays open for
    // as long as the daemon exists.
    PontDaemon daemon(slow);
    ASSERT_EQ(0, daemon.run());
    ASSERT_EQ(0, Ask(daemon, Connect("one"))["ret"].asInt32());
    ASSERT_EQ(0, Ask(daemon, Connect("two"))["ret"].asInt32());
    // Makes sure "two" has entered its set-up before the Disconnect; only then does finding it
    // still punching afterwards prove anything.
    ASSERT_EQ(PUNCH_PUNCHING, StatusAfter(daemon, "two", PUNCH_WAITING));

    EXPECT_EQ(0, Ask(daemon, ById("Disconnect", "one"))["ret"].asInt32());
    // Had the Disconnect waited for "one" to end, "two" (started with it,
    // with the same budget) would have failed by now.
    EXPECT_EQ(PUNCH_PUNCHING, Ask(daemon, ById("GetStatus", "two"))["status_code"].asInt32());
    // "one" reads as disconnected right after the reply, even if its session is still winding
    // down.
    EXPECT_EQ(0, Ask(daemon, ById("GetStatus", "one"))["status_code"].asInt32());

    daemon.kill();
    PObject late = ById("GetStatus", "two");
    PObject reply;
    EXPECT_EQ(-1, daemon.send_message(late, reply)) << "no worker: no wait";
}

}  // namespace
