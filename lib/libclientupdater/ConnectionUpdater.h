// Resets a session's event database (event-db.sqlite) when its connection
// is upgraded, so that the engine synchronises the session from scratch:
// event_table dropped and created empty, sync_id set back.
//
// One ConnectionUpdater edits one existing event database through its own
// connection; it never creates a file. SQLite's file locks are the only
// coordination with a running engine: each statement waits a few seconds
// for the engine's transaction and fails after that.
//
// Results: 0 on success, -1 on failure (logged under "connection_updater");
// each operation is one transaction, so a failure changes nothing.
//
// Thread safety: the editor's own mutex is held around each statement; one
// editor is meant for one thread at a time.
#ifndef LOFTRA_CONNECTION_UPDATER_H
#define LOFTRA_CONNECTION_UPDATER_H

#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

class ConnectionUpdater {
public:
    ConnectionUpdater() = default;
    // Closes the database if open.
    ~ConnectionUpdater();
    ConnectionUpdater(const ConnectionUpdater&) = delete;
    ConnectionUpdater& operator=(const ConnectionUpdater&) = delete;

    // Opens the existing event database at `path`; on an open editor a
    // no-op that keeps the first database.
    int Open(const std::string& path);
    // DROP TABLE IF EXISTS event_table.
    int DropEventTable();
    // Creates event_table, its indexes and its delete trigger where missing,
    // exactly as the engine does.
    int InitializeEventTable();
    // Writes the session's sync id (as text, as the engine keeps it); a file
    // without a sync_id row is left without one.
    int UpdateSyncdId(uint64_t syncId);

private:
    // Runs `sql` (one or more statements) under the lock; with `bindId`, the
    // single statement gets it as text in ?1.
    int exec(const char* sql, const char* what, const uint64_t* bindId = nullptr);

    std::string m_path;
    std::mutex m_lock;
    sqlite3* m_handle = nullptr;
};

#endif  // LOFTRA_CONNECTION_UPDATER_H
