// The walk shared by the rescan and expand handlers.
#include "LocalPass.h"

#include <list>

#include "ErrorCodes.h"
#include "Logger.h"
#include "SessionFolderGuard.h"
#include "filter-helper.h"
#include "three-way-merge-helper.h"
#include "qor_abort.h"

namespace {

const char kLog[] = "worker_debug";

}  // namespace

namespace LocalPass {

bool IsValidFolder(const EventHandler& job, const ustring& path)
{
    const Registry::Entry& entry = job.GetContext().GetEntry();
    const ustring folder = path == ustring("/") ? entry.local_path : entry.local_path + path;
    return FilterHelper::IsValidNode(entry.local_path, folder) == 0;
}

int Walk(EventHandler& job, const char* name, const ustring& path, bool with_db, bool merge_mode,
         std::vector<ustring>& dirs)
{
    ThreeWayMergeHelper::Context context;
    context.entry = job.GetContext().GetEntry();
    // The pass asks the server nothing: a session whose connection is down
    // is still compared, so the connection is copied only when there is one.
    job.JobConnection(context.connection);
    context.worker_id = job.GetWorkerId();
    context.abort_flag = job.GetAbortFlag();
    context.path = path;
    context.scan_local = true;
    context.scan_db = true;
    context.scan_server = true;
    context.root_only = false;
    ThreeWayMergeHelper helper(context);

    std::list<ThreeWayMergeHelper::FileInfo> local, db;
    int rc = helper.GetLocalFileList(local);
    if (rc != 0) {
        LF_ERROR(kLog, "%s(%d): Syncer (%d): Failed to list local files. (code: %d)", name, job.GetWorkerId(),
                 job.GetWorkerId(), rc);
        return rc;
    }
    if (with_db) {
        rc = helper.GetDBFileList(db);
        if (rc != 0) {
            LF_ERROR(kLog, "%s(%d): Syncer (%d): Failed to list db files. (code: %d)", name, job.GetWorkerId(),
                     job.GetWorkerId(), rc);
            return rc;
        }
        ThreeWayMergeHelper::SortByName(db);
        // What a rescan misses locally it removes on the server.
        rc = SessionFolderGuard::CheckWalk(context.entry, path, local.empty(), db.empty());
        if (rc != 0)
            return rc;
    }
    ThreeWayMergeHelper::SortByName(local);

    // The database listing is walked twice over: as itself and as the
    // server's.
    ThreeWayMergeHelper::Cursor l = local.begin(), d = db.begin(), s = db.begin();
    const int* abort_flag = job.GetAbortFlag();
    for (;;) {
        if (qor::AbortFlagSet(abort_flag)) {
            LF_NOTE(kLog, "%s(%d): Syncer (%d): Interrupted while %s on path '%s'", name, job.GetWorkerId(),
                    job.GetWorkerId(), with_db ? "Rescan" : "Expand", path.c_str());
            return ERR_INTERRUPTED;
        }
        if (!helper.FindSyncCase(l, d, s, merge_mode, l == local.end(), d == db.end(), s == db.end()))
            break;
    }
    for (const ThreeWayMergeHelper::DirInfo& dir : context.dir_queue)
        dirs.push_back(dir.path);
    return 0;
}

}  // namespace LocalPass
