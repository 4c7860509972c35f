// DaemonManager: the worker thread, the status monitor, the engine's start
// and its stop.
#include "daemon-manager.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QProcess>
#include <QTimer>

#include <algorithm>

#include "Logger.h"
#include "Places.h"
#include "engine-config.h"
#include "hb-manager.h"
#include "pause-cache.h"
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

void DaemonStatusMonitor::resume()
{
    QMutexLocker lock(&m_mutex);
    m_state = kRunning;
    m_wake.wakeAll();  // a paused monitor sleeps until now
}

void DaemonStatusMonitor::setShown(bool shown)
{
    QMutexLocker lock(&m_mutex);
    m_shown = shown;
    m_wake.wakeAll();
}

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
        {
            // Paused, or with nothing showing the status, the monitor sleeps
            // until that changes: an idle desk asks the engine nothing.
            QMutexLocker lock(&m_mutex);
            while (m_state == kPaused || (m_state == kRunning && !m_shown)) m_wake.wait(&m_mutex);
            if (m_state == kStopped) return;
        }
        PObject request;
        request["action"] = ustring("get_status");
        PObject reply;
        if (IPC::handleCommand(request, reply) < 0) emit sigCheckDaemonAlive_StartToDaemonManager();
        emit sigProcessDeamonStatusChange_StartToDaemonManager(reply);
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
    m_restart_timer = new QTimer(this);
    m_restart_timer->setSingleShot(true);
    connect(m_restart_timer, &QTimer::timeout, this, &DaemonManager::restartEngine);
    // The pause-intent pass runs when an intent is written, not on a clock.
    PauseCache::getInstance()->setIntentHook([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // After the pass's own pause, so that intents written
                // together (a connection and a folder) go out in one pass.
                if (m_daemon_port != 0 && !m_pause_timer->isActive()) armPauseResume(kPauseResumePassMs);
            },
            Qt::QueuedConnection);
    });
    m_thread = new HandlerThread;
    moveToThread(m_thread);
}

DaemonManager::~DaemonManager()
{
    PauseCache::getInstance()->setIntentHook({});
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

void DaemonManager::setRestartPolicy(int first_pause_ms, int attempts)
{
    m_first_restart_pause_ms = first_pause_ms;
    m_restart_attempts = attempts;
}

void DaemonManager::quitInternal()
{
    m_pause_timer->stop();
    m_restart_timer->stop();
    m_restarts = 0;
    m_engine_lost = false;
    m_unanswered_polls = 0;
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
        startFailed();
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
            if (!m_awaiting_port) {
                // A restart attempt that failed has been handled already.
                if (!m_engine_lost) engineLost("the engine ended");
                return;
            }
            m_awaiting_port = false;
            LF_ERROR(kComponent, "the engine ended before it reported its port");
            startFailed();
        });
    }
    m_engine_output.clear();
    m_daemon_process->start(launch.program, launch.arguments, QIODevice::ReadWrite);
    m_daemon_process->waitForStarted(kStartWaitMs);
    if (m_daemon_process->state() != QProcess::Running) {
        LF_ERROR(kComponent, "fail to run daemon ");
        LF_ERROR(kComponent, "'%s': %s", qPrintable(launch.program), qPrintable(m_daemon_process->errorString()));
        startFailed();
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

void DaemonManager::startFailed()
{
    if (m_restarts > 0) {
        engineLost("the engine could not be started again");
        return;
    }
    // The first start: nothing to restart from, and a missing or broken
    // program does not mend itself.
    reportFailedStart();
}

void DaemonManager::engineLost(const char* why)
{
    if (m_restart_timer->isActive()) return;  // this loss is being handled
    m_engine_lost = true;
    m_awaiting_port = false;
    m_unanswered_polls = 0;
    if (m_status_monitor->isRunning()) stopDaemonStatusPollingThread();
    deinitializeIPC();
    updateSystemStatus();
    // A series ends with an engine that stayed up a good while: a crash
    // a day is restarted every time, a crash at every start is not.
    if (m_restarts > 0 && m_supervised.isValid() && m_supervised.elapsed() >= kStableEngineMs) m_restarts = 0;
    m_supervised.invalidate();
    if (m_restarts >= m_restart_attempts) {
        LF_ERROR(kComponent, "%s; loftra-engine was started again %d times without staying up: no more attempts",
                 why, m_restarts);
        m_restarts = 0;
        emit sigDaemonCrash_StartToClientManager();
        emit sigUnblockUI_StartToControlCenterAndTray();
        return;
    }
    const int pause = static_cast<int>(
        std::min<qint64>(static_cast<qint64>(m_first_restart_pause_ms) << m_restarts, kLongestRestartPauseMs));
    LF_ERROR(kComponent, "%s; loftra-engine is started again in %d ms (attempt %d of %d)", why, pause,
             m_restarts + 1, m_restart_attempts);
    m_restart_timer->start(pause);
}

void DaemonManager::restartEngine()
{
    ++m_restarts;
    if (m_daemon_process != nullptr && m_daemon_process->state() != QProcess::NotRunning) {
        // One that stopped answering: it must end before another starts.
        m_stopping = true;
        m_daemon_process->kill();
        m_daemon_process->waitForFinished(kStopWaitMs);
        forwardEngineOutput(true);
        m_stopping = false;
    }
    // Whatever the first start was, this one is not the wizard's.
    m_by_wizard = false;
    startDaemonProcess();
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
    // A poll that failed while the loss was being handled, or after a
    // quit: the loss is handled once.
    if (m_status_monitor->getState() == DaemonStatusMonitor::kStopped) return;
    if (m_daemon_process != nullptr && m_daemon_process->state() == QProcess::Running) {
        // A failed request alone does not prove the engine gone; many in a
        // row prove it of no use.
        if (++m_unanswered_polls < kUnansweredPolls) return;
        LF_ERROR(kComponent, "loftra-engine (pid %lld) did not answer %d status requests in a row",
                 static_cast<long long>(m_daemon_process->processId()), m_unanswered_polls);
        engineLost("the engine does not answer");
        return;
    }
    if (m_daemon_process == nullptr) {
        // No engine was ever started here: there is nothing to start again.
        stopDaemonStatusPollingThread();
        emit sigDaemonCrash_StartToClientManager();
        return;
    }
    engineLost("the engine is gone");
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
