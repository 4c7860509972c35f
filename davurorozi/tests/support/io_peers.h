// Test helpers for the I/O tests: temporary folders, real peer processes
// (openssl, socat, python3) that are always killed, loopback listeners and
// certificates made with the openssl tool.
#ifndef DAVURUROZI_TESTS_IO_PEERS_H
#define DAVURUROZI_TESTS_IO_PEERS_H

#include <sys/types.h>

#include <string>

namespace iotest {

// A fresh folder under $TMPDIR (or /tmp), removed with its content at exit of
// the owning object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; its exit status (-1 when it did not exit normally).
int Run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string Capture(const std::string& command);

// Stands for a standard input that stays open, without data, while the peer runs.
extern const char* const kOpenStdin;

// A peer process started as `sh -c "exec <command>"`, its standard output and
// error going to `log`. The destructor kills it (TERM, then KILL) and reaps it.
class Peer {
public:
    Peer(const std::string& command, const std::string& log, const std::string& stdin_path = "/dev/null");
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    pid_t pid() const { return pid_; }
    // Exit status once the peer ended by itself within `seconds`, else -1.
    int Wait(int seconds);
    void Kill();
    std::string Log() const;
    // Waits until the log holds `marker` followed by a port number; the port or -1.
    int WaitForPort(const std::string& marker, int seconds);

private:
    pid_t pid_ = -1;
    int stdin_writer_ = -1;
    std::string log_;
};

// A listening TCP socket on 127.0.0.1 with a kernel-chosen port.
int ListenLoopback(int* port, int backlog = 16);
// Accepts one connection within `seconds`; the descriptor or -1. A peer that
// never comes fails the test instead of hanging it.
int AcceptWithin(int listener, int seconds);
// A TCP socket bound to 127.0.0.1 without listening: connects to its port are
// refused, and no other process can take the port while it is open.
int RefusingLoopback(int* port);

// Certificates of the trust tests (RSA 2048, SHA-256): a CA, a server
// certificate for server.test issued by it, a second one with another key
// (a changed certificate) and a self-signed one for server.test.
struct Certs {
    std::string ca;
    std::string server_cert, server_key;
    std::string other_cert, other_key;
    std::string self_cert, self_key;
};
// Made once per process in a folder that lives until exit; null on failure.
const Certs* TestCerts();
// The signature value `openssl x509 -noout -text` prints, blanks and line
// breaks removed.
std::string OpensslSignatureText(const std::string& cert_path);

// Writes `size` bytes of a fixed pseudo-random pattern.
bool WritePatternFile(const std::string& path, size_t size, unsigned seed);
bool FilesEqual(const std::string& a, const std::string& b);  // cmp
long long FileSize(const std::string& path);

}  // namespace iotest

#endif
