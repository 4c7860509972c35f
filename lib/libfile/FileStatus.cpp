// FileStatus and File: a path's snapshot and a path with its cached status.
#include "FileStatus.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "FileLib.h"

// Keeps a snapshot of what FSStat reports for a path and wraps the path operations of FileOp in a
// File object that caches such a snapshot. The File constructor takes the first snapshot. Remove,
// Rename and SetLastModifiedTime take a new one after they succeed, while a failure leaves the old
// one in place. The static helpers examine the path afresh on each call and touch no File object.
FileStatus FileStatus::Stat(const ustring& path, bool exact) {
    _FILE_INFO_tag info;
    if (FSStat(path, info, exact) != 0) return FileStatus();
    return FileStatus(info);
}

ustring FileStatus::ToString() const {
    char nums[256];
    // The numbers need at most 176 characters; name and path have no such bound, so they are
    // appended outside the buffer.
    snprintf(nums, sizeof(nums),
             "\"type\": %" PRId32 ", \"mtime\": %" PRId32 ", \"size\": %" PRIu64 ", \"isExist\": %d, \"uid\": %" PRIu32
             ", \"gid\": %" PRIu32 ", \"mode\": %" PRIu32 ", \"dev_id\": %" PRId64 "}",
             info_.type, info_.mtime, info_.size, info_.isExist ? 1 : 0, info_.uid, info_.gid, info_.mode,
             info_.dev_id);
    ustring s("{\"name\": \"");
    s += info_.name;
    s += "\", \"path\": \"";
    s += info_.path;
    s += "\", ";
    s += nums;
    return s;
}

File::File(const ustring& path, bool exact) : path_(path), exact_(exact) { Stat(); }

// True even when the path is missing or cannot be examined; the outcome is in status_ alone.
bool File::Stat() {
    status_ = FileStatus::Stat(path_, exact_);
    return true;
}

// Answers from the cached status; devices, FIFOs and sockets count as unsupported.
SupportedFileType File::GetSupportedFileType() const {
    if (!status_.IsExist()) return SUPPORTED_FILE_TYPE_UNSUPPORTED;
    switch (status_.GetType()) {
        case FS_TYPE_FILE: return SUPPORTED_FILE_TYPE_FILE;
        case FS_TYPE_DIR: return SUPPORTED_FILE_TYPE_DIRECTORY;
        case FS_TYPE_LINK: return SUPPORTED_FILE_TYPE_SYMLINK;
        default: return SUPPORTED_FILE_TYPE_UNSUPPORTED;
    }
}

// These checks ask about the path at the time of the call, not the cached status.
bool File::CanRead() const { return !isFileLocked(path_, R_OK); }
bool File::CanWrite() const { return !isFileLocked(path_, W_OK); }
bool File::CanReadAndWrite() const { return !isFileLocked(path_, R_OK | W_OK); }
bool File::HasReadPermission() const { return hasFilePermission(path_, R_OK); }

// A path already missing also gives true, as FSRemove returns 0 for it.
bool File::Remove() {
    if (FSRemove(path_) != 0) return false;
    return Stat();
}

bool File::Rename(const ustring& to) {
    if (FSRename(path_, to, exact_) != 0) return false;
    // Changed only after the move succeeded and before Stat, which examines path_.
    path_ = to;
    return Stat();
}

bool File::SetLastModifiedTime(time_t seconds) {
    // Sets the access time to the same value.
    if (FSUTime(path_, seconds, seconds) != 0) return false;
    return Stat();
}

bool File::CreateDirectory() { return FSMKDir(path_, true) == 0; }

bool File::Remove(const ustring& path) { return FSRemove(path) == 0; }
bool File::CreateDirectory(const ustring& path) { return FSMKDir(path, true) == 0; }
bool File::IsExist(const ustring& path, bool exact) { return FileStatus::Stat(path, exact).IsExist(); }

bool File::IsRegularFile(const ustring& path, bool exact) {
    FileStatus s = FileStatus::Stat(path, exact);
    return s.IsExist() && s.IsRegularFile();
}

bool File::IsDirectory(const ustring& path, bool exact) {
    FileStatus s = FileStatus::Stat(path, exact);
    return s.IsExist() && s.IsDirectory();
}

bool File::IsSymbolicLink(const ustring& path, bool exact) {
    FileStatus s = FileStatus::Stat(path, exact);
    return s.IsExist() && s.IsSymbolicLink();
}

uint64_t File::GetSize(const ustring& path, bool exact) {
    FileStatus s = FileStatus::Stat(path, exact);
    // 0 stands for a missing path as well as an empty file.
    return s.IsExist() ? s.GetSize() : 0;
}

File File::CreateTempFile(const ustring& folder) {
    ustring path;
    // On failure the File has an empty path, which FSStat rejects.
    if (FSMktemp(folder, path) != 0) return File(ustring(), true);
    return File(path, true);
}

ustring File::CreateTempFilePath(const ustring& folder) {
    ustring path;
    if (FSCreateTempPath(folder, path) != 0) return ustring();
    return path;
}

bool File::CreateSymbolicLink(const ustring& target, const ustring& link) {
    return FSCreateSymbolicLink(target, link) == 0;
}

ustring File::ReadSymbolicLink(const ustring& link) {
    ustring target;
    if (FSReadSymbolicLink(link, target) != 0) return ustring();
    return target;
}
