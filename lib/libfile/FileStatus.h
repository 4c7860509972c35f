// FileStatus: a snapshot of one path (the FSStat record) and questions on it.
// A plain value; copies are deep.
#ifndef LOFTRA_FILESTATUS_H
#define LOFTRA_FILESTATUS_H

#include "FileOp.h"

class FileStatus {
public:
    FileStatus() = default;
    explicit FileStatus(const _FILE_INFO_tag& info) : info_(info) {}

    // The status of path; a missing, all-zero record when FSStat fails.
    static FileStatus Stat(const ustring& path, bool exact);

    bool IsExist() const { return info_.isExist; }
    bool IsRegularFile() const { return info_.type == FS_TYPE_FILE; }
    bool IsDirectory() const { return info_.type == FS_TYPE_DIR; }
    bool IsSymbolicLink() const { return info_.type == FS_TYPE_LINK; }

    const ustring& GetPath() const { return info_.path; }
    const ustring& GetName() const { return info_.name; }
    uint64_t GetSize() const { return info_.size; }
    int32_t GetLastModifiedTime() const { return info_.mtime; }
    uint32_t GetUid() const { return info_.uid; }
    uint32_t GetGid() const { return info_.gid; }
    uint32_t GetMode() const { return info_.mode; }
    int64_t GetDeviceId() const { return info_.dev_id; }
    int32_t GetType() const { return info_.type; }
    const _FILE_INFO_tag& GetInfo() const { return info_; }

    bool operator==(const FileStatus& o) const { return info_ == o.info_; }
    bool operator!=(const FileStatus& o) const { return !(*this == o); }

    // {"name": "...", "path": "...", "type": 1, ...}, texts unescaped.
    ustring ToString() const;

private:
    _FILE_INFO_tag info_;
};

#endif  // LOFTRA_FILESTATUS_H
