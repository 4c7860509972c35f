// Fuzz target: control requests as a local client sends them, several per
// input, run through the action table of an engine that is linked and has
// one connection and one session on real folders, all in a private
// temporary HOME. Each input is a sequence of encoded requests; what an
// input tears down (the session, the connection, the link) is set up again
// before the next one, so every input meets a working engine.
//
// The requests reach the engine as they are: its own checks meet every
// path, host and port. The run is kept to its own world below the engine
// instead: in a private mount namespace every file system is read-only
// except the run's scratch folder and the folders libFuzzer writes to, and
// in a private network namespace only a loopback with nothing listening is
// reachable. A run that cannot set this up does not start.
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
// Made after the engine's singletons exist and torn down by an exit
// handler registered after them, so it is gone before any of them is.
LoftraApp* g_app = nullptr;

[[noreturn]] void Fail(const std::string& what)
{
    fprintf(stderr, "control_request: %s: %s\n", what.c_str(), strerror(errno));
    abort();
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr || fputs(text.c_str(), f) < 0 || fclose(f) != 0)
        Fail("cannot write " + path);
}

void MakeDir(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0)
        Fail("cannot make " + path);
}

std::string RealFolder(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string out(real);
    free(real);
    struct stat st;
    return stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? out : std::string();
}

// The folders libFuzzer writes to: the corpus folders (new inputs go to the
// first), the folder of the artifact prefix, and the working folder, where
// crash files go without one.
std::set<std::string> FuzzerFolders(int argc, char** argv)
{
    std::set<std::string> out;
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        Fail("getcwd");
    out.insert(cwd);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string folder;
        if (arg.rfind("-artifact_prefix=", 0) == 0 || arg.rfind("-exact_artifact_path=", 0) == 0) {
            const std::string path = arg.substr(arg.find('=') + 1);
            const size_t slash = path.rfind('/');
            folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        } else if (!arg.empty() && arg[0] != '-') {
            folder = arg;
        }
        const std::string real = folder.empty() ? std::string() : RealFolder(folder);
        if (!real.empty())
            out.insert(real);
    }
    return out;
}

// Makes the paths of the command line absolute: the run works in its
// scratch folder, and libFuzzer reads and writes them after this.
void AbsolutePaths(int argc, char** argv, const std::string& cwd)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        size_t at = 0;
        if (!arg.empty() && arg[0] == '-') {
            at = std::string::npos;
            for (const char* flag : {"-dict=", "-artifact_prefix=", "-exact_artifact_path=", "-merge_control_file="}) {
                if (arg.rfind(flag, 0) == 0)
                    at = strlen(flag);
            }
        }
        if (at == std::string::npos || at >= arg.size() || arg[at] == '/')
            continue;
        arg.insert(at, cwd + "/");
        argv[i] = strdup(arg.c_str());
    }
}

// Mount points as /proc/self/mountinfo lists them (octal escapes undone).
std::vector<std::string> MountPoints()
{
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point))
            continue;
        std::string plain;
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                plain += point[i];
            }
        }
        out.push_back(plain);
    }
    if (out.empty())
        Fail("no mount points in /proc/self/mountinfo");
    return out;
}

// True for a path at or below one of `folders` (the writable ones, whose
// own binds hide what was mounted below them).
bool Within(const std::string& path, const std::set<std::string>& folders)
{
    for (const std::string& folder : folders) {
        if (path == folder || folder == "/" ||
            (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/'))
            return true;
    }
    return false;
}

void WriteProcFile(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) != 0)
        Fail("cannot write " + path);
}

// A private mount and network namespace (and a user namespace for a run
// without the rights to make the others): see the file comment.
void Confine(const std::set<std::string>& writable)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
            Fail("cannot make private mount and network namespaces");
        WriteProcFile("/proc/self/setgroups", "deny");
        WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Nothing done here reaches the system's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail("cannot make the mounts private");
    // The writable folders become mounts of their own first, so that the
    // read-only remount of what holds them leaves them writable.
    for (const std::string& folder : writable) {
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            Fail("cannot bind " + folder);
    }
    const std::vector<std::string> points = MountPoints();
    for (const std::string& point : points) {
        if (Within(point, writable))
            continue;
        struct statvfs vfs;
        if (statvfs(point.c_str(), &vfs) != 0)
            continue;  // hidden under a later mount: not reachable by a path
        // The flags a namespace may not drop are kept.
        unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
        const struct {
            unsigned long st, ms;
        } kept[] = {{ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV}, {ST_NOEXEC, MS_NOEXEC},
                    {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
        for (const auto& k : kept) {
            if ((vfs.f_flag & k.st) != 0)
                flags |= k.ms;
        }
        // A point that is no mount root here (hidden, or gone meanwhile) is
        // left to the check below, which looks at what its path reaches.
        (void)mount(nullptr, point.c_str(), nullptr, flags, nullptr);
    }
    for (const std::string& point : MountPoints()) {
        struct statvfs vfs;
        if (!Within(point, writable) && statvfs(point.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) == 0)
            Fail(point + " is still writable");
    }
    // The new network namespace has only a loopback, down: up, every
    // loopback address refuses connections at once and nothing else is
    // reachable.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq ifr {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
        Fail("cannot read the loopback's flags");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0 || close(fd) != 0)
        Fail("cannot bring the loopback up");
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
        add["server_port"] = 9;  // nothing listens in the private namespace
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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Logger::Destroy();
    // The engine keeps its data under HOME unless told otherwise: a private
    // one, removed however the run ends (by a process outside the
    // namespaces, so the folder is really gone).
    g_home = fuzzscratch::MakeFolder("loftra-fuzz-home");
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        Fail("getcwd");
    // Relative paths of the requests land in the scratch folder; crash
    // files still go where they would have.
    AbsolutePaths(*argc, *argv, cwd);
    const std::string prefix = std::string("-artifact_prefix=") + cwd + "/";
    fuzzscratch::PrependFlag(argc, argv, prefix.c_str());
    std::set<std::string> writable = FuzzerFolders(*argc, *argv);
    writable.insert(g_home);
    Confine(writable);
    if (chdir(g_home.c_str()) != 0)
        Fail("cannot enter " + g_home);
    setenv("HOME", g_home.c_str(), 1);
    setenv("TMPDIR", g_home.c_str(), 1);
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
        PObject reply = Ask(request);
        // Text of both, as the debug log writes them.
        (void)request.toString();
        (void)reply.toString();
    }
    return 0;
}
