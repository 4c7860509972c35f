// The recent-activity history of the desktop application: one row per file
// change the engine reported, in "history.sqlite" under the data folder's
// db folder, kept short by deleting all but the newest `rotate_cnt` rows on
// every insert. The rows are counted once and the count kept with the
// connection (counted again when another connection wrote the file), so an
// insert does not count the table. The status window lists these rows and shows the time of the
// last upload from them.
//
// One process-wide instance (getInstance) holds one SQLite connection and
// one mutex; every operation but initialize and destroy holds the mutex for
// its whole statement. Every value reaches SQLite as a bound parameter.
//
// Results: 0 on success, -1 on failure (logged under "history_db_debug");
// every operation but initialize and destroy fails while the database is
// not open.
//
// Thread safety: every operation may be called from any thread, except
// initialize and destroy, which run while no other thread uses the history
// (program start and end).
#ifndef LOFTRA_HISTORYDB_H
#define LOFTRA_HISTORYDB_H

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "ustring.h"

struct sqlite3;
struct sqlite3_stmt;

class HistoryDB {
public:
    // One row.
    struct Entry {
        ustring name;         // the file name shown to the user
        ustring sync_folder;  // the name of the session's local folder
        ustring path;         // the full local path
        ustring opt;          // the new path of a rename, else empty
        uint64_t session_id = 0;
        uint32_t update_time = 0;  // seconds since 1970
        int32_t action = 0;        // 0x10 local, 0x20 server, or-ed with 1, 2 or 4 (rename)
        bool is_dir = false;
    };

    // A query; a condition applies only when its flag says so.
    struct Filter {
        bool any_session = true;     // false: only session_id
        bool any_action = true;      // false: only rows with every bit of action_mask
        bool has_end_time = false;   // update_time <= end_time
        bool has_start_time = false; // update_time >= start_time
        bool group_by_path = false;  // one row per path (its newest)
        bool files_only = false;     // no folders
        uint64_t session_id = 0;
        // Not empty: rows whose name contains it, ignoring ASCII case. '%'
        // and '_' in it are wildcards, as in a search box.
        ustring name;
        int32_t action_mask = 0;
        int32_t start_time = 0;
        int32_t end_time = 0;
        uint32_t offset = 0;
        uint32_t limit = 0;
    };

    static HistoryDB* getInstance();

    HistoryDB(const HistoryDB&) = delete;
    HistoryDB& operator=(const HistoryDB&) = delete;

    // Opens or creates the file at `path` (its folder must exist); a no-op
    // when already open.
    int initialize(const ustring& path);
    void destroy();

    // Inserts one row, counts it in update_cnt and keeps only the newest
    // rotate_cnt rows, all in one transaction: a failure changes nothing.
    int updateEntry(const Entry& entry);
    // The same for `entries`, in order, in one transaction: the file ends as
    // after updateEntry of each in turn (the same rows, ids and count).
    int updateEntries(const std::vector<Entry>& entries);
    // Replaces `out` by the matching rows, newest first; on failure `out`
    // stays as it was.
    int dumpEntries(const Filter& filter, std::list<Entry>& out);
    // The number of rows dumpEntries would match without offset and limit,
    // or -1.
    int entryCount(const Filter& filter);
    int clearEntries();
    int clearSessionEntries(uint64_t session_id);
    int setRotateCount(unsigned count);
    int getUpdateCount(unsigned& out);
    int resetUpdateCount();

    void lock();
    void unlock();

private:
    HistoryDB();
    ~HistoryDB();

    int execLocked(const char* sql, const char* what);
    void finalizeStatements();
    // Within a write transaction: the row count and rotate_cnt, read again
    // when unknown or when another connection has written the file.
    int refreshCountsLocked();
    int stepLocked(sqlite3_stmt* st);

    ustring m_db_path;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    // The insert's statements, prepared once at initialize.
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_count = nullptr;
    sqlite3_stmt* m_rotate = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_data_version = nullptr;
    sqlite3_stmt* m_rows_and_rotate = nullptr;
    // The table's rows and rotate_cnt as of m_version (-1: not read yet).
    long long m_rows = -1;
    long long m_rotate_cnt = 0;
    long long m_version = -1;
};

#endif  // LOFTRA_HISTORYDB_H
