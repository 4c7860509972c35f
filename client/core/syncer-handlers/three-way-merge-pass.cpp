// One merge pass: the three listings of the event's folder and the walk of
// the case table over them.
#include <list>

#include "ErrorCodes.h"
#include "Logger.h"
#include "SessionFolderGuard.h"
#include "ThreeWayMergeHandler.h"
#include "three-way-merge-helper.h"
#include "qor_abort.h"

namespace {

const char kLog[] = "syncer_debug";

// A pass flag: a missing key (or null) means true.
bool FlagOr(const PObject& content, const char* key, bool otherwise)
{
    if (!content.hasMember(key) || content[key].isNull())
        return otherwise;
    return content[key].asBool();
}

}  // namespace

// Works in a fixed order: root refresh, context, the three listings, the guard, then the walk. The
// first failing step ends the pass with its own code. follow_ups is appended to only after the
// walk has run to its end, so a pass that fails or is interrupted leaves the caller's list as it
// was.
int ThreeWayMergeHandler::ListAndWalk(bool merge_mode, std::vector<FollowUp>& follow_ups)
{
    const PObject& content = Event().GetContent();
    const ustring path = content["path"].asString();
    const bool first = content["first"].asBool();
    const Registry::Entry& entry = GetContext().GetEntry();

    // Needs all three conditions: an opening pass, on the session root, of a session whose remote
    // folder is not the server's root. A negative code stops the pass; a positive one does not.
    if (first && path == ustring("/") && entry.remote_path != ustring("/")) {
        const int rc = UpdateSuperNode();
        if (rc < 0)
            return rc;
    }

    ThreeWayMergeHelper::Context context;
    context.entry = entry;
    if (JobConnection(context.connection) != 0)
        return ERR_SYSTEM;
    context.worker_id = GetWorkerId();
    context.abort_flag = GetAbortFlag();
    context.path = path;
    context.scan_local = FlagOr(content, "scan_local", true);
    context.scan_db = FlagOr(content, "scan_db", true);
    context.scan_server = FlagOr(content, "scan_server", true);
    // An opening pass compares the folder itself; its content is left to
    // the follow-up passes the comparison queues.
    context.root_only = first ? FlagOr(content, "root_only", true) : false;
    ThreeWayMergeHelper helper(context);

    std::list<ThreeWayMergeHelper::FileInfo> local, db, server;
    if (context.scan_local) {
        const int rc = helper.GetLocalFileList(local);
        if (rc != 0)
            return rc;
        ThreeWayMergeHelper::SortByName(local);
    }
    // The database listing comes before the server's because the server step may fall back on it.
    if (context.scan_db) {
        const int rc = helper.GetDBFileList(db);
        if (rc != 0)
            return rc;
        ThreeWayMergeHelper::SortByName(db);
    }
    if (context.scan_server) {
        const int rc = helper.GetServerFileList(server);
        if (rc == ERR_NO_PERMISSION) {
            LF_WARNING(kLog, "three-way-merge-handler(%d): No permission to list server. Use db list directly.",
                       GetWorkerId());
            // The copy needs no sort of its own, since db is already in name order here.
            server = db;
        } else if (rc != 0) {
            return rc;
        } else {
            ThreeWayMergeHelper::SortByName(server);
        }
    }

    // What the merge misses locally it may remove on the server.
    const int guarded = context.scan_local && context.scan_db
                            ? SessionFolderGuard::CheckWalk(entry, path, local.empty(), db.empty())
                            : SessionFolderGuard::Check(entry);
    // The guard has to run before the first case is handled. It is told whether the listings are
    // empty only when both were taken: an unscanned list is empty as well and would look like an
    // emptied folder.
    if (guarded != 0)
        return guarded;

    // Taken after the lists have their final content, because sorting or assigning a list changes
    // which element comes first.
    ThreeWayMergeHelper::Cursor l = local.begin(), d = db.begin(), s = server.begin();
    const int* abort_flag = GetAbortFlag();
    for (;;) {
        // Tested before each case, so an abort takes effect between two cases and not in the
        // middle of one.
        if (qor::AbortFlagSet(abort_flag))
            return ERR_INTERRUPTED;
        if (!helper.FindSyncCase(l, d, s, merge_mode, l == local.end(), d == db.end(), s == server.end()))
            break;
    }
    for (const ThreeWayMergeHelper::DirInfo& dir : context.dir_queue)
        follow_ups.push_back(FollowUp{dir.path, dir.scan_local, dir.scan_db, dir.scan_server, dir.root_only});
    return 0;
}
