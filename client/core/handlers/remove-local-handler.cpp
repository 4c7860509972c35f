// Server removals applied to the session's folder through the recycle folder.
//
// Outcomes of Handle:
//   0                  done, ignored, filtered or recycled
//   -1                 changed locally (or a newer folder record): the job is
//                      marked done and its callback queues the upload (or the
//                      server folder-delete expansion)
//   ERR_INTERRUPTED    the job was aborted while the folder was checked; the
//                      folder is back in its place
//   ERR_SYSTEM         a move or the database failed; the item is back in its
//                      place, or staged with a record the retry acts on
//   ERR_FILE_LOCKED    the item may not be written (locked, immutable, no
//                      permission); retried
//   ERR_PULL_PATH_MISSING  the removal is the session's own server folder:
//                      the local folder is kept, the session error notice
//                      sent, and the job marked done
#include "RemoveLocalHandler.h"

#include <sys/stat.h>

#include <ctime>

#include "AbortFilter.h"
#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "Logger.h"
#include "Registry.h"
#include "UI_IPC.h"
#include "ui-notification/UINotification.h"
#include "detector-mac.h"
#include "file-helper.h"
#include "filter-helper.h"
#include "qor_abort.h"

using RemovalStaging::Stage;
using RemovalStaging::StagedTree;

namespace {

const char kLog[] = "worker_debug";
// A clash with an existing recycle entry draws a new name; this many tries.
const int kRecycleNameTries = 16;

bool IsRealFolder(const ustring& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LExists(const ustring& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The rows of an item that reached the recycle folder as `name`.
int RecordRecycled(FileEventDB& db, const ustring& recycle_dir, const ustring& name, const ustring& relative)
{
    if (IsRealFolder(recycle_dir + name)) {
        if (db.dumpDirToRecycleBin(name, relative) < 0) {
            LF_ERROR(kLog, "Failed to dumpDirToRecycleBin '%s'.", (recycle_dir + name).c_str());
            return -1;
        }
    } else if (db.dumpFileToRecycleBin(name, relative) < 0) {
        LF_ERROR(kLog, "Failed to dumpFileToRecycleBin '%s'.", (recycle_dir + name).c_str());
        return -1;
    }
    return 0;
}

}  // namespace

FileHelper::ModificationCheck RemoveLocalHandler::CheckOf(const ustring& relative_path)
{
    const EventContext& context = GetContext();
    FileHelper::ModificationCheck check;
    check.is_msdos = context.GetEntry().is_msdos;
    check.attribute_check_strength = context.GetEntry().attribute_check_strength;
    check.force_hash_list = context.GetForceHashCheckList();
    check.relative_path = relative_path;
    // What a removal throws away is judged by its content.
    check.confirm_content = true;
    return check;
}

EventHandler* RemoveLocalHandler::Clone()
{
    RemoveLocalHandler* copy = new RemoveLocalHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int RemoveLocalHandler::Handle()
{
    EventContext& ctx = GetContext();
    File file(ctx.GetFullPath(), true);
    SetUINotification(new UINotify::NoopNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    SetAbortable(true, AbortFilter::kAllReasons);
    const Registry::Entry& entry = ctx.GetEntry();
    if (entry.sync_direction == 1) {
        LF_INFO(kLog,
                "[INFO] remove-local-handler(%d): Worker (%d): File '%s' in registry entry (with session id %llu) is "
                "one-way uploading, ignore event.\n",
                GetWorkerId(), GetWorkerId(), file.GetPath().c_str(), static_cast<unsigned long long>(entry.sess_id));
        return 0;
    }
    if (ctx.GetPath() == ustring("/")) {
        // The session's folder on the server is gone: the user's own folder
        // is never taken away for that. Said once; nothing to try again.
        LF_ERROR(kLog, "The server folder of session %llu was removed; its folder '%s' is kept.",
                 static_cast<unsigned long long>(entry.sess_id), file.GetPath().c_str());
        UI_IPC::ReportSessionErrorToUI(entry.conn_id, entry.sess_id, ERR_PULL_PATH_MISSING);
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return ERR_PULL_PATH_MISSING;
    }
    int type = 0;
    if (TestRemoveLocalFilter(type) != 1)
        return HandleFilteredEvent(type);
    // An earlier try of this removal may have been cut short with the item
    // staged: it goes back (or, already recycled, gets its rows) first, so
    // that what follows sees the item where the user sees it.
    Stage stage;
    ustring key;
    const int found = RemovalStaging::Key(ctx.GetEventDatabase(), key) != 0
                          ? -1
                          : RemovalStaging::Find(ctx.GetWorkingDirectory(), key, ctx.GetPath(), stage);
    if (found < 0 || (found == 1 && ResumeOwnStage(stage) != 0)) {
        LF_ERROR(kLog, "Failed to remove '%s'", file.GetPath().c_str());
        return ERR_SYSTEM;
    }
    if (found == 1)
        file.Stat();
    if (IsFakeRemoveLocalEvent(file))
        return 0;
    if (entry.ignore_server_remove) {
        ctx.CommitRemoveDatabase();
        return 0;
    }
    if (!file.CanWrite()) {
        LF_WARNING(kLog, "Unable to handle locked/no permission file '%s'.", file.GetPath().c_str());
        return ERR_FILE_LOCKED;
    }
    const DBFileInfo record = ctx.GetDatabaseInfo();
    if (record.syncID == 0 || FileHelper::LocallyModified(CheckOf(ctx.GetPath()), file, record))
        return ChangedLocally(file);
    const int removed = Remove(file.GetPath());
    if (removed == kChangedMeanwhile) {
        file.Stat();
        return ChangedLocally(file);
    }
    if (removed != 0) {
        LF_ERROR(kLog, "Failed to remove '%s'", file.GetPath().c_str());
        return removed == ERR_INTERRUPTED ? ERR_INTERRUPTED : ERR_SYSTEM;
    }
    SetUINotification(new UINotify::RemoveNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    return 0;
}

int RemoveLocalHandler::ChangedLocally(const File& file)
{
    EventContext& ctx = GetContext();
    LF_INFO(kLog, "[INFO] remove-local-handler(%d): Worker (%d): Detect local modification to '%s', resolve conflict.\n",
            GetWorkerId(), GetWorkerId(), file.GetPath().c_str());
    ctx.CommitRemoveDatabase();
    QueueUpload(file.GetSupportedFileType());
    return -1;
}

int RemoveLocalHandler::TestRemoveLocalFilter(int& type)
{
    EventContext& ctx = GetContext();
    const ustring path = ctx.GetPath();
    const DBFileInfo record = ctx.GetDatabaseInfo();
    const bool folder = record.syncID != 0 ? record.fileType == DBFileInfo::TYPE_DIR
                                           : File::IsDirectory(ctx.GetFullPath(), true);
    FilterContext filter(folder, path, ctx.GetFullPath(), ctx.GetRemotePath(),
                         ctx.GetConnectionInfo().version_info.build_number);
    AddSessionLists(filter);
    type = FilterHelper::TestSystemFilter(filter);
    if (type != 0) {
        LF_WARNING(kLog, "Filtered Event (system): '%s' (blocked: %d)", path.c_str(), type);
        SetSystemFilterType(type);
        return 0;
    }
    type = FilterHelper::TestCommonFilter(filter);
    if (type != 0) {
        LF_WARNING(kLog, "Filtered Event (session) '%s' (blocked: %d).", path.c_str(), type);
        return 0;
    }
    return 1;
}

int RemoveLocalHandler::HandleFilteredEvent(int type)
{
    EventContext& ctx = GetContext();
    SetUINotification(new UINotify::FilterNotification(ctx.GetEvent(), ctx.GetLocalWatch()));
    if (IsSystemFilterType(type) && !IsPreserveSystemFilterEvent(type)) {
        LF_WARNING(kLog, "filter type %d is system filter type and do not preserve it", type);
        return 0;
    }
    if (!FileEventDB::IsValidFilterType(type)) {
        LF_WARNING(kLog, "filter type %d is not accepted", type);
        return 0;
    }
    if (StoreFiltered() < 0) {
        LF_ERROR(kLog, "serServerFilteredEvent: failed to set server filtered database");
        return ERR_SYSTEM;
    }
    LF_INFO(kLog, "File '%s' cannot pass filter testing.", ctx.GetFullPath().c_str());
    return 0;
}

bool RemoveLocalHandler::IsFakeRemoveLocalEvent(const File& file)
{
    EventContext& ctx = GetContext();
    if (!file.Exists()) {
        LF_INFO(kLog, "File '%s' has already been removed.", file.GetPath().c_str());
        ctx.CommitRemoveDatabase();
        return true;
    }
    const DBFileInfo record = ctx.GetDatabaseInfo();
    if (record.syncID == 0)
        return false;
    const unsigned long long event_max = EventMaxSyncId();
    if (static_cast<unsigned long long>(record.maxSyncID) <= event_max)
        return false;
    LF_WARNING(kLog,
               "[WARNING] remove-local-handler(%d): Worker (%d): Based sync id was changed. Can't remove local [%s]. "
               "db max_id = '%llu', event max_id = '%llu'.\n",
               GetWorkerId(), GetWorkerId(), ctx.GetPath().c_str(),
               static_cast<unsigned long long>(record.maxSyncID), event_max);
    if (record.fileType == DBFileInfo::TYPE_DIR) {
        LF_INFO(kLog, "Expand server delete event for '%s'.", ctx.GetPath().c_str());
        QueueServerExpansion();
    }
    return true;
}

int RemoveLocalHandler::Remove(const ustring& path)
{
    EventContext& ctx = GetContext();
    // The user may have removed the working folder (or the recycle folder
    // in it): both are made again as the session's set-up makes them,
    // closed to other users.
    if (!IsRealFolder(ctx.GetRecycleBinDir()) &&
        Detector::CreateWorkingDirectory(ctx.GetLocalWatch(), ctx.GetWorkingDirectory()) != 0)
        return ERR_SYSTEM;
    Stage stage;
    ustring key;
    if (RemovalStaging::Key(ctx.GetEventDatabase(), key) != 0 ||
        RemovalStaging::Open(ctx.GetWorkingDirectory(), key, ctx.GetPath(), stage) != 0)
        return ERR_SYSTEM;
    // The item as stored: a folder above it may be spelt decomposed.
    const int err = RemovalStaging::MoveNoReplace(FSOnDiskPath(path), stage.Item());
    if (err != 0) {
        LF_ERROR(kLog, "Failed to rename directory from '%s' to '%s'.", path.c_str(), stage.Item().c_str());
        RemovalStaging::Close(stage);
        return err == EPERM || err == EACCES ? ERR_FILE_LOCKED : ERR_SYSTEM;
    }
    // The check that the item matches its record was made in its place;
    // whatever rewrote it between that check and the move is caught here,
    // where nobody else writes to it by its name any more.
    File staged(stage.Item(), true);
    if (!staged.IsDirectory()) {
        if (FileHelper::LocallyModified(CheckOf(ctx.GetPath()), staged, ctx.GetDatabaseInfo())) {
            LF_INFO(kLog, "'%s' changed while it was removed; it goes back.", path.c_str());
            return UndoStage(stage) == 0 ? kChangedMeanwhile : ERR_SYSTEM;
        }
    } else if (HandleRemoveLocalConflict(stage.Item()) != 0) {
        // Whatever the check could not decide must not go to the recycle
        // folder: the folder goes back and the event is tried again.
        const bool aborted = qor::AbortFlagSet(GetAbortFlag());
        if (UndoStage(stage) != 0)
            return ERR_SYSTEM;
        return aborted ? ERR_INTERRUPTED : ERR_SYSTEM;
    }
    return RemoveToRecycleBin(stage) == 0 ? 0 : ERR_SYSTEM;
}

int RemoveLocalHandler::RemoveToRecycleBin(const Stage& stage)
{
    EventContext& ctx = GetContext();
    const ustring recycle = ctx.GetRecycleBinDir();
    ustring name;
    bool moved = false;
    for (int attempt = 0; attempt < kRecycleNameTries && !moved; ++attempt) {
        const ustring fresh = File::CreateTempFilePath(ustring());
        if (fresh.empty())
            break;
        name = ustring("/") + FileHelper::GetBaseName(fresh);
        if (RemovalStaging::NoteRecycleName(stage, name) != 0)
            break;
        const int err = RemovalStaging::MoveNoReplace(stage.Item(), recycle + name);
        if (err == 0) {
            moved = true;
        } else if (err != EEXIST && err != ENOTEMPTY) {
            LF_ERROR(kLog, "Failed to (re)move directory from '%s' to '%s'.", stage.Item().c_str(),
                     (recycle + name).c_str());
            break;
        }
    }
    if (!moved) {
        UndoStage(stage);
        return -1;
    }
    FileEventDB* db = ctx.GetEventDatabase();
    if (db == nullptr) {
        LF_CRIT(kLog, "Missing event db handle.");
        return -1;
    }
    // A failure here keeps the stage, which names the recycled item: the
    // retry writes the rows.
    if (RecordRecycled(*db, recycle, name, ctx.GetPath()) != 0)
        return -1;
    for (const ustring& entry : restored_) {
        if (db->rmRecycleByPath(name + entry) < 0)
            LF_WARNING(kLog, "Failed to drop the recycle row of restored '%s'", entry.c_str());
    }
    Registry::getInstance()->InitRecycleTime(ctx.GetEntry(), static_cast<uint32_t>(time(nullptr)));
    RemovalStaging::Close(stage);
    return 0;
}

int RemoveLocalHandler::UndoStage(const Stage& stage)
{
    EventContext& ctx = GetContext();
    StagedTree tree(FSOnDiskPlace(ctx.GetFullPath()), stage.Item(), ctx.GetConnectionInfo().computer_name);
    if (tree.Merge(ustring()) != 0) {
        LF_ERROR(kLog, "'%s' could not go back from '%s'; it stays there for the next try.", ctx.GetFullPath().c_str(),
                 stage.Item().c_str());
        return -1;
    }
    return RemovalStaging::Close(stage);
}

int RemoveLocalHandler::ResumeOwnStage(const Stage& stage)
{
    EventContext& ctx = GetContext();
    return ResumeStage(stage, ctx.GetLocalWatch(), ctx.GetRecycleBinDir(), ctx.GetConnectionInfo().computer_name,
                       ctx.GetEventDatabase());
}

namespace {

// A download's swap cut short left in its stage either what the download
// brought or what it took out of the tree. The first, and the version the
// download's check approved to replace, may go; 1 when it is one of them.
int SwapLeftoverMayGo(const Stage& stage)
{
    RemovalStaging::SwapNote note;
    const int found = RemovalStaging::ReadSwap(stage, note);
    if (found <= 0)
        return found;
    struct stat st;
    if (lstat(stage.Item().c_str(), &st) != 0)
        return 0;
    if (st.st_dev == note.new_dev && st.st_ino == note.new_ino) {
        LF_INFO(kLog, "The download into '%s' stopped before its swap; what it brought goes.", stage.relative.c_str());
        return 1;
    }
    if (note.checked && st.st_dev == note.dev && st.st_ino == note.ino && st.st_size == note.size &&
        st.st_mtim.tv_sec == note.mtime.tv_sec && st.st_mtim.tv_nsec == note.mtime.tv_nsec) {
        LF_INFO(kLog, "The download into '%s' stopped after its swap; the version it replaced goes.",
                stage.relative.c_str());
        return 1;
    }
    LF_INFO(kLog, "The download into '%s' stopped after its swap; the local version it took out goes back.",
            stage.relative.c_str());
    return 0;
}

}  // namespace

int RemoveLocalHandler::ResumeStage(const Stage& stage, const ustring& local_root, const ustring& recycle_dir,
                                    const ustring& tag, FileEventDB* db)
{
    const int leftover = SwapLeftoverMayGo(stage);
    if (leftover < 0)
        return -1;
    if (leftover == 1 && FSRemove(stage.Item()) != 0) {
        LF_ERROR(kLog, "'%s' cannot be removed; its stage is kept.", stage.Item().c_str());
        return -1;
    }
    if (LExists(stage.Item())) {
        if (stage.relative.empty()) {
            LF_ERROR(kLog, "Stage '%s' does not say where its item belongs; it is kept.", stage.dir.c_str());
            return -1;
        }
        LF_INFO(kLog, "Removal of '%s' was cut short; it goes back from '%s'.", stage.relative.c_str(),
                stage.dir.c_str());
        StagedTree tree(local_root + stage.relative, stage.Item(), tag);
        if (tree.Merge(ustring()) != 0)
            return -1;
        return RemovalStaging::Close(stage);
    }
    const ustring name = RemovalStaging::RecycleName(stage);
    if (db != nullptr && !name.empty() && LExists(recycle_dir + name)) {
        // The move into the recycle folder happened; the rows are written
        // unless the path's records are gone already (written before).
        DBFileInfo record;
        const int found = db->getEventInfo(stage.relative, record);
        if (found < 0)
            return -1;
        if (found == 1 && RecordRecycled(*db, recycle_dir, name, stage.relative) != 0)
            return -1;
    }
    return RemovalStaging::Close(stage);
}

int RemoveLocalHandler::SweepStages(const ustring& local_root, const ustring& working_dir, const ustring& tag,
                                    FileEventDB* db)
{
    ustring key;
    std::vector<Stage> stages;
    if (RemovalStaging::Key(db, key) != 0 || RemovalStaging::List(working_dir, key, stages) != 0)
        return -1;
    int rc = 0;
    for (const Stage& stage : stages) {
        if (!stage.own) {
            // Not written by this engine, or naming a place outside the
            // session folder: nothing of it is put anywhere; it goes with
            // the working folder.
            LF_ERROR(kLog, "'%s' is not a removal stage of this session; it is not put back.", stage.dir.c_str());
            continue;
        }
        // What is still staged goes back; what reached the recycle folder
        // (emptied next, with the working folder) loses its records, so the
        // folder put back around the user's changes reads as theirs.
        if (ResumeStage(stage, local_root, working_dir + "/" + EventContext::kRecycleBinName, tag, db) != 0)
            rc = -1;
    }
    return rc;
}
