// Putting what a transfer received in its place on the local disk without
// ever leaving the user's file half written: a received file is renamed over
// the target, or, where the data folder and the target sit on different
// file systems, copied to a new name beside the target, synced, and renamed
// over it. A link at the target is replaced, never written through.
#ifndef LOFTRA_EXPLORER_PROTOCOL_LOCAL_PLACING_H
#define LOFTRA_EXPLORER_PROTOCOL_LOCAL_PLACING_H

#include <sys/types.h>

#include "ustring.h"

namespace placing {

// The process's file mode creation mask, read without changing it (the
// mask is process-wide, and other threads create files meanwhile).
mode_t ProcessUmask();

// `received` renamed to `target`, its mode set to `mode` first. 0, or -1
// with errno (EXDEV when they are on different file systems); the target is
// untouched on failure.
int MoveInPlace(const ustring& received, const ustring& target, mode_t mode);

// `received` copied to a new file beside `target` with `mode`, synced and
// renamed over `target`. 0; ERR_LOCAL_DISK_FULL when the disk or quota is
// full; ERR_SYSTEM for any other failure. On failure the new file is removed
// and the target is as it was.
int CopyInPlace(const ustring& received, const ustring& target, mode_t mode);

// A folder at `path`: made with 0755 under the umask when missing, kept with
// its own mode when there. 0; -1 when something that is not a folder is in
// the way (or the path cannot be examined); -2 when it cannot be made.
int MakeFolder(const ustring& path);

}  // namespace placing

#endif
