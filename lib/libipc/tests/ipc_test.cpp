// Local message exchange: port probing, unix listeners in private folders,
// waiting and accepting, one message per connection with merging, and the
// refusal of peers that belong to another user.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IPCListener.h"
#include "IPCPeer.h"
#include "IPCSender.h"
#include "Logger.h"
#include "as_nobody.h"
#include "other_user_folder.h"

#include <sys/syscall.h>

#include <atomic>

#include "remove_tree.h"

// The umask is process-wide, so the listener must never touch it while other
// threads create files. This program puts its own umask in front of the C
// library's (the library is linked statically) to count the calls, and
// passes each one through.
static std::atomic<int> g_umask_calls(0);
extern "C" mode_t umask(mode_t mask)
{
    ++g_umask_calls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

std::string Str(const ustring& s) { return std::string(s.c_str(), s.length()); }

class TempDir {
public:
    // `base`: where to make it (default TMPDIR, or /tmp).
    explicit TempDir(std::string base = std::string())
    {
        const char* tmp = getenv("TMPDIR");
        if (base.empty()) {
            base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        }
        std::string pattern = base + "/loftra-ipc-XXXXXX";
        path_ = mkdtemp(&pattern[0]);
    }
    ~TempDir()
    {
        testsupport::RemoveTree(path_);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The "ipc" log in a file while alive.
class CapturedLog {
public:
    CapturedLog() : path_(dir_.file("ipc.log"))
    {
        Logger::Initialize(Logger::TYPE_FILE, ustring(path_), ustring(), 2);
        Logger::SetThreshold(ustring("ipc"), Logger::LV_DEBUG);
    }
    ~CapturedLog()
    {
        Logger::ClearThresholds();
        Logger::Destroy();
    }
    std::string text() const
    {
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    int count(const std::string& needle) const
    {
        const std::string t = text();
        int n = 0;
        for (size_t pos = t.find(needle); pos != std::string::npos; pos = t.find(needle, pos + 1)) {
            ++n;
        }
        return n;
    }

private:
    TempDir dir_;
    std::string path_;
};

// A socket bound to 127.0.0.1:port (0: any), or -1.
int BindLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

timeval Wait(int ms)
{
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

int WaitChild(pid_t pid)
{
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

using ipctest::kNobody;

}  // namespace

TEST(IPCListener, ProbesUpwardFromTheStartPort)
{
    // Two neighbouring ports held by us: the listener must skip both. They
    // are looked for below the usual ephemeral range: on a loaded machine
    // connections linger there in TIME_WAIT by the thousand, taking most
    // neighbours of any port the kernel hands out.
    int first = -1;
    int second = -1;
    int port = 0;
    for (int candidate = 20000; candidate < 32000 && second < 0; candidate += 2) {
        if (first >= 0) {
            close(first);
        }
        first = BindLoopback(candidate);
        port = candidate;
        second = first >= 0 ? BindLoopback(candidate + 1) : -1;
    }
    ASSERT_GE(second, 0);
    CapturedLog log;
    IPCListener listener;
    int got = listener.prepare(port);
    ASSERT_GT(got, port + 1);
    EXPECT_EQ(log.count("failed, try next one"), got - port);
    EXPECT_NE(log.text().find("Bind port " + std::to_string(port) + " failed, try next one"), std::string::npos);
    EXPECT_NE(log.text().find("listening on port " + std::to_string(got)), std::string::npos);
    close(first);
    close(second);

    // Port 0: the kernel's choice is reported.
    IPCListener any;
    int chosen = any.prepare(0);
    EXPECT_GT(chosen, 0);
    EXPECT_EQ(PortOf(any.fd()), chosen);
}

TEST(IPCListener, GivesUpPastTheLastPort)
{
    int top = BindLoopback(65535);
    if (top < 0) {
        GTEST_SKIP() << "port 65535 is in use";
    }
    CapturedLog log;
    IPCListener listener;
    EXPECT_EQ(listener.prepare(65535), -1);
    EXPECT_NE(log.text().find("Try to bind port: 65536"), std::string::npos);
    EXPECT_NE(log.text().find("Port number exceeds 65536"), std::string::npos);
    EXPECT_NE(log.text().find("find available port failed."), std::string::npos);
    EXPECT_EQ(listener.fd(), -1);
    close(top);
    EXPECT_EQ(IPCListener::OpenSocket(0), -1);
    EXPECT_EQ(IPCListener::CloseSocket(-1), -1);
    EXPECT_EQ(IPCListener::CloseDomainSocket(-1), -1);
}

TEST(IPCListener, UnixSocketLivesInAPrivateFolder)
{
    TempDir dir;
    const std::string folder = dir.file("run");
    const std::string path = folder + "/ctl.sock";
    IPCListener listener;
    const mode_t mask = umask(022);
    const int calls = g_umask_calls.load();
    ASSERT_EQ(listener.prepare(path), 0);
    EXPECT_EQ(g_umask_calls.load(), calls);  // the umask was never changed
    EXPECT_EQ(umask(mask), 022u);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // made for us
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second prepare is refused and the first socket stays.
    EXPECT_EQ(listener.prepare(path), -1);
    IPCSender client;
    EXPECT_EQ(client.connect(path), 0);
    client.close();

    listener.close();
    EXPECT_NE(lstat(path.c_str(), &st), 0);  // the file is gone

    // A stale file of an earlier run is replaced.
    std::ofstream(path) << "stale";
    IPCListener again;
    ASSERT_EQ(again.prepare(path), 0);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    // Folders open to others, and paths the address cannot hold, are refused.
    const std::string open = dir.file("open");
    mkdir(open.c_str(), 0755);
    chmod(open.c_str(), 0755);
    IPCListener shared;
    EXPECT_EQ(shared.prepare(open + "/s.sock"), -1);
    EXPECT_EQ(shared.prepare(folder + "/" + std::string(110, 'x')), -1);
    EXPECT_EQ(shared.prepare(std::string()), -1);
    IPCSender longPath;
    EXPECT_EQ(longPath.connect(folder + "/" + std::string(110, 'x')), -1);
}

TEST(IPCListener, WaitingForAConnection)
{
    IPCListener idle;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(idle.isReady());  // not listening: at once
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(idle.accept(), -1);

    IPCListener listener;
    int port = listener.prepare(0);
    ASSERT_GT(port, 0);
    listener.setTimeout(Wait(300));
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.isReady());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

    IPCSender client;
    ASSERT_EQ(client.connect(port), 0);
    listener.setTimeout(Wait(20000));
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(listener.isReady());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    listener.close();  // the client's close need not wait for an accept
}

// One request and one reply per connection, on both kinds of listener; the
// reply merges into what the receiver preset.
TEST(IPCExchange, RequestAndReply)
{
    TempDir dir;
    for (bool unixSocket : {false, true}) {
        IPCListener listener;
        int port = 0;
        const std::string path = dir.file("ctl.sock");
        if (unixSocket) {
            ASSERT_EQ(listener.prepare(path), 0);
        } else {
            port = listener.prepare(0);
            ASSERT_GT(port, 0);
        }
        listener.setTimeout(Wait(20000));
        PObject resp;
        resp["kept"] = "preset";
        std::thread client([&]() {
            IPCSender sender;
            ASSERT_EQ(unixSocket ? sender.connect(path) : sender.connect(port), 0);
            PObject req;
            req["_action"] = "pause";
            req["password"] = "hunter2";
            EXPECT_EQ(sender.send(req, true, resp), 0);
        });
        ASSERT_TRUE(listener.isReady());
        int fd = listener.accept();
        ASSERT_GE(fd, 0);
        IPCSender server;
        ASSERT_EQ(server.assign(fd), 0);
        PObject req;
        ASSERT_EQ(server.recv(req), 0);
        EXPECT_EQ(Str(req["action"].asString()), "pause");
        PObject ack;
        ack["result"] = "ok";
        EXPECT_EQ(server.send(ack), 0);
        server.close();
        client.join();
        EXPECT_EQ(Str(resp.toString()), "{\"kept\": \"preset\", \"result\": \"ok\"}");
    }
}

TEST(IPCExchange, SendFailuresAndNoWait)
{
    IPCSender unconnected;
    PObject resp("untouched");
    EXPECT_EQ(unconnected.send(PObject("x"), true, resp), -1);
    EXPECT_EQ(Str(resp.asString()), "untouched");
    EXPECT_EQ(unconnected.recv(resp), -1);

    IPCListener listener;
    int port = listener.prepare(0);
    ASSERT_GT(port, 0);
    IPCSender sender;
    ASSERT_EQ(sender.connect(port), 0);
    EXPECT_EQ(sender.send(PObject("x"), false, resp), 0);
    EXPECT_EQ(Str(resp.asString()), "untouched");
    listener.close();

    IPCSender nowhere;
    EXPECT_EQ(nowhere.connect(std::string("/nonexistent/loftra/sock")), -1);
}

// A one-shot message whose sender closes at once: the listener accepts only
// later, and must still see a live peer of this user.
TEST(IPCExchange, OneShotSenderWaitsForTheListener)
{
    IPCListener listener;
    int port = listener.prepare(0);
    ASSERT_GT(port, 0);
    listener.setTimeout(Wait(20000));
    std::thread notifier([&]() {
        IPCSender sender;
        ASSERT_EQ(sender.connect(port), 0);
        PObject note;
        note["event"] = "synced";
        EXPECT_EQ(sender.send(note), 0);
        EXPECT_EQ(sender.close(), 0);  // taken
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(listener.isReady());
    int fd = listener.accept();
    ASSERT_GE(fd, 0);
    IPCSender server;
    ASSERT_EQ(server.assign(fd), 0);
    PObject note;
    EXPECT_EQ(server.recv(note), 0);
    EXPECT_EQ(Str(note["event"].asString()), "synced");
    server.close();
    notifier.join();
}

// A listener that never takes the message: the close waits for it until the
// sender's abort flag is raised, not for the whole close wait.
TEST(IPCExchange, TheAbortFlagEndsTheCloseWait)
{
    IPCListener listener;
    int port = listener.prepare(0);
    ASSERT_GT(port, 0);
    IPCSender sender;
    int abort = 0;
    sender.setAbortFlag(&abort);
    ASSERT_EQ(sender.connect(port), 0);
    EXPECT_EQ(sender.send(PObject("unread")), 0);
    std::thread raiser([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        __atomic_store_n(&abort, 1, __ATOMIC_RELEASE);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sender.close(), -1);  // nothing proves the message taken
    const auto waited = std::chrono::steady_clock::now() - start;
    raiser.join();
    EXPECT_LT(waited, std::chrono::milliseconds(IPCSender::kCloseWaitMs - 2000));
}

// A listener that refuses a connection resets it: the sender learns that
// its message was not taken (and may send it again), where an orderly
// close says it was.
TEST(IPCExchange, CloseTellsATakenMessageFromARefusedOne)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        IPCListener listener;
        const int port = listener.prepare(0);
        ASSERT_GT(port, 0);
        IPCSender sender;
        ASSERT_EQ(sender.connect(port), 0);
        EXPECT_EQ(sender.send(PObject("note")), 0);
        const int fd = ::accept(listener.fd(), nullptr, nullptr);
        ASSERT_GE(fd, 0);
        if (refused) {
            linger reset = {1, 0};
            ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
        } else {
            IPCSender server;
            ASSERT_EQ(server.assign(dup(fd)), 0);
            PObject note;
            EXPECT_EQ(server.recv(note), 0);
        }
        ::close(fd);
        EXPECT_EQ(sender.close(), refused ? -1 : 0);
    }
}

// Two processes, one message with a file body, on both kinds of listener;
// the receiver says where the body goes by presetting the member.
TEST(IPCExchange, FileBodyBetweenProcesses)
{
    TempDir dir;
    const std::string src = dir.file("src");
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 251);
    }
    std::ofstream(src, std::ios::binary) << content;
    for (bool unixSocket : {false, true}) {
        IPCListener listener;
        const std::string path = dir.file("ctl.sock");
        int port = unixSocket ? listener.prepare(path) : listener.prepare(0);
        ASSERT_GE(port, 0);
        listener.setTimeout(Wait(30000));
        pid_t child = fork();
        if (child == 0) {
            IPCSender sender;
            if ((unixSocket ? sender.connect(path) : sender.connect(port)) != 0) {
                _exit(2);
            }
            PObject req;
            req["_action"] = "restore";
            PObject::binary_type& b = req["file"].asBinary();
            b.path = ustring(src);
            b.offset = 1000;
            b.length = 200000;
            PObject ack;
            _exit(sender.send(req, true, ack) == 0 && Str(ack["ok"].asString()) == "yes" ? 0 : 3);
        }
        ASSERT_TRUE(listener.isReady());
        int fd = listener.accept();
        ASSERT_GE(fd, 0);
        IPCSender server;
        ASSERT_EQ(server.assign(fd), 0);
        const std::string dst = dir.file(unixSocket ? "dst-unix" : "dst-tcp");
        PObject req;
        req["file"].asBinary().path = ustring(dst);
        ASSERT_EQ(server.recv(req), 0);
        PObject ack;
        ack["ok"] = "yes";
        EXPECT_EQ(server.send(ack), 0);
        server.close();
        EXPECT_EQ(WaitChild(child), 0);
        std::ifstream in(dst, std::ios::binary);
        std::ostringstream got;
        got << in.rdbuf();
        EXPECT_TRUE(got.str() == content.substr(1000, 200000)) << unixSocket;
        EXPECT_EQ(Str(req["action"].asString()), "restore");
    }
}

TEST(IPCPeer, OtherUsersAreRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Loopback TCP through the listener.
    IPCListener listener;
    int port = listener.prepare(0);
    ASSERT_GT(port, 0);
    listener.setTimeout(Wait(20000));
    pid_t child = fork();
    if (child == 0) {
        int c = ipctest::ConnectAsNobody(port);
        const char request[] = "\x42\x10\x00\x06" "action\x10\x00\x04" "stop\x40";
        ssize_t n = write(c, request, sizeof(request) - 1);
        char byte;
        n = read(c, &byte, 1);  // the listener's end stays until it is refused
        (void)n;
        _exit(0);
    }
    ASSERT_TRUE(listener.isReady());
    EXPECT_EQ(listener.accept(), -1);
    EXPECT_EQ(WaitChild(child), 0);

    // Unix socket peers, by SO_PEERCRED (a socket in a folder others can reach).
    const std::string reachable = testsupport::TempBaseForOtherUsers();
    if (reachable.empty()) {
        GTEST_SKIP() << testsupport::NoFolderForOtherUsers();
    }
    TempDir dir(reachable);
    chmod(dir.path().c_str(), 0755);
    const std::string path = dir.file("open.sock");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a;
    std::memset(&a, 0, sizeof(a));
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    chmod(path.c_str(), 0666);
    ASSERT_EQ(listen(fd, 4), 0);
    child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(2);
        }
        int c = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            _exit(3);
        }
        char byte;
        ssize_t n = read(c, &byte, 1);  // until the parent is done
        (void)n;
        _exit(0);
    }
    int accepted = accept(fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t uid = 0;
    EXPECT_EQ(IPCPeerUid(accepted, uid), 0);
    EXPECT_EQ(uid, kNobody);
    EXPECT_FALSE(IPCPeerIsSameUser(accepted));
    close(accepted);
    EXPECT_EQ(WaitChild(child), 0);
    close(fd);

    // And this user's own connection passes.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(IPCPeerIsSameUser(pair[0]));
    close(pair[0]);
    close(pair[1]);
}

// A listener run as another user on a loopback port or a unix socket: the
// sender must refuse it before a byte leaves. The child reports its port,
// then the number of bytes it received once its connection ends.
TEST(IPCSender, RefusesAListenerOfAnotherUser)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a listener as another user";
    }
    const std::string reachable = testsupport::TempBaseForOtherUsers();
    if (reachable.empty()) {
        GTEST_SKIP() << testsupport::NoFolderForOtherUsers();
    }
    TempDir dir(reachable);
    chmod(dir.path().c_str(), 0711);  // nobody may reach its own folder inside
    const std::string folder = dir.file("theirs");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    const std::string path = folder + "/ctl.sock";
    for (bool unixSocket : {false, true}) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            alarm(30);  // never outlive the test
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(2);
            }
            int fd = -1;
            if (unixSocket) {
                fd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un a;
                std::memset(&a, 0, sizeof(a));
                a.sun_family = AF_UNIX;
                std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
                if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                    _exit(3);
                }
            } else {
                fd = BindLoopback(0);
            }
            if (fd < 0 || listen(fd, 4) != 0) {
                _exit(3);
            }
            int port = unixSocket ? 0 : PortOf(fd);
            if (write(report[1], &port, sizeof(port)) != sizeof(port)) {
                _exit(4);
            }
            long long got = 0;
            int c = accept(fd, nullptr, nullptr);
            char buf[4096];
            for (ssize_t n; c >= 0 && (n = read(c, buf, sizeof(buf))) > 0;) {
                got += n;
            }
            _exit(write(report[1], &got, sizeof(got)) == sizeof(got) ? 0 : 5);
        }
        close(report[1]);
        int port = -1;
        ASSERT_EQ(read(report[0], &port, sizeof(port)), static_cast<ssize_t>(sizeof(port))) << unixSocket;
        {
            CapturedLog log;
            IPCSender sender;
            int rc = unixSocket ? sender.connect(path) : sender.connect(port);
            EXPECT_EQ(rc, -1) << unixSocket;
            if (rc == 0) {
                PObject req;
                req["password"] = "hunter2";
                sender.send(req);
            }
            sender.close();
            EXPECT_NE(log.text().find("refusing a local listener of user 65534"), std::string::npos) << log.text();
        }
        long long received = -1;
        ASSERT_EQ(read(report[0], &received, sizeof(received)), static_cast<ssize_t>(sizeof(received)));
        EXPECT_EQ(received, 0) << unixSocket;
        close(report[0]);
        EXPECT_EQ(WaitChild(child), 0);
    }
}

namespace {

// How a loopback connection is made: the listener's family and address, the
// connecting socket's family and the address it dials.
struct Route {
    const char* name;
    int listenFamily;
    const char* listenAddr;
    int connectFamily;
    const char* connectAddr;
};

const Route kRoutes[] = {
    {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"},
    {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
    {"IPv4 to a dual-stack listener", AF_INET6, "::", AF_INET, "127.0.0.1"},
    {"IPv4-mapped IPv6 to an IPv4 listener", AF_INET, "127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
};

socklen_t Address(int family, const char* text, int port, sockaddr_storage& sa)
{
    std::memset(&sa, 0, sizeof(sa));
    if (family == AF_INET) {
        sockaddr_in& in = reinterpret_cast<sockaddr_in&>(sa);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, text, &in.sin_addr);
        return sizeof(in);
    }
    sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(sa);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, text, &in6.sin6_addr);
    return sizeof(in6);
}

// A listening socket of the route (any port), and the port; -1 on failure.
int ListenOn(const Route& r, int& port)
{
    int fd = socket(r.listenFamily, SOCK_STREAM, 0);
    int off = 0;
    if (r.listenFamily == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    }
    sockaddr_storage sa;
    socklen_t len = Address(r.listenFamily, r.listenAddr, 0, sa);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port);  // same place in both families
    return fd;
}

int ConnectTo(const Route& r, int port)
{
    int fd = socket(r.connectFamily, SOCK_STREAM, 0);
    sockaddr_storage sa;
    socklen_t len = Address(r.connectFamily, r.connectAddr, port, sa);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Runs `body` in a child process as user `uid` (this one when it is ours);
// the child's status is its result.
template <typename F>
pid_t RunAs(uid_t uid, F body)
{
    pid_t child = fork();
    if (child == 0) {
        alarm(30);  // never outlive the test
        if (uid != geteuid() && (setgid(uid) != 0 || setuid(uid) != 0)) {
            _exit(90);
        }
        _exit(body());
    }
    return child;
}

// Every user a test can be another process of: this one, and nobody when
// running as root.
std::vector<uid_t> Users()
{
    std::vector<uid_t> users = {geteuid()};
    if (geteuid() == 0) {
        users.push_back(kNobody);
    }
    return users;
}

}  // namespace

// The owner of the client behind an accepted loopback connection, on every
// route an IPv4 or IPv6 client can take; once the client's socket is closed
// (lingering in the kernel without a process) nothing proves an owner.
TEST(IPCPeer, OwnerOfTheConnectingSide)
{
    for (const Route& r : kRoutes) {
        for (uid_t user : Users()) {
            int port = 0;
            int fd = ListenOn(r, port);
            ASSERT_GE(fd, 0) << r.name;
            pid_t child = RunAs(user, [&] {
                int c = ConnectTo(r, port);
                char byte;
                // Hold the connection until the listener's side ends it.
                return c >= 0 && read(c, &byte, 1) == 0 ? 0 : 3;
            });
            int accepted = accept(fd, nullptr, nullptr);
            ASSERT_GE(accepted, 0) << r.name;
            uid_t uid = 12345;
            EXPECT_EQ(IPCPeerUid(accepted, uid), 0) << r.name << " " << user;
            EXPECT_EQ(uid, user) << r.name;
            EXPECT_EQ(IPCPeerIsSameUser(accepted), user == geteuid()) << r.name;

            shutdown(accepted, SHUT_WR);
            EXPECT_EQ(WaitChild(child), 0) << r.name;
            EXPECT_EQ(IPCPeerUid(accepted, uid), -1) << r.name << ": the client has closed";
            close(accepted);
            close(fd);
        }
    }
}

// The owner of the listener a connection reached: before it is accepted (the
// listener the kernel queued it for), once accepted, after the listener
// closed with the connection still held, and not at all once both are gone.
// A listener handed to another user's process, which accepts, has two owners
// and is refused.
TEST(IPCPeer, OwnerOfTheListeningSide)
{
    for (const Route& r : kRoutes) {
        for (uid_t user : Users()) {
            for (bool handedOver : {false, true}) {
                if (handedOver && user == geteuid()) {
                    continue;
                }
                // The child listens (or only accepts, from a listener of ours
                // it was handed), then takes one step per byte from the pipe.
                int steps[2];
                int done[2];
                ASSERT_EQ(pipe(steps), 0);
                ASSERT_EQ(pipe(done), 0);
                int port = 0;
                int ours = handedOver ? ListenOn(r, port) : -1;
                int report[2];
                ASSERT_EQ(pipe(report), 0);
                pid_t child = RunAs(user, [&] {
                    int fd = ours >= 0 ? ours : ListenOn(r, port);
                    char step;
                    if (fd < 0 || write(report[1], &port, sizeof(port)) != sizeof(port)) {
                        return 3;
                    }
                    if (read(steps[0], &step, 1) != 1) {
                        return 4;
                    }
                    int accepted = accept(fd, nullptr, nullptr);
                    if (accepted < 0 || write(done[1], "a", 1) != 1 || read(steps[0], &step, 1) != 1) {
                        return 5;
                    }
                    close(fd);
                    return write(done[1], "l", 1) == 1 && read(steps[0], &step, 1) == 1 ? 0 : 6;
                });
                ASSERT_EQ(read(report[0], &port, sizeof(port)), static_cast<ssize_t>(sizeof(port))) << r.name;
                if (ours >= 0) {
                    close(ours);
                }
                const std::string what = std::string(r.name) + " user " + std::to_string(user) +
                                         (handedOver ? " handed our listener" : "");
                int c = ConnectTo(r, port);
                ASSERT_GE(c, 0) << what;
                uid_t expected = handedOver ? geteuid() : user;
                uid_t uid = 12345;
                EXPECT_EQ(IPCListenerUid(c, uid), 0) << what << ": queued";
                EXPECT_EQ(uid, expected) << what;

                char ack;
                ASSERT_EQ(write(steps[1], "s", 1), 1);
                ASSERT_EQ(read(done[0], &ack, 1), 1);
                uid = 12345;
                EXPECT_EQ(IPCListenerUid(c, uid), handedOver ? -1 : 0) << what << ": accepted";
                EXPECT_EQ(IPCListenerIsSameUser(c), !handedOver && user == geteuid()) << what;
                if (!handedOver) {
                    EXPECT_EQ(uid, user) << what;
                }

                ASSERT_EQ(write(steps[1], "s", 1), 1);
                ASSERT_EQ(read(done[0], &ack, 1), 1);
                uid = 12345;
                EXPECT_EQ(IPCListenerUid(c, uid), 0) << what << ": the listener has closed since";
                EXPECT_EQ(uid, user) << what;

                ASSERT_EQ(write(steps[1], "s", 1), 1);
                EXPECT_EQ(WaitChild(child), 0) << what;
                EXPECT_EQ(IPCListenerUid(c, uid), -1) << what << ": all gone";
                close(c);
                for (int p : {steps[0], steps[1], done[0], done[1], report[0], report[1]}) {
                    close(p);
                }
            }
        }
    }
}

// A process forked after asking keeps asking on a socket of its own: on a
// shared one the kernel's answers could reach the other process. Parent and
// child ask about different connections, so a crossed answer shows.
TEST(IPCPeer, AForkedChildAsksOnItsOwn)
{
    int port = 0;
    int fd = ListenOn(kRoutes[0], port);
    ASSERT_GE(fd, 0);
    int ours = ConnectTo(kRoutes[0], port);
    int acceptedOurs = accept(fd, nullptr, nullptr);
    int theirs = ConnectTo(kRoutes[0], port);  // its far end is the listener's
    int acceptedTheirs = accept(fd, nullptr, nullptr);
    uid_t uid = 0;
    ASSERT_EQ(IPCPeerUid(acceptedOurs, uid), 0);
    // Asked from the accepting side, and from the connecting side of the
    // other connection: two questions with two answers (the client's port
    // and the listener's port).
    auto askMany = [](int asked, bool listenerSide) {
        int wrong = 0;
        for (int i = 0; i < 3000; ++i) {
            uid_t u = 12345;
            int rc = listenerSide ? IPCListenerUid(asked, u) : IPCPeerUid(asked, u);
            wrong += rc != 0 || u != geteuid() ? 1 : 0;
        }
        return wrong;
    };
    pid_t child = RunAs(geteuid(), [&] { return askMany(theirs, true) == 0 ? 0 : 3; });
    EXPECT_EQ(askMany(acceptedOurs, false), 0);
    EXPECT_EQ(WaitChild(child), 0);
    for (int f : {ours, acceptedOurs, theirs, acceptedTheirs, fd}) {
        close(f);
    }
}

// Thousands of closed connections lingering in TIME_WAIT, among them the
// very ends of a connection whose client went away, change no answer: each
// lookup asks the kernel for one socket, never for the table. (What it costs
// with many sockets is measured in bench/libipc_peer.cpp.)
TEST(IPCPeer, ThousandsOfLingeringSockets)
{
    int port = 0;
    const Route& v4 = kRoutes[0];
    int fd = ListenOn(v4, port);
    ASSERT_GE(fd, 0);
    // The client closes first, so its end lingers in TIME_WAIT.
    for (int i = 0; i < 3000; ++i) {
        int c = ConnectTo(v4, port);
        ASSERT_GE(c, 0) << i;
        int a = accept(fd, nullptr, nullptr);
        close(c);
        close(a);
    }
    int c = ConnectTo(v4, port);
    int accepted = accept(fd, nullptr, nullptr);
    uid_t uid = 12345;
    EXPECT_EQ(IPCPeerUid(accepted, uid), 0);
    EXPECT_EQ(uid, geteuid());
    uid = 12345;
    EXPECT_EQ(IPCListenerUid(c, uid), 0);
    EXPECT_EQ(uid, geteuid());
    // The client's end in TIME_WAIT: the kernel still knows the socket, but
    // no process holds it.
    close(c);
    shutdown(accepted, SHUT_WR);
    EXPECT_EQ(IPCPeerUid(accepted, uid), -1);
    EXPECT_FALSE(IPCPeerIsSameUser(accepted));
    close(accepted);

    // A whole exchange still passes.
    IPCListener listener;
    int lport = listener.prepare(0);
    ASSERT_GT(lport, 0);
    std::thread client([lport] {
        IPCSender sender;
        PObject req;
        req["action"] = "get_status";
        EXPECT_EQ(sender.connect(lport), 0);
        EXPECT_EQ(sender.send(req), 0);
    });
    ASSERT_TRUE(listener.isReady());
    int served = listener.accept();
    ASSERT_GE(served, 0);
    {
        IPCSender server;
        ASSERT_EQ(server.assign(served), 0);
        PObject got;
        EXPECT_EQ(server.recv(got), 0);
        EXPECT_EQ(Str(got["action"].asString()), "get_status");
    }
    client.join();
    close(fd);
}
