// The socket device: timed connect, abort flag, waits and blocking modes.
#include "io_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/io_peers.h"

namespace {

using qor::Socket;
using Clock = std::chrono::steady_clock;

bool HasPendingConnection(int listener) {
    struct pollfd p = {listener, POLLIN, 0};
    return poll(&p, 1, 200) == 1;
}

bool IsNonBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }
bool ClosesOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Blocking only without a time-out; never inherited by a program the
// process starts.
TEST(SocketTest, ConnectsToLoopbackInTheTimeoutsBlockingModeAndClosedOnExec) {
    int port = 0;
    int listener = iotest::ListenLoopback(&port);
    ASSERT_GE(listener, 0);
    int fd = Socket::connectIPv4("127.0.0.1", port, 10, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsNonBlocking(fd));
    EXPECT_TRUE(ClosesOnExec(fd));
    close(fd);
    fd = Socket::connectIPv4("127.0.0.1", port, 0, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(IsNonBlocking(fd));
    EXPECT_TRUE(ClosesOnExec(fd));
    close(fd);
    close(listener);
}

TEST(SocketTest, ConnectsOverIPv6Loopback) {
    int fd6 = socket(AF_INET6, SOCK_STREAM, 0);
    struct sockaddr_in6 addr = {};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof(addr);
    if (fd6 < 0 || bind(fd6, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ASSERT_EQ(0, listen(fd6, 4));
    ASSERT_EQ(0, getsockname(fd6, reinterpret_cast<sockaddr*>(&addr), &len));
    int fd = Socket::connectIPv6("::1", ntohs(addr.sin6_port), 10, nullptr);
    EXPECT_GE(fd, 0);
    close(fd);
    close(fd6);
}

TEST(SocketTest, RefusedConnectFails) {
    int port = 0;
    int bound = iotest::RefusingLoopback(&port);  // bound, not listening
    ASSERT_GE(bound, 0);
    EXPECT_EQ(-1, Socket::connectIPv4("127.0.0.1", port, 5, nullptr));
    EXPECT_EQ(ECONNREFUSED, errno);
    close(bound);
}

TEST(SocketTest, SetAbortFlagFailsBeforeAnyAttempt) {
    int port = 0;
    int listener = iotest::ListenLoopback(&port);
    int abort_flag = 1;
    EXPECT_EQ(-1, Socket::connectIPv4("127.0.0.1", port, 5, &abort_flag));
    EXPECT_FALSE(HasPendingConnection(listener));
    close(listener);
}

// A listener whose accept queue is full drops further SYNs, so a connect to
// it neither succeeds nor fails until the time-out.
class SilentPeer {
public:
    SilentPeer() {
        listener_ = iotest::ListenLoopback(&port_, 0);
        // Fill the queue; connects beyond it stay unanswered.
        for (int i = 0; i < 4; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            Socket::_setBlocking(fd, false);
            struct sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            fillers_.push_back(fd);
        }
        // The queue is full once the first filler is established.
        struct pollfd p = {fillers_[0], POLLOUT, 0};
        poll(&p, 1, 10000);
    }
    ~SilentPeer() {
        for (int fd : fillers_) {
            close(fd);
        }
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST(SocketTest, ConnectToASilentPeerTimesOutInSlices) {
    SilentPeer peer;
    auto start = Clock::now();
    int fd = Socket::connectIPv4("127.0.0.1", peer.port(), 2, nullptr);
    auto waited = Clock::now() - start;
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << "the kernel answered a connect beyond the full queue";
    }
    // Three slices of 0.8 s reach the two seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
    EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST(SocketTest, AbortEndsAConnectWaitWithinASlice) {
    SilentPeer peer;
    int abort_flag = 0;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        __atomic_store_n(&abort_flag, 1, __ATOMIC_RELAXED);
    });
    auto start = Clock::now();
    int fd = Socket::connectIPv4("127.0.0.1", peer.port(), 60, &abort_flag);
    auto waited = Clock::now() - start;
    setter.join();
    if (fd >= 0) {
        close(fd);
        GTEST_SKIP() << "the kernel answered a connect beyond the full queue";
    }
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(SocketTest, SelectReportsReadinessAndTimeout) {
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    Socket sock(fds[0]);
    EXPECT_EQ(1, sock.select(qor::IOBase::MODE_WRITE, 1));
    EXPECT_EQ(0, sock.select(qor::IOBase::MODE_READ, 0));
    ASSERT_EQ(1, write(fds[1], "x", 1));
    EXPECT_EQ(1, sock.select(qor::IOBase::MODE_READ, 1));
    close(fds[1]);
    char c;
    EXPECT_EQ(1, sock.read(&c, 1));
    // End of stream is readable: the next read reports it.
    EXPECT_EQ(1, sock.select(qor::IOBase::MODE_READ, 1));
    EXPECT_EQ(0, sock.read(&c, 1));
    EXPECT_EQ(-1, sock.write("y", 1));  // an error, not SIGPIPE
    close(fds[0]);
}

TEST(SocketTest, CreateSocketGivesAConfiguredIPv4Socket) {
    Socket* s = qor::CreateSocket(false, 1);
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(IsNonBlocking(s->fd()));
    struct linger l = {};
    socklen_t len = sizeof(l);
    ASSERT_EQ(0, getsockopt(s->fd(), SOL_SOCKET, SO_LINGER, &l, &len));
    EXPECT_EQ(1, l.l_onoff);
    EXPECT_EQ(1, l.l_linger);
    s->close();
    EXPECT_FALSE(s->isValid());
    delete s;
}

}  // namespace
