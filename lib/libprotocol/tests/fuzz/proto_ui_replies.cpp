// Fuzz target: the desktop's requests to the storage server, each answered
// with the input's bytes. A loopback server records the request (header and
// value) and answers with the input; the client's result is checked against
// a model of the exchange read from the same bytes:
//  - the request carries the call's action and command byte;
//  - keep-alive values are skipped, and the first other value decides: a
//    value that does not decode fails the call, one with an "error" member
//    fails it, any other succeeds;
//  - a failure is always visible (an error code is set) and leaves the
//    outputs as they were; a success clears the error (ListVersion keeps
//    it) and appends one record per entry of the reply's list.
//
// Input: one byte choosing the request, then the server's bytes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Channel.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "proto-ui.h"

namespace {

int g_listener = -1;
unsigned g_port = 0;

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// What the server saw of one request.
struct Recorded {
    bool complete = false;
    unsigned command = 0;
    std::string action;
};

// Accepts one connection, reads the request, answers with `reply` and waits
// for the client to hang up.
void Serve(const uint8_t* reply, size_t size, Recorded& seen)
{
    pollfd waiting = {g_listener, POLLIN, 0};
    if (poll(&waiting, 1, 5000) != 1)
        return;
    const int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    Channel channel(81920);
    if (channel.Open(dup(fd), true) == 0) {
        channel.SetTimeout(5);
        char header[8];
        PObject request;
        PStream stream;
        if (channel.Read(header, sizeof(header)) == 0 && stream.Recv(channel, request) == 0) {
            seen.complete = true;
            seen.command = static_cast<uint8_t>(header[5]);
            seen.action = request["action"].asString().c_str();
        }
        size_t at = 0;
        while (at < size) {
            const ssize_t n = send(fd, reply + at, size - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        shutdown(fd, SHUT_WR);
        char sink[4096];
        while (recv(fd, sink, sizeof(sink), 0) > 0) {
        }
        channel.Close();
    }
    close(fd);
}

// The model: the first value that is not a keep-alive. 0 and the value, or
// the decoder's failure.
int FirstReply(const uint8_t* data, size_t size, PObject& reply)
{
    size_t at = 0;
    for (;;) {
        PObject value;
        PStream stream;
        size_t used = 0;
        const int rc = stream.Decode(reinterpret_cast<const char*>(data) + at, size - at, value, &used);
        if (rc != 0)
            return rc;
        at += used;
        if (std::as_const(value)["type"].asString() != ustring("keep_alive")) {
            reply.swap(value);
            return 0;
        }
    }
}

size_t Entries(const PObject& reply, const char* list) { return std::as_const(reply)[list].asArray().size(); }

struct Call {
    const char* action;
    unsigned command;
    std::function<int(Loftra&)> run;
    std::function<bool()> untouched;        // the outputs are as preset
    std::function<size_t()> appended;       // records added to the output list
    std::function<size_t(const PObject&)> expected;  // entries of the reply's list
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(g_listener, 4) != 0 || getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        __builtin_trap();
    g_port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;

    // Outputs, each preset with one record the call must keep.
    Loftra::ServerInfo server;
    server.server_id = "preset";
    Loftra::UserInfo user;
    user.uid = 77;
    user.views.resize(1);
    std::vector<Loftra::Node> nodes(1);
    std::vector<Loftra::NodeActivity> activities(1);
    std::vector<Loftra::VersionData> versions(1);
    Loftra::DownloadLinkInfo link;
    link.link_id = "preset";
    unsigned long long nodeId = 99;
    int total = -5;
    std::vector<std::string> paths(1);
    const Loftra::SearchNodeFilter filter;
    const std::vector<Loftra::RegisterSessionInfo> sessions = {{5, "docs"}};

    auto none = [] { return size_t(0); };
    auto noList = [](const PObject&) { return size_t(0); };
    const Call calls[] = {
        {"query_server_info", 25, [&](Loftra& c) { return c.QueryServer(server); },
         [&] { return server.server_id == "preset"; }, none, noList},
        {"query_user_info", 17, [&](Loftra& c) { return c.QueryUser(user); },
         [&] { return user.uid == 77 && user.views.size() == 1; }, [&] { return user.views.size() - 1; },
         [](const PObject& r) { return Entries(r, "view_list"); }},
        {"list", 26, [&](Loftra& c) { return c.ListNode(5, "/docs", true, nodes); },
         [&] { return nodes.size() == 1; }, [&] { return nodes.size() - 1; },
         [](const PObject& r) { return Entries(r, "node_list"); }},
        {"list", 26, [&](Loftra& c) { return c.ListNode(5, "/docs", filter, nodes, total); },
         [&] { return nodes.size() == 1 && total == -5; }, [&] { return nodes.size() - 1; },
         [](const PObject& r) { return Entries(r, "node_list"); }},
        {"list", 26, [&](Loftra& c) { return c.ListNode(5, 8ULL, filter, nodes, total); },
         [&] { return nodes.size() == 1 && total == -5; }, [&] { return nodes.size() - 1; },
         [](const PObject& r) { return Entries(r, "node_list"); }},
        {"list", 26, [&](Loftra& c) { return c.ListActivity(5, 8ULL, 1, 2, 3, 60, activities); },
         [&] { return activities.size() == 1; }, [&] { return activities.size() - 1; },
         [](const PObject& r) { return Entries(r, "activity_list"); }},
        {"list_version", 28, [&](Loftra& c) { return c.ListVersion(5, "/docs/a", versions); },
         [&] { return versions.size() == 1; }, [&] { return versions.size() - 1; },
         [](const PObject& r) { return Entries(r, "items"); }},
        {"get_link", 29, [&](Loftra& c) { return c.GetDownloadLink(5, "/docs/a", link); },
         [&] { return link.link_id == "preset"; }, none, noList},
        {"upload", 32, [&](Loftra& c) { return c.UploadEmptyFolder(5, "/docs/new", nodeId); },
         [&] { return nodeId == 99; }, none, noList},
        {"register_session", SCMD_REQUEST, [&](Loftra& c) { return c.RegisterSession(sessions, true); },
         [] { return true; }, none, noList},
        {"unlink_connection", SCMD_REQUEST, [&](Loftra& c) { return c.UnlinkConnection(); }, [] { return true; },
         none, noList},
        {"query_backup_task", SCMD_REQUEST, [&](Loftra& c) { return c.QueryBackup(5, paths); },
         [&] { return paths.size() == 1; }, [&] { return paths.size() - 1; },
         [](const PObject& r) { return Entries(r, "task_list"); }},
    };
    const size_t count = sizeof(calls) / sizeof(calls[0]);
    const Call& call = calls[data[0] % count];
    const bool keepsError = std::string(call.action) == "list_version";

    Loftra client;
    client.SetServer("127.0.0.1", g_port);
    client.SetTimeout(5);
    client.SetSSL(false, false, "", "");
    client.SetSession("fuzz-session");
    client.SetServerVersion(4350);
    client.SetError(Loftra::ERROR_SERVER_SYSTEM, "before");

    Recorded seen;
    std::thread server_thread(Serve, data + 1, size - 1, std::ref(seen));
    const int rc = call.run(client);
    server_thread.join();

    Check(seen.complete && seen.action == call.action && seen.command == call.command);
    PObject reply;
    const bool decodes = FirstReply(data + 1, size - 1, reply) == 0;
    const bool succeeds = decodes && !reply.hasMember("error");
    Check(rc == (succeeds ? 0 : -1));
    if (rc != 0) {
        Check(client.GetLastError() != Loftra::ERROR_NONE);
        Check(call.untouched());
    } else {
        Check(client.GetLastError() == (keepsError ? Loftra::ERROR_SERVER_SYSTEM : Loftra::ERROR_NONE));
        Check(call.appended() == call.expected(reply));
    }
    return 0;
}
