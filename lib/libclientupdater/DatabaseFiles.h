// The files of an SQLite database as one unit, for code that copies,
// replaces or removes a database while no program has it open (the upgrade
// at start). A database in WAL mode keeps its last transactions in "-wal"
// beside it, and SQLite replays whatever "-wal" it finds over the file of
// that name: the main file alone is not the database, and a "-wal" left
// beside a file it does not belong to rewrites that file. A hot "-journal"
// is undone over its file the same way.
//
// Results: 0 on success, -1 on failure, logged under "client_updater_core".
//
// Thread safety: no shared state; the caller makes sure no other program
// writes the databases involved.
#ifndef LOFTRA_DATABASE_FILES_H
#define LOFTRA_DATABASE_FILES_H

#include <string>

namespace dbfiles {

// Makes `copy` a copy of the database `source` holding every committed
// transaction: the source is first brought to a file of its own (its WAL
// checkpointed and emptied, a hot journal undone; its content unchanged),
// then copied byte for byte. The copy is created 0600 (it may hold stored
// logins); side files an earlier copy left at `copy` are removed first, so
// none of them replays over the new copy. A failed copy is removed.
int MakeWorkingCopy(const std::string& source, const std::string& copy);

// Puts the closed database `copy` in place of `target`: fails while `copy`
// still has transactions in its own WAL; removes the side files of `target`
// (their content is in the file the copy was made from), then renames.
int ReplaceWithCopy(const std::string& copy, const std::string& target);

// Moves the database `source` to `target` (same folder): its WAL is
// checkpointed into the file first and its side files removed, so nothing
// of it stays behind under the old name and nothing at `target` is replayed
// over it. A database standing at `target` is replaced.
int MoveDatabase(const std::string& source, const std::string& target);

// Puts a copy of the plain file `source` in place of `target`: written
// beside `target` (suffix ".part"), flushed, then renamed over it, so that
// `target` is at every moment either the old file or the whole copy. The
// copy is 0600. On failure `target` is as it was and no ".part" stays.
int ReplaceFileWithCopy(const std::string& source, const std::string& target);

// Removes the database at `path` with its side files ("-wal", "-shm",
// "-journal"); the side files go first, so that a stop half-way never leaves
// a WAL that a new database of the same name would take as its own. 0 also
// when nothing is there.
int RemoveDatabase(const std::string& path);

}  // namespace dbfiles

#endif  // LOFTRA_DATABASE_FILES_H
