// Session options, filters and conflict policy: the operations that
// "reload_session" applies to a copy of a session's registry entry, the
// loading of its three filter files and the rule that forces the conflict
// policy of one-way sessions and old servers.
#include <errno.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>

#include "Connection.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "FileEventDB.h"
#include "FilterUtils.h"
#include "LoftraApp.h"
#include "Logger.h"

namespace {

// Edits the options of a registry entry in place and queues the sync work that a change calls for.
// The policy, rename and direction setters assign the new value first and then run
// force_update_conflict_policy, so a forced value wins over the requested one. Some setters store
// the entry with Registry::Set, while those for direction and attribute check strength change only
// the caller's entry. Filter loading reports a failure through the reply; the setters report
// nothing back.
const char* const kComponent = "client_debug";
// Servers below this build get the older behaviour.
const int32_t kBuildThreeWayMerge = 4000;

const char* DirectionName(int direction)
{
    switch (direction) {
    case 0:
        return "two_way";
    case 1:
        return "one_way_upload";
    case 2:
        return "one_way_download";
    default:
        return "";
    }
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// True when the filter file is absent. A person who sets up a session by
// hand learns which file is missing once, not at every reload; a file that
// comes back and goes again is reported again.
bool ReportMissingFilter(const ustring& path, const char* consequence)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    struct stat st;
    // Only ENOENT counts as missing. After another stat error, such as a denied path, the caller
    // goes on to Load, whose result then decides.
    const bool missing = stat(path.c_str(), &st) != 0 && errno == ENOENT;
    std::lock_guard<std::mutex> lock(mutex);
    // insert tells whether the path is new to the set: for missing, missing, present, missing, the
    // first and the fourth call log.
    if (!missing) {
        reported.erase(path.c_str());
    } else if (reported.insert(path.c_str()).second) {
        LF_WARNING(kComponent, "filter file %s is missing: %s", path.c_str(), consequence);
    }
    return missing;
}

// The connection's server build number; 0 (an old server) when the
// connection is not registered.
int32_t BuildNumberOf(const Registry::Entry& entry)
{
    Connection connection;
    // The 0 returned after a failed lookup is below kBuildThreeWayMerge, so such a session gets
    // the old-server conflict policy as well.
    if (ConnectionManager::getInstance()->get(entry.conn_id, connection) != 0) {
        LF_WARNING(kComponent, "Failed to get connection info of session %llu.",
                static_cast<unsigned long long>(entry.sess_id));
        return 0;
    }
    return connection.getConnectionInfo().version_info.build_number;
}

bool MergeMode(const Registry::Entry& entry) { return !entry.sync_mode; }

}  // namespace

Registry::PermissionMode GetPermissionMode(const ustring& mode)
{
    if (mode == ustring("sync-all")) {
        return 2;
    }
    if (mode == ustring("domain-only")) {
        return 1;
    }
    return 0;
}

// Changes the entry only; storing it is left to the caller. For a one-way upload on build 3999 the
// policy becomes overwrite_server and then overwrite_client with rename_conflict set. A two-way
// session on build 4000 or later keeps its values.
void LoftraApp::force_update_conflict_policy(Registry::Entry& entry)
{
    const int32_t build = BuildNumberOf(entry);
    const unsigned long long id = entry.sess_id;
    if (entry.sync_direction == 1) {
        LF_INFO(kComponent, "Session %llu is ONE_WAY_UPLOAD, force update conflict_policy to overwrite_server", id);
        entry.conflict_policy = "overwrite_server";
    } else if (entry.sync_direction == 2) {
        LF_INFO(kComponent, "Session %llu is ONE_WAY_DOWNLOAD, force update conflict_policy to overwrite_client", id);
        entry.conflict_policy = "overwrite_client";
    }
    // Last, so that it also overrides the one-way-upload rule.
    if (build < kBuildThreeWayMerge) {
        LF_INFO(kComponent,
                "Session %llu connection build number is %ld, force update conflict_policy to overwrite_client, "
                "rename_conflict = true",
                id, static_cast<long>(build));
        entry.conflict_policy = "overwrite_client";
        entry.rename_conflict = true;
    }
}

// A failure is reported in the reply's "error" and ends the reload, so ReplaceFilter runs only
// once all three lists are loaded or cleared.
void LoftraApp::reload_filter(Registry::Entry& entry, PObject& reply)
{
    const unsigned long long id = entry.sess_id;
    const ustring conf = entry.config_path + "/conf";
    // A black list or a force-hash-check list that is not there has no
    // rules: the session runs with an empty one. Without a white list no
    // file would pass, so a missing one fails the session as a broken one does.
    const ustring black = conf + "/blacklist.filter";
    // The null test comes first, so a list that does not exist is never cleared and falls to the
    // error branch below.
    if (entry.black_list.get() != nullptr &&
        ReportMissingFilter(black, "using an empty black list (nothing is excluded)")) {
        entry.black_list->Clear();
    } else if (entry.black_list.get() == nullptr || entry.black_list->Load(black) != 0) {
        LF_ERROR(kComponent, "failed to reload black list filter for sesion %llu", id);
        reply["error"] = "Failed to load black list.";
        return;
    }
    const ustring white = conf + "/whitelist.filter";
    // The result is ignored here: the call only gives the one-time warning, and Load decides the
    // outcome.
    ReportMissingFilter(white, "the session cannot run without it");
    if (entry.white_list.get() == nullptr || entry.white_list->Load(white) != 0) {
        LF_ERROR(kComponent, "failed to reload white list filter for sesion %llu", id);
        reply["error"] = "Failed to load white list.";
        return;
    }
    const ustring force = conf + "/force-hash-check-list.filter";
    if (entry.force_hash_check_list.get() != nullptr &&
        ReportMissingFilter(force, "using an empty force-hash-check list")) {
        entry.force_hash_check_list->Clear();
    } else if (entry.force_hash_check_list.get() == nullptr || entry.force_hash_check_list->Load(force) != 0) {
        LF_ERROR(kComponent, "failed to reload force hash check list filter for sesion %llu", id);
        reply["error"] = "Failed to load force hash check list.";
        return;
    }
    LF_INFO(kComponent, "Replace filter (%llu)", id);
    FilterResumeActions actions;
    actions.pushUpload = &PushUploadEvent;
    actions.pushDownload = &PushDownloadEvent;
    actions.pushLocalRemove = &PushLocalRemoveEvent;
    actions.pushServerEvent = [](const Registry::Entry&, const EventHandle& event) {
        EventManager::getInstance()->PushServerEvent(event);
    };
    actions.issueRescan = &IssueRescanEvent;
    if (ReplaceFilter(entry, true, actions) != 0) {
        LF_ERROR(kComponent, "failed to replace filter for session (%llu)", id);
        reply["error"] = "Failed to replace filter";
    }
}

void LoftraApp::change_recursive(Registry::Entry& entry, bool recursive)
{
    if (!entry.recursive && recursive) {
        LF_INFO(kComponent, "switch to recursive");
        entry.recursive = true;
        // Stored before the events are queued, so that a lookup by session id made for them finds
        // the new flag.
        Registry::getInstance()->Set(entry);
        if (entry.event_db.get() != nullptr) {
            entry.event_db->setSyncId(0);
        }
        IssueSyncerThreeWayMergeEvent(entry.sess_id, "/", MergeMode(entry));
    } else if (entry.recursive && !recursive) {
        LF_INFO(kComponent, "switch to non-recursive");
        entry.recursive = false;
        Registry::getInstance()->Set(entry);
        if (entry.event_db.get() != nullptr) {
            // The folder rows go before the directories, and both before the rescan, which
            // compares the disk with the database.
            entry.event_db->rmAllFolders();
        }
        remove_all_dir(entry.local_path);
    }
    // Reached also when the flag did not change, so each call queues a rescan from the root, with
    // the last argument fixed to true.
    IssueRescanEvent(entry.sess_id, "/", true);
}

void LoftraApp::change_sync_mode(Registry::Entry& entry, bool sync_mode)
{
    LF_INFO(kComponent, "changing sync mode to %s.", TrueFalse(sync_mode));
    entry.sync_mode = sync_mode;
    Registry::getInstance()->Set(entry);
}

void LoftraApp::change_sync_direction(Registry::Entry& entry, int direction)
{
    const int old = entry.sync_direction;
    if (direction == old) {
        LF_INFO(kComponent, "sync direction unchanged.");
        return;
    }
    entry.sync_direction = direction;
    // Must follow the assignment above, since the rule reads sync_direction. A move to two-way
    // forces nothing by direction, so the policy of the one-way session stays unless the server is
    // old.
    force_update_conflict_policy(entry);
    LF_INFO(kComponent, "sync direction changed from %s to %s", DirectionName(old), DirectionName(direction));
    const int32_t build = BuildNumberOf(entry);
    const unsigned long long id = entry.sess_id;
    const bool merge = MergeMode(entry);
    // The old direction decides what has to be caught up: an upload-only session has server
    // changes to fetch, a download-only one has local changes to find. From two-way, nothing is
    // queued.
    if (old == 1) {
        if (build >= kBuildThreeWayMerge) {
            LF_INFO(kComponent, "apply three-way merge for session '%llu' path [%s] (merge: %d).", id,
                    entry.remote_path.c_str(), merge ? 1 : 0);
            IssueSyncerThreeWayMergeEvent(id, "/", merge);
            IssueSyncerPullEvent(id, 0, false, false);
        } else {
            LF_INFO(kComponent, "apply syncer pull event for session '%llu' path [%s].", id,
                    entry.remote_path.c_str());
            // An old server gets no three-way merge, only a pull. Going from 1 to 0 with sync_mode
            // false issues the pull with both last flags true; with sync_mode true the last one is
            // false.
            if (direction == 2) {
                IssueSyncerPullEvent(id, 0, false, false);
            } else if (direction == 0) {
                IssueSyncerPullEvent(id, 0, true, merge);
            }
        }
    } else if (old == 2) {
        LF_INFO(kComponent, "apply rescan for session '%llu' path [%s] (merge: %d).", id, entry.remote_path.c_str(),
                merge ? 1 : 0);
        IssueRescanEvent(id, "/", merge);
    }
}

void LoftraApp::change_conflict_policy(Registry::Entry& entry, const ustring& policy)
{
    LF_INFO(kComponent, "changing conflict policy from %s -> %s", entry.conflict_policy.c_str(), policy.c_str());
    // The requested policy lasts only for a two-way session on build 4000 or later; otherwise the
    // next call replaces it.
    entry.conflict_policy = policy;
    force_update_conflict_policy(entry);
    Registry::getInstance()->Set(entry);
}

void LoftraApp::change_rename_conflict(Registry::Entry& entry, bool rename)
{
    LF_INFO(kComponent, "changing rename conflict to %s", TrueFalse(rename));
    // On a build below 4000 a request for false ends as true, because the forced rule sets the
    // flag again before the entry is stored.
    entry.rename_conflict = rename;
    force_update_conflict_policy(entry);
    Registry::getInstance()->Set(entry);
}

void LoftraApp::change_ignore_server_remove(Registry::Entry& entry, bool ignore)
{
    LF_INFO(kComponent, "changing ignore_server_remove to %s", TrueFalse(ignore));
    entry.ignore_server_remove = ignore;
    Registry::getInstance()->Set(entry);
}

void LoftraApp::change_ignore_local_remove(Registry::Entry& entry, bool ignore)
{
    LF_INFO(kComponent, "changing ignore_local_remove to %s", TrueFalse(ignore));
    entry.ignore_local_remove = ignore;
    Registry::getInstance()->Set(entry);
}

void LoftraApp::change_attribute_check_strength(Registry::Entry& entry, int strength)
{
    // Zero is logged as STRICT and every other value as LOOSE, while the entry keeps the number
    // itself.
    LF_INFO(kComponent, "attribute check strength is %s now", strength == 0 ? "STRICT" : "LOOSE");
    entry.attribute_check_strength = strength;
}
