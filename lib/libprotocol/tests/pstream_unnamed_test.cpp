// A body with no path of its own is received into a file with no name, named
// in the receive folder only once the stream is done with it; where the file system has no unnamed files, into a fresh name as
// before. The test program replaces the C library's open to refuse unnamed
// files with a chosen error.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Channel.h"
#include "PStream.h"
#include "support/ProtoTestUtil.h"

namespace {

std::atomic<int> g_refuse_unnamed{0};  // the error an unnamed open fails with, 0 for none
std::atomic<int> g_unnamed_opens{0};

using OpenFn = int (*)(const char*, int, ...);

// The open the process would have called: a sanitizer's wrapper when one is
// linked in, else the C library's.
OpenFn RealOpen()
{
    static OpenFn real = [] {
        void* wrapped = dlsym(RTLD_DEFAULT, "__interceptor_open");
        return reinterpret_cast<OpenFn>(wrapped != nullptr ? wrapped : dlsym(RTLD_NEXT, "open"));
    }();
    return real;
}

int Open(const char* path, int flags, mode_t mode)
{
    if ((flags & __O_TMPFILE) != 0) {
        ++g_unnamed_opens;
        if (int err = g_refuse_unnamed.load()) {
            errno = err;
            return -1;
        }
    }
    return RealOpen()(path, flags, mode);
}

mode_t ModeOf(int flags, va_list ap)
{
    return (flags & (O_CREAT | __O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// The library calls open (a 64-bit build has no separate open64 to catch).
extern "C" int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    return Open(path, flags, mode);
}

namespace {

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        ADD_FAILURE() << "cannot list " << folder;
        return names;
    }
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(d);
    return names;
}

// The size of the file this process holds open under `folder`, or -1.
long long HeldSizeIn(const std::string& folder)
{
    long long size = -1;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    while (struct dirent* e = readdir(d)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[PATH_MAX];
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        struct stat st;
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder + "/", 0) == 0 &&
            stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            size = st.st_size;
        }
    }
    closedir(d);
    return size;
}

std::string BinaryHead(size_t length)
{
    std::string bytes("\x30", 1);
    for (int i = 7; i >= 0; --i) {
        bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Receives a body of `body.size()` bytes into `folder` while a writer sends
// its head and the first `first` bytes, calls `meanwhile` once the receiver's
// file holds some of them (or, with none, once it is open), then sends the
// rest (or, with `cut`, hangs up).
int ReceiveInTwoParts(const std::string& folder, const std::string& body, size_t first, bool cut,
                      const std::function<void()>& meanwhile, PObject& target)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair";
        return -1;
    }
    Channel sender(81920);
    Channel receiver(81920);
    sender.Open(fds[0], true);
    receiver.Open(fds[1], true);
    std::thread writer([&]() {
        const std::string head = BinaryHead(body.size()) + body.substr(0, first);
        sender.Write(head.data(), head.size());
        sender.FlushWrite(0);
        // A condition, not a time.
        while (HeldSizeIn(folder) < (first > 0 ? 1 : 0)) {
            std::this_thread::yield();
        }
        meanwhile();
        if (cut) {
            sender.Close();
            return;
        }
        sender.Write(body.data() + first, body.size() - first);
        sender.FlushWrite(0);
    });
    PStream in;
    in.SetDefaultRecvLocation(ustring(folder));
    const int rc = in.Recv(receiver, target);
    writer.join();
    sender.Close();
    receiver.Close();
    return rc;
}

TEST(PStreamUnnamed, ABodyHasNoNameUntilItIsWhole)
{
    prototest::TempDir recv;
    const std::string body = prototest::Pattern(300000, 5);
    std::vector<std::string> during;
    PObject target;
    ASSERT_EQ(ReceiveInTwoParts(recv.path(), body, 100000, false, [&] { during = Names(recv.path()); }, target), 0);
    EXPECT_TRUE(during.empty()) << during.front();
    const std::string path = prototest::Str(target.asBinary().path);
    ASSERT_EQ(Names(recv.path()), std::vector<std::string>{path.substr(recv.path().size() + 1)});
    EXPECT_EQ(path.size(), recv.path().size() + 1 + 8);
    EXPECT_TRUE(prototest::ReadFile(path) == body);
    EXPECT_EQ(target.asBinary().length, body.size());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PStreamUnnamed, ACutBodyIsNamedWithWhatArrived)
{
    // A later transfer resumes from the part, found by its name.
    const std::string body = prototest::Pattern(300000, 6);
    prototest::TempDir recv;
    PObject target;
    EXPECT_NE(ReceiveInTwoParts(recv.path(), body, 100000, true, [] {}, target), 0);
    const std::string path = prototest::Str(target.asBinary().path);
    ASSERT_EQ(Names(recv.path()).size(), 1u);
    EXPECT_EQ(path, recv.path() + "/" + Names(recv.path())[0]);
    const std::string kept = prototest::ReadFile(path);
    EXPECT_EQ(target.asBinary().length, kept.size());
    EXPECT_GT(kept.size(), 0u);
    EXPECT_TRUE(kept == body.substr(0, kept.size()));
}

TEST(PStreamUnnamed, AFileSystemWithoutUnnamedFilesGetsAFreshName)
{
    const struct { const char* what; int refuse; bool received; } cases[] = {
        {"unnamed files", 0, true},
        {"refused by the file system", EOPNOTSUPP, true},
        {"unknown to the kernel", EISDIR, true},
        {"another failure fails the body", EACCES, false},
    };
    const std::string body = prototest::Pattern(70000, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prototest::TempDir recv;
        g_refuse_unnamed = c.refuse;
        g_unnamed_opens = 0;
        PStream in;
        in.SetDefaultRecvLocation(ustring(recv.path()));
        PObject target;
        const std::string bytes = BinaryHead(body.size()) + body;
        size_t used = 0;
        const int rc = in.Decode(bytes.data(), bytes.size(), target, &used);
        g_refuse_unnamed = 0;
        EXPECT_EQ(g_unnamed_opens.load(), 1);
        if (!c.received) {
            EXPECT_NE(rc, 0);
            EXPECT_TRUE(Names(recv.path()).empty());
            continue;
        }
        ASSERT_EQ(rc, 0);
        const std::string path = prototest::Str(target.asBinary().path);
        ASSERT_EQ(Names(recv.path()).size(), 1u);
        EXPECT_EQ(path, recv.path() + "/" + Names(recv.path())[0]);
        EXPECT_EQ(path.size(), recv.path().size() + 1 + 8);
        EXPECT_TRUE(prototest::ReadFile(path) == body);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

}  // namespace
