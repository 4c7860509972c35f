// SessionFolderGuard: whether a session's folder is still the folder the
// session was linked on, asked before any step that could take what the
// folder lacks for removals. A volume that went away (unmounted, a share
// not mounted, a disk unplugged) leaves an empty folder on the parent's
// volume, or none: read as the user's removals, it would empty the backup
// on the server.
//
// A session found so is stopped: marked paused in the registry (its queued
// events wait), the desktop application told once (session error -17 for a
// missing folder, -30 otherwise), and nothing is sent. It goes on when it is
// resumed, with a rescan of its folder.
//
// Any thread; the stopped set has a lock of its own.
#ifndef LOFTRA_CORE_SESSIONFOLDERGUARD_H
#define LOFTRA_CORE_SESSIONFOLDERGUARD_H

#include <cstdint>

#include "Registry.h"

namespace SessionFolderGuard {

// 0 when the session's folder exists on the volume (device and mount point)
// recorded when the session was first added; otherwise the session is
// stopped and ERR_SYNC_FOLDER_UNMOUNTED returned (the error table puts the
// job back without a second notice).
int Check(const Registry::Entry& entry);

// Check, and for a walk of the session's root (`path` "/") that found the
// folder empty while the event database still lists items: a folder
// emptied as a whole is a volume gone, not a user's removals, and stops the
// session as not mounted.
int CheckWalk(const Registry::Entry& entry, const ustring& path, bool local_empty, bool db_empty);

// The same two with the volume recorded for the session read once before
// (RecordedVolume), for a job that checks before each of many folders: the
// record is written when the session is added, the volume is looked at
// each time.
int RecordedVolume(const Registry::Entry& entry, ustring& recorded);
int Check(const Registry::Entry& entry, const ustring& recorded);
int CheckWalk(const Registry::Entry& entry, const ustring& recorded, const ustring& path, bool local_empty,
              bool db_empty);

// True once for a session this guard stopped that is still stopped, which
// it then no longer is: its jobs are still attached to the scheduler (only
// a pause request takes them down).
bool Forget(uint64_t session);

}  // namespace SessionFolderGuard

#endif  // LOFTRA_CORE_SESSIONFOLDERGUARD_H
