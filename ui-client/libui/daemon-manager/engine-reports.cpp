// DaemonManager: what the engine reports. Its status replies go into the
// registry, the unfinished-file count and the transfer list; its file
// notices into the notice lists; its errors, and the connection errors the
// replies reveal, through the error policy. Also the relays of changes made
// elsewhere (proxy, session properties).
#include <QDir>

#include <list>
#include <mutex>
#include <set>

#include "ConnectionInfo.h"
#include "Logger.h"
#include "ProtoCommon.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"
#include "pause-cache.h"
#include "pc-error-handler.h"
#include "session-commands.h"
#include "sh-api.h"
#include "system-info-manager.h"
#include "system-settings.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

// ProtoCheck's verdicts the desk cannot serve.
constexpr int kProtocolTooNew = 3;
// These two verdicts end in an error in handleConnectionInfoChange(). Any other value ProtoCheck()
// returns lets the reply go on to the build number and package version checks.
constexpr int kProtocolTooOld = 2;

// The connection-error table: error code by negated connection error.
ErrorHandler::ErrorCode ConnectionErrorToCode(ConnectionError e)
{
    // Position is the key: the entry at index i answers the connection error whose value is -i, so
    // -1 gives kConnectionLost and -5 gives kConnServerIdChanged. A code inserted in the middle
    // would shift the meaning of the entries after it; a new one belongs at the end, matched by
    // the next lower enum value.
    static const ErrorHandler::ErrorCode kCodes[] = {
        ErrorHandler::kNoError,           ErrorHandler::kConnectionLost,    ErrorHandler::kServerTooOld,
        ErrorHandler::kServerProtocolTooNew, ErrorHandler::kConnIncompatibleVersion,
        ErrorHandler::kConnServerIdChanged,  ErrorHandler::kConnAuthFailure, ErrorHandler::kConnCertVerifyFailed,
        ErrorHandler::kConnCertChanged,   ErrorHandler::kIpNotAllowed,      ErrorHandler::kDisabledByServer,
        ErrorHandler::kNoPrivilege,       ErrorHandler::kUserInfoUnavailable,
    };
    const int index = -static_cast<int>(e);
    // The table has 13 entries, so errors 0 to -12 are covered. An error of -13 gives index 13 and
    // a positive error gives a negative index; both come back as kNoError instead of reading
    // outside the array.
    if (index < 0 || index >= static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]))) return ErrorHandler::kNoError;
    return kCodes[index];
}

// Decides whether a status reply is worth storing. Server address and port, mode, and tunnel
// address and port make up the route; use_tunnel needs no comparison because it is derived from
// the mode, and the proxy settings are left out because the engine's reply does not change them.
bool SameRoute(const ConnectionEntry& a, const ConnectionEntry& b)
{
    return a.conn_info.server_ip == b.conn_info.server_ip && a.conn_info.server_port == b.conn_info.server_port &&
           a.conn_info.mode == b.conn_info.mode && a.tunnel_info.tunnel_ip == b.tunnel_info.tunnel_ip &&
           a.tunnel_info.tunnel_port == b.tunnel_info.tunnel_port;
}

}  // namespace

// Converts one engine notice into a list entry. The result is false when the path is empty, but by
// then the other fields have been filled in, so a caller has to check the result before using the
// event.
bool notifyToFileEvent(const PObject& msg, FileEvent& out)
{
    out.session_id = msg["session_id"].asUInt64();
    out.path = msg["path"].asString();
    out.is_dir = msg["is_dir"].asBool();
    const int event_type = msg["event_type"].asInt32();
    // Types 1 and 3 both count as modified and 4 as renamed. Everything else, 0 and 2 included,
    // falls through to removed, so a new event type needs its own case here.
    const int kind = event_type == 1 || event_type == 3 ? FileEvent::kModified
                     : event_type == 4                  ? FileEvent::kRenamed
                                                        : FileEvent::kRemoved;
    // The action combines two facts in one value: where the change came from and what happened. A
    // notice with is_server true and event_type 4 becomes kServer | kRenamed.
    out.action = (msg["is_server"].asBool() ? FileEvent::kServer : FileEvent::kLocal) | kind;
    out.report_time = msg["report_time"].asUInt32();
    out.opt = msg["opt"].asString();
    // A locked file's notice says why, as an error map.
    if (msg.hasMember("error") && msg["error"].isMap()) {
        // These two fields are written for notices with an error map and otherwise keep what the
        // caller's event held, so the event passed in should be a fresh one.
        out.reason = msg["error"]["reason"].asString();
        out.code = msg["error"]["code"].asInt32();
    }
    LF_DEBUG(kComponent, "notify %s", msg.toString().c_str());
    if (out.path.empty()) {
        LF_ERROR(kComponent, "file path changed file is empty");
        return false;
    }
    return true;
}

// Works through the three lists of one reply in turn and collects flags, so that the status is
// recomputed at most once at the end. An absent list is not the same as an empty one: without a
// connection or session list the previous values stay, while without a worker list the transfers
// are cleared.
void DaemonManager::slotProcessDaemonStatusChange_StartFromStatusMonitor(PObject status_response)
{
    // Built only when written: a reply may list a thousand sessions.
    LF_DEBUG(kComponent, "status reply received: %s", status_response.toString().c_str());
    // Any answer, an error included, shows the engine alive.
    if (status_response.isMap() && !status_response.isEmpty()) m_unanswered_polls = 0;
    bool connection_changed = false;
    bool session_changed = false;
    bool transfers_present = false;
    HBManager* hb = HBManager::getInstance();
    bool proxy_changed = false;

    if (!status_response.hasMember("connection_list")) {
        LF_DEBUG(kComponent, "no connection list");
    } else {
        const PObject& list = status_response["connection_list"];
        // A member that is not an array counts as an empty list. The proxy flag is then still set,
        // to false, because no connection reports a failure.
        const size_t n = list.isArray() ? list.asArray().size() : 0;
        bool proxy_failed = false;
        // The flag is one for the whole desk: a single connection with a non-zero proxy_failed
        // sets it. It is gathered in a loop of its own because the next loop skips paused and
        // failed connections, whose reports would otherwise be lost.
        for (size_t i = 0; i < n; ++i) proxy_failed = proxy_failed || list[i]["proxy_failed"].asInt32() != 0;
        proxy_changed = setProxyFailed(proxy_failed);
        for (size_t i = 0; i < n; ++i) {
            const PObject& conn = list[i];
            const uint64_t conn_id = conn["connection_id"].asUInt64();
            HBManager::HBStatus status = HBManager::kIdle;
            bool all_sessions_in_error = false;
            // A paused, disabled or failed server keeps its state whatever
            // the engine says.
            if (hb->getHBStatusByConnId(conn_id, status, all_sessions_in_error) != 0 ||
                HBManager::isConnectionError(status) || status == HBManager::kPaused ||
                status == HBManager::kNoSession || all_sessions_in_error)
                continue;
            // A negative result means the connection is unknown or its error has already gone
            // through the error policy. The status text of the same reply is then skipped, so a
            // "connected" in it is not applied on top of that error.
            if (handleConnectionInfoChange(conn) < 0) {
                LF_ERROR(kComponent, "handleConnectionInfoChange detects some erros happens.");
                continue;
            }
            bool changed = false;
            if (handleConnectionStringStatusChanged(conn_id, conn["status"].asString(), changed) < 0) {
                LF_ERROR(kComponent, "%s: fail to handle connection changed for %llu",
                         "slotProcessDaemonStatusChange_StartFromStatusMonitor",
                         static_cast<unsigned long long>(conn_id));
            } else if (changed) {
                connection_changed = true;
            }
        }
    }

    // Sums the unfinished files of this reply alone. It stays 0 without a session list, in which
    // case the shared count further down is not touched.
    uint32_t total = 0;
    if (!status_response.hasMember("session_list")) {
        LF_DEBUG(kComponent, "no session list");
    } else {
        const PObject& list = status_response["session_list"];
        const size_t n = list.isArray() ? list.asArray().size() : 0;
        for (size_t i = 0; i < n; ++i) {
            const PObject& sess = list[i];
            const uint64_t sess_id = sess["session_id"].asUInt64();
            bool changed = false;
            // A session with an unknown status text, or one the registry refuses, is passed over
            // completely: its unfinished files are neither stored nor added to the total.
            if (handleSessionStringStatusChanged(sess_id, sess["status"].asString(), changed) < 0) {
                LF_ERROR(kComponent, "slotHandleDaemonStatusFromStatusMonitor can't finde session %llu",
                         static_cast<unsigned long long>(sess_id));
                continue;
            }
            if (changed) session_changed = true;
            // A session without this member keeps the count it had in the registry and adds
            // nothing to the total.
            if (sess.hasMember("unfinished_files")) {
                const uint32_t count = sess["unfinished_files"].asUInt32();
                hb->setSessionFileCnt(sess_id, static_cast<int>(count));
                total += count;
            }
        }
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_count_lock);
        // The count is replaced, not added to: sessions with 3 and 4 unfinished files give 7, and
        // an empty session list brings it back to 0.
        info->m_processing_count = static_cast<int>(total);
    }

    WorkerInfoManager* workers = SystemInfoManager::getWorkerInfoList();
    if (!status_response.hasMember("worker_list")) {
        workers->clear();
    } else {
        const PObject& list = status_response["worker_list"];
        const size_t n = list.isArray() ? list.asArray().size() : 0;
        // Being a set, it holds a file once even when two workers report entries that compare
        // equal.
        std::set<WorkerInfoManager::process_file_t> files;
        FileEventQ2* failed = SystemInfoManager::getErrorFileList();
        for (size_t i = 0; i < n; ++i) {
            const PObject& worker = list[i];
            WorkerInfoManager::process_file_t file;
            file.session_id = worker["session_id"].asUInt64();
            file.path = worker["path"].asString();
            // This has to come before the removal from the failed list below: with an empty path
            // that call names no file, and handleConnectionError() uses that form to clear up a
            // whole session.
            if (file.path.empty()) {
                LF_ERROR(kComponent, "empty path for worker status, ignore this");
                continue;
            }
            file.action = worker["status"].asString();
            file.trans_bytes = worker["progress"].asUInt64();
            file.total_bytes = worker["total_size"].asUInt64();
            // A file the engine transfers again no longer shows as failed.
            failed->remove(file.session_id, file.path);
            files.insert(std::move(file));
        }
        // Both values are read before the merge. The old number of items matters because a list
        // going from two transfers to none must still update the status once, and files may not be
        // relied on after it has been moved from.
        transfers_present = workers->numOfItem() > 0 || !files.empty();
        workers->merge(std::move(files));
    }

    // A non-zero total is enough by itself, so the status is recomputed on each reply while files
    // are unfinished, even when no state changed.
    if (transfers_present || connection_changed || session_changed || proxy_changed || total != 0)
        updateSystemStatus();
    if (connection_changed) SHAPIRefreshIconOverlay();
}

// Compares the engine's view of a connection with the registry's. It returns 0 when the caller may
// go on to the status text, and -1 when the connection is unknown, when its server is another or
// unsupported one, or when the package version changed. The checks run from the server's identity
// through protocol and build to version, and a new route is stored only after all of them pass.
int DaemonManager::handleConnectionInfoChange(const PObject& conn)
{
    // This handler serves the version change at the end of the method. The other errors go through
    // handleConnectionError(), which sets up a handler of its own.
    PCClientErrorHandler handler;
    connectErrorHandler(handler, false);

    const uint64_t conn_id = conn["connection_id"].asUInt64();
    ConnectionEntry old_entry;
    if (HBManager::getInstance()->getConnectionInfoByConnId(conn_id, old_entry) != 0) return -1;

    // Starting from a copy keeps the fields the reply does not carry, such as the proxy settings,
    // so the whole entry can later be written back to the registry and the database.
    ConnectionEntry new_entry = old_entry;
    ConnectionInfo& info = new_entry.conn_info;
    info.server_ip = conn["server_ip"].asString();
    info.server_port = conn["server_port"].asInt32();
    info.mode = conn["connection_mode"].asInt32();
    info.version_info.major = conn["package_major"].asInt32();
    info.version_info.minor = conn["package_minor"].asInt32();
    info.version_info.build_number = static_cast<int32_t>(conn["package_version"].asInt64());
    info.protocol_ver = conn["protocol_version"].asInt32();
    info.hb_id = conn["hb_id"].asString();
    const auto method = static_cast<AutoConnectResult::ConnectMethod>(info.mode);
    // The proxy flag stays the user's: a route found without a proxy that
    // fails must not store "no proxy". The mode's bits say the route's way.
    new_entry.tunnel_info.use_tunnel = AutoConnectResult::IsTunnelConnect(method);
    new_entry.tunnel_info.tunnel_ip = conn["tunnel_ip"].asString().c_str();
    new_entry.tunnel_info.tunnel_port = static_cast<uint16_t>(conn["tunnel_port"].asInt32());

    // No route at the moment: its figures say nothing.
    if (info.mode == 0) return 0;

    // The id is checked before protocol and version because those figures would describe a
    // different server database from the one this connection was linked to.
    if (info.hb_id != old_entry.conn_info.hb_id) {
        LF_INFO(kComponent, "Server database id changed is detected by status monitor.");
        handleConnectionError(conn_id, ConnectionError::ServerIdChanged);
        return -1;
    }
    const int protocol = ProtoCheck(info.protocol_ver);
    if (protocol == kProtocolTooNew || protocol == kProtocolTooOld) {
        LF_ERROR(kComponent, "Server protocol version not support or degradation");
        handleConnectionError(conn_id, protocol == kProtocolTooNew ? ConnectionError::ServerProtocolTooNew
                                                                   : ConnectionError::ServerTooOld);
        return -1;
    }
    if (IsServerVersionTooOld(info.version_info.build_number)) {
        LF_ERROR(kComponent, "Server build number %d is too old", info.version_info.build_number);
        handleConnectionError(conn_id, ConnectionError::ServerTooOld);
        return -1;
    }
    const ConnectionInfo::VersionInfo& was = old_entry.conn_info.version_info;
    // All three parts must match for the route to be stored. With any difference, the new figures
    // are handed to the error policy below and are not written here.
    if (was.major == info.version_info.major && was.minor == info.version_info.minor &&
        was.build_number == info.version_info.build_number) {
        // Replies come in with each poll, so the database is written only when the route moved.
        // The registry is updated first, and a failed write is logged without turning the result
        // into an error.
        if (!SameRoute(old_entry, new_entry)) {
            HBManager::getInstance()->updateConnectionMember(new_entry);
            if (SystemDB::updateConnectionEntry(new_entry.conn_info, new_entry.proxy_info, new_entry.tunnel_info) !=
                0)
                LF_ERROR(kComponent, "The new route of connection %llu cannot be stored",
                         static_cast<unsigned long long>(conn_id));
        }
        return 0;
    }
    LF_INFO(kComponent, "Server package version changed is detected by status monitor.");
    // The policy receives both entries: new_entry with the version just reported and old_entry
    // with the one known before.
    handler.HandleError(new_entry, SessionInfo(), ErrorHandler::kServerVersionChanged, &old_entry);
    return -1;
}

// Translates the engine's word into a registry status and lets HBManager judge whether it is news.
// A word other than the two known ones gives -1 with changed left false.
int DaemonManager::handleConnectionStringStatusChanged(uint64_t conn_id, const ustring& status, bool& changed)
{
    changed = false;
    ConnectionObj::ConnectionStatus value;
    if (status == ustring("connected")) {
        value = ConnectionObj::kConnected;
    } else if (status == ustring("disconnected")) {
        value = ConnectionObj::kDisconnected;
    } else {
        LF_INFO(kComponent, "connection status text '%s' of connection %llu has no mapping", status.c_str(),
                static_cast<unsigned long long>(conn_id));
        return -1;
    }
    bool became_disconnected = false;
    if (HBManager::getInstance()->handleConnectionStatusChanged(conn_id, value, changed, became_disconnected) < 0) {
        LF_INFO(kComponent, "check connection status changed failed");
        return -1;
    }
    // HBManager reports the loss separately from changed, and the policy runs when it does. The
    // result is still 0, so the caller sees the change and refreshes the icons.
    if (became_disconnected) handleConnectionError(conn_id, ConnectionError::ConnectionLost);
    return 0;
}

// The counterpart for sessions: three words are known, and any other gives -1 without touching the
// registry. No error policy is involved, because a session's status does not reveal a connection
// error.
int DaemonManager::handleSessionStringStatusChanged(uint64_t sess_id, const ustring& status, bool& changed)
{
    changed = false;
    SessionObj::SessionStatus value;
    if (status == ustring("uptodate")) {
        value = SessionObj::kUpToDate;
    } else if (status == ustring("pause")) {
        value = SessionObj::kPaused;
    } else if (status == ustring("syncing")) {
        value = SessionObj::kSyncing;
    } else {
        LF_INFO(kComponent, "session status text '%s' of session %llu has no mapping", status.c_str(),
                static_cast<unsigned long long>(sess_id));
        return -1;
    }
    if (HBManager::getInstance()->handleSessionStatusChanged(sess_id, value, changed) < 0) {
        LF_INFO(kComponent, "check daemon status changed failed for sess_id %llu",
                static_cast<unsigned long long>(sess_id));
        return -1;
    }
    return 0;
}

// Hands a connection error to the policy and then clears what the lists still show for the
// connection's sessions. The entry comes from the database, not from the registry, so an unstored
// connection gets a log line and nothing more.
void DaemonManager::handleConnectionError(uint64_t conn_id, ConnectionError e)
{
    // This value stands for an error without a meaning of its own, so there is no code to give to
    // the policy.
    if (e == ConnectionError::Unmapped) {
        LF_CRIT(kComponent, "Unknown Connection Error occurs");
        return;
    }
    PCClientErrorHandler handler;
    connectErrorHandler(handler, false);
    ConnectionEntry entry;
    // The id of the row is compared as well as the result, so a lookup that reports success but
    // leaves an empty or different row stops here.
    if (conn_id == 0 || SystemDB::getConnectionEntryByConnID(conn_id, entry) != 0 ||
        entry.conn_info.conn_id != conn_id) {
        LF_ERROR(kComponent, "failed to get connection info of connection %llu",
                 static_cast<unsigned long long>(conn_id));
        return;
    }
    handler.HandleError(entry, SessionInfo(), ConnectionErrorToCode(e), nullptr);
    // The sessions are read after the policy has run, so the list is what the registry holds once
    // HandleError() has returned.
    QVector<SessionInfo> sessions;
    if (HBManager::getInstance()->getSessionListByConnId(conn_id, sessions) != 0) {
        LF_ERROR(kComponent, "Failed to get session list by connection id %llu",
                 static_cast<unsigned long long>(conn_id));
        return;
    }
    for (const SessionInfo& s : sessions) {
        // The empty path addresses the session as a whole, as in updateSessionPause(). Its failed
        // files and its transfers are dropped together so neither list shows work for a connection
        // in error.
        SystemInfoManager::getErrorFileList()->remove(s.id, ustring());
        SystemInfoManager::getWorkerInfoList()->removeBySession(s.id);
    }
    updateSystemStatus();
    SHAPIRefreshIconOverlay();
}

// Sorts one notice by its kind: errors go to handleDaemonError(), file notices into a list.
// Afterwards, whatever the kind, a pending error path pauses the connections. Two cases return
// before that step: a message without a "notify" member and a file notice without a path.
void DaemonManager::slotHandleDaemonNotify_StartFromMessageHandler(PObject notify)
{
    LF_DEBUG(kComponent, "notify %s", notify.toString().c_str());
    if (!notify.hasMember("notify")) {
        LF_INFO(kComponent, "unknown notify %s", notify.toString().c_str());
        return;
    }
    const ustring kind = notify["notify"].asString();
    if (kind == ustring("error")) {
        handleDaemonError(notify);
    } else {
        // Settling the kind first lets the six file notices share one conversion and one empty
        // path check, while an unknown kind is never converted.
        enum class List { kRecent, kSyncing, kLocked, kReadOnly, kNoPerm, kNoop, kNone };
        List list = List::kNone;
        if (kind == ustring("recent_file")) list = List::kRecent;
        else if (kind == ustring("syncing_file")) list = List::kSyncing;
        else if (kind == ustring("locked_file")) list = List::kLocked;
        else if (kind == ustring("readonly_file")) list = List::kReadOnly;
        else if (kind == ustring("no_perm_file")) list = List::kNoPerm;
        else if (kind == ustring("noop_file")) list = List::kNoop;

        if (list == List::kNone) {
            LF_INFO(kComponent, "not implement notify %s", kind.c_str());
        } else {
            FileEvent ev;
            if (!notifyToFileEvent(notify, ev)) {
                LF_ERROR(kComponent, "%s notice without a path dropped", kind.c_str());
                return;
            }
            switch (list) {
            case List::kRecent:
                SystemInfoManager::getRecentFileList()->push(ev);
                // A file that has just been synchronised is no longer a failed one, so it leaves
                // that list as it enters this one.
                SystemInfoManager::getErrorFileList()->remove(ev);
                break;
            case List::kSyncing: SystemInfoManager::getSyncingFileList()->push(ev); break;
            case List::kLocked: {
                FileEventQ2* failed = SystemInfoManager::getErrorFileList();
                // The engine may report the same locked file repeatedly; an event the list already
                // contains is not added a second time.
                if (!failed->contains(ev)) failed->push(ev);
                break;
            }
            case List::kReadOnly:
                SystemInfoManager::getReadOnlyFileList()->push(ev);
                // Besides the list entry, this sets m_error_path, which triggers the pause at the
                // end of the method. The no-permission case does the same.
                updateErrorPath(ev);
                break;
            case List::kNoPerm:
                SystemInfoManager::getNoPermFileList()->push(ev);
                updateErrorPath(ev);
                break;
            case List::kNoop: SystemInfoManager::getNoopFileList()->push(ev); break;
            case List::kNone: break;
            }
        }
    }
    // The path stays set until commandRescan() clears it during a resume. Until then each further
    // notice that gets here announces the path and sends the pauses again.
    if (!m_error_path.isEmpty()) {
        emit sigUpdateErrorPath(m_error_path);
        // The loop runs over a copy of the entries because pauseConnection() changes the registry
        // they come from.
        QVector<ConnectionEntry> connections;
        HBManager::getInstance()->getConnectionEntryList(connections);
        for (const ConnectionEntry& entry : connections) pauseConnection(entry.conn_info.conn_id);
    }
    updateSystemStatus();
}

// Keeps a single path, so a later file replaces an earlier one. If the session is unknown, the
// previous path stays as it was.
void DaemonManager::updateErrorPath(const FileEvent& ev)
{
    SessionInfo session;
    if (HBManager::getInstance()->getSessionInfoBySessId(ev.session_id, session) != 0) {
        LF_ERROR(kComponent, "Get getSessionInfoBySessId failed for session %llu",
                 static_cast<unsigned long long>(ev.session_id));
        return;
    }
    // The two parts are joined without adding a separator, so the event's path must bring its own:
    // "C:/Drive" and "/a/b.txt" become "C:\Drive\a\b.txt" on Windows.
    m_error_path = QDir::toNativeSeparators(QString::fromUtf8((session.sync_folder + ev.path).c_str()));
}

// The upgrade's reload, between taking its sessions out of the engine and
// adding them back: a resume here would add every session stored as
// disabled, and the upgrade's own add would then be refused as a second.
void DaemonManager::slotReloadConnection_StartFromErrorHandler(quint64 conn_id) { sendReloadConnection(conn_id); }

void DaemonManager::slotUnlinkConnection_StartFromErrorHandler(quint64 conn_id) { unlinkConnection(conn_id); }

// Returns whether the flag actually changed, so callers can spare themselves a status update. The
// lock ends with the method, and callers run updateSystemStatus() without holding it.
bool DaemonManager::setProxyFailed(bool failed)
{
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    // Comparison and write share one lock; otherwise two threads could both see the old value and
    // both report the change.
    const bool changed = info->m_proxy_failed != failed;
    if (changed)
        LF_INFO(kComponent, "%s",
                failed ? "The engine reaches the server only without the proxy." : "The proxy works, or is unused.");
    info->m_proxy_failed = failed;
    return changed;
}

// Resets each connection's route, gives it the new proxy setting and tells the engine, the
// registry and the database. The route then comes back through the status replies: mode 0 is
// ignored by handleConnectionInfoChange(), and the first non-zero mode differs from the stored 0,
// so SameRoute() fails and the new route is saved.
void DaemonManager::slotProxySettingChanged_StartFromGeneralSettings()
{
    // The new setting is not known to fail: the engine's search tells.
    if (setProxyFailed(false)) updateSystemStatus();
    QVector<ConnectionEntry> connections;
    HBManager::getInstance()->getConnectionEntryList(connections);
    const ProxyInfo setting = SystemSettings::getProxySetting();
    for (ConnectionEntry entry : connections) {
        // The engine looks for a way through the new proxy afresh.
        entry.conn_info.mode = 0;
        // Address and port go together with the mode, so no part of the old route remains beside a
        // mode that says there is none.
        entry.conn_info.server_ip.clear();
        entry.conn_info.server_port = 0;
        // The desktop's own calls on the stored link (the unlink, the share
        // monitor, the explorer) reach the server by the route the engine
        // reports, through this proxy when that route is a proxy's: the
        // stored proxy is the setting, or they would find none to go
        // through. Whether the route uses it is the mode's.
        entry.proxy_info = setting;
        const unsigned long long conn_id = entry.conn_info.conn_id;
        LF_INFO(kComponent, "Reload connection %llu and force daemon find a new connection.", conn_id);
        PObject msg;
        msg["action"] = "reload_connection";
        ConnectionEntryToPObject(entry, msg);
        sendCommand(msg);
        HBManager::getInstance()->updateConnectionMember(entry);
        if (SystemDB::updateConnectionEntry(entry.conn_info, entry.proxy_info, entry.tunnel_info) != 0)
            LF_INFO(kComponent, "Failed to update connectino entry (skipping)");
    }
}

// Applies the names and permissions found on the server to the registry; the list carries the new
// values, not the old ones.
void DaemonManager::slotSessionPropChanged_StartFromHBManager(QVector<SessionInfo> perm_change_list)
{
    HBManager* hb = HBManager::getInstance();
    for (const SessionInfo& s : perm_change_list) {
        LF_INFO(kComponent, "property_change[%llu]: name=[%s], permission=[%s]", static_cast<unsigned long long>(s.id),
                s.share_name.c_str(), s.is_read_only ? "read-only" : "read-write");
        hb->restartShareMonitor(s.conn_id);
        hb->setSessionReadOnly(s.id, s.is_read_only);
        hb->setSessionName(s.id, s.share_name);
    }
    // One refresh after the loop covers all the sessions, since a changed permission can alter the
    // icons the shell shows.
    SHAPIRefreshIconOverlay();
}
