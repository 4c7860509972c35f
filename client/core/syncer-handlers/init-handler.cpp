// The session start sequence.
#include "InitHandler.h"

#include "ErrorCodes.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "Logger.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "RepeatedFailure.h"

namespace {

const char kLog[] = "worker_debug";
const int kQueryTimeout = 90;

enum SyncDirection { kTwoWay = 0, kOneWayUpload = 1 };

}  // namespace

EventHandler* InitHandler::Clone()
{
    InitHandler* copy = new InitHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int InitHandler::Handle()
{
    const Registry::Entry& entry = GetContext().GetEntry();
    const unsigned long long session = entry.sess_id;
    FileEventDB* db = GetContext().GetEventDatabase();
    uint64_t sync_id = 0;
    if (db == nullptr || db->getSyncId(sync_id) < 0) {
        LF_ERROR(kLog, "init-handler(%d): Failed to get sync id of session %llu.", GetWorkerId(), session);
        return ERR_SYSTEM;
    }
    LF_INFO(kLog, "init-handler(%d): session %llu starts at sync id %llu.", GetWorkerId(), session,
            static_cast<unsigned long long>(sync_id));

    if (GetContext().GetConnectionInfo().version_info.build_number >= kUserInfoBuild) {
        LF_INFO(kLog, "init-handler(%d): connection information of session %llu is updated by a user query.",
                GetWorkerId(), session);
        const int rc = UpdateConnectionInfo();
        if (rc < 0)
            return rc;
    }

    // Server changes set aside before are tried again first: the pull
    // waits for them like for any server event.
    std::vector<FilteredEvent> aside;
    if (db->getServerFilteredEvent(FilteredEvent::FILTER_SET_ASIDE, "/", FileEventDB::COND_SUBTREE, aside) < 0) {
        LF_ERROR(kLog, "init-handler(%d): Failed to read the server changes set aside of session %llu.", GetWorkerId(),
                 session);
        return ERR_SYSTEM;
    }
    for (const FilteredEvent& row : aside)
        EventManager::getInstance()->PushServerEvent(FileEventDB::ToEvent(row, session));

    if (db->resetThreeWayMergeEventRefCnt(1) < 0) {
        LF_ERROR(kLog, "init-handler(%d): Failed to resetThreeWayMergeEventRefCnt for session %llu", GetWorkerId(),
                 session);
        return ERR_SYSTEM;
    }

    // The first work of a session merges unless the user asked for a plain
    // mirror (sync_mode): with merge a file missing locally is fetched again
    // rather than removed on the server.
    const bool merge = !entry.sync_mode;
    switch (entry.sync_direction) {
    case kTwoWay:
        LF_INFO(kLog, "init-handler(%d): Start pull event and rescan later. (session: %llu, path [%s], merge: %d)",
                GetWorkerId(), session, entry.remote_path.c_str(), merge ? 1 : 0);
        IssueSyncerPullEvent(session, 0, true, merge);
        break;
    case kOneWayUpload:
        LF_INFO(kLog, "init-handler(%d): Start rescan. (session: %llu, path [%s], merge: %d)", GetWorkerId(), session,
                entry.remote_path.c_str(), merge ? 1 : 0);
        IssueRescanEvent(session, "/", merge);
        break;
    default:
        LF_INFO(kLog, "init-handler(%d): Start pull event. (session: %llu, path [%s])", GetWorkerId(), session,
                entry.remote_path.c_str());
        IssueSyncerPullEvent(session, 0, false, false);
        break;
    }
    return 0;
}

int InitHandler::UpdateConnectionInfo()
{
    PObject reply;
    const int rc = QueryUserInfo(reply);
    if (rc < 0)
        return rc;
    const PObject content = UserUpdateContent(reply, GetContext().GetEntry().view_id);
    if (content.isMap() && !content.asMap().empty())
        IssueSyncerUserUpdateEvent(GetContext().GetEntry().sess_id, content);
    return 0;
}

PObject InitHandler::UserUpdateContent(const PObject& reply_in, uint64_t view_id)
{
    const PObject& reply = reply_in;
    PObject content;
    if (reply.hasMember("is_admin_group") && reply.hasMember("uid")) {
        content["is_admin"] = reply["is_admin_group"];
        content["uid"] = reply["uid"];
    }
    if (reply.hasMember("group_set"))
        content["group_set"] = reply["group_set"];
    if (reply.hasMember("user_profiles") && reply.hasMember("view_profiles") && reply.hasMember("session_profiles")) {
        content["user_profiles"] = reply["user_profiles"];
        for (const char* key : {"view_profiles", "session_profiles"}) {
            const PObject match = MatchOne(view_id, reply[key].asArray());
            // A view without a record of its own gets an empty list: the user
            // update then clears the view's profiles instead of keeping stale
            // ones.
            content[key].asArray() = match["profiles"].asArray();
        }
    }
    return content;
}

int InitHandler::QueryUserInfo(PObject& reply)
{
    Connection connection;
    if (JobConnection(connection) != 0)
        return ERR_SYSTEM;
    const ConnectionInfo& info = GetContext().GetConnectionInfo();
    // A factory of its own: the query is about the account, so it carries the
    // login session but no view or node.
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(info.version_info.build_number);
    factory.SetSession(info.session);
    PObject request;
    factory.BuildProtocol("query_user_info", request);
    request["get_privilege"] = true;
    request["get_groupset"] = true;
    request["get_profile"] = true;
    PObject::array_type views;
    views.push_back(PObject(static_cast<unsigned long long>(GetContext().GetEntry().view_id)));
    request["get_profile_view_filter"] = views;

    PStream stream;
    ProtocolClient client(&stream, connection);
    client.SetAbortFlag(GetAbortFlag());
    // toString masks the login session like every secret-named member.
    LF_DEBUG(kLog, "init-handler(%d): query user request: %s", GetWorkerId(), request.toString().c_str());
    const int rc = client.Request(request, reply, kQueryTimeout);
    if (rc == ERR_INTERRUPTED)
        return rc;
    // The start is retried every few seconds while the server is down: one
    // gate per connection, as each handler is a fresh copy.
    RepeatedFailure& failing = RepeatedFailure::ForKey("query user info on connection " + std::to_string(info.conn_id));
    if (rc < 0) {
        LF_REPEATED(failing, LF_ERROR, kLog, "init-handler(%d): Failed to send/recv query user request. (code: %d)",
                    GetWorkerId(), rc);
        return rc;
    }
    failing.Clear();
    LF_DEBUG(kLog, "init-handler(%d): query user reply: %s", GetWorkerId(), reply.toString().c_str());
    const PObject& answer = reply;
    if (answer.hasMember("error")) {
        LF_ERROR(kLog, "init-handler(%d): Get error response: %s.", GetWorkerId(), answer["error"].toString().c_str());
        return ProtoResp2ErrorCode(answer["error"]["code"].asUInt32());
    }
    return 0;
}

PObject InitHandler::MatchOne(uint64_t view_id, const std::vector<PObject>& records)
{
    for (const PObject& record : records)
        if (record["view_id"].asUInt64() == view_id)
            return record;
    return PObject();
}
