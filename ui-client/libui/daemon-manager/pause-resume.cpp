// DaemonManager: the pause and resume intents of the pause cache carried to
// the engine by a pass that runs when an intent is written (again every
// 500 ms while the engine does not take one), the pause and resume of one connection,
// the rescan after a cleared error path, and the watch and dump commands.
//
// A command the engine did not take changes nothing here: the intent stays
// pending (or is written, for the single connection commands) and the next
// pass sends it again, so the registry never shows paused while the engine
// keeps syncing.
#include <QTimer>

#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"
#include "pause-cache.h"
#include "sh-api.h"
#include "system-info-manager.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

PObject IdArray(const std::list<uint64_t>& ids)
{
    PObject out;
    out = PObject::array_type();
    for (const uint64_t id : ids) out.asArray().push_back(PObject(static_cast<unsigned long long>(id)));
    return out;
}

}  // namespace

bool DaemonManager::engineTook(int rc, const PObject& reply)
{
    // The engine names in "error" the ids it does not hold and still applies
    // the command to the others: sending it again would change nothing.
    return rc == 0 || (reply.isMap() && reply.hasMember("error"));
}

void CreatePauseResumeList(PauseResumeList& out)
{
    HBManager* hb = HBManager::getInstance();
    PauseCache* cache = PauseCache::getInstance();
    QVector<ConnectionEntry> connections;
    hb->getConnectionEntryList(connections);
    for (const ConnectionEntry& entry : connections) {
        const uint64_t conn_id = entry.conn_info.conn_id;
        if (cache->isConnectionPaused(conn_id)) {
            out.pause_connections.push_back(conn_id);
        } else if (cache->isConnectionResume(conn_id)) {
            out.resume_connections.push_back(conn_id);
        } else {
            // The connection's own intent hides those of its sessions.
            QVector<SessionInfo> sessions;
            hb->getSessionListByConnId(conn_id, sessions);
            for (const SessionInfo& s : sessions) {
                if (cache->isSessionPaused(s.id)) {
                    out.pause_sessions.push_back(s.id);
                } else if (cache->isSessionResume(s.id)) {
                    out.resume_sessions.push_back(s.id);
                }
            }
        }
    }
}

void DaemonManager::armPauseResume(int delay_ms)
{
    // One timer: a second link (after a lost engine) restarts the pass
    // instead of starting a second chain of them.
    m_pause_timer->start(delay_ms);
}

void DaemonManager::slotPauseResume()
{
    PauseResumeList list;
    CreatePauseResumeList(list);
    bool paused = false;
    bool resumed = false;
    if (!list.pause_connections.empty() || !list.pause_sessions.empty()) {
        paused = commandMassively("pause", list.pause_connections, list.pause_sessions) == 0;
        if (!paused)
            LF_ERROR(kComponent, "pause of %zu connections and %zu sessions not taken by the engine; sent again",
                     list.pause_connections.size(), list.pause_sessions.size());
    }
    if (!list.resume_connections.empty() || !list.resume_sessions.empty()) {
        resumed = commandMassively("resume", list.resume_connections, list.resume_sessions) == 0;
        if (resumed) {
            commandRescan(list.resume_connections, list.resume_sessions);
        } else {
            // The error path stays too: the rescan follows the resume that
            // the engine takes.
            LF_ERROR(kComponent, "resume of %zu connections and %zu sessions not taken by the engine; sent again",
                     list.resume_connections.size(), list.resume_sessions.size());
        }
    }
    if (paused) {
        for (const uint64_t id : list.pause_connections) updateConnectionPause(id);
    }
    if (resumed) {
        for (const uint64_t id : list.resume_connections) updateConnectionResume(id);
    }
    if (paused) {
        for (const uint64_t id : list.pause_sessions) updateSessionPause(id);
    }
    if (resumed) {
        for (const uint64_t id : list.resume_sessions) updateSessionResume(id);
    }
    if (paused || resumed) {
        updateSystemStatus();
        SHAPIRefreshIconOverlay();
    }
    // Intents the engine did not take are sent again; with none pending the
    // pass sleeps until the next intent is written (PauseCache's hook).
    const bool pause_pending = !list.pause_connections.empty() || !list.pause_sessions.empty();
    const bool resume_pending = !list.resume_connections.empty() || !list.resume_sessions.empty();
    if ((pause_pending && !paused) || (resume_pending && !resumed)) armPauseResume(kPauseResumePassMs);
}

int DaemonManager::commandMassively(const std::string& action, const std::list<uint64_t>& conn_ids,
                                    const std::list<uint64_t>& session_ids)
{
    PObject msg;
    msg["action"] = ustring(action);
    if (!conn_ids.empty()) msg["connection_id_list"] = IdArray(conn_ids);
    if (!session_ids.empty()) msg["session_id_list"] = IdArray(session_ids);
    PObject reply;
    const int rc = sendCommand(msg, reply);
    return engineTook(rc, reply) ? 0 : -1;
}

void DaemonManager::commandRescan(const std::list<uint64_t>& conn_ids, const std::list<uint64_t>& session_ids)
{
    std::list<uint64_t> targets = session_ids;
    for (const uint64_t conn_id : conn_ids) {
        QVector<SessionInfo> sessions;
        HBManager::getInstance()->getSessionListByConnId(conn_id, sessions);
        for (const SessionInfo& s : sessions) targets.push_back(s.id);
    }
    if (m_error_path.isEmpty()) return;
    m_error_path.clear();
    emit sigClearWaitingActivities();
    emit sigUpdateErrorPath(m_error_path);
    for (const uint64_t id : targets) {
        if (id == 0) continue;  // "all" to the engine
        PObject msg;
        msg["action"] = "add_event";
        msg["type"] = "rescan";
        msg["path"] = "/";
        msg["session_id"] = static_cast<unsigned long long>(id);
        sendCommand(msg);
    }
}

void DaemonManager::pauseConnection(uint64_t conn_id)
{
    if (conn_id == 0) return;  // 0 would pause every connection
    PObject msg;
    msg["action"] = "pause";
    msg["connection_id"] = static_cast<unsigned long long>(conn_id);
    PObject reply;
    if (!engineTook(sendCommand(msg, reply), reply)) {
        // Left to the pass, which sends it again and then settles the
        // registry.
        LF_ERROR(kComponent, "pause of connection %llu not taken by the engine; left to the next pass",
                 static_cast<unsigned long long>(conn_id));
        PauseCache::getInstance()->setConnection(conn_id, PauseCache::kPause);
        return;
    }
    LF_INFO(kComponent, "Pause connection %llu", static_cast<unsigned long long>(conn_id));
    updateConnectionPause(conn_id);
    updateSystemStatus();
    SHAPIRefreshIconOverlay();
}

void DaemonManager::resumeConnection(uint64_t conn_id)
{
    if (conn_id == 0) return;
    commandRescan({conn_id}, {});
    PObject msg;
    msg["action"] = "resume";
    msg["connection_id"] = static_cast<unsigned long long>(conn_id);
    PObject reply;
    if (!engineTook(sendCommand(msg, reply), reply)) {
        LF_ERROR(kComponent, "resume of connection %llu not taken by the engine; left to the next pass",
                 static_cast<unsigned long long>(conn_id));
        PauseCache::getInstance()->setConnection(conn_id, PauseCache::kResume);
        return;
    }
    LF_INFO(kComponent, "Resume connection %llu", static_cast<unsigned long long>(conn_id));
    updateConnectionResume(conn_id);
    updateSystemStatus();
    SHAPIRefreshIconOverlay();
}

void DaemonManager::updateConnectionPause(uint64_t conn_id)
{
    QVector<SessionInfo> sessions;
    HBManager::getInstance()->getSessionListByConnId(conn_id, sessions);
    HBManager::getInstance()->pauseByConnectionId(conn_id);
    PauseCache::getInstance()->checkAndSetConnection(conn_id, PauseCache::kPause, PauseCache::kNothing);
    for (const SessionInfo& s : sessions) updateSessionPause(s.id);
}

void DaemonManager::updateConnectionResume(uint64_t conn_id)
{
    QVector<SessionInfo> sessions;
    HBManager::getInstance()->getSessionListByConnId(conn_id, sessions);
    HBManager::getInstance()->resumeByConnectionId(conn_id);
    // What changed on the server while the connection was paused (a share
    // renamed or turned read-only) is learnt now, not at the next minute.
    HBManager::getInstance()->forceStartShareMonitor(conn_id);
    PauseCache::getInstance()->checkAndSetConnection(conn_id, PauseCache::kResume, PauseCache::kNothing);
    for (const SessionInfo& s : sessions) updateSessionResume(s.id);
}

void DaemonManager::updateSessionPause(uint64_t sess_id)
{
    HBManager::getInstance()->pauseBySessionId(sess_id);
    SystemInfoManager::getWorkerInfoList()->removeBySession(sess_id);
    SystemInfoManager::getErrorFileList()->remove(sess_id, ustring());
    PauseCache::getInstance()->checkAndSetSession(sess_id, PauseCache::kPause, PauseCache::kNothing);
}

void DaemonManager::updateSessionResume(uint64_t sess_id)
{
    SessionInfo row;
    if (SystemDB::getSessionInfoBySessionID(sess_id, row) != 0 || row.id != sess_id) {
        LF_ERROR(kComponent, "session %llu is not stored: not resumed", static_cast<unsigned long long>(sess_id));
        return;
    }
    SystemInfoManager::getWorkerInfoList()->removeBySession(sess_id);
    SystemInfoManager::getErrorFileList()->remove(sess_id, ustring());
    HBManager* hb = HBManager::getInstance();
    ConnectionObj::ConnectionStatus conn_status = ConnectionObj::kConnected;
    hb->getConnectionStatus(row.conn_id, conn_status);
    if (conn_status == ConnectionObj::kPaused) {
        LF_INFO(kComponent, "resume connection because of session resume.");
        hb->resumeByConnectionId(row.conn_id);
    }
    if (row.is_daemon_enable) {
        hb->resumeBySessionId(sess_id);
    } else if (addSession(row, SessionObj::kUpToDate, false, true) < 0) {
        LF_ERROR(kComponent, "Failed to addSession [%llu]", static_cast<unsigned long long>(sess_id));
    }
    PauseCache::getInstance()->checkAndSetSession(sess_id, PauseCache::kResume, PauseCache::kNothing);
}

void DaemonManager::slotAddWatch(std::list<uint64_t> sess_id_list)
{
    for (const uint64_t id : sess_id_list) {
        if (id == 0) continue;
        // A restore queue aborted by an unlink hands back sessions the
        // unlink has just removed: the engine no longer holds them.
        SessionInfo session;
        if (HBManager::getInstance()->getSessionInfoBySessId(id, session) != 0) {
            LF_INFO(kComponent, "session %llu is gone: not watched again", static_cast<unsigned long long>(id));
            continue;
        }
        PObject msg;
        msg["action"] = "add_watch_session";
        msg["session_id"] = static_cast<unsigned long long>(id);
        msg["merge_mode"] = 0;
        sendCommand(msg);
    }
}

void DaemonManager::slotRemoveWatch(std::list<uint64_t> sess_id_list)
{
    for (const uint64_t id : sess_id_list) {
        if (id == 0) continue;
        PObject msg;
        msg["action"] = "remove_watch_session";
        msg["session_id"] = static_cast<unsigned long long>(id);
        // The engine answers once it has stopped watching the session; an
        // engine that is not running watches nothing.
        if (sendCommand(msg) != 0)
            LF_ERROR(kComponent, "the engine did not confirm it stopped watching session %llu",
                     static_cast<unsigned long long>(id));
    }
    emit sigWatchRemoved(sess_id_list);
}

void DaemonManager::slotDumpEvent()
{
    std::list<SessionInfo> sessions;
    if (SystemDB::getUsedSession(sessions) != 0) {
        LF_ERROR(kComponent, "The stored sessions cannot be read: no event dump");
        return;
    }
    for (const SessionInfo& s : sessions) {
        if (s.id == 0) continue;
        PObject msg;
        msg["action"] = "dump_event";
        msg["session_id"] = static_cast<unsigned long long>(s.id);
        sendCommand(msg);
    }
}
