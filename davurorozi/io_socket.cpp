// The socket device and the timed, abortable connect.
#include "io_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace qor {

namespace {

// Wraps a stream descriptor in the device interface and builds connected descriptors for callers.
// Connecting runs in layers: the family functions create a socket, ConnectSet resolves the host
// and tries its addresses in turn, and waitConnect polls a pending connect in short slices so that
// the abort flag is seen between them. The blocking mode must match the time-out before the
// connect starts, since only a non-blocking connect reaches the sliced wait. Failures are reported
// as -1 or null, with details generally left in errno. SigpipeGuard stands apart and holds back
// SIGPIPE on the calling thread during a guarded call.
const int kConnectSliceMs = 800;
// The same slice in microseconds, the unit waitConnect adds up in; the two constants must change
// together.
const int64_t kConnectSliceUs = 800000;

}  // namespace

Socket::~Socket() = default;

int Socket::read(void* buf, size_t n) {
    // The length is capped at INT_MAX so that the count fits the int result; larger requests
    // simply come back short. 0 means the peer ended the stream.
    return static_cast<int>(::recv(fd_, buf, std::min<size_t>(n, INT_MAX), 0));
}

int Socket::write(const void* buf, size_t n) {
    // Never blocks, whatever the descriptor's mode: the buffered writer
    // waits for room itself, with its time-out and abort flag.
    return static_cast<int>(::send(fd_, buf, std::min<size_t>(n, INT_MAX), MSG_NOSIGNAL | MSG_DONTWAIT));
}

int Socket::sync() { return ::fsync(fd_); }

int Socket::close() {
    int r = ::close(fd_);
    // Forgotten even when close fails, so this object cannot close a number the system has since
    // reused. Clones still hold the old number.
    fd_ = -1;
    return r;
}

int Socket::select(Mode mode, int seconds) {
    struct pollfd p;
    p.fd = fd_;
    p.events = 0;
    p.revents = 0;
    if (mode & MODE_READ) {
        p.events |= POLLIN;
    }
    if (mode & MODE_WRITE) {
        p.events |= POLLOUT;
    }
    // Negative seconds wait without limit. Above 2147483 seconds the multiplication would overflow
    // an int, so the wait is capped at INT_MAX milliseconds.
    int timeout_ms = seconds < 0 ? -1 : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) {
        return r;
    }
    // poll counts a descriptor that is not open as ready, so it has to be turned into an error
    // here.
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // Hang-up and errors are handed to the next read or write, which reports
    // end of stream or the socket's error with its own errno.
    return 1;
}

// The copy shares the descriptor number, with no dup: closing through either object closes it for
// both. The caller deletes the copy.
IOBase* Socket::clone() const { return new Socket(fd_); }

int Socket::shutdown() { return ::shutdown(fd_, SHUT_RDWR); }

int Socket::setBlocking(bool blocking) { return _setBlocking(fd_, blocking); }

int Socket::setLinger(int seconds) {
    struct linger l;
    // Lingering is switched on for every value, so 0 does not turn it off: close then drops unsent
    // data and resets the connection.
    l.l_onoff = 1;
    l.l_linger = seconds;
    return setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) == 0 ? 0 : -1;
}

int Socket::error() const { return errno; }

int Socket::_setBlocking(int fd, bool blocking) {
    // The current flags are read first so that only O_NONBLOCK changes.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : -1;
}

int Socket::_close(int fd) { return ::close(fd); }

// Waits for a connect already under way on a non-blocking descriptor. The descriptor stays open on
// failure; closing it is the caller's part.
int Socket::waitConnect(int fd, int seconds, int* abort_flag) {
    int64_t elapsed = 0;
    // Widened before multiplying: 3000 seconds is 3000000000 microseconds, too many for a 32-bit
    // int.
    const int64_t limit = static_cast<int64_t>(seconds) * 1000000;
    for (;;) {
        if (AbortFlagSet(abort_flag)) {
            return -1;
        }
        struct pollfd p;
        p.fd = fd;
        p.events = POLLOUT;
        p.revents = 0;
        int r = ::poll(&p, 1, kConnectSliceMs);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            // Time is counted in whole slices, so the limit rounds up: with 1 second, the first
            // slice gives 800000, below 1000000, and the second gives 1600000 and ends the wait
            // after about 1.6 s.
            elapsed += kConnectSliceUs;
            if (elapsed >= limit) {
                errno = ETIMEDOUT;
                return -1;
            }
            continue;
        }
        // Writable with no error or hang-up: connected. The kernel flags a
        // failed connect with both, and only then is its error asked.
        if (p.revents == POLLOUT) {
            return 0;
        }
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            return -1;
        }
        if (err != 0) {
            // SO_ERROR hands over the connect's own failure, which is put in errno so callers find
            // it where a blocking connect would leave it.
            errno = err;
            return -1;
        }
        // No stored error, yet the socket is not writable or is flagged bad: still a failure, and
        // errno needs some value.
        if (!(p.revents & POLLOUT) || (p.revents & (POLLERR | POLLNVAL))) {
            errno = ECONNREFUSED;
            return -1;
        }
        return 0;
    }
}

// False, with errno EINVAL, for a target no connect can reach.
static bool ValidTarget(const char* host, int port) {
    // A null host must be stopped here, because getaddrinfo would take it to mean the loopback
    // address.
    if (host == nullptr || port < 0 || port > 65535) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Connects `fd` to a valid target, `fd` already blocking when `seconds` is
// 0 and non-blocking otherwise.
static int ConnectSet(int fd, const char* host, int port, int seconds, int* abort_flag) {
    char service[16];
    snprintf(service, sizeof(service), "%d", port);
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is already a decimal number, so no service name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || list == nullptr) {
        // getaddrinfo reports through its own return codes, so errno is set here for callers that
        // read it.
        errno = EHOSTUNREACH;
        return -1;
    }
    int result = -1;
    for (struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        // Also ends the loop after a wait that was aborted, before the next address is tried.
        if (AbortFlagSet(abort_flag)) {
            result = -1;
            break;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            result = 0;
            break;
        }
        // Only a non-blocking connect gets here. Each address has its own full time-out, so a host
        // with several addresses can take a multiple of it.
        if (errno == EINPROGRESS) {
            result = Socket::waitConnect(fd, seconds, abort_flag);
            if (result == 0) {
                break;
            }
        } else {
            result = -1;
        }
    }
    freeaddrinfo(list);
    return result;
}

int Socket::connect(int fd, const char* host, int port, int seconds, int* abort_flag) {
    // The target is checked first, so a bad one leaves the descriptor's mode unchanged. On failure
    // the descriptor stays open for the caller.
    if (!ValidTarget(host, port) || _setBlocking(fd, seconds == 0) != 0) {
        return -1;
    }
    return ConnectSet(fd, host, port, seconds, abort_flag);
}

static int ConnectFamily(int family, const char* host, int port, int seconds, int* abort_flag) {
    // Checked before the socket is made, so there is nothing to close on this path.
    if (!ValidTarget(host, port)) {
        return -1;
    }
    // Made in the mode the connect needs (two system calls fewer a
    // connection), and never inherited by a program this process starts.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | (seconds == 0 ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        return -1;
    }
    if (ConnectSet(fd, host, port, seconds, abort_flag) != 0) {
        // close may overwrite errno, and the caller needs the connect's reason.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int Socket::connectIPv4(const char* host, int port, int seconds, int* abort_flag) {
    return ConnectFamily(AF_INET, host, port, seconds, abort_flag);
}

int Socket::connectIPv6(const char* host, int port, int seconds, int* abort_flag) {
    return ConnectFamily(AF_INET6, host, port, seconds, abort_flag);
}

// The caller owns both the object and its descriptor: deleting the Socket alone leaves the
// descriptor open.
Socket* CreateSocket(bool blocking, int linger_seconds) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return nullptr;
    }
    Socket* s = new Socket(fd);
    if (s->setBlocking(blocking) != 0 || s->setLinger(linger_seconds) != 0) {
        // Closed explicitly before the delete, since the destructor does not do it.
        s->close();
        delete s;
        return nullptr;
    }
    return s;
}

// ---- SigpipeGuard ----

SigpipeGuard::SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0) {
        // A SIGPIPE already pending belongs to earlier code. Pending standard signals do not
        // queue, so a new one could not be told from it, and the guard then leaves mask and signal
        // alone.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    if (!was_pending_) {
        sigset_t block;
        sigset_t old;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        if (pthread_sigmask(SIG_BLOCK, &block, &old) == 0) {
            // Only unblock later what we blocked ourselves.
            blocked_ = sigismember(&old, SIGPIPE) != 1;
        }
    }
}

// The order matters: the pending SIGPIPE is taken first and the signal unblocked after, since
// unblocking with it still pending would deliver it.
SigpipeGuard::~SigpipeGuard() {
    if (was_pending_) {
        return;
    }
    // The caller reads the guarded call's errno after the guard is gone, so the calls below must
    // not disturb it.
    int saved = errno;
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        // A zero time-out makes sigtimedwait collect what is pending and return at once, even if
        // the signal has meanwhile gone; only an interruption repeats it.
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    // False when the thread had SIGPIPE blocked before the guard, in which case the mask stays as
    // it was found.
    if (blocked_) {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
    }
    errno = saved;
}

}  // namespace qor
