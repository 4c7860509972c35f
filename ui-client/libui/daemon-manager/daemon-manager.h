// DaemonManager: the desktop application's supervisor of loftra-engine. The
// controller makes one, starts its worker thread when the service starts and
// hands it start and quit requests as queued signals; every slot runs on that
// worker thread, one at a time, in the order the requests were posted.
//
// DaemonStatusMonitor asks the engine for its status about once a second from
// a thread of its own and talks to the supervisor only through its two
// signals.
//
// When the engine reports its port, the supervisor links it and gives it
// every stored connection and session (the initialisation step); each
// session's folder under the data folder is prepared before the engine gets
// the session, and removed with it.
//
// Threads: construct, startThread and joinThread on the controller's thread;
// everything else on the worker thread. The controller keeps the supervisor
// alive until joinThread has returned.
#ifndef LOFTRA_LIBUI_DAEMON_MANAGER_H
#define LOFTRA_LIBUI_DAEMON_MANAGER_H

#include <QByteArray>
#include <QElapsedTimer>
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
#include "file-event.h"
#include "registry-errors.h"
#include "protocol-ui.h"
#include "session-obj.h"

class ClientManager;
class PCClientErrorHandler;
class QProcess;
class QTimer;

// Fills `out` from an engine file notice (session, path, origin and kind of
// change, time, second path). False when the notice names no path; `out`
// is filled all the same.
bool notifyToFileEvent(const PObject& msg, FileEvent& out);

// The pending intents of the pause cache, as one pass collects them. The
// sessions listed are those of connections without an intent of their own.
struct PauseResumeList {
    std::list<uint64_t> pause_connections;
    std::list<uint64_t> resume_connections;
    std::list<uint64_t> pause_sessions;
    std::list<uint64_t> resume_sessions;
};

// Collects the intents of every registered connection and session, in the
// registry's order. A connection the cache has never seen reads as paused.
void CreatePauseResumeList(PauseResumeList& out);

// Sends "reload_session" with the registered session's rules, the filter
// files to be read again; an unregistered id sends nothing.
void DaemonReloadSession(uint64_t session_id);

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
        kPaused = 1,   // nothing sent; sleeps until resumed or stopped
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
    // Whether anything shows the status (the tray's icon, the status
    // window): while nothing does, a running monitor sends nothing and
    // sleeps until something does again. True at construction.
    void setShown(bool shown);

signals:
    void sigProcessDeamonStatusChange_StartToDaemonManager(PObject status_response);
    void sigCheckDaemonAlive_StartToDaemonManager();

protected:
    void run() override;

private:
    void setState(int state);

    int m_state = kRunning;  // guarded by m_mutex
    bool m_shown = true;     // guarded by m_mutex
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

    // The session environment: D/session/<id> with its conf and db folders,
    // and the session's rows in the shared filter database D/db/filter.sqlite.
    // Worker thread only, like every operation below.
    //
    // Makes or repairs the session's folders and filter files before the
    // engine gets it; an event database that is broken (DBIntegrityCheck)
    // goes with its db folder and its filter rows, one that could not be
    // checked stays. `info.sync_folder` becomes its real path; with
    // `set_icon` the folder gets the product's icon.
    void prepareSessionEnv(SessionInfo& info, bool set_icon);
    // Forgets a session locally: its settings row, filter rows, folder and
    // pause intent. -1 when the folder could not be removed (the intent
    // stays).
    int removeSessionEnv(uint64_t sess_id);
    // Tells the engine to drop the sessions and the connection, forgets each
    // session locally and deletes the connection's rows.
    void removeConnectionEnv(uint64_t conn_id, const QVector<unsigned long long>& sess_ids);
    // Drops a session from the registry and disables its connection when it
    // was the last one. 0.
    int handleSessionRemove(uint64_t sess_id);

    // The engine commands of the link.
    //
    // Prepares the session's environment, gives the session to the engine
    // and registers it; resumes it unless `status` is paused. 0, or -1 when
    // the engine refused it or did not answer: the session is registered all
    // the same (the windows show it), its stored record is left as it was,
    // and it is added again at the next start or resume.
    int addSession(SessionInfo& info, SessionObj::SessionStatus status, bool sync_mode, bool set_icon);
    // Registers the session in the pause cache, then in the registry.
    void addSessionMember(const SessionInfo& info);
    void addConnectionMember(const ConnectionEntry& entry);
    // Links or unlinks one registered connection in the engine and records it.
    void enableConnectionById(uint64_t conn_id);
    void disableConnectionById(uint64_t conn_id);
    // Recomputes the overall status for the windows; a busy registry is
    // asked again a second later.
    void updateSystemStatus();
    // An engine error report {"error_type", "session_id" and/or
    // "connection_id"} through the error policy. 0, or -1 when its record
    // cannot be read.
    int handleDaemonError(const PObject& msg);
    // A connection error found by the status handling, through the error
    // policy; the failed files and transfers of its sessions are dropped.
    void handleConnectionError(uint64_t conn_id, ConnectionError e);
    // Applies one connection_list element's route, versions and server id:
    // 0 when its status text may be applied too, -1 when not (an error was
    // raised, the package changed, or the connection is not registered).
    int handleConnectionInfoChange(const PObject& conn);
    // Whether the status window says that the user's proxy does not work;
    // true when that changed.
    bool setProxyFailed(bool failed);
    // One status text of a connection or session into the registry: 0, or
    // -1 for an unknown text or id; `changed` says whether the stored status
    // changed.
    int handleConnectionStringStatusChanged(uint64_t conn_id, const ustring& status, bool& changed);
    int handleSessionStringStatusChanged(uint64_t sess_id, const ustring& status, bool& changed);
    // The full local path of a read-only or forbidden file, when its session
    // is registered.
    void updateErrorPath(const FileEvent& ev);
    // One connection paused or resumed now, in the engine and the registry;
    // when the engine does not take the command, the registry stays as it
    // is and the connection's intent is left to the next pass.
    void pauseConnection(uint64_t conn_id);
    void resumeConnection(uint64_t conn_id);
    // The registered entry sent again with reload_connection, then resumed.
    void reloadConnection(uint64_t conn_id);
    // Only the reload_connection of it: false when the connection is not
    // registered (logged).
    bool sendReloadConnection(uint64_t conn_id);
    // The connection and its sessions forgotten by the engine and locally.
    void unlinkConnection(uint64_t conn_id);
    // One bulk "pause" or "resume"; an empty list leaves its key out. 0 when
    // the engine took it (an answer naming ids it does not hold included),
    // -1 when it did not answer.
    int commandMassively(const std::string& action, const std::list<uint64_t>& conn_ids,
                         const std::list<uint64_t>& session_ids);
    // While an error path is set: clears it and asks the engine to rescan
    // each session named and each session of the connections named.
    void commandRescan(const std::list<uint64_t>& conn_ids, const std::list<uint64_t>& session_ids);

    // The period of the pause-intent pass.
    static constexpr int kPauseResumePassMs = 500;

    // A lost engine (ended, or no answer to kUnansweredPolls status requests
    // in a row) is started again after a pause that doubles from
    // `first_pause_ms` at each attempt up to kLongestRestartPauseMs, at most
    // `attempts` times in a row; an engine that then stays up for
    // kStableEngineMs starts a new series. Before startThread only (tests
    // shorten the pauses); the defaults otherwise.
    void setRestartPolicy(int first_pause_ms, int attempts);
    static constexpr int kFirstRestartPauseMs = 2000;
    static constexpr int kLongestRestartPauseMs = 60000;
    static constexpr int kRestartAttempts = 5;
    static constexpr int kUnansweredPolls = 10;
    static constexpr qint64 kStableEngineMs = 300000;
    // The overall status while no engine runs: the windows show that the
    // desk is not backing up ("Connecting"), never that it is up to date.
    static constexpr int kNoEngineStatus = -1;

signals:
    void sigDaemonCrash_StartToClientManager();
    void sigUnlinkConnection_FinishToClientManager(bool is_all_unlinked);
    void sigUnblockUI_StartToControlCenterAndTray();
    void sigPackageVersionCheck_StartToClientManager();
    void sigWipeConnection_StartToClientManager();
    void sigUpdateSystemStatus_StartToTrayUpdator();
    void sigClearWaitingActivities();
    // slotRemoveWatch has told the engine (answered or not): the restores
    // waiting for it may reach the server.
    void sigWatchRemoved(std::list<uint64_t> sess_id_list);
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
    // A start that failed or an engine that ended before its port report:
    // part of a restart series, the next attempt; else reportFailedStart.
    void startFailed();
    // The engine is gone or does not answer: the monitor stops, commands
    // stop going to its port, the windows stop showing success, and the
    // next restart attempt is armed (or, after the last, the loss is
    // reported to the user). Once per loss.
    void engineLost(const char* why);
    void restartEngine();
    // Logs the complete lines the engine wrote; with `all`, the rest too.
    void forwardEngineOutput(bool all = false);
    void startDaemonStatusPollingThread();
    // The data root in use: the one set for tests, else the bundle's.
    QString dataRoot() const;
    // Waits while no port is known, then hands the port to the command
    // client. 0.
    int initializeIPC();
    // One command to the engine, logged with its secrets masked; what
    // IPC::handleCommand gives.
    int sendCommand(const PObject& command, PObject& reply);
    int sendCommand(const PObject& command);
    // Whether the engine took a command, from sendCommand's result and the
    // reply: an answer with "error" counts, only no answer (no engine, a
    // broken exchange) does not.
    static bool engineTook(int rc, const PObject& reply);
    // The quit steps without the end of the thread.
    void quitInternal();
    // Stops a running engine and deletes its process object.
    void stopDaemonProcess();
    void stopDaemonStatusPollingThread();
    void deinitializeIPC();
    // The error policy for one call, its requests wired to this supervisor.
    void connectErrorHandler(PCClientErrorHandler& handler, bool with_wipe);
    // The next pause-intent pass in `delay_ms`, replacing one armed before.
    void armPauseResume(int delay_ms);
    // The registry, the shared lists and the intent after a command the
    // engine took.
    void updateConnectionPause(uint64_t conn_id);
    void updateConnectionResume(uint64_t conn_id);
    void updateSessionPause(uint64_t sess_id);
    void updateSessionResume(uint64_t sess_id);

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
    QTimer* m_pause_timer = nullptr;  // the pause-intent pass; a child
    QTimer* m_restart_timer = nullptr;  // the next restart attempt; a child
    int m_first_restart_pause_ms = kFirstRestartPauseMs;
    int m_restart_attempts = kRestartAttempts;
    // Restart attempts made in the current series; 0 while none runs.
    int m_restarts = 0;
    // True from a loss until the next engine reports its port.
    bool m_engine_lost = false;
    // Status requests in a row that the running engine did not answer.
    int m_unanswered_polls = 0;
    QElapsedTimer m_supervised;  // since the running engine's port report
};

#endif  // LOFTRA_LIBUI_DAEMON_MANAGER_H
