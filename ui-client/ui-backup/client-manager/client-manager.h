// ClientManager: the desk's controller. main makes exactly one, before the
// event loop, and never deletes it. It owns every long-lived object (the
// engine supervisor, the engine-notification listener, the update and
// cleaner checkers, the recent-files updater, the tray and the status
// window), makes the wizard, the preferences and the restore explorer on
// demand, wires them together directly and through the signal bus, and
// carries out the application's procedures: starting the service, the local
// data upgrade at start, a second start, the orderly stop, unlinking,
// restarting, and rebuilding each session's filter when the backup rules
// change.
//
// Main thread only, except the upgrade's body, which runs on Qt's thread
// pool. The supervisor lives on a thread of its own: every connection to it
// is queued and copies its arguments.
#ifndef LOFTRA_CLIENT_MANAGER_CLIENT_MANAGER_H
#define LOFTRA_CLIENT_MANAGER_CLIENT_MANAGER_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

#include "wizard-host.h"
#include "wizard.h"

class AboutWindow;
class AutoUpdateChecker;
class CleanerChecker;
class ControlCenterDialog;
class ControllerThreadManager;
class DaemonManager;
class GeneralSetting;
class HelpWindow;
class MessageHandler;
class OperationManager;
class RestoreExplorer;
class SingleInstance;
class SysTray;
class QTimer;
class UIUpdater;

// Set while the orderly stop runs, so that a second quit only logs; cleared
// by UnlinkClient, so that the quit after an unlink stops everything again.
// Main thread only.
extern "C" int g_terminate_on;

class ClientManager : public QObject, public WizardHost {
    Q_OBJECT

public:
    // Builds every member and makes the controller's connections; starts no
    // thread and no engine.
    ClientManager();
    // Deletes what it owns (the single-instance object is not its own).
    ~ClientManager() override;

    ClientManager(const ClientManager&) = delete;
    ClientManager& operator=(const ClientManager&) = delete;

    // Starts the supervisor's thread, the update checker, the listener and
    // the recent-files updater, blocks the tray and asks the supervisor to
    // start the engine.
    void startService(bool by_wizard) override;
    // With true: set-up done, the tray in its normal mode.
    void setWizardDone(bool done) override;
    // The wizard's pages open the preferences through it.
    void showGeneralPreference(int page) override { slotShowGeneralPreference_StartFromWizard(page); }
    // Opens a wizard unless a visible one exists.
    void showWizard(Wizard::wizard_mode mode);
    // The local data upgrade on a worker thread, the main thread waiting in
    // an event loop meanwhile; the upgrade's result, negative on failure.
    int clientUpdater();
    // What clientUpdater runs on the worker thread: ClientUpdaterCore's
    // Update unless replaced (tests and benchmarks); an empty function
    // brings it back.
    using UpgradeBody = std::function<int()>;
    void setUpgradeBody(UpgradeBody body);
    // The stop when main gives up before its event loop runs.
    void postTerminate();
    void updateTray();
    // The single-instance guard; the restart releases it.
    void setSingleApp(SingleInstance* app);
    // Whether the first linked server offers the restore explorer.
    bool checkServerVersion();
    void stopAllMembers();
    // Back to the first-run state, with the wizard.
    void UnlinkClient();

    // The members, for main and for tests.
    bool wizardDone() const override { return m_wizard_done; }
    Wizard* wizard() const { return m_wizard; }
    SysTray* tray() const { return m_tray; }
    ControlCenterDialog* statusWindow() const { return m_control_center; }
    GeneralSetting* preferences() const { return m_general_setting; }
    DaemonManager* daemonManager() const { return m_daemon_manager; }
    MessageHandler* messageHandler() const { return m_message_handler; }
    UIUpdater* uiUpdater() const { return m_ui_updater; }
    // Made on the first request from the tray, then kept: the help page is
    // fetched once a run.
    HelpWindow* helpWindow() const { return m_help_window; }
    AboutWindow* aboutWindow() const { return m_about_window; }
    // The restore explorer's window, controller thread and queue: made on
    // the first opening, then kept until the end.
    RestoreExplorer* explorerWindow() const { return m_restore_explorer; }
    ControllerThreadManager* explorerController() const { return m_controller_thread; }
    OperationManager* operationManager() const { return m_operation_manager; }

    // The data folder D of the bundle this program runs from; empty when
    // the data root is unknown.
    static QString dataFolder();

signals:
    void sigBlockUI();
    void sigShowExplorerBtn(bool show);
    void sigStartService_StartToDaemonManager(bool by_wizard, int ui_port);
    void sigAbortAllOperationTask();
    void sigQuitDaemon_StartToDaemonManager();
    void sigPackageUpdate_StartToAutoUpdateChecker();
    void sigUnlinkConnection_StartToDaemonManager(quint64 connection_id);
    void sigUpdateSystemStatus();
    void sigReloadSession(quint64 session_id);
    void sigUnlinkSuccess();
    // The local unlink cannot finish (no linked connection to remove).
    void sigUnlinkFailed();

public slots:
    void slotShowExplorer();
    void slotHandleMessage_StartFromMainApp(QString qs);
    void slotTerminate_StartFromMainApp();
    void slotShowErrorDialog_StartFromDaemonManager();
    void slotPackageVersionCheck_StartFromDaemonManager();
    void slotUnlinkConnection_FinishFromDaemonManager(bool is_all_unlink);
    void slotShowHelp_StartFromTray();
    void slotShowAbout_StartFromTray();
    void slotShowPreference_StartFromTray();
    void slotRaiseWizard_StartFromTray();
    void slotShowGeneralPreference_StartFromWizard(int page);
    void slotShowProxyPage();
    void slotPauseConnection();
    void slotResumeConnection();
    void slotSyncRuleChanged();
    void slotUnlinkClient();
    void slotClearWaitingActivities();
    void slotUpdateTray();
    void slotRestartApp();

private:
    void makeConnections();
    // The restart's wait for its new copy: quits once the copy has written
    // its pid file (or still runs after a minute); when it ends before,
    // this copy goes on and says why.
    void checkRestartedCopy();
    void restartFailed(const QString& why);
    // A preferences window being replaced: false when a visible one stays.
    bool dropHiddenPreferences();

    Wizard* m_wizard = nullptr;
    bool m_wizard_done = true;
    bool m_update_finished = false;
    UpgradeBody m_upgrade_body;
    ControlCenterDialog* m_control_center = nullptr;
    DaemonManager* m_daemon_manager = nullptr;
    SysTray* m_tray = nullptr;
    GeneralSetting* m_general_setting = nullptr;
    MessageHandler* m_message_handler = nullptr;
    AutoUpdateChecker* m_auto_update_checker = nullptr;
    UIUpdater* m_ui_updater = nullptr;
    CleanerChecker* m_cleaner_checker = nullptr;
    SingleInstance* m_single_app = nullptr;  // not owned
    RestoreExplorer* m_restore_explorer = nullptr;
    ControllerThreadManager* m_controller_thread = nullptr;
    OperationManager* m_operation_manager = nullptr;
    HelpWindow* m_help_window = nullptr;
    AboutWindow* m_about_window = nullptr;
    QTimer* m_restart_timer = nullptr;
    QElapsedTimer m_restart_clock;
    qint64 m_restart_pid = 0;  // the copy a restart waits for, 0 when none
};

#endif  // LOFTRA_CLIENT_MANAGER_CLIENT_MANAGER_H
