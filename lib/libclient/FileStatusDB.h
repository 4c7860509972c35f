// FileStatusDB: the engine-wide file-status database, one SQLite file with
// the table fstatinfo (path, fileType, syncStatus) that tells readers
// outside the engine which local paths are being synchronised now (2), are
// read-only (4) or not accessible on the server (5); 1 is synchronised. A
// path without a row has no status to show.
//
// Static members only. One connection to the current file serves every
// thread, opened on the first call and replaced when initialize or destroy
// changes the file; it is closed when the process ends. Statuses are rebuilt at each
// link, so writes trade durability for speed (WAL, synchronous OFF).
//
// Results: writers return 0, or the SQLite code when the file cannot be
// opened (a failed statement is only logged); the others as declared.
// Every value is bound as a statement parameter. A statement waits up to
// five minutes for another connection's lock.
//
// Thread safety: every member may be called from any thread at once; the
// calls take turns on the shared connection.
#ifndef LOFTRA_FILESTATUSDB_H
#define LOFTRA_FILESTATUSDB_H

#include <vector>

#include "ustring.h"

struct FileStatusInfo {
    int fileType = 0;    // 0 file, 1 folder
    int syncStatus = 0;  // FileStatusDB::Status
    ustring path;        // absolute local path
};

// One change of FileStatusDB::applyChanges: the row set (insert or replace),
// or with `remove` the exact path's row removed.
struct FileStatusChange {
    bool remove = false;
    FileStatusInfo info;
};

class FileStatusDB {
public:
    enum Status { STATUS_SYNCED = 1, STATUS_SYNCING = 2, STATUS_READ_ONLY = 4, STATUS_NO_ACCESS = 5 };

    // Does what initialize does, without a result.
    explicit FileStatusDB(const ustring& path);
    ~FileStatusDB() {}

    // Sets the file and creates the table and its index. -1 for an empty
    // path (the path is then left empty) or a file that cannot be set up.
    static int initialize(const ustring& path);
    static void destroy();

    // Insert or replace the row of the path.
    static int setFileSyncStat(const FileStatusInfo& info);
    // All rows in one transaction; a failed row rolls back the whole call.
    static int dumpFileSyncStat(const std::vector<FileStatusInfo>& list);
    // Only the exact path's row.
    static int rmFileStatByPath(const ustring& path);
    // The changes in order, in one transaction; a failed change rolls back
    // the whole call.
    static int applyChanges(const std::vector<FileStatusChange>& changes);
    // The path's row and the rows of everything below it.
    static int rmFileSyncStat(const FileStatusInfo& info);
    // Empties the table and vacuums the file; 0 or -1.
    static int removeAllEntry();
    // Every syncing row becomes synchronised; 0 or -1.
    static int updateAllSyncingEntry();

    // 1 and the row (ASCII case ignored), 0 none, -1 failure.
    static int getFileSyncStat(const ustring& path, FileStatusInfo* out);
    // A page of the folder's direct children: a new array of `rows` items
    // (array delete), or null when none or on failure.
    static FileStatusInfo* getFileSyncStats(const ustring& folder, int first, int count, int& rows);
    static bool isAnyFileSyncing();
    // True when an entry below the folder (not the folder itself) is syncing.
    static bool isAnySubFileDirSyncing(const ustring& folder);

    // The current file (empty before initialize and after destroy).
    static ustring path();
};

#endif  // LOFTRA_FILESTATUSDB_H
