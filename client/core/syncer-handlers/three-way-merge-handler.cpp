// The three-way merge handler: opening, closing and follow-up events, the
// server's maximum sync id and the super node.
#include "ThreeWayMergeHandler.h"

#include <mutex>
#include <set>

#include "AbortFilter.h"
#include "ErrorCodes.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "SyncerEventManager.h"
#include "UserStanding.h"
#include "event-helper.h"
#include "filter-helper.h"

namespace {

const char kLog[] = "syncer_debug";
const int kOneWayUpload = 1;
const uint32_t kServerSystemError = 0x7000;
// Every abort reason but the session's removal or pause: a pause lets the
// pass finish, so the merge is not started over for it.
const int kAbortReasons = AbortFilter::kAllReasons & ~AbortFilter::REASON_SESSION_PAUSED;

// Sessions whose current merge lost a pass to the error table. A session
// runs one merge at a time (its closing event holds back the next opening).
std::mutex g_unfinished_lock;
std::set<uint64_t> g_unfinished;

void SetUnfinished(uint64_t session, bool unfinished)
{
    std::lock_guard<std::mutex> guard(g_unfinished_lock);
    if (unfinished)
        g_unfinished.insert(session);
    else
        g_unfinished.erase(session);
}

// Run by the error step after a failed pass: a pass that is dropped rather
// than put back leaves its folder unmerged.
class PassFailed : public ErrorCallback {
public:
    void Exec(EventContext& context) override
    {
        if (context.GetErrorAction() != DaemonErrorHandler::ERROR_ACTION_DONE)
            return;
        LF_WARNING(kLog, "three-way-merge-handler: a pass of session %llu was dropped (error %d); the merge "
                         "cannot finish.",
                   context.GetSessionId(), context.GetError());
        SetUnfinished(context.GetSessionId(), true);
    }
};

// An error reply's code as an engine code.
int ReplyError(const PObject& reply)
{
    const uint32_t code = reply["error"]["code"].asUInt32();
    return code == kServerSystemError ? ERR_SYSTEM : ProtoResp2ErrorCode(code);
}

}  // namespace

EventHandler* ThreeWayMergeHandler::Clone()
{
    ThreeWayMergeHandler* copy = new ThreeWayMergeHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

bool ThreeWayMergeHandler::IsMergeUnfinished(uint64_t session)
{
    std::lock_guard<std::mutex> guard(g_unfinished_lock);
    return g_unfinished.count(session) != 0;
}

ThreeWayMergeEvent& ThreeWayMergeHandler::Event()
{
    return *static_cast<ThreeWayMergeEvent*>(GetContext().GetEvent().GetEvent());
}

int ThreeWayMergeHandler::Handle()
{
    SetAbortable(true, kAbortReasons);
    PObject& content = Event().GetContent();
    // Reads through a const view: a missing key stays missing.
    const PObject& read = content;
    const ustring path = read["path"].asString();
    const Registry::Entry& entry = GetContext().GetEntry();
    const unsigned long long session = entry.sess_id;
    LF_INFO(kLog, "three-way-merge-handler(%d): Three-Way-Merge Handler on path '%s'.", GetWorkerId(), path.c_str());

    if (GetContext().GetConnectionInfo().version_info.build_number < kThreeWayMergeBuild) {
        LF_WARNING(kLog, "three-way-merge-handler(%d): Server doesn't support three way merge. ignore it.",
                   GetWorkerId());
        // Done as a closing event: the folder's pending-merge record loses
        // its reference.
        content["final"] = true;
        return 0;
    }

    if (read["first"].asBool() && !read["finish_ready"].asBool()) {
        LF_INFO(kLog, "three-way-merge-handler(%d): Session #%llu start three-way merge.", GetWorkerId(), session);
        SetUnfinished(session, false);
        ThreeWayMergeEvent closing(path);
        closing.SetPriority(PRIORITY_THREE_WAY_MERGE_FINAL);
        closing.GetContent()["final"] = true;
        if (path == ustring("/") && entry.sync_direction != kOneWayUpload) {
            unsigned long long max_id = 0;
            const int rc = GetMaxSyncId(max_id);
            if (rc == 0)
                closing.GetContent()["sync_id"] = max_id;
            else
                LF_WARNING(kLog, "three-way-merge-handler(%d): Failed to get max sync id. (error=%d)", GetWorkerId(),
                           rc);
        }
        content["finish_ready"] = true;
        PushThreeWayMergeEvent(session, closing);
    } else if (read["final"].asBool()) {
        return Close();
    }

    const ustring folder = path == ustring("/") ? entry.local_path : entry.local_path + path;
    if (FilterHelper::IsValidNode(entry.local_path, folder) != 0)
        return 0;
    const int rc = ThreeWayMerge(read["merge_mode"].asBool());
    if (rc < 0) {
        LF_NOTE(kLog, "three-way-merge-handler(%d): Interrupted while three way merge on path. '%s'", GetWorkerId(),
                path.c_str());
        SetErrorCallback(new PassFailed());
        return rc;
    }
    return 0;
}

int ThreeWayMergeHandler::Close()
{
    PObject& content = Event().GetContent();
    const Registry::Entry& entry = GetContext().GetEntry();
    const unsigned long long session = entry.sess_id;
    const int pending = EventManager::getInstance()->GetServerEventCount(session);
    if (pending > 0) {
        LF_DEBUG(kLog, "three-way-merge-handler(%d): session '%llu' still has %d server events. wait for it.",
                 GetWorkerId(), session, pending);
        return ERR_INTERRUPTED;
    }
    if (IsMergeUnfinished(session)) {
        // Not done as a closing event: the pending-merge record keeps its
        // reference, so the merge runs again at the session's next start;
        // the pool stops counting it now, so it is not handed out again at
        // once to fail the same way.
        LF_WARNING(kLog, "three-way-merge-handler(%d): session #%llu merge did not finish; the sync id stays and the "
                         "pending merge is kept.",
                   GetWorkerId(), session);
        SetUnfinished(session, false);
        content["final"] = false;
        SyncerEventManager::GetInstance()->GetEventPool(session)->DecScanCount();
        return 0;
    }
    LF_INFO(kLog, "three-way-merge-handler(%d): session #%llu is up-to-date, mark three-way merge done.",
            GetWorkerId(), session);
    const PObject& read = content;
    if (read.hasMember("sync_id") && entry.sync_direction != kOneWayUpload) {
        const int rc = UpdateMaxSyncId(read["sync_id"].asUInt64());
        if (rc < 0) {
            // Put back: the merge is done only once its sync id is stored.
            LF_WARNING(kLog, "three-way-merge-handler(%d): Failed to update sync id. (error=%d)", GetWorkerId(), rc);
            return rc;
        }
    }
    return 0;
}

int ThreeWayMergeHandler::ThreeWayMerge(bool merge_mode)
{
    std::vector<FollowUp> follow_ups;
    const int rc = ListAndWalk(merge_mode, follow_ups);
    if (rc != 0)
        return rc;
    const uint64_t session = GetContext().GetEntry().sess_id;
    for (const FollowUp& f : follow_ups) {
        ThreeWayMergeEvent next(f.path);
        next.SetPriority(PRIORITY_THREE_WAY_MERGE_FOLLOW_UP);
        PObject& c = next.GetContent();
        c["scan_local"] = f.scan_local;
        c["scan_db"] = f.scan_db;
        c["scan_server"] = f.scan_server;
        c["root_only"] = f.root_only;
        c["merge_mode"] = merge_mode;
        PushThreeWayMergeEvent(session, next);
    }
    return 0;
}

void ThreeWayMergeHandler::BuildRequest(const char* action, PObject& request)
{
    const ConnectionInfo& info = GetContext().GetConnectionInfo();
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(info.version_info.build_number);
    factory.SetSession(info.session);
    factory.SetViewId(GetContext().GetEntry().view_id);
    factory.BuildProtocol(action, request);
    request["path"] = GetContext().GetEntry().remote_path;
}

int ThreeWayMergeHandler::Request(const PObject& request, PObject& reply)
{
    Connection connection;
    if (JobConnection(connection) != 0)
        return ERR_SYSTEM;
    PStream stream;
    ProtocolClient client(&stream, connection);
    client.SetAbortFlag(GetAbortFlag());
    return client.Request(request, reply, kRequestTimeout);
}

int ThreeWayMergeHandler::GetMaxSyncId(unsigned long long& id)
{
    const Registry::Entry& entry = GetContext().GetEntry();
    PObject request;
    BuildRequest("get_max_sync_id", request);
    PObject reply_value;
    const int rc = Request(request, reply_value);
    if (rc < 0) {
        LF_ERROR(kLog, "three-way-merge-handler(%d): Get_max_sync_id failed '%s' with view id '%llu', node id '%llu'.",
                 GetWorkerId(), entry.remote_path.c_str(), static_cast<unsigned long long>(entry.view_id),
                 static_cast<unsigned long long>(entry.node_id));
        return rc;
    }
    const PObject& reply = reply_value;
    if (reply.hasMember("error")) {
        LF_ERROR(kLog, "three-way-merge-handler(%d): Failed to get max sync id. (code: %d, reason: %s)", GetWorkerId(),
                 static_cast<int>(reply["error"]["code"].asUInt32()), reply["error"]["reason"].asString().c_str());
        return ReplyError(reply);
    }
    id = reply["max_sync_id"].asUInt64();
    LF_DEBUG(kLog, "three-way-merge-handler(%d): max sync id of '%s' is %llu", GetWorkerId(),
             entry.remote_path.c_str(), id);
    return 0;
}

int ThreeWayMergeHandler::UpdateMaxSyncId(unsigned long long id)
{
    // The maximum was read when the merge began; the change feed may have
    // stored a later id since (the merge's own uploads come back through
    // it), which must stay: a lowered id is never caught up by a long poll
    // that already knows the later one.
    FileEventDB* db = GetContext().GetEventDatabase();
    if (db == nullptr || db->raiseSyncId(id) < 0) {
        LF_ERROR(kLog, "three-way-merge-handler(%d): Failed to set sync id %llu of session %llu.", GetWorkerId(), id,
                 static_cast<unsigned long long>(GetContext().GetEntry().sess_id));
        return ERR_SYSTEM;
    }
    return 0;
}

int ThreeWayMergeHandler::UpdateSuperNode()
{
    const Registry::Entry& entry = GetContext().GetEntry();
    PObject request;
    BuildRequest("query_node", request);
    request["get_node_info"] = false;
    request["get_super_node"] = true;
    request["sync_id"] = 0;
    PObject reply_value;
    const int rc = Request(request, reply_value);
    if (rc < 0) {
        LF_ERROR(kLog, "three-way-merge-handler(%d): query super node failed '%s' with view id '%llu', node id '%llu'.",
                 GetWorkerId(), entry.remote_path.c_str(), static_cast<unsigned long long>(entry.view_id),
                 static_cast<unsigned long long>(entry.node_id));
        return rc;
    }
    const PObject& reply = reply_value;
    if (reply.hasMember("error")) {
        LF_ERROR(kLog, "three-way-merge-handler(%d): Failed to query super node. (code: %d, reason: %s)",
                 GetWorkerId(), static_cast<int>(reply["error"]["code"].asUInt32()),
                 reply["error"]["reason"].asString().c_str());
        return ReplyError(reply);
    }
    LF_DEBUG(kLog, "three-way-merge-handler(%d): super node reply: %s", GetWorkerId(), reply.toString().c_str());
    if (!reply.hasMember("super_node") || !reply["super_node"].hasMember("node_list")) {
        LF_ERROR(kLog, "three-way-merge-handler(%d): Invalid super node response. %s", GetWorkerId(),
                 reply.toString().c_str());
        return ERR_SYSTEM;
    }
    const ustring server_value(UserStanding::SuperNodeText(reply["super_node"]));
    ustring local_value;
    FileEventDB* db = GetContext().GetEventDatabase();
    if (db != nullptr)
        db->getConfigStrByKey("super_node", local_value);
    LF_DEBUG(kLog, "three-way-merge-handler(%d): super node server '%s', local '%s'", GetWorkerId(),
             server_value.c_str(), local_value.c_str());
    if (server_value != local_value) {
        if (db != nullptr)
            db->updateConfigStrByKey("super_node", server_value);
        if (!local_value.empty()) {
            LF_INFO(kLog, "three-way-merge-handler(%d): Super node change from '%s' to '%s'", GetWorkerId(),
                    local_value.c_str(), server_value.c_str());
            Registry::Entry copy = entry;
            EventHelper::RescanACLEventDB(copy);
            EventHelper::ReloadLocalFilteredEvent(copy, "/", FilteredEvent::FILTER_NO_PERMISSION);
        }
    }
    return 0;
}
