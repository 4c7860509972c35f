// The listing of a folder's entries that the upgrade's walks over the
// session folders share.
#ifndef LOFTRA_CLIENT_UPDATER_UTIL_H
#define LOFTRA_CLIENT_UPDATER_UTIL_H

#include <sqlite3.h>
#include <stdint.h>

#include <functional>

#include "ustring.h"

// A database file that is there (a link is not followed into a missing
// target). The upgrade's opens never create one.
bool IsDatabaseFile(const ustring& path);
// Opens an existing database for reading and writing; never creates it.
int OpenExistingDB(const ustring& path, sqlite3** db);
// The session id a session folder's name stands for: its leading decimal
// digits (saturating at the largest 64-bit number), 0 without any.
uint64_t SessionIdOfName(const ustring& name);
// True when `folder`/`name` is a session's own folder as sessions are made:
// a folder (not a link to one) named by a session id in decimal, without
// leading zeros.
bool IsSessionFolder(const ustring& folder, const ustring& name);

// Calls `visit` with the name of every entry of `folder` but "." and "..",
// in the order the listing gives them, until `visit` answers false. True
// when every entry was visited, also when the folder does not exist; false
// when `visit` stopped the walk or the folder could not be listed whole (the
// latter logged under "client_updater_util").
bool ForEachEntry(const ustring& folder, const std::function<bool(const ustring& name)>& visit);

#endif  // LOFTRA_CLIENT_UPDATER_UTIL_H
