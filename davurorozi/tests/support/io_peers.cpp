// Test peers and fixtures for the I/O tests.
#include "io_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "remove_tree.h"

namespace iotest {

// Peer's constructor compares this by content, so any string equal to it selects the pipe and a
// file of that name can't serve as standard input.
const char* const kOpenStdin = "|";

namespace {

// Wraps an argument for the shell. Nothing is special inside single quotes except the quote
// itself, so each one closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

void SleepMs(int ms) {
    // tv_nsec must stay below one second, hence the split: 1500 ms gives 1 s and 500000000 ns. A
    // signal can end the sleep early, which the polling loops here tolerate.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/loftra-io-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    // On failure path_ stays empty, which tells the destructor that there is nothing to remove.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) {
        path_ = buf.data();
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        testsupport::RemoveTree(path_);
    }
}

int Run(const std::string& command) {
    int status = system(command.c_str());
    // A command killed by a signal has no exit status and counts as -1, like a failure to start
    // the shell at all.
    if (status == -1 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    // Reads until end of file, so embedded zero bytes survive. The command's exit status is
    // dropped: a failing command yields whatever it printed before.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

Peer::Peer(const std::string& command, const std::string& log, const std::string& stdin_path) : log_(log) {
    int pipe_fds[2] = {-1, -1};
    // The pipe must exist before fork so that both processes inherit it. The parent keeps the
    // write end and never writes, so the peer's reads block instead of meeting end of file.
    if (stdin_path == kOpenStdin && pipe(pipe_fds) != 0) {
        pipe_fds[0] = pipe_fds[1] = -1;
    }
    pid_ = fork();
    if (pid_ == 0) {
        int in = pipe_fds[0] >= 0 ? pipe_fds[0] : open(stdin_path.c_str(), O_RDONLY);
        if (pipe_fds[1] >= 0) {
            // A write end left open in the child would keep its own standard input from ever
            // reaching end of file, even after Kill closes the parent's end.
            close(pipe_fds[1]);
        }
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) {
            dup2(in, 0);
        }
        if (out >= 0) {
            // Both descriptors share one open file and thus one offset, so output and errors
            // interleave in the log instead of overwriting each other.
            dup2(out, 1);
            dup2(out, 2);
        }
        // With exec the command replaces the shell and keeps its pid, so the signals sent by Kill
        // reach the peer itself.
        std::string exec = "exec " + command;
        execl("/bin/sh", "sh", "-c", exec.c_str(), static_cast<char*>(nullptr));
        // Reached only when the shell can't be started. _exit skips the exit handlers copied from
        // the parent; a plain exit would run static destructors here, including the one that
        // deletes the folder of TestCerts.
        _exit(127);
    }
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
    }
    stdin_writer_ = pipe_fds[1];
}

Peer::~Peer() { Kill(); }

void Peer::Kill() {
    // Closing the pipe first gives a peer that waits on its input an end of file, a chance to
    // finish before the signal.
    if (stdin_writer_ >= 0) {
        close(stdin_writer_);
        stdin_writer_ = -1;
    }
    // Covers a failed fork as well as a peer already reaped by Wait or an earlier Kill, so
    // repeated calls do nothing.
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    // 100 rounds of 20 ms allow about 2 s for a clean end before SIGKILL. The blocking waitpid
    // after it leaves no zombie.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        SleepMs(20);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int Peer::Wait(int seconds) {
    if (pid_ <= 0) {
        return -1;
    }
    // 50 rounds of 20 ms make one second. On timeout the peer keeps running and pid_ is kept, so a
    // later Wait or Kill still works.
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the pid may be given to another process; clearing it keeps the
            // destructor from signalling a stranger.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        SleepMs(20);
    }
    return -1;
}

std::string Peer::Log() const {
    // Reads the whole log afresh on each call; a log that can't be opened gives an empty string.
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Peer::WaitForPort(const std::string& marker, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        std::string log = Log();
        size_t at = log.find(marker);
        if (at != std::string::npos) {
            size_t p = at + marker.size();
            size_t end = p;
            while (end < log.size() && log[end] >= '0' && log[end] <= '9') {
                ++end;
            }
            // A byte must follow the digits, since the peer may be caught halfway through writing
            // the number. With marker "port " and log "port 44", end equals the size 7 and the
            // loop waits; "port 4433" plus a line break returns 4433.
            if (end > p && end < log.size()) {
                return atoi(log.substr(p, end - p).c_str());
            }
        }
        SleepMs(20);
    }
    return -1;
}

// A TCP socket bound to a free loopback port, listening or (for a port
// that refuses connections) not.
static int BoundLoopback(int* port, bool listening, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port. getsockname must come after bind to read the
    // choice back, and *port is set only on success. The caller owns the returned descriptor.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (listening && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

int ListenLoopback(int* port, int backlog) { return BoundLoopback(port, true, backlog); }

int AcceptWithin(int listener, int seconds) {
    struct pollfd p = {listener, POLLIN, 0};
    int r;
    // A signal such as SIGCHLD from an ending peer may interrupt poll, which is no verdict on the
    // connection, so the wait is repeated. A timeout gives r == 0 and thus -1.
    do {
        r = poll(&p, 1, seconds * 1000);
    } while (r < 0 && errno == EINTR);
    return r == 1 ? accept(listener, nullptr, nullptr) : -1;
}

int RefusingLoopback(int* port) { return BoundLoopback(port, false, 0); }

const Certs* TestCerts() {
    static TempDir dir;  // removed at exit: the certificates are shared until then
    // The initialiser runs once, so a failure is remembered too: later calls return null without
    // trying again.
    static Certs* certs = [] {
        const std::string d = dir.path();
        auto f = [&](const char* name) { return d + "/" + name; };
        std::string q = Quote(d);
        // The steps are joined with &&, so the first failing one makes Run non-zero. The CA must
        // come first because it signs both server certificates, and ext.cnf before them because it
        // supplies their names. The parentheses let one redirection silence every step.
        std::string cmd =
            "(cd " + q +
            " && openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 30 -keyout ca.key -out ca.pem"
            " -subj '/CN=Loftra Test CA' -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign"
            " && printf 'subjectAltName=DNS:server.test,DNS:alt.server.test\\nbasicConstraints=CA:FALSE\\n' > ext.cnf"
            " && openssl req -newkey rsa:2048 -sha256 -nodes -keyout server.key -out server.csr"
            " -subj '/CN=server.test'"
            " && openssl x509 -req -sha256 -days 30 -in server.csr -CA ca.pem -CAkey ca.key"
            " -CAcreateserial -extfile ext.cnf -out server.pem"
            " && openssl req -newkey rsa:2048 -sha256 -nodes -keyout other.key -out other.csr"
            " -subj '/CN=server.test'"
            " && openssl x509 -req -sha256 -days 30 -in other.csr -CA ca.pem -CAkey ca.key"
            " -CAcreateserial -extfile ext.cnf -out other.pem"
            " && openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 30 -keyout self.key -out self.pem"
            " -subj '/CN=server.test' -addext subjectAltName=DNS:server.test"
            ") >/dev/null 2>&1";
        if (Run(cmd) != 0) {
            return static_cast<Certs*>(nullptr);
        }
        Certs* c = new Certs;
        c->ca = f("ca.pem");
        c->server_cert = f("server.pem");
        c->server_key = f("server.key");
        c->other_cert = f("other.pem");
        c->other_key = f("other.key");
        c->self_cert = f("self.pem");
        c->self_key = f("self.key");
        return c;
    }();
    return certs;
}

std::string OpensslSignatureText(const std::string& cert_path) {
    std::string text = Capture("openssl x509 -noout -text -in " + Quote(cert_path));
    // The last occurrence is taken because text printed earlier, such as a name, could hold the
    // same words.
    size_t at = text.rfind("Signature Value:");
    if (at == std::string::npos) {
        return std::string();
    }
    std::string out;
    // Starts at the end of the heading line and stops at the first byte that is neither blank,
    // lower-case hex nor colon. Colons stay: "ab:cd:" and "ef" on two lines give "ab:cd:ef".
    for (size_t i = text.find('\n', at); i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\n' || c == '\t') {
            continue;
        }
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':';
        if (!hex) {
            break;
        }
        out += c;
    }
    return out;
}

bool WritePatternFile(const std::string& path, size_t size, unsigned seed) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    std::vector<unsigned char> buf(65536);
    // Seed 0 starts at 1, as a xorshift state of 0 would yield zeros only. The state runs on
    // across chunks, so equal seeds give equal bytes and a shorter file is a prefix of a longer
    // one.
    uint32_t x = seed * 2654435761u + 1;
    size_t left = size;
    while (left > 0) {
        size_t n = std::min(left, buf.size());
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            buf[i] = static_cast<unsigned char>(x);
        }
        if (fwrite(buf.data(), 1, n, f) != n) {
            fclose(f);
            return false;
        }
        left -= n;
    }
    // Buffered bytes may reach the disk only at fclose, so its result decides whether the file is
    // complete.
    return fclose(f) == 0;
}

bool FilesEqual(const std::string& a, const std::string& b) {
    // cmp exits with 0 for equal files, 1 for different ones and above 1 on trouble, so a missing
    // file counts as not equal.
    return Run("cmp -s " + Quote(a) + " " + Quote(b)) == 0;
}

long long FileSize(const std::string& path) {
    struct stat st;
    // -1 tells a failed stat from an empty file, which gives 0.
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace iotest
