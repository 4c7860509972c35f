// The download handler: comparison of the local item with the server event,
// building the new content in the working directory, conflicts, metadata
// and placement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ConfinedPath.h"
#include "ConflictRename.h"
#include "ErrorCodes.h"
#include "detector-mac.h"
#include "FileAttrComparator.h"
#include "FilteredEvent.h"
#include "FileEventDB.h"
#include "FileLib.h"
#include "Logger.h"
#include "MacAttribute.h"
#include "RsFileReader.h"
#include "SymlinkUtil.h"
#include "TempFile.h"
#include "file-helper.h"
#include "handler-helper.h"
#include "handlers/DownloadRemoteHandler.h"
#include "pobject-helper.h"
#include "unix-permission-helper.h"

namespace {

const char kLog[] = "worker_debug";
// Below this build number HandleMkDirFailed does nothing.
const int kMkDirMergeBuild = 4000;
// Once AddErrorCount reports this many failures for an event, the error action is set to done, so
// the same bad content is not fetched without end.
const int kPatchRetries = 4;
// A name that keeps appearing at the target between two moves is given up
// after this many tries (the event is retried later).
const int kPlaceAttempts = 3;

// A missing member, or a response that is no map, yields one shared empty object. Lookups can
// therefore be nested, as in the size of the file part, without testing each step. The reference
// otherwise points into the response and must not outlive it.
const PObject& Part(const PObject& response, const char* key)
{
    static const PObject empty;
    return response.isMap() && response.hasMember(key) ? response[key] : empty;
}

// A missing part or member counts as false, so an absent "refer" means the same as one that is
// false.
bool Flag(const PObject& part, const char* key)
{
    return part.isMap() && part.hasMember(key) && part[key].asBool();
}

SupportedFileType MapType(int type)
{
    // Types 0 to 2 are taken over; 3 or -1 become the unsupported type, so no value outside the
    // enumeration reaches the comparison.
    return type >= 0 && type <= 2 ? static_cast<SupportedFileType>(type) : SUPPORTED_FILE_TYPE_UNSUPPORTED;
}

Comparator::UserConfig Config(int strength)
{
    // Strength 0 is the strict check, in which file content is judged by hash; any other value is
    // the loose one, which goes by size and time.
    return strength ? Comparator::Loose : Comparator::Strict;
}

// Describes a file that already lies complete in the working directory, which is why offset and
// length are both the full size.
PObject FileValue(const ustring& path, unsigned long long size)
{
    PObject::binary_type data;
    data.path = path;
    data.offset = size;
    data.length = size;
    PObject value;
    value = data;
    return value;
}

// Folder and leaf of a session-relative path.
void SplitPath(const ustring& path, ustring& folder, ustring& leaf)
{
    const size_t slash = path.rfind('/');
    // "/a/b.txt" gives "/a" and "b.txt"; "/b.txt" and "b.txt" both give "/" and "b.txt". The
    // folder is never empty.
    folder = slash == ustring::npos || slash == 0 ? ustring("/") : path.substr(0, slash);
    leaf = slash == ustring::npos ? path : path.substr(slash + 1);
}

// New content this job made in the working directory (received, copied or
// patched there under a name of the engine's own) is looked at plainly: it
// has no other spelling to search for.
bool IsWorkLink(const ustring& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

uint64_t WorkSize(const ustring& path)
{
    struct stat st;
    // Looks at the item itself, not at what a link names. An item that cannot be looked at counts
    // as size 0.
    return lstat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// New content that is wrong while the local file is as recorded: the
// server's content or patch is at fault.
void LogIncorrectPatch(int worker)
{
    LF_ERROR(kLog, "Worker(%d): HandleDownloadPatchError: Basis unchanged but cannot prepare file. (incorrect patch file)",
             worker);
}

}  // namespace

// ---- attribute comparison --------------------------------------------------------

unsigned DownloadRemoteHandler::CompareLocalAndEvent(const File& local, const DownloadItem& event)
{
    // The result is a set of difference bits that the Prepare...AfterCompare methods test one by
    // one. A missing item, or one of another type, gives kNothingLocal, so that nothing of it is
    // reused.
    if (!local.Exists())
        return kNothingLocal;
    EventContext& ctx = GetContext();
    const Registry::Entry& entry = ctx.GetEntry();
    Comparator::Attribute mine, theirs;
    mine.SetFileType(local.GetSupportedFileType());
    mine.SetSize(local.GetSize());
    mine.SetMtime(static_cast<uint32_t>(local.GetLastModifiedTime()));
    mine.SetExecBit(UnixPermissionHelper::UnixModeToExecBit(local.GetMode()));
    theirs.SetFileType(MapType(event.GetFileType()));
    theirs.SetSize(event.GetFileSize());
    // FAT stores modification times in steps of two seconds. The lowest bit of the event's time is
    // cleared on such a volume, so 1001 is compared as 1000; otherwise an odd server time would
    // differ for good from the file it was written to.
    theirs.SetMtime(entry.is_msdos ? (event.GetFileMTime() & ~1u) : event.GetFileMTime());
    theirs.SetMacHash(event.GetEaHash());
    theirs.SetExecBit(event.GetExecutionBit());

    // The local attributes are packed into a working file only to learn their hash, and the file
    // is removed at once. A failure is just a warning: the comparison goes on with the hash as it
    // was left.
    ustring packed, macHash;
    unsigned long long macSize = 0;
    if (FileHelper::CreateMacAttrFile(local.GetPath(), ctx.GetWorkingDirectory(), packed, macSize, macHash) < 0)
        LF_WARNING(kLog, "Failed to create mac attribtue file.");
    if (!packed.empty())
        FSRemove(packed);
    mine.SetMacHash(macHash);

    Comparator comparator(Comparator::DownloadLocalToEvent, Config(entry.attribute_check_strength));
    comparator.SetAttribute(mine, theirs);
    const unsigned first = comparator.CompareResult();
    if (first == kDiffType)
        return kNothingLocal;
    // Files of different size cannot hold the same content, so the hash of a possibly large file
    // is not worked out. The hash bit can be missing from such a result, and
    // PrepareFilePartAfterCompare tests the size bit as well for that reason.
    if (first & kDiffSize)
        return first;
    if (local.IsFile() && comparator.IsCompareFileHash()) {
        ustring hash;
        // A file that cannot be read does not stop the comparison: its hash is cleared, so a
        // half-made value is not compared with the event's.
        if (FileHelper::CalculateMd4FromFile(local.GetPath(), hash, GetAbortFlag()) < 0) {
            LF_WARNING(kLog, "Failed to calculate checksum for '%s'", local.GetPath().c_str());
            hash = ustring();
        }
        mine.SetFileHash(hash);
        theirs.SetFileHash(event.GetFileHash());
        // The attributes are handed over a second time because the hashes were set after the first
        // comparison. This second result replaces the first one and covers all attributes.
        comparator.SetAttribute(mine, theirs);
        return comparator.CompareResult();
    }
    return first;
}

void DownloadRemoteHandler::PrepareFilePartAfterCompare(const DownloadItem& event, const DBFileInfo&, unsigned diff,
                                                        PObject& response)
{
    // The loose check takes size and time for content, with or without a
    // record: a file of the same size alone is not the server's, and taking
    // it for the server's would leave its own content unsent for good.
    bool usable;
    // Strength 0 asks for equal size and hash, any other strength for equal size and time. If the
    // test fails the response gets no file part here, and the content has to come from
    // PrepareFilePartFromLocal or the server.
    if (GetContext().GetEntry().attribute_check_strength == 0)
        usable = (diff & (kDiffSize | kDiffHash)) == 0;
    else
        usable = (diff & (kDiffSize | kDiffMtime)) == 0;
    if (!usable)
        return;
    // The size and hash stay with the part although nothing is transferred, since later steps such
    // as TestDownloadConflict read them from the response.
    PObject& part = response["file"];
    part["refer_local"] = true;
    part["size"] = (unsigned long long)event.GetFileSize();
    part["hash"] = event.GetFileHash();
}

// Writes one of three forms that UpdateModifyTime reads back. With an event time of 500, a local
// time of 500 gives "refer_local" with the value; a differing local time with 500 in the record
// gives "refer" without a value; anything else gives "refer" false with 500. A syncID of 0 means
// there is no record to refer to.
void DownloadRemoteHandler::PrepareMtimeAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff,
                                                     PObject& response)
{
    PObject& part = response["mtime"];
    if (!(diff & kDiffMtime)) {
        part["refer_local"] = true;
        part["mtime"] = (unsigned int)event.GetFileMTime();
    } else if (db.syncID != 0 && db.fileModTime == event.GetFileMTime()) {
        part["refer"] = true;
    } else {
        part["refer"] = false;
        part["mtime"] = (unsigned int)event.GetFileMTime();
    }
}

// Only equal attributes give a part. When they differ, none is written, not even one that refers
// to the record, which leaves room for PrepareMacAttributeFromLocal to fill it in.
void DownloadRemoteHandler::PrepareMacAttributeAfterCompare(const DownloadItem& event, unsigned diff,
                                                            PObject& response)
{
    if (diff & kDiffMac)
        return;
    PObject& part = response["mac_attribute"];
    part["refer_local"] = true;
    part["size"] = (unsigned long long)event.GetEaSize();
    part["hash"] = event.GetEaHash();
}

// Uses the same three forms as the time. The "refer" form carries no bit, so UpdateExecBit has to
// take it from the database record.
void DownloadRemoteHandler::PrepareExecBitAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff,
                                                       PObject& response)
{
    PObject& part = response["exec_bit"];
    if (!(diff & kDiffExecBit)) {
        part["refer_local"] = true;
        part["exec_bit"] = (unsigned int)event.GetExecutionBit();
    } else if (db.syncID != 0 && db.execBit == event.GetExecutionBit()) {
        part["refer"] = true;
    } else {
        part["refer"] = false;
        part["exec_bit"] = (unsigned int)event.GetExecutionBit();
    }
}

void DownloadRemoteHandler::PrepareUnixPermissionAfterCompare(const DownloadItem& event, const DBFileInfo& db,
                                                              unsigned diff, PObject& response)
{
    const DownloadItem::UnixMode mode = event.GetUnixMode();
    PObject& part = response["unix_perm"];
    // The record keeps owner, group and mode as one hash, so the event's three values are hashed
    // the same way before they are compared.
    const bool same = db.syncID != 0 &&
                      db.unixHash == UnixPermissionHelper::MakeHash(mode.GetUid(), mode.GetGid(), mode.GetMode());
    // The local match is tested before the record, so an item that matches both is marked
    // "refer_local" and carries its values. Only the "refer" form returns early without them.
    if (!(diff & kDiffUnixPerm)) {
        part["refer_local"] = true;
    } else if (same) {
        part["refer"] = true;
        return;
    } else {
        part["refer"] = false;
    }
    part["uid"] = (unsigned int)mode.GetUid();
    part["gid"] = (unsigned int)mode.GetGid();
    part["mode"] = (unsigned int)mode.GetMode();
}

void DownloadRemoteHandler::PrepareVantACLAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff,
                                                       PObject& response)
{
    const DownloadItem::VantAcl acl = event.GetVantAcl();
    PObject& part = response["vantrel_acl"];
    // Compared with the record's server ACL hash, which stands for what the server last sent. As
    // with the unix permission, the local match wins and the "refer" form leaves out text and
    // hash.
    if (!(diff & kDiffAcl)) {
        part["refer_local"] = true;
    } else if (db.syncID != 0 && db.serverAclHash == acl.GetHash()) {
        part["refer"] = true;
        return;
    } else {
        part["refer"] = false;
    }
    part["acl"] = acl.GetAcl();
    part["hash"] = acl.GetHash();
}

void DownloadRemoteHandler::PrepareSharePrivilegeAfterCompare(const DownloadItem& event, const DBFileInfo& db,
                                                              unsigned diff, PObject& response)
{
    const DownloadItem::SharePrivilege priv = event.GetSharePrivilege();
    PObject& part = response["share_priv"];
    // The same choice as for the ACL: the lists and the hash go along unless the part only refers
    // to the record.
    if (!(diff & kDiffSharePriv)) {
        part["refer_local"] = true;
    } else if (db.syncID != 0 && db.sharePrivHash == priv.GetHash()) {
        part["refer"] = true;
        return;
    } else {
        part["refer"] = false;
    }
    part["disabled"] = priv.IsDisabled();
    part["deny_list"] = priv.GetDenyList();
    part["ro_list"] = priv.GetRoList();
    part["rw_list"] = priv.GetRwList();
    part["hash"] = priv.GetHash();
}

// Looks for content with the event's hash that is already on this machine, first in the recycle
// bin, then in the sync folder, and offers a copy of it as the file part. Finding nothing also
// returns 0, so success does not mean that a part was written. Only a failed temporary file or a
// failed copy returns -1.
int DownloadRemoteHandler::PrepareFilePartFromLocal(PObject& response)
{
    EventContext& ctx = GetContext();
    FileEventDB* db = ctx.GetEventDatabaseSafe();
    const DownloadItem event = Event();
    // Without a hash there is nothing to search by, and no way to check what was found.
    if (event.GetFileHash().empty())
        return 0;
    ustring source, stored;
    if (db->getFilePathByHashFromRecycle(event.GetFileHash(), stored) == 1 && !stored.empty()) {
        source = ctx.GetRecycleBinDir() + stored;
        LF_INFO(kLog, "Copy file from recycle bin '%s'.", source.c_str());
    } else if (db->getFilePathByHash(event.GetFileHash(), stored) == 1 && !stored.empty() &&
               ConfinedPath::IsSafeRelativePath(stored)) {
        // The stored path is joined to the sync root only after IsSafeRelativePath accepted it;
        // otherwise the search ends without a source.
        source = ctx.GetLocalWatch() + stored;
        LF_INFO(kLog, "Copy file from syncfolder '%s'.", source.c_str());
    } else {
        return 0;
    }
    TempFile copy(ctx.GetWorkingDirectory());
    if (copy.create() != 0) {
        LF_ERROR(kLog, "PreparFileFromLocal: Failed to create temp file.");
        return -1;
    }
    ustring hash;
    SimpleFileReader reader;
    // One pass over the source both copies and hashes it, so the hash belongs to exactly the bytes
    // in the copy, even if the source is changed afterwards.
    reader.setFile(source);
    reader.pushCopyFile(copy.getPath());
    reader.setHashString(hash);
    reader.setAbortFlag(GetAbortFlag());
    const int read = reader.readFile();
    if (read < 0) {
        LF_ERROR(kLog, "PreparFileFromLocal: Failed to prepare file [%d].", read);
        return -1;
    }
    // The database only says what the source held when it was recorded. If the file has changed
    // since then the copy is of no use, and the method ends as if nothing had been found.
    if (hash != event.GetFileHash())
        return 0;
    // The copy is kept only from here on, when the hash is right and the response is about to
    // point to it. On the earlier returns it is still a temporary file.
    copy.convert_permanent();
    PObject& part = response["file"];
    part["refer"] = false;
    part["size"] = (unsigned long long)event.GetFileSize();
    part["hash"] = event.GetFileHash();
    part["data"] = FileValue(copy.getPath(), event.GetFileSize());
    return 0;
}

// Packs the attributes of another local item recorded with the same attribute hash and offers them
// as the part. Every outcome returns 0; a failure only means that the response has no such part.
int DownloadRemoteHandler::PrepareMacAttributeFromLocal(PObject& response)
{
    EventContext& ctx = GetContext();
    const DownloadItem event = Event();
    if (event.GetEaHash().empty())
        return 0;
    ustring stored;
    if (ctx.GetEventDatabaseSafe()->getMacAttributeByHash(event.GetEaHash(), stored) != 1 || stored.empty() ||
        !ConfinedPath::IsSafeRelativePath(stored))
        return 0;
    ustring packed, hash;
    unsigned long long size = 0;
    if (FileHelper::CreateMacAttrFile(ctx.GetLocalWatch() + stored, ctx.GetWorkingDirectory(), packed, size, hash) <
        0)
        LF_WARNING(kLog, "Failed to create mac attribute file.");
    // The item may have changed since it was recorded, so both size and hash of the fresh package
    // must match the event. On a match the package stays in the working directory, because the
    // response now refers to it; otherwise it is removed below.
    if (!packed.empty() && size == event.GetEaSize() && hash == event.GetEaHash()) {
        PObject& part = response["mac_attribute"];
        part["refer"] = false;
        part["size"] = size;
        part["hash"] = hash;
        part["data"] = FileValue(packed, size);
        return 0;
    }
    if (!packed.empty())
        FSRemove(packed);
    return 0;
}

// ---- applying ---------------------------------------------------------------------

int DownloadRemoteHandler::ProcessDownloadDirectory(File& target, const DBFileInfo& db, PObject& response)
{
    // Conflicts come first, since a file standing where the folder belongs has to be out of the
    // way before the folder can be made. Only a negative result stops the work: 1 means the old
    // item was moved away, and the folder is then made anew.
    const int conflict = HandleDownloadConflict(target, db, response);
    if (conflict < 0)
        return conflict;
    const ustring path = GetContext().GetFullPath();
    // Makes the folder and any missing parents. It has to run before the updates below, which work
    // on an existing item.
    MakeFoldersConfined(GetContext().GetPath());
    int result = UpdateMacAttribute(path, response);
    if (result < 0) {
        LF_ERROR(kLog, "ProcessDownloadDirectory: Cannot apply mac attribute to '%s'.", path.c_str());
        return result;
    }
    result = UpdatePermission(path, response);
    if (result < 0) {
        LF_ERROR(kLog, "ProcessDownloadDirectory: Cannot apply permission to '%s'.", path.c_str());
        return result;
    }
    // The time is set last, after the other changes to the folder. Its result is not looked at, so
    // a folder whose time cannot be set still counts as done.
    UpdateModifyTime(path, response);
    return 0;
}

// Leaves the verified content in outPath. If outPath is the target itself there is nothing to
// move, and ProcessDownloadFile only updates metadata in place; otherwise it is a file or link in
// the working directory that is ready to be placed. The signature made on the way goes to memory
// or to the temporary file.
int DownloadRemoteHandler::PrepareDownloadFile(const PObject& response, ustring& outPath, TempFile& signature)
{
    EventContext& ctx = GetContext();
    const ustring target = ctx.GetFullPath();
    const ustring workDir = ctx.GetWorkingDirectory();
    const PObject& file = Part(response, "file");
    // No file part, or one that refers to the local file or the record, means that the content in
    // place is used as it is.
    if (!response.hasMember("file") || Flag(file, "refer_local") || Flag(file, "refer")) {
        outPath = target;
        return 0;
    }
    const unsigned long long size = Part(file, "size").asUInt64();
    // A small plain file's signature is made in memory and goes with its
    // record; anything else signs into a temporary file.
    signed_in_memory_ = !Flag(file, "is_delta") && size <= kResumableAbove &&
                        PObjectHelper::GetSupportedFileType(response) == SUPPORTED_FILE_TYPE_FILE;
    // Cleared for every file, so that a signature left from an earlier use of this handler cannot
    // go into this record.
    signature_in_memory_.clear();
    if (!signed_in_memory_ && signature.create() != 0) {
        LF_ERROR(kLog, "PrepareDownloadFile: Failed to prepare temporary file.");
        return ERR_SYSTEM;
    }
    const ustring data = PObjectHelper::GetDataPath(Part(file, "data"));
    // Only content the engine itself received or copied is placed.
    if (data.empty() || !PObjectHelper::IsInsideFolder(data, workDir)) {
        LF_ERROR(kLog, "PrepareDownloadFile: Failed to verify new file, try it again.");
        return ERR_SYSTEM;
    }
    // The block size is worked out from the stated size of the new file, and both kinds of reader
    // get the same value.
    const uint32_t block = FileReader::getSuggestedBlockSize(size);
    ustring hash;
    bool failed = false;
    if (!Flag(file, "is_delta")) {
        LF_INFO(kLog, "PrepareDownloadFile: Download whole file.");
        // A whole file is used where it was received. The read only computes its hash and
        // signature in one pass and makes no second copy.
        outPath = data;
        SimpleFileReader reader;
        reader.setFile(data);
        reader.setHashString(hash);
        if (signed_in_memory_)
            reader.setSignature(&signature_in_memory_, block, 8);
        else
            reader.setSignature(signature.getPath(), block, 8);
        reader.setAbortFlag(GetAbortFlag());
        // A whole file that cannot be read returns at once and does not add to the error count. A
        // patch that fails to read goes on to the failure handling below instead, because a
        // changed basis may be the cause.
        if (reader.readFile() < 0) {
            LF_ERROR(kLog, "PrepareDownloadFile: Failed to verify new file, try it again.");
            return ERR_SYSTEM;
        }
    } else {
        LF_INFO(kLog, "PrepareDownloadFile: Download patch file.");
        File out = File::CreateTempFile(workDir);
        if (out.GetPath().empty()) {
            LF_ERROR(kLog, "PrepareDownloadFile: Failed to prepare temporary file.");
            return ERR_SYSTEM;
        }
        outPath = out.GetPath();
        LF_INFO(kLog, "PrepareDownloadFile: New file will be generated at '%s'.", outPath.c_str());
        DeltaFileReader reader;
        // The basis as it is stored: its name may be spelt otherwise on disk.
        reader.setFile(data, FSOnDiskPath(target));
        // The patch is applied into a file of its own, with the target only read as basis, so a
        // failure halfway leaves the user's file as it was.
        reader.pushCopyFile(outPath);
        reader.setHashString(hash);
        reader.setSignature(signature.getPath(), block, 8);
        reader.setAbortFlag(GetAbortFlag());
        failed = reader.readFile() < 0;
    }
    // The hash is compared for whole files and patched ones alike. The string was filled by the
    // reader, so this only makes sense after a read that succeeded.
    if (!failed && hash != Part(file, "hash").asString()) {
        LF_WARNING(kLog, "PrepareDownloadFile: Check basis file of (%s) after patching failure.", target.c_str());
        failed = true;
    } else if (!failed && WorkSize(outPath) != size) {
        // The stated size goes into the record as the file's: content of
        // another size is refused like content of another MD4.
        LF_WARNING(kLog, "PrepareDownloadFile: new content of (%s) is not of the stated size %llu.", target.c_str(),
                   size);
        failed = true;
    } else if (failed) {
        LF_WARNING(kLog, "PrepareDownloadFile: Check basis file of (%s) after patching failure.", target.c_str());
    }
    if (failed) {
        // Wrong or broken content never reaches the target.
        if (outPath != target && outPath != data)
            FSRemove(outPath);
        // Emptied so that ProcessDownloadFile, which removes a leftover outPath on failure, has
        // nothing to remove a second time.
        outPath = ustring();
        if (!Flag(file, "is_delta")) {
            // A whole file that does not match its MD4 was damaged on the
            // way; the local file has nothing to do with it and stays as it
            // is. Counted like a bad patch, so a server that keeps sending
            // it is not asked for ever; over an unchanged local file it is
            // reported as one.
            File local(target, false);
            if (local.Exists() && TestDownloadConflict(local, ctx.GetDatabaseInfo(), response) == 0)
                LogIncorrectPatch(GetWorkerId());
            // The count belongs to the event: failures below the limit leave the error action
            // alone, and at 4 it is set to done.
            if (DownloadItem::AddErrorCount(ctx.GetEvent()) >= kPatchRetries)
                SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
            return ERR_SYSTEM;
        }
        // A result of 0 says that the file in place needs no new content, so it becomes the output
        // itself. Negative results go straight to the caller.
        const int handled = HandleDownloadPatchError(response);
        if (handled < 0)
            return handled;
        LF_INFO(kLog, "PrepareDownloadFile: Basis file is the same as the new file.");
        outPath = target;
        return 0;
    }
    // A link arrives as a file whose content describes the link. With a server that is not an old
    // one it is turned into a real link here, after hash and size were checked on the file.
    if (!IsOldServer() && PObjectHelper::GetSupportedFileType(response) == SUPPORTED_FILE_TYPE_SYMLINK) {
        ustring linkTarget;
        if (getSymlinkFromFile(outPath, linkTarget) != 0) {
            LF_ERROR(kLog, "Failed to get symlink target from file.");
            return ERR_SYSTEM;
        }
        const ustring linkPath = File::CreateTempFilePath(workDir);
        if (linkPath.empty()) {
            LF_ERROR(kLog, "Failed to create temp file path.");
            return ERR_SYSTEM;
        }
        // Made as a link in the working directory and moved as a link: its
        // target is never opened, whatever it names.
        if (!File::CreateSymbolicLink(linkTarget, linkPath)) {
            LF_ERROR(kLog, "Failed to create symbolic link. '%s'->'%s'", linkPath.c_str(), linkTarget.c_str());
            return ERR_SYSTEM;
        }
        LF_INFO(kLog, "Create symbolic link. '%s'->'%s'", linkPath.c_str(), linkTarget.c_str());
        // The file describing the link has served its purpose once the link exists. The received
        // data itself is left alone; only a file patched together here is removed.
        if (outPath != data)
            FSRemove(outPath);
        outPath = linkPath;
    }
    return 0;
}

// Finds out why a patch did not give the right content by classifying the basis with
// TestDownloadConflict. A return of 0 means the caller may take the file in place as the result;
// every other way out is negative and ends this attempt.
int DownloadRemoteHandler::HandleDownloadPatchError(const PObject& response)
{
    EventContext& ctx = GetContext();
    File target(ctx.GetFullPath(), false);
    if (!target.Exists()) {
        LF_ERROR(kLog, "Worker (%d): HandleDownloadPatchError: Basis unchanged but cannot prepare file. (basis removed)",
                 GetWorkerId());
        return -1;
    }
    const DBFileInfo db = ctx.GetDatabaseInfo();
    const int klass = TestDownloadConflict(target, db, response);
    if (klass < 0)
        return klass;
    // Class 1 says that the item in place needs nothing written, so the failed patch does not
    // matter.
    if (klass == 1 || klass == 2)
        return 0;
    if (klass == 3) {
        // The basis was changed here, so the delta cannot apply. Resolving
        // the conflict now would discard or move the user's file before any
        // new content exists; instead the record is dropped and the retry
        // fetches the whole file, whose placement resolves the conflict.
        ctx.RemoveLocalDatabaseInfo();
        return ERR_RETRY_DOWNLOAD;
    }
    // The basis is as recorded, so the patch itself is at fault. This adds to the same count as a
    // damaged whole file.
    if (klass == 0) {
        LogIncorrectPatch(GetWorkerId());
        if (DownloadItem::AddErrorCount(ctx.GetEvent()) >= kPatchRetries)
            SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return ERR_SYSTEM;
    }
    const char* reason = klass == 4 ? CONFLICT_REASON_CASE : CONFLICT_REASON_CONFLICT;
    LF_WARNING(kLog, "Worker (%d): HandleDownloadPatchError: Basis changed, try to resolve conflict (%s).",
               GetWorkerId(), reason);
    // Classes 4 and 5: the item in place has another spelling or another type. It is renamed to a
    // conflict copy, and the attempt still fails because no usable content was made.
    if (ConflictRename(target.GetPath(), ctx.GetConnectionInfo().computer_name, reason) != 0)
        return ERR_SYSTEM;
    return -1;
}

// Prepares the content, puts the metadata on it and places it. The parameter `target` holds the
// local file as it was noted earlier; it shows whether content that is to be reused in place was
// changed in the meantime. On failure, whatever is left of the new content in the working
// directory is removed.
int DownloadRemoteHandler::ProcessDownloadFile(const File& target, PObject& response, TempFile& signature)
{
    EventContext& ctx = GetContext();
    const ustring targetPath = ctx.GetFullPath();
    ustring outPath;
    int result = PrepareDownloadFile(response, outPath, signature);
    if (result >= 0) {
        // The metadata goes on before the move, so the file appears at its target complete. It
        // also has to happen while the old version is still in place, because attributes that did
        // not change are copied from there.
        result = UpdateMacAttribute(outPath, response);
        if (result >= 0) {
            result = UpdatePermission(outPath, response);
            if (result < 0)
                LF_ERROR(kLog, "Failed to apply permission.");
        }
    }
    if (result >= 0 && outPath != targetPath) {
        // Set after attributes and permission and before the move, as a rename keeps the
        // modification time of the file.
        UpdateModifyTime(outPath, response);
        result = MoveFileToTarget(outPath, response);
        if (result >= 0)
            return 0;
    } else if (result >= 0) {
        // Reached when the content in place is reused. The file is looked at afresh, since it may
        // have been changed or removed while the rest was prepared.
        File fresh(targetPath, true);
        if (!fresh.Exists()) {
            LF_WARNING(kLog, "ProcessDownloadFile: '%s' has already been removed", targetPath.c_str());
            // The content to reuse is gone. The record is dropped as well, so that a later attempt
            // does not refer to a file that no longer exists.
            ctx.RemoveLocalDatabaseInfo();
            return ERR_SYSTEM;
        }
        if (fresh.GetLastModifiedTime() == target.GetLastModifiedTime() && fresh.GetSize() == target.GetSize()) {
            if (IsOldServer()) {
                UpdateModifyTime(outPath, response);
                return 0;
            }
            // Time and size are as noted, but the file may still differ from the record. A result
            // of 0 leaves it in place and only the time is written; 1 means it was moved away, so
            // the content must be fetched again.
            const int conflict = HandleDownloadConflict(fresh, ctx.GetDatabaseInfo(), response);
            if (conflict < 0)
                return conflict;
            if (conflict == 0) {
                UpdateModifyTime(outPath, response);
                return 0;
            }
            ctx.RemoveLocalDatabaseInfo();
            return ERR_RETRY_DOWNLOAD;
        }
        LF_WARNING(kLog,
                   "ProcessDownloadFile: file [%s] has been modified, remove db record and retry download. current "
                   "[%d, %llu], orginal [%d, %llu]",
                   targetPath.c_str(), fresh.GetLastModifiedTime(), (unsigned long long)fresh.GetSize(),
                   target.GetLastModifiedTime(), (unsigned long long)target.GetSize());
        // The file was written to since it was noted. Without the record, the retry cannot refer
        // to it as an unchanged basis.
        ctx.RemoveLocalDatabaseInfo();
        return ERR_RETRY_DOWNLOAD;
    }
    // Reached on failure only. If MoveFileToTarget has already handed the content to the recycle
    // bin, nothing is left at this path.
    if (!outPath.empty() && outPath != targetPath)
        FSRemove(outPath);
    return result;
}

namespace {

// A place this engine may not write (a read-only or immutable file or
// folder, a read-only volume) is no fault: the change waits until it may.
int MoveError(int err)
{
    // A name too long for the file system gets a code of its own, which MoveFileToTarget hands on
    // unchanged.
    if (err == ENAMETOOLONG)
        return -100;
    return err == EACCES || err == EPERM || err == EROFS ? ERR_FILE_LOCKED : ERR_SYSTEM;
}

}  // namespace

// Resolves conflicts at the target, makes the parent folder and moves the new content in. A
// negative result of the conflict check stops it; 0 and 1 both go on, since an item that was moved
// away is no obstacle here.
int DownloadRemoteHandler::MoveFileToTarget(const ustring& outPath, const PObject& response)
{
    EventContext& ctx = GetContext();
    const ustring target = ctx.GetFullPath();
    const ustring parent = target.substr(0, target.rfind('/'));
    File targetFile(target, false);
    // Taken before the check, so that a change made during or after it is
    // found by the move.
    const CheckedTarget checked = StampTarget();
    const int conflict = HandleDownloadConflict(targetFile, ctx.GetDatabaseInfo(), response);
    if (conflict < 0)
        return conflict;
    ustring relFolder, leaf;
    SplitPath(ctx.GetPath(), relFolder, leaf);
    // Conflicts are settled before the parent is made, and the parent must exist before the move,
    // because MoveFile opens it to reach the target.
    if (HandlerHelper::IsDriveRoot(parent) || MakeFoldersConfined(relFolder)) {
        LF_INFO(kLog, "MoveFileToTarget: Rename '%s' -> '%s'", outPath.c_str(), target.c_str());
        const int moved = MoveFile(outPath, checked);
        if (moved == 0)
            return 0;
        LF_ERROR(kLog, "MoveFileToTarget: Cannot rename from '%s' -> '%s'.", outPath.c_str(), target.c_str());
        // For these two results the content is not recycled, and the caller removes it from the
        // working directory.
        if (moved == -100 || moved == ERR_FILE_LOCKED)
            return moved;
        const ustring macHash = response.hasMember("mac_attribute") ? Part(response["mac_attribute"], "hash").asString()
                                                                    : ustring();
        // Content that could not be placed for another reason goes to the recycle bin under its
        // hash. PrepareFilePartFromLocal searches there first, so a retry can use it without a new
        // transfer.
        MoveFileToRecycleBin(outPath, Part(Part(response, "file"), "size").asUInt64(),
                             Part(Part(response, "file"), "hash").asString(), macHash);
        return ERR_SYSTEM;
    }
    LF_ERROR(kLog, "MoveFileToTarget: Cannot create parent directory '%s' of '%s'.", parent.c_str(), target.c_str());
    // Skipped for an old server; otherwise the folder in the way is looked for and a merge is
    // issued for it.
    if (!IsOldServer())
        HandleMkDirFailed(parent);
    return ERR_SYSTEM;
}

// Device and inode tell whether it is still the same file, size and time whether it was written
// to. An edit in place keeps the inode, and a replacement may keep size and time, so both pairs
// are needed.
DownloadRemoteHandler::CheckedTarget DownloadRemoteHandler::CheckedTarget::Of(const struct stat& st)
{
    CheckedTarget checked;
    checked.present = true;
    checked.dev = st.st_dev;
    checked.ino = st.st_ino;
    checked.size = st.st_size;
    checked.mtime = st.st_mtim;
    return checked;
}

// A stamp taken when nothing was there matches no file: whatever is found later appeared after the
// check and is treated as the user's. Times are compared to the nanosecond, so a second write
// within the same second is noticed where the file system records it.
bool DownloadRemoteHandler::CheckedTarget::Same(const struct stat& st) const
{
    return present && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
           st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec;
}

DownloadRemoteHandler::CheckedTarget DownloadRemoteHandler::StampTarget() const
{
    struct stat st;
    // The look does not follow links, so a link at the target is stamped as the link it is. Any
    // failure, a missing item included, gives an empty stamp.
    if (ConfinedPath::StatNoFollow(GetContext().GetLocalWatch(), GetContext().GetPath(), st) != 0)
        return CheckedTarget();
    return CheckedTarget::Of(st);
}

// Places the new content without losing what appeared or changed at the target after the check. A
// free name is taken directly; an occupied one is swapped with a staged copy, and what came out is
// judged by SettleDisplaced. Where the file system cannot swap, ReplaceWithoutExchange does the
// work. If the content was not placed, it is normally back at `from` afterwards.
int DownloadRemoteHandler::MoveFile(const ustring& from, const CheckedTarget& checked)
{
    EventContext& ctx = GetContext();
    const ustring to = ctx.GetFullPath();
    // The target is reached through its parent folder without following a
    // link, so the move lands below the root or not at all.
    std::string leaf;
    const int fd = ConfinedPath::OpenParent(ctx.GetLocalWatch(), ctx.GetPath(), leaf);
    if (fd < 0) {
        // Saved before logging, since the log call may itself change errno.
        const int err = errno;
        LF_ERROR(kLog, "MoveFile: fail to rename '%s' -> '%s'. (%s)", from.c_str(), to.c_str(), strerror(err));
        return MoveError(err);
    }
    // Nothing there: placed at once, with nothing taken out.
    if (renameat2(AT_FDCWD, from.c_str(), fd, leaf.c_str(), RENAME_NOREPLACE) == 0) {
        close(fd);
        return 0;
    }
    // Else the new content goes in from a stage that notes the swap first:
    // an engine stopped right after the swap finds what it took out there
    // at its next start (RemoveLocalHandler::SweepStages), not as a stray
    // file of the working folder that the start empties.
    RemovalStaging::Stage stage;
    // If staging fails, the new content is still at `from`, and the target has not been touched.
    if (StageSwap(from, checked, stage) != 0) {
        close(fd);
        return ERR_SYSTEM;
    }
    const ustring item = stage.Item();
    int result = ERR_SYSTEM;
    bool exchanged = false;
    // Another try is made only when the name changes between two calls: the swap finds nothing
    // there, and the plain move then finds something. If that happens three times the result stays
    // ERR_SYSTEM.
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        // Swapped rather than replaced: what the target held comes out whole
        // into the stage and is judged there.
        if (renameat2(AT_FDCWD, item.c_str(), fd, leaf.c_str(), RENAME_EXCHANGE) == 0) {
            exchanged = true;
            result = 0;
            break;
        }
        // ENOENT from a swap means that the target name has vanished, as the staged item itself
        // was put there just before.
        int err = errno;
        if (err == ENOENT) {
            // Nothing there: placed unless something appears meanwhile.
            if (renameat2(AT_FDCWD, item.c_str(), fd, leaf.c_str(), RENAME_NOREPLACE) == 0) {
                result = 0;
                break;
            }
            err = errno;
            if (err == EEXIST)
                continue;
        }
        // These errors say that the kernel or the file system does not support the flag, so
        // further tries would fail the same way. The error may come from the swap or from the
        // plain move after it.
        if (err == EINVAL || err == ENOSYS) {
            result = ReplaceWithoutExchange(item, fd, leaf, checked);
            break;
        }
        LF_ERROR(kLog, "MoveFile: fail to rename '%s' -> '%s'. (%s)", from.c_str(), to.c_str(), strerror(err));
        result = MoveError(err);
        break;
    }
    // Only a swap leaves something of the target's in the stage. After a plain move the stage is
    // empty, and ReplaceWithoutExchange has dealt with the old item itself.
    if (exchanged)
        result = SettleDisplaced(item, fd, leaf, checked);
    // Closed only now, because SettleDisplaced may need the folder to swap the two items back.
    close(fd);
    UnstageSwap(from, stage);
    return result;
}

// Opens a stage, notes the coming swap in it and moves the new content inside. The note holds the
// identity of the new content and the stamp of the target, so that the two can be told apart
// afterwards. On failure the stage is closed and the content remains at `from`.
int DownloadRemoteHandler::StageSwap(const ustring& from, const CheckedTarget& checked, RemovalStaging::Stage& stage)
{
    EventContext& ctx = GetContext();
    struct stat st;
    // Taken before the rename: a rename within the file system keeps device and inode, so these
    // values still identify the content once it is in the stage.
    if (lstat(from.c_str(), &st) != 0) {
        LF_ERROR(kLog, "MoveFile: the new content '%s' is gone. (%s)", from.c_str(), strerror(errno));
        return -1;
    }
    RemovalStaging::SwapNote note;
    note.new_dev = st.st_dev;
    note.new_ino = st.st_ino;
    note.checked = checked.present;
    note.dev = checked.dev;
    note.ino = checked.ino;
    note.size = checked.size;
    note.mtime = checked.mtime;
    ustring key;
    if (RemovalStaging::Key(ctx.GetEventDatabase(), key) != 0 ||
        RemovalStaging::Open(ctx.GetWorkingDirectory(), key, ctx.GetPath(), stage) != 0)
        return -1;
    // The note must be written before the content goes in. If it were the other way round, a stop
    // between the two steps would leave a staged item that nothing identifies.
    if (RemovalStaging::NoteSwap(stage, note) != 0 || rename(from.c_str(), stage.Item().c_str()) != 0) {
        LF_ERROR(kLog, "MoveFile: '%s' cannot be staged for its swap. (%s)", from.c_str(), strerror(errno));
        RemovalStaging::Close(stage);
        return -1;
    }
    return 0;
}

// Empties and closes the stage by what lies in it. Nothing there means the swap is fully settled;
// the new content goes back to `from`; anything else once belonged to the target and is kept, with
// the stage left open for it.
void DownloadRemoteHandler::UnstageSwap(const ustring& from, const RemovalStaging::Stage& stage)
{
    struct stat st;
    if (lstat(stage.Item().c_str(), &st) == 0) {
        RemovalStaging::SwapNote note;
        // The item counts as the new content only if the note can be read and both device and
        // inode match. In doubt it is taken for the target's old item and not moved into the
        // working directory.
        if (RemovalStaging::ReadSwap(stage, note) != 1 || st.st_dev != note.new_dev || st.st_ino != note.new_ino) {
            // What the target held could be neither removed nor kept beside
            // it: the stage keeps it for the next start.
            LF_ERROR(kLog, "MoveFile: what '%s' held stays in '%s'.", GetContext().GetFullPath().c_str(),
                     stage.dir.c_str());
            return;
        }
        // The new content was not placed: back where the caller expects it.
        if (rename(stage.Item().c_str(), from.c_str()) != 0) {
            LF_ERROR(kLog, "MoveFile: '%s' cannot go back to '%s'. (%s)", stage.Item().c_str(), from.c_str(),
                     strerror(errno));
            return;
        }
    }
    RemovalStaging::Close(stage);
}

// Decides what happens to the item that the swap took out of the target. A result of 0 means the
// new content stays in place; ERR_SYSTEM means it is given up and the old item is put back where
// possible.
int DownloadRemoteHandler::SettleDisplaced(const ustring& displaced, int folder, const std::string& leaf,
                                           const CheckedTarget& checked)
{
    EventContext& ctx = GetContext();
    const ustring target = ctx.GetFullPath();
    struct stat st;
    if (lstat(displaced.c_str(), &st) != 0) {
        LF_ERROR(kLog, "MoveFile: what '%s' held is gone from '%s'. (%s)", target.c_str(), displaced.c_str(),
                 strerror(errno));
        // The new content is already at the target and nothing remains to be judged, so this still
        // counts as placed.
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        // A file never replaces a folder: it goes back, as a plain rename
        // would have refused.
        LF_ERROR(kLog, "MoveFile: '%s' is a folder, not replaced.", target.c_str());
        // A second swap undoes the first: the folder returns to its name and the new content to
        // the stage, from where UnstageSwap takes it back.
        if (renameat2(AT_FDCWD, displaced.c_str(), folder, leaf.c_str(), RENAME_EXCHANGE) != 0)
            LF_ERROR(kLog, "MoveFile: the folder '%s' is left at '%s'. (%s)", target.c_str(), displaced.c_str(),
                     strerror(errno));
        return ERR_SYSTEM;
    }
    // Exactly the item that was checked, so the conflict check has already covered it and it can
    // be removed. If that fails the new content is still in place, and the result remains 0.
    if (checked.Same(st)) {
        if (unlink(displaced.c_str()) != 0)
            LF_ERROR(kLog, "MoveFile: cannot remove the replaced '%s'. (%s)", displaced.c_str(), strerror(errno));
        return 0;
    }
    LF_WARNING(kLog, "MoveFile: '%s' changed after its check; the local version is kept as a conflict copy.",
               target.c_str());
    // The copy is made from the stage but named after the target, so the user finds the changed
    // version beside the new one.
    if (ConflictRenameFrom(displaced, target, ctx.GetConnectionInfo().computer_name, CONFLICT_REASON_CONFLICT) == 0)
        return 0;
    // No copy could be made: the local version goes back in place and the
    // new one is given up, to be fetched again.
    if (renameat2(AT_FDCWD, displaced.c_str(), folder, leaf.c_str(), RENAME_EXCHANGE) != 0)
        LF_ERROR(kLog, "MoveFile: the local version of '%s' is left at '%s'. (%s)", target.c_str(),
                 displaced.c_str(), strerror(errno));
    return ERR_SYSTEM;
}

int DownloadRemoteHandler::ReplaceWithoutExchange(const ustring& from, int folder, const std::string& leaf,
                                                  const CheckedTarget& checked)
{
    // A file system that cannot swap two names: the target is looked at just
    // before it is replaced, which leaves a far shorter window than the check.
    const ustring target = GetContext().GetFullPath();
    struct stat st;
    // If nothing is found at the name the replacement follows directly. An item is set aside when
    // it differs from the stamp, which includes one that appeared where the stamp was empty.
    if (fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !checked.Same(st)) {
        LF_WARNING(kLog, "MoveFile: '%s' changed after its check; the local version is kept as a conflict copy.",
                   target.c_str());
        // The changed file must be out of the way before the rename below, which would otherwise
        // replace it. If it cannot be kept, nothing is placed.
        if (ConflictRename(target, GetContext().GetConnectionInfo().computer_name, CONFLICT_REASON_CONFLICT) != 0)
            return ERR_SYSTEM;
    }
    // A plain rename replaces an existing file in one step, so the name is never missing in
    // between. It refuses to put a file over a folder.
    if (renameat(AT_FDCWD, from.c_str(), folder, leaf.c_str()) != 0) {
        const int err = errno;
        LF_ERROR(kLog, "MoveFile: fail to rename '%s' -> '%s'. (%s)", from.c_str(), target.c_str(), strerror(err));
        return MoveError(err);
    }
    return 0;
}

// Keeps content that could not be placed and records it by hash for later reuse. Every failure
// removes the content, so no file stays behind that the database does not know.
int DownloadRemoteHandler::MoveFileToRecycleBin(const ustring& path, unsigned long long size, const ustring& hash,
                                                const ustring& macHash)
{
    EventContext& ctx = GetContext();
    FileEventDB* db = ctx.GetEventDatabase();
    if (db == nullptr) {
        LF_ERROR(kLog, "moveFileToRecycleBin: Missing databasehandle.");
        FSRemove(path);
        return -1;
    }
    const ustring fresh = File::CreateTempFilePath(ustring());
    if (fresh.empty()) {
        FSRemove(path);
        return -1;
    }
    // Only the base name of the temporary path is used, as a fresh name within the recycle bin.
    // The leading slash is part of the stored name, so it can be appended to the bin's folder
    // directly, as PrepareFilePartFromLocal does.
    const ustring name = "/" + FileHelper::GetBaseName(fresh);
    const ustring recycled = ctx.GetRecycleBinDir() + name;
    Detector::CreateWorkingDirectory(ctx.GetLocalWatch(), ctx.GetWorkingDirectory());
    if (FSRename(path, recycled, true) != 0) {
        LF_ERROR(kLog, "moveFileToRecycleBin: Failed to move from '%s' to '%s'.", path.c_str(), recycled.c_str());
        FSRemove(path);
        return -1;
    }
    // The row is added after the file has been moved, so that it does not name a file that is not
    // there yet. If the row fails, the moved file is removed again.
    if (db->addFileToRecycleBin(name, ctx.GetPath(), size, hash, macHash) < 0) {
        LF_ERROR(kLog, "moveFileToRecycleBin: Failed to addFileToRecycleBin '%s'.", recycled.c_str());
        FSRemove(recycled);
        return -1;
    }
    return 0;
}

// Finds the folder that keeps a path from being made, forgets its record and has it merged anew.
// It climbs from the failed folder until a parent can be made; the child just below that parent is
// the obstacle.
void DownloadRemoteHandler::HandleMkDirFailed(const ustring& parent)
{
    EventContext& ctx = GetContext();
    if (BuildNumber() < kMkDirMergeBuild)
        return;
    LF_INFO(kLog, "HandleMkDirFailed: try to create dir for path %s recursively", parent.c_str());
    const ustring root = ctx.GetLocalWatch();
    ustring current = parent;
    while (true) {
        // With the root "/s" and the failed folder "/s/a/b/c", where "/s/a/b" is a file: the
        // parent "/a/b" cannot be made, so the walk moves up; the parent "/a" can, and "/a/b" is
        // the path that gets merged.
        const size_t slash = current.rfind('/');
        if (slash == ustring::npos)
            return;
        const ustring above = current.substr(0, slash);
        // A parent shorter than the root lies outside the sync folder, so the walk ends there.
        if (above.length() < root.length())
            return;
        // At the root itself the relative path would be empty and is written as "/".
        const ustring relAbove = above.length() == root.length() ? ustring("/") : above.substr(root.length());
        if (MakeFoldersConfined(relAbove)) {
            const ustring rel = current.substr(root.length());
            LF_WARNING(kLog, "MakeDir %s failed, clear file info and push three-way merge event", current.c_str());
            // The record is removed before the merge is issued, so that the merge does not take
            // the folder for an item already in sync. If the removal fails, no merge is issued.
            const int code = ctx.GetEventDatabaseSafe()->commitRemove(rel);
            if (code != 0) {
                LF_ERROR(kLog, "RemoveDatabaseInfo: Failed to update database. (code: %d).", code);
                return;
            }
            DownloadItem::IssueThreeWayMerge(ctx.GetSessionId(), rel, !ctx.GetEntry().sync_mode);
            return;
        }
        current = above;
        // A path below the root starts with the root and is longer, so it sorts after it. Once the
        // two are equal the test fails, and the walk stops.
        if (!(root < current))
            return;
    }
}

// ---- conflicts -----------------------------------------------------------------------

int DownloadRemoteHandler::TestDownloadConflict(const File& target, const DBFileInfo& db, const PObject& response)
{
    // Gives the class of the local item against record and response: 0 unchanged since the record,
    // 1 nothing in the way, 2 not there, 3 content differs, 4 name spelt otherwise, 5 another
    // type; a negative value is an error. It only looks; HandleDownloadConflict and
    // HandleDownloadPatchError act on the class.
    if (IsOldServer())
        return TestDownloadConflictV0(target, db, response);
    EventContext& ctx = GetContext();
    const int strength = ctx.GetEntry().attribute_check_strength;
    const SupportedFileType rtype = PObjectHelper::GetSupportedFileType(response);
    const PObject& file = Part(response, "file");
    _FILE_INFO_tag info;
    const bool exists = FSStat(target.GetPath(), info, false) == 0 && info.isExist;
    File local(target.GetPath(), false);
    // The name on disk comes from the stat result and may differ from the event's in case. Only
    // the last part of the path is compared.
    const ustring eventBase = FileHelper::GetBaseName(ctx.GetPath());
    const ustring diskBase = exists ? FileHelper::GetBaseName(info.path) : eventBase;
    // The first half looks for a cheap sign that the item is not as recorded: missing, spelt
    // otherwise, of another type or size, or without a record. Only then is it classified against
    // the server's item; otherwise the check of the basis below decides.
    const bool present = db.syncID != 0;
    Comparator::Attribute L, D, R;
    Comparator comparator(Comparator::DownloadConflict, Config(strength));
    bool classify = false;
    if (present) {
        if (!exists) {
            LF_DEBUG(kLog, "TestDownloadConflict: Base is vanished.");
            classify = true;
        } else if (diskBase != eventBase) {
            LF_DEBUG(kLog, "TestDownloadConflict: Base case changed ('%s' <-> '%s')", diskBase.c_str(),
                     eventBase.c_str());
            classify = true;
        } else {
            L.SetFileType(local.GetSupportedFileType());
            L.SetSize(local.GetSize());
            // The type comes from the response and the size from the record, so a local item of
            // another type than the server now sends also counts as changed.
            D.SetFileType(rtype);
            D.SetSize(db.fileSize);
            comparator.SetAttribute(L, D);
            if (comparator.CompareResult() != 0) {
                LF_DEBUG(kLog, "TestDownloadConflict: Type change or base file is modified. (size not match).");
                classify = true;
            }
        }
    } else if (exists) {
        LF_DEBUG(kLog, "TestDownloadConflict: '%s' Base doesn't appear in database.", ctx.GetPath().c_str());
        classify = true;
    }
    if (classify) {
        if (!exists) {
            LF_DEBUG(kLog, "Path does not exist: '%s'", target.GetPath().c_str());
            return 2;
        }
        if (diskBase != eventBase) {
            LF_DEBUG(kLog, "Path case does not match: '%s' <-> '%s'", diskBase.c_str(), eventBase.c_str());
            return 4;
        }
        L = Comparator::Attribute();
        L.SetFileType(local.GetSupportedFileType());
        L.SetSize(local.GetSize());
        R.SetFileType(rtype);
        R.SetSize(Part(file, "size").asUInt64());
        if (L.GetFileType() != R.GetFileType())
            return 5;
        // With 120 bytes here and 150 on the server the contents must differ, so this is a
        // conflict without any hashing. With equal sizes nothing is decided yet, and the check
        // below goes on.
        if (local.IsFile() && L.GetSize() != R.GetSize())
            return 3;
        // Two folders have no content of their own to compare, so a folder over a folder is no
        // conflict.
        if (local.IsDirectory() && rtype == SUPPORTED_FILE_TYPE_DIRECTORY)
            return 1;
    }
    // Check the basis.
    if (!exists || !local.IsFile())
        return 0;
    ustring md4;
    if (strength == 0) {
        if (FileHelper::CalculateMd4FromFile(local.GetPath(), md4, nullptr) < 0) {
            LF_ERROR(kLog, "CheckBasisFile: Failed to calculate checksum for basis file.");
            return ERR_SYSTEM;
        }
        // Without a record the file cannot be called unchanged, so it falls through to the
        // comparison with the server's content further down: an equal MD4 gives 1, another one
        // gives 3.
        if (!present) {
            LF_DEBUG(kLog, "CheckBasisFile: Basis file doesn't appear in database(check by hash).");
        } else {
            Comparator::Attribute l = L, d = D;
            l.SetFileHash(md4);
            d.SetFileHash(db.fileCheckSum);
            comparator.SetAttribute(l, d);
            // An MD4 equal to the recorded one is enough by itself, even if the comparison of the
            // other attributes finds a difference.
            if (comparator.CompareResult() == 0 || md4 == db.fileCheckSum) {
                LF_DEBUG(kLog, "CheckBasisFile: Basis file is not be modified(check by hash).");
                return 0;
            }
            LF_DEBUG(kLog, "CheckBasisFile: Basis file is locally modified(check by hash).");
        }
    } else {
        if (!present) {
            LF_DEBUG(kLog, "CheckBasisFile: Basis file doesn't appear in database(check by mtime).");
            // Size and time matched the server's item: taken as its content.
            if (Flag(file, "refer_local"))
                return 0;
            // Otherwise only the content decides: the same MD4 needs nothing
            // written, another one is the user's own file and a conflict.
            if (FileHelper::CalculateMd4FromFile(local.GetPath(), md4, GetAbortFlag()) < 0) {
                LF_ERROR(kLog, "CheckBasisFile: Failed to calculate checksum for basis file.");
                return ERR_SYSTEM;
            }
            return md4 == Part(file, "hash").asString() ? 1 : 3;
        }
        // The record's local time is compared, not the server's time for the file, since the two
        // may differ. This check works in whole seconds.
        if (static_cast<uint32_t>(local.GetLastModifiedTime()) == db.localFileModTime) {
            LF_DEBUG(kLog, "CheckBasisFile: Basis file is not be modified(check by mtime).");
            return 0;
        }
        // A record without a local time (the file was written just before it
        // was recorded) leaves the content to decide.
        if (db.localFileModTime == 0) {
            if (FileHelper::CalculateMd4FromFile(local.GetPath(), md4, GetAbortFlag()) < 0) {
                LF_ERROR(kLog, "CheckBasisFile: Failed to calculate checksum for basis file.");
                return ERR_SYSTEM;
            }
            if (md4 == db.fileCheckSum) {
                LF_DEBUG(kLog, "CheckBasisFile: Basis file is not be modified(check by hash).");
                return 0;
            }
        }
        LF_DEBUG(kLog, "CheckBasisFile: Basis file is locally modified(check by mtime).");
    }
    // The basis was modified locally.
    if (!File::IsExist(local.GetPath(), false))
        return 3;
    // The content to place is the local file itself, taken for the server's
    // version: no other content would replace it, and resolving a conflict
    // would only move the user's file away (leaving nothing in its place).
    if (Flag(file, "refer_local")) {
        LF_DEBUG(kLog, "CheckBasisFile: the local file already holds the server's version.");
        return 1;
    }
    if (rtype == SUPPORTED_FILE_TYPE_DIRECTORY && local.IsDirectory()) {
        LF_DEBUG(kLog, "CheckBasisFile: Basis is now directory, ignore modification.");
        return 1;
    }
    if (strength == 0) {
        // Only a classified item carries the server's type and size; then
        // a local copy equal to the new file needs nothing written.
        if (classify && md4 == Part(file, "hash").asString()) {
            LF_DEBUG(kLog, "CheckBasisFile: Basis file is the same as the remote file, we are done. Basis [%s], New [%s]",
                     md4.c_str(), Part(file, "hash").asString().c_str());
            return 1;
        }
        return 3;
    }
    // The loose check does not compare the MD4 with the server's here: a recorded file that was
    // modified is a conflict even if its size happens to match.
    return 3;
}

// Clears the way for the new item. It returns 0 when the work can go on, 1 when the local item was
// moved out of its place, and a negative value when the job must stop. ProcessDownloadFile needs
// the 1, because content it wanted to reuse in place is then gone.
int DownloadRemoteHandler::HandleDownloadConflict(File& target, const DBFileInfo& db, const PObject& response)
{
    EventContext& ctx = GetContext();
    if (!IsFileExist(target.GetPath(), false)) {
        LF_DEBUG(kLog, "Worker (%d): Path '%s' does not exist, no need check conflict", GetWorkerId(),
                 target.GetPath().c_str());
        return 0;
    }
    const int klass = TestDownloadConflict(target, db, response);
    if (klass < 0)
        return klass;
    if (klass == 3)
        return HandleContentConflict(target, db, response);
    if (klass == 0) {
        // An unchanged item can still be of another type than the one to place. It holds nothing
        // that needs a conflict copy, so it is removed by way of the working directory.
        File local(target.GetPath(), false);
        if (PObjectHelper::GetSupportedFileType(response) == local.GetSupportedFileType())
            return 0;
        LF_INFO(kLog, "Worker (%d): HandleDownloadConflict: no conflict with type jump", GetWorkerId());
        if (!FileHelper::RemoveByRename(local, ctx.GetWorkingDirectory())) {
            LF_ERROR(kLog, "RemoveDirectory: Failed to remove '%s'", target.GetPath().c_str());
            return ERR_SYSTEM;
        }
        return IsOldServer() ? 0 : 1;
    }
    if (klass == 1 || klass == 2) {
        LF_DEBUG(kLog, "Worker (%d): HandleDownloadConflict: no conflict, keep going.", GetWorkerId());
        return 0;
    }
    _FILE_INFO_tag info;
    // The stat result gives the name as it is on disk. The rename below needs that name, since for
    // class 4 it differs from the event's.
    if (FSStat(target.GetPath(), info, false) != 0) {
        LF_ERROR(kLog, "Fail to get file stat info for '%s'", target.GetPath().c_str());
        return ERR_SYSTEM;
    }
    const char* reason = klass == 4 ? CONFLICT_REASON_CASE : CONFLICT_REASON_CONFLICT;
    LF_WARNING(kLog, "Worker (%d): HandleDownloadConflict: conflict occurs, resolve conflict first. (%s)",
               GetWorkerId(), reason);
    // Reached for classes 4 and 5, where the local item is kept under a conflict name whatever the
    // conflict policy says.
    if (ConflictRename(info.path, ctx.GetConnectionInfo().computer_name, reason) != 0)
        return ERR_SYSTEM;
    return IsOldServer() ? 0 : 1;
}

// Decides between the local and the server's content by the configured policy. If the server's
// version wins, the local file is renamed to a conflict copy or removed, and 0 lets the caller
// place the new one. If the local version wins, -1 ends the download and an upload follows.
int DownloadRemoteHandler::HandleContentConflict(File& target, const DBFileInfo& db, const PObject& response)
{
    EventContext& ctx = GetContext();
    const Registry::Entry& entry = ctx.GetEntry();
    ustring policy = entry.conflict_policy;
    LF_INFO(kLog, "HandleContentConflict: path %s with policy %s, rename_conflict %s", target.GetPath().c_str(),
            policy.c_str(), entry.rename_conflict ? "true" : "false");
    if (policy == "compare_mtime") {
        // Without a time part the two versions cannot be compared, and no side is chosen by
        // guesswork.
        if (!response.hasMember("mtime"))
            return ERR_SYSTEM;
        File local(target.GetPath(), false);
        const uint32_t localTime = static_cast<uint32_t>(local.GetLastModifiedTime());
        // A time part that refers to the record carries no time of its
        // own: the server's time is the recorded one.
        const PObject& mtime = response["mtime"];
        const uint32_t serverTime =
            Flag(mtime, "refer") ? static_cast<uint32_t>(db.fileModTime) : Part(mtime, "mtime").asUInt32();
        LF_INFO(kLog, "local mtime: %u", localTime);
        LF_INFO(kLog, "server mtime: %u", serverTime);
        // Only a strictly newer local file wins. With 1000 on both sides the server's version is
        // taken; with 1001 here and 1000 there the local one is.
        policy = localTime > serverTime ? "overwrite_server" : "overwrite_client";
    }
    if (policy == "overwrite_server") {
        LF_INFO(kLog, "Conflict occurs and need to overwrite server, commit db anyway");
        // The server's version is recorded although it was not placed, before the upload is set
        // up. If the record cannot be written, no upload is requested either.
        if (CommitDatabaseDownload(response, db, ustring()) < 0)
            return ERR_SYSTEM;
        File local(target.GetPath(), false);
        SetErrorCallback(DownloadItem::MakeUploadCallback(ctx.GetPath(), local.GetSupportedFileType()));
        // The negative return would otherwise be handled as a failure. With the action set to
        // done, the event ends here and the callback starts the upload.
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return -1;
    }
    // Every policy other than the one above ends here, with the server's version to be placed.
    // This setting decides only whether the user's version survives as a copy.
    if (entry.rename_conflict)
        return ConflictRename(target.GetPath(), ctx.GetConnectionInfo().computer_name, CONFLICT_REASON_CONFLICT) == 0
                   ? 0
                   : ERR_SYSTEM;
    File local(target.GetPath(), false);
    // Removed by a rename into the working directory, so the target name becomes free in one step.
    if (!FileHelper::RemoveByRename(local, ctx.GetWorkingDirectory())) {
        LF_ERROR(kLog, "RemoveDirectory: Failed to remove '%s'", target.GetPath().c_str());
        return ERR_SYSTEM;
    }
    return 0;
}

// ---- metadata ------------------------------------------------------------------------

int DownloadRemoteHandler::UpdateMacAttribute(const ustring& asked, const PObject& response)
{
    // The item in place as stored: below a folder spelt decomposed, its
    // metadata read or written by the NFC path would be missed (and not
    // carried over to the new version).
    const ustring full = GetContext().GetFullPath();
    const ustring target = FSOnDiskPath(full);
    const ustring path = asked == full ? target : asked;
    // Extended attributes of a link would be those of what it names.
    if (asked == full ? File::IsSymbolicLink(path, true) : IsWorkLink(path))
        return 0;
    // If the server says nothing about the attributes, those of the item in place are carried over
    // to the new content; otherwise the move would lose them. A failure of this copy is not
    // reported.
    if (!response.hasMember("mac_attribute")) {
        LF_DEBUG(kLog, "Server does not send mac attribute.");
        if (asked != full)
            MacAttributeCopy(target, path);
        return 0;
    }
    const PObject& part = response["mac_attribute"];
    if (Flag(part, "refer_local") || Flag(part, "refer")) {
        LF_DEBUG(kLog, "UpdateMacAttribute: Mac attribute is the same as the base.");
        if (asked == full)
            return 0;
        // The item in place may be missing or have no attributes, which is no error. If it has
        // some, a failed copy is one, since the new version would silently lose them.
        if (File::IsExist(target, true) && MacAttributeIsValid(target)) {
            if (MacAttributeCopy(target, path) != 0) {
                LF_ERROR(kLog, "Failed to copy mac attribute.");
                return ERR_SYSTEM;
            }
        } else {
            LF_DEBUG(kLog, "UpdateMacAttribute: Original file does not have mac attribute.");
        }
        return 0;
    }
    // A part with its own data: a size above 0 is unpacked onto the item, while 0 means that the
    // item has no attributes on the server.
    const unsigned long long size = Part(part, "size").asUInt64();
    if (size > 0) {
        LF_DEBUG(kLog, "UpdateMacAttribute: Apply mac ea file (with size = %llu) to '%s'.", size, path.c_str());
        const ustring data = PObjectHelper::GetDataPath(Part(part, "data"));
        if (data.empty() || MacAttributeUnpack(data, path) != 0) {
            LF_ERROR(kLog, "Failed to unpack mac attribute file.");
            return ERR_SYSTEM;
        }
        return 0;
    }
    LF_DEBUG(kLog, "UpdateMacAttribute: Mac attribute has size 0.");
    // New content made by this job carries no attributes to remove: looking
    // cost four system calls a download.
    if (asked != full)
        return 0;
    if (MacAttributeRemove(path) != 0) {
        LF_ERROR(kLog, "Failed to remove mac attribute of '%s'.", path.c_str());
        return ERR_SYSTEM;
    }
    return 0;
}

// Only the execution bit is put on the file here; the ACL, share and unix permission parts of the
// response are not touched.
int DownloadRemoteHandler::UpdatePermission(const ustring& path, PObject& response)
{
    if (UpdateExecBit(path, response) < 0) {
        LF_ERROR(kLog, "Failed to update execution bit, system error.");
        return ERR_SYSTEM;
    }
    return 0;
}

// Turns the execution bit into a mode: a file with the bit gets 0755, one without it 0644, and a
// folder gets 0755 in either case. A missing part leaves the mode alone.
int DownloadRemoteHandler::UpdateExecBit(const ustring& path, const PObject& response)
{
    EventContext& ctx = GetContext();
    // The root of the sync folder keeps the mode the user gave it.
    if (ctx.GetPath() == "/")
        return 0;
    if (!response.hasMember("exec_bit")) {
        LF_DEBUG(kLog, "Server does not send exec bit.");
        return 0;
    }
    const PObject& part = response["exec_bit"];
    const SupportedFileType type = PObjectHelper::GetSupportedFileType(response);
    unsigned bit;
    // A part that refers to the record carries no bit, so it is read from there. The other two
    // forms carry their own value.
    if (Flag(part, "refer_local"))
        bit = Part(part, "exec_bit").asUInt32();
    else if (Flag(part, "refer"))
        bit = ctx.GetDatabaseInfo().execBit;
    else
        bit = Part(part, "exec_bit").asUInt32();
    const mode_t mode = (type == SUPPORTED_FILE_TYPE_DIRECTORY || bit) ? 0755 : 0644;
    // A chmod on a link would change the file it names, which may lie anywhere, so links are left
    // alone. The type in the response and the item itself are both looked at.
    if (type == SUPPORTED_FILE_TYPE_SYMLINK || (IsTarget(path) ? File::IsSymbolicLink(path, true) : IsWorkLink(path))) {
        LF_DEBUG(kLog, "target is symbolic link, ignore permission.");
        return 0;
    }
    int rc;
    if (IsTarget(path)) {
        std::string leaf;
        // The item in place is reached through its parent folder, opened without following links.
        // New content in the working directory has a name given by the engine and is changed by
        // its path.
        const int fd = ConfinedPath::OpenParent(ctx.GetLocalWatch(), ctx.GetPath(), leaf);
        rc = fd < 0 ? -1 : fchmodat(fd, leaf.c_str(), mode, 0);
        if (fd >= 0)
            close(fd);
    } else {
        rc = chmod(path.c_str(), mode);
    }
    if (rc != 0) {
        const int err = errno;
        LF_ERROR(kLog, "Fail to chmod '%s' to %o. (code: %d, reason: %s)", path.c_str(), (unsigned)mode, err,
                 strerror(err));
        LF_ERROR(kLog, "The execution bit of '%s' might get out of sync.", path.c_str());
        return -1;
    }
    LF_DEBUG(kLog, "UpdateExecBit: Changing mode to (%o).", (unsigned)mode);
    return 0;
}

// Writes the server's modification time and leaves the access time alone. Callers go on when it
// fails, so a wrong time does not undo a file that was placed.
int DownloadRemoteHandler::UpdateModifyTime(const ustring& path, const PObject& response)
{
    EventContext& ctx = GetContext();
    if (!response.hasMember("mtime")) {
        LF_DEBUG(kLog, "UpdateModifyTime: Last motify time is not provided.");
        return 0;
    }
    const PObject& part = response["mtime"];
    uint32_t mtime;
    // Reads the forms written by PrepareMtimeAfterCompare; only "refer" has no value of its own
    // and takes the time from the record.
    if (Flag(part, "refer_local")) {
        mtime = Part(part, "mtime").asUInt32();
    } else if (Flag(part, "refer")) {
        LF_DEBUG(kLog, "UpdateModifyTime: Last motify time is not changed.");
        mtime = ctx.GetDatabaseInfo().fileModTime;
    } else {
        mtime = Part(part, "mtime").asUInt32();
    }
    // Never through a link: the time of a link is its own.
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Makes the call skip the access time; without it the zero above would be written as a real
    // time.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    // The server's time has whole seconds only, so the fraction is set to 0 and every client
    // writes the same value.
    times[1].tv_nsec = 0;
    int rc;
    if (IsTarget(path)) {
        std::string leaf;
        const int fd = ConfinedPath::OpenParent(ctx.GetLocalWatch(), ctx.GetPath(), leaf);
        // A parent that cannot be opened counts as a failed write of the time, and no call is made
        // on an invalid folder handle.
        rc = fd < 0 ? -1 : utimensat(fd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
        if (fd >= 0)
            close(fd);
    } else {
        rc = utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (rc != 0) {
        LF_ERROR(kLog, "Failed to write mtime for '%s'.", path.c_str());
        return -1;
    }
    return 0;
}
