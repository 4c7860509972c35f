// A received body is on disk before success is reported: both receive paths
// sync the target, and a failing sync is the receive's failure. The test
// program replaces the C library's fsync to make it fail for one descriptor.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "../../../davurorozi/tests/support/io_peers.h"
#include "Channel.h"
#include "ErrorCodes.h"

namespace {

// Runs Channel::Recvfile over a local socket pair once per table row, with and without a digest,
// while a second thread sends the body. The fsync defined below stands in for the library's and
// reads these atomics, so one chosen descriptor can be counted and made to fail. The test fills
// them before each receive and withdraws the descriptor straight afterwards. The checks then
// compare the result code, the number of syncs and the size of the file.
std::atomic<int> g_watched_fd{-1};  // the receive target
std::atomic<int> g_fail_errno{0};   // non-zero: its fsync fails with this
std::atomic<int> g_syncs{0};        // fsync calls on it

}  // namespace

extern "C" int fsync(int fd) {
    if (fd >= 0 && fd == g_watched_fd.load()) {
        // Counted before the failure is decided, so a sync that is made to fail still meets the
        // test's minimum of one.
        g_syncs.fetch_add(1);
        if (g_fail_errno.load() != 0) {
            errno = g_fail_errno.load();
            return -1;
        }
    }
    // Enters the kernel directly, because calling fsync by name here would come back into this
    // function.
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

class Counter : public Channel::ProgressReporter {
public:
    void Report(uint64_t bytes) override { progress_ += bytes; }
};

TEST(RecvfileSyncTest, CompleteBodyIsSyncedAndASyncFailureFailsTheReceive) {
    const struct {
        const char* name;
        bool hashed;
        int fail_errno;
        int result;
    } cases[] = {
        {"kernel path", false, 0, 0},
        {"through the digest", true, 0, 0},
        {"kernel path, I/O error", false, EIO, ERR_IO},
        {"through the digest, I/O error", true, EIO, ERR_IO},
        {"kernel path, disk full", false, ENOSPC, ERR_DISK_FULL},
        {"through the digest, disk full", true, ENOSPC, ERR_DISK_FULL},
    };
    const std::string body(700000, 's');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iotest::TempDir dir;
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        Channel ch;
        ASSERT_EQ(0, ch.Open(fds[0], true));
        ch.SetTimeout(30);
        // Sending needs its own thread: once the socket buffer is full, send blocks until Recvfile
        // drains the other end.
        std::thread writer([&] {
            size_t done = 0;
            while (done < body.size()) {
                // send may take only part of the rest, hence the running offset. MSG_NOSIGNAL
                // turns a closed peer into an error return instead of a SIGPIPE that would end the
                // program.
                ssize_t r = send(fds[1], body.data() + done, body.size() - done, MSG_NOSIGNAL);
                if (r <= 0) {
                    break;
                }
                done += static_cast<size_t>(r);
            }
        });
        if (c.hashed) {
            ASSERT_TRUE(ch.EnableHash(true, "md5"));
        }
        int fd = open(dir.file("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        g_syncs = 0;
        g_fail_errno = c.fail_errno;
        // Set last, when the counter and the error are ready, so the replacement never matches
        // this descriptor with values from the previous row.
        g_watched_fd = fd;
        Counter counter;
        uint64_t received = 0;
        int r = ch.Recvfile(fd, 0, body.size(), &counter, received);
        g_watched_fd = -1;
        writer.join();
        close(fd);
        ch.Close();
        close(fds[1]);
        EXPECT_EQ(c.result, r);
        EXPECT_GE(g_syncs.load(), 1);
        // Holds for the failing rows too: the injected error hits the sync, not the writes, so the
        // whole body is in the file.
        EXPECT_EQ(static_cast<long long>(body.size()), iotest::FileSize(dir.file("out")));
    }
}

}  // namespace
