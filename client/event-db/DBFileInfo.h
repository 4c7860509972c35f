// DBFileInfo: the committed record of one synchronised entry of a session,
// one row of the event database's event_table. Every field carries the
// column of the same name; signaturePath has no column (see below).
// A plain value: copy it freely.
#ifndef LOFTRA_DBFILEINFO_H
#define LOFTRA_DBFILEINFO_H

#include <cstdint>

#include "ustring.h"

class PObject;

struct DBFileInfo {
    enum FileType { TYPE_NONE = -1, TYPE_FILE = 0, TYPE_DIR = 1, TYPE_SYMLINK = 2 };

    DBFileInfo() = default;
    DBFileInfo(const DBFileInfo&) = default;
    DBFileInfo& operator=(const DBFileInfo&) = default;
    DBFileInfo(DBFileInfo&&) = default;
    DBFileInfo& operator=(DBFileInfo&&) = default;
    ~DBFileInfo() = default;
    void Clear() { *this = DBFileInfo(); }  // every field back to its default
    // The record as a message value for logs: one member per event_table
    // column except localFileModTime and localMtimeNs, plus "signaturePath"
    // (34 members).
    PObject ToPObject() const;

    int32_t isExist = 0;  // as read; rows are always written with 1
    uint64_t syncID = 0;
    uint64_t maxSyncID = 0;
    FileType fileType = TYPE_NONE;
    uint64_t fileSize = 0;
    ustring fileCheckSum;
    uint32_t fileModTime = 0;
    uint32_t localFileModTime = 0;
    uint32_t execBit = 0;
    uint32_t serverExecBit = 0;
    ustring macHash;
    uint32_t unixUid = 0, unixGid = 0, unixMode = 0;
    ustring unixHash;
    uint32_t serverUnixUid = 0, serverUnixGid = 0, serverUnixMode = 0;
    ustring aclAttribute, aclHash, serverAclAttribute, serverAclHash;
    uint32_t sharePrivDisabled = 0;
    ustring sharePrivDenyList, sharePrivRoList, sharePrivRwList, sharePrivHash;
    uint32_t serverSharePrivDisabled = 0;
    ustring serverSharePrivDenyList, serverSharePrivRoList, serverSharePrivRwList, serverSharePrivHash;
    uint64_t inode = 0;
    // The local modification time, in nanoseconds since the epoch, of the
    // content last sent (with fileSize and inode it tells that content from
    // any later write), or 0 when it was too fresh to tell or not taken.
    int64_t localMtimeNs = 0;
    ustring path;  // session-relative, the key of the record
    // Reading: where the entry's signature file lives. Writing: a new
    // signature file to move into place (regular files and links only).
    ustring signaturePath;
};

#endif  // LOFTRA_DBFILEINFO_H
