// ClientManager: construction and wiring, and the application's procedures.
#include "client-manager.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtConcurrent>

#include <cstdarg>
#include <list>
#include <mutex>
#include <vector>

#include "BlackList2.h"
#include "ClientUpdaterCore.h"
#include "Config.h"
#include "DPIinfo.h"
#include "FileOp.h"
#include "HistoryDB.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "VantProxyAuth.h"
#include "auto-update-checker.h"
#include "certificate-loader.h"
#include "control-center-dialog.h"
#include "controller-thread-manager.h"
#include "daemon-manager.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "help-window.h"
#include "message-handler.h"
#include "operation-manager.h"
#include "pause-cache.h"
#include "protocol-ui.h"
#include "restore-explorer.h"
#include "sh-api.h"
#include "single-instance.h"
#include "qt-text.h"
#include "str-table.h"
#include "sys-tray.h"
#include "system-info-manager.h"
#include "system-settings.h"
#include "ui-updater.h"
#include "vant-message-sheet.h"

extern "C" {
// Builds the desk's long-lived parts, wires their signals together and runs the procedures that
// span several of them: start, wizard, upgrade, unlink, restart and stop. Windows mostly send
// their requests over the GlobalConnecter bus, from where they reach the supervisor
// (DaemonManager) or a slot here, and the supervisor's reports travel back the same way.
// Construction must come before startService, which starts the threads and the listener. Unlink
// and program end share stopAllMembers, and this flag keeps the end's cleanup from running twice.
int g_terminate_on = 0;
}

namespace {

// Tells the status monitor whether anything shows the status: the tray's
// icon always does; without a tray, the status window while it is shown.
// Without a tray and with the window closed, an idle desk asks the engine
// nothing.
class StatusShownFilter : public QObject {
public:
    // The window is the parent, so Qt deletes the filter together with it and nobody has to keep
    // the pointer.
    StatusShownFilter(QWidget* window, DaemonStatusMonitor* monitor) : QObject(window), m_monitor(monitor)
    {
        window->installEventFilter(this);
        // No event tells of the state the window is already in, so it is reported once here.
        show(window->isVisible());
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) show(event->type() == QEvent::Show);
        // False lets the window handle the event as usual; the filter merely watches.
        return false;
    }

private:
    void show(bool window_shown)
    {
        // The tray is asked about again at each show or hide of the window, so the answer is not
        // fixed at the start of the program.
        if (m_monitor) m_monitor->setShown(window_shown || QSystemTrayIcon::isSystemTrayAvailable());
    }
    QPointer<DaemonStatusMonitor> m_monitor;  // may go before the window
};

const char kComponent[] = "ui_mgr_debug";

// The protocol version of the desk's own server requests.
constexpr int kProtocolVersion = 70;
// The notification listener's first port.
constexpr int kFirstListenPort = 1024;
// The first server build that serves the restore explorer.
constexpr int kLastBuildWithoutExplorer = 4299;

// Numbers of texts in StrTable. The text of kTextRestartForLanguage is completed with an argument,
// the application's name.
constexpr int kTextUnknownIssue = 32;
constexpr int kTextRestartForLanguage = 49;
constexpr int kTextBackupRules = 118;
constexpr int kTextAppName = 182;

// How often a restart looks at its new copy, and how long at most: a copy
// still alive this long has passed its own start's early exits (its waits
// for stale processes are 10 s each).
constexpr int kRestartPollMs = 100;
// At one look every 100 ms this allows about 600 looks, and it is six times the length of one 10 s
// wait.
constexpr int kRestartWaitMs = 60000;

// False once `pid` has ended (a zombie counts as ended: the copy is detached
// and its reaper may be slow).
bool ProcessRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No readable stat file means that the process is gone.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the state follows the last ')'.
    const int close = line.lastIndexOf(')');
    // The name may itself contain spaces and ')', so the search runs from the end: in "12 (a) b) S
    // 1" the last ')' is followed by a space and then the state, hence + 2. Z is a zombie and X a
    // dead process; a line without ')' counts as ended too.
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

// Preferences sizes, in design pixels.
constexpr int kProxyWidth = 620;
constexpr int kProxyHeight = 420;
constexpr int kRulesWidth = 420;
constexpr int kRulesHeight = 480;

// The proxy client library's lines go to the process's log.
void ProxyLog(int level, const char* component, const char* format, va_list args)
{
    // The cast is needed because Logger takes the component as a plain char*.
    Logger::LogMSG_c(level, const_cast<char*>(component), format, args);
}

// Drops the fraction: a width of 620 becomes 775 at a factor of 1.25 and 826 at 4/3.
int Scaled(int size) { return static_cast<int>(size * DPIinfo::getInstance()->getDPI()); }

// The upgrade's body, on Qt's thread pool.
int clientUpdate()
{
    // Built, used and destroyed within the pool thread; its result alone goes back to
    // clientUpdater.
    ClientUpdaterCore core;
    return core.Update();
}

// The session's filter becomes the user's rules plus the session's own
// excluded folders (its dir prefixes, in NFC). 0, or -1 after an error line.
int CreateNewSessionFilter(const QString& user_filter, const QString& session_filter)
{
    // Starts as the user's rules and ends as the session's new file. Both files are loaded before
    // anything is written, so a failed load leaves the session's filter as it was.
    BlackList2 merged;
    if (merged.Load(Utf8(user_filter)) != 0) {
        LF_ERROR(kComponent, "failed to load user filter %s", qPrintable(user_filter));
        return -1;
    }
    BlackList2 old;
    if (old.Load(Utf8(session_filter)) != 0) {
        LF_ERROR(kComponent, "failed to load session filter %s", qPrintable(session_filter));
        return -1;
    }
    // Holds the prefixes as strings of their own, because the filter they are read from is given
    // back before they are used.
    std::vector<ustring> prefixes;
    {
        const Filter* filter = old.GetFilter();
        // Nothing but these prefixes survives from the old session filter; its other rules give
        // way to the user's.
        const value_type_string_set& set = filter->common.black_dir_prefix;
        for (uint32_t i = 0; i < set.count; ++i) {
            prefixes.push_back(ustring::normalize(ustring(set.items[i]), ustring::NFC));
        }
        // Each GetFilter is paired with a ReturnFilter, so a return or throw added between the two
        // would break the pair.
        old.ReturnFilter();
    }
    {
        Filter* filter = merged.GetFilter();
        for (const ustring& prefix : prefixes) {
            // A prefix that cannot be added is logged and the others still go in, so the function
            // can return 0 after such a line.
            if (merged.InsertFilter(&filter->common, BlackList2::BLACK_DIR_PREFIX, prefix) != 0) {
                LF_ERROR(kComponent, "failed to add '%s' to the filter of %s", prefix.c_str(),
                         qPrintable(session_filter));
            }
        }
        merged.ReturnFilter();
    }
    if (merged.Write(Utf8(session_filter)) != 0) {
        LF_ERROR(kComponent, "failed to write back new filter into %s", qPrintable(session_filter));
        return -1;
    }
    return 0;
}

}  // namespace

// Can be empty; callers that build paths from it test for that first, since the paths would
// otherwise start at the root.
QString ClientManager::dataFolder() { return QString::fromStdString(DataFolderPath()); }

ClientManager::ClientManager() : QObject(nullptr)
{
    // Hooked up before the parts are built, so that whatever the proxy library logs from here on
    // reaches the process's log.
    VANTProxyInitLogger(ProxyLog);
    ProtoInitUI(kProtocolVersion);
    // A signal queued to another thread carries copies of its arguments, which Qt can make only of
    // types it knows, so this comes before the connections.
    RegisterBusMetaTypes();
    m_daemon_manager = new DaemonManager(this);
    m_message_handler = new MessageHandler(kFirstListenPort);
    m_auto_update_checker = new AutoUpdateChecker();
    m_cleaner_checker = new CleanerChecker();
    m_ui_updater = new UIUpdater(this);
    m_tray = new SysTray(this);
    // Has no parent, so the destructor has to delete it.
    m_control_center = new ControlCenterDialog();
    m_restart_timer = new QTimer(this);
    m_restart_timer->setInterval(kRestartPollMs);
    connect(m_restart_timer, &QTimer::timeout, this, &ClientManager::checkRestartedCopy);
    // Needs both the window and the supervisor, so it follows the two. The pointer is not kept,
    // because the window owns the filter.
    new StatusShownFilter(m_control_center, m_daemon_manager->statusMonitor());
    // Comes last because the connections use the members created above.
    makeConnections();
}

ClientManager::~ClientManager()
{
    // Windows made on demand may still be null, which delete accepts. The restart timer is absent
    // from the list because it is this object's child and goes with it.
    delete m_general_setting;
    delete m_wizard;
    delete m_daemon_manager;
    delete m_tray;
    delete m_auto_update_checker;
    delete m_cleaner_checker;
    delete m_message_handler;
    delete m_ui_updater;
    delete m_control_center;
    delete m_controller_thread;
    delete m_operation_manager;
    delete m_restore_explorer;
    delete m_help_window;
    delete m_about_window;
}

void ClientManager::makeConnections()
{
    // The bus stands between the windows and this class: windows emit on it and listen to it
    // without knowing who is at the other end.
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    DaemonManager* daemon = m_daemon_manager;
    HBManager* registry = HBManager::getInstance();
    // 1-3: the engine's notifications.
    connect(m_message_handler, &MessageHandler::sigReloadSession_StartToDaemonManager, daemon,
            &DaemonManager::slotReloadSession_StartFromMessageHandler);
    connect(m_message_handler, &MessageHandler::sigHandleDaemonNotify_StartToDaemonManager, daemon,
            &DaemonManager::slotHandleDaemonNotify_StartFromMessageHandler);
    connect(m_message_handler, &MessageHandler::sigSetDaemonPort_StartToDaemonManager, daemon,
            &DaemonManager::slotInitialize_StartFromMessageHandler);
    // 4: every end of the event loop runs the orderly stop.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &ClientManager::slotTerminate_StartFromMainApp);
    // 5-11.
    connect(this, &ClientManager::sigStartService_StartToDaemonManager, daemon,
            &DaemonManager::slotStartService_StartFromClientManager);
    connect(this, &ClientManager::sigQuitDaemon_StartToDaemonManager, daemon, &DaemonManager::quitDaemon);
    // A signal connected to a signal is passed on as it is, so the windows listening on the bus
    // hear it without a slot in between.
    connect(this, &ClientManager::sigAbortAllOperationTask, bus, &GlobalConnecter::sigAbortAllOperationTask);
    connect(this, &ClientManager::sigShowExplorerBtn, bus, &GlobalConnecter::sigShowExplorerBtn);
    connect(this, &ClientManager::sigPackageUpdate_StartToAutoUpdateChecker, m_auto_update_checker,
            &AutoUpdateChecker::slotPackageUpdate_StartFromClientManager);
    // A check asked for by a window ends in the same slot as the one the supervisor asks for
    // through this class.
    connect(bus, &GlobalConnecter::sigCheckUpdate, m_auto_update_checker,
            &AutoUpdateChecker::slotPackageUpdate_StartFromClientManager);
    connect(bus, &GlobalConnecter::sigDumpEvent, daemon, &DaemonManager::slotDumpEvent);
    // 12-19: the supervisor's reports.
    connect(daemon, &DaemonManager::sigDaemonCrash_StartToClientManager, this,
            &ClientManager::slotShowErrorDialog_StartFromDaemonManager);
    // Completes an unlink: slotUnlinkClient sends the request to the supervisor and returns, and
    // the local cleanup waits for this report.
    connect(daemon, &DaemonManager::sigUnlinkConnection_FinishToClientManager, this,
            &ClientManager::slotUnlinkConnection_FinishFromDaemonManager);
    connect(daemon, &DaemonManager::sigPackageVersionCheck_StartToClientManager, this,
            &ClientManager::slotPackageVersionCheck_StartFromDaemonManager);
    connect(daemon, &DaemonManager::sigWipeConnection_StartToClientManager, m_cleaner_checker,
            &CleanerChecker::slotLaunchCleaner_StartFromClientManager);
    connect(daemon, &DaemonManager::sigClearWaitingActivities, this, &ClientManager::slotClearWaitingActivities);
    connect(daemon, &DaemonManager::sigUpdateErrorPath, bus, &GlobalConnecter::sigUpdateErrorPath);
    connect(daemon, &DaemonManager::sigUpdateSystemStatus_StartToTrayUpdator, bus,
            &GlobalConnecter::sigUpdateSystemStatus);
    // Lifts the block that startService puts on the windows through sigBlockUI.
    connect(daemon, &DaemonManager::sigUnblockUI_StartToControlCenterAndTray, bus, &GlobalConnecter::sigUnBlockUI);
    // 20-22.
    connect(this, &ClientManager::sigUnlinkConnection_StartToDaemonManager, daemon,
            &DaemonManager::slotUnlinkConnection_StartFromClientManager);
    connect(this, &ClientManager::sigUnlinkSuccess, bus, &GlobalConnecter::sigUnlinkSuccess);
    connect(this, &ClientManager::sigUnlinkFailed, bus, &GlobalConnecter::sigUnlinkFailed);
    connect(this, &ClientManager::sigBlockUI, bus, &GlobalConnecter::sigBlockUI);
    // 23-26: the windows' requests to the supervisor.
    connect(bus, &GlobalConnecter::sigAddWatch, daemon, &DaemonManager::slotAddWatch);
    connect(bus, &GlobalConnecter::sigRemoveWatch, daemon, &DaemonManager::slotRemoveWatch);
    connect(daemon, &DaemonManager::sigWatchRemoved, bus, &GlobalConnecter::sigWatchRemoved);
    connect(bus, &GlobalConnecter::sigSetSessions, daemon, &DaemonManager::slotSetSessions_StartFromControlCenter);
    connect(bus, &GlobalConnecter::sigRemoveSessionEnvs, daemon,
            &DaemonManager::slotRemoveSessionEnv_StartFromControlCenter);
    // 27-30.
    connect(bus, &GlobalConnecter::sigPauseClicked, this, &ClientManager::slotPauseConnection);
    connect(bus, &GlobalConnecter::sigResumeClicked, this, &ClientManager::slotResumeConnection);
    connect(bus, &GlobalConnecter::sigLaunchControlCenterDialog, this,
            &ClientManager::slotShowPreference_StartFromTray);
    connect(this, &ClientManager::sigUpdateSystemStatus, bus, &GlobalConnecter::sigUpdateSystemStatus);
    // 31-37.
    connect(bus, &GlobalConnecter::sigProxySettingChange, daemon,
            &DaemonManager::slotProxySettingChanged_StartFromGeneralSettings);
    connect(bus, &GlobalConnecter::sigReloadSession, daemon, &DaemonManager::slotReloadSession_StartFromControlCenter);
    // The supervisor's reload slot has two sources: a window, over the bus, and
    // slotSyncRuleChanged, which emits this signal for each session it has gone through.
    connect(this, &ClientManager::sigReloadSession, daemon, &DaemonManager::slotReloadSession_StartFromControlCenter);
    connect(bus, &GlobalConnecter::sigSyncRuleChanged, this, &ClientManager::slotSyncRuleChanged);
    connect(bus, &GlobalConnecter::sigUnlinkClient, this, &ClientManager::slotUnlinkClient);
    connect(bus, &GlobalConnecter::sigRelinkHB, daemon, &DaemonManager::slotRelinkHB_StartFromClientManager);
    connect(bus, &GlobalConnecter::sigUpdateTray, this, &ClientManager::slotUpdateTray);
    // 38-39: the registry's requests.
    connect(registry, &HBManager::sigResumeSessionForMounted_StartToDaemonManager, daemon,
            &DaemonManager::slotResumeSessionForMounted_StartFromHBManager);
    connect(registry, &HBManager::sigPropChangeSessions_StartToDaemonManager, daemon,
            &DaemonManager::slotSessionPropChanged_StartFromHBManager);
    // 40-42.
    connect(bus, &GlobalConnecter::sigRestartApp, this, &ClientManager::slotRestartApp);
    // The proxy page opened this way is the ordinary one; the wizard has a slot of its own.
    connect(bus, &GlobalConnecter::sigProxyButtonClicked, this, &ClientManager::slotShowProxyPage);
    connect(bus, &GlobalConnecter::sigOpenExplorerClicked, this, &ClientManager::slotShowExplorer);
}

void ClientManager::startService(bool by_wizard)
{
    // The start-up link is set or removed at each start, so it follows the stored setting even if
    // it was changed by other means.
    if (SystemSettings::getGeneralOption().enable_startup) {
        SHAPILinkStartUp();
    } else {
        SHAPIUnlinkStartUp();
    }
    {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        // The block ends the lock before the threads below are started, so none of them has to
        // wait for it.
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = 0;
    }
    m_daemon_manager->startThread();
    m_auto_update_checker->start();
    if (m_message_handler->start() < 0) {
        // The engine cannot report to a port nobody listens on: its start
        // goes on, but it will never be linked.
        LF_ERROR(kComponent, "The engine notification listener could not listen from port %d", kFirstListenPort);
    }
    m_ui_updater->Start();
    emit sigBlockUI();
    // The port is read after start(), since the listener may have ended up on a later one than
    // kFirstListenPort.
    emit sigStartService_StartToDaemonManager(by_wizard, m_message_handler->port());
}

// The flag also decides whether stopAllMembers tells the engine to quit. Passing true returns the
// tray to normal mode, without which the control center will not open; passing false leaves the
// tray's mode alone.
void ClientManager::setWizardDone(bool done)
{
    m_wizard_done = done;
    if (done) m_tray->setTrayMode(SysTray::MODE_NORMAL);
}

void ClientManager::showWizard(Wizard::wizard_mode mode)
{
    if (m_wizard != nullptr) {
        // A wizard on screen stays as it is, and the new mode is ignored.
        if (m_wizard->isVisible()) return;
        // Deleting the hidden wizard also drops its connections to the update checker, which lives
        // on, so a failed upgrade is reported to the new one alone.
        delete m_wizard;
        m_wizard = nullptr;
    }
    m_tray->setTrayMode(SysTray::MODE_WIZARD);
    m_tray->updateTrayAction();
    m_wizard = new Wizard(mode, this);
    // From here on the wizard is in charge, and a stop will not tell the engine to quit.
    m_wizard_done = false;
    connect(m_wizard, &Wizard::sigOpenControlCenter_StartToClientManager, this,
            &ClientManager::slotShowPreference_StartFromTray);
    connect(m_wizard, &Wizard::sigWizardUpgradeClient, m_auto_update_checker,
            &AutoUpdateChecker::slotUpgradeClient_StartFromWizard);
    connect(m_auto_update_checker, &AutoUpdateChecker::sigUpgradeClientFailed_StartToWizard, m_wizard,
            &Wizard::slotUpgradeClientFailed);
    m_wizard->show();
    m_wizard->raise();
    m_wizard->activateWindow();
}

// Runs the upgrade and returns its result once it has ended. The tray is still blocked on return,
// so the caller has to choose its next mode.
int ClientManager::clientUpdater()
{
    m_update_finished = false;
    m_tray->setTrayMode(SysTray::MODE_BLOCKED);
    m_tray->updateTrayAction();
    // The main thread waits in an event loop of its own, which the task's
    // end quits: events are served without the thread spinning.
    QFutureWatcher<int> watcher;
    QEventLoop loop;
    // Connected before setFuture, so the end of a very short task cannot be missed.
    connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(m_upgrade_body ? QtConcurrent::run(m_upgrade_body) : QtConcurrent::run(clientUpdate));
    // The watcher reports the end through this thread's events, so a task that ends just before
    // exec() still quits the loop.
    if (!watcher.isFinished()) loop.exec();
    m_update_finished = true;
    // The task is over by now, so result() returns at once.
    return watcher.future().result();
}

// An empty body brings back clientUpdate.
void ClientManager::setUpgradeBody(UpgradeBody body) { m_upgrade_body = std::move(body); }

void ClientManager::postTerminate()
{
    LF_INFO(kComponent, "post terminate");
    // The supervisor's thread ends first, so it is no longer running when the databases are
    // destroyed below.
    m_daemon_manager->joinThread();
    // Drops what is still queued for the supervisor, so that nothing is delivered to it after its
    // thread has ended.
    QCoreApplication::removePostedEvents(m_daemon_manager);
    m_auto_update_checker->stop();
    SystemDB::destroy();
    HistoryDB::getInstance()->destroy();
    m_tray->hide();
    // Quitting raises aboutToQuit and with it slotTerminate_StartFromMainApp, which does its own
    // cleanup unless g_terminate_on is already set.
    QCoreApplication::quit();
}

void ClientManager::updateTray() { m_tray->updateTrayIcon(); }

// The object stays the caller's: the destructor does not delete it, and it must live as long as a
// restart can be asked for. Null is allowed, in which case no lock is handled.
void ClientManager::setSingleApp(SingleInstance* app) { m_single_app = app; }

// Tells whether the restore explorer can be offered. A failed read and an empty list both give
// false, so in doubt the button stays away.
bool ClientManager::checkServerVersion()
{
    std::list<ConnectionEntry> connections;
    if (SystemDB::getConnectionEntryList(connections) < 0) {
        LF_ERROR(kComponent, "Failed to get connection entry list");
        return false;
    }
    if (connections.empty()) {
        LF_ERROR(kComponent, "No connection exists");
        return false;
    }
    // The first connection decides alone. Build 4299 is still too old, 4300 is enough.
    if (connections.front().conn_info.version_info.build_number > kLastBuildWithoutExplorer) return true;
    LF_INFO(kComponent, "Server number too old");
    return false;
}

// Used both at program end and after an unlink, so the members must be left in a state from which
// they can be started again. The order is: abort running tasks, close the notification source, ask
// the engine to quit, then join the threads.
void ClientManager::stopAllMembers()
{
    emit sigAbortAllOperationTask();
    m_message_handler->stop();
    // With a wizard in charge no engine was started by this run.
    if (m_wizard_done) emit sigQuitDaemon_StartToDaemonManager();
    m_auto_update_checker->stop();
    // Joined after the quit request, because the supervisor is the one who carries that request
    // out.
    m_daemon_manager->joinThread();
    // Null until the restore explorer has been opened once.
    if (m_operation_manager != nullptr) m_operation_manager->joinThread();
    m_ui_updater->Stop();
    // Done after the join and the listener's stop, when little can still post: a notification left
    // in the queue would otherwise reach the supervisor after it was stopped.
    QCoreApplication::removePostedEvents(m_daemon_manager);
}

// Brings the client back to its unlinked state and to the first-run wizard without ending the
// process. A step that fails is logged and the rest still runs, so the user reaches the wizard in
// any case.
void ClientManager::UnlinkClient()
{
    emit sigUnlinkSuccess();
    m_control_center->close();
    if (m_general_setting != nullptr) m_general_setting->close();
    // Stops the threads before the sessions and the history are cleared, so they do not work on
    // entries that are being removed.
    stopAllMembers();
    SHAPIUnlinkStartUp();
    if (SystemDB::disableAllSession() != 0) LF_ERROR(kComponent, "Failed to remove the sessions after the unlink");
    if (HistoryDB::getInstance()->clearEntries() != 0) LF_ERROR(kComponent, "Failed to clear the history");
    m_ui_updater->clearAll();
    // Cleared so that the real end of the program later runs its full stop.
    g_terminate_on = 0;
    SystemSettings::initializeWizardMode();
    showWizard(Wizard::MODE_FIRST_RUN);
    // With the other windows closed, closing the wizard now ends the application.
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void ClientManager::slotShowExplorer()
{
    m_control_center->hide();
    // The two threads are made at the first opening and kept; later calls reuse them.
    if (m_controller_thread == nullptr) {
        m_controller_thread = new ControllerThreadManager(nullptr);
        m_controller_thread->startThread();
        // Sits inside the branch so that it is made once. Made at each opening, it would send
        // sigQuit several times at the end.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, GlobalConnecter::getInstance(),
                &GlobalConnecter::sigQuit);
    }
    if (m_operation_manager == nullptr) {
        m_operation_manager = new OperationManager(nullptr);
        m_operation_manager->startThread();
    }
    if (m_restore_explorer == nullptr) {
        m_restore_explorer = new RestoreExplorer(nullptr);
    } else if (m_restore_explorer->isVisible()) {
        // An explorer already on screen is left alone; initialize() below would set up again what
        // the user is looking at.
        return;
    }
    m_restore_explorer->showNormal();
    m_restore_explorer->initialize();
}

// The text of the message is not looked at; its arrival alone brings a window forward. With a
// connection that is the control center, without one the wizard, if there is one.
void ClientManager::slotHandleMessage_StartFromMainApp(QString /*qs*/)
{
    std::list<ConnectionEntry> connections;
    if (SystemDB::getConnectionEntryList(connections) < 0) {
        LF_ERROR(kComponent, "Failed to get all connection entry");
        return;
    }
    if (!connections.empty()) {
        slotShowPreference_StartFromTray();
        return;
    }
    if (m_wizard == nullptr) return;
    m_wizard->showMinimized();
    // Replaces all the window's state flags, so the minimised one from the line before is gone
    // when showNormal runs.
    m_wizard->setWindowState(Qt::WindowActive);
    m_wizard->showNormal();
}

// Runs when the event loop ends, whoever ended it. It does not call quit() itself, unlike
// postTerminate.
void ClientManager::slotTerminate_StartFromMainApp()
{
    if (g_terminate_on != 0) {
        LF_INFO(kComponent, "Another terminate process on going");
        return;
    }
    // Set before any work, so a second call made while the members are stopping returns at once.
    // UnlinkClient is the one place here that clears it.
    g_terminate_on = 1;
    emit sigUnlinkSuccess();
    m_control_center->close();
    if (m_general_setting != nullptr) m_general_setting->close();
    stopAllMembers();
    // The databases go after the threads, which may use them until they are joined.
    SystemDB::destroy();
    HistoryDB::getInstance()->destroy();
    m_tray->hide();
    LF_INFO(kComponent, "quit loftra");
}

void ClientManager::slotShowErrorDialog_StartFromDaemonManager()
{
    showWarningMsg(StrTable::LoadStr(kTextAppName), StrTable::LoadStr(kTextUnknownIssue), nullptr);
}

void ClientManager::slotPackageVersionCheck_StartFromDaemonManager()
{
    emit sigPackageUpdate_StartToAutoUpdateChecker();
}

// The flag is ignored: any such report runs the whole local unlink.
void ClientManager::slotUnlinkConnection_FinishFromDaemonManager(bool /*is_all_unlink*/) { UnlinkClient(); }

void ClientManager::slotShowHelp_StartFromTray()
{
    // Made at the first use, reused afterwards and deleted by the destructor, so closing the
    // window just hides it from this class's view.
    if (m_help_window == nullptr) m_help_window = new HelpWindow(nullptr);
    m_help_window->show();
    m_help_window->raise();
}

void ClientManager::slotShowAbout_StartFromTray()
{
    if (m_about_window == nullptr) m_about_window = new AboutWindow(nullptr);
    m_about_window->show();
    m_about_window->raise();
}

void ClientManager::slotShowPreference_StartFromTray()
{
    // In wizard or blocked mode the request is dropped, so the control center cannot open during a
    // setup, an upgrade or an unlink.
    if (m_tray->getTrayMode() != SysTray::MODE_NORMAL) return;
    if (m_control_center == nullptr) m_control_center = new ControlCenterDialog();
    m_control_center->adjustSize();
    // The explorer and the control center take turns: each hides the other when it opens.
    if (m_restore_explorer != nullptr) m_restore_explorer->hide();
    if (m_control_center->isHidden()) {
        m_control_center->show();
    } else {
        m_control_center->activateWindow();
        m_control_center->raise();
        m_control_center->showNormal();
    }
    // Worked out again at each opening, since the server may have been upgraded or changed in
    // between.
    emit sigShowExplorerBtn(checkServerVersion());
}

void ClientManager::slotRaiseWizard_StartFromTray()
{
    if (m_wizard == nullptr) return;
    if (m_wizard->isHidden()) {
        m_wizard->show();
    } else {
        m_wizard->activateWindow();
        m_wizard->raise();
    }
}

// Makes room for a new preferences window. True means that m_general_setting is null and may be
// assigned; false means that one is on screen, and the callers then leave it as it is.
bool ClientManager::dropHiddenPreferences()
{
    if (m_general_setting == nullptr) return true;
    if (m_general_setting->isVisible()) return false;
    delete m_general_setting;
    m_general_setting = nullptr;
    return true;
}

void ClientManager::slotShowGeneralPreference_StartFromWizard(int page)
{
    if (!dropHiddenPreferences()) return;
    m_general_setting = new GeneralSetting(true);
    // Page 1 is the proxy page; any other number shows the backup rules.
    if (page == 1) {
        m_general_setting->showProxyPage();
        m_general_setting->setFixedSize(Scaled(kProxyWidth), Scaled(kProxyHeight));
    } else {
        m_general_setting->showFileFilterPage();
        m_general_setting->setAccessibleName(StrTable::LoadStr(kTextBackupRules));
        m_general_setting->setFixedSize(Scaled(kRulesWidth), Scaled(kRulesHeight));
        // The wizard wants this one page, so the tabs leading to the others are hidden.
        m_general_setting->setTabHidden(true);
    }
    m_general_setting->show();
    m_general_setting->raise();
}

void ClientManager::slotShowProxyPage()
{
    if (!dropHiddenPreferences()) return;
    m_general_setting = new GeneralSetting(false);
    m_general_setting->showProxyPage();
    m_general_setting->setFixedSize(Scaled(kProxyWidth), Scaled(kProxyHeight));
    m_general_setting->show();
    m_general_setting->raise();
}

void ClientManager::slotPauseConnection()
{
    // Comes before the status is read, so that the status already reflects the pause.
    PauseCache::getInstance()->setAll(PauseCache::kPause);
    // The registry's status is read before the status word's lock is taken:
    // nothing else is held meanwhile.
    const int status = HBManager::getInstance()->getSystemStatus();
    SystemInfoManager* info = SystemInfoManager::getInstance();
    {
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = status;
    }
    // Sent after the lock is released: std::mutex cannot be taken twice by one thread, and a
    // directly connected receiver that reads the status would need it.
    emit sigUpdateSystemStatus();
}

void ClientManager::slotResumeConnection()
{
    // Same order as for the pause: change the cache, read the status without the lock, store it
    // under the lock, then tell the windows.
    PauseCache::getInstance()->setAll(PauseCache::kResume);
    const int status = HBManager::getInstance()->getSystemStatus();
    SystemInfoManager* info = SystemInfoManager::getInstance();
    {
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = status;
    }
    emit sigUpdateSystemStatus();
}

// Applies changed backup rules to the sessions of all connections by rewriting each session's
// filter and having the session reloaded.
void ClientManager::slotSyncRuleChanged()
{
    const QString data = dataFolder();
    // Without a data root every path below would hang off "/".
    if (data.isEmpty()) {
        LF_ERROR(kComponent, "No data folder: the session filters are left as they are");
        return;
    }
    const QString user_filter = data + "/blacklist.filter";
    QVector<ConnectionEntry> connections;
    HBManager::getInstance()->getConnectionEntryList(connections);
    for (const ConnectionEntry& connection : connections) {
        std::list<SessionInfo> sessions;
        // The list is new for each connection, so a failed read is logged and the loop goes on to
        // the next one without sessions carried over from the last.
        if (SystemDB::getSessionListByConnectionID(sessions, connection.conn_info.conn_id) != 0) {
            LF_ERROR(kComponent, "Failed to read the sessions of connection %llu",
                     static_cast<unsigned long long>(connection.conn_info.conn_id));
        }
        for (const SessionInfo& session : sessions) {
            // Session 5, for example, has its filter at session/5/conf/blacklist.filter under the
            // data folder.
            const QString session_filter = data + "/session/" + QString::number(session.id) + "/conf/blacklist.filter";
            if (CreateNewSessionFilter(user_filter, session_filter) < 0) {
                LF_ERROR(kComponent, "failed to createNewSessionFilters to %s", qPrintable(session_filter));
            }
            // The engine reloads the session whatever its file now holds.
            emit sigReloadSession(session.id);
        }
    }
}

void ClientManager::slotUnlinkClient()
{
    // Blocked until the result is known: the control center cannot be opened from the tray
    // meanwhile. A finished unlink moves on to wizard mode.
    m_tray->setTrayMode(SysTray::MODE_BLOCKED);
    m_tray->updateTrayAction();
    // Running restores and downloads end before any server is unlinked.
    if (m_operation_manager != nullptr) m_operation_manager->abortAllTask();
    QVector<ConnectionEntry> connections;
    HBManager::getInstance()->getConnectionEntryList(connections);
    for (const ConnectionEntry& connection : connections) {
        // Only a request; the answer comes later as the supervisor's report, which runs
        // UnlinkClient.
        emit sigUnlinkConnection_StartToDaemonManager(connection.conn_info.conn_id);
    }
    // Only engine supervision's report of a removed connection finishes the
    // unlink; without one to remove nothing will, so say it failed.
    if (connections.isEmpty()) {
        LF_ERROR(kComponent, "Unlink: no linked connection to remove");
        m_tray->setTrayMode(SysTray::MODE_NORMAL);
        m_tray->updateTrayAction();
        emit sigUnlinkFailed();
        return;
    }
    // Removes the user's rules, so that a later link does not start with them. The test keeps an
    // empty folder from turning the path into one at the root.
    if (!dataFolder().isEmpty()) FSRemove(Utf8(dataFolder() + "/blacklist.filter"), false);
    SystemDB::cleanIgnoreLocalRemove();
}

void ClientManager::slotClearWaitingActivities() { m_ui_updater->clearWaiting(); }

void ClientManager::slotUpdateTray() { m_tray->updateTrayIcon(); }

void ClientManager::slotRestartApp()
{
    // One restart at a time: a second pick while the first copy starts
    // would start two copies fighting over the lock.
    if (m_restart_pid != 0) return;
    if (m_wizard != nullptr) m_wizard->hide();
    // The new copy must find the lock free, or it would only message us.
    if (m_single_app != nullptr) m_single_app->unlock();
    const QString program = QCoreApplication::applicationFilePath();
    QStringList arguments = QCoreApplication::arguments();
    // arguments() can be empty, so the first entry is replaced only if there is one.
    if (!arguments.isEmpty()) arguments[0] = program;
    qint64 pid = 0;
    // Without a usable pid the copy could not be watched, so that counts as a failed start too.
    if (!QProcess::startDetached(program, arguments, QString(), &pid) || pid <= 0) {
        restartFailed(QStringLiteral("it could not be started"));
        return;
    }
    LF_INFO(kComponent, "Restart: new copy %lld started, waiting for it to take over", static_cast<long long>(pid));
    // A value other than 0 means that a restart is under way: it blocks a second one and keeps
    // checkRestartedCopy at work.
    m_restart_pid = pid;
    m_restart_clock.start();
    m_restart_timer->start();
}

void ClientManager::checkRestartedCopy()
{
    // A late tick after restartFailed finds 0 here and does nothing.
    if (m_restart_pid == 0) return;
    // The copy's pid file says it got through its own start: its arguments,
    // the one-instance lock, the log, the stale processes. Read before its
    // liveness, so that a copy that wrote it and ended meanwhile still counts.
    const QString root = QString::fromStdString(DataRootPath());
    Config pidFile;
    if (!root.isEmpty() && pidFile.read(Utf8(root + "/ui.pid")) == 0) {
        const auto it = pidFile.find(ustring("pid"));
        // The file may still hold the pid of this process, so its mere presence proves nothing; it
        // has to name the new copy. Both sides are compared as text.
        if (it != pidFile.end() && std::string(it->second.c_str()) == std::to_string(m_restart_pid)) {
            LF_INFO(kComponent, "Restart: copy %lld runs; this one quits", static_cast<long long>(m_restart_pid));
            m_restart_timer->stop();
            // Ends through aboutToQuit, so the usual stop runs and the new copy is left as the
            // only one.
            QCoreApplication::quit();
            return;
        }
    }
    // Reached only if the pid file does not name the copy, so an end here is an end before it was
    // ready.
    if (!ProcessRuns(m_restart_pid)) {
        restartFailed(QStringLiteral("copy %1 ended during its start").arg(m_restart_pid));
        return;
    }
    if (m_restart_clock.hasExpired(kRestartWaitMs)) {
        // Alive this long, it is past anything that would end it early.
        LF_INFO(kComponent, "Restart: copy %lld still starting after %d ms; this one quits",
                static_cast<long long>(m_restart_pid), kRestartWaitMs);
        m_restart_timer->stop();
        QCoreApplication::quit();
    }
}

// Undoes what slotRestartApp did, so that this copy stays in use: the polling stops, the wizard
// comes back and the user is told.
void ClientManager::restartFailed(const QString& why)
{
    m_restart_timer->stop();
    // Back to 0, so the user can ask for a restart again.
    m_restart_pid = 0;
    // Quitting now would leave the user with no application at all.
    LF_ERROR(kComponent, "Restart failed: %s; this copy goes on", qPrintable(why));
    // The lock was given up before the copy was started, so some other start may have taken it
    // since; that is logged and this copy still goes on.
    if (m_single_app != nullptr && m_single_app->isRunning()) {
        LF_ERROR(kComponent, "Another copy took the one-instance lock meanwhile");
    }
    if (m_wizard != nullptr) m_wizard->show();
    // The new language is stored; the user's own restart applies it.
    showInfoMsg(StrTable::LoadStr(kTextAppName),
                StrTable::LoadStr(kTextRestartForLanguage).arg(StrTable::LoadStr(kTextAppName)), m_wizard);
}
