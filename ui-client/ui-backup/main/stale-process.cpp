// Stale helper processes: named by a pid file, checked by identity and
// owner, and stopped (StopOwnProcess) only when they are ours.
#include "stale-process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Logger.h"
#include "PidFile.h"

namespace {

// Turns a pid file into one StaleStop result: the text is read once, its first line becomes a pid,
// and StopOwnProcess is called with that pid and the program name. A file that is missing,
// unreadable or without a pid returns before that call, so no process is touched.
const char kComponent[] = "ui_mgr_debug";

}  // namespace

pid_t ParsePidLine(const std::string& text)
{
    // Without a newline, find gives npos and substr keeps the whole text; "123\nabc" passes on
    // just "123".
    return ParsePidDigits(text.substr(0, text.find('\n')));
}

StaleStop StopStaleProcess(const std::string& pid_file, const std::string& program, int wait_ms)
{
    // O_NOFOLLOW makes a symbolic link at this path fail to open, which ends as kUnreadable.
    const int fd = open(pid_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            LF_INFO(kComponent, "No pid file found, do nothing");
            return StaleStop::kNoFile;
        }
        LF_ERROR(kComponent, "Open pid file failed, do nothing");
        return StaleStop::kUnreadable;
    }
    // One read of at most 64 bytes, so the pid must lie within them; an empty file gives n = 0 and
    // an empty string to parse.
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
    // Zero stands for "no pid" and must stop here: to kill(), pid 0 means the caller's own process
    // group.
    if (pid == 0) {
        LF_ERROR(kComponent, "Pid file '%s' names no process id, do nothing", pid_file.c_str());
        return StaleStop::kNoPid;
    }
    int error = 0;
    switch (StopOwnProcess(pid, program, wait_ms, false, &error)) {
    case OwnProcessStop::kGone:
        LF_INFO(kComponent, "No process %d of pid file '%s' runs, do nothing", pid, pid_file.c_str());
        return StaleStop::kGone;
    case OwnProcessStop::kNotOurs:
        LF_ERROR(kComponent, "Process %d of pid file '%s' is not this user's %s, do nothing", pid, pid_file.c_str(),
                 program.c_str());
        return StaleStop::kNotOurs;
    case OwnProcessStop::kFailed:
        LF_ERROR(kComponent, "Cannot signal process %d of pid file '%s': %s, do nothing", pid, pid_file.c_str(),
                 strerror(error));
        return StaleStop::kSignalFailed;
    case OwnProcessStop::kEnded:
        LF_INFO(kComponent, "Process %d (%s) ended after SIGTERM", pid, program.c_str());
        return StaleStop::kEnded;
    case OwnProcessStop::kKilled:
    case OwnProcessStop::kStillRunning:
        break;
    }
    LF_ERROR(kComponent, "Process %d (%s) still runs %d ms after SIGTERM", pid, program.c_str(), wait_ms);
    return StaleStop::kStillRunning;
}
