// DaemonManager: the desktop application's supervisor of loftra-engine. The
// controller makes one, starts its worker thread when the service starts and
// hands it start and quit requests as queued signals; every slot runs on that
// worker thread, one at a time, in the order the requests were posted.
//
// DaemonStatusMonitor asks the engine for its status about once a second from
// a thread of its own and talks to the supervisor only through its two
// signals.
//
// Threads: construct, startThread and joinThread on the controller's thread;
// everything else on the worker thread. The controller keeps the supervisor
// alive until joinThread has returned.
#ifndef LOFTRA_LIBUI_DAEMON_MANAGER_H
#define LOFTRA_LIBUI_DAEMON_MANAGER_H

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <cstdint>
#include <list>

#include "PObject.h"
#include "SystemDB.h"
#include "desk-meta-types.h"
#include "protocol-ui.h"

class ClientManager;
class QProcess;

// The supervisor's worker thread: an event loop until asked to quit.
class HandlerThread : public QThread {
    Q_OBJECT

public:
    HandlerThread() = default;

protected:
    void run() override { exec(); }
};

class DaemonStatusMonitor : public QThread {
    Q_OBJECT

public:
    enum State : int {
        kRunning = 0,  // one status request, then a second's sleep
        kPaused = 1,   // nothing sent; looks again after a second
        kStopped = 2,  // the loop ends and with it the thread
    };

    DaemonStatusMonitor() = default;
    DaemonStatusMonitor(const DaemonStatusMonitor&) = delete;
    DaemonStatusMonitor& operator=(const DaemonStatusMonitor&) = delete;

    // Starts the thread (with the inherited priority) in state 0: a
    // monitor stopped before runs again.
    void startPolling();
    // Each returns at once; stop() does not wait for the thread.
    void pause();
    void resume();
    void stop();
    int getState();

signals:
    void sigProcessDeamonStatusChange_StartToDaemonManager(PObject status_response);
    void sigCheckDaemonAlive_StartToDaemonManager();

protected:
    void run() override;

private:
    void setState(int state);

    int m_state = kRunning;  // guarded by m_mutex
    QMutex m_mutex;
    QWaitCondition m_wake;  // cuts the sleep short when stopped
};

class DaemonManager : public QObject {
    Q_OBJECT
    // The controller wires the private slots below to their senders.
    friend class ClientManager;

public:
    // Moves itself onto its worker thread, which is not started yet.
    explicit DaemonManager(ClientManager* client_manager);
    // Releases the monitor and the worker thread; the controller has quit
    // and joined the supervisor before.
    ~DaemonManager() override;

    DaemonManager(const DaemonManager&) = delete;
    DaemonManager& operator=(const DaemonManager&) = delete;

    // Starts the worker thread with the inherited priority.
    void startThread();
    // Waits, without a time limit, until the worker thread has ended.
    void joinThread();
    // The worker thread the slots run on.
    QThread* workerThread() const { return m_thread; }
    // The data root the engine's paths hang from; DataRootPath() unless set.
    // Before startThread only (tests stage a root of their own).
    void setDataRoot(const QString& root) { m_data_root = root; }

    // Worker thread only (tests ask through a blocking queued call): the
    // running engine's process id, 0 when none; the status monitor.
    qint64 engineProcessId() const;
    DaemonStatusMonitor* statusMonitor() const { return m_status_monitor; }

signals:
    void sigDaemonCrash_StartToClientManager();
    void sigUnlinkConnection_FinishToClientManager(bool is_all_unlinked);
    void sigUnblockUI_StartToControlCenterAndTray();
    void sigPackageVersionCheck_StartToClientManager();
    void sigWipeConnection_StartToClientManager();
    void sigUpdateSystemStatus_StartToTrayUpdator();
    void sigClearWaitingActivities();
    void sigUpdateErrorPath(QString error_path);

public slots:
    // Stops the monitor and the engine, empties the registry and ends the
    // worker thread.
    void quitDaemon();

private slots:
    void slotUpdateSystemStatus();
    void slotProcessDaemonStatusChange_StartFromStatusMonitor(PObject status_response);
    void slotCheckDaemonAlive_StartFromStatusMonitor();
    void slotHandleDaemonNotify_StartFromMessageHandler(PObject notify);
    void slotInitialize_StartFromMessageHandler(int daemon_port);
    void slotStartService_StartFromClientManager(bool by_wizard, int ui_port);
    void slotUnlinkConnection_StartFromClientManager(quint64 connection_id);
    void slotRelinkHB_StartFromClientManager(ConnectionEntry conn_entry);
    void slotSessionPropChanged_StartFromHBManager(QVector<SessionInfo> perm_change_list);
    void slotResumeSessionForMounted_StartFromHBManager(quint64 session_id);
    void slotSetSessions_StartFromControlCenter(QVector<SessionInfo> enable_session_list,
                                                QVector<SessionInfo> disable_session_list);
    void slotReloadSession_StartFromControlCenter(quint64 session_id);
    void slotReloadSession_StartFromMessageHandler(quint64 session_id);
    void slotRemoveSessionEnv_StartFromControlCenter(quint64 session_id);
    void slotProxySettingChanged_StartFromGeneralSettings();
    void slotReloadConnection_StartFromErrorHandler(quint64 conn_id);
    void slotUnlinkConnection_StartFromErrorHandler(quint64 conn_id);
    void slotPauseResume();
    void slotAddWatch(std::list<uint64_t> sess_id_list);
    void slotRemoveWatch(std::list<uint64_t> sess_id_list);
    void slotDumpEvent();

private:
    // Writes client.conf and starts the engine; a start that fails is
    // reported as a lost engine is.
    void startDaemonProcess();
    // The crash report and the unblocking of the windows after a start that
    // failed or an engine that ended before its port report.
    void reportFailedStart();
    // Logs the complete lines the engine wrote; with `all`, the rest too.
    void forwardEngineOutput(bool all = false);
    void startDaemonStatusPollingThread();
    // The quit steps without the end of the thread.
    void quitInternal();
    // Stops a running engine and deletes its process object.
    void stopDaemonProcess();
    void stopDaemonStatusPollingThread();
    void deinitializeIPC();

    ClientManager* m_client_manager;  // not owned
    DaemonStatusMonitor* m_status_monitor = nullptr;
    QProcess* m_daemon_process = nullptr;
    int m_daemon_port = 0;
    int m_ui_port = 0;
    bool m_by_wizard = false;
    QString m_error_path;
    HandlerThread* m_thread = nullptr;
    QString m_data_root;
    // True from an engine's start until its port report: the one report of
    // that start is taken, any other is dropped.
    bool m_awaiting_port = false;
    // The stop sequence's own end of the engine is no loss to report.
    bool m_stopping = false;
    QByteArray m_engine_output;  // the start of a line still being written
};

#endif  // LOFTRA_LIBUI_DAEMON_MANAGER_H
