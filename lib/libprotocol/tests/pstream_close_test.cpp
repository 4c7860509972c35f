// A received file may next replace a user's file, so the receive fails when
// closing it fails (a file system that reports a lost write only at close).
// The test program replaces the C library's close to fail it for one path.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "Channel.h"
#include "PStream.h"
#include "support/ProtoTestUtil.h"

namespace {

std::mutex g_mutex;
std::string g_fail_path;  // closing this path fails once, under g_mutex
int g_fail_errno = 0;
std::atomic<bool> g_armed{false};

using CloseFn = int (*)(int);

// The close the process would have called: a sanitizer's wrapper when one is
// linked in, else the C library's.
CloseFn RealClose()
{
    static CloseFn real = [] {
        void* wrapped = dlsym(RTLD_DEFAULT, "__interceptor_close");
        return reinterpret_cast<CloseFn>(wrapped != nullptr ? wrapped : dlsym(RTLD_NEXT, "close"));
    }();
    return real;
}

}  // namespace

extern "C" int close(int fd)
{
    if (g_armed.load()) {
        char target[PATH_MAX];
        ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == g_fail_path) {
            g_armed = false;
            RealClose()(fd);
            errno = g_fail_errno;
            return -1;
        }
    }
    return RealClose()(fd);
}

namespace {

TEST(PStreamClose, FailedCloseOfTheReceivedFileFailsTheReceive)
{
    const struct { const char* what; int fail_errno; int rc; } cases[] = {
        {"close succeeds", 0, 0},
        {"I/O error at close", EIO, PStream::PSTREAM_ERR_CHANNEL},
        {"quota exceeded at close", EDQUOT, PStream::PSTREAM_ERR_DISK_FULL},
    };
    const std::string body = prototest::Pattern(300000, 4);
    std::string bytes("\x30", 1);
    for (int i = 7; i >= 0; --i) {
        bytes += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    }
    bytes += body;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prototest::TempDir dir;
        const std::string dst = dir.file("dst");
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Channel sender(81920);
        Channel receiver(81920);
        sender.Open(fds[0], true);
        receiver.Open(fds[1], true);
        std::thread writer([&]() {
            sender.Write(bytes.data(), bytes.size());
            sender.FlushWrite(0);
        });
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_fail_path = dst;
            g_fail_errno = c.fail_errno;
        }
        g_armed = c.fail_errno != 0;
        PStream in;
        PObject target;
        target.asBinary().path = ustring(dst);
        EXPECT_EQ(in.Recv(receiver, target), c.rc);
        EXPECT_FALSE(g_armed.load());  // the received file was the one closed
        g_armed = false;
        writer.join();
        EXPECT_TRUE(prototest::ReadFile(dst) == body);
        sender.Close();
        receiver.Close();
    }
}

}  // namespace
