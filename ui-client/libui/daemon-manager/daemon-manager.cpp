// DaemonManager: the worker thread, the status monitor, the engine's start
// and its stop.
#include "daemon-manager.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QProcess>
#include <QTimer>

#include "Logger.h"
#include "Places.h"
#include "engine-config.h"
#include "hb-manager.h"
#include "ipc.h"
#include "system-info-manager.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

// How long the engine gets to start, and to end after "stop" before it is
// killed.
constexpr int kStartWaitMs = 30000;
constexpr int kStopWaitMs = 60000;
constexpr qint64 kPollSleepMs = 1000;

}  // namespace

void DaemonStatusMonitor::setState(int state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

void DaemonStatusMonitor::pause() { setState(kPaused); }
void DaemonStatusMonitor::resume() { setState(kRunning); }

void DaemonStatusMonitor::stop()
{
    QMutexLocker lock(&m_mutex);
    m_state = kStopped;
    // Whoever waits for the thread need not wait out its sleep.
    m_wake.wakeAll();
}

int DaemonStatusMonitor::getState()
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

void DaemonStatusMonitor::startPolling()
{
    // Set here, not in run(): a stop() that comes before the new thread
    // runs must not be undone by it.
    setState(kRunning);
    start(QThread::InheritPriority);
}

void DaemonStatusMonitor::run()
{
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
        const QDeadlineTimer deadline(kPollSleepMs);
        QMutexLocker lock(&m_mutex);
        while (m_state != kStopped && !deadline.hasExpired()) m_wake.wait(&m_mutex, deadline);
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
    m_pause_timer = new QTimer(this);
    m_pause_timer->setSingleShot(true);
    connect(m_pause_timer, &QTimer::timeout, this, &DaemonManager::slotPauseResume);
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
    m_pause_timer->stop();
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
    m_awaiting_port = false;
    if (m_daemon_process != nullptr && m_daemon_process->state() != QProcess::NotRunning) {
        m_stopping = true;
        if (m_daemon_port != 0) {
            // One message, only "action" changes: each carries connection id
            // 0, which the engine reads as "all". The results decide
            // nothing: the wait and the kill below do.
            PObject request;
            request["connection_id"] = static_cast<uint64_t>(0);
            for (const char* action : {"pause", "remove_session", "unlink_connection", "stop"}) {
                request["action"] = ustring(action);
                PObject reply;
                IPC::handleCommand(request, reply);
            }
        } else {
            // An engine that never reported its port cannot be told to stop;
            // the port the command client still holds is an earlier engine's.
            LF_INFO(kComponent, "the engine has not reported its port: stopped with SIGTERM");
            m_daemon_process->terminate();
        }
        LF_INFO(kComponent, "stop daemon process");
        m_daemon_process->waitForFinished(kStopWaitMs);
        if (m_daemon_process->state() == QProcess::Running) {
            LF_ERROR(kComponent, "daemon still running, force kill%d", static_cast<int>(m_daemon_process->error()));
            m_daemon_process->kill();
            m_daemon_process->waitForFinished(-1);
        }
        forwardEngineOutput(true);
        m_stopping = false;
    }
    delete m_daemon_process;
    m_daemon_process = nullptr;
    m_engine_output.clear();
}

void DaemonManager::stopDaemonStatusPollingThread()
{
    m_status_monitor->stop();
    m_status_monitor->wait();
}

void DaemonManager::startDaemonStatusPollingThread() { m_status_monitor->startPolling(); }

void DaemonManager::deinitializeIPC()
{
    m_daemon_port = 0;
    // No later command may reach whatever listens on the old port now.
    IPC::initialize(0);
}

qint64 DaemonManager::engineProcessId() const
{
    return m_daemon_process != nullptr ? m_daemon_process->processId() : 0;
}

void DaemonManager::startDaemonProcess()
{
    if (m_daemon_process != nullptr && m_daemon_process->state() != QProcess::NotRunning) {
        // One engine per desk: a second would find the first one's pid file.
        LF_ERROR(kComponent, "An engine runs already (pid %lld); the start request is ignored",
                 static_cast<long long>(m_daemon_process->processId()));
        return;
    }
    m_awaiting_port = false;
    const QString root = dataRoot();
    EngineLaunch launch;
    if (root.isEmpty() || PrepareEngineLaunch(root, m_ui_port, launch) != 0) {
        LF_ERROR(kComponent, "The engine is not started without its configuration file");
        reportFailedStart();
        return;
    }
    if (m_daemon_process == nullptr) {
        m_daemon_process = new QProcess;
        // Read as the bridge's is: a full pipe would block the engine.
        m_daemon_process->setProcessChannelMode(QProcess::MergedChannels);
        QProcess* const process = m_daemon_process;
        connect(process, &QProcess::readyRead, this, [this] { forwardEngineOutput(); });
        connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            if (m_stopping) return;
            forwardEngineOutput(true);
            if (status == QProcess::CrashExit) {
                LF_ERROR(kComponent, "loftra-engine ended by a signal");
            } else {
                LF_ERROR(kComponent, "loftra-engine ended with exit code %d", code);
            }
            // After its port report the status monitor notices the loss.
            if (!m_awaiting_port) return;
            m_awaiting_port = false;
            LF_ERROR(kComponent, "the engine ended before it reported its port");
            reportFailedStart();
        });
    }
    m_engine_output.clear();
    m_daemon_process->start(launch.program, launch.arguments, QIODevice::ReadWrite);
    m_daemon_process->waitForStarted(kStartWaitMs);
    if (m_daemon_process->state() != QProcess::Running) {
        LF_ERROR(kComponent, "fail to run daemon ");
        LF_ERROR(kComponent, "'%s': %s", qPrintable(launch.program), qPrintable(m_daemon_process->errorString()));
        reportFailedStart();
        return;
    }
    m_awaiting_port = true;
}

void DaemonManager::reportFailedStart()
{
    // As a lost engine is reported; then the windows, blocked for the
    // start, are the user's again (Exit included).
    emit sigDaemonCrash_StartToClientManager();
    emit sigUnblockUI_StartToControlCenterAndTray();
}

void DaemonManager::forwardEngineOutput(bool all)
{
    if (m_daemon_process == nullptr) return;
    m_engine_output += m_daemon_process->readAll();
    const qsizetype end = all ? m_engine_output.size() : m_engine_output.lastIndexOf('\n') + 1;
    if (end <= 0) return;
    for (const QByteArray& line : m_engine_output.left(end).split('\n')) {
        if (!line.trimmed().isEmpty()) LF_INFO(kComponent, "loftra-engine: %s", line.constData());
    }
    m_engine_output.remove(0, end);
}

void DaemonManager::slotCheckDaemonAlive_StartFromStatusMonitor()
{
    // A failed request alone does not prove the engine gone.
    if (m_daemon_process != nullptr && m_daemon_process->state() == QProcess::Running) return;
    // A poll that failed while the loss was being reported, or after a
    // quit: the loss is reported once.
    if (m_status_monitor->getState() == DaemonStatusMonitor::kStopped) return;
    stopDaemonStatusPollingThread();
    emit sigDaemonCrash_StartToClientManager();
}

void DaemonManager::slotStartService_StartFromClientManager(bool by_wizard, int ui_port)
{
    m_ui_port = ui_port;
    m_by_wizard = by_wizard;
    LF_DEBUG(kComponent, "start service requested (by wizard %d, ui port %d)", by_wizard ? 1 : 0, ui_port);
    startDaemonProcess();
}

void DaemonManager::slotUnlinkConnection_StartFromClientManager(quint64 connection_id)
{
    unlinkConnection(connection_id);
}

void DaemonManager::slotRemoveSessionEnv_StartFromControlCenter(quint64 session_id)
{
    // A folder left behind is logged by the removal; the status is the
    // registry's either way.
    removeSessionEnv(session_id);
    updateSystemStatus();
}
