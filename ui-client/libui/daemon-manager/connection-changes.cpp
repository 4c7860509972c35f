// DaemonManager: the user's changes after the link. Servers unlinked and
// relinked, backup folders added and removed, a session's rules reloaded
// (from the preferences or at the engine's request), and a session resumed
// when its folder's volume is mounted again.
#include <list>
#include <mutex>

#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"
#include "ipc.h"
#include "pause-cache.h"
#include "session-commands.h"
#include "sh-api.h"
#include "system-info-manager.h"

namespace {

// Keeps the engine, the registry (HBManager), the settings rows (SystemDB) and the pause intents
// (PauseCache) in step when the user changes something. Reload commands are filled from the
// registry, so slots that bring new values store them there first. A mounted folder's resume that
// gets no answer is left as an intent for a later pass.
const char kComponent[] = "daemon_mgr_debug";

}  // namespace

// Both lists are taken to belong to one connection, which is linked before its folders are added
// and checked for remaining folders only after the removals. Either way out emits the unblock
// signal, or the windows would stay blocked.
void DaemonManager::slotSetSessions_StartFromControlCenter(QVector<SessionInfo> enable_session_list,
                                                           QVector<SessionInfo> disable_session_list)
{
    if (enable_session_list.isEmpty() && disable_session_list.isEmpty()) {
        emit sigUnblockUI_StartToControlCenterAndTray();
        return;
    }
    HBManager* hb = HBManager::getInstance();
    const uint64_t conn_id =
        enable_session_list.isEmpty() ? disable_session_list.first().conn_id : enable_session_list.first().conn_id;
    QVector<SessionInfo> registered;
    if (hb->getSessionListByConnId(conn_id, registered) != 0) {
        LF_ERROR(kComponent, "Fail to get enabled session list by connection id %llu",
                 static_cast<unsigned long long>(conn_id));
        registered.clear();
    }
    // Decided before addSession runs, which registers sessions itself: afterwards the list could
    // no longer show that these are the connection's first folders.
    if (registered.isEmpty() && !enable_session_list.isEmpty()) {
        LF_INFO(kComponent, "Link connection: Add session on unlinked connection");
        enableConnectionById(conn_id);
    }
    for (SessionInfo& s : enable_session_list) {
        HBManager::HBStatus status = HBManager::kIdle;
        bool all_in_error = false;
        // A folder joins a paused connection as paused, so addSession does not resume it. When the
        // lookup fails, it is added as running.
        const bool paused = hb->getHBStatusByConnId(s.conn_id, status, all_in_error) == 0 && status == HBManager::kPaused;
        if (addSession(s, paused ? SessionObj::kPaused : SessionObj::kUpToDate, false, true) < 0)
            LF_ERROR(kComponent, "Failed to addSession [%llu]", static_cast<unsigned long long>(s.id));
    }
    for (const SessionInfo& s : disable_session_list) {
        SessionInfo registered_session;
        // An id of 0, or one the registry lacks, is skipped whole: no command goes out and a
        // settings row it has still counts below.
        if (s.id == 0 || hb->getSessionInfoBySessId(s.id, registered_session) != 0) {
            LF_ERROR(kComponent, "setSessions can't finde session %llu", static_cast<unsigned long long>(s.id));
            continue;
        }
        PObject msg;
        msg["action"] = "remove_session";
        msg["session_id"] = static_cast<unsigned long long>(s.id);
        // The answer is not looked at: the folder is forgotten locally even when no engine
        // replies.
        sendCommand(msg);
        SystemInfoManager::getErrorFileList()->remove(s.id, ustring());
        SystemInfoManager::getWorkerInfoList()->removeBySession(s.id);
        if (SystemDB::deleteSession(s.id) != 0)
            LF_ERROR(kComponent, "session %llu cannot be deleted from the settings", static_cast<unsigned long long>(s.id));
        hb->deleteSessionMember(s.id);
    }
    // The settings rows decide here, not the registry. With two folders stored, disabling one
    // leaves a row and the link; disabling both leaves none, and the connection is disabled.
    std::list<SessionInfo> stored;
    if (SystemDB::getSessionListByConnectionID(stored, conn_id) != 0) {
        LF_ERROR(kComponent, "Fail to get session list from db by connection id %llu",
                 static_cast<unsigned long long>(conn_id));
        stored.clear();
    }
    if (stored.empty()) {
        LF_INFO(kComponent, "Unlink connection: Remove the last one session");
        disableConnectionById(conn_id);
    }
    updateSystemStatus();
    emit sigUnblockUI_StartToControlCenterAndTray();
    SHAPIRefreshIconOverlay();
}


// True means that the entry was registered and the command sent, not that the engine took it: the
// send's result is dropped.
bool DaemonManager::sendReloadConnection(uint64_t conn_id)
{
    LF_INFO(kComponent, "Reload connection %llu", static_cast<unsigned long long>(conn_id));
    ConnectionEntry entry;
    if (conn_id == 0 || HBManager::getInstance()->getConnectionInfoByConnId(conn_id, entry) != 0) {
        LF_ERROR(kComponent, "reload: connection %llu is not registered", static_cast<unsigned long long>(conn_id));
        return false;
    }
    PObject msg;
    msg["action"] = "reload_connection";
    ConnectionEntryToPObject(entry, msg);
    sendCommand(msg);
    return true;
}

void DaemonManager::reloadConnection(uint64_t conn_id)
{
    if (sendReloadConnection(conn_id)) resumeConnection(conn_id);
}

void DaemonManager::unlinkConnection(uint64_t conn_id)
{
    if (conn_id == 0) {
        LF_ERROR(kComponent, "unlink: no connection id");
        return;
    }
    HBManager* hb = HBManager::getInstance();
    QVector<unsigned long long> removed;
    // Must come first: it fills the list of session ids that removeConnectionEnv needs.
    hb->deleteConnectionMember(conn_id, removed);
    removeConnectionEnv(conn_id, removed);
    const bool all = hb->isConnectionPoolEmpty();
    if (!all) {
        // Stored before the signal, so that its receiver finds a status without the unlinked
        // server. It is worked out before the lock is taken, which then covers just the
        // assignment.
        const int status = hb->getSystemStatus();
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = status;
    }
    emit sigUnlinkConnection_FinishToClientManager(all);
    updateSystemStatus();
}

// The rules come from the registry, not from the settings: a caller with newer ones must put them
// there first. Neither the result nor the reply is checked.
void DaemonReloadSession(uint64_t session_id)
{
    SessionInfo s;
    if (session_id == 0 || HBManager::getInstance()->getSessionInfoBySessId(session_id, s) != 0) {
        LF_INFO(kComponent, "reloadSession: session id %llu is invalid", static_cast<unsigned long long>(session_id));
        return;
    }
    PObject msg;
    msg["action"] = "reload_session";
    msg["session_id"] = static_cast<unsigned long long>(s.id);
    msg["sync_direction"] = static_cast<int>(s.sync_direction);
    msg["ignore_local_remove"] = s.ignore_local_remove ? 1 : 0;
    msg["conflict_policy"] = s.conflict_policy;
    msg["rename_conflict"] = s.rename_conflict ? 1 : 0;
    msg["attribute_check_strength"] = static_cast<int>(s.attribute_check_strength);
    // The engine reads the session's filter files again.
    msg["do_reload_filter"] = 1;
    LF_DEBUG(kComponent, "reloadSession : [%llu]", static_cast<unsigned long long>(s.id));
    PObject reply;
    IPC::handleCommand(msg, reply);
    SHAPIRefreshIconOverlay();
}

void DaemonManager::slotReloadSession_StartFromControlCenter(quint64 session_id)
{
    SessionInfo row;
    if (SystemDB::getSessionInfoBySessionID(session_id, row) != 0)
        LF_ERROR(kComponent, "The stored rules of session %llu cannot be read", static_cast<unsigned long long>(session_id));
    HBManager* hb = HBManager::getInstance();
    hb->setSessionSyncRule(session_id, row);
    SessionError error = SessionError::None;
    hb->getSessionError(session_id, error);
    // Writing the intent only queues a call on this thread to arm the pass. It cannot run before
    // this slot returns, so the reload below reaches the engine ahead of the resume.
    if (error == SessionError::PausedReadOnly) {
        // Wanted running again: the next pause-intent pass resumes it.
        SystemDB::setSessionStatus(session_id, SessionObj::kUpToDate);
        SystemDB::setSessionErr(session_id, 0);
        PauseCache::getInstance()->setSession(session_id, PauseCache::kResume);
    }
    DaemonReloadSession(session_id);
}

void DaemonManager::slotReloadSession_StartFromMessageHandler(quint64 session_id) { DaemonReloadSession(session_id); }

void DaemonManager::slotRelinkHB_StartFromClientManager(ConnectionEntry conn_entry)
{
    const ConnectionInfo& c = conn_entry.conn_info;
    // The login session is a secret: only whether there is one is logged.
    LF_DEBUG(kComponent,
             "HB_ID '%s', server_name '%s', server_ip '%s', user_name '%s', session '%s', conn_id %llu, "
             "computer_name '%s'",
             c.hb_id.c_str(), c.server_name.c_str(), c.server_ip.c_str(), c.username.c_str(),
             c.session.empty() ? "" : "***", static_cast<unsigned long long>(c.conn_id), c.computer_name.c_str());
    // Must precede the reload, which reads the entry back from the registry by its id: the other
    // way round the engine would get the old login.
    HBManager::getInstance()->updateConnectionMember(conn_entry);
    reloadConnection(c.conn_id);
}

void DaemonManager::slotResumeSessionForMounted_StartFromHBManager(quint64 session_id)
{
    HBManager* hb = HBManager::getInstance();
    SessionError error = SessionError::None;
    hb->getSessionError(session_id, error);
    // Stops a repeated notice too: the first one that succeeded has set the error to None.
    if (error != SessionError::EncryptedShareNotMounted) {
        LF_DEBUG(kComponent, "This session (%llu) is already mounted!", static_cast<unsigned long long>(session_id));
        return;
    }
    PObject msg;
    msg["action"] = "resume";
    msg["session_id"] = static_cast<unsigned long long>(session_id);
    PObject reply;
    // An answer carrying an error still counts as taken; only silence leads to the retry. The
    // registry then keeps the mount error, so a further notice passes the check above.
    if (!engineTook(sendCommand(msg, reply), reply)) {
        // The pass sends it again and then clears the error.
        LF_ERROR(kComponent, "resume of mounted session %llu not taken by the engine; left to the next pass",
                 static_cast<unsigned long long>(session_id));
        PauseCache::getInstance()->setSession(session_id, PauseCache::kResume);
        return;
    }
    hb->setSessionStatus(session_id, SessionObj::kUpToDate);
    hb->setSessionError(session_id, SessionError::None);
    // Drops an intent left by an earlier unanswered try, which the next pass would otherwise send
    // again.
    PauseCache::getInstance()->setSession(session_id, PauseCache::kNothing);
    updateSystemStatus();
    SHAPIRefreshIconOverlay();
}
