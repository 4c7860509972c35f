// Test peers for the proxy library: child processes (openssl s_server,
// tinyproxy, squid) on loopback ports, killed with their process group when
// the owning object goes away, plus small socket and log helpers.
#ifndef LOFTRA_VANTPROXY_TEST_PEERS_H
#define LOFTRA_VANTPROXY_TEST_PEERS_H

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace proxytest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// A child in its own process group; the destructor kills the group.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Starts argv; with capture_stdout, stdout is readable through ReadLine.
    bool Start(const std::vector<std::string>& argv, bool capture_stdout, const std::string& log_file = "");
    // One line of the child's stdout, waiting at most timeout_ms.
    bool ReadLine(std::string& line, int timeout_ms);
    void Kill();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

// A TCP socket on a kernel-chosen loopback port. With listen_backlog < 0 it
// only stays bound: connects are refused and nobody else can take the port.
// The descriptor, or -1 (port untouched).
int LoopbackSocket(int* port, int listen_backlog);
// A port that was free a moment ago (bind to 0, read it, close).
int FreePort();
// True once something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeout_ms);

// openssl s_server -www on a loopback port with the process's self-signed
// certificate (made at the first start).
class TlsServer {
public:
    bool Start();
    int port() const { return port_; }

private:
    ChildProcess proc_;
    int port_ = -1;
};

// tinyproxy with BasicAuth user/password.
class Tinyproxy {
public:
    bool Start(const TempDir& dir, const std::string& user, const std::string& password);
    int port() const { return port_; }

private:
    ChildProcess proc_;
    int port_ = -1;
};

// squid with basic_ncsa_auth (user/password) and ntlm_fake_auth.
class Squid {
public:
    bool Start(const TempDir& dir, const std::string& user, const std::string& password, bool ntlm, bool basic);
    int port() const { return port_; }

private:
    ChildProcess proc_;
    int port_ = -1;
};

// TLS handshake over fd (any certificate) and one "GET /" to s_server -www;
// true when its status page came back.
bool TlsRoundTrip(int fd);

// Collects every message of the proxy library's log callback.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines() const;
    bool Contains(const std::string& text) const;
};

}  // namespace proxytest

#endif  // LOFTRA_VANTPROXY_TEST_PEERS_H
