// A SQLite VFS over the default one that hands a transaction's write-ahead
// log frames to the kernel in one write at its commit frame.
//
// SQLite writes every log frame as two calls, its 24-byte header and its
// page: a small record's commit touches about a dozen pages, so two dozen
// system calls. Frames of a transaction are invisible to every reader until
// SQLite publishes the commit in the shared index, which it does only after
// the commit frame (the one whose header holds the database size) has been
// written. So the frames are gathered in memory and written together when
// the commit frame's page arrives; that write's failure is the commit's
// failure. Any other access to the log (a read, a size, a sync, a write out
// of sequence, a close) writes what is gathered first, so SQLite always sees
// the file it wrote. The main database file and every other file pass
// through untouched. The files on disk are ordinary SQLite files.
#ifndef LOFTRA_WAL_GATHERING_VFS_H
#define LOFTRA_WAL_GATHERING_VFS_H

namespace eventdb {

// The name to open a connection with (the zVfs of sqlite3_open_v2). The VFS
// wraps the default VFS of the moment of the first call and is registered
// then, once; it is never the default. Null when it cannot be registered.
// Safe from any thread.
const char* GatheringVfsName();

}  // namespace eventdb

#endif
