// The socket device: a stream socket descriptor with a connect that honours a
// time-out and a caller's abort flag, and waits that never block without
// bound. Writes never raise SIGPIPE: a closed peer is an error return.
//
// Thread safety: none, except the abort flag: an int the caller owns that
// another thread may set; it is read before each connect attempt and each
// 0.8 s connect slice.
#ifndef DAVURUROZI_IO_SOCKET_H
#define DAVURUROZI_IO_SOCKET_H

#include "io_buffered.h"
#include "qor_abort.h"

namespace qor {

class Socket : public IOBase {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() override;  // never closes: the descriptor is not owned

    int read(void* buf, size_t n) override;         // recv
    int write(const void* buf, size_t n) override;  // send, no SIGPIPE, never blocks (EAGAIN)
    int sync() override;
    int close() override;
    // Waits with poll(), so any descriptor number works. 1 ready (or the peer
    // hung up / the socket has an error the next read or write reports),
    // 0 timed out, -1 error.
    int select(Mode mode, int seconds) override;
    IOBase* clone() const override;

    int shutdown();
    int setBlocking(bool blocking);
    int setLinger(int seconds);
    void assign(int fd) { fd_ = fd; }
    int fd() const { return fd_; }
    bool isValid() const { return fd_ != -1; }
    int error() const;  // the current errno

    // A new connected descriptor, or -1. `seconds` 0 connects blocking and
    // leaves the socket blocking; otherwise the socket stays non-blocking.
    static int connectIPv4(const char* host, int port, int seconds, int* abort_flag);
    static int connectIPv6(const char* host, int port, int seconds, int* abort_flag);
    // Steps of the two above: 0 or -1.
    static int connect(int fd, const char* host, int port, int seconds, int* abort_flag);
    static int waitConnect(int fd, int seconds, int* abort_flag);
    static int _setBlocking(int fd, bool blocking);
    static int _close(int fd);

private:
    int fd_ = -1;
};

// A new Socket on a fresh IPv4 stream socket, or null.
Socket* CreateSocket(bool blocking, int linger_seconds);

// Blocks SIGPIPE on this thread for its lifetime and swallows a SIGPIPE that
// the guarded call raised, for calls that cannot take MSG_NOSIGNAL (sendfile).
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    bool was_pending_ = false;
    bool blocked_ = false;
};

}  // namespace qor

#endif
