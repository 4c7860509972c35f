// The engine's use of the file-status database: opened at link, the store
// of the file-status tracker, and the "no access" rows.
#ifndef LOFTRA_CORE_ENGINE_FSTAT_H
#define LOFTRA_CORE_ENGINE_FSTAT_H

#include <vector>

#include "ustring.h"

// Opens the file-status database (a failure is logged, not fatal), empties
// it and makes it the store of the file-status tracker. The store queues each
// change for a writer thread, which writes them in order, many to a
// transaction, within a few tens of milliseconds.
void EngineFStatOpen(const ustring& path);
// Detaches the tracker's store, writes what it holds and forgets the
// database.
void EngineFStatClose();
// Returns once every change handed to the store so far is in the database,
// where readers outside the engine see it.
void EngineFStatFlush();

// One item that the server keeps from this computer.
struct EngineNoAccessItem {
    ustring path;  // absolute local path
    bool is_folder;
};
// Records the items as "no access": 0, or -1 when the rows are not written.
int EngineFStatMarkNoAccess(const std::vector<EngineNoAccessItem>& items);

#endif  // LOFTRA_CORE_ENGINE_FSTAT_H
