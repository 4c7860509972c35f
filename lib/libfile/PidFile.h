// The pid file of a daemon, locked for its whole run: a second daemon on the
// same file (the same options or info folder) would share the first one's
// databases, ports and log, and remove its files when it stops.
#ifndef LOFTRA_PIDFILE_H
#define LOFTRA_PIDFILE_H

#include <string>

// Opens (or makes) `path`, locks it and writes this process's pid into it.
// The descriptor, to keep open until the end; or -1 with `error` one line
// naming the other `program` that holds it ("another engine (pid 12) is
// running with the pid file ...") or what failed.
int LockPidFile(const std::string& path, const std::string& program, std::string& error);

#endif  // LOFTRA_PIDFILE_H
