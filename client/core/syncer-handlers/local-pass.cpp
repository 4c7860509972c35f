// The walk shared by the rescan and expand handlers.
#include "LocalPass.h"

#include <list>
#include <utility>

#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "SessionFolderGuard.h"
#include "filter-helper.h"
#include "three-way-merge-helper.h"
#include "qor_abort.h"

namespace {

const char kLog[] = "worker_debug";
// A batch: the folders listed on disk together, whose database listings are
// then read in one go (the database's lock is held over the read). Its size
// is bounded in folders and in entries, which wait in memory for their
// walks.
const size_t kBatchFolders = 64;
const size_t kBatchEntries = 2048;

typedef std::list<ThreeWayMergeHelper::FileInfo> Listing;

}  // namespace

namespace LocalPass {

struct Walker::Folder {
    ustring path;
    bool valid = true;  // IsValidFolder, asked right before the listing
    int local_rc = 0;
    Listing local;
    Listing db;
};

struct Walker::State {
    ThreeWayMergeHelper::Context context;
    bool volume_read = false;
    ustring volume;
    // The batch walked now and the next of its folders to walk.
    std::vector<Folder> batch;
    size_t next = 0;
};

Walker::Walker(EventHandler& job, const char* name, bool with_db, bool merge_mode)
    : job_(job), name_(name), with_db_(with_db), merge_mode_(merge_mode), state_(new State)
{
    ThreeWayMergeHelper::Context& context = state_->context;
    context.entry = job.GetContext().GetEntry();
    // The pass asks the server nothing: a session whose connection is down
    // is still compared, so the connection is copied only when there is one.
    job.JobConnection(context.connection);
    context.worker_id = job.GetWorkerId();
    context.abort_flag = job.GetAbortFlag();
    context.scan_local = true;
    context.scan_db = true;
    context.scan_server = true;
    context.root_only = false;
}

Walker::~Walker() = default;

namespace {

// The database listings of a batch's folders; 0 or ERR_SYSTEM.
int ReadBatch(FileEventDB* db, std::vector<Walker::Folder>* folders)
{
    std::vector<ustring> paths;
    for (const auto& folder : *folders)
        paths.push_back(folder.path);
    for (size_t first = 0; first < paths.size();) {
        const std::vector<ustring> rest(paths.begin() + first, paths.end());
        const int count = db->readChildrenOfEach(rest, kBatchEntries, [&](size_t i, const DBFileInfo& record) {
            ThreeWayMergeHelper::AddDBRecord(record, rest[i], false, (*folders)[first + i].db);
        });
        if (count < 1)
            return ERR_SYSTEM;
        first += static_cast<size_t>(count);
    }
    return 0;
}

}  // namespace

int Walker::ListBatch(const std::deque<ustring>& queue)
{
    std::vector<Folder>& batch = state_->batch;
    batch.clear();
    state_->next = 0;
    ThreeWayMergeHelper::Context& context = state_->context;
    size_t entries = 0;
    for (size_t i = 0; i < queue.size() && batch.size() < kBatchFolders && entries < kBatchEntries; ++i) {
        batch.emplace_back();
        Folder& folder = batch.back();
        folder.path = queue[i];
        // Asked before the listing, as a walk of one folder does: a folder
        // that a mount covers (or uncovers) meanwhile is passed over rather
        // than listed as empty.
        folder.valid = IsValidFolder(job_, folder.path);
        if (!folder.valid)
            continue;
        context.path = folder.path;
        ThreeWayMergeHelper helper(context);
        folder.local_rc = helper.GetLocalFileList(folder.local);
        entries += folder.local.size() + 1;
        // A failed listing is the batch's last: its walk ends the job's.
        if (folder.local_rc != 0)
            break;
    }
    FileEventDB* db = context.entry.event_db.get();
    const int rc = db == nullptr ? ERR_SYSTEM : ReadBatch(db, &batch);
    if (rc != 0)
        batch.clear();
    return rc;
}

Walker::Folder* Walker::Take(const ustring& path, const std::deque<ustring>* next)
{
    std::vector<Folder>& batch = state_->batch;
    // Folders the job passed over are dropped.
    while (state_->next < batch.size() && !(batch[state_->next].path == path))
        ++state_->next;
    if (state_->next < batch.size())
        return &batch[state_->next];
    std::deque<ustring> alone;
    if (next == nullptr || next->empty() || !(next->front() == path))
        alone.push_back(path);
    if (ListBatch(alone.empty() ? *next : alone) != 0)
        return nullptr;
    return &batch[0];
}

int Walker::Walk(const ustring& path, std::vector<ustring>& dirs, const std::deque<ustring>* next)
{
    ThreeWayMergeHelper::Context& context = state_->context;
    Listing local, db;
    int rc = 0;
    if (with_db_) {
        Folder* folder = Take(path, next);
        if (folder == nullptr) {
            LF_ERROR(kLog, "%s(%d): Syncer (%d): Failed to list db files. (code: %d)", name_, job_.GetWorkerId(),
                     job_.GetWorkerId(), ERR_SYSTEM);
            return ERR_SYSTEM;
        }
        ++state_->next;
        if (!folder->valid)
            return kNotValid;
        rc = folder->local_rc;
        local.swap(folder->local);
        db.swap(folder->db);
    } else {
        if (!IsValidFolder(job_, path))
            return kNotValid;
        context.path = path;
        ThreeWayMergeHelper helper(context);
        rc = helper.GetLocalFileList(local);
    }
    context.path = path;
    context.dir_queue.clear();
    ThreeWayMergeHelper helper(context);
    if (rc != 0) {
        LF_ERROR(kLog, "%s(%d): Syncer (%d): Failed to list local files. (code: %d)", name_, job_.GetWorkerId(),
                 job_.GetWorkerId(), rc);
        return rc;
    }
    if (with_db_) {
        ThreeWayMergeHelper::SortByName(db);
        if (!state_->volume_read) {
            rc = SessionFolderGuard::RecordedVolume(context.entry, state_->volume);
            if (rc != 0)
                return rc;
            state_->volume_read = true;
        }
        // What a rescan misses locally it removes on the server.
        rc = SessionFolderGuard::CheckWalk(context.entry, state_->volume, path, local.empty(), db.empty());
        if (rc != 0)
            return rc;
    }
    ThreeWayMergeHelper::SortByName(local);

    // The database listing is walked twice over: as itself and as the
    // server's.
    ThreeWayMergeHelper::Cursor l = local.begin(), d = db.begin(), s = db.begin();
    const int* abort_flag = job_.GetAbortFlag();
    for (;;) {
        if (qor::AbortFlagSet(abort_flag)) {
            LF_NOTE(kLog, "%s(%d): Syncer (%d): Interrupted while %s on path '%s'", name_, job_.GetWorkerId(),
                    job_.GetWorkerId(), with_db_ ? "Rescan" : "Expand", path.c_str());
            return ERR_INTERRUPTED;
        }
        if (!helper.FindSyncCase(l, d, s, merge_mode_, l == local.end(), d == db.end(), s == db.end()))
            break;
    }
    for (const ThreeWayMergeHelper::DirInfo& dir : context.dir_queue)
        dirs.push_back(dir.path);
    // A listing read ahead may hold a record this walk removed (a folder's
    // listing holds its children under every ASCII case of its name): the
    // folders after this one are listed again.
    if (context.records_removed != 0) {
        context.records_removed = 0;
        state_->batch.resize(state_->next);
    }
    return 0;
}

int Walk(EventHandler& job, const char* name, const ustring& path, bool with_db, bool merge_mode,
         std::vector<ustring>& dirs)
{
    Walker walker(job, name, with_db, merge_mode);
    return walker.Walk(path, dirs);
}

bool IsValidFolder(const EventHandler& job, const ustring& path)
{
    const Registry::Entry& entry = job.GetContext().GetEntry();
    const ustring folder = path == ustring("/") ? entry.local_path : entry.local_path + path;
    return FilterHelper::IsValidNode(entry.local_path, folder) == 0;
}

}  // namespace LocalPass
