// ConfinedPath: keeps what a job does to files inside its session's folder.
// Event paths come from the detector, from `add_event` and from the server;
// a "..", an empty or "." component or a NUL in one, or a symbolic link in a
// parent folder, would otherwise let a write, rename, mode change or removal
// land outside the folder. Paths are checked by their text first, then
// reached through their parent folders one at a time without following a
// link (openat with O_NOFOLLOW).
//
// Thread safety: pure functions and system calls only; any thread.
#ifndef LOFTRA_CORE_CONFINED_PATH_H
#define LOFTRA_CORE_CONFINED_PATH_H

#include <sys/stat.h>

#include <string>

#include "ustring.h"

namespace ConfinedPath {

// True when `path` (relative to the session folder) is "", "/" or "/" followed
// by components that are neither empty, "." nor "..", and holds no NUL.
bool IsSafeRelativePath(const ustring& path);

// The engine's working folder in a session folder (transfers in progress,
// stages of removals, the recycle folder).
extern const char kWorkingFolderName[];

// True when `path` (relative to the session folder) is the working folder's
// name at the session root or lies below it. Such a path is the engine's
// own whatever the server lists: an item there from another client would
// land among the engine's transfers and stages, and one named like the
// folder would be taken for a conflict with it.
bool IsWorkingFolderPath(const ustring& path);

// IsWorkingFolderPath, and the first such path of the process is logged
// (`where` says who refused it): a server that keeps listing one would
// otherwise fill the log at every pass.
bool RefuseWorkingFolderPath(const ustring& path, const char* where);

// Opens the folder that holds `path`, walking from `root` one component at a
// time with O_NOFOLLOW, so that a link in a parent folder is refused instead
// of followed (a path with no link at all, the root's own included, is
// opened in one openat2 call that refuses links). On success returns the
// folder's descriptor (the caller closes it) and the last component in
// `leaf` ("." for the root itself). On failure
// returns -1 with errno set: EINVAL for an unsafe path, ELOOP for a link
// among the parents, ENOTDIR for another non-folder, ENOENT for a missing
// parent. A component missing in the spelling asked is taken in the
// spelling stored on disk when one has the same NFC form (a name made
// decomposed), the leaf too: reads, writes and moves reach that file rather
// than miss it or make a twin beside it.
int OpenParent(const ustring& root, const ustring& path, std::string& leaf);

// Opens the folder `path` itself below `root` as OpenParent reaches its
// parent, the last component not followed either: its descriptor (the caller
// closes it), or -1 with errno set as OpenParent does (ELOOP for a link,
// ENOTDIR for another non-folder, ENOENT when it is missing).
int OpenFolder(const ustring& root, const ustring& path);

// lstat of `path` below `root` through OpenParent: 0 with `st` filled, or -1
// with errno set as OpenParent does (and ENOENT for a missing leaf).
int StatNoFollow(const ustring& root, const ustring& path, struct stat& st);

}  // namespace ConfinedPath

#endif  // LOFTRA_CORE_CONFINED_PATH_H
