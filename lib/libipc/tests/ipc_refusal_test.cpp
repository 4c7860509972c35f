// A connection of another user is refused with a reset; when the reset
// cannot be set, the refusal still closes the connection and says so in the
// log. The test program replaces the C library's setsockopt to fail
// SO_LINGER.
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "IPCListener.h"
#include "Logger.h"
#include "as_nobody.h"
#include "remove_tree.h"

namespace {

std::atomic<bool> g_fail_linger{false};

using SetsockoptFn = int (*)(int, int, int, const void*, socklen_t);

// The setsockopt the process would have called: a sanitizer's wrapper when
// one is linked in, else the C library's.
SetsockoptFn RealSetsockopt()
{
    static SetsockoptFn real = [] {
        void* wrapped = dlsym(RTLD_DEFAULT, "__interceptor_setsockopt");
        return reinterpret_cast<SetsockoptFn>(wrapped != nullptr ? wrapped : dlsym(RTLD_NEXT, "setsockopt"));
    }();
    return real;
}

}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    if (g_fail_linger.load() && level == SOL_SOCKET && name == SO_LINGER) {
        errno = ENOMEM;
        return -1;
    }
    return RealSetsockopt()(fd, level, name, value, length);
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int WaitChild(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

// Another user's connection, its reset refused by the kernel: accept still
// refuses it, the connection is closed (the sender's read ends), and the
// log names what failed.
TEST(IPCListenerRefusal, AFailedResetIsLoggedAndTheConnectionClosed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    char pattern[] = "/tmp/loftra-ipc-refusal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string log = dir + "/ipc.log";
    Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(), 2);

    IPCListener listener;
    const int port = listener.prepare(0);
    ASSERT_GT(port, 0);
    timeval wait = {20, 0};
    listener.setTimeout(wait);
    pid_t child = fork();
    if (child == 0) {
        alarm(30);  // never outlive the test
        const int c = ipctest::ConnectAsNobody(port);
        // Ends, with an end of file or a reset, once the listener let the
        // connection go.
        char byte;
        _exit(read(c, &byte, 1) <= 0 ? 0 : 4);
    }
    g_fail_linger = true;
    EXPECT_EQ(listener.accept(), -1);
    g_fail_linger = false;
    EXPECT_EQ(WaitChild(child), 0);
    Logger::Destroy();
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("refusing a connection of another user: no reset (SO_LINGER)"), std::string::npos) << text;
    EXPECT_NE(text.find(strerror(ENOMEM)), std::string::npos) << text;
    testsupport::RemoveTree(dir);
}
