// Stale helper processes: checked by pid file, identity and owner, then
// signalled through a pidfd so that the signal reaches the process checked.
#include "stale-process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <limits>

#include "Logger.h"

namespace {

const char kComponent[] = "ui_mgr_debug";
constexpr size_t kMaxPidDigits = 15;

// Whether /proc/<pid> is a process of this user running `program`.
bool IsOurProgram(pid_t pid, const std::string& program)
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
    // An engine started before an upgrade replaced its file is still ours.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    const size_t slash = exe.rfind('/');
    return exe.substr(slash == std::string::npos ? 0 : slash + 1) == program;
}

// Waits for the pidfd's process to end; false when wait_ms ran out.
bool WaitForEnd(int pidfd, int wait_ms)
{
    struct pollfd p = {pidfd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, wait_ms);
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

pid_t ParsePidLine(const std::string& text)
{
    const size_t end = std::min(text.find('\n'), text.size());
    if (end == 0 || end > kMaxPidDigits)
        return 0;
    long long value = 0;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > std::numeric_limits<pid_t>::max())
        return 0;
    return static_cast<pid_t>(value);
}

StaleStop StopStaleProcess(const std::string& pid_file, const std::string& program, int wait_ms)
{
    const int fd = open(pid_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            LF_INFO(kComponent, "No pid file found, do nothing");
            return StaleStop::kNoFile;
        }
        LF_ERROR(kComponent, "Open pid file failed, do nothing");
        return StaleStop::kUnreadable;
    }
    char buf[64];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) {
        LF_ERROR(kComponent, "Open pid file failed, do nothing");
        return StaleStop::kUnreadable;
    }
    const pid_t pid = ParsePidLine(std::string(buf, static_cast<size_t>(n)));
    if (pid == 0) {
        LF_ERROR(kComponent, "Pid file '%s' names no process id, do nothing", pid_file.c_str());
        return StaleStop::kNoPid;
    }
    // The pidfd pins the process: whatever is checked below, the signal
    // reaches this process or, if it has ended meanwhile, none.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        if (errno == ESRCH) {
            LF_INFO(kComponent, "No process %d of pid file '%s' runs, do nothing", pid, pid_file.c_str());
            return StaleStop::kGone;
        }
        LF_ERROR(kComponent, "Cannot reach process %d of pid file '%s': %s, do nothing", pid, pid_file.c_str(),
                 strerror(errno));
        return StaleStop::kSignalFailed;
    }
    if (!IsOurProgram(pid, program)) {
        close(pidfd);
        LF_ERROR(kComponent, "Process %d of pid file '%s' is not this user's %s, do nothing", pid, pid_file.c_str(),
                 program.c_str());
        return StaleStop::kNotOurs;
    }
    if (pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) != 0) {
        const int error = errno;
        close(pidfd);
        if (error == ESRCH) {
            LF_INFO(kComponent, "Process %d of pid file '%s' has ended, do nothing", pid, pid_file.c_str());
            return StaleStop::kGone;
        }
        LF_ERROR(kComponent, "Cannot signal process %d: %s", pid, strerror(error));
        return StaleStop::kSignalFailed;
    }
    const bool ended = WaitForEnd(pidfd, wait_ms);
    close(pidfd);
    if (!ended) {
        LF_ERROR(kComponent, "Process %d (%s) still runs %d ms after SIGTERM", pid, program.c_str(), wait_ms);
        return StaleStop::kStillRunning;
    }
    LF_INFO(kComponent, "Process %d (%s) ended after SIGTERM", pid, program.c_str());
    return StaleStop::kEnded;
}
