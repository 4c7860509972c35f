/*
 * Keeps one daemon per pid file and stops such a daemon by its pid. LockPidFile takes a flock that
 * lives as long as the descriptor it returns, so the lock needs no clean-up when the process ends.
 * On the stopping side ParsePidDigits turns text into a pid, and StopOwnProcess opens a pidfd
 * before IsOwnProcessOf looks into /proc, so the check and the signals concern one process. The
 * functions share no state and report through their results and the error argument.
 */
#include "PidFile.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

int LockPidFile(const std::string& path, const std::string& program, std::string& error)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // No O_TRUNC here: the file may belong to a running daemon, whose pid is read below for
        // the message.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = "cannot create the pid file " + path + ": " + std::strerror(errno);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, since pread and close may overwrite errno.
            const int err = errno;
            char text[32] = {0};
            const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
            close(fd);
            if (err == EWOULDBLOCK) {
                // The running one may not have written its pid yet.
                const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
                error = "another " + program + " " + (pid > 0 ? "(pid " + std::to_string(pid) + ") " : std::string()) +
                        "is running with the pid file " + path;
            } else {
                error = "cannot lock the pid file " + path + ": " + std::strerror(err);
            }
            return -1;
        }
        // The one before us may have removed the file between our open and
        // our lock: then the lock is on a name nobody sees. Try again.
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        const std::string text = std::to_string(getpid()) + "\n";
        // Emptied before writing, as "812\n" over "12345\n" would leave "812\n5\n". The fchmod
        // gives 0644 whatever the umask.
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
            fchmod(fd, 0644) != 0) {
            error = "cannot write the pid file " + path + ": " + std::strerror(errno);
            // Removed while the lock is still held; after the close, the name could already be the
            // next daemon's file.
            unlink(path.c_str());
            close(fd);
            return -1;
        }
        return fd;
    }
    error = "the pid file " + path + " keeps being replaced";
    return -1;
}

pid_t ParsePidDigits(const std::string& digits)
{
    constexpr size_t kMaxDigits = 15;
    // At most 15 digits keep value below 10^15, so the sum cannot overflow a long long and the
    // range test sees the true number.
    if (digits.empty() || digits.size() > kMaxDigits)
        return 0;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    // "4294967297" ends here as 0; cast to a 32-bit pid_t it would become 1.
    if (value < 1 || value > std::numeric_limits<pid_t>::max())
        return 0;
    return static_cast<pid_t>(value);
}

bool IsOwnProcessOf(pid_t pid, const std::string& program)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st;
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != geteuid())
        return false;
    char target[PATH_MAX];
    const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return false;
    std::string exe(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    // The kernel adds this suffix to the link once the executable's file is removed, so
    // "/opt/engine (deleted)" is compared as "/opt/engine".
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    if (program.find('/') != std::string::npos)
        return exe == program;
    const size_t slash = exe.rfind('/');
    return exe.substr(slash == std::string::npos ? 0 : slash + 1) == program;
}

namespace {

// Waits at most `wait_ms` for the process of `pidfd` to end: one deadline,
// however many signals interrupt the wait.
bool WaitForProcessEnd(int pidfd, int wait_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    struct pollfd p = {pidfd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A deadline already passed gives 0, a last look without waiting; a negative timeout would
        // make poll wait without end.
        const int r = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

}  // namespace

OwnProcessStop StopOwnProcess(pid_t pid, const std::string& program, int wait_ms, bool kill_after, int* error)
{
    *error = 0;
    // Opened before the identity check: if the pid were reused after the check, a plain kill would
    // reach the newcomer.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        if (errno == ESRCH)
            return OwnProcessStop::kGone;
        *error = errno;
        return OwnProcessStop::kFailed;
    }
    OwnProcessStop result;
    if (!IsOwnProcessOf(pid, program)) {
        result = OwnProcessStop::kNotOurs;
    } else if (pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) != 0) {
        *error = errno;
        result = *error == ESRCH ? OwnProcessStop::kGone : OwnProcessStop::kFailed;
    } else if (WaitForProcessEnd(pidfd, wait_ms)) {
        result = OwnProcessStop::kEnded;
    } else if (!kill_after) {
        result = OwnProcessStop::kStillRunning;
    } else if (pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) == 0 || errno == ESRCH) {
        // ESRCH means it ended just after the wait, and that counts as kKilled too. Nothing waits
        // after SIGKILL, so the process may still be ending on return.
        result = OwnProcessStop::kKilled;
    } else {
        *error = errno;
        result = OwnProcessStop::kStillRunning;
    }
    close(pidfd);
    return result;
}
