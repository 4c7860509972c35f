// The pull of the server's change feed.
#include "PullEventHandler.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include "ConfinedPath.h"
#include "DaemonErrorHandler.h"
#include "ErrorCodes.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "FilterUtils.h"
#include "LongPollManager.h"
#include "Logger.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "UserStanding.h"
#include "handlers/ErrorHandler.h"

namespace {

// Carries out one pull of a session's change feed and turns the reply into queued file events.
// Handle runs the steps in order: wait until the previous batch is applied, settle the sync id to
// pull from, ask the server, store the user data in the reply, reload profiles if they differ,
// then sort the records. The event's "next_sync_id" is the shared state: PrepareNextSyncId may
// rewrite it, and the request and the up-to-date test read it. Each reply with a new id leads to
// another pull event, until the id stops moving and the session is subscribed to long polling.
const char kLog[] = "worker_debug";
const int kOneWayUpload = 1;

// The value sent for one part of a record: an object holding just offset 0. PullEventFromServer
// puts it under four keys, and BuildEvent looks for the same four in the records.
PObject OffsetZero()
{
    PObject part;
    part["offset"] = 0;
    return part;
}

}  // namespace

EventHandler* PullEventHandler::Clone()
{
    PullEventHandler* copy = new PullEventHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

// Gives a reference into the context's event, not a copy, so a sync id written by
// PrepareNextSyncId is what the later steps read.
PullEvent& PullEventHandler::Event()
{
    PullEvent* event = dynamic_cast<PullEvent*>(GetContext().GetEvent().GetEvent());
    // The dispatcher makes this handler for pull events only.
    if (event == nullptr)
        throw std::logic_error("pull event handler given another event");
    return *event;
}

// Returns 0 when the event is done with, whether it was pulled, dropped or ignored, and a negative
// code from a failed request or profile reload before any record is queued.
int PullEventHandler::Handle()
{
    const Registry::Entry& entry = GetContext().GetEntry();
    const unsigned long long session = entry.sess_id;
    // Called for its check alone: a wrong event type throws here, before any of the early returns
    // below.
    Event();
    if (entry.paused) {
        LF_INFO(kLog, "[INFO] pullevent-handler(%d): session '%llu' is paused, ignore pull event this time.\n",
                GetWorkerId(), session);
        return 0;
    }
    // The event's sync id is the end of the previous batch, and PrepareNextSyncId stores it. The
    // count must therefore reach zero first: stored while events are still queued, the id would
    // make a restart skip them.
    const int pending = EventManager::getInstance()->GetServerEventCount(session);
    if (pending > 0) {
        LF_DEBUG(kLog, "pullevent-handler(%d): session '%llu' still has %d server events. wait for it.",
                 GetWorkerId(), session, pending);
        // The next batch is asked for as soon as this one is applied, not
        // after the error table's retry pause: with batches of 200 small
        // files that pause was most of a catch-up's time.
        EventContext& context = GetContext();
        // True means the batch was applied in time, and this same call goes on to pull. False
        // means a timeout or an abort, told apart below because the timeout alone sets an error
        // action.
        if (!EventManager::getInstance()->WaitForServerEvents(
                session, std::chrono::milliseconds(ErrorHandler::kRedoDelayMsec),
                [&context] { return context.IsAborted(); })) {
            if (!context.IsAborted()) {
                // Waited no longer than the pause it replaces, so that the
                // session's other syncer events get their turn and a stop
                // is not held up; queued again at once to go on waiting.
                LF_DEBUG(kLog, "pullevent-handler(%d): session '%llu' is still applying its batch, pull later.",
                         GetWorkerId(), session);
                SetErrorAction(DaemonErrorHandler::ERROR_ACTION_REDO_NOW);
            }
            return ERR_INTERRUPTED;
        }
    }
    if (entry.sync_direction == kOneWayUpload) {
        LF_DEBUG(kLog, "pullevent-handler(%d): session '%llu' only uploads, drop the pull event.", GetWorkerId(),
                 session);
        return 0;
    }
    // Must come after the wait above and before the request, which reads the id this step leaves
    // in the event.
    PrepareNextSyncId();
    PObject reply;
    int rc = PullEventFromServer(reply);
    if (rc < 0)
        return rc;
    // The user data is stored before the profile test and before the records, so it is kept even
    // when a failed profile reload ends this call.
    ReloadGroupSet(reply);
    ReloadSuperNode(reply);
    if (IsProfileChanged(reply)) {
        // The batch waits for the new profiles: the redo pulls it again.
        rc = ReloadProfile();
        if (rc < 0)
            return rc;
    }
    return ProcessPulledEvents(reply);
}

// Leaves the larger of the event's id and the stored one in both places where it can. With 100
// stored and 120 in the event, the database is raised to 120; with 120 stored and 100 in the
// event, the event is set to 120. A failure is logged and the result is still 0.
int PullEventHandler::PrepareNextSyncId()
{
    PObject& content = Event().GetContent();
    const unsigned long long session = GetContext().GetEntry().sess_id;
    uint64_t stored = 0;
    FileEventDB* db = GetContext().GetEventDatabase();
    if (db == nullptr || db->getSyncId(stored) < 0) {
        LF_ERROR(kLog, "pullevent-handler(%d): Failed to get sync id from db, Starts from 0.", GetWorkerId());
        // Reset because a failed read may not have left the variable at 0. The event's own id
        // still wins below if it is above 0.
        stored = 0;
    }
    const uint64_t next = content["next_sync_id"].asUInt64();
    if (next > stored) {
        LF_INFO(kLog, "pullevent-handler(%d): Set session %llu's sync_id to %llu.", GetWorkerId(), session,
                static_cast<unsigned long long>(next));
        if (db == nullptr || db->raiseSyncId(next) < 0)
            // Not stored: the database keeps the older id, so a restart
            // pulls that batch again (its echoes are skipped) rather than
            // losing one.
            LF_ERROR(kLog, "pullevent-handler(%d): Failed to set sync id %llu of session %llu.", GetWorkerId(),
                     static_cast<unsigned long long>(next), session);
    } else {
        LF_DEBUG(kLog, "pullevent-handler(%d): session %llu pulls from the stored sync id %llu (event: %llu).",
                 GetWorkerId(), session, static_cast<unsigned long long>(stored),
                 static_cast<unsigned long long>(next));
        // Written back into the event, since PullEventFromServer and ProcessPulledEvents take the
        // starting id from there.
        content["next_sync_id"] = static_cast<unsigned long long>(stored);
    }
    return 0;
}

// Builds the request from the session's entry and connection, sends it and fills the reply. A
// transport failure returns the client's negative code; an "error" in a reply that did arrive is
// mapped to an error code.
int PullEventHandler::PullEventFromServer(PObject& reply)
{
    const Registry::Entry& entry = GetContext().GetEntry();
    const ConnectionInfo& info = GetContext().GetConnectionInfo();
    const unsigned long long sync_id = Event().GetContent()["next_sync_id"].asUInt64();
    Connection connection;
    if (JobConnection(connection) != 0)
        return ERR_SYSTEM;
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(info.version_info.build_number);
    factory.SetSession(info.session);
    factory.SetViewId(entry.view_id);
    PObject request;
    factory.BuildProtocol("pull_event", request);
    request["sync_id"] = sync_id;
    request["path"] = entry.remote_path;
    request["recursive"] = entry.recursive;
    for (const char* part : {"file", "mtime", "mac_attribute", "exec_bit"})
        request[part] = OffsetZero();
    LF_DEBUG(kLog, "pullevent-handler(%d): Pull event by session %llu (%llu:%s) since %llu", GetWorkerId(),
             static_cast<unsigned long long>(entry.sess_id), static_cast<unsigned long long>(entry.view_id),
             entry.remote_path.c_str(), sync_id);

    PStream stream;
    ProtocolClient client(&stream, connection);
    client.SetAbortFlag(GetAbortFlag());
    // File bodies that come with a reply are received in the working directory, apart from the
    // files being synced.
    client.SetReceiveLocation(GetContext().GetWorkingDirectory());
    int rc = client.Request(request, reply, kRequestTimeout);
    if (rc < 0)
        return rc;
    // Read through a const view, so that looking for a missing key does not add it to the reply.
    const PObject& answer = reply;
    if (answer.hasMember("error")) {
        LF_ERROR(kLog, "pullevent-handler(%d): PullEvent response: %s.", GetWorkerId(),
                 answer["error"].toString().c_str());
        rc = ProtoResp2ErrorCode(answer["error"]["code"].asUInt32());
    }
    LF_DEBUG(kLog, "pullevent-handler(%d): pull_event reply: %s", GetWorkerId(), answer.toString().c_str());
    return rc;
}

// Each of the three keys is optional, and one the reply lacks causes no store. Without a database
// there is nowhere to keep them, which is not an error.
int PullEventHandler::ReloadGroupSet(PObject& reply)
{
    if (GetContext().GetEventDatabase() == nullptr)
        return 0;
    const PObject& answer = reply;
    UserStanding standing(*this, "pullevent-handler");
    if (answer.hasMember("is_admin"))
        standing.StoreAdmin(answer["is_admin"]);
    if (answer.hasMember("uid"))
        standing.StoreUid(answer["uid"]);
    if (answer.hasMember("group"))
        standing.StoreGroupSet(answer["group"]);
    return 0;
}

int PullEventHandler::ReloadSuperNode(PObject& reply)
{
    const PObject& answer = reply;
    if (answer.hasMember("super_node"))
        UserStanding(*this, "pullevent-handler").StoreSuperNode(answer["super_node"]);
    return 0;
}

// A reply with neither list says nothing about profiles and counts as unchanged. If one list is
// present, both are compared.
bool PullEventHandler::IsProfileChanged(const PObject& reply)
{
    if (!reply.hasMember("profile_list") && !reply.hasMember("on_write_profile_list"))
        return false;
    const PObject* profiles = reply.hasMember("profile_list") ? &reply["profile_list"] : nullptr;
    const PObject* on_write = reply.hasMember("on_write_profile_list") ? &reply["on_write_profile_list"] : nullptr;
    // The lists are hashed apart and joined in a fixed order; a list the reply lacks goes in as a
    // null pointer.
    const std::string server = UserStanding::HashGroup({profiles}) + UserStanding::HashGroup({on_write});
    return UserStanding(*this, "pullevent-handler").ProfilesDiffer(server);
}

int PullEventHandler::ReloadProfile()
{
    return UserStanding(*this, "pullevent-handler").ReloadProfile();
}

// Accepts "/" or a rooted path whose names are all non-empty and neither "." nor "..". So
// "/a/../b" and "/a//b" are refused, while "/..a" passes, because whole names are compared.
bool PullEventHandler::IsSafeEventPath(const ustring& path)
{
    if (!ustring::is_valid(path))
        return false;
    // A ustring ends at its first NUL, so no NUL can hide a name here.
    const std::string text(path.c_str());
    if (text.empty() || text[0] != '/')
        return false;
    // Needs its own case: the loop would find an empty name after the slash and refuse the
    // session's top folder.
    if (text == "/")
        return true;
    size_t start = 1;
    // The "<=" lets the loop run once more after a trailing slash. For "/a/" of size 3, start
    // becomes 3, the name there is empty and the path is refused.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        // An empty name is a "/" inside a name (or a doubled separator).
        if (name.empty() || name == "." || name == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Returns an empty handle for a refused path, owner or mode, and the caller must test for it.
// Optional parts are set only if the record has them.
EventHandle PullEventHandler::BuildEvent(const PObject& record, unsigned long long session)
{
    const ustring path = record["path"].asString();
    if (!record["path"].isString() || !IsSafeEventPath(path))
        return EventHandle();
    // Cut to 32 bits, an owner of 2^32 would be root's 0.
    const PObject& perm = record["unix_perm"];
    for (const char* key : {"uid", "gid", "mode"}) {
        if (perm.hasMember(key) && !UserStanding::IsUInt32(perm[key]))
            return EventHandle();
    }
    // A record without "is_removed" reads as false and becomes an add event, which stands for
    // changed items as well as new ones.
    FileEvent* event = record["is_removed"].asBool() ? static_cast<FileEvent*>(new FileRemoveEvent(path))
                                                     : static_cast<FileEvent*>(new FileAddEvent(path));
    // The raw pointer still refers to the object in the handle, so the setters below fill the
    // event that is returned.
    EventHandle handle(event);
    event->SetSession(session);
    event->SetFileType(RecordFileType(record));
    event->SetSyncId(record["sync_id"].asUInt64());
    event->SetMaxSyncId(record["max_id"].asUInt64());
    if (record.hasMember("file")) {
        event->SetFileHash(record["file"]["hash"].asString());
        event->SetFileSize(record["file"]["size"].asUInt64());
    }
    if (record.hasMember("mtime"))
        event->SetFileMTime(record["mtime"]["mtime"].asUInt32());
    if (record.hasMember("mac_attribute")) {
        event->SetEaHash(record["mac_attribute"]["hash"].asString());
        event->SetEaSize(record["mac_attribute"]["size"].asUInt64());
    }
    if (record.hasMember("exec_bit"))
        event->SetExecutionBit(record["exec_bit"]["exec_bit"].asUInt32());
    if (record.hasMember("unix_perm")) {
        const PObject& p = record["unix_perm"];
        FileEvent::UnixMode mode;
        mode.SetUid(p["uid"].asUInt32());
        mode.SetGid(p["gid"].asUInt32());
        mode.SetMode(p["mode"].asUInt32());
        event->SetUnixMode(mode);
    }
    if (record.hasMember("vantrel_acl")) {
        FileEvent::VantAcl acl;
        acl.SetAcl(record["vantrel_acl"]["acl"].asString(), record["vantrel_acl"]["hash"].asString());
        event->SetVantAcl(acl);
    }
    if (record.hasMember("share_priv")) {
        const PObject& s = record["share_priv"];
        FileEvent::SharePrivilege priv;
        priv.SetDisabled(s["disabled"].asInt64() != 0);
        priv.SetDenyList(s["deny_list"].asString());
        priv.SetRoList(s["ro_list"].asString());
        priv.SetRwList(s["rw_list"].asString());
        priv.SetHash(s["hash"].asString());
        event->SetSharePrivilege(priv);
    }
    if (record.hasMember("rename")) {
        FileEvent::RemoteRename rename;
        rename.SetOpt(record["rename"]["opt"].asString());
        event->SetRemoteRename(rename);
    }
    return handle;
}

// Sorts each record by what the database holds at its path: queue it, or skip it as refused,
// outdated or an echo. The two flags travel with each follow-up pull, so a postponed rescan is
// issued only once the feed has nothing more.
int PullEventHandler::ProcessPulledEvents(const PObject& reply)
{
    const PObject& content = Event().GetContent();
    const Registry::Entry& entry = GetContext().GetEntry();
    const unsigned long long session = entry.sess_id;
    const unsigned long long next = reply["next_sync_id"].asUInt64();
    const bool rescan_later = content["rescan_later"].asBool();
    const bool merge_mode = content["merge_mode"].asBool();
    // An unmoved id means nothing new: a pull since 140 answered with 140 ends the chain, while
    // 180 has the records handled and a pull from 180 issued.
    if (content["next_sync_id"].asUInt64() == next) {
        LF_DEBUG(kLog, "pullevent-handler(%d): session #%llu is up-to-date at sync id %llu.", GetWorkerId(), session,
                 next);
        if (rescan_later) {
            LF_INFO(kLog, "[INFO] pullevent-handler(%d): session #%llu is up-to-date, issue rescan\n", GetWorkerId(),
                    session);
            Registry::Entry copy = entry;
            ReplaceFilter(copy, true);
            IssueRescanEvent(session, "/", merge_mode);
        }
        // Done only here, because the other way out issues a pull event that keeps the session
        // going.
        LongPollManager::GetInstance()->Subscribe(entry.conn_id, session);
        return 0;
    }

    FileEventDB* db = GetContext().GetEventDatabase();
    const PObject::array_type& records = reply["event_list"].asArray();
    for (const PObject& record : records) {
        EventHandle handle = BuildEvent(record, session);
        if (handle.GetEvent() == nullptr) {
            // Never queued: a path outside the session folder would be
            // written or deleted by the download and remove handlers.
            if (!IsSafeEventPath(record["path"].asString()))
                LF_WARNING(kLog, "pullevent-handler(%d): refused event record with a bad path: %s", GetWorkerId(),
                           record["path"].toString().c_str());
            else
                LF_WARNING(kLog, "pullevent-handler(%d): refused event record with a bad owner or mode: %s",
                           GetWorkerId(), record["unix_perm"].toString().c_str());
            continue;
        }
        // The cast holds because BuildEvent makes nothing but FileRemoveEvent and FileAddEvent,
        // both of them FileEvents.
        FileEvent& event = *static_cast<FileEvent*>(handle.GetEvent());
        const ustring path = event.GetPath();
        if (ConfinedPath::RefuseWorkingFolderPath(path, "pullevent-handler"))
            continue;
        DBFileInfo known;
        // 1 means a record exists and 0 that there is none. Anything else, including the -1 for no
        // database, means it is unknown.
        const int found = db != nullptr ? db->getEventInfo(path, known) : -1;
        if (found == 1) {
            // The engine's own removal, or its own change of an item of
            // another type, reported back: what is recorded at the path now
            // came after it (an item moved or made there since), so the echo
            // must not remove or change it, whatever its sync id says.
            // The record's type numbers are the event's.
            const bool otherItem = record["is_removed"].asBool() ||
                                   static_cast<int>(event.GetFileType()) != static_cast<int>(known.fileType);
            // Tested before the ids are compared: if our removal comes back with id 51 and the new
            // item's record has 40, the comparison below would queue the removal against the new
            // item.
            if (otherItem && IsEventServerEcho(record)) {
                LF_INFO(kLog,
                        "[INFO] pullevent-handler(%d): Server event [%s] is the echo of our own change to an item "
                        "no longer there (event sync id: %llu, db sync id: %llu), keep the record.\n",
                        GetWorkerId(), path.c_str(), event.GetSyncId(),
                        static_cast<unsigned long long>(known.syncID));
                continue;
            }
            // Strictly greater: with 120 recorded, 121 is queued, but 120 is already applied and
            // is skipped.
            if (event.GetSyncId() > known.syncID) {
                EventManager::getInstance()->PushServerEvent(handle);
                continue;
            }
            LF_INFO(kLog,
                    "[INFO] pullevent-handler(%d): File [%s] is already up-to-date (server echo, event sync id: "
                    "%llu, db sync id: %llu).\n",
                    GetWorkerId(), path.c_str(), event.GetSyncId(), static_cast<unsigned long long>(known.syncID));
            // A filtered record the local file outdates goes; most echoes
            // have none, and a look at the table spares them the file's
            // examination and a write.
            std::vector<FilteredEvent> filtered;
            // A failed lookup counts as "there may be one", so the cleanup is still tried.
            if (db->getServerFilteredEvent(FilteredEvent::FILTER_ANY, path, 0, filtered) != 0 || !filtered.empty()) {
                _FILE_INFO_tag local;
                // The top folder is the local path itself; adding "/" to it would leave a trailing
                // slash.
                const ustring local_path = path == ustring("/") ? entry.local_path : entry.local_path + path;
                if (FSStat(local_path, local, false) == 0 && local.isExist)
                    db->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, path, 0);
            }
        } else if (found == 0) {
            const bool echo = IsEventServerEcho(record);
            if (echo)
                LF_INFO(kLog, "pullevent-handler(%d): Server echo event [%s] and cannot find db record, do not push "
                              "event",
                        GetWorkerId(), path.c_str());
            if (record["is_removed"].asBool()) {
                LF_INFO(kLog,
                        "[INFO] pullevent-handler(%d): Server delete event [%s] and cannot find db record (server "
                        "fake)\n",
                        GetWorkerId(), path.c_str());
                // Nothing is recorded to remove, so only the filtered records go. The database
                // pointer is not null here, as a result of 0 can only have come from it.
                db->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, path, FileEventDB::COND_SUBTREE);
            } else if (!echo) {
                EventManager::getInstance()->PushServerEvent(handle);
            }
        } else {
            // With nothing to compare against, the event is queued, even an echo, rather than risk
            // losing a change.
            EventManager::getInstance()->PushServerEvent(handle);
        }
    }
    // Comes after the records are queued, so the next Handle finds them pending and waits. It is
    // issued even if every record was skipped; otherwise the session would have neither a pull nor
    // a subscription to move it on.
    IssueSyncerPullEvent(session, next, rescan_later, merge_mode);
    return 0;
}

// Compares the committer's session with that of the connection, not with the local session number.
// A record that does not name its committer's session counts as someone else's change.
bool PullEventHandler::IsEventServerEcho(const PObject& record)
{
    if (!record.hasMember("committer") || !record["committer"].hasMember("session_id"))
        return false;
    if (record["committer"]["session_id"].asString() != GetContext().GetConnectionInfo().session)
        return false;
    LF_INFO(kLog, "pullevent-handler(%d): server echo: sync id %llu, path [%s], removed %d", GetWorkerId(),
            record["sync_id"].asUInt64(), record["path"].asString().c_str(), record["is_removed"].asBool() ? 1 : 0);
    return true;
}
