// The old-server variant's own steps: direct comparisons of the local item,
// the record and the event.
#include "ErrorCodes.h"
#include "FileLib.h"
#include "Logger.h"
#include "file-helper.h"
#include "handlers/DownloadRemoteHandler.h"
#include "pobject-helper.h"
#include "unix-permission-helper.h"

namespace {

// Handles a download against an old server by comparing the local item, the database record and
// the server's event directly. One method decides whether an event brings nothing new. Another
// builds a response out of the event, marking the parts that the local item or the record can
// already supply. The last takes such a response and tells whether local changes stand in the way
// of the download, answering with a numeric code. A record whose syncID is 0 counts as absent in
// both of the latter.
const char kLog[] = "worker_debug";

// The fallback is static because a reference to it is returned; a local object would be gone by
// the time the caller reads it. Membership is tested before indexing, so lookups can be nested, as
// with "file" and then "size", when the outer part is missing.
const PObject& Part(const PObject& response, const char* key)
{
    static const PObject empty;
    return response.isMap() && response.hasMember(key) ? response[key] : empty;
}

// Types 0, 1 and 2 pass through unchanged; anything else becomes -1, so a type of 3 is never taken
// for a known kind.
int RecordType(int type)
{
    return type >= 0 && type <= 2 ? type : -1;
}

}  // namespace

// True needs two matches: the local item still agrees with the record, and the event agrees with
// the record too. A local edit answers false at once, whatever the event says.
bool DownloadRemoteHandler::IsFakeDownloadRemoteEventV0(const DownloadItem& event, const File& local,
                                                        const DBFileInfo& record)
{
    const Registry::Entry& entry = GetContext().GetEntry();
    FileHelper::ModificationCheck check;
    check.is_msdos = entry.is_msdos;
    check.attribute_check_strength = entry.attribute_check_strength;
    check.force_hash_list = GetContext().GetForceHashCheckList();
    check.relative_path = GetContext().GetPath();
    if (FileHelper::LocallyModified(check, local, record))
        return false;
    if (event.GetFileType() != RecordType(record.fileType))
        return false;
    // Size and content hash are compared just for regular files; the remaining fields below are
    // compared for every type.
    if (record.fileType == DBFileInfo::TYPE_FILE &&
        (event.GetFileSize() != record.fileSize || event.GetFileHash() != record.fileCheckSum))
        return false;
    return event.GetFileMTime() == record.fileModTime && event.GetEaHash() == record.macHash &&
           event.GetExecutionBit() == record.execBit;
}

void DownloadRemoteHandler::PrepareDownloadResponseFromEventV0(const File& local, PObject& response)
{
    EventContext& ctx = GetContext();
    const DownloadItem event = Event();
    const DBFileInfo db = ctx.GetDatabaseInfo();
    const bool present = db.syncID != 0;
    response["path"] = ctx.GetPath();
    response["file_type"] =
        PObjectHelper::GetSupportedFileTypeString(static_cast<SupportedFileType>(RecordType(event.GetFileType())));
    response["sync_id"] = (unsigned long long)event.GetSyncId();
    response["max_id"] = (unsigned long long)event.GetMaxSyncId();

    // The cheap tests on type and size come first, so a file is read and hashed only when it could
    // match. A failed or aborted hash is logged and leaves out the "file" part, as a mismatch
    // does.
    if (event.IsRegularFile() && local.Exists() && local.IsFile() && local.GetSize() == event.GetFileSize()) {
        ustring hash;
        if (FileHelper::CalculateMd4FromFile(local.GetPath(), hash, GetAbortFlag()) < 0) {
            LF_ERROR(kLog, "Failed to calculate file hash of '%s'", local.GetPath().c_str());
        } else if (hash == event.GetFileHash()) {
            PObject& part = response["file"];
            part["refer_local"] = true;
            part["size"] = (unsigned long long)event.GetFileSize();
            part["hash"] = event.GetFileHash();
        }
    }

    // FAT keeps modification times in steps of two seconds, so the lowest bit is cleared before
    // comparing. An event time of 1001 matches a local time of 1000, yet the response still
    // carries the exact 1001.
    const uint32_t eventTime = ctx.GetEntry().is_msdos ? (event.GetFileMTime() & ~1u) : event.GetFileMTime();
    PObject& mtime = response["mtime"];
    if (local.Exists() && static_cast<uint32_t>(local.GetLastModifiedTime()) == eventTime) {
        mtime["refer_local"] = true;
        mtime["mtime"] = (unsigned int)event.GetFileMTime();
    } else if (present && db.fileModTime == event.GetFileMTime()) {
        mtime["refer"] = true;
    } else {
        mtime["refer"] = false;
        mtime["mtime"] = (unsigned int)event.GetFileMTime();
    }

    if (local.Exists()) {
        ustring packed, hash;
        unsigned long long size = 0;
        // The local attributes are packed into a file under the working directory, because the
        // event offers just a hash to compare with.
        if (FileHelper::CreateMacAttrFile(local.GetPath(), ctx.GetWorkingDirectory(), packed, size, hash) < 0) {
            LF_ERROR(kLog, "Failed to create mac attribtue file.");
        } else if (hash == event.GetEaHash()) {
            PObject& part = response["mac_attribute"];
            part["refer_local"] = true;
            part["size"] = (unsigned long long)event.GetEaSize();
            part["hash"] = event.GetEaHash();
        } else {
            LF_DEBUG(kLog, "Mac attribute is different. local: (%s, %llu), server: (%s, %llu)", hash.c_str(), size,
                     event.GetEaHash().c_str(), (unsigned long long)event.GetEaSize());
        }
        // The packed file is needed for its hash alone, so it is removed on a match, on a mismatch
        // and after a failure that left a name behind.
        if (!packed.empty())
            FSRemove(packed);
    }

    // Same order of choice as for the modification time: the local item first, then the record,
    // then the event's own value.
    PObject& exec = response["exec_bit"];
    if (local.Exists() && UnixPermissionHelper::UnixModeToExecBit(local.GetMode()) == event.GetExecutionBit()) {
        exec["refer_local"] = true;
        exec["exec_bit"] = (unsigned int)event.GetExecutionBit();
    } else if (present && db.execBit == event.GetExecutionBit()) {
        exec["refer"] = true;
    } else {
        exec["refer"] = false;
        exec["exec_bit"] = (unsigned int)event.GetExecutionBit();
    }
}

// Returns 0 when nothing local has changed and 1 when the local item already equals the server's.
// Otherwise 2 means the path is missing, 4 its case differs, 5 its type differs and 3 its content
// conflicts; -1 or ERR_SYSTEM reports a failed check. Metadata is compared first, content
// afterwards.
int DownloadRemoteHandler::TestDownloadConflictV0(const File& target, const DBFileInfo& db, const PObject& response)
{
    _FILE_INFO_tag info;
    if (FSStat(target.GetPath(), info, false) != 0) {
        LF_ERROR(kLog, "Fail to get file info for '%s' (caseless)", target.GetPath().c_str());
        return -1;
    }
    const bool exists = info.isExist;
    const ustring requested = FileHelper::GetBaseName(target.GetPath());
    // The name as stored on disk can differ from the requested one by case: "Readme.txt" against
    // "README.txt" ends in code 4 below.
    const ustring disk = exists ? FileHelper::GetBaseName(info.path) : requested;
    File local(target.GetPath(), false);
    const bool present = db.syncID != 0;
    const SupportedFileType serverType = PObjectHelper::GetSupportedFileType(response);
    const PObject& file = Part(response, "file");
    bool changed = false;
    if (!present) {
        // Without a record, whatever exists counts as a change; if nothing exists either, the
        // method ends with 0.
        changed = exists;
        if (exists)
            LF_INFO(kLog, "TestDownloadConflict: '%s' Base doesn't appear in database.", requested.c_str());
        else
            LF_INFO(kLog, "TestDownloadConflict: '%s' Base is not changed.", requested.c_str());
    } else if (!exists) {
        LF_INFO(kLog, "TestDownloadConflict: Base is vanished.");
        changed = true;
    } else if (requested != disk) {
        LF_INFO(kLog, "TestDownloadConflict: Base case changed ('%s' <-> '%s')", requested.c_str(), disk.c_str());
        changed = true;
    } else if (local.IsDirectory()) {
        changed = db.fileType == DBFileInfo::TYPE_FILE;
        if (changed)
            LF_INFO(kLog, "TestDownloadConflict: Base appears a FILE in database, but now it's a directory.");
        else
            LF_INFO(kLog, "TestDownloadConflict: Base is unchanged.");
    } else if (db.fileType == DBFileInfo::TYPE_DIR) {
        LF_INFO(kLog, "TestDownloadConflict: Base appears a DIR in database, but now it is a file.");
        changed = true;
    } else if (local.IsFile() && local.GetSize() != db.fileSize) {
        // An edit that keeps the size passes this test and is caught by the checksum further down.
        LF_INFO(kLog, "TestDownloadConflict: Base file is modified. (size not match)");
        changed = true;
    }
    bool modified = false;
    if (changed) {
        if (!exists) {
            LF_DEBUG(kLog, "Path does not exist: '%s'", target.GetPath().c_str());
            return 2;
        }
        if (requested != disk) {
            LF_DEBUG(kLog, "Path case does not match: '%s' <-> '%s'", disk.c_str(), requested.c_str());
            return 4;
        }
        if (serverType != local.GetSupportedFileType())
            return 5;
        // A size unlike the server's settles the conflict without hashing. With 100 in the record
        // and 120 on disk, a server size of 130 returns 3 here, while 120 goes on to the checksum.
        if (local.IsFile() && local.GetSize() != Part(file, "size").asUInt64())
            return 3;
        modified = true;
    }
    ustring md4;
    if (exists && local.IsFile()) {
        if (FileHelper::CalculateMd4FromFile(local.GetPath(), md4, nullptr) < 0) {
            LF_ERROR(kLog, "CheckBasisFile: Failed to calculate checksum for basis file");
            return ERR_SYSTEM;
        }
        // Without a record there is no checksum to compare with; an existing item was already
        // marked modified above.
        if (present && md4 != db.fileCheckSum) {
            LF_INFO(kLog, "CheckBasisFile: Basis file is locally modified");
            modified = true;
        }
    }
    if (!modified)
        return 0;
    if (!exists)
        return 3;
    // A file can still get here when its edit kept the recorded size, since the type comparison
    // above was then skipped. It conflicts with a server directory, whereas two directories have
    // no content to lose.
    if (serverType == SUPPORTED_FILE_TYPE_DIRECTORY) {
        if (local.IsDirectory()) {
            LF_INFO(kLog, "CheckBasisFile: Basis is now directory, ignore modification.");
            return 1;
        }
        return 3;
    }
    // Local and server content may have changed in the same way; equal hashes mean there is
    // nothing left to download.
    if (local.IsFile() && md4 == Part(file, "hash").asString()) {
        LF_INFO(kLog, "CheckBasisFile: Basis file is the same as the remote file, we are done. Basis [%s], New [%s]",
                md4.c_str(), Part(file, "hash").asString().c_str());
        return 1;
    }
    return 3;
}
