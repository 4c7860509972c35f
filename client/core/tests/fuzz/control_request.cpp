// Fuzz target: control requests as a local client sends them, several per
// input, run through the action table of an engine that is linked and has
// one connection and one session on real folders, all in a private
// temporary HOME. Each input is a sequence of encoded requests; what an
// input tears down (the session, the connection, the link) is set up again
// before the next one, so every input meets a working engine.
//
// The requests are kept to this run's own world: local paths are moved into
// the private HOME and every server, proxy and relay address points at a
// loopback port that refuses connections, so that no input reaches outside
// files or the network.
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Connection.h"
#include "LoftraApp.h"
#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "Registry.h"
#include "Settings.h"
#include "fuzz_scratch.h"

namespace {

const unsigned long long kConnection = 7;
const unsigned long long kSession = 11;
// Requests taken from one input; the rest of it is ignored.
const int kMaxRequests = 8;
const char kFilter[] = "[Version]\nmajor = 1\nminor = 0\n";

std::string g_home;
int g_refused_port = 0;
// Made after the engine's singletons exist and torn down by an exit
// handler registered after them, so it is gone before any of them is.
LoftraApp* g_app = nullptr;

void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr || fputs(text.c_str(), f) < 0 || fclose(f) != 0)
        abort();
}

void MakeDir(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0)
        abort();
}

// A loopback port that is bound but never listens: every connection to it
// is refused at once, and no other program can take it while we run.
int RefusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        abort();
    return ntohs(addr.sin_port);  // the socket stays open for the run
}

// One path component from any text: no slash, no "..", not empty.
std::string Component(const std::string& text)
{
    std::string out;
    for (char c : text.substr(0, 48)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += plain ? c : '_';
    }
    return out.empty() ? "_" : out;
}

// Keeps a request inside the run's world (see the file comment).
void Confine(PObject& request)
{
    if (!request.isMap())
        return;
    for (const char* key : {"config_path", "sync_folder", "working_dir", "local_path"}) {
        if (request.hasMember(key)) {
            const std::string given = request[key].isString() ? request[key].asString().c_str() : "";
            request[key] = (g_home + "/given/" + Component(given)).c_str();
        }
    }
    for (const char* key : {"server_ip", "server_name", "proxy_ip", "proxy_host", "tunnel_ip"}) {
        if (request.hasMember(key))
            request[key] = "127.0.0.1";
    }
    for (const char* key : {"server_port", "proxy_port", "tunnel_port"}) {
        if (request.hasMember(key))
            request[key] = g_refused_port;
    }
    // No route search (it asks the relay service) and no system proxy.
    request["find_connection"] = false;
    request["use_sys_proxy"] = false;
}

PObject Ask(PObject request)
{
    PObject reply;
    g_app->handle_control(request, reply);
    return reply;
}

// The engine every input starts from: linked, with the connection and the
// session, resumed.
void SetUpEngine()
{
    PObject link;
    link["action"] = "link";
    link["device_uuid"] = "uuid-fuzz";
    Ask(link);  // a repeated link only records the identity
    Connection connection;
    if (ConnectionManager::getInstance()->get(kConnection, connection) != 0) {
        PObject add;
        add["action"] = "link_connection";
        add["connection_id"] = kConnection;
        add["connection_mode"] = 1;
        add["session"] = "sid-fuzz";
        add["hb_id"] = "hb-fuzz";
        add["server_ip"] = "127.0.0.1";
        add["server_port"] = g_refused_port;
        add["server_name"] = "127.0.0.1";
        add["find_connection"] = false;
        add["package_major"] = 6;
        add["package_minor"] = 2;
        add["package_version"] = 4350;
        Ask(add);
    }
    Registry::Entry entry;
    if (Registry::getInstance()->Find(kSession, entry) != 1) {
        PObject add;
        add["action"] = "add_session";
        add["connection_id"] = kConnection;
        add["session_id"] = kSession;
        add["view_id"] = 3ULL;
        add["remote_path"] = "/";
        add["config_path"] = (g_home + "/session/config").c_str();
        add["sync_folder"] = (g_home + "/session/sync").c_str();
        Ask(add);
        PObject resume;
        resume["action"] = "resume";
        resume["session_id"] = kSession;
        Ask(resume);
    }
}

void TearDownEngine()
{
    PObject stop;
    stop["action"] = "stop";
    Ask(stop);
    delete g_app;
    g_app = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    // The engine keeps its data under HOME unless told otherwise: a private
    // one, removed however the run ends.
    g_home = fuzzscratch::MakeFolder("loftra-fuzz-home");
    setenv("HOME", g_home.c_str(), 1);
    g_refused_port = RefusedPort();
    MakeDir(g_home + "/given");
    MakeDir(g_home + "/session");
    MakeDir(g_home + "/session/sync");
    MakeDir(g_home + "/session/sync/sub");
    WriteText(g_home + "/session/sync/top.txt", "top\n");
    MakeDir(g_home + "/session/config");
    MakeDir(g_home + "/session/config/conf");
    for (const char* name : {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"})
        WriteText(g_home + "/session/config/conf/" + name, kFilter);
    WriteText(g_home + "/filter", kFilter);
    WriteText(g_home + "/filter-v4150", kFilter);
    // Notices go to a socket nobody serves (refused at once), the watcher's
    // socket does not exist, one worker of each kind is enough.
    WriteText(g_home + "/engine.conf",
              "fstat_db_path=\"" + g_home + "/file-status.sqlite\"\n" + "filter_db_path=\"" + g_home +
                  "/filter.sqlite\"\n" + "system_filter_path=\"" + g_home + "/filter\"\n" +
                  "watcher_socket_path=\"" + g_home + "/no-watcher.sock\"\n" + "ui_socket_path=\"" + g_home +
                  "/no-desktop.sock\"\n" + "worker_count=\"1\"\n");
    if (Settings::getInstance()->loadConfigSettings((g_home + "/engine.conf").c_str()) != 0)
        abort();

    g_app = new LoftraApp();
    SetUpEngine();
    // Every action once, so the singletons they reach exist before the exit
    // handler is registered: handlers run in the reverse order of
    // registration, so the engine stops before any of them is destroyed.
    for (const char* action : {"get_status", "pause", "reload_session", "add_event", "remove_watch_session",
                               "add_watch_session", "dump_event", "reload_connection", "remove_session",
                               "unlink_connection", "unlink"}) {
        PObject request;
        request["action"] = action;
        request["session_id"] = kSession;
        request["connection_id"] = kConnection;
        Confine(request);
        Ask(request);
    }
    SetUpEngine();
    atexit(TearDownEngine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpEngine();
    PStream stream;
    size_t offset = 0;
    for (int n = 0; n < kMaxRequests && offset < size; ++n) {
        PObject request;
        size_t used = 0;
        if (stream.Decode(reinterpret_cast<const char*>(data) + offset, size - offset, request, &used) != 0 ||
            used == 0)
            break;
        offset += used;
        Confine(request);
        PObject reply = Ask(request);
        // Text of both, as the debug log writes them.
        (void)request.toString();
        (void)reply.toString();
    }
    return 0;
}
