// Stale helper processes: an engine or a bridge left running by an earlier
// desktop application is named by its pid file and asked to end (SIGTERM)
// before a new one starts, since a new engine refuses to start while the
// old one holds its locked pid file.
//
// A pid file is outside input: a number that does not fill its first line,
// or that is not positive, is never used (0 or a negative number would
// signal a whole process group), and only a process of this user whose
// program is the expected one is signalled, so a pid taken over by another
// program is left alone. Each outcome is one log line under "ui_mgr_debug".
//
// Thread safety: any thread; nothing is shared.
#ifndef LOFTRA_DESK_STALE_PROCESS_H
#define LOFTRA_DESK_STALE_PROCESS_H

#include <sys/types.h>

#include <string>

// The process id a pid file's text names: its first line (up to a line feed
// or the end) must be decimal digits only, 1 to 15 of them, with a value
// from 1 to the largest pid_t. 0 when the text names none.
pid_t ParsePidLine(const std::string& text);

enum class StaleStop {
    kNoFile,        // no pid file: nothing to do
    kUnreadable,    // the file could not be opened or read
    kNoPid,         // the file names no process id
    kGone,          // no process has that id
    kNotOurs,       // the process is not this user's `program`
    kEnded,         // signalled, and it ended in time
    kStillRunning,  // signalled, and still running when the wait ran out
    kSignalFailed,  // the signal could not be sent
};

// Reads `pid_file` and sends SIGTERM to the process it names when that is a
// process of this user running the program `program` (the name of its
// executable file; one replaced on disk since its start counts too), then
// waits at most `wait_ms` for it to end.
StaleStop StopStaleProcess(const std::string& pid_file, const std::string& program, int wait_ms);

#endif  // LOFTRA_DESK_STALE_PROCESS_H
