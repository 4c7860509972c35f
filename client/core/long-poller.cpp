// One connection's long poller and the user-information update.
#include "LongPoller.h"

#include <atomic>

#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "RepeatedFailure.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "ServerBackOff.h"

namespace {

const char* const kLog = "long_poller_debug";

// One sink for all pollers of the process, not owned here. It is loaded anew for each event, so a
// replaced sink must outlive a call already under way.
std::atomic<LongPollEvents*> g_events{nullptr};

LongPollEvents* Events()
{
    LongPollEvents* events = g_events.load();
    if (events == nullptr) {
        LF_ERROR(kLog, "No event sink installed; the poller's events are dropped.");
    }
    return events;
}

}  // namespace

void LongPoller::SetEvents(LongPollEvents* events)
{
    g_events.store(events);
}

LongPoller::LongPoller(uint64_t connectionId)
    : connection_id_(connectionId), abort_flag_(0), pending_barrier_(nullptr), running_(1)
{
}

// The caller holds mutex_; client_mutex_ is taken inside it, and Exchange takes that one alone, so
// the order cannot cross. The flag is stored before the wake, so that a request that wakes finds
// it set. Clearing wakes nobody.
void LongPoller::SetAbortLocked(int value)
{
    // Read without the lock by the request in progress.
    __atomic_store_n(&abort_flag_, value, __ATOMIC_SEQ_CST);
    if (value != 0) {
        std::lock_guard<std::mutex> lock(client_mutex_);
        if (client_ != nullptr) {
            client_->Wake();
        }
    }
}

// A session registered twice keeps its entry, and with it its unsubscribed mark. The poll under
// way is not aborted: the session joins the request of a later cycle.
int LongPoller::Register(uint64_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_INFO(kLog, "Register session %llu.", static_cast<unsigned long long>(session));
    if (sessions_.count(session) == 0) {
        Session s;
        s.session_id = session;
        sessions_[session] = s;
    }
    return 0;
}

// The abort ends a poll already waiting on the server, since its request may have been built
// without this session; the next cycle builds a new one.
int LongPoller::Subscribe(uint64_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        LF_WARNING(kLog, "Can't find registered session %llu.", static_cast<unsigned long long>(session));
        return -1;
    }
    LF_DEBUG(kLog, "Subscribe session %llu.", static_cast<unsigned long long>(session));
    it->second.unsubscribed = 0;
    SetAbortLocked(1);
    return 0;
}

// Raises no abort: the mark counts from the next UpdateContext on, and a poll under way keeps the
// session in it.
int LongPoller::Unsubscribe(uint64_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_DEBUG(kLog, "Unsubscribe session %llu.", static_cast<unsigned long long>(session));
    auto it = sessions_.find(session);
    if (it != sessions_.end()) {
        it->second.unsubscribed = 1;
    }
    return 0;
}

bool LongPoller::IsSubscribed(uint64_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session);
    return it != sessions_.end() && it->second.unsubscribed == 0;
}

int LongPoller::Remove(uint64_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_INFO(kLog, "Remove session %llu.", static_cast<unsigned long long>(session));
    sessions_.erase(session);
    SetAbortLocked(1);
    return 0;
}

// The abort and the state change share one hold of mutex_, so NotifyAbortDone cannot clear the
// flag between them and leave a poll running into the pause.
int LongPoller::Pause()
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_INFO(kLog, "Pause long poller for connection %llu.", static_cast<unsigned long long>(connection_id_));
    SetAbortLocked(1);
    return Task::Pause();
}

int LongPoller::Resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_INFO(kLog, "Resume long poller for connection %llu.", static_cast<unsigned long long>(connection_id_));
    SetAbortLocked(0);
    return Task::Resume();
}

int LongPoller::Stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_INFO(kLog, "Stop long poller for connection %llu.", static_cast<unsigned long long>(connection_id_));
    SetAbortLocked(1);
    running_ = 0;
    return Task::Stop();
}

int LongPoller::SetAbort(bool abort)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SetAbortLocked(abort ? 1 : 0);
    return 0;
}

// Raises the abort and asks for a confirmation, which NotifyAbortDone gives when the next cycle
// starts. There is room for one pending barrier, so interrupts must not overlap;
// LongPollManager::Interrupt holds its lock until the wait is over. Without a barrier this is a
// plain abort.
void LongPoller::SetAbort(Barrier* barrier)
{
    std::lock_guard<std::mutex> lock(mutex_);
    LF_INFO(kLog, "Set abort with barrier.");
    SetAbortLocked(1);
    if (barrier != nullptr) {
        // The count goes up before mutex_ is released, so the poller cannot signal a barrier that
        // does not yet expect it.
        barrier->Increase(GetId());
        pending_barrier_ = barrier;
        Wake();
    }
}

// The pointer is dropped with the signal because the barrier sits on the interrupter's stack and
// may be gone right after. The flag is cleared with or without a barrier, or one abort would cut
// short the later polls as well.
void LongPoller::NotifyAbortDone()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_barrier_ != nullptr) {
        pending_barrier_->Signal(GetId());
        pending_barrier_ = nullptr;
        LF_INFO(kLog, "Abort done.");
    }
    SetAbortLocked(0);
}

// Each cycle confirms a pending interrupt, takes a snapshot of the sessions, and then polls, or
// pulls where the server has no long poll or the poll failed. The thread ends when running_ is 0
// or the state is STOPPED.
void LongPoller::DoTask()
{
    LF_INFO(kLog, "Long poller (%d) for connection %llu is up.", GetId(),
            static_cast<unsigned long long>(connection_id_));
    error_handler_.SetTaskId(GetId());
    error_handler_.SetAbortFlag(&abort_flag_);
    while (true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (running_ != 1) {
                break;
            }
        }
        // The context goes first, so that this thread holds no registry entries of the old cycle
        // once the barrier is signalled. The flag is cleared before the state is read: a pause
        // that comes in between shows in the state, and a later one raises the flag again.
        context_.Clear();
        NotifyAbortDone();
        const int state = GetState();
        // A paused poller keeps cycling, so it still confirms an interrupt at the top of each
        // pass.
        if (state == PAUSED) {
            ForceSleep(1);
            continue;
        }
        if (state == STOPPED) {
            break;
        }
        if (UpdateContext() < 0) {
            WaitUnlessAborted(std::chrono::seconds(1));
            continue;
        }
        if (!IsSupportLongPoll()) {
            LF_DEBUG(kLog, "Connection %llu doesn't support long poll, fallback to pull event.",
                     static_cast<unsigned long long>(connection_id_));
            FallBackPullEvent();
            WaitUnlessAborted(std::chrono::seconds(5));
            continue;
        }
        const int result = LongPollEvent();
        if (result < 0) {
            LF_REPEATED(poll_failure_, LF_ERROR, kLog,
                        "Failed to long poll event for connection %llu, fallback to pull event. (code: %d)",
                        static_cast<unsigned long long>(connection_id_), result);
            HandleError(result);
            FallBackPullEvent();
            // 3 s, or while the server cannot be reached, until the next
            // round of tries of its outage, with the workers' tries.
            WaitUnlessAborted(ServerBackOff::Instance().PauseAfterFailure(connection_id_));
            continue;
        }
        poll_failure_.Clear();
        // A 0 from LongPollEvent also covers an aborted poll. With the flag up the pause is
        // skipped, so after Subscribe the next request goes out at once; otherwise a server that
        // answers immediately is polled about every 3 s.
        if (__atomic_load_n(&abort_flag_, __ATOMIC_SEQ_CST) == 1) {
            continue;
        }
        LF_DEBUG(kLog, "Long poll for connection %llu successed.", static_cast<unsigned long long>(connection_id_));
        WaitUnlessAborted(std::chrono::seconds(3));
    }
    LF_INFO(kLog, "Long poller for connection %llu is down.", static_cast<unsigned long long>(connection_id_));
}

// Must be called without mutex_, since the test takes it. SetAbort with a barrier wakes the thread
// to have the test made again.
void LongPoller::WaitUnlessAborted(std::chrono::milliseconds pause)
{
    // An interrupt (a pause, a reload) waits on the barrier that the next
    // cycle's start signals: it must not also wait out the pause between
    // cycles, which a control request would otherwise do at every step while
    // the server is down. A bare abort does not end the pause: the pull
    // handler subscribes a session again after every pull that finds it up
    // to date, and on a server without long polls that pull is the cycle's
    // own, so ending the pause on it would pull without rest.
    WaitUnless(pause, [this] { return InterruptPending(); });
}

bool LongPoller::InterruptPending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_barrier_ != nullptr;
}

// Copies under mutex_ what the poll needs, so the network part runs without the lock. Paused and
// unsubscribed sessions are passed over: of three sessions, one paused and one awaiting its pull,
// one is polled. A session the registry does not know, or whose sync id cannot be read, fails the
// whole cycle with -1; what was copied until then is cleared at the next one. With every session
// passed over the result is still 0.
int LongPoller::UpdateContext()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const unsigned long long id = connection_id_;
    LF_DEBUG(kLog, "Update Context for connection %llu.", id);
    Connection connection;
    if (ConnectionManager::getInstance()->get(connection_id_, connection) < 0) {
        LF_ERROR(kLog, "Invalid connection id: %llu", id);
        return -1;
    }
    Registry* registry = Registry::getInstance();
    if (registry->GetAcitveSessionCount(connection_id_) == 0) {
        LF_DEBUG(kLog, "No active session.");
        return -1;
    }
    for (auto& item : sessions_) {
        const unsigned long long session = item.first;
        Registry::Entry entry;
        if (registry->Find(item.first, entry) != 1) {
            LF_WARNING(kLog, "Invalid session id: %llu", session);
            return -1;
        }
        if (entry.paused) {
            LF_DEBUG(kLog, "session %llu is paused.", session);
            continue;
        }
        if (item.second.unsubscribed == 1) {
            LF_DEBUG(kLog, "session %llu is unsubscribed.", session);
            continue;
        }
        uint64_t syncId = 0;
        if (!entry.event_db || entry.event_db->getSyncId(syncId) < 0) {
            LF_ERROR(kLog, "Failed to get current sync id of session %llu.", session);
            return -1;
        }
        Session s;
        s.session_id = item.first;
        s.sync_id = syncId;
        // Only the copy is marked; the entry in sessions_ stays subscribed until Unsubscribe is
        // called for it.
        s.unsubscribed = 1;
        s.entry = entry;
        context_.sessions.push_back(s);
    }
    context_.connection = connection;
    return 0;
}

int LongPoller::BuildNumber() const
{
    return context_.connection.getConnectionInfo().version_info.build_number;
}

// Reads context_, so it holds only after UpdateContext has succeeded in this cycle. The limit is
// inclusive: a build equal to kLastBuildWithoutLongPoll is pulled, the one after it is polled.
bool LongPoller::IsSupportLongPoll() const
{
    if (BuildNumber() <= kLastBuildWithoutLongPoll) {
        LF_DEBUG(kLog, "Server version %ld is not support long poll protocol.", static_cast<long>(BuildNumber()));
        return false;
    }
    return true;
}

bool LongPoller::IsSupportUpdateConnectionInfo() const
{
    if (BuildNumber() <= kLastBuildWithoutUserUpdate) {
        LF_DEBUG(kLog, "Server version %ld is not support update connection info.", static_cast<long>(BuildNumber()));
        return false;
    }
    return true;
}

// A -1 from LongPoll becomes 0, so DoTask neither reports an error nor falls back. A -1 from
// ProcessResponse is passed on: there a reply has arrived that may hold changes, and the fallback
// pull still asks for them.
int LongPoller::LongPollEvent()
{
    PObject response;
    const int rc = LongPoll(response);
    if (rc == -1) {
        return 0;
    }
    if (rc < 0) {
        return rc;
    }
    return ProcessResponse(response);
}

// Runs on the poller's thread without mutex_, so control calls get through while the server holds
// the request. client_ is set for the length of Request alone.
int LongPoller::Exchange(const PObject& request, PObject& response, int timeout)
{
    PStream stream;
    ProtocolClient client(&stream, context_.connection);
    client.SetAbortFlag(&abort_flag_);
    // SetAbortLocked wakes it: the poll the server holds waits on its socket
    // alone.
    client.SetWakesOnAbort(true);
    {
        std::lock_guard<std::mutex> lock(client_mutex_);
        client_ = &client;
    }
    const int rc = client.Request(request, response, timeout);
    {
        // client is local: unless the pointer is cleared under the lock, SetAbortLocked could wake
        // an object already destroyed.
        std::lock_guard<std::mutex> lock(client_mutex_);
        client_ = nullptr;
    }
    return rc;
}

int LongPoller::LongPoll(PObject& response)
{
    ProtocolFactory factory;
    factory.SetSession(context_.connection.getConnectionInfo().session);
    PObject request;
    factory.BuildProtocol("long_poll", request);
    request["timeout"] = kServerTimeout;
    PObject& subscribe = request["subscribe"];
    // Made an array before the loop, so that a context without sessions sends an empty list.
    subscribe = PObject::array_type();
    for (const Session& s : context_.sessions) {
        LF_DEBUG(kLog, "Long pull session %llu (view: %llu, path: %s) since sync id %llu.",
                 static_cast<unsigned long long>(s.session_id), static_cast<unsigned long long>(s.entry.view_id),
                 s.entry.remote_path.c_str(), static_cast<unsigned long long>(s.sync_id));
        PObject element;
        element["sync_id"] = static_cast<unsigned long long>(s.sync_id);
        element["path"] = s.entry.remote_path;
        element["view_id"] = static_cast<unsigned long long>(s.entry.view_id);
        element["node_id"] = static_cast<unsigned long long>(s.entry.node_id);
        element["recursive"] = s.entry.recursive;
        subscribe.asArray().push_back(element);
    }
    request["profile_digest"] = ustring(profile_digest_);
    LF_DEBUG(kLog, "Long pull request: %s", request.toString().c_str());
    const int rc = Exchange(request, response, kReplyTimeout);
    LF_DEBUG(kLog, "Long pull response: %s", response.toString().c_str());
    if (rc == -1) {
        return -1;
    }
    if (rc < 0) {
        // The reason once per spell of failures; the cycle's own line is
        // rate-limited.
        if (!poll_failure_.Active())
            LF_ERROR(kLog, "Failed to send/recv long poll request. (code: %d)", rc);
        return rc;
    }
    if (response.hasMember("error")) {
        LF_ERROR(kLog, "Get error response: %s.", response["error"].toString().c_str());
        return ProtoResp2ErrorCode(response["error"]["code"].asUInt32());
    }
    return 0;
}

// User information is fetched once per reply and handed on per session; then the changed views are
// pulled. With changes [7, 9], two sessions on view 7 and one on view 9, there is one query and
// three pulls. A reply without a changes array gives -3, and a failed query returns before
// anything is issued.
int LongPoller::ProcessResponse(PObject& response)
{
    if (!response.hasMember("changes") || !response["changes"].isArray()) {
        LF_ERROR(kLog, "Invalid long poll response. (response: %s)", response.toString().c_str());
        return -3;
    }
    const PObject::array_type changes = response["changes"].asArray();
    const bool profileChanged = response.hasMember("profile_changed") && response["profile_changed"].asBool();
    const bool userUpdates = IsSupportUpdateConnectionInfo();
    PObject info;
    if (userUpdates && (!changes.empty() || profileChanged)) {
        const int rc = QueryUserInfo(info);
        if (rc < 0) {
            return rc;
        }
    }
    Registry* registry = Registry::getInstance();
    // A profile change concerns the whole connection, so its sessions are looked up by connection
    // alone. On a server without user updates info is empty and UpdateUser sends nothing.
    if (profileChanged) {
        Registry::SearchCriteria all;
        all.conn_id = connection_id_;
        std::vector<Registry::Entry> entries;
        registry->Find(all, entries);
        for (const Registry::Entry& e : entries) {
            UpdateUser(e.sess_id, e.view_id, info);
        }
        // Stored only after the query has succeeded: kept earlier, a failed query would leave the
        // next poll naming a profile whose content was never fetched.
        profile_digest_ = response.hasMember("profile_digest") ? response["profile_digest"].asString().c_str() : "";
    }
    for (const PObject& change : changes) {
        const unsigned long long view = change.asUInt64();
        Registry::SearchCriteria criteria;
        criteria.conn_id = connection_id_;
        criteria.view_id = view;
        std::vector<Registry::Entry> entries;
        registry->Find(criteria, entries);
        if (entries.empty()) {
            LF_WARNING(kLog, "Can't find session id by view id %llu.", view);
        }
        for (const Registry::Entry& e : entries) {
            if (userUpdates) {
                UpdateUser(e.sess_id, view, info);
            }
            LF_DEBUG(kLog, "Session %llu has events, asking syncer to pull them.",
                     static_cast<unsigned long long>(e.sess_id));
            IssuePull(e.sess_id);
        }
    }
    return 0;
}

// The mark comes before the event. The pull handler subscribes the session again once it is up to
// date; were the order reversed, a quick pull could do so first and this mark would then keep the
// session out of later polls. Until then UpdateContext passes it over, so the cycles do not pile
// up pulls.
void LongPoller::IssuePull(uint64_t session)
{
    Unsubscribe(session);
    if (LongPollEvents* events = Events()) {
        events->IssueSyncerPullEvent(session, 0, false, false);
    }
}

void LongPoller::FallBackPullEvent()
{
    for (const Session& s : context_.sessions) {
        IssuePull(s.session_id);
    }
}

// error_handler_ sorts the code into a type and an action. Connection errors go to the sink, with
// session 0 as no single session is concerned; session errors are only logged.
int LongPoller::HandleError(int code)
{
    LF_DEBUG(kLog, "HandleError: %d.", code);
    DaemonErrorHandler::ErrorType type = DaemonErrorHandler::ERROR_TYPE_NONE;
    DaemonErrorHandler::ErrorAction action = DaemonErrorHandler::ERROR_ACTION_NONE;
    error_handler_.HandleError(code, context_.connection, type, action);
    if (type == DaemonErrorHandler::ERROR_TYPE_CONNECTION) {
        if (LongPollEvents* events = Events()) {
            events->ReportConnectionErrorToUI(context_.connection.getConnectionInfo().conn_id, 0, code, &abort_flag_);
        }
    } else if (type == DaemonErrorHandler::ERROR_TYPE_SESSION) {
        LF_DEBUG(kLog, "Long poller catched a session-related error '%s' (%d) (ignoring).", GetErrorString(code), code);
    }
    return action;
}

// ---- user-information update ---------------------------------------------------

int LongPoller::QueryUserInfo(PObject& info)
{
    // Fills info with the raw reply, which BuildUserUpdate later cuts down per session. It goes
    // through Exchange like the poll, so an abort reaches it too; -1 is returned without an error
    // line.
    ProtocolFactory factory;
    factory.SetSession(context_.connection.getConnectionInfo().session);
    PObject request;
    factory.BuildProtocol("query_user_info", request);
    request["get_privilege"] = true;
    request["get_groupset"] = true;
    request["get_profile"] = true;
    // Without sessions the filter is left out altogether rather than sent empty.
    if (!context_.sessions.empty()) {
        PObject& views = request["get_profile_view_filter"];
        views = PObject::array_type();
        for (const Session& s : context_.sessions) {
            views.asArray().push_back(PObject(static_cast<unsigned long long>(s.entry.view_id)));
        }
    }
    LF_DEBUG(kLog, "Query user request: %s", request.toString().c_str());
    const int rc = Exchange(request, info, 90);
    LF_DEBUG(kLog, "Query user response: %s", info.toString().c_str());
    if (rc == -1) {
        return -1;
    }
    if (rc < 0) {
        LF_ERROR(kLog, "Failed to send/recv query user request. (code: %d)", rc);
        return rc;
    }
    if (info.hasMember("error")) {
        LF_ERROR(kLog, "Get error response: %s.", info["error"].toString().c_str());
        return ProtoResp2ErrorCode(info["error"]["code"].asUInt32());
    }
    return 0;
}

// The first element with the view wins; elements that are not maps or have no view_id are passed
// over. Without a match, or when elements is no array, the result is a default PObject, which the
// caller tells by isMap.
PObject LongPoller::MatchOne(uint64_t view, const PObject& elements)
{
    if (elements.isArray()) {
        for (const PObject& e : elements.asArray()) {
            if (e.isMap() && e.hasMember("view_id") && e["view_id"].asUInt64() == view) {
                return e;
            }
        }
    }
    return PObject();
}

// Copies the reply in three groups, each whole or not at all: is_admin with uid, the group set,
// and the three profile lists. A reply with group_set alone gives one key; one with user_profiles
// but no session_profiles gives no profile keys.
PObject LongPoller::BuildUserUpdate(uint64_t view, const PObject& reply)
{
    PObject content;
    if (!reply.isMap()) {
        return content;
    }
    if (reply.hasMember("is_admin_group") && reply.hasMember("uid")) {
        content["is_admin"] = reply["is_admin_group"];
        content["uid"] = reply["uid"];
    }
    if (reply.hasMember("group_set")) {
        content["group_set"] = reply["group_set"];
    }
    if (reply.hasMember("user_profiles") && reply.hasMember("view_profiles") && reply.hasMember("session_profiles")) {
        content["user_profiles"] = reply["user_profiles"];
        auto profiles = [view](const PObject& elements) {
            const PObject match = MatchOne(view, elements);
            if (match.isMap() && match.hasMember("profiles") && match["profiles"].isArray()) {
                return match["profiles"];
            }
            // A view without a match gets an empty list, not a missing key: for view 7 and lists
            // that name only view 9, view_profiles and session_profiles are both [].
            PObject empty;
            empty = PObject::array_type();
            return empty;
        };
        content["view_profiles"] = profiles(reply["view_profiles"]);
        content["session_profiles"] = profiles(reply["session_profiles"]);
    }
    return content;
}

// Sends nothing when no group was complete. isMap is tested first because content is then still a
// default PObject, with no map to look into.
void LongPoller::UpdateUser(uint64_t session, uint64_t view, const PObject& info)
{
    const PObject content = BuildUserUpdate(view, info);
    if (content.isMap() && !content.asMap().empty()) {
        if (LongPollEvents* events = Events()) {
            events->IssueSyncerUserUpdateEvent(session, content);
        }
    }
}
