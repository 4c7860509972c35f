// The remote rename handler: a local rename reaches the server as one
// "rename", or falls back to a removal and a creation.
#include "handlers/RenameRemoteHandler.h"

#include "ErrorCodes.h"
#include "EventGenerator.h"
#include "FileLib.h"
#include "Logger.h"
#include "file-helper.h"
#include "handler-helper.h"
#include "handlers/RemoteChangeChecks.h"
#include "ui-notification/UINotification.h"
#include "unix-permission-helper.h"

namespace {

// Carries a local rename to the server: Handle tests the sync direction, options, filters and
// names, sends one request, then moves the database record to the new path. Fallback serves the
// refusals that a removal and a creation can replace, and an error in the server's reply; an
// on-write filter hit, a failed send and a failed commit return their own codes instead. The steps
// share the context, which supplies the event, the paths and the stored record. The order matters:
// the commit needs the ids in the reply, and changed content is looked for only after the commit.
const char kLog[] = "worker_debug";
const char kWho[] = "rename-remote-handler";
const int kTimeout = 90;

// Server codes whose number the log shows as the server sent it.
bool IsRawLoggedCode(unsigned long long code)
{
    // The range includes both ends: 0xA005 is logged raw, 0xA006 in converted form. The answer
    // shapes the log line alone, since HandleRenameResponseError falls back either way.
    return code == 0x7000 || code == 0x9000 || code == 0x9003 || code == 0x9004 || (code >= 0xA001 && code <= 0xA005);
}

}  // namespace

EventHandler* RenameRemoteHandler::Clone()
{
    RenameRemoteHandler* copy = new RenameRemoteHandler();
    // A handler may be cloned before it has a context; dereferencing the null pointer here would
    // be undefined.
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

ustring RenameRemoteHandler::Destination() const
{
    return RemoteChangeChecks::RenameDestination(GetContext());
}

// Sets the redo action and gives the code that Handle returns unchanged, so nothing is committed
// after a fallback.
int RenameRemoteHandler::Fallback()
{
    FallbackToDelAndAddEvents();
    return ERR_INTERRUPTED;
}

int RenameRemoteHandler::Handle()
{
    EventContext& ctx = GetContext();
    const ustring fullPath = ctx.GetFullPath();
    const File source(fullPath, true);
    const Registry::Entry& entry = ctx.GetEntry();
    // Set before the first check so that the early returns below already have a notice in place;
    // only a filter hit or a completed rename replaces it.
    SetUINotification(new UINotify::NoopNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    // A rename is one short request: it finishes even through a pause.
    SetAbortable(false, AbortFilter::kAllReasons);

    if (entry.sync_direction == 2) {
        LF_INFO(kLog, "Worker (%d): File '%s' in registry entry (with session id %llu) is one-way downloading, fall "
                      "back rename event.",
                GetWorkerId(), fullPath.c_str(), static_cast<unsigned long long>(entry.sess_id));
        return Fallback();
    }
    // The removal half then meets the option in the remove handler.
    if (entry.ignore_local_remove || !IsServerSupportRename())
        return Fallback();

    int type = 0;
    // The destination is tested only if the source passes, so type comes from the first side that
    // fails.
    if (TestEventFilterOnSource(type) != PASSED || TestEventFilterOnDestination(type) != PASSED)
        return HandleFilteredEvent(type);
    // Unlike the event filters above, a hit here ends the job with an access error: no redo action
    // is set and no removal and creation follow.
    if (TestOnWriteFilterOnSource(type) != PASSED || TestOnWriteFilterOnDestination(type) != PASSED) {
        LF_INFO(kLog, "file (%s) hit remote on write filter, (%d) ", fullPath.c_str(), type);
        return ERR_NO_ACCESS;
    }
    // These need a stored record, a source that is gone and an acceptable new name; failing one of
    // them rules out a single rename but still leaves the fallback.
    if (IsFakeEvent(source) || !IsEventTypeMatched(source) || IsBaseNameConflict())
        return Fallback();

    PObject reply;
    const int sent = SendRenameRequest(reply);
    // A negative result means there is no reply to read; it goes up as it is, without the fallback
    // that an error reported by the server gets.
    if (sent < 0) {
        LF_ERROR(kLog, "Failed to send rename rquest. (code: %d)", sent);
        return sent;
    }
    if (reply.hasMember("error"))
        return HandleRenameResponseError(reply["error"]);
    const int committed = CommitDatabase(reply);
    if (committed < 0) {
        LF_ERROR(kLog, "Failed to commit rename to DB. (code: %d)", committed);
        return committed;
    }
    SendChangedContent();
    // Replaces the empty notice last, so a rename is announced only once the server has accepted
    // it and the database has followed.
    SetUINotification(new UINotify::RenameNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    return 0;
}

void RenameRemoteHandler::SendChangedContent()
{
    // The server moved the content the record describes; an edit made just
    // before the move went with the file, and is sent from its new path.
    EventContext& ctx = GetContext();
    const DBFileInfo record = ctx.GetDatabaseInfo();
    if (record.fileType != DBFileInfo::TYPE_FILE)
        return;
    const ustring destination = Destination();
    const File moved(ctx.GetLocalWatch() + destination, true);
    // The file may have moved on or been removed since the rename; then there is nothing at this
    // path to upload.
    if (!moved.IsFile())
        return;
    const uint32_t mtime = static_cast<uint32_t>(moved.GetLastModifiedTime());
    // A chmod keeps the time: the exec bit is compared on its own. The
    // change's own event may have met the file gone (moved on meanwhile).
    const unsigned execBit = UnixPermissionHelper::UnixModeToExecBit(moved.GetMode());
    // Size, time and exec bit must all match to skip the upload. With 2048 bytes and time 1000 on
    // both sides, a differing exec bit still uploads. A recorded time of 0 never counts as a
    // match, so such a file is uploaded even when its size is the same.
    if (moved.GetSize() == record.fileSize && record.localFileModTime != 0 && mtime == record.localFileModTime &&
        execBit == record.execBit)
        return;
    LF_INFO(kLog,
            "Worker (%d): '%s' differs from what was sent (size %llu, time %u, exec bit %u; sent %llu, %u, %u): "
            "upload it.",
            GetWorkerId(), destination.c_str(), static_cast<unsigned long long>(moved.GetSize()), mtime, execBit,
            static_cast<unsigned long long>(record.fileSize), record.localFileModTime, record.execBit);
    PushUploadEvent(ctx.GetEntry(), destination, SUPPORTED_FILE_TYPE_FILE);
}

bool RenameRemoteHandler::IsServerSupportRename() const
{
    // The build kRenameBuild itself already counts as supporting the request.
    return GetContext().GetConnectionInfo().version_info.build_number >= kRenameBuild;
}

void RenameRemoteHandler::FallbackToDelAndAddEvents()
{
    EventContext& ctx = GetContext();
    const ustring destination = Destination();
    LF_WARNING(kLog, "Worker (%d): Fallback rename event to delete and add events for path '%s' to '%s'.",
               GetWorkerId(), ctx.GetPath().c_str(), destination.c_str());
    // Neither event is built here; this action, together with the ERR_INTERRUPTED that Fallback
    // returns, is what the handler leaves behind.
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_REDO_NOW);
    // The creation half names the folder alone: its content goes up through
    // the expansion.
    if (RemoteChangeChecks::EventItem(ctx).folder)
        RemoteChangeChecks::QueueExpand(ctx.GetEntry().sess_id, destination);
}

int RenameRemoteHandler::TestEventFilterOnSource(int& type)
{
    EventContext& ctx = GetContext();
    const RemoteChangeChecks::Place place{ctx.GetPath(), ctx.GetFullPath(), ctx.GetRemotePath()};
    // The false leaves out the system's size limit, which is tested for the destination alone.
    return RemoteChangeChecks::PassesFilters(*this, RemoteChangeChecks::EventItem(ctx), place, ctx.GetDatabaseInfo(),
                                             false, kWho, type)
               ? PASSED
               : FILTERED;
}

int RenameRemoteHandler::TestEventFilterOnDestination(int& type)
{
    EventContext& ctx = GetContext();
    const ustring destination = Destination();
    const ustring localWatch = ctx.GetLocalWatch();
    // The root is a special case because joining would leave a trailing slash: with the watch
    // "/data", "/" gives "/data" and not "/data/", while "/a/b" gives "/data/a/b".
    const RemoteChangeChecks::Place place{destination, destination == "/" ? localWatch : localWatch + destination,
                                          RemoteChangeChecks::JoinServerPath(ctx.GetRemoteWatch(), destination)};
    // The destination is new to the server: the system's size limit holds
    // for it as for an upload.
    return RemoteChangeChecks::PassesFilters(*this, RemoteChangeChecks::EventItem(ctx), place, ctx.GetDatabaseInfo(),
                                             true, kWho, type)
               ? PASSED
               : FILTERED;
}

int RenameRemoteHandler::TestOnWriteFilterOnSource(int& type)
{
    EventContext& ctx = GetContext();
    const DBFileInfo record = ctx.GetDatabaseInfo();
    // Handle runs this before IsFakeEvent, so a path without a record can still get here; its
    // syncID of 0 is then passed on as false.
    return RemoteChangeChecks::PassesOnWrite(ctx, RemoteChangeChecks::EventItem(ctx).folder, ctx.GetRemotePath(),
                                             record.syncID != 0, record.fileSize, type)
               ? PASSED
               : FILTERED;
}

int RenameRemoteHandler::TestOnWriteFilterOnDestination(int& type)
{
    EventContext& ctx = GetContext();
    const DBFileInfo record = ctx.GetDatabaseInfo();
    const ustring remote = RemoteChangeChecks::JoinServerPath(ctx.GetRemoteWatch(), Destination());
    // Only the remote path is the new one; the sync id and the size still come from the record of
    // the path being renamed.
    return RemoteChangeChecks::PassesOnWrite(ctx, RemoteChangeChecks::EventItem(ctx).folder, remote,
                                             record.syncID != 0, record.fileSize, type)
               ? PASSED
               : FILTERED;
}

int RenameRemoteHandler::HandleFilteredEvent(int)
{
    // Nothing is stored: the removal and the creation meet the filters
    // again in their own handlers.
    EventContext& ctx = GetContext();
    // Must follow the empty notice set in Handle, which it replaces; the filter type plays no part
    // in the outcome.
    SetUINotification(new UINotify::FilterNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    return Fallback();
}

bool RenameRemoteHandler::IsFakeEvent(const File&)
{
    EventContext& ctx = GetContext();
    // A syncID of 0 stands for no record, which would leave the request without an id for the
    // server to act on.
    if (ctx.GetDatabaseInfo().syncID != 0)
        return false;
    LF_INFO(kLog, "Path '%llu:%s' can't be renamed (event db has no record).",
            static_cast<unsigned long long>(ctx.GetEntry().view_id), ctx.GetPath().c_str());
    return true;
}

bool RenameRemoteHandler::IsEventTypeMatched(const File& source)
{
    // After a true rename the old path is gone. If something stands there again, moving the
    // server's object would take away a path that still exists locally.
    if (!source.Exists())
        return true;
    LF_WARNING(kLog, "Path '%s' exists, but should be renamed.", source.GetPath().c_str());
    return false;
}

bool RenameRemoteHandler::IsBaseNameConflict()
{
    const ustring destination = Destination();
    const std::string name = FileHelper::GetBaseName(destination).c_str();
    // Calling back() on an empty string is undefined, so this test has to come before the two
    // below.
    if (name.empty())
        return false;
    // Only the last character counts: "/docs/plan " and "/docs/plan." are conflicts, "/docs/.plan"
    // and "/docs/my plan" are not.
    if (name.back() == ' ') {
        LF_WARNING(kLog, "TestBaseNameConflict: WhiteSpaceConflict '%s'.", destination.c_str());
        return true;
    }
    if (name.back() == '.') {
        LF_WARNING(kLog, "TestBaseNameConflict: TailCharacterConflict '%s'.", destination.c_str());
        return true;
    }
    return false;
}

void RenameRemoteHandler::BuildRequest(ProtocolFactory& factory, const DBFileInfo& record, const ustring& remoteWatch,
                                       const ustring& source, const ustring& destination, PObject& request)
{
    factory.BuildProtocol("rename", request);
    // Both ids come from the stored record; CommitDatabase later hands over the pair from the
    // reply to take their place.
    request["sync_id"] = static_cast<unsigned long long>(record.syncID);
    request["max_id"] = static_cast<unsigned long long>(record.maxSyncID);
    request["src_path"] = RemoteChangeChecks::RequestPath(remoteWatch, source);
    request["dst_path"] = RemoteChangeChecks::RequestPath(remoteWatch, destination);
}

int RenameRemoteHandler::SendRenameRequest(PObject& reply)
{
    EventContext& ctx = GetContext();
    ProtocolFactory factory = JobFactory();
    PObject request;
    BuildRequest(factory, ctx.GetDatabaseInfo(), ctx.GetRemoteWatch(), ctx.GetPath(), Destination(), request);
    // The text form masks the login session the request carries.
    LF_DEBUG(kLog, "Send rename request: %s", request.toString().c_str());
    const int result = AbortableRequest(request, reply, kTimeout);
    if (result < 0) {
        LF_ERROR(kLog, "Worker (%d): Failed to send rename request. (code: %d, reason: %s)", GetWorkerId(), result,
                 GetErrorString(result));
        return result;
    }
    return 0;
}

int RenameRemoteHandler::HandleRenameResponseError(const PObject& error)
{
    EventContext& ctx = GetContext();
    // The code is read and tested at 64 bits and narrowed to 32 only for the conversion in the
    // log.
    const unsigned long long code = error["code"].asUInt64();
    const ustring reason = error["reason"].asString();
    const ustring destination = Destination();
    if (IsRawLoggedCode(code))
        LF_ERROR(kLog, "Failed to rename remote object from path '%s' to '%s'. (sproto code: %llu, reason: %s)",
                 ctx.GetPath().c_str(), destination.c_str(), code, reason.c_str());
    else
        LF_ERROR(kLog, "Failed to rename remote object from path '%s' to '%s'. (code: %d, reason: %s)",
                 ctx.GetPath().c_str(), destination.c_str(),
                 HandlerHelper::ConvertResponseErrorToHandlerError(static_cast<uint32_t>(code)), reason.c_str());
    return Fallback();
}

int RenameRemoteHandler::CommitDatabase(const PObject& reply)
{
    EventContext& ctx = GetContext();
    const unsigned long long syncId = reply["sync_id"].asUInt64();
    const unsigned long long maxId = reply["max_id"].asUInt64();
    const ustring destination = Destination();
    LF_DEBUG(kLog, "Rename remote object from '%s' to '%s' successed. (new sync_id: %llu, max_id: %llu)",
             ctx.GetPath().c_str(), destination.c_str(), syncId, maxId);
    const int result = ctx.RenameDatabaseInfo(ctx.GetPath(), destination, syncId, maxId);
    // The server has already renamed its object by now, so a failure is reported as ERR_SYSTEM and
    // not turned into a removal and a creation; Handle then skips the upload check and the rename
    // notice.
    if (result != 0) {
        LF_ERROR(kLog, "Failed to rename database information. (code: %d)", result);
        return ERR_SYSTEM;
    }
    return 0;
}
