// Test peers for the proxy library (see proxy_peers.h).
#include "proxy_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "VantProxyAuth.h"
#include "other_user_folder.h"
#include "remove_tree.h"

namespace proxytest {

TempDir::TempDir()
{
    const char* tmp_base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, since it would otherwise put the folder directly under the
    // root directory.
    std::string base = tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp";
    // Proxies drop root for an unprivileged user that must reach and write
    // here, through a private TMPDIR too.
    if (geteuid() == 0) {
        base = testsupport::TempBaseForOtherUsers();
        if (base.empty()) {
            std::fprintf(stderr, "%s\n", testsupport::NoFolderForOtherUsers());
            base = "/tmp";
        }
    }
    std::string tmpl = base + "/vantproxy_test.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a mutable buffer rather
    // than a constant string.
    path_ = mkdtemp(&tmpl[0]);
    // mkdtemp creates the folder with mode 0700. chmod ignores the umask, so other users really do
    // get write access here.
    chmod(path_.c_str(), 0777);
}

TempDir::~TempDir()
{
    testsupport::RemoveTree(path_);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const
{
    std::string p = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the content is
    // on disk before the path is returned. An existing file of that name is replaced.
    std::ofstream(p) << content;
    chmod(p.c_str(), 0644);
    return p;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, bool capture_stdout, const std::string& log_file)
{
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the exec'd program. The dup2 copy on descriptor 1
    // does not inherit the flag, so only that one survives.
    if (capture_stdout && pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Parent and child both set the group, so it exists whichever of them runs first, and Kill
        // can signal it as soon as Start returns.
        setpgid(0, 0);
        // A test that dies without its destructors takes the peer along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come. The
        // changed parent pid reveals that case.
        if (getppid() != parent)
            _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        // Append mode keeps the output of earlier attempts when a caller starts the peer again
        // with the same log file.
        int log = log_file.empty() ? devnull : open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(capture_stdout ? fds[1] : log, 1);
        dup2(log, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent. Start has
        // already returned true by the time exec can fail, so callers notice only through end of
        // file in ReadLine or a WaitForPort timeout.
        _exit(127);
    }
    setpgid(pid, pid);
    pid_ = pid;
    if (capture_stdout) {
        // While the parent held its own write end, read would never report end of file after the
        // child exits.
        close(fds[1]);
        out_fd_ = fds[0];
    }
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Buffered text is searched before any waiting, because one read can bring several lines.
        // With "a\nb" pending, this call returns "a" and leaves "b" for a later read to complete.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        // Recomputed on each pass, so output arriving in pieces cannot stretch the total wait.
        // Less than a millisecond left truncates to 0 and counts as a timeout.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || out_fd_ < 0)
            return false;
        struct pollfd pfd = {out_fd_, POLLIN, 0};
        if (poll(&pfd, 1, left) <= 0)
            return false;
        char buf[512];
        ssize_t n = read(out_fd_, buf, sizeof(buf));
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::Kill()
{
    if (pid_ > 0) {
        // The negative pid addresses the whole group, which includes helpers the peer has started.
        // The second kill reaches the child even if it is not in that group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        // Reaping leaves no zombie. Resetting pid_ afterwards makes a repeated call harmless, such
        // as the destructor following an explicit Kill.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
}

int LoopbackSocket(int* port, int listen_backlog)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The port in the zeroed address is 0, so bind lets the kernel choose. getsockname then
    // overwrites the address with the port actually assigned.
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &len) != 0 ||
        (listen_backlog >= 0 && listen(fd, listen_backlog) != 0)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int FreePort()
{
    int port = -1;
    int s = LoopbackSocket(&port, -1);
    if (s >= 0)
        close(s);
    return port;
}

bool WaitForPort(int port, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The deadline is checked before each attempt, so a timeout of 0 returns false without trying
    // to connect.
    while (std::chrono::steady_clock::now() < deadline) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        std::memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0;
        close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

namespace {

// One key and certificate for every TLS server of the process: no test
// tells servers apart by their key, and an RSA key costs a good part of a
// second.
struct TlsIdentity {
    // Members are initialised in declaration order: the folder must come first, then the two
    // paths, then the command that uses them.
    TempDir dir;
    std::string key = dir.path() + "/server.key";
    std::string cert = dir.path() + "/server.pem";
    bool ok = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout '" + key +
                           "' -out '" + cert + "' >/dev/null 2>&1")
                              .c_str()) == 0;
};

}  // namespace

bool TlsServer::Start()
{
    // Built once, on the first call, and kept until the process exits. A failed key generation is
    // remembered too, so later calls return false at once.
    static const TlsIdentity identity;
    if (!identity.ok)
        return false;
    const std::string& key = identity.key;
    const std::string& cert = identity.cert;
    // Port 0 lets the server bind a free port itself, so no retry loop is needed. Its stdout is
    // captured because the port is announced there.
    if (!proc_.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"}, true))
        return false;
    std::string line;
    while (proc_.ReadLine(line, 30000)) {
        if (line.compare(0, 7, "ACCEPT ") == 0) {
            port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            return port_ > 0 && WaitForPort(port_, 30000);
        }
    }
    return false;
}

bool Tinyproxy::Start(const TempDir& dir, const std::string& user, const std::string& password)
{
    // The port comes from a configuration file and is free only until someone else binds it, so a
    // peer that does not come up is retried on a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        std::string conf = dir.Write("tinyproxy.conf",
                                     "User nobody\nGroup nogroup\nPort " + std::to_string(port_) +
                                         "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nMaxClients 50\n"
                                         "PidFile \"" + dir.path() + "/tinyproxy.pid\"\n"
                                         "BasicAuth " + user + " " + password + "\n");
        if (!proc_.Start({"tinyproxy", "-d", "-c", conf}, false, dir.path() + "/tinyproxy.out"))
            return false;
        if (WaitForPort(port_, 15000))
            return true;
        // Start overwrites the stored pid, so the failed process must be killed and reaped before
        // the next attempt.
        proc_.Kill();
    }
    return false;
}

bool Squid::Start(const TempDir& dir, const std::string& user, const std::string& password, bool ntlm, bool basic)
{
    std::string hash_cmd = "openssl passwd -1 '" + password + "'";
    FILE* p = popen(hash_cmd.c_str(), "r");
    if (!p)
        return false;
    char hash[256] = {0};
    if (!std::fgets(hash, sizeof(hash), p)) {
        pclose(p);
        return false;
    }
    pclose(p);
    // fgets keeps the newline that ends the hash, and that newline also ends the user's line in
    // the password file.
    std::string passwd = dir.Write("passwd", user + ":" + std::string(hash));
    // Names squid may look up come from this file, never from a resolver.
    std::string hosts = dir.Write("hosts", "127.0.0.1 localhost loftra-test\n");
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        std::string d = dir.path();
        std::string conf = "http_port 127.0.0.1:" + std::to_string(port_) + "\n" +
                           "pid_filename " + d + "/squid.pid\n" + "cache_log " + d + "/cache.log\n" +
                           "access_log none\ncache deny all\ncache_mem 8 MB\ncoredump_dir " + d + "\n" +
                           "shutdown_lifetime 0 seconds\npinger_enable off\nnetdb_filename none\n" +
                           // Name lookups, if any, stay on this machine.
                           "visible_hostname loftra-test\ndns_nameservers 127.0.0.1\nhosts_file " + hosts + "\n" +
                           "cache_effective_user proxy\n";
        if (basic)
            conf += "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + passwd +
                    "\nauth_param basic children 2\nauth_param basic realm loftra-test\n";
        if (ntlm)
            conf += "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 2\n";
        // The rules are tried in order and the first match decides, so the final deny only catches
        // requests that did not authenticate.
        conf += "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
        std::string file = dir.Write("squid.conf", conf);
        // With -N squid stays in the foreground, so the pid held by proc_ is squid itself.
        if (!proc_.Start({"squid", "-N", "-f", file}, false, d + "/squid.out"))
            return false;
        if (WaitForPort(port_, 30000))
            return true;
        proc_.Kill();
    }
    return false;
}

bool TlsRoundTrip(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    // The SSL calls below are not retried, so a non-blocking descriptor would make the handshake
    // fail as soon as it had to wait. The timeouts limit each single send or receive, not the
    // whole exchange.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct timeval tv = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    // SSL_set_fd does not take ownership, so the descriptor is still open after SSL_free and
    // remains the caller's to close.
    SSL_set_fd(ssl, fd);
    bool ok = false;
    if (SSL_connect(ssl) == 1) {
        const char req[] = "GET / HTTP/1.0\r\n\r\n";
        // The length leaves out the terminating null byte of the array.
        if (SSL_write(ssl, req, sizeof(req) - 1) > 0) {
            std::string reply;
            char buf[4096];
            int n;
            while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0 && reply.size() < 65536)
                reply.append(buf, static_cast<size_t>(n));
            // Only the first 15 characters are compared; a shorter or empty reply does not match.
            ok = reply.compare(0, 15, "HTTP/1.0 200 ok") == 0;
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return ok;
}

namespace {

// The callback receives no context pointer, so captured lines live in globals shared by all
// LogCapture objects. The mutex lets messages arrive on other threads while a test reads them.
std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;

void CaptureCallback(int /*level*/, const char* /*component*/, const char* format, va_list args)
{
    char buf[16384];
    // Messages longer than 16383 characters are cut off, and the result is still null-terminated.
    vsnprintf(buf, sizeof(buf), format, args);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.push_back(buf);
}

}  // namespace

LogCapture::LogCapture()
{
    {
        // Old lines are cleared before the callback is installed, so no new message is lost. The
        // inner scope releases the lock first, because a message logged during the installation
        // would need it.
        std::lock_guard<std::mutex> lock(g_log_mutex);
        g_log_lines.clear();
    }
    VANTProxyInitLogger(CaptureCallback);
}

LogCapture::~LogCapture()
{
    VANTProxyInitLogger(nullptr);
    // The library's own account of a failure is the best clue.
    if (::testing::Test::HasFailure())
        for (const std::string& l : Lines())
            std::fprintf(stderr, "proxy log: %s", l.c_str());
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // Returns a copy made under the lock, so callers can loop over it while new messages are still
    // being added.
    return g_log_lines;
}

bool LogCapture::Contains(const std::string& text) const
{
    for (const std::string& l : Lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace proxytest
