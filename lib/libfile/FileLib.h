// File: a path with its cached status. The status is read when the object is
// made and after each successful Remove, Rename and SetLastModifiedTime, and
// on Stat(); between those the answers are those of the last examination.
// A plain value; copies are deep. Belongs to one thread at a time.
#ifndef LOFTRA_FILELIB_H
#define LOFTRA_FILELIB_H

#include "FileOp.h"
#include "FileStatus.h"
#include "SupportedFileType.h"


class File {
public:
    File() : File(ustring(), false) {}
    File(const ustring& path, bool exact);

    // Re-reads the cached status; always true.
    bool Stat();

    bool Exists() const { return status_.IsExist(); }
    bool IsFile() const { return status_.IsRegularFile(); }
    bool IsDirectory() const { return status_.IsDirectory(); }
    bool IsSymbolicLink() const { return status_.IsSymbolicLink(); }
    uint64_t GetSize() const { return status_.GetSize(); }
    int32_t GetLastModifiedTime() const { return status_.GetLastModifiedTime(); }
    uint32_t GetUid() const { return status_.GetUid(); }
    uint32_t GetGid() const { return status_.GetGid(); }
    uint32_t GetMode() const { return status_.GetMode(); }
    int64_t GetDeviceId() const { return status_.GetDeviceId(); }
    const ustring& GetName() const { return status_.GetName(); }
    const FileStatus& GetFileStatus() const { return status_; }
    // The path as passed to the constructor or to Rename.
    const ustring& GetPath() const { return path_; }
    SupportedFileType GetSupportedFileType() const;

    bool CanRead() const;
    bool CanWrite() const;
    bool CanReadAndWrite() const;
    bool HasReadPermission() const;

    bool Remove();
    bool Rename(const ustring& to);
    bool SetLastModifiedTime(time_t seconds);
    // Creates the folder with all parents; the cached status is not refreshed.
    bool CreateDirectory();

    bool operator==(const File& o) const { return status_ == o.status_; }
    bool operator!=(const File& o) const { return !(*this == o); }

    static bool Remove(const ustring& path);
    static bool CreateDirectory(const ustring& path);
    static bool IsExist(const ustring& path, bool exact);
    static bool IsRegularFile(const ustring& path, bool exact);
    static bool IsDirectory(const ustring& path, bool exact);
    static bool IsSymbolicLink(const ustring& path, bool exact);
    static uint64_t GetSize(const ustring& path, bool exact);
    static ustring GetParentPath(const ustring& path) { return FSParentPath(path); }
    static ustring GetBaseName(const ustring& path) { return FSBaseName(path); }
    // A File on a new empty file in folder (exact set); on the empty path on failure.
    static File CreateTempFile(const ustring& folder);
    // A fresh random path in folder; empty on failure.
    static ustring CreateTempFilePath(const ustring& folder);
    static bool CreateSymbolicLink(const ustring& target, const ustring& link);
    // The link's target; empty on failure.
    static ustring ReadSymbolicLink(const ustring& link);

private:
    ustring path_;
    bool exact_;
    FileStatus status_;
};

#endif  // LOFTRA_FILELIB_H
