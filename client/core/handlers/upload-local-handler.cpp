// The upload handler: the decision, the filters and the flow of a new
// upload; the resumable transfer; reply errors and the commit.
#include "handlers/UploadLocalHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BlackList2.h"
#include "Connection.h"
#include "ConflictRename.h"
#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "ProtocolClient.h"
#include "ResumeTransMgr.h"
#include "callbacks/ErrorCallback.h"
#include "file-helper.h"
#include "filter-helper.h"
#include "handler-helper.h"
#include "TempFile.h"
#include "handlers/UploadFollowUps.h"
#include "handlers/UploadRequest.h"
#include "pobject-helper.h"
#include "read-contents.h"
#include "ui-notification/UINotification.h"

namespace {

const char kLog[] = "worker_debug";
const int kTimeout = 90;
const int kAllAbortReasons = 31;
// From this build a changed type is merged instead of uploaded, and an
// upload goes as a header message followed by the body.
const int kHeaderBodyBuild = 4000;
const unsigned kResumeAgainCode = 0xb002;

bool RecordExists(const DBFileInfo& record)
{
    return record.syncID != 0;
}

SupportedFileType RecordType(const DBFileInfo& record)
{
    const int type = record.fileType;
    return type >= 0 && type <= 2 ? static_cast<SupportedFileType>(type) : SUPPORTED_FILE_TYPE_UNSUPPORTED;
}

bool HasError(const PObject& reply)
{
    return reply.hasMember("error");
}

}  // namespace

EventHandler* UploadLocalHandler::Clone()
{
    UploadLocalHandler* copy = new UploadLocalHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int UploadLocalHandler::BuildNumber() const
{
    return GetContext().GetConnectionInfo().version_info.build_number;
}

namespace {

// From here on, a newer event of the job's path aborts it only if the path
// no longer names the file as `stamp` took it.
void KeepUnlessChanged(EventContext& ctx, const UploadJob& where, const SourceStamp& stamp)
{
    ctx.SetSourceCheck([where, stamp] { return UploadRequest::SourceUnchanged(where, stamp); });
}

}  // namespace

UploadJob UploadLocalHandler::MakeJob() const
{
    EventContext& ctx = GetContext();
    const Registry::Entry& entry = ctx.GetEntry();
    const ConnectionInfo& info = ctx.GetConnectionInfo();
    UploadJob job;
    job.worker_id = GetWorkerId();
    job.full_path = ctx.GetFullPath();
    job.real_full_path = ctx.GetRealFullPath();
    job.relative_path = ctx.GetPath();
    job.local_watch = ctx.GetLocalWatch();
    job.remote_watch = ctx.GetRemoteWatch();
    job.working_dir = ctx.GetWorkingDirectory();
    job.conflict_policy = entry.conflict_policy;
    job.is_msdos = entry.is_msdos;
    job.attribute_check_strength = entry.attribute_check_strength;
    job.force_hash_list = ctx.GetForceHashCheckList();
    job.abort_flag = GetAbortFlag();
    job.db = ctx.GetEventDatabase();
    job.factory.SetVersionBuilderNumber(info.version_info.build_number);
    job.factory.SetViewId(entry.view_id);
    job.factory.SetRootId(entry.node_id);
    job.factory.SetSession(info.session);
    // Once the read began, a newer event of the path aborts this upload only
    // if the path no longer names the file as it was read.
    UploadJob where;
    where.local_watch = job.local_watch;
    where.relative_path = job.relative_path;
    job.read_begun = [&ctx, where](const SourceStamp& stamp) { KeepUnlessChanged(ctx, where, stamp); };
    return job;
}

int UploadLocalHandler::Handle()
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    File file(fullPath, true);
    DBFileInfo record = ctx.GetDatabaseInfo();
    const ustring localWatch = ctx.GetLocalWatch();
    const Registry::Entry& entry = ctx.GetEntry();

    SetUINotification(new UINotify::NoopNotification(ctx.GetEvent(), localWatch));
    SetAbortable(true, kAllAbortReasons);

    if (entry.sync_direction == 2) {
        LF_INFO(kLog, "Worker (%d): File '%s' in registry entry (with session id %llu) is one-way downloading, ignore event.",
                GetWorkerId(), fullPath.c_str(), static_cast<unsigned long long>(entry.sess_id));
        const UploadJob job = MakeJob();
        FileHelper::ModificationCheck check;
        check.is_msdos = job.is_msdos;
        check.attribute_check_strength = job.attribute_check_strength;
        check.force_hash_list = job.force_hash_list;
        check.relative_path = job.relative_path;
        if (RecordExists(record) && !FileHelper::LocallyModified(check, file, record))
            return 0;
        SetUINotification(new UINotify::ReadOnlyNotification(ctx.GetEvent(), localWatch));
        return 0;
    }

    if (!IsEventTypeMatched(file))
        return 0;

    int code = 0;
    if (!TestUploadLocalFilter(file, code))
        return HandleFilteredEvent(code);
    if (!TestOnWriteFilter(file, code)) {
        LF_INFO(kLog, "File '%s' hits server on write filter (%d).", fullPath.c_str(), code);
        return ERR_NO_ACCESS;
    }

    if (BuildNumber() >= kHeaderBodyBuild && RecordExists(record) &&
        file.GetSupportedFileType() != RecordType(record)) {
        LF_INFO(kLog, "File %s type is not matched with DB info, clear file info and push three-way merge event",
                fullPath.c_str());
        if (ctx.CommitRemoveDatabase() != 0) {
            LF_ERROR(kLog, "Worker (%d): Failed to update local event database. (code: %d)", GetWorkerId(), -1);
            return ERR_SYSTEM;
        }
        UploadFollowUps::QueueThreeWayMerge(entry.sess_id, ctx.GetPath(), !entry.sync_mode);
        return 0;
    }

    // Readability is asked of the path alone: the file examined above
    // answers it unless the context names another real path.
    const ustring realPath = ctx.GetRealFullPath();
    if (!(realPath == fullPath ? file.CanRead() : File(realPath, true).CanRead())) {
        LF_ERROR(kLog, "Worker (%d): unable to handle locked/no permission file '%s'.", GetWorkerId(),
                 realPath.c_str());
        return ERR_FILE_LOCKED;
    }

    SetWorkingType(WorkerStatus::WORKING_UPLOAD);
    sourceSeenAfterSend_ = false;
    const int result = HandleUpload(file, record);
    if (result < 0)
        return result;
    if (!sourceSeenAfterSend_)
        CheckAndHandleFileRemovedDuringUpload();
    return 0;
}

int UploadLocalHandler::HandleUpload(File& file, DBFileInfo& record)
{
    const int result = IsEventResumable() ? ResumeUpload(file, record) : StartNewUpload(file, record);
    return result < 0 ? result : 0;
}

bool UploadLocalHandler::IsEventTypeMatched(const File& file)
{
    if (!file.Exists()) {
        LF_INFO(kLog, "Worker (%d): Path '%s' cannot be uploaded. (vanish)", GetWorkerId(),
                file.GetPath().c_str());
        return false;
    }
    if (file.GetSupportedFileType() == SUPPORTED_FILE_TYPE_UNSUPPORTED) {
        LF_INFO(kLog, "Path '%s' cannot be uploaded. (unsupported file type)", file.GetPath().c_str());
        return false;
    }
    return true;
}

int UploadLocalHandler::TestUploadLocalFilter(const File& file, int& code)
{
    EventContext& ctx = GetContext();
    const ustring path = ctx.GetPath();
    FilterContext filter(file.IsDirectory(), path, ctx.GetFullPath(), ctx.GetRemotePath(), BuildNumber());
    AddSessionLists(filter);
    // The file was examined a moment ago (not following a link, as the
    // device check does): only the session folder is looked at for it.
    struct stat root;
    if (file.Exists() && lstat(ctx.GetLocalWatch().c_str(), &root) == 0)
        filter.SetDevices(static_cast<uint64_t>(root.st_dev), static_cast<uint64_t>(file.GetDeviceId()));
    BlackList2* black = ctx.GetBlackList();
    ProfileSet* profiles = ctx.ServerBlackLists();

    code = FilterHelper::TestSystemFilter(filter);
    if (code != 0) {
        LF_WARNING(kLog, "Filtered Event (system): '%s' (blocked: %d)", path.c_str(), code);
        SetSystemFilterType(code);
        return 0;
    }
    code = FilterHelper::TestCommonFilter(filter);
    if (code != 0) {
        LF_WARNING(kLog, "Filtered Event (session): '%s' (blocked: %d).", path.c_str(), code);
        return 0;
    }
    if (file.IsDirectory() || file.IsSymbolicLink())
        return 1;
    code = BlackList2::getInstance(BuildNumber(), 0)->TestFileSize(file.GetSize());
    if (code != 0) {
        LF_WARNING(kLog, "Filtered Event (system): '%s' (blocked: %d).", path.c_str(), code);
        SetSystemFilterType(code);
        return 0;
    }
    if (black && (code = black->TestFileSize(file.GetSize())) != 0) {
        LF_WARNING(kLog, "Filtered Event (session): '%s' (blocked: %d).", path.c_str(), code);
        return 0;
    }
    if (profiles && (code = profiles->TestFileSize(file.GetSize())) != 0) {
        LF_WARNING(kLog, "Filtered Event (session): '%s' (blocked: %d).", path.c_str(), code);
        return 0;
    }
    return 1;
}

int UploadLocalHandler::HandleFilteredEvent(int code)
{
    EventContext& ctx = GetContext();
    SetUINotification(new UINotify::FilterNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    if (IsSystemFilterType(code))
        return 0;
    if (!FileEventDB::IsValidFilterType(code)) {
        LF_WARNING(kLog, "filter type %d is not accepted", code);
        return 0;
    }
    // The row lets a later change of the session's rules bring the path back.
    if (UploadFollowUps::RecordLocalFiltered(*ctx.GetEventDatabaseSafe(), ctx.GetEvent(),
                                             FilteredEvent::FILTER_RULES) != 0) {
        LF_ERROR(kLog, "Failed to setLocalFilteredEvent for session '%llu', path '%s'.",
                 static_cast<unsigned long long>(ctx.GetSessionId()), ctx.GetPath().c_str());
        return ERR_SYSTEM;
    }
    LF_INFO(kLog, "Worker (%d): File '%s' cannot pass filter testing.", GetWorkerId(), ctx.GetFullPath().c_str());
    return 0;
}

int UploadLocalHandler::TestOnWriteFilter(const File& file, int& code)
{
    EventContext& ctx = GetContext();
    ProfileSet* profiles = ctx.ServerOnWriteProfileLists();
    code = 0;
    if (profiles == nullptr)
        return 1;
    const ustring remote = ctx.GetRemotePath();
    const unsigned long long bytes = strlen(remote.c_str());
    const bool folder = ctx.GetEvent().GetEvent() != nullptr && file.IsDirectory();
    if (folder) {
        code = FilterHelper::TestDirectoryRemote(*profiles, remote, bytes);
        return code == 0 ? 1 : 0;
    }
    code = FilterHelper::TestFileRemote(*profiles, remote, bytes);
    if (code != 0)
        return 0;
    code = profiles->TestFileSize(file.GetSize());
    return code == 0 ? 1 : 0;
}

int UploadLocalHandler::CheckAndHandleBaseNameConflict()
{
    EventContext& ctx = GetContext();
    const ustring name = FileHelper::GetBaseName(ctx.GetPath());
    const std::string text = name.c_str();
    // A path without a last component has nothing to rename.
    if (text.empty())
        return 1;
    const char last = text.back();
    if (last != ' ' && last != '.')
        return 1;
    const ustring fullPath = ctx.GetFullPath();
    LF_WARNING(kLog, "TestBaseNameConflict: TailCharacterConflict '%s'.", fullPath.c_str());
    return TailCharacterConflictRename(fullPath, name, ctx.GetConnectionInfo().computer_name, last) == 0 ? 0
                                                                                                        : ERR_SYSTEM;
}

void UploadLocalHandler::CheckAndHandleFileRemovedDuringUpload()
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    if (File::IsExist(fullPath, true))
        return;
    LF_INFO(kLog, "File removed during upload progress, add event remove for '%s'.", fullPath.c_str());
    UploadFollowUps::QueueLocalRemove(ctx.GetEntry(), ctx.GetPath(), ctx.GetEvent());
}

int UploadLocalHandler::StartNewUpload(File& file, DBFileInfo& record)
{
    EventContext& ctx = GetContext();
    LF_DEBUG(kLog, "Worker (%d): Start new upload for '%s'", GetWorkerId(), ctx.GetFullPath().c_str());
    const int named = CheckAndHandleBaseNameConflict();
    if (named != 1)
        return named;

    const ustring workingDir = ctx.GetWorkingDirectory();
    PObject request, reply;
    TempFile signature(ctx.GetSignatureDirectory());
    std::string signatureInMemory;
    const bool resumable = !file.IsDirectory() && file.GetSize() > UploadRequest::kResumableAbove;

    // A resumable upload's body must outlive this process (the resume cache
    // names it): only a plain one is sent from memory.
    SourceStamp stamp;
    int result = UploadRequest::PrepareUploadRequest(MakeJob(), resumable, file, record, request, signature, &stamp,
                                                     resumable ? nullptr : &signatureInMemory);
    if (result < 0) {
        PObjectHelper::ClearPObject(request, workingDir);
        return result;
    }
    const UploadJob job = MakeJob();
    if (UploadRequest::IsFakeUploadRequest(job, record, request)) {
        PObjectHelper::ClearPObject(request, workingDir);
        UploadRequest::CheckAndHandleOnlyMtimeChange(job, file, record);
        return 0;
    }

    bool cached = false;
    result = resumable ? StartNewResumeUpload(request, reply, signature, stamp, cached) : SimpleUpload(request, reply);
    if (result < 0) {
        if (!cached)
            PObjectHelper::ClearPObject(request, workingDir);
        return result;
    }
    if (HasError(reply)) {
        const unsigned code = reply["error"]["code"].asUInt32();
        PObject kept;
        if (!WasUploadKept(code, request, kept)) {
            const bool delta = SentAsDelta(request);
            PObjectHelper::ClearPObject(request, workingDir);
            return HandleUploadResponseError(code, delta);
        }
        reply = kept;
    }
    // What was sent is what the server now has, but a write since the read
    // began is not in it: recorded with no local time, so that the retry
    // reads the file again and sends the change.
    const bool changed = stamp.taken && !UploadRequest::SourceUnchanged(job, stamp);
    sourceSeenAfterSend_ = stamp.taken && !changed;
    if (changed)
        LF_INFO(kLog, "Worker (%d): File '%s' changed while it was sent; the change follows.", GetWorkerId(),
                ctx.GetFullPath().c_str());
    // The check above just found the path naming the file that was read.
    if (CommitDatabase(request, reply, record, signature.getPath(), changed,
                       signatureInMemory.empty() ? nullptr : &signatureInMemory,
                       stamp.taken && !changed ? static_cast<uint64_t>(stamp.ino) : 0, &stamp) < 0) {
        LF_ERROR(kLog, "Worker (%d): Failed to update local event database.", GetWorkerId());
        PObjectHelper::ClearPObject(request, workingDir);
        return ERR_SYSTEM;
    }
    // The database took the new signature as the path's stored one.
    if (file.IsFile())
        signature.convert_permanent();
    // The next event of this file, often the watcher's report of the same
    // write, then finds its content known while the file is untouched.
    if (stamp.taken && !changed && UploadRequest::ReadableInPlace(stamp, UploadRequest::FileClockTickNs()))
        ReadContents::Instance().Note(stamp, request["file"]["hash"].asString());
    PObjectHelper::ClearPObject(request, workingDir);
    SetUINotification(new UINotify::ModifyNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    return changed ? ERR_INTERRUPTED : 0;
}

int UploadLocalHandler::SimpleUpload(const PObject& request, PObject& reply)
{
    EventContext& ctx = GetContext();
    Connection connection;
    if (JobConnection(connection) != 0)
        return ERR_SYSTEM;
    ProtocolClient client(&ctx.GetStream(), connection);
    client.SetReceiveLocation(ctx.GetWorkingDirectory());
    // Once the request is out, the reply is awaited even after an abort.
    client.SetSendAbortFlag(GetAbortFlag());
    LF_DEBUG(kLog, "Worker (%d): Upload send request: %s", GetWorkerId(), request.toString().c_str());
    int result;
    if (BuildNumber() < kHeaderBodyBuild) {
        result = client.Request(request, reply, kTimeout);
    } else {
        PObject replyBody;
        result = client.Request(UploadRequest::MakeHeader(request), request, reply, replyBody, kTimeout);
    }
    if (result < 0)
        return result;
    LF_DEBUG(kLog, "Worker (%d): Upload receive response: %s", GetWorkerId(), reply.toString().c_str());
    return 0;
}

// ---- resumable upload ------------------------------------------------------

ustring UploadLocalHandler::GetResumeToken() const
{
    EventContext& ctx = GetContext();
    return ResumeTransMgr::GenToken(ctx.GetSessionId(), ctx.GetPath(), "Upload");
}

bool UploadLocalHandler::IsEventResumable() const
{
    return ResumeTransMgr::GetInstance().HasToken(GetResumeToken());
}

bool UploadLocalHandler::IsInterruption(int result) const
{
    return result == ERR_TIMEOUT || result == ERR_IO || (result < 0 && IsPaused());
}

bool UploadLocalHandler::SaveResumeInformation(const PObject& request, const PObject& reply, const ustring& tempPath,
                                               const SourceStamp& source)
{
    ResumeTransMgr::CachedJob job;
    const ustring token = GetResumeToken();
    ResumeTransMgr::InitialCachedJob(token, tempPath, GetContext().GetWorkingDirectory(), request, reply, job);
    job.source = source;
    bool cached = false;
    ResumeTransMgr::GetInstance().Push(job, &cached);
    LF_INFO(kLog, "Resumable upload error, save reuqest with local resume_token: %s.", token.c_str());
    return cached;
}

int UploadLocalHandler::GetResumeUploadToken(PObject& request, PObject& reply)
{
    PObject message;
    MakeJob().factory.BuildProtocol("resume_get_token", message);
    PObject tokenReply;
    const int result = AbortableRequest(message, tokenReply, kTimeout);
    if (result < 0)
        return result;
    if (HasError(tokenReply)) {
        reply = tokenReply;
        return 0;
    }
    LF_DEBUG(kLog, "Get upload resume token: %s", tokenReply.toString().c_str());
    request["_resume_token"] = tokenReply["resume_token"].asString();
    return 1;
}

int UploadLocalHandler::DryRunResumeUpload(PObject& request, PObject& reply)
{
    PObject dry = request;
    MakeJob().factory.BuildProtocol("upload", dry);
    dry["dry_run"] = true;
    if (dry.hasMember("file"))
        dry["file"].asMap().erase("data");
    if (dry.hasMember("mac_attribute"))
        dry["mac_attribute"].asMap().erase("data");
    const int result = AbortableRequest(dry, reply, kTimeout);
    if (result < 0)
        return result;
    if (HasError(reply)) {
        LF_ERROR(kLog, "Worker (%d): Fail to dry run upload, server response error. (reason: %s)", GetWorkerId(),
                 reply["error"].toString().c_str());
        return 0;
    }
    return 1;
}

int UploadLocalHandler::PrepareRealResumeUpload(PObject& request, PObject& dryRunReply, const ustring& signaturePath)
{
    const PObject& answer = dryRunReply;
    if (answer.hasMember("file")) {
        const PObject& file = answer["file"];
        PObject& block = request["file"];
        const unsigned long long fileId = file["file_id"].asUInt64();
        if (fileId != 0) {
            LF_INFO(kLog, "Server side has same file hash '%s' in file_id '%llu'.", block["hash"].asString().c_str(),
                    fileId);
            block["refer"] = true;
            block["file_id"] = fileId;
            // The copy the content would have gone from is not needed.
            PObject unsent;
            unsent["file"]["data"] = block["data"];
            PObjectHelper::ClearPObject(unsent, GetContext().GetWorkingDirectory());
            block.asMap().erase("data");
        }
        if (file["hash_offload"].asBool() && block.hasMember("data")) {
            LF_DEBUG(kLog, "Server ask hash offload, calculate hash when sending file.");
            const PObject::binary_type data = block["data"].asBinary();
            PObject::binary_ex_type ex;
            ex.path = data.path;
            ex.offset = data.offset;
            ex.length = data.length;
            ex.bytes = data.bytes;
            ex.source = data.source;
            ex.hash_algo = "md4";
            block["data"] = ex;
        }
        if (file["signature_offload"].asBool() && !signaturePath.empty()) {
            LF_DEBUG(kLog, "Server ask signature offload, upload signature with file.");
            PObject::binary_type signature;
            signature.path = signaturePath;
            signature.offset = 0;
            signature.length = File::GetSize(signaturePath, true);
            block["signature"] = signature;
        }
    }
    dryRunReply.clear();
    return 1;
}

int UploadLocalHandler::StartNewResumeUpload(PObject& request, PObject& reply, TempFile& signature,
                                             const SourceStamp& source, bool& cached)
{
    cached = false;
    int result = GetResumeUploadToken(request, reply);
    if (result <= 0)
        return result;
    result = DryRunResumeUpload(request, reply);
    if (result <= 0)
        return result;
    PrepareRealResumeUpload(request, reply, signature.getPath());
    result = SimpleUpload(request, reply);
    if (result >= 0)
        return 0;
    // Only a job the cache really took owns the signature; a refused one
    // leaves it to the handle, which removes it. A body read from a file
    // written since is worth nothing to a resume.
    UploadJob where;
    where.local_watch = GetContext().GetLocalWatch();
    where.relative_path = GetContext().GetPath();
    if (source.taken && !UploadRequest::SourceUnchanged(where, source)) {
        LF_INFO(kLog, "Worker (%d): '%s' changed while it was sent; it is read again.", GetWorkerId(),
                GetContext().GetFullPath().c_str());
        return ERR_INTERRUPTED;
    }
    if (IsInterruption(result) && SaveResumeInformation(request, reply, signature.getPath(), source)) {
        signature.convert_permanent();
        cached = true;
    }
    return result;
}

int UploadLocalHandler::GetResumeUploadStatus(PObject& request, PObject& reply)
{
    PObject message;
    MakeJob().factory.BuildProtocol("resume_get_status", message);
    message["_resume_token"] = request["_resume_token"].asString();
    PObject status;
    const int result = AbortableRequest(message, status, kTimeout);
    if (result < 0)
        return result;
    if (HasError(status)) {
        LF_ERROR(kLog, "GetResumeUploadStatus: Fail to get resume upload status, server response error. (reason: %s)",
                 status["error"].toString().c_str());
        reply = status;
        return 0;
    }
    const PObject& answer = status;
    if (answer.hasMember("file")) {
        const unsigned long long offset = answer["file"]["offset"].asUInt64();
        PObject& block = request["file"];
        const unsigned long long total = block["real_size"].asUInt64();
        if (offset > total) {
            LF_ERROR(kLog, "GetResumeUploadStatus: server offset %llu is beyond the data (%llu).", offset, total);
            return ERR_PROTOCOL;
        }
        LF_DEBUG(kLog, "GetResumeUploadStatus: adjust upload file offset to %llu", offset);
        PObject& data = block["data"];
        if (data.isBinaryEx()) {
            data.asBinaryEx().offset = offset;
            data.asBinaryEx().length = total - offset;
        } else if (data.isBinary()) {
            data.asBinary().offset = offset;
            data.asBinary().length = total - offset;
        }
    }
    return 1;
}

int UploadLocalHandler::ResumeUpload(File& file, DBFileInfo& record)
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    LF_DEBUG(kLog, "Worker (%d): Continue resume upload for '%s'", GetWorkerId(), fullPath.c_str());
    ResumeTransMgr::CachedJob job;
    if (ResumeTransMgr::GetInstance().Take(GetResumeToken(), job) != 0)
        return ERR_INTERRUPTED;

    const PObject& cachedRequest = job.request;
    const uint32_t mtime = UploadRequest::AdjustMtime(ctx.GetEntry().is_msdos,
                                                      static_cast<uint32_t>(file.GetLastModifiedTime()));
    if (mtime != cachedRequest["mtime"]["mtime"].asUInt32() ||
        file.GetSize() != cachedRequest["file"]["size"].asUInt64()) {
        LF_ERROR(kLog, "Cached_request is differ from local file system for file '%s'.", fullPath.c_str());
        job.Drop();
        return ERR_INTERRUPTED;
    }
    // The cached body is the content as it was read then: it goes on only
    // while the path still names that file unwritten, and a newer event of
    // the path then adds nothing to it.
    if (job.source.taken) {
        UploadJob where;
        where.local_watch = ctx.GetLocalWatch();
        where.relative_path = ctx.GetPath();
        if (!UploadRequest::SourceUnchanged(where, job.source)) {
            LF_INFO(kLog, "'%s' changed since its interrupted upload read it: sent again.", fullPath.c_str());
            job.Drop();
            return ERR_INTERRUPTED;
        }
        KeepUnlessChanged(ctx, where, job.source);
    }

    PObject request = job.request;
    if (request.hasMember("session"))
        request["session"] = ctx.GetConnectionInfo().session;
    PObject reply;
    auto interrupted = [&](int result) {
        if (!(IsInterruption(result) && SaveResumeInformation(request, job.reply, job.temp_path, job.source))) {
            job.request = request;
            job.Drop();
        }
        return result;
    };

    int result = GetResumeUploadStatus(request, reply);
    if (result < 0)
        return interrupted(result);
    if (result > 0) {
        result = ContinueResumeUpload(request, reply);
        if (result < 0)
            return interrupted(result);
    }
    PObject kept;
    if (HasError(reply) && WasUploadKept(reply["error"]["code"].asUInt32(), request, kept))
        reply = kept;
    if (HasError(reply)) {
        const unsigned code = reply["error"]["code"].asUInt32();
        const int handled = HandleUploadResponseError(code, SentAsDelta(request));
        if (!(code == kResumeAgainCode && SaveResumeInformation(request, reply, job.temp_path, job.source))) {
            job.request = request;
            job.Drop();
        }
        return handled;
    }
    // The file was read before the interruption and may have been written
    // since within the same second: its time cannot vouch for the content.
    if (CommitDatabase(request, reply, record, job.temp_path, true) < 0) {
        LF_ERROR(kLog, "Failed to update local event database.");
        job.request = request;
        job.Drop();
        return ERR_SYSTEM;
    }
    PObjectHelper::ClearPObject(request, ctx.GetWorkingDirectory());
    SetUINotification(new UINotify::ModifyNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    return 0;
}

// ---- reply errors and the commit ---------------------------------------------

int UploadLocalHandler::ConflictRenameLocal()
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    ustring copy;
    if (ConflictRename(fullPath, ctx.GetConnectionInfo().computer_name, "Conflict", &copy) != 0) {
        LF_ERROR(kLog, "Fail to conflict rename '%s'", fullPath.c_str());
        return ERR_SYSTEM;
    }
    // The copy is a new file of the folder, sent like any other; the watcher
    // reports this engine's own rename as a move of the file, which carries
    // the content the server had before.
    const ustring relative = copy.substr(fullPath.length() - ctx.GetPath().length());
    CreateEventCallback* callback = new CreateEventCallback();
    callback->SetUploadEvent(relative, File(copy, false).GetSupportedFileType());
    SetErrorCallback(callback);
    return ERR_INTERRUPTED;
}

bool UploadLocalHandler::SentAsDelta(const PObject& request)
{
    return request.hasMember("file") && request["file"].hasMember("is_delta") && request["file"]["is_delta"].asBool();
}

int UploadLocalHandler::DropDeltaBase()
{
    // Without its signature the record gives no base, and the next try sends
    // the whole file. The record itself stays: the server still holds the
    // item it names, which a rename or removal made meanwhile must reach.
    EventContext& ctx = GetContext();
    const ustring signature = ctx.GetDatabaseInfo().signaturePath;
    if (!signature.empty() && unlink(signature.c_str()) != 0 && errno != ENOENT) {
        LF_ERROR(kLog, "Worker (%d): Cannot remove the signature '%s' of '%s'. (%s)", GetWorkerId(), signature.c_str(),
                 ctx.GetFullPath().c_str(), strerror(errno));
        return ERR_SYSTEM;
    }
    return ERR_INTERRUPTED;
}

bool UploadLocalHandler::WasUploadKept(unsigned code, const PObject& request, PObject& kept)
{
    // Only the conflicts that would move the user's file aside or drop the
    // event; "wait" and "send whole" lose nothing.
    if (((code >> 12) & 0xF) != 0x6 || code == 0x6001 || code == 0x6002)
        return false;
    const SupportedFileType type = PObjectHelper::GetSupportedFileType(request);
    if ((type != SUPPORTED_FILE_TYPE_FILE && type != SUPPORTED_FILE_TYPE_SYMLINK) || !request.hasMember("file"))
        return false;
    const ustring hash = request["file"]["hash"].asString();
    if (hash.empty())
        return false;
    PObject query, reply;
    MakeJob().factory.BuildProtocol("query_node", query);
    query["path"] = request["path"].asString();
    const int result = AbortableRequest(query, reply, kTimeout);
    if (result < 0 || HasError(reply) || !reply.hasMember("node")) {
        LF_WARNING(kLog, "Worker (%d): Cannot read the server's item after a conflict on '%s'. (code: %d)",
                   GetWorkerId(), request["path"].asString().c_str(), result);
        return false;
    }
    const PObject& node = reply["node"];
    const unsigned long long syncId = node["sync_id"].asUInt64();
    if (syncId == 0 || PObjectHelper::GetSupportedFileType(node) != type || node["file_hash"].asString() != hash)
        return false;
    LF_INFO(kLog, "Worker (%d): The server already holds this content of '%s' (sync id %llu); recording it.",
            GetWorkerId(), GetContext().GetFullPath().c_str(), syncId);
    kept = PObject();
    kept["sync_id"] = syncId;
    kept["max_id"] = node["max_id"].asUInt64();
    kept["file_type"] = PObjectHelper::GetSupportedFileTypeString(type);
    kept["file"]["refer"] = false;
    kept["file"]["file_id"] = 0ULL;
    if (node.hasMember("exec_bit"))
        kept["exec_bit"]["exec_bit"] = node["exec_bit"].asUInt32();
    return true;
}

int UploadLocalHandler::HandleUploadResponseError(unsigned code, bool delta)
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    const int converted = HandlerHelper::ConvertResponseErrorToHandlerError(code);
    const unsigned type = (code >> 12) & 0xF;
    switch (code) {
    case 0x6001:
        LF_INFO(kLog, "Worker (%d): Wait until '%s' is synced with server.", GetWorkerId(), fullPath.c_str());
        return 0;
    case 0x6002:
        LF_INFO(kLog, "Worker (%d): Path '%s' conflict and need overwrite server. Send whole file instead.",
                GetWorkerId(), fullPath.c_str());
        if (delta)
            return DropDeltaBase();
        ctx.RemoveLocalDatabaseInfo();
        return ERR_INTERRUPTED;
    case 0x6004:
        return ConflictRenameLocal();
    case 0x9001:
        LF_INFO(kLog, "Worker (%d): File is removed during transfer, try it again.", GetWorkerId());
        ctx.RemoveLocalDatabaseInfo();
        return ERR_INTERRUPTED;
    case 0x9002:
        LF_INFO(kLog, "Worker (%d): '%s' is changed on the server side, wait.", GetWorkerId(), fullPath.c_str());
        return 0;
    default:
        break;
    }
    if (type == 0x6) {
        LF_INFO(kLog, "Worker (%d): Pathname '%s' conflict.", GetWorkerId(), fullPath.c_str());
        if (!ctx.GetEntry().rename_conflict) {
            SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
            return ERR_INTERRUPTED;
        }
        return ConflictRenameLocal();
    }
    if (code == 0x7000) {
        LF_ERROR(kLog, "Worker (%d): Bad response: %s", GetWorkerId(), GetErrorString(converted));
        ctx.RemoveLocalDatabaseInfo();
        return ERR_INTERRUPTED;
    }
    if (type == 0xB)
        return ERR_INTERRUPTED;
    if (code == 0x9003 || code == 0x9004 || code == 0x9005) {
        LF_ERROR(kLog, "UploadFile: path [%s] has no access permission", fullPath.c_str());
        // Held back until the server's rules or the user's rights change;
        // the error step tells the user.
        const FilteredEvent::FilterType type =
            code == 0x9005 ? FilteredEvent::FILTER_RULES : FilteredEvent::FILTER_NO_PERMISSION;
        if (UploadFollowUps::RecordLocalFiltered(*ctx.GetEventDatabaseSafe(), ctx.GetEvent(), type) != 0) {
            LF_ERROR(kLog, "setLocalAclFilteredEvent failed for path '%s'", ctx.GetPath().c_str());
            return ERR_SYSTEM;
        }
        return converted;
    }
    LF_ERROR(kLog, "Worker (%d): Bad response: %s", GetWorkerId(), GetErrorString(converted));
    return converted;
}

int UploadLocalHandler::CommitDatabase(const PObject& request, const PObject& reply, const DBFileInfo& record,
                                       const ustring& signaturePath, bool timeUntrusted,
                                       const std::string* signature, uint64_t inode, const SourceStamp* stamp)
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    // A reply without the server's version id does not say the upload was
    // kept; recording it would end the event as if it had been.
    if (!reply.hasMember("sync_id")) {
        LF_ERROR(kLog, "CommitDatabase: the server's reply for '%s' has no sync_id.", fullPath.c_str());
        return -1;
    }
    // The record describes the version the server now has, read before
    // sending: with the time of a later write, the weak check would take
    // that write for uploaded and never send it.
    uint32_t localMtime;
    if (!request.hasMember("mtime"))
        localMtime = UploadRequest::AdjustMtime(ctx.GetEntry().is_msdos,
                                                static_cast<uint32_t>(File(fullPath, true).GetLastModifiedTime()));
    else if (request["mtime"]["refer"].asBool())
        localMtime = static_cast<uint32_t>(record.fileModTime);
    else
        localMtime = request["mtime"]["mtime"].asUInt32();
    // No file has time 0: the weak check then always reads the file.
    localMtime = timeUntrusted ? 0 : UploadRequest::RecordableLocalMtime(localMtime, time(nullptr));
    DBFileInfo updated =
        UploadRequest::MakeCommitRecord(request, reply, record, ctx.GetPath(), localMtime, signaturePath);
    // Content read now gets its exact stamp; content not read (the record
    // still described it) keeps the one recorded; content sent without a
    // stamp has none.
    const bool read = stamp != nullptr && stamp->taken;
    const bool sent = request.hasMember("file") && !request["file"]["refer"].asBool();
    if (timeUntrusted || ctx.GetEntry().is_msdos || (sent && !read))
        updated.localMtimeNs = 0;
    else if (read)
        updated.localMtimeNs = UploadRequest::RecordableLocalStamp(*stamp, UploadRequest::FileClockTickNs());
    LF_DEBUG(kLog, "Commit Database: %s", updated.ToPObject().toString().c_str());
    // The inode goes in with the record: one write per upload, not two.
    struct stat st;
    if (inode == 0 && lstat(fullPath.c_str(), &st) == 0)
        inode = static_cast<uint64_t>(st.st_ino);
    // The server keeps the upload: a small file's record (its signature in
    // memory) joins the next grouped commit; a crash before it only has the
    // upload found again, and kept. A signature in a file stays with the
    // job that made it.
    const int written = signature != nullptr ? ctx.DeferDatabaseInfo(updated, inode, signature)
                                             : ctx.UpdateDatabaseInfo(updated, inode != 0 ? &inode : nullptr, nullptr);
    if (written != 0) {
        LF_ERROR(kLog, "CommitDatabase: Failed to update local event database. Error code = %d", -1);
        return -1;
    }
    return 0;
}
