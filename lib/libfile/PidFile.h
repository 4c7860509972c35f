// The pid file of a daemon, locked for its whole run: a second daemon on the
// same file (the same options or info folder) would share the first one's
// databases, ports and log, and remove its files when it stops.
#ifndef LOFTRA_PIDFILE_H
#define LOFTRA_PIDFILE_H

#include <sys/types.h>

#include <string>

// Opens (or makes) `path`, locks it and writes this process's pid into it.
// The descriptor, to keep open until the end; or -1 with `error` one line
// naming the other `program` that holds it ("another engine (pid 12) is
// running with the pid file ...") or what failed.
int LockPidFile(const std::string& path, const std::string& program, std::string& error);

// Another program's pid file is outside input, and its process may have
// ended and its id been reused. What the desktop programs check before they
// signal the process a pid file names:

// The process id of a pid file's value: 1 to 15 decimal digits and nothing
// else, from 1 to the largest pid_t (0 or a negative number would signal a
// process group). 0 when the text names none.
pid_t ParsePidDigits(const std::string& digits);

// Whether process `pid` belongs to this user and runs `program`: a resolved
// path when it holds a "/", else the executable's file name. A program
// replaced on disk since the process started counts too (an upgrade).
bool IsOwnProcessOf(pid_t pid, const std::string& program);

// What StopOwnProcess did.
enum class OwnProcessStop {
    kGone,         // no process has that id (any more)
    kNotOurs,      // the process is not this user's `program`: left alone
    kEnded,        // it ended within the wait after SIGTERM
    kKilled,       // it outlived the wait and was sent SIGKILL
    kStillRunning, // it outlived the wait (no kill asked for, or the kill failed)
    kFailed,       // the process could not be reached or signalled (`error` holds errno)
};

// Asks process `pid` to end (SIGTERM) when it is this user's `program` (as
// IsOwnProcessOf), and waits at most `wait_ms` for it; with `kill_after`,
// one still running then gets SIGKILL. A pidfd pins the process checked, so
// the signals reach it or, once it has ended, nobody: never a process that
// took over its id. Logs nothing: the callers word their own lines.
OwnProcessStop StopOwnProcess(pid_t pid, const std::string& program, int wait_ms, bool kill_after, int* error);

#endif  // LOFTRA_PIDFILE_H
