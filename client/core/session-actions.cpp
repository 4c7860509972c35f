// Session actions: a session (a local folder paired with a server folder) is
// set up on disk and in the registry, attached to and detached from the
// scheduler, paused, resumed, watched and taken down.
#include <sys/stat.h>

#include "AbortFilter.h"
#include "ClientUtil.h"
#include "ConfinedPath.h"
#include "Connection.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "EventScheduler.h"
#include "FileEventDB.h"
#include "handlers/RemoveLocalHandler.h"
#include "FileOp.h"
#include "LoftraApp.h"
#include "Logger.h"
#include "LongPollManager.h"
#include "ProfileManager.h"
#include "RecycleCleaner.h"
#include "SessionFolderGuard.h"
#include "SyncerEventManager.h"
#include "detector-mac-vol.h"
#include "detector-mac.h"
#include "mac-umount-notifyer.h"
#include "engine-fstat.h"

#include <set>
#include <string>

namespace {

// Turns requests into changes to the sync sessions, whose state lives in the Registry under the
// session id. add_session fills in defaults and hands a setting object to create_registry_entry,
// which checks the folder and its volume, opens the event database, sets the watches and stores
// the entry as paused. resume_session then attaches the session's work to the scheduler, and
// pausing or removing detaches it. The methods work on local copies of entries, so a changed field
// counts once Set has written the entry back.
const char* const kComponent = "client_debug";

// create_registry_entry's refusal of a folder that is not on its volume.
const int kOtherVolume = -2;

}  // namespace

int LoftraApp::add_session(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    for (const char* key : {"connection_id", "session_id", "view_id", "config_path", "sync_folder"}) {
        if (!request.hasMember(key)) {
            LF_ERROR(kComponent, "Invalid parameters.");
            reply["error"] = "Invalid parameters.";
            return -1;
        }
    }
    const unsigned long long id = request["session_id"].asUInt64();
    const unsigned long long conn_id = request["connection_id"].asUInt64();
    Connection linked;
    if (ConnectionManager::getInstance()->get(conn_id, linked) != 0) {
        LF_WARNING(kComponent, "session %llu is not added: connection %llu is not linked", id, conn_id);
        reply["error"] = ustring("Connection ") + ustring(std::to_string(conn_id)) + " is not linked.";
        return -1;
    }
    LF_INFO(kComponent, "session #%llu is added, info = %s", id, request.toString().c_str());
    PObject setting;
    setting["conn_id"] = request["connection_id"].asUInt64();
    setting["sess_id"] = id;
    setting["view_id"] = request["view_id"].asUInt64();
    setting["config_path"] = request["config_path"].asString();
    setting["local_path"] = request["sync_folder"].asString();
    setting["working_dir"] = request["working_dir"].asString();
    // Without a node_id the view itself is taken as the node: view_id 5 alone gives node_id 5. The
    // view_id must therefore be in setting before this line.
    setting["node_id"] = request.hasMember("node_id") ? request["node_id"].asUInt64() : setting["view_id"].asUInt64();
    setting["recursive"] = request.hasMember("recursive") ? request["recursive"].asBool() : true;
    setting["remote_path"] = request.hasMember("remote_path") ? request["remote_path"].asString() : ustring("/");
    setting["sync_mode"] = request["sync_mode"].asBool();
    setting["perm_mode"] = request.hasMember("perm_mode") ? request["perm_mode"].asString() : ustring("sync-all");
    setting["share_name"] = request["share_name"].asString();
    setting["conflict_policy"] =
        request.hasMember("conflict_policy") ? request["conflict_policy"].asString() : ustring("compare_mtime");
    setting["rename_conflict"] = request.hasMember("rename_conflict") ? request["rename_conflict"].asBool() : true;
    setting["ignore_server_remove"] = request["ignore_server_remove"].asBool();
    setting["ignore_local_remove"] = request["ignore_local_remove"].asBool();
    setting["attribute_check_strength"] = static_cast<int>(request["attribute_check_strength"].asInt32());
    if (request.hasMember("sync_direction")) {
        setting["sync_direction"] = static_cast<int>(request["sync_direction"].asInt32());
    }
    const ustring local_path = setting["local_path"].asString();
    // Tested here although create_session_environment checks the folder too, because the reply can
    // then name the missing folder. Most failures further down come back as a bare -1 and get the
    // general registry error.
    if (!is_dir(local_path)) {
        LF_WARNING(kComponent, "local watch folder (%s) is unexist or not a directory", local_path.c_str());
        reply["error"] = "Syncfolder Miss";
        return -1;
    }
    const int created = create_registry_entry(setting);
    if (created == kOtherVolume) {
        reply["error"] = "Syncfolder Not Mounted";
        return -1;
    }
    if (created != 0) {
        LF_WARNING(kComponent, "session %llu is not added, failed to create registry entry", id);
        reply["error"] = "Failed to create registry entry.";
        return -1;
    }
    return 0;
}

// Prepares the folders the event database is opened in. The config folder has to exist already,
// while db and db/sign are made below it: for "/c" they are "/c/db" and "/c/db/sign". Folders made
// before a failure are left in place.
int LoftraApp::create_session_environment(const ustring& local_path, const ustring& config_path)
{
    if (!IsValidSyncFolder(local_path)) {
        LF_ERROR(kComponent, "local watch folder (%s) is not a valid syncfolder", local_path.c_str());
        return -1;
    }
    if (!is_dir(config_path)) {
        LF_ERROR(kComponent, "local config folder (%s) is not a directory", config_path.c_str());
        return -1;
    }
    const ustring db_dir = config_path + "/db";
    const ustring sign_dir = db_dir + "/sign";
    if (FSMKDir(sign_dir, true) < 0) {
        LF_ERROR(kComponent, "Failed to create signature directory at %s.", sign_dir.c_str());
        return -1;
    }
    // The databases and signatures are the engine's own: nobody else may
    // read them or replace a file in them.
    if (chmod(db_dir.c_str(), 0700) != 0 || chmod(sign_dir.c_str(), 0700) != 0) {
        LF_ERROR(kComponent, "Failed to create signature directory at %s.", sign_dir.c_str());
        return -1;
    }
    return 0;
}

// Ties a session to the volume its folder was on at the first start. Returns 0 when the volume
// matches or has just been recorded, -1 when it cannot be read or recorded, and kOtherVolume when
// it differs: recorded "A" and found "B" gives -2. The database must be initialized before the
// call.
int LoftraApp::check_session_volume(const ustring& local_path, FileEventDB& db, uint64_t session_id)
{
    const std::string volume = VolumeOfFolder(local_path, "/proc/self/mountinfo");
    ustring recorded;
    // A failed read of the record stops the session as well. Taken for a first start, it would
    // overwrite the record with the volume the folder happens to be on now.
    if (volume.empty() || db.getConfigStrByKey("sync_folder_volume", recorded) < 0) {
        LF_ERROR(kComponent, "The volume of session %llu's folder '%s' cannot be read; session not started",
                 static_cast<unsigned long long>(session_id), local_path.c_str());
        return -1;
    }
    if (recorded.empty()) {
        if (db.updateConfigStrByKey("sync_folder_volume", ustring(volume)) < 0) {
            LF_ERROR(kComponent, "Failed to record the volume of session %llu's folder",
                     static_cast<unsigned long long>(session_id));
            return -1;
        }
        return 0;
    }
    if (std::string(recorded.c_str()) == volume)
        return 0;
    // Its disk not mounted, the folder is the empty mount point on the
    // parent's volume: a sync would remove the whole backup on the server,
    // or fill the parent's volume with it.
    LF_CRIT(kComponent, "Session %llu's folder '%s' is on volume [%s], not on its own [%s]; session not started",
                static_cast<unsigned long long>(session_id), local_path.c_str(), volume.c_str(), recorded.c_str());
    return kOtherVolume;
}

// Builds a session with the checks first, then the clean-up of the working folder, then the
// watches, and the registry entry last. Before the watches a failure just returns; from there on
// it goes through undo. Returns 0, -1, or kOtherVolume from the volume check.
int LoftraApp::create_registry_entry(const PObject& setting)
{
    Detector* watcher = detector();
    DetectorVol* volumes = detector_vol();
    const unsigned long long id = setting["sess_id"].asUInt64();
    if (watcher == nullptr || volumes == nullptr) {
        LF_ERROR(kComponent, "session %llu cannot be made before the engine is linked", id);
        return -1;
    }
    const ustring config_path = setting["config_path"].asString();
    const ustring local_path = setting["local_path"].asString();
    const ustring remote_path = setting["remote_path"].asString();
    const ustring requested_dir = setting["working_dir"].asString();
    // The session works in a folder of its own below the requested one or, when none was
    // requested, below the session folder: local_path "/data/a" gives "/data/a/" followed by
    // kWorkingFolderName. The added last part matters because this folder is removed further down;
    // without it the user's own folder would go.
    const ustring working_dir =
        (requested_dir.empty() ? local_path : requested_dir) + "/" + ConfinedPath::kWorkingFolderName;
    const ustring db_dir = config_path + "/db";
    const uint64_t conn_id = setting["conn_id"].asUInt64();

    // The entry owns the session's objects from the start: a failure below
    // releases them exactly once with the entry.
    Registry::Entry entry;
    entry.event_db = new FileEventDB();
    entry.black_list = new BlackList2();
    entry.server_black_lists = new ProfileSet();
    entry.server_on_write_profile_lists = new ProfileSet();
    entry.white_list = new WhiteListCpp();
    entry.force_hash_check_list = new ForceHashCheckListCpp();

    if (create_session_environment(local_path, config_path) != 0) {
        LF_ERROR(kComponent, "Failed to initiailize session environment for sesion %llu", id);
        return -1;
    }
    LF_DEBUG(kComponent, "session environment of session %llu is done", id);
    if (entry.event_db->initialize(db_dir + "/event-db.sqlite") < 0) {
        LF_ERROR(kComponent, "Failed to initiailize event database for session %llu", id);
        return -1;
    }
    // Has to come before the sweep and the removal of the working folder, which change things on
    // disk and on a bare mount point would do so on the wrong volume. The code is passed on as it
    // is, so that add_session can tell -2 from -1.
    const int volume = check_session_volume(local_path, *entry.event_db, id);
    if (volume != 0)
        return volume;
    // Removals cut short by a crash left their items staged in the working
    // folder: they go back (or, already recycled, drop their records) before
    // the folder is emptied, and a session whose staged items cannot go back
    // does not start (they are the user's data).
    Connection tagged;
    const ustring tag = ConnectionManager::getInstance()->get(conn_id, tagged) == 0
                            ? tagged.getConnectionInfo().computer_name
                            : ustring();
    if (RemoveLocalHandler::SweepStages(local_path, working_dir, tag, entry.event_db.get()) != 0) {
        LF_ERROR(kComponent, "Items of removals cut short are still in '%s'; session %llu not started",
                 working_dir.c_str(), id);
        return -1;
    }
    FSRemove(working_dir);
    // A failure is logged there; a session folder that is missing is
    // reported by the detector, as before the folder was emptied.
    Detector::CreateWorkingDirectory(local_path, working_dir);
    if (entry.event_db->resetRecycleBin() < 0) {
        LF_ERROR(kComponent, "Failed to resetRecycleBin table for session %llu", id);
        return -1;
    }
    std::vector<FilteredEvent> filtered;
    if (entry.event_db->getServerFilteredEvent(FilteredEvent::FILTER_NO_PERMISSION, "/", 1, filtered) < 0) {
        LF_ERROR(kComponent, "Failed to dump server filtered event to file status db");
        LF_ERROR(kComponent, "convert_server_filtered_to_file_status_db failed");
        return -1;
    }
    if (!filtered.empty()) {
        std::vector<EngineNoAccessItem> items;
        for (const FilteredEvent& row : filtered) {
            // The root row stands for the session folder itself. Joined like the others it would
            // give "/data/a/" with a trailing slash, where a row "/x" becomes "/data/a/x".
            const bool root = row.path == ustring("/");
            items.push_back(EngineNoAccessItem{root ? local_path : local_path + row.path, row.fileType == 1});
        }
        if (EngineFStatMarkNoAccess(items) != 0) {
            LF_WARNING(kComponent, "Failed to convert server filtered event to FileStatusDB");
        }
    }
    ProfileManager* profiles = ProfileManager::GetInstance();
    // Both loads use the same number 0, so each profile set is fetched right after its own load
    // and before the next one. Keep the four calls in this order.
    profiles->LoadProfiles(0, entry.event_db->getProfilePath());
    profiles->GetUserProfileSet(0, *entry.server_black_lists);
    profiles->LoadProfiles(0, entry.event_db->getServerOnWriteProfilePath());
    profiles->GetUserProfileSet(0, *entry.server_on_write_profile_lists);

    entry.sess_id = id;
    entry.conn_id = conn_id;
    entry.view_id = setting["view_id"].asUInt64();
    entry.node_id = setting["node_id"].asUInt64();
    entry.recursive = setting["recursive"].asBool();
    entry.local_path = local_path;
    entry.remote_path = remote_path;
    entry.config_path = config_path;
    // A new session has nothing attached to the scheduler yet. resume_session passes over entries
    // that are not paused, so storing false here would leave the session without its processes.
    entry.paused = true;
    entry.is_msdos = IsMSDOS(local_path);
    entry.sync_mode = setting["sync_mode"].asBool();
    entry.share_name = setting["share_name"].asString();
    entry.perm_mode = GetPermissionMode(setting["perm_mode"].asString());
    entry.sync_direction = setting["sync_direction"].asInt32();
    entry.conflict_policy = setting["conflict_policy"].asString();
    entry.rename_conflict = setting["rename_conflict"].asBool();
    entry.ignore_server_remove = setting["ignore_server_remove"].asBool();
    entry.ignore_local_remove = setting["ignore_local_remove"].asBool();
    entry.attribute_check_strength = setting["attribute_check_strength"].asInt32();
    entry.working_dir = working_dir;
    force_update_conflict_policy(entry);

    // From here on a failure takes down what was set up for the session, so
    // that a failed add leaves no watch, no pool and no registry entry.
    auto undo = [&](bool registered) {
        // Serves a failure at whichever step, so it also removes watches that were not added: when
        // the first AddWatch fails, both are removed all the same. The removals must therefore
        // bear an id without a watch.
        watcher->RemoveWatch(id);
        DetectorVol::RemoveWatch(id);
        if (registered) {
            Registry::getInstance()->Clear(id);
        }
        EventManager::getInstance()->ClearSessionEventPool(id);
        SyncerEventManager::GetInstance()->ClearSessionEventPool(id);
        return -1;
    };
    if (watcher->AddWatch(local_path, working_dir, id) < 0) {
        LF_ERROR(kComponent, "Failed to add watch for session %llu at '%s'", id, local_path.c_str());
        return undo(false);
    }
    if (DetectorVol::AddWatch(local_path, id) < 0) {
        LF_ERROR(kComponent, "Failed to add watch for session %llu at '%s'", id, local_path.c_str());
        return undo(false);
    }
    PObject scratch;
    // A failure of the filters is read from an "error" member. This method has no reply of its own
    // to hand on, so a local object catches it.
    reload_filter(entry, scratch);
    if (scratch.hasMember("error")) {
        LF_ERROR(kComponent, "Failed to reload filter with session id %llu", id);
        return undo(false);
    }
    Connection connection;
    if (ConnectionManager::getInstance()->get(conn_id, connection) != 0) {
        LF_ERROR(kComponent, "Failed to get connection info of session %llu.", id);
        return undo(false);
    }
    // The entry is stored before the long poll and the init event, which are given bare ids:
    // whoever handles them has to find the session in the registry by then.
    Registry::getInstance()->Set(entry);
    LongPollManager::GetInstance()->Register(conn_id, id);
    IssueSyncerInitEvent(id);
    LF_INFO(kComponent, "Folder '%s' is ready (setting: %s)", local_path.c_str(), setting.toString().c_str());
    return 0;
}

// Takes down one session, or those in the registry one after another when session_id is 0. The two
// pauses are matched by two resumes at the end, so a new early return between them would leave
// both paused.
int LoftraApp::remove_session(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    const uint64_t id = request["session_id"].asUInt64();
    Registry::Entry entry;
    if (id != 0 && Registry::getInstance()->Find(id, entry) != 1) {
        LF_ERROR(kComponent, "invalid session %llu, stop remove", static_cast<unsigned long long>(id));
        reply["error"] = "Invalid session.";
        return -1;
    }
    // Kept in a variable so that Pause and Resume get the same value, although the entry has left
    // the registry when Resume runs. It is 0 when all sessions go.
    const uint64_t conn_id = id != 0 ? entry.conn_id : 0;
    pause_cleand();
    LongPollManager::GetInstance()->Pause(conn_id);
    LongPollManager::GetInstance()->Interrupt(conn_id);
    if (id != 0) {
        remove_one_session(id, reply);
    } else {
        Registry::Entry next;
        // Each round asks again from 0 and relies on remove_one_session clearing the entry it was
        // given. If the entry stayed, FindNext would return it again and the loop would not end.
        while (Registry::getInstance()->FindNext(0, next) == 1) {
            remove_one_session(next.sess_id, reply);
        }
    }
    resume_cleand();
    LongPollManager::GetInstance()->Resume(conn_id);
    return 0;
}

// Undoes what create_registry_entry and resume_session set up. The scheduler work is detached
// first, while the session is still in the registry, and the entry is read beforehand because the
// long poll needs its conn_id.
void LoftraApp::remove_one_session(uint64_t session_id, PObject& reply)
{
    const unsigned long long id = session_id;
    LF_INFO(kComponent, "remove_one_session '%llu'.", id);
    Registry::Entry entry;
    if (Registry::getInstance()->Find(session_id, entry) != 1) {
        LF_ERROR(kComponent, "invalid session %llu, stop remove", id);
        reply["error"] = "Invalid session.";
        return;
    }
    remove_session_sync_process(session_id);
    remove_session_background_process(session_id);
    LongPollManager::GetInstance()->Remove(entry.conn_id, session_id);
    SessionFolderGuard::Forget(session_id);
    Registry::getInstance()->Clear(session_id);
    if (Detector* watcher = detector()) {
        watcher->RemoveWatch(session_id);
    }
    DetectorVol::RemoveWatch(session_id);
    // The pools are cleared after the watches are gone: events that a watch still delivered before
    // that would otherwise stay queued for a session that no longer exists.
    EventManager::getInstance()->ClearSessionEventPool(session_id);
    SyncerEventManager::GetInstance()->ClearSessionEventPool(session_id);
    LF_INFO(kComponent, "session '%llu' is removed.", id);
}

// Changes settings of a held session: its scheduler work is detached, a copy of the entry is
// changed and stored, and the work is attached again. Keys absent from the request leave their
// setting as it was, so session_id 4 with recursive false changes the recursion and no other
// setting.
int LoftraApp::reload_session(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    if (!request.hasMember("session_id")) {
        LF_ERROR(kComponent, "Invalid parameter\n.");
        reply["error"] = "Invalid parameter";
        return -1;
    }
    const uint64_t id = request["session_id"].asUInt64();
    Registry::Entry entry;
    if (Registry::getInstance()->Find(id, entry) != 1) {
        LF_ERROR(kComponent, "invalid session %llu, stop reload", static_cast<unsigned long long>(id));
        reply["error"] = "Invalid session.";
        return -1;
    }
    LF_INFO(kComponent, "session #%llu is reloaded, info = %s", static_cast<unsigned long long>(id),
            request.toString().c_str());
    remove_session_sync_process(id);
    remove_session_background_process(id);
    if (request["do_reload_filter"].asBool()) {
        LF_INFO(kComponent, "reload_session with reload_filter");
        reload_filter(entry, reply);
    }
    if (request.hasMember("recursive")) change_recursive(entry, request["recursive"].asBool());
    if (request.hasMember("sync_mode")) change_sync_mode(entry, request["sync_mode"].asBool());
    if (request.hasMember("sync_direction")) change_sync_direction(entry, request["sync_direction"].asInt32());
    if (request.hasMember("conflict_policy")) change_conflict_policy(entry, request["conflict_policy"].asString());
    if (request.hasMember("rename_conflict")) change_rename_conflict(entry, request["rename_conflict"].asBool());
    if (request.hasMember("ignore_server_remove")) {
        change_ignore_server_remove(entry, request["ignore_server_remove"].asBool());
    }
    if (request.hasMember("ignore_local_remove")) {
        change_ignore_local_remove(entry, request["ignore_local_remove"].asBool());
    }
    if (request.hasMember("attribute_check_strength")) {
        change_attribute_check_strength(entry, request["attribute_check_strength"].asInt32());
    }
    // The changes above were made with the local copy. It has to be stored before the work is
    // attached, or the new jobs could read the old settings from the registry.
    Registry::getInstance()->Set(entry);
    add_session_background_process(id);
    add_session_sync_process(id);
    LongPollManager::GetInstance()->Interrupt(entry.conn_id);
    return 0;
}

namespace {

AbortFilter IdsOf(const PObject& request)
{
    AbortFilter filter;
    if (request.hasMember("session_id")) filter.SetSession(request["session_id"].asUInt64());
    if (request.hasMember("connection_id")) filter.SetConnection(request["connection_id"].asUInt64());
    if (request["session_id_list"].isArray()) {
        for (const PObject& id : request["session_id_list"].asArray()) filter.AddSession(id.asUInt64());
    }
    if (request["connection_id_list"].isArray()) {
        for (const PObject& id : request["connection_id_list"].asArray()) filter.AddConnection(id.asUInt64());
    }
    return filter;
}

// Names in reply["error"] the sessions `request` names (session_id,
// session_id_list) that the engine does not hold: the sender must not take
// them for paused or running. The others named are still acted on. False
// when some are missing.
bool RefuseMissingSessions(const char* action, const PObject& request, const std::vector<Registry::Entry>& entries,
                           PObject& reply)
{
    // Starts from the session ids named and strikes out those held; what is left is missing. With
    // session_id 3, session_id_list [4, 5] and 4 held, the error reads "Invalid session 3, 5.".
    // The set drops an id named twice and sorts the rest. Connection ids are not looked at, so one
    // without sessions goes unreported.
    std::set<uint64_t> named;
    if (request.hasMember("session_id")) named.insert(request["session_id"].asUInt64());
    if (request["session_id_list"].isArray()) {
        for (const PObject& id : request["session_id_list"].asArray()) named.insert(id.asUInt64());
    }
    for (const Registry::Entry& entry : entries) named.erase(entry.sess_id);
    if (named.empty()) return true;
    std::string ids;
    for (uint64_t id : named) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    LF_ERROR(kComponent, "%s: no session %s", action, ids.c_str());
    reply["error"] = ustring("Invalid session ") + ustring(ids) + ".";
    return false;
}

}  // namespace

// Pauses the sessions matched by id or by connection, out of a snapshot of the registry. A missing
// session turns the result into -1 without stopping the rest, so -1 may come with sessions that
// were paused.
int LoftraApp::pause_session(PObject& request_in, PObject& reply)
{
    const AbortFilter filter = IdsOf(request_in);
    std::vector<Registry::Entry> entries;
    Registry::getInstance()->GetAll(entries);
    const bool all_held = RefuseMissingSessions("pause", request_in, entries, reply);
    std::set<uint64_t> connections;
    for (Registry::Entry& entry : entries) {
        const unsigned long long id = entry.sess_id;
        if (filter.MatchSession(entry.sess_id, true)) {
            if (entry.paused) continue;
            LF_INFO(kComponent, "Pause session %llu by session id.", id);
        } else if (filter.MatchConnection(entry.conn_id, true)) {
            if (entry.paused) continue;
            LF_INFO(kComponent, "Pause session %llu by connection id.", id);
        } else {
            continue;
        }
        // The flag is stored before the work is detached, so a job that looks the session up in
        // between already finds it paused.
        entry.paused = true;
        Registry::getInstance()->Set(entry);
        remove_session_sync_process(entry.sess_id);
        remove_session_background_process(entry.sess_id);
        connections.insert(entry.conn_id);
    }
    // Done once for each connection after the loop: two sessions paused on connection 8 cause one
    // interrupt, when both are already marked.
    for (uint64_t connection : connections) {
        LongPollManager::GetInstance()->Interrupt(connection);
    }
    return all_held ? 0 : -1;
}

// The counterpart of pause_session, with the same partial result. A paused session comes back in
// one of two ways: an ordinary pause had detached its work, which is attached again, while a
// session stopped by the folder guard still has its work and needs a new watch, a rescan and a
// pull.
int LoftraApp::resume_session(PObject& request_in, PObject& reply)
{
    const AbortFilter filter = IdsOf(request_in);
    std::vector<Registry::Entry> entries;
    Registry::getInstance()->GetAll(entries);
    // A session named that the engine does not hold is not resumed: the
    // sender must not take it for running. The others named are resumed.
    const bool all_held = RefuseMissingSessions("resume", request_in, entries, reply);
    std::set<uint64_t> connections;
    for (Registry::Entry& entry : entries) {
        const unsigned long long id = entry.sess_id;
        if (filter.MatchConnection(entry.conn_id, true)) {
            if (!entry.paused) continue;
            LF_INFO(kComponent, "Resume session %llu by connection id.", id);
        } else if (filter.MatchSession(entry.sess_id, true)) {
            if (!entry.paused) continue;
            LF_INFO(kComponent, "Resume session %llu by session id.", id);
        } else {
            continue;
        }
        entry.paused = false;
        Registry::getInstance()->Set(entry);
        if (SessionFolderGuard::Forget(entry.sess_id)) {
            // Stopped by its folder check, with its jobs still attached. Its
            // volume may be one mounted again, whose folders the watcher no
            // longer watches: they are watched anew and looked at as a whole.
            if (Detector* watcher = detector()) {
                // The old watch is removed first, so that AddWatch sets one up afresh for the same
                // id. A failure is logged and the resume goes on with the rescan and the pull.
                watcher->RemoveWatch(entry.sess_id);
                if (watcher->AddWatch(entry.local_path, entry.working_dir, entry.sess_id) < 0)
                    LF_ERROR(kComponent, "Failed to add watch for session %llu at '%s'", id, entry.local_path.c_str());
            }
            IssueRescanEvent(entry.sess_id, "/", false);
            // Its jobs ran on while it was stopped: a pull of the server's
            // changes met the stopped session and was let go, and with it
            // the session's place in the long poll, which only a pull gives
            // back. The server's changes since are fetched now.
            IssueSyncerPullEvent(entry.sess_id, 0, false, false);
        } else {
            // Reached by sessions whose pause detached their work and by those added but not yet
            // started. The other branch must not do this, as its jobs are still attached.
            add_session_background_process(entry.sess_id);
            add_session_sync_process(entry.sess_id);
        }
        connections.insert(entry.conn_id);
    }
    for (uint64_t connection : connections) {
        LongPollManager::GetInstance()->Interrupt(connection);
    }
    return all_held ? 0 : -1;
}

// Puts back the watches that remove_watch_session takes away, leaving the entry and its paused
// flag alone. The session must be in the registry, since both folder paths come from its entry.
int LoftraApp::add_watch_session(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    const uint64_t id = request["session_id"].asUInt64();
    const bool merge_mode = request["merge_mode"].asBool();
    Registry::Entry entry;
    if (Registry::getInstance()->Find(id, entry) != 1) {
        LF_ERROR(kComponent, "invalid session %llu, stop add watch", static_cast<unsigned long long>(id));
        reply["error"] = "Invalid session.";
        return -1;
    }
    Detector* watcher = detector();
    if (watcher == nullptr || watcher->AddWatch(entry.local_path, entry.working_dir, id) < 0 ||
        DetectorVol::AddWatch(entry.local_path, id) < 0) {
        LF_ERROR(kComponent, "Failed to add watch for session %llu at '%s'", static_cast<unsigned long long>(id),
                 entry.local_path.c_str());
        LF_ERROR(kComponent, "session '%llu' add watch failed..", static_cast<unsigned long long>(id));
        return -1;
    }
    // Changes made while no watch was set were not reported, so the session is scanned from "/".
    // This comes after both watches are on, so that a change made during the scan is reported by
    // them.
    IssueRescanEvent(id, "/", merge_mode);
    LF_INFO(kComponent, "session '%llu' is add watch success.", static_cast<unsigned long long>(id));
    return 0;
}

// Takes off both watches and leaves the registry entry, the scheduler work and the long poll as
// they are. The entry is looked up just to refuse an unknown id.
int LoftraApp::remove_watch_session(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    const uint64_t id = request["session_id"].asUInt64();
    Registry::Entry entry;
    if (Registry::getInstance()->Find(id, entry) != 1) {
        LF_ERROR(kComponent, "invalid session %llu, stop remove watch", static_cast<unsigned long long>(id));
        reply["error"] = "Invalid session.";
        return -1;
    }
    LF_INFO(kComponent, "session #%llu is remove_watched", static_cast<unsigned long long>(id));
    if (Detector* watcher = detector()) {
        watcher->RemoveWatch(id);
    }
    DetectorVol::RemoveWatch(id);
    LF_INFO(kComponent, "session '%llu' is removed watch.", static_cast<unsigned long long>(id));
    return 0;
}
