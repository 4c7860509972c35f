// Stale helper processes: checked by pid file, identity and owner, then
// signalled through a pidfd so that the signal reaches the process checked.
#include "stale-process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "Logger.h"
#include "PidFile.h"

namespace {

const char kComponent[] = "ui_mgr_debug";

}  // namespace

pid_t ParsePidLine(const std::string& text)
{
    return ParsePidDigits(text.substr(0, std::min(text.find('\n'), text.size())));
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
    if (!IsOwnProcessOf(pid, program)) {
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
    const bool ended = WaitForProcessEnd(pidfd, wait_ms);
    close(pidfd);
    if (!ended) {
        LF_ERROR(kComponent, "Process %d (%s) still runs %d ms after SIGTERM", pid, program.c_str(), wait_ms);
        return StaleStop::kStillRunning;
    }
    LF_INFO(kComponent, "Process %d (%s) ended after SIGTERM", pid, program.c_str());
    return StaleStop::kEnded;
}
