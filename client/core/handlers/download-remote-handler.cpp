// The download handler: the gates of Handle, the request with its start and
// resume, the transfer modes, and the commit of a finished download.
#include "handlers/DownloadRemoteHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BlackList2.h"
#include "ConfinedPath.h"
#include "Connection.h"
#include "ErrorCodes.h"
#include "FilteredEvent.h"
#include "FileEventDB.h"
#include "FileLib.h"
#include "Logger.h"
#include "ProfileManager.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "ResumeTransMgr.h"
#include "TempFile.h"
#include "FileAttrComparator.h"
#include "file-helper.h"
#include "filter-helper.h"
#include "handler-helper.h"
#include "pobject-helper.h"
#include "ui-notification/UINotification.h"
#include "unix-permission-helper.h"

namespace {

const char kLog[] = "worker_debug";
const int kTimeout = 90;
const int kAllAbortReasons = 31;
const unsigned long long kFatLargeFile = 4294967295ULL;
const int kFatLargeFileVerdict = -523;
const int kNameTooLongRule = -265;

SupportedFileType MapType(int type)
{
    return type >= 0 && type <= 2 ? static_cast<SupportedFileType>(type) : SUPPORTED_FILE_TYPE_UNSUPPORTED;
}

DBFileInfo::FileType RecordType(int type)
{
    return type >= 0 && type <= 2 ? static_cast<DBFileInfo::FileType>(type) : DBFileInfo::TYPE_NONE;
}

const char* ErrorText(int code)
{
    return code < 0 && code >= ERR_LAST ? GetErrorString(code) : "Unknown error";
}

const PObject& Part(const PObject& response, const char* key)
{
    static const PObject empty;
    return response.hasMember(key) ? response[key] : empty;
}

bool Flag(const PObject& part, const char* key)
{
    return part.isMap() && part.hasMember(key) && part[key].asBool();
}

// The cached reply's note of what its partial content file was when the job
// was cached. Never sent: cached replies stay in memory.
const char kPartialStamp[] = "_partial_stamp";

// The identity of a partial content file: device, inode, size and
// modification time of a regular file (a link or anything else gives null). A resume
// joins onto the file only while it is still that very file, unchanged.
PObject PartialStamp(const ustring& path)
{
    PObject stamp;
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp["dev"] = (unsigned long long)st.st_dev;
    stamp["ino"] = (unsigned long long)st.st_ino;
    stamp["size"] = (unsigned long long)st.st_size;
    stamp["mtime_ns"] = (unsigned long long)st.st_mtim.tv_sec * 1000000000ULL + st.st_mtim.tv_nsec;
    return stamp;
}

bool SameStamp(const PObject& a, const PObject& b)
{
    if (!a.isMap() || !b.isMap())
        return false;
    for (const char* key : {"dev", "ino", "size", "mtime_ns"}) {
        if (!a.hasMember(key) || !b.hasMember(key) || a[key].asUInt64() != b[key].asUInt64())
            return false;
    }
    return true;
}

// The partial content file of a cached reply, or empty.
ustring PartialPath(const PObject& reply)
{
    return reply.isMap() && reply.hasMember("file") ? PObjectHelper::GetDataPath(Part(reply["file"], "data"))
                                                    : ustring();
}

// Whether a resumed reply continues whole content: not a delta, and the
// joined file is exactly the size the server gives.
bool ContinuesWholeContent(const PObject& reply)
{
    const PObject& file = Part(reply, "file");
    if (!file.isMap() || Flag(file, "is_delta"))
        return false;
    const PObject& data = Part(file, "data");
    return data.isBinary() && data.asBinary().length == Part(file, "size").asUInt64();
}

}  // namespace

EventHandler* DownloadRemoteHandler::Clone()
{
    DownloadRemoteHandler* copy = new DownloadRemoteHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

EventHandler* DownloadRemoteHandlerV0::Clone()
{
    DownloadRemoteHandlerV0* copy = new DownloadRemoteHandlerV0();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

DownloadItem DownloadRemoteHandler::Event() const
{
    return DownloadItem::FromEvent(GetContext().GetEvent());
}

int DownloadRemoteHandler::BuildNumber() const
{
    return GetContext().GetConnectionInfo().version_info.build_number;
}

int DownloadRemoteHandler::CheckTargetConfined() const
{
    EventContext& ctx = GetContext();
    std::string leaf;
    const int fd = ConfinedPath::OpenParent(ctx.GetLocalWatch(), ctx.GetPath(), leaf);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    // A missing parent is made later, folder by folder and without links.
    if (errno == ENOENT)
        return 0;
    LF_ERROR(kLog, "Worker (%d): '%s' is not reachable below the session folder without a link (%s); not written.",
             GetWorkerId(), ctx.GetPath().c_str(), strerror(errno));
    return -1;
}

bool DownloadRemoteHandler::MakeFoldersConfined(const ustring& folder) const
{
    const ustring root = GetContext().GetLocalWatch();
    if (folder.empty() || folder == "/")
        return true;
    if (!ConfinedPath::IsSafeRelativePath(folder))
        return false;
    // Each step opens the parent through OpenParent (no links), then makes the
    // next component there.
    size_t pos = 1;
    while (pos <= folder.length()) {
        size_t next = folder.find("/", pos);
        if (next == ustring::npos)
            next = folder.length();
        const ustring prefix = folder.substr(0, next);
        std::string leaf;
        const int fd = ConfinedPath::OpenParent(root, prefix, leaf);
        if (fd < 0)
            return false;
        struct stat st;
        if (fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (mkdirat(fd, leaf.c_str(), 0755) != 0 && errno != EEXIST) {
                close(fd);
                return false;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            close(fd);
            return false;
        }
        close(fd);
        pos = next + 1;
    }
    return true;
}

bool DownloadRemoteHandler::IsTarget(const ustring& path) const
{
    return path == GetContext().GetFullPath();
}

// ---- Handle and its gates ---------------------------------------------------

int DownloadRemoteHandler::Handle()
{
    EventContext& ctx = GetContext();
    const Registry::Entry& entry = ctx.GetEntry();
    const ustring localWatch = ctx.GetLocalWatch();
    const ustring fullPath = ctx.GetFullPath();
    if (IsOldServer())
        LF_ERROR(kLog, "Handle event by '%s'", "DownloadRemoteHandlerV0");
    SetUINotification(new UINotify::NoopNotification(ctx.GetEvent(), localWatch));
    SetAbortable(true, kAllAbortReasons);
    if (IsOldServer() && HandleDownloadRootFolder() > 0) {
        LF_INFO(kLog, "Commit server root folder event and abort.");
        return 0;
    }

    if (entry.sync_direction == 1) {
        LF_INFO(kLog, "Worker (%d): File '%s' in registry entry (with session id %llu) is one-way uploading, ignore event.",
                GetWorkerId(), fullPath.c_str(), (unsigned long long)entry.sess_id);
        return 0;
    }
    int type = 0;
    if (TestDownloadRemoteFilter(type) != 1)
        return HandleFilteredEvent(type);

    const int gate = IsOldServer() ? 1 : HandlePrivilegeGate();
    if (gate <= 0)
        return gate;

    const int root = IsOldServer() ? 0 : HandleDownloadRootFolder();
    if (root < 0) {
        LF_ERROR(kLog, "Handle download root folder failed");
        return ERR_SYSTEM;
    }
    if (root > 0) {
        LF_INFO(kLog, "Commit server root folder event and abort.");
        return 0;
    }
    // Server paths never lead a write out of the root: a link standing for
    // a parent folder ends the event for good.
    if (CheckTargetConfined() < 0) {
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return ERR_SYSTEM;
    }

    File local(fullPath, true);
    if (!local.CanRead()) {
        LF_ERROR(kLog, "Worker (%d): Unable to handle locked/no permission file '%s'.", GetWorkerId(),
                 fullPath.c_str());
        return ERR_FILE_LOCKED;
    }
    SetWorkingType(WorkerStatus::WORKING_DOWNLOAD);

    DBFileInfo record = ctx.GetDatabaseInfo();
    const DownloadItem event = Event();
    // The echo test reads the record before a missing item clears it: a
    // version the record already holds, reported while the item is moved or
    // removed here, is our own change coming back, and the local change is
    // on its way up. Fetched, it would put the old name back beside the
    // renamed one and turn the rename into a second upload.
    const bool echo = event.GetSyncId() <= record.syncID && !event.IsForce();
    if (!echo && !local.Exists()) {
        record.Clear();
        ctx.SetDatabaseInfo(record);
        if (IsOldServer() ? event.IsRegularFile() : !event.IsDirectory())
            ctx.RemoveLocalDatabaseInfo();
    }
    if (echo) {
        LF_INFO(kLog, "Worker (%d): File '%s' is already up-to-date (server echo).", GetWorkerId(), fullPath.c_str());
        if (ctx.GetEventDatabaseSafe()->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, ctx.GetPath(), 0) < 0) {
            LF_ERROR(kLog, "Worker (%d): Failed to remove server filtered entry path [%s]", GetWorkerId(),
                     ctx.GetPath().c_str());
            return ERR_SYSTEM;
        }
        return 0;
    }
    if (IsFakeDownloadRemoteEvent(event, local, record)) {
        LF_INFO(kLog, "Worker (%d): Fake download event merged for '%s'.", GetWorkerId(), fullPath.c_str());
        return CommitDatabaseForFakeEvent(event, record) < 0 ? ERR_SYSTEM : 0;
    }
    if (!local.CanReadAndWrite()) {
        LF_ERROR(kLog, "Worker (%d): Unable to handle locked/no permission file '%s'.", GetWorkerId(),
                 fullPath.c_str());
        return ERR_FILE_LOCKED;
    }
    if (!HandlerHelper::IsEnoughFreeSpace(localWatch, event.GetFileSize())) {
        LF_ERROR(kLog, "Worker (%d): No enough free space to download '%s'.", GetWorkerId(), localWatch.c_str());
        return ERR_LOCAL_DISK_FULL;
    }
    const int result = HandleDownload(local, record);
    return result < 0 ? result : 0;
}

int DownloadRemoteHandler::TestDownloadRemoteFilter(int& type)
{
    EventContext& ctx = GetContext();
    const DownloadItem event = Event();
    const ustring path = ctx.GetPath();
    FilterContext filter(event.IsDirectory(), path, ctx.GetFullPath(), ctx.GetRemotePath(), BuildNumber());
    AddSessionLists(filter);
    BlackList2* black = ctx.GetBlackList();
    ProfileSet* profiles = ctx.ServerBlackLists();

    int verdict = FilterHelper::TestSystemFilter(filter);
    if (verdict != 0) {
        LF_WARNING(kLog, "Filtered Event (system): '%s'. (blocked: %d).", path.c_str(), verdict);
        SetSystemFilterType(verdict);
        type = verdict;
        return 0;
    }
    verdict = FilterHelper::TestCommonFilter(filter);
    if (verdict != 0) {
        LF_WARNING(kLog, "Filtered Event (session): '%s'. (blocked: %d).", path.c_str(), verdict);
        SetSessionFilterType(verdict);
        type = verdict;
        return 0;
    }
    if (event.IsDirectory() || (event.IsSymbolicLink() && !IsOldServer()))
        return 1;
    const unsigned long long size = event.GetFileSize();
    if (BlackList2* system = BlackList2::getInstance(IsOldServer() ? 0 : BuildNumber(), 0)) {
        verdict = system->TestFileSize(size);
        if (verdict != 0) {
            LF_WARNING(kLog, "Filtered Event (system): '%s'. (blocked: %d)", path.c_str(), verdict);
            SetSystemFilterType(verdict);
            type = verdict;
            return 0;
        }
    }
    if (black && (verdict = black->TestFileSize(size)) != 0) {
        LF_WARNING(kLog, "Filtered Event (session): '%s'. (blocked: %d)", path.c_str(), verdict);
        SetSessionFilterType(verdict);
        type = verdict;
        return 0;
    }
    if (profiles && (verdict = profiles->TestFileSize(size)) != 0) {
        LF_WARNING(kLog, "Filtered Event(server profile): '%s'. (blocked: %d)", path.c_str(), verdict);
        type = verdict;
        return 0;
    }
    // 4294967295 itself is one byte too many for FAT, not only 4 GiB.
    if (size >= kFatLargeFile && ctx.GetEntry().is_msdos) {
        LF_WARNING(kLog, "Filtered Event: '%s'. (file system is not support large file)", path.c_str());
        verdict = kFatLargeFileVerdict;
        SetSystemFilterType(verdict);
        type = verdict;
        return 0;
    }
    return 1;
}

int DownloadRemoteHandler::HandleFilteredEvent(int type)
{
    EventContext& ctx = GetContext();
    SetUINotification(new UINotify::FilterNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    if (IsOldServer() && IsSystemFilterType(type))
        return 0;
    if (IsSystemFilterType(type) && !IsPreserveSystemFilterEvent(type)) {
        LF_WARNING(kLog, "filter type %d is system filter type and do not preserve it", type);
        return 0;
    }
    const bool nameTooLong = IsSessionFilterType(type) && GetRealFilterType(type) == kNameTooLongRule;
    if (nameTooLong || FileEventDB::IsValidFilterType(type)) {
        const FilteredEvent row = DownloadItem::ToFilteredRow(ctx.GetEvent(), FilteredEvent::FILTER_RULES);
        if (ctx.GetEventDatabaseSafe()->setServerFilteredEvent(row) < 0) {
            LF_ERROR(kLog, "setFilteredEvent: failed to update server filtered database");
            return ERR_SYSTEM;
        }
        LF_WARNING(kLog, "Worker (%d): File '%s' cannot pass filter testing '%d'.", GetWorkerId(),
                   ctx.GetFullPath().c_str(), type);
        return 0;
    }
    LF_WARNING(kLog, "filter type %d is not accepted", type);
    return 0;
}

namespace {

// The server's side of an event written into a record.
void ServerSideFromEvent(const DownloadItem& event, DBFileInfo& record)
{
    record.isExist = 1;
    record.syncID = event.GetSyncId();
    record.maxSyncID = event.GetMaxSyncId();
    record.path = event.GetPath();
    record.fileType = RecordType(event.GetFileType());
    record.fileSize = event.GetFileSize();
    record.fileCheckSum = event.GetFileHash();
    record.macHash = event.GetEaHash();
    record.execBit = event.GetExecutionBit();
    record.serverExecBit = event.GetExecutionBit();
    const DownloadItem::UnixMode mode = event.GetUnixMode();
    record.serverUnixUid = mode.GetUid();
    record.serverUnixGid = mode.GetGid();
    record.serverUnixMode = mode.GetMode();
    const DownloadItem::VantAcl acl = event.GetVantAcl();
    record.serverAclAttribute = acl.GetAcl();
    record.serverAclHash = acl.GetHash();
    const DownloadItem::SharePrivilege priv = event.GetSharePrivilege();
    record.serverSharePrivDisabled = priv.IsDisabled() ? 1 : 0;
    record.serverSharePrivDenyList = priv.GetDenyList();
    record.serverSharePrivRoList = priv.GetRoList();
    record.serverSharePrivRwList = priv.GetRwList();
    record.serverSharePrivHash = priv.GetHash();
}

}  // namespace

int DownloadRemoteHandler::HandleDownloadRootFolder()
{
    EventContext& ctx = GetContext();
    const DownloadItem event = Event();
    if (IsOldServer()) {
        if (ctx.GetPath() != "/")
            return 0;
        LF_NOTE(kLog, "Worker (%d): Ignore root folder event: sess_id = '%llu'", GetWorkerId(),
                (unsigned long long)ctx.GetSessionId());
        return 1;
    }
    if (!event.IsDirectory() || event.GetPath() != "/")
        return 0;
    LF_NOTE(kLog, "Worker (%d): Ignore root folder event: sess_id = '%llu'", GetWorkerId(),
            (unsigned long long)ctx.GetSessionId());
    if (ctx.GetEvent().IsServerEvent()) {
        DBFileInfo record;
        ServerSideFromEvent(event, record);
        record.fileModTime = event.GetFileMTime();
        record.localFileModTime = 0;
        const DownloadItem::UnixMode mode = event.GetUnixMode();
        record.unixUid = mode.GetUid();
        record.unixGid = mode.GetGid();
        record.unixMode = mode.GetMode();
        record.aclAttribute = record.serverAclAttribute;
        record.aclHash = record.serverAclHash;
        record.sharePrivDisabled = record.serverSharePrivDisabled;
        record.sharePrivDenyList = record.serverSharePrivDenyList;
        record.sharePrivRoList = record.serverSharePrivRoList;
        record.sharePrivRwList = record.serverSharePrivRwList;
        record.sharePrivHash = record.serverSharePrivHash;
        const int code = ctx.UpdateDatabaseInfo(record);
        if (code != 0) {
            LF_ERROR(kLog, "CommitDatabase: Failed to update local event database. Error code = %d", code);
            return -1;
        }
    }
    return 1;
}

bool DownloadRemoteHandler::IsFakeDownloadRemoteEvent(const DownloadItem& event, const File& local,
                                                      const DBFileInfo& record)
{
    if (record.syncID == 0 || event.IsForce() || !local.Exists())
        return false;
    if (IsOldServer())
        return IsFakeDownloadRemoteEventV0(event, local, record);
    const Registry::Entry& entry = GetContext().GetEntry();
    FileHelper::ModificationCheck check;
    check.is_msdos = entry.is_msdos;
    check.attribute_check_strength = entry.attribute_check_strength;
    check.force_hash_list = GetContext().GetForceHashCheckList();
    check.relative_path = GetContext().GetPath();
    if (FileHelper::LocallyModified(check, local, record))
        return false;
    Comparator::Attribute db, ev;
    db.SetFileType(MapType(record.fileType));
    db.SetSize(record.fileSize);
    db.SetFileHash(record.fileCheckSum);
    db.SetMtime(record.fileModTime);
    db.SetMacHash(record.macHash);
    db.SetExecBit(record.execBit);
    ev.SetFileType(MapType(event.GetFileType()));
    ev.SetSize(event.GetFileSize());
    ev.SetFileHash(event.GetFileHash());
    ev.SetMtime(event.GetFileMTime());
    ev.SetMacHash(event.GetEaHash());
    ev.SetExecBit(event.GetExecutionBit());
    Comparator comparator(Comparator::DownloadEcho,
                          entry.attribute_check_strength ? Comparator::Loose : Comparator::Strict);
    comparator.SetAttribute(db, ev);
    return comparator.CompareResult() == 0;
}

int DownloadRemoteHandler::CommitDatabaseForFakeEvent(const DownloadItem& event, const DBFileInfo& record)
{
    DBFileInfo copy = record;
    const uint32_t keptMtime = copy.fileModTime;
    ServerSideFromEvent(event, copy);
    copy.fileModTime = keptMtime;
    return CommitDatabase(copy);
}

bool DownloadRemoteHandler::IsRenameSourcePassFilter(const ustring& source)
{
    EventContext& ctx = GetContext();
    const ustring localWatch = ctx.GetLocalWatch();
    const ustring remoteWatch = ctx.GetRemoteWatch();
    const ustring localPath = source == "/" ? localWatch : localWatch + source;
    const ustring serverPath = remoteWatch == "/" ? source : (source == "/" ? remoteWatch : remoteWatch + source);
    FilterContext filter(Event().IsDirectory(), source, localPath, serverPath, BuildNumber());
    AddSessionLists(filter);
    if (FilterHelper::TestSystemFilter(filter) != 0) {
        LF_DEBUG(kLog, "rename source path '%s', remote path '%s' can't pass system filter", localPath.c_str(),
                 serverPath.c_str());
        return false;
    }
    if (FilterHelper::TestCommonFilter(filter) != 0) {
        LF_DEBUG(kLog, "rename source path '%s', remote path '%s' can't pass common filter", localPath.c_str(),
                 serverPath.c_str());
        return false;
    }
    return true;
}

// ---- commit --------------------------------------------------------------------

int DownloadRemoteHandler::CommitDatabase(const DBFileInfo& given, bool deferred, const std::string* signatureBytes)
{
    EventContext& ctx = GetContext();
    // The record keeps the local copy's execution bit, the one an upload
    // compares with: a folder always reads as executable and a link's own
    // mode is never set from the server's bit. With the server's bit kept
    // instead, the watcher's echo of this download went back up as a change
    // (and, raced by a removal on the server, brought the item back).
    DBFileInfo record = given;
    if (record.fileType == DBFileInfo::TYPE_DIR) {
        record.execBit = 1;
    } else if (record.fileType == DBFileInfo::TYPE_SYMLINK) {
        struct stat st;
        if (lstat(FSOnDiskPath(ctx.GetFullPath()).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            record.execBit = UnixPermissionHelper::UnixModeToExecBit(st.st_mode);
    }
    if (deferred) {
        // The new file is in place: its record, inode included, joins the
        // next grouped commit. A crash before it finds the file unrecorded
        // and the batch's sync id not stored (that write comes after it), so
        // the change is pulled again and the file found already there.
        struct stat st;
        const uint64_t inode = lstat(ctx.GetFullPath().c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
        if (ctx.DeferDatabaseInfo(record, inode, signatureBytes) != 0) {
            LF_ERROR(kLog, "CommitDatabase: Failed to update local event database.");
            return -1;
        }
        return 0;
    }
    if (ctx.UpdateDatabaseInfo(record) != 0) {
        LF_ERROR(kLog, "CommitDatabase: Failed to update local event database.");
        return -1;
    }
    FileHelper::UpdatePathInode(ctx.GetEventDatabase(), ctx.GetFullPath(), ctx.GetPath());
    return 0;
}

int DownloadRemoteHandler::CommitDatabaseDownload(const PObject& response, const DBFileInfo& record,
                                                  const ustring& signaturePath, const std::string* signatureBytes)
{
    DBFileInfo info = record;
    info.syncID = Part(response, "sync_id").asUInt64();
    info.maxSyncID = Part(response, "max_id").asUInt64();
    const SupportedFileType type = PObjectHelper::GetSupportedFileType(response);
    info.fileType = RecordType(type);
    info.isExist = 1;
    info.path = GetContext().GetPath();
    if (type == SUPPORTED_FILE_TYPE_FILE || (type == SUPPORTED_FILE_TYPE_SYMLINK && !IsOldServer())) {
        if (response.hasMember("file")) {
            info.fileSize = Part(response["file"], "size").asUInt64();
            info.fileCheckSum = Part(response["file"], "hash").asString();
        }
    } else {
        info.fileSize = 0;
        info.fileCheckSum = ustring();
    }
    if (response.hasMember("mtime")) {
        const PObject& mtime = response["mtime"];
        if (Flag(mtime, "refer_local") || !Flag(mtime, "refer"))
            info.fileModTime = Part(mtime, "mtime").asUInt32();
    }
    info.localFileModTime = info.fileModTime;
    // The file now holds what came down, not the content last sent.
    info.localMtimeNs = 0;
    if (response.hasMember("mac_attribute"))
        info.macHash = Part(response["mac_attribute"], "hash").asString();
    if (response.hasMember("exec_bit"))
        info.execBit = Part(response["exec_bit"], "exec_bit").asUInt32();
    info.serverExecBit = Part(Part(response, "exec_bit"), "exec_bit").asUInt32();
    const PObject& unix = Part(response, "unix_perm");
    info.serverUnixUid = Part(unix, "uid").asUInt32();
    info.serverUnixGid = Part(unix, "gid").asUInt32();
    info.serverUnixMode = Part(unix, "mode").asUInt32();
    const PObject& acl = Part(response, "vantrel_acl");
    info.serverAclAttribute = Part(acl, "acl").asString();
    info.serverAclHash = Part(acl, "hash").asString();
    const PObject& priv = Part(response, "share_priv");
    info.serverSharePrivDisabled = Part(priv, "disabled").asBool() ? 1 : 0;
    info.serverSharePrivDenyList = Part(priv, "deny_list").asString();
    info.serverSharePrivRoList = Part(priv, "ro_list").asString();
    info.serverSharePrivRwList = Part(priv, "rw_list").asString();
    info.serverSharePrivHash = Part(priv, "hash").asString();
    // A new signature replaces the record's when the record is written (the
    // database keeps the old one aside until then), so a reader of the
    // record meanwhile still finds its base. Without one (the local file
    // already held the server's content), the record's signature stays when
    // it was made from that very content: it is the base of the next delta
    // upload. One of other content would give the server a wrong base, and
    // goes.
    const bool signedNow = !signaturePath.empty() || signatureBytes != nullptr;
    if (!signedNow && !info.signaturePath.empty()) {
        const bool sameContent = record.fileType == info.fileType && !record.fileCheckSum.empty() &&
                                 record.fileCheckSum == info.fileCheckSum && record.fileSize == info.fileSize;
        if (!sameContent) {
            if (FSRemove(info.signaturePath) < 0)
                LF_ERROR(kLog, "Failed to remove local signature %s", info.signaturePath.c_str());
            info.signaturePath = signaturePath;
        }
    } else {
        info.signaturePath = signaturePath;
    }
    LF_DEBUG(kLog, "Worker (%d): Commit Database: %s", GetWorkerId(), info.ToPObject().toString().c_str());
    // A plain file with the signature this job made hands both over; the
    // caller keeps a signature file for the record.
    return CommitDatabase(info, type == SUPPORTED_FILE_TYPE_FILE && signedNow, signatureBytes);
}

// ---- request, start and resume ---------------------------------------------------

ustring DownloadRemoteHandler::GetResumeToken() const
{
    EventContext& ctx = GetContext();
    return ResumeTransMgr::GenToken(ctx.GetSessionId(), ctx.GetPath(), "Download");
}

bool DownloadRemoteHandler::IsDownloadResumable()
{
    return ResumeTransMgr::GetInstance().HasToken(GetResumeToken());
}

int DownloadRemoteHandler::HandlePathTooLong()
{
    // Reporting success here would leave the item unsynchronised with
    // nothing shown: the event ends as failed, is held back as filtered (so
    // a shorter name or a filter change brings it again) and the user sees it.
    EventContext& ctx = GetContext();
    const FilteredEvent row = DownloadItem::ToFilteredRow(ctx.GetEvent(), FilteredEvent::FILTER_RULES);
    if (ctx.GetEventDatabaseSafe()->setServerFilteredEvent(row) < 0)
        LF_ERROR(kLog, "setFilteredEvent: failed to update server filtered database");
    SetUINotification(new UINotify::FilterNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return ERR_SYSTEM;
}

int DownloadRemoteHandler::HandleDownload(File& local, DBFileInfo& record)
{
    EventContext& ctx = GetContext();
    const ustring workDir = ctx.GetWorkingDirectory();
    TempFile signature(ctx.GetSignatureDirectory());
    PObject request, response;
    const ustring renameOpt = Event().rename_opt;
    signature_in_memory_.clear();
    signed_in_memory_ = false;

    int result = IsDownloadResumable() ? ResumeDownload(local, record, request, response)
                                       : StartNewDownload(local, record, request, response);
    if (result < 0) {
        if (!IsDownloadResumable())
            PObjectHelper::ClearPObject(response, workDir);
        return result;
    }
    if (response.hasMember("error"))
        return HandleDownloadResponseError(Part(response["error"], "code").asUInt32());

    if (Part(response, "sync_id").asUInt64() == Part(request, "sync_id").asUInt64()) {
        LF_INFO(kLog, "Worker (%d): DownloadRemote '%s' is already up to date.", GetWorkerId(),
                ctx.GetFullPath().c_str());
        SetUINotification(new UINotify::ModifyNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
        result = 0;
    } else {
        result = ProcessDownload(local, record, response, signature);
        if (result == -100) {
            LF_CRIT(kLog, "Worker (%d): Encounter MAX_PATH_ERR when renaming '%s'.", GetWorkerId(),
                    ctx.GetFullPath().c_str());
            result = HandlePathTooLong();
        } else if (result >= 0) {
            if (CommitDatabaseDownload(response, record, signature.getPath(),
                                       signed_in_memory_ ? &signature_in_memory_ : nullptr) < 0) {
                LF_ERROR(kLog, "Worker (%d): Failed to commit changes to '%s' into local database. (code: %d)",
                         GetWorkerId(), ctx.GetPath().c_str(), result);
                result = ERR_SYSTEM;
            } else {
                if (PObjectHelper::GetSupportedFileType(response) == SUPPORTED_FILE_TYPE_FILE)
                    signature.convert_permanent();
                if (!IsOldServer() && !renameOpt.empty() && !Event().IsDirectory() &&
                    IsRenameSourcePassFilter(renameOpt)) {
                    UINotify::RenameNotification* note =
                        new UINotify::RenameNotification(ctx.GetEvent(), ctx.GetLocalWatch());
                    note->path = renameOpt;
                    note->new_path = ctx.GetPath();
                    SetUINotification(note);
                } else {
                    SetUINotification(new UINotify::ModifyNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
                }
                result = 0;
            }
        }
    }
    PObjectHelper::ClearPObject(response, workDir);
    PObjectHelper::ClearPObject(request, workDir);
    return result;
}

int DownloadRemoteHandler::StartNewDownload(const File& local, const DBFileInfo&, PObject& request,
                                            PObject& response)
{
    EventContext& ctx = GetContext();
    const ustring workDir = ctx.GetWorkingDirectory();
    LF_DEBUG(kLog, "Worker (%d): Start new download for '%s'.", GetWorkerId(), ctx.GetPath().c_str());
    PObject prepared;
    PrepareDownloadResponseFromEvent(local, prepared);
    PrepareDownloadResponseFromLocal(local, prepared);
    LF_DEBUG(kLog, "Worker (%d): Prepare response from event and local: %s", GetWorkerId(),
             prepared.toString().c_str());
    const int missing = GetUnsatisfiedAttributes(prepared, request);
    if (missing == 0) {
        if (IsOldServer())
            LF_INFO(kLog, "Worker (%d): Prepare download from loacl successfully.", GetWorkerId());
        else
            LF_INFO(kLog, "Worker (%d): Prepare download from local successfully.", GetWorkerId());
        response = prepared;
        return 0;
    }
    LF_INFO(kLog, "Worker (%d): Ready to prepare download from remote. (%d unsatisfield information)",
            GetWorkerId(), missing);
    LF_DEBUG(kLog, "Worker (%d): Unsatisfied information: %s", GetWorkerId(), request.toString().c_str());
    // A small file is not worth a token's round trip: redone whole, it
    // costs less than the token costs every file.
    const bool resumable = Event().IsRegularFile() && Event().GetFileSize() > kResumableAbove;
    PrepareDownloadRequest(resumable, request);
    PObject reply;
    const int result = resumable ? ResumableDownload(request, reply) : SimpleDownload(request, reply);
    if (result < 0) {
        LF_ERROR(kLog, "Worker (%d): failed to download '%s'. (code: %d, reason: %s)", GetWorkerId(),
                 ctx.GetFullPath().c_str(), result, ErrorText(result));
        PObjectHelper::ClearPObject(prepared, workDir);
        // What arrived before the failure: removed by HandleDownload unless
        // the cache kept it to resume from.
        response = reply;
        return result;
    }
    if (reply.hasMember("error")) {
        // Nothing is placed after a refusal (the item gone or renamed since
        // the event), and an error reply's files are not released after it:
        // what was prepared here goes now.
        PObjectHelper::ClearPObject(prepared, workDir);
        response = reply;
        return 0;
    }
    response = PObjectHelper::MergeIfNotExist(reply, prepared);
    // Prepared parts the reply replaced are no longer named anywhere.
    if (reply.hasMember("file") && prepared.hasMember("file")) {
        PObject dropped;
        dropped["file"] = prepared["file"];
        PObjectHelper::ClearPObject(dropped, workDir);
    }
    return 0;
}

int DownloadRemoteHandler::ResumeDownload(const File& local, const DBFileInfo&, PObject& request,
                                          PObject& response)
{
    EventContext& ctx = GetContext();
    const ustring workDir = ctx.GetWorkingDirectory();
    LF_DEBUG(kLog, "Worker (%d): Resume download for '%s'.", GetWorkerId(), local.GetPath().c_str());
    ResumeTransMgr::CachedJob job;
    if (ResumeTransMgr::GetInstance().Take(GetResumeToken(), job) != 0)
        return -1;
    request = job.request;
    if (request.hasMember("session"))
        request["session"] = ctx.GetConnectionInfo().session;

    // The rest is joined onto the partial file only while that file is the
    // one the interrupted attempt left, holding whole content (a delta's
    // part is no prefix of the file); otherwise the content comes whole.
    const ustring partial = PartialPath(job.reply);
    const PObject& cachedFile = Part(job.reply, "file");
    const PObject stamp = PartialStamp(partial);
    const bool join = !partial.empty() && PObjectHelper::IsInsideFolder(partial, workDir) &&
                      !Flag(cachedFile, "is_delta") && SameStamp(stamp, Part(cachedFile, kPartialStamp));
    PObject reply;
    if (join) {
        const unsigned long long offset = stamp["size"].asUInt64();
        request["file"]["offset"] = offset;
        reply["file"]["data"] = cachedFile["data"];
        // The stream writes the body from this offset on.
        reply["file"]["data"].asBinary().offset = offset;
        reply["file"]["data"].asBinary().length = offset;
        job.reply["file"].asMap().erase("data");
        LF_DEBUG(kLog, "Worker (%d): Continue download file to %s, offset %llu", GetWorkerId(), partial.c_str(),
                 offset);
    } else {
        if (!partial.empty())
            LF_WARNING(kLog, "Worker (%d): Partial content '%s' of '%s' was changed, removed or is no prefix of the "
                             "file; downloading it whole.",
                       GetWorkerId(), partial.c_str(), ctx.GetPath().c_str());
        if (request.hasMember("file"))
            request["file"]["offset"] = 0;
    }
    // Whatever else the interrupted attempt received is not used again.
    PObjectHelper::ClearPObject(job.reply, workDir);

    int result = ResumableDownload(request, reply);
    if (result >= 0 && join && !reply.hasMember("error") && !ContinuesWholeContent(reply)) {
        // The server's answer does not continue what the partial file holds:
        // a joined file would mix two contents. Fetch it whole instead.
        LF_WARNING(kLog, "Worker (%d): The resumed reply for '%s' does not continue its partial content; downloading "
                         "it whole.",
                   GetWorkerId(), ctx.GetPath().c_str());
        PObjectHelper::ClearPObject(reply, workDir);
        request["file"]["offset"] = 0;
        reply = PObject();
        result = ResumableDownload(request, reply);
    }
    if (result >= 0 && join && reply.hasMember("error")) {
        // The server refused the rest: the partial content has no use left,
        // and an error reply's files are not released after it.
        PObject content;
        content["file"] = reply["file"];
        PObjectHelper::ClearPObject(content, workDir);
        reply.asMap().erase("file");
    }
    if (result >= 0 && !reply.hasMember("error")) {
        // The cached request asked only for the parts the event and the
        // local file could not give (StartNewDownload): the others (time,
        // exec bit, permissions) come from them again, or the file would be
        // placed with the time of its download and without its exec bit.
        PObject prepared;
        PrepareDownloadResponseFromEvent(local, prepared);
        for (const char* part : {"file", "mac_attribute"}) {
            if (reply.hasMember(part) && prepared.hasMember(part)) {
                PObject dropped;
                dropped[part] = prepared[part];
                PObjectHelper::ClearPObject(dropped, workDir);
                prepared.asMap().erase(part);
            }
        }
        if (!reply.hasMember("mac_attribute") && !prepared.hasMember("mac_attribute"))
            PrepareMacAttributeFromLocal(prepared);
        reply = PObjectHelper::MergeIfNotExist(reply, prepared);
    }
    // On failure too: HandleDownload removes what arrived unless the
    // cache kept it for the next attempt.
    response = reply;
    if (result < 0) {
        LF_ERROR(kLog, "Worker (%d): Failed to download '%s'. (code: %d, reason: %s)", GetWorkerId(),
                 ctx.GetFullPath().c_str(), result, ErrorText(result));
        return result;
    }
    return 0;
}

void DownloadRemoteHandler::PrepareDownloadResponseFromEvent(const File& local, PObject& response)
{
    if (IsOldServer()) {
        PrepareDownloadResponseFromEventV0(local, response);
        return;
    }
    const DownloadItem event = Event();
    const DBFileInfo db = GetContext().GetDatabaseInfo();
    response["path"] = event.GetPath();
    response["file_type"] = PObjectHelper::GetSupportedFileTypeString(MapType(event.GetFileType()));
    response["sync_id"] = (unsigned long long)event.GetSyncId();
    response["max_id"] = (unsigned long long)event.GetMaxSyncId();
    const unsigned diff = CompareLocalAndEvent(local, event);
    PrepareFilePartAfterCompare(event, db, diff, response);
    PrepareMtimeAfterCompare(event, db, diff, response);
    PrepareMacAttributeAfterCompare(event, diff, response);
    PrepareExecBitAfterCompare(event, db, diff, response);
    PrepareUnixPermissionAfterCompare(event, db, diff, response);
    PrepareVantACLAfterCompare(event, db, diff, response);
    PrepareSharePrivilegeAfterCompare(event, db, diff, response);
}

void DownloadRemoteHandler::PrepareDownloadResponseFromLocal(const File&, PObject& response)
{
    if (Event().IsRegularFile() && !response.hasMember("file"))
        PrepareFilePartFromLocal(response);
    if (!response.hasMember("mac_attribute"))
        PrepareMacAttributeFromLocal(response);
}

int DownloadRemoteHandler::GetUnsatisfiedAttributes(const PObject& prepared, PObject& request)
{
    int count = 0;
    const bool folder = PObjectHelper::GetSupportedFileType(prepared) == SUPPORTED_FILE_TYPE_DIRECTORY;
    for (const char* key : {"file", "mtime", "mac_attribute", "exec_bit"}) {
        if (prepared.hasMember(key) || (folder && std::string(key) == "file"))
            continue;
        request[key]["offset"] = 0;
        ++count;
    }
    return count;
}

void DownloadRemoteHandler::PrepareDownloadRequest(bool resumable, PObject& request)
{
    EventContext& ctx = GetContext();
    JobFactory().BuildProtocol(resumable ? "resume_download" : "download", request);
    const DBFileInfo db = ctx.GetDatabaseInfo();
    request["sync_id"] = (unsigned long long)db.syncID;
    request["max_id"] = (unsigned long long)db.maxSyncID;
    request["target_sync_id"] = (unsigned long long)Event().GetSyncId();
    const ustring remoteWatch = ctx.GetRemoteWatch();
    request["path"] = remoteWatch == "/" ? Event().GetPath() : remoteWatch + Event().GetPath();
    request["force_current_version"] = false;
}

int DownloadRemoteHandler::HandleDownloadResponseError(unsigned code)
{
    const ustring fullPath = GetContext().GetFullPath();
    if (code == 0x8001) {
        LF_INFO(kLog, "DownloadRemote: Object %s is removed, fake event, abort anyway.", fullPath.c_str());
        return 0;
    }
    if (code == 0x8002 || code == 0x8003) {
        LF_ERROR(kLog, "DownloadRemote: Object %s has no access permission, ignore event.", fullPath.c_str());
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return -1;
    }
    if (code >= 0xB000 && code <= 0xBFFF)
        return -1;
    const int converted = HandlerHelper::ConvertResponseErrorToHandlerError(code);
    LF_ERROR(kLog, "DownloadRemote: Bad response: %s", ErrorText(converted));
    return converted;
}

int DownloadRemoteHandler::ProcessDownload(File& local, DBFileInfo& record, PObject& response,
                                           TempFile& signature)
{
    if (GetContext().GetEntry().is_msdos)
        AdjustMtimeForMSDOS(response);
    if (PObjectHelper::GetSupportedFileType(response) == SUPPORTED_FILE_TYPE_DIRECTORY)
        return ProcessDownloadDirectory(local, record, response);
    return ProcessDownloadFile(local, response, signature);
}

// ---- transfer modes --------------------------------------------------------------

int DownloadRemoteHandler::SimpleDownload(const PObject& request, PObject& response)
{
    LF_DEBUG(kLog, "Simple Download send request: %s", request.toString().c_str());
    const int result = AbortableRequest(request, response, kTimeout);
    if (result < 0)
        return result;
    LF_DEBUG(kLog, "Simple Download recv response: %s", response.toString().c_str());
    return 0;
}

int DownloadRemoteHandler::ContinueResumeDownload(const PObject& request, PObject& response)
{
    LF_DEBUG(kLog, "Resumable Download send request: %s", request.toString().c_str());
    const int result = AbortableRequest(request, response, kTimeout);
    if (result < 0)
        return result;
    LF_DEBUG(kLog, "Resumable Download recv response: %s", response.toString().c_str());
    return 0;
}

int DownloadRemoteHandler::GetResumeDownloadToken(PObject& request, PObject& response)
{
    PObject message, reply;
    JobFactory().BuildProtocol("resume_get_token", message);
    const int result = AbortableRequest(message, reply, kTimeout);
    if (result < 0)
        return result;
    if (reply.hasMember("error")) {
        response = reply;
        return 0;
    }
    // The token lets anyone holding it continue the transfer: masked like
    // the other secrets.
    LF_DEBUG(kLog, "Get download resume token: '%s'.",
             Logger::Redact(Part(reply, "resume_token").asString()).c_str());
    request["_resume_token"] = Part(reply, "resume_token").asString();
    return 1;
}

int DownloadRemoteHandler::ResumableDownload(PObject& request, PObject& response)
{
    if (!request.hasMember("_resume_token")) {
        const int got = GetResumeDownloadToken(request, response);
        if (got <= 0)
            return got;
    }
    // What an earlier attempt received stays in the response, so the rest
    // is appended to it.
    const PObject partial = response;
    const int result = ContinueResumeDownload(request, response);
    if (result >= 0)
        return 0;
    if (result == ERR_TIMEOUT || result == ERR_IO || IsPaused()) {
        const ustring token = GetResumeToken();
        ResumeTransMgr::CachedJob job;
        PObject kept = response.isMap() ? response : partial;
        const ustring data = PartialPath(kept);
        if (!data.empty())
            kept["file"][kPartialStamp] = PartialStamp(data);
        ResumeTransMgr::InitialCachedJob(token, ustring(), GetContext().GetWorkingDirectory(), request, kept, job);
        ResumeTransMgr::GetInstance().Push(job);
        LF_DEBUG(kLog, "Resumable download error, save request and response with local resume_token: %s.",
                 token.c_str());
    }
    return result;
}

void DownloadRemoteHandler::AdjustMtimeForMSDOS(PObject& response)
{
    if (!response.hasMember("mtime") || !response["mtime"].isMap() || !response["mtime"].hasMember("mtime"))
        return;
    const uint32_t mtime = response["mtime"]["mtime"].asUInt32();
    response["mtime"]["mtime"] = (unsigned int)(mtime & ~1u);
}
