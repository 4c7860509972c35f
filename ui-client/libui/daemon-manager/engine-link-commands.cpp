// DaemonManager: the initialisation step when the engine reports its port,
// the link and session commands it sends, the overall status, and the
// engine's error reports through the error policy.
#include <QDir>
#include <QTimer>

#include <list>
#include <mutex>

#include "DeviceUUID.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"
#include "ipc.h"
#include "pause-cache.h"
#include "pc-error-handler.h"
#include "session-commands.h"
#include "sh-api.h"
#include "system-info-manager.h"
#include "system-settings.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

constexpr int kLastPort = 65535;
// Serves both as the delay before a busy system status is looked at again and as the delay given
// to armPauseResume after a start.
constexpr int kRetryMs = 1000;
constexpr int kEngineSyncFolderMissing = -17;  // "Sync Folder is miss"

// The engine's error codes the desk's error policy knows; any other is
// handled as no error.
ErrorHandler::ErrorCode EngineErrorToCode(int engine_code)
{
    // The codes have gaps: -21, for one, reaches the default, is logged and becomes kNoError, so
    // the caller still runs the error policy with it.
    switch (engine_code) {
    case -6: return ErrorHandler::kAuthFailure;
    case -10: return ErrorHandler::kIncompatibleVersion;
    case -14: return ErrorHandler::kDisabledByServer;
    case -15: return ErrorHandler::kUserQuota;
    case -16: return ErrorHandler::kServerDiskFull;
    case -17: return ErrorHandler::kSyncFolderMissing;
    case -18: return ErrorHandler::kViewMissing;
    case -19: return ErrorHandler::kNoPermission;
    case -20: return ErrorHandler::kPullPathMissing;
    case -22: return ErrorHandler::kLocalDiskFull;
    case -24: return ErrorHandler::kCertVerifyFailed;
    case -25: return ErrorHandler::kCertChanged;
    case -26: return ErrorHandler::kReadOnlyPermission;
    case -29: return ErrorHandler::kEncryptedShareNotMounted;
    case -30: return ErrorHandler::kSyncFolderNotMounted;
    case -31: return ErrorHandler::kSyncFolderUnmounted;
    case -33: return ErrorHandler::kServerVersionChanged;
    case -35: return ErrorHandler::kIpNotAllowed;
    case -36: return ErrorHandler::kServerIdChanged;
    case -41: return ErrorHandler::kShareQuotaFull;
    case -42: return ErrorHandler::kAuthFailureWipe;
    case -43: return ErrorHandler::kHomeServiceDisabled;
    case -45: return ErrorHandler::kNoPrivilege;
    case -46: return ErrorHandler::kUserInfoUnavailable;
    default: break;
    }
    LF_WARNING(kComponent, "unhandled daemon error code %d", engine_code);
    return ErrorHandler::kNoError;
}

}  // namespace

// A root set on this object wins; the global data root is used only while that one is empty.
QString DaemonManager::dataRoot() const
{
    return m_data_root.isEmpty() ? QString::fromStdString(DataRootPath()) : m_data_root;
}

// The return value tells whether the exchange with the engine worked. A refusal by the engine
// arrives inside `reply`, so a caller that cares has to look at both, as addSession does.
int DaemonManager::sendCommand(const PObject& command, PObject& reply)
{
    // toString masks the proxy password and the login session.
    LF_DEBUG(kComponent, "send %s", command.toString().c_str());
    return IPC::handleCommand(command, reply);
}

// For callers that do not act on a refusal: the engine's reply is dropped and only the result of
// the exchange is returned.
int DaemonManager::sendCommand(const PObject& command)
{
    PObject reply;
    return sendCommand(command, reply);
}

int DaemonManager::initializeIPC()
{
    // Blocks the calling thread in steps of one second, and nothing in the loop sets the port.
    // slotInitialize_StartFromMessageHandler stores it before calling here, so on that path the
    // loop ends at once.
    while (m_daemon_port == 0) {
        LF_ERROR(kComponent, "m_daemon_port %d", m_daemon_port);
        QThread::sleep(1);
    }
    return IPC::initialize(m_daemon_port);
}

// Brings a freshly started engine up to the stored state: first the IPC link and the device id,
// then each connection followed by its sessions, and last the overall status, the polling and the
// release of the windows. A dropped report leaves m_awaiting_port as it was, so after a port such
// as 70000 the start goes on waiting for a valid one.
void DaemonManager::slotInitialize_StartFromMessageHandler(int daemon_port)
{
    // One report per start, while the start waits for it: any other comes
    // from no engine of ours, or one we are stopping, and must not empty
    // the registry and link everything again.
    if (!m_awaiting_port || daemon_port < 1 || daemon_port > kLastPort) {
        LF_ERROR(kComponent, "port report %d dropped: no engine start waits for one", daemon_port);
        return;
    }
    // Cleared before the long work below, so that a second report is dropped by the check above.
    m_awaiting_port = false;
    LF_DEBUG(kComponent, "engine reported its port %d", daemon_port);
    // Must be stored before initializeIPC, which waits for as long as it is 0. The loss flag and
    // the count of unanswered polls belong to the previous engine; a flag left set would make
    // updateSystemStatus go on showing "no engine".
    m_daemon_port = daemon_port;
    m_engine_lost = false;
    m_unanswered_polls = 0;
    m_supervised.start();
    const ustring uuid = DeviceUUID::GetInstance()->GetUUID();
    SystemDB::resetSessionPermission();
    std::list<ConnectionEntry> connections;
    if (SystemDB::getConnectionEntryList(connections) != 0) {
        LF_ERROR(kComponent, "The stored connections cannot be read: the engine is linked without them");
        connections.clear();
    }
    initializeIPC();
    HBManager* hb = HBManager::getInstance();
    // Entries registered for an earlier engine go first, since the loop below registers each
    // stored connection and session again.
    hb->clearHBPools();

    PObject link;
    link["action"] = "link";
    link["device_uuid"] = uuid;
    sendCommand(link);

    for (const ConnectionEntry& entry : connections) {
        const uint64_t conn_id = entry.conn_info.conn_id;
        int stored_status = 0;
        int stored_error = 0;
        // A failed read may have left one of the two values set, so both go back to 0 and no
        // half-read state is used below.
        if (SystemDB::getConnectionStatusAndErr(conn_id, stored_status, stored_error) != 0) {
            stored_status = 0;
            stored_error = 0;
        }
        const bool linked = entry.conn_info.linked != 0;
        // Only a linked connection is sent to the engine, but an unlinked one is registered too
        // and gets the status kDisabled.
        if (linked) {
            PObject msg;
            msg["action"] = "link_connection";
            ConnectionEntryToPObject(entry, msg);
            sendCommand(msg);
        }
        addConnectionMember(entry);
        ConnectionObj::ConnectionStatus status = linked ? ConnectionObj::kConnected : ConnectionObj::kDisabled;
        // A stored pause survives a restart only if no error was stored with it. A linked
        // connection stored as kPaused with error 0 stays paused; with any other error it starts
        // as kConnected, and its error is cleared in either case.
        if (stored_status == ConnectionObj::kPaused && stored_error == 0) status = ConnectionObj::kPaused;
        hb->setConnectionStatus(conn_id, status);
        hb->setConnectionError(conn_id, ConnectionError::None);

        std::list<SessionInfo> sessions;
        if (SystemDB::getSessionListByConnectionID(sessions, conn_id) != 0) {
            LF_ERROR(kComponent, "The sessions of connection %llu cannot be read",
                     static_cast<unsigned long long>(conn_id));
            sessions.clear();
        }
        for (SessionInfo& session : sessions) {
            // Read anew for each: the preferences may change it meanwhile.
            const bool sync_mode = !m_by_wizard && SystemSettings::getGeneralOption().sync_mode != 0;
            int session_status = SessionObj::kUpToDate;
            int session_error = 0;
            if (SystemDB::getSessionStatusAndErr(session.id, session_status, session_error) != 0) {
                session_status = SessionObj::kUpToDate;
                session_error = 0;
            }
            // The same rule as for connections: kPaused with error 0 stays paused, while a session
            // paused with an error is tried again as kUpToDate, which makes addSession send a
            // resume.
            const SessionObj::SessionStatus add_status =
                session_status == SessionObj::kPaused && session_error == 0 ? SessionObj::kPaused
                                                                            : SessionObj::kUpToDate;
            // One session that fails is logged and the loop goes on, so it does not keep the
            // others from being added.
            if (addSession(session, add_status, sync_mode, false) < 0)
                LF_ERROR(kComponent, "Failed to addSession [%llu]", static_cast<unsigned long long>(session.id));
        }
    }
    // After every session is in, so that a server's status counts them all.
    for (const ConnectionEntry& entry : connections) {
        const uint64_t conn_id = entry.conn_info.conn_id;
        HBManager::HBStatus status = HBManager::kIdle;
        bool all_sessions_in_error = false;
        // disableConnectionById also stores the connection as unlinked, so this decision outlasts
        // the present engine until enableConnectionById reverses it.
        if (hb->getHBStatusByConnId(conn_id, status, all_sessions_in_error) == 0 && status == HBManager::kNoSession) {
            LF_INFO(kComponent, "No available session, disableConnectionById %llu",
                    static_cast<unsigned long long>(conn_id));
            disableConnectionById(conn_id);
        }
    }
    // Left to the end because the status is drawn from the registry filled above. The windows are
    // released last, when the connections and sessions are in place.
    updateSystemStatus();
    startDaemonStatusPollingThread();
    armPauseResume(kRetryMs);
    emit sigUnblockUI_StartToControlCenterAndTray();
}

void DaemonManager::addConnectionMember(const ConnectionEntry& entry)
{
    HBManager::getInstance()->addConnectionMember(entry);
}

void DaemonManager::addSessionMember(const SessionInfo& info)
{
    PauseCache::getInstance()->addSession(info.conn_id, info.id);
    HBManager::getInstance()->addSessionMember(info);
}

// Returns 0 only when the engine has taken the session. After a refusal or a missing answer it
// returns -1, but the session is registered in all three cases, so it does not vanish from the
// windows. `info` is changed: it is marked as enabled once the engine has accepted it.
int DaemonManager::addSession(SessionInfo& info, SessionObj::SessionStatus status, bool sync_mode, bool set_icon)
{
    const unsigned long long id = info.id;
    prepareSessionEnv(info, set_icon);
    const PObject command = BuildAddSessionCommand(info, sync_mode, dataRoot().toStdString());
    PObject reply;
    const int rc = sendCommand(command, reply);
    // Tested before `rc`, so a reply that carries an error counts as a refusal whatever the
    // exchange returned. The isMap test covers a reply that was never filled.
    if (reply.isMap() && reply.hasMember("error")) {
        LF_ERROR(kComponent, "Failed to add_session [%llu]", id);
        PObject report;
        report["session_id"] = id;
        // The text "Syncfolder Miss" becomes -17 (kSyncFolderMissing), any other error -31
        // (kSyncFolderUnmounted). The difference matters: for -17 handleDaemonError also hands the
        // session to slotSetSessions_StartFromControlCenter.
        report["error_type"] = reply["error"].asString() == ustring("Syncfolder Miss") ? -17 : -31;
        // Registered first, so that the windows show it with its error.
        addSessionMember(info);
        handleDaemonError(report);
        return -1;
    }
    if (rc != 0) {
        // No engine, or no answer: it has not taken the session. Nothing is
        // stored as if it had; the next start or resume adds it again.
        LF_ERROR(kComponent, "add_session [%llu] got no answer from the engine", id);
        addSessionMember(info);
        return -1;
    }
    // Set before addSessionMember, so that the registered record carries the mark as well.
    info.is_daemon_enable = true;
    // Only what this step owns: the share monitor's first pass runs beside
    // the start and may have stored the share's new name or read-only mark
    // already, which the rest of this record, read before it, would undo.
    if (SystemDB::setDaemonEnableBySession(info.id, info.sync_folder) != 0)
        LF_ERROR(kComponent, "Cannot store session %llu as given to the engine", id);
    addSessionMember(info);
    // The engine adds every session paused.
    if (status != SessionObj::kPaused) {
        // A session wanted as kUpToDate thus takes two commands, the add and this resume; one
        // wanted as kPaused is already in its final state after the add.
        PObject resume;
        resume["action"] = "resume";
        resume["session_id"] = id;
        sendCommand(resume);
    }
    // Status and error are set by session id, after addSessionMember has put the session into the
    // registry.
    HBManager* hb = HBManager::getInstance();
    hb->setSessionStatus(info.id, status);
    hb->setSessionError(info.id, SessionError::None);
    return 0;
}

// Takes the connection from the registry and not from the database, so addConnectionMember must
// have run for it before.
void DaemonManager::enableConnectionById(uint64_t conn_id)
{
    ConnectionEntry entry;
    if (HBManager::getInstance()->getConnectionInfoByConnId(conn_id, entry) != 0 || conn_id == 0) {
        // An empty entry would carry connection id 0: "all" to the engine.
        LF_ERROR(kComponent, "enableConnectionById: connection %llu is not registered",
                 static_cast<unsigned long long>(conn_id));
        return;
    }
    PObject msg;
    msg["action"] = "link_connection";
    ConnectionEntryToPObject(entry, msg);
    sendCommand(msg);
    // Stores the link flag that the next engine start reads to decide whether to send
    // link_connection.
    SystemDB::setLinkByConnection(conn_id, 1);
    HBManager::getInstance()->setConnectionStatus(conn_id, ConnectionObj::kConnected);
    HBManager::getInstance()->setConnectionError(conn_id, ConnectionError::None);
    // The folders just given to the connection need its shares' state now.
    HBManager::getInstance()->wakeUpShareMonitor(conn_id);
}

void DaemonManager::disableConnectionById(uint64_t conn_id)
{
    // Id 0 means every connection to the engine, so the pause below would stop them all.
    if (conn_id == 0) {
        LF_ERROR(kComponent, "disableConnectionById: no connection id");
        return;
    }
    // Stored before the engine is asked, so the connection stays unlinked at the next start even
    // if no answer comes.
    SystemDB::setLinkByConnection(conn_id, 0);
    PObject msg;
    msg["connection_id"] = static_cast<unsigned long long>(conn_id);
    // The pause goes out before the unlink. Both commands use the same message: the second
    // assignment replaces the action and the connection id stays.
    msg["action"] = "pause";
    sendCommand(msg);
    msg["action"] = "unlink_connection";
    sendCommand(msg);
    HBManager::getInstance()->setConnectionError(conn_id, ConnectionError::None);
    HBManager::getInstance()->setConnectionStatus(conn_id, ConnectionObj::kDisabled);
}

void DaemonManager::updateSystemStatus()
{
    // A lost engine outranks whatever the registry says, as its entries still hold the last state
    // known before the loss.
    const int status = m_engine_lost ? kNoEngineStatus : HBManager::getInstance()->getSystemStatus();
    {
        // The inner scope frees the lock before the signal is emitted. A slot that runs directly
        // and takes the same lock to read the status would otherwise block on it, since std::mutex
        // cannot be locked twice by one thread.
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = status;
    }
    emit sigUpdateSystemStatus_StartToTrayUpdator();
    // The slot leads back here, so a busy status is looked at again after 1000 ms, and again after
    // that, until it is no longer busy.
    if (status == HBManager::kSystemBusy) QTimer::singleShot(kRetryMs, this, &DaemonManager::slotUpdateSystemStatus);
}

void DaemonManager::slotUpdateSystemStatus() { updateSystemStatus(); }

// To be called before HandleError, as signals sent earlier would find no receiver. Reload and
// unlink end in slots of this class; the version check and the wipe are passed on as this object's
// own signals. Without `with_wipe`, a wipe request goes no further through this object.
void DaemonManager::connectErrorHandler(PCClientErrorHandler& handler, bool with_wipe)
{
    connect(&handler, &PCClientErrorHandler::sigReloadConnection_StartToDaemonManager, this,
            &DaemonManager::slotReloadConnection_StartFromErrorHandler);
    connect(&handler, &PCClientErrorHandler::sigUnlinkConnection_StartToDaemonManager, this,
            &DaemonManager::slotUnlinkConnection_StartFromErrorHandler);
    connect(&handler, &PCClientErrorHandler::sigPackageVersionCheck_StartToDaemonManager, this,
            &DaemonManager::sigPackageVersionCheck_StartToClientManager);
    if (with_wipe) {
        connect(&handler, &PCClientErrorHandler::sigWipeConnection_StartToDaemonManager, this,
                &DaemonManager::sigWipeConnection_StartToClientManager);
    }
}

// Works on a report that names a connection, a session or both: it looks them up, clears what is
// listed for the affected sessions and lets the error policy act. A named id that cannot be found
// ends it with -1 before anything is changed. The report built by addSession names only a session,
// so there `entry` stays empty and `sessions` holds one record.
int DaemonManager::handleDaemonError(const PObject& msg)
{
    // Lives for this call only; Qt drops its connections when it is destroyed.
    PCClientErrorHandler handler;
    connectErrorHandler(handler, true);

    std::list<SessionInfo> sessions;
    ConnectionEntry entry;
    SessionInfo session;
    // An absent id and an id of 0 both read as 0 here, so the checks below ask hasMember again:
    // absent skips the lookup, while a 0 that was sent is refused.
    const unsigned long long conn_id = msg.hasMember("connection_id") ? msg["connection_id"].asUInt64() : 0;
    const unsigned long long sess_id = msg.hasMember("session_id") ? msg["session_id"].asUInt64() : 0;
    if (msg.hasMember("connection_id")) {
        // Id 0 is "every connection" to the engine: never act for it.
        if (conn_id == 0 || SystemDB::getConnectionEntryByConnID(conn_id, entry) != 0 ||
            entry.conn_info.conn_id != conn_id) {
            LF_ERROR(kComponent, "failed to get connection info of connection %llu", conn_id);
            return -1;
        }
        // Read into a list of its own, so that a failed read adds nothing to `sessions`. In that
        // case the report is still handled, without the connection's sessions.
        std::list<SessionInfo> of_connection;
        if (SystemDB::getSessionListByConnectionID(of_connection, conn_id) == 0)
            sessions.splice(sessions.end(), of_connection);
    }
    if (msg.hasMember("session_id")) {
        // The read of a missing row succeeds with an empty record, whose id
        // 0 would pause, remove or unlink everything.
        if (sess_id == 0 || SystemDB::getSessionInfoBySessionID(sess_id, session) != 0 || session.id != sess_id) {
            LF_ERROR(kComponent, "failed to get session info of session %llu", sess_id);
            return -1;
        }
        sessions.push_back(session);
    }
    const int engine_code = msg["error_type"].asInt32();
    // Clears the listed error files and worker entries of each affected session before the policy
    // runs; for a report on a connection that covers all of its sessions that were read.
    for (const SessionInfo& s : sessions) {
        SystemInfoManager::getErrorFileList()->remove(s.id, ustring());
        SystemInfoManager::getWorkerInfoList()->removeBySession(s.id);
    }
    LF_INFO(kComponent, "handle error %d in connection %llu, session %llu.", engine_code, conn_id, sess_id);
    // Also called for a code the switch does not know, then with kNoError. `entry` or `session` is
    // an empty record when the report did not name one.
    handler.HandleError(entry, session, EngineErrorToCode(engine_code), nullptr);
    // A -17 that names only a connection leaves `session` empty; the id test keeps that record,
    // whose id 0 stands for everything, away from the slot.
    if (engine_code == kEngineSyncFolderMissing && session.id != 0)
        slotSetSessions_StartFromControlCenter(QVector<SessionInfo>(), QVector<SessionInfo>{session});
    // Comes after the policy and the slot, so that the status shown takes in what they changed.
    updateSystemStatus();
    SHAPIRefreshIconOverlay();
    return 0;
}
