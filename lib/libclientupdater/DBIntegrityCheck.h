// The one judgement of whether an SQLite database on disk may be thrown
// away: the desk checks each session's event database before the engine
// gets the session, and the upgrade of old data trees checks what it takes
// over. Only a database that SQLite itself calls damaged, or a file that
// holds nothing, is "broken"; a database that could not be looked at (busy,
// locked past the wait, unreadable) is never taken for a broken one, since
// the caller deletes what is broken.
//
// The file is opened read-only and never created; its bytes stay as they
// are.
//
// Logged under "daemon_mgr_debug".
//
// Thread safety: no shared state; callable from any thread.
#ifndef LOFTRA_DB_INTEGRITY_CHECK_H
#define LOFTRA_DB_INTEGRITY_CHECK_H

#include <string>

enum class DBIntegrity {
    kOk,          // PRAGMA integrity_check answered "ok"
    kBroken,      // another first row, SQLITE_CORRUPT, SQLITE_NOTADB, or an empty or missing file
    kNotChecked,  // busy or locked past the wait, cannot be opened or read: nothing is known
};

// How long the check waits for another program's lock by default.
constexpr int kDBIntegrityBusyMs = 300000;

// Runs "PRAGMA integrity_check" on the database at `path` (UTF-8), waiting
// up to `busy_ms` for a lock; only the first result row is looked at.
DBIntegrity DBIntegrityCheck(const std::string& path, int busy_ms = kDBIntegrityBusyMs);

// "ok", "broken" or "not checked", for log lines.
const char* DBIntegrityName(DBIntegrity result);

#endif  // LOFTRA_DB_INTEGRITY_CHECK_H
