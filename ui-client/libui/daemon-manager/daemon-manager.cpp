// DaemonManager: the worker thread, the status monitor and the engine's stop.
#include "daemon-manager.h"

#include <QMutexLocker>
#include <QProcess>

#include "Logger.h"
#include "hb-manager.h"
#include "ipc.h"
#include "system-info-manager.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

// How long the engine gets to end after "stop" before it is killed.
constexpr int kStopWaitMs = 60000;
constexpr unsigned long kPollSleepMs = 1000;

}  // namespace

void DaemonStatusMonitor::setState(int state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

void DaemonStatusMonitor::pause() { setState(kPaused); }
void DaemonStatusMonitor::resume() { setState(kRunning); }
void DaemonStatusMonitor::stop() { setState(kStopped); }

int DaemonStatusMonitor::getState()
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void DaemonStatusMonitor::run()
{
    // A monitor stopped before runs again when its thread starts anew.
    setState(kRunning);
    for (;;) {
        const int state = getState();
        if (state == kStopped) return;
        if (state == kRunning) {
            PObject request;
            request["action"] = ustring("get_status");
            PObject reply;
            if (IPC::handleCommand(request, reply) < 0) emit sigCheckDaemonAlive_StartToDaemonManager();
            emit sigProcessDeamonStatusChange_StartToDaemonManager(reply);
        }
        QThread::msleep(kPollSleepMs);
    }
}

DaemonManager::DaemonManager(ClientManager* client_manager)
    : QObject(nullptr), m_client_manager(client_manager), m_status_monitor(new DaemonStatusMonitor)
{
    // The monitor emits from its own thread: both arrive queued on ours.
    connect(m_status_monitor, &DaemonStatusMonitor::sigProcessDeamonStatusChange_StartToDaemonManager, this,
            &DaemonManager::slotProcessDaemonStatusChange_StartFromStatusMonitor);
    connect(m_status_monitor, &DaemonStatusMonitor::sigCheckDaemonAlive_StartToDaemonManager, this,
            &DaemonManager::slotCheckDaemonAlive_StartFromStatusMonitor);
    m_thread = new HandlerThread;
    moveToThread(m_thread);
}

DaemonManager::~DaemonManager()
{
    // quitDaemon has stopped the monitor; one never started ends at once.
    m_status_monitor->stop();
    m_status_monitor->wait();
    delete m_status_monitor;
    delete m_daemon_process;
    // joinThread has returned: the thread is no longer running.
    m_thread->wait();
    delete m_thread;
}

void DaemonManager::startThread() { m_thread->start(QThread::InheritPriority); }

void DaemonManager::joinThread() { m_thread->wait(); }

void DaemonManager::quitDaemon()
{
    LF_INFO(kComponent, "quit daemon");
    quitInternal();
    // The thread ends when this slot returns.
    m_thread->quit();
}

void DaemonManager::quitInternal()
{
    stopDaemonStatusPollingThread();
    stopDaemonProcess();
    LF_INFO(kComponent, "quit process done..");
    HBManager::getInstance()->shutdownAll();
    SystemInfoManager::getWorkerInfoList()->clear();
    SystemInfoManager::getErrorFileList()->clear();
    HBManager::getInstance()->clearHBPools();
    {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = 0;
    }
    deinitializeIPC();
}

void DaemonManager::stopDaemonProcess()
{
    if (m_daemon_process != nullptr && m_daemon_process->state() != QProcess::NotRunning) {
        // One message, only "action" changes: each carries connection id 0,
        // which the engine reads as "all". The results decide nothing: the
        // wait and the kill below do.
        PObject request;
        request["connection_id"] = static_cast<uint64_t>(0);
        for (const char* action : {"pause", "remove_session", "unlink_connection", "stop"}) {
            request["action"] = ustring(action);
            PObject reply;
            IPC::handleCommand(request, reply);
        }
        LF_INFO(kComponent, "stop daemon process");
        m_daemon_process->waitForFinished(kStopWaitMs);
        if (m_daemon_process->state() == QProcess::Running) {
            LF_ERROR(kComponent, "daemon still running, force kill%d", static_cast<int>(m_daemon_process->error()));
            m_daemon_process->kill();
            m_daemon_process->waitForFinished(-1);
        }
    }
    delete m_daemon_process;
    m_daemon_process = nullptr;
}

void DaemonManager::stopDaemonStatusPollingThread()
{
    m_status_monitor->stop();
    m_status_monitor->wait();
}

void DaemonManager::deinitializeIPC() { m_daemon_port = 0; }

void DaemonManager::slotCheckDaemonAlive_StartFromStatusMonitor()
{
    // A failed request alone does not prove the engine gone.
    if (m_daemon_process != nullptr && m_daemon_process->state() == QProcess::Running) return;
    stopDaemonStatusPollingThread();
    emit sigDaemonCrash_StartToClientManager();
}

// The slots below are the engine's commands and reports; each logs that it
// ran until its command is wired to the engine.

void DaemonManager::slotStartService_StartFromClientManager(bool by_wizard, int ui_port)
{
    m_ui_port = ui_port;
    m_by_wizard = by_wizard;
    LF_DEBUG(kComponent, "start service requested (by wizard %d, ui port %d)", by_wizard ? 1 : 0, ui_port);
}

void DaemonManager::slotUpdateSystemStatus() { LF_DEBUG(kComponent, "update system status requested"); }

void DaemonManager::slotProcessDaemonStatusChange_StartFromStatusMonitor(PObject /*status_response*/)
{
    LF_DEBUG(kComponent, "status reply received");
}

void DaemonManager::slotHandleDaemonNotify_StartFromMessageHandler(PObject /*notify*/)
{
    LF_DEBUG(kComponent, "engine notification received");
}

void DaemonManager::slotInitialize_StartFromMessageHandler(int daemon_port)
{
    LF_DEBUG(kComponent, "engine reported its port %d", daemon_port);
}

void DaemonManager::slotUnlinkConnection_StartFromClientManager(quint64 connection_id)
{
    LF_DEBUG(kComponent, "unlink of connection %llu requested", static_cast<unsigned long long>(connection_id));
}

void DaemonManager::slotRelinkHB_StartFromClientManager(ConnectionEntry conn_entry)
{
    LF_DEBUG(kComponent, "relink of connection %llu requested",
             static_cast<unsigned long long>(conn_entry.conn_info.conn_id));
}

void DaemonManager::slotSessionPropChanged_StartFromHBManager(QVector<SessionInfo> perm_change_list)
{
    LF_DEBUG(kComponent, "properties of %lld sessions changed", static_cast<long long>(perm_change_list.size()));
}

void DaemonManager::slotResumeSessionForMounted_StartFromHBManager(quint64 session_id)
{
    LF_DEBUG(kComponent, "resume of mounted session %llu requested", static_cast<unsigned long long>(session_id));
}

void DaemonManager::slotSetSessions_StartFromControlCenter(QVector<SessionInfo> enable_session_list,
                                                           QVector<SessionInfo> disable_session_list)
{
    LF_DEBUG(kComponent, "set sessions requested: %lld to add, %lld to remove",
             static_cast<long long>(enable_session_list.size()), static_cast<long long>(disable_session_list.size()));
}

void DaemonManager::slotReloadSession_StartFromControlCenter(quint64 session_id)
{
    LF_DEBUG(kComponent, "reload of session %llu requested", static_cast<unsigned long long>(session_id));
}

void DaemonManager::slotReloadSession_StartFromMessageHandler(quint64 session_id)
{
    LF_DEBUG(kComponent, "engine asked to reload session %llu", static_cast<unsigned long long>(session_id));
}

void DaemonManager::slotRemoveSessionEnv_StartFromControlCenter(quint64 session_id)
{
    LF_DEBUG(kComponent, "removal of session %llu's environment requested",
             static_cast<unsigned long long>(session_id));
}

void DaemonManager::slotProxySettingChanged_StartFromGeneralSettings()
{
    LF_DEBUG(kComponent, "proxy setting changed");
}

void DaemonManager::slotReloadConnection_StartFromErrorHandler(quint64 conn_id)
{
    LF_DEBUG(kComponent, "reload of connection %llu requested", static_cast<unsigned long long>(conn_id));
}

void DaemonManager::slotUnlinkConnection_StartFromErrorHandler(quint64 conn_id)
{
    LF_DEBUG(kComponent, "error unlink of connection %llu requested", static_cast<unsigned long long>(conn_id));
}

void DaemonManager::slotPauseResume() { LF_DEBUG(kComponent, "pause and resume pass"); }

void DaemonManager::slotAddWatch(std::list<uint64_t> sess_id_list)
{
    LF_DEBUG(kComponent, "watch of %zu sessions requested", sess_id_list.size());
}

void DaemonManager::slotRemoveWatch(std::list<uint64_t> sess_id_list)
{
    LF_DEBUG(kComponent, "end of watch of %zu sessions requested", sess_id_list.size());
}

void DaemonManager::slotDumpEvent() { LF_DEBUG(kComponent, "event dump requested"); }
