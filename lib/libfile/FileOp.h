// FileOp: the engine's file operations by path. Examining a path (FSStat)
// reports the path as the file system stores it (every component in its
// stored spelling, NFC), and can test existence case-exactly. Copying,
// moving (across volumes too), creating and removing trees, listings,
// temporary files, times, links and file-system type tests sit beside it.
//
// Results: 0 on success, negative codes as documented per function; nothing
// throws except std::bad_alloc from ustring. Logs go to "file_op_debug".
//
// Thread safety: no shared state; calls on different paths are independent.
// FSMKDirP with a mode other than 0xFFFF changes the process's umask for its
// duration.
#ifndef LOFTRA_FILEOP_H
#define LOFTRA_FILEOP_H

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "ustring.h"

// Type codes of _FILE_INFO_tag and DIR_ENTRY; 4 is not used.
enum {
    FS_TYPE_OTHER = 0,  // none of the below, or missing
    FS_TYPE_FILE = 1,
    FS_TYPE_DIR = 2,
    FS_TYPE_LINK = 3,
    FS_TYPE_DEVICE = 5,  // block or character device
    FS_TYPE_FIFO = 6,
    FS_TYPE_SOCKET = 7,
};

// Result codes of the moving and removing operations.
enum {
    FS_ERR_EMPTY_PATH = -1,      // FSRename: a path is empty
    FS_ERR_NO_SOURCE = -2,       // FSRename: the source is missing
    FS_ERR_FAILED = -3,          // FSRename, FSRemove: the operation failed
    FS_ERR_DISK_FULL = -2,       // FSCopy: no space or over quota
    FS_ERR_NAME_TOO_LONG = -100, // FSRename: a name is beyond the system's limit
};

// The record FSStat fills. A new record is empty, zero and not existing.
struct _FILE_INFO_tag {
    ustring path;           // as the file system stores it (NFC); for a missing path the path asked
    ustring name;           // last component of path
    int32_t type = 0;       // FS_TYPE_*
    int32_t mtime = 0;      // seconds since the epoch
    uint64_t size = 0;
    bool isExist = false;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;      // st_mode as reported
    int64_t dev_id = 0;     // device of the file system holding the path

    // isExist, size, mtime, type, path and name take part; owner, mode and device do not.
    bool operator==(const _FILE_INFO_tag& o) const;
    bool operator!=(const _FILE_INFO_tag& o) const { return !(*this == o); }
};
typedef struct _FILE_INFO_tag FILE_INFO;

// An open folder listing: from a successful FSOpenDir to FSCloseDir, exactly once.
enum { FS_DIR_STAT_ENTRIES = 0x1 };  // DIR_HANDLE flag: examine every entry
struct DIR_HANDLE {
    ustring path;
    int flags = 0;
    DIR* dir = nullptr;
};

// One listing entry; mtime, size, mode and the rest are 0 unless the listing
// examines entries. An examined entry is the listed name itself, never a
// link's target (fstatat of the name in the open folder, not following).
struct DIR_ENTRY {
    ustring name;  // as the file system lists it, not normalised
    int type = 0;  // FS_TYPE_*
    int32_t mtime = 0;
    uint64_t size = 0;
    uint32_t mode = 0;      // st_mode; 0 unless the listing examines entries
    uint64_t dev = 0;       // st_dev, set with mode
    uint64_t ino = 0;       // st_ino, set with mode
    int64_t mtime_ns = 0;   // st_mtim in nanoseconds since the epoch, set with mode
};

// Fills info. 0 also for a missing path, one that exists only with other
// letter case (exact), or one that cannot be examined (only isExist set,
// false); -1 for an empty path or one that is not valid UTF-8 (such a path
// is never reported missing). A name stored in another Unicode normalisation
// than asked exists (also with exact). One examination both tests existence
// and fills the record, so -2 (a second examination failing) does not occur.
int FSStat(const ustring& path, _FILE_INFO_tag& info, bool exact);
// The path exists (exact: with exactly this spelling, after NFC).
bool IsFileExist(const ustring& path, bool exact);
// Fills info without the existence test; 0 also when missing, -1 on failure.
int GetFileInfo(const ustring& path, _FILE_INFO_tag& info);

// Copies the content of from to to (created 0666 & ~umask, truncated).
// 0, -1 failure, -2 disk full or over quota. A failed flush or close is a
// failure. With removeSource the source is removed only after the copy is
// flushed, closed and checked; on failure the partial copy is removed and
// the source kept. Without it a failed copy leaves the partial destination.
int FSCopy(const ustring& from, const ustring& to, bool removeSource);
// Copies all of the open file `in` (from its start, whatever its offset) to
// the empty open file `out`: a clone sharing the blocks where the file
// system can (btrfs, XFS), else a copy inside the kernel, else read and
// write. Stops between chunks when *abortFlag (may be null) is non-zero.
// 0, -1 failure or abort (errno set; ECANCELED for an abort), -2 disk full
// or over quota. `out` is neither flushed nor closed.
int FSCopyDescriptor(int in, int out, const int* abortFlag);
// Makes the empty open file `out` a clone of all of `in`, sharing its blocks
// (btrfs, XFS): instant, and later writes to either side do not reach the
// other. 0, or -1 with errno set (EOPNOTSUPP, EXDEV, ... where the file
// system or the pair cannot).
int FSCloneDescriptor(int in, int out);
// Writes all n bytes at fd's position, again after a short or interrupted
// write: 0, or -1 with errno (EIO for a write that takes nothing).
int FSWriteAll(int fd, const void* data, size_t n);
// Moves from to to, across volumes too (folders entry by entry, files by a
// checked copy, links by re-creating them). 0, -1 empty path, -2 source
// missing, -100 name too long, -3 other failure. The source is never removed
// before its copy is complete.
int FSRename(const ustring& from, const ustring& to, bool exact);
// Creates a folder (0 also when one stands there); -1 empty, unexaminable or
// not a folder; -2 creation failed.
int FSMKDir(const ustring& path, bool recursive);
// Creates every missing level; mode 0xFFFF means 0777 under the umask.
// failedAt (may be null) receives the byte position where the walk stopped.
int FSMKDirP(const ustring& path, size_t* failedAt, bool removeFiles, mode_t mode);
// Makes `path` a folder of this user closed to other users, for files that
// hold secrets or steer a program (databases, pid and port files): every
// missing level is made 0700; the last level, when it stands there already,
// must be a real folder (not a link) of this user and is tightened to 0700.
// 0, or -1 with the reason in `why` (may be null).
int FSMakePrivateFolder(const ustring& path, std::string* why);
// Creates each missing level between an existing root and target below it.
int FSMKDirFromRoot(const ustring& target, const ustring& root);
// child equals parent or lies below it.
bool FSIsParentFolder(const ustring& parent, const ustring& child);
// Removes a file, link (never followed) or folder tree; 0 also when missing;
// -1 empty or unexaminable path; -3 failure (the walk stops there).
int FSRemove(const ustring& path, bool flag = false);
// Creates a new empty file (mode 0644) with a unique name in folder.
int FSMktemp(const ustring& folder, ustring& path);
// The same, keeping the new file open: its descriptor (close-on-exec, opened
// read-write with the extra open `flags`, e.g. O_APPEND), or -1.
int FSMktempOpen(const ustring& folder, ustring& path, int flags);
// A fresh random path in folder; nothing is created.
int FSCreateTempPath(const ustring& folder, ustring& path);
// Sets access and modification time, not following a final link.
int FSUTime(const ustring& path, time_t atime, time_t mtime);

// The spelling under which `path` is on disk: `path` itself, or, for names
// missing as asked but stored in another Unicode normalisation (a name made
// decomposed), the stored spelling. Opening a file by it reaches the file
// that FSStat reports.
ustring FSOnDiskPath(const ustring& path);
// Where an item named by `path` goes or went: its folder as spelt on disk
// (FSOnDiskPath), its last name as given. A move to or back to a place under
// a folder stored in another normalisation reaches that folder.
ustring FSOnDiskPlace(const ustring& path);
// Opens a listing of the folder (found in any normalisation, as FSStat
// finds it); handle.path is its spelling on disk.
int FSOpenDir(const ustring& path, int flags, DIR_HANDLE& handle);
// Opens a listing of the folder open as `fd` (taken over: closed by
// FSCloseDir, or here on failure), for a caller that reached the folder its
// own way (e.g. without following links); `path` names it in log lines.
int FSOpenDirFd(int fd, const ustring& path, int flags, DIR_HANDLE& handle);
// 1 one entry read, 0 end, -1 error. Entries whose names are not valid
// UTF-8 are skipped with a log line.
int FSReadDir(DIR_HANDLE& handle, DIR_ENTRY& entry);
void FSCloseDir(DIR_HANDLE& handle);

ustring FSParentPath(const ustring& path);
ustring FSBaseName(const ustring& path);
bool FSTimeEqual(time_t a, time_t b);

// access(path, mode) fails with EACCES or EPERM.
bool isFileLocked(const ustring& path, int accessMode);
bool hasFilePermission(const ustring& path, int accessMode);
// The path lies on a network file system ("nfs", "smbfs", "afpfs").
bool isMountPoint(const ustring& path);
// The path lies on a FAT file system ("msdos").
bool IsMSDOS(const ustring& path);

// Replaces path by its canonical form (links followed, stored spelling).
int FSGetRealPath(ustring& path);
int FSCreateSymbolicLink(const ustring& target, const ustring& link);
int FSReadSymbolicLink(const ustring& link, ustring& target);
int FSChown(const ustring& path, uid_t uid, gid_t gid);

#endif  // LOFTRA_FILEOP_H
