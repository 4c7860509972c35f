// HBManager: the desktop application's in-memory registry of the linked
// storage servers (connections) and their backup tasks (sessions), keyed by
// their settings-database ids, with the last status and error the engine
// reported or the desktop decided for each. It mirrors every status and
// error change into the settings database, folds them into one status per
// server (HBStatus) and one overall code for the status window
// (getSystemStatus), carries out pause, resume and shutdown on the model, and
// runs each connection's share monitor.
//
// One instance per process (getInstance). Two non-recursive locks guard it:
// the connection lock, always taken before the session lock; inside them
// only the settings database's and the pause cache's own locks are taken.
// Every operation may be called from any thread and hands out copies, never
// pointers into the registry.
//
// Stopping a share monitor can take as long as the monitor's current server
// call. The operations that stop one ask it to stop under the connection
// lock, wait for it with the lock released, and take the lock again to change
// the connection; a monitor never runs while its entry changes, and readers
// never wait for a monitor. An unknown id never fails loudly: queries return
// -1 or leave their output as it was, changes are skipped, an info line is
// logged (component "daemon_mgr_debug").
#ifndef LOFTRA_LIBUI_HB_MANAGER_H
#define LOFTRA_LIBUI_HB_MANAGER_H

#include <QObject>
#include <QVector>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "SystemDB.h"
#include "connection-obj.h"
#include "session-obj.h"

class HBManager : public QObject {
    Q_OBJECT

public:
    // The status of one server. A connection error decides before the
    // connection's status, and both before its sessions.
    enum HBStatus : int32_t {
        kIdle = 0,  // every session up to date or paused, not all paused; or only errors -7/-8
        kDisconnected = 1,
        kPaused = 2,
        kWorking = 3,  // a session neither up to date nor paused
        // From connection errors:
        kCertVerifyFailed = 4,
        kCertChanged = 5,
        kAuthFailure = 6,
        kIncompatibleVersion = 7,
        // From session errors:
        kNoPermission = 8,
        kUserQuota = 9,
        kServerDiskFull = 10,
        kSessionError = 11,  // also: the sessions carry different errors
        kServerTooOld = 12,
        kServerProtocolTooNew = 13,
        kServerIdChanged = 14,
        kLocalDiskFull = 15,
        kNoSession = 16,  // also a disabled connection
        kEncryptedShareNotMounted = 17,
        kSyncFolderMissing = 18,
        kSyncFolderNotMounted = 19,
        kIpNotAllowed = 20,
        kSyncFolderUnmounted = 21,
        kPausedReadOnly = 22,
        kShareQuotaFull = 23,
        kHomeServiceDisabled = 24,
        kDisabledByServer = 25,
        kNoPrivilege = 26,
        kUserInfoUnavailable = 27,
    };

    // The overall codes of getSystemStatus that its own rules pick; a single
    // connection in an error state gives that state's code instead (-2 to -25).
    enum SystemStatus : int32_t {
        kSystemAllPaused = 1,
        kSystemUpToDate = 3,
        kSystemSyncing = 4,
        kSystemNoConnection = 5,
        kSystemDisconnected = -1,
        kSystemSeveralErrors = -7,  // more than one connection, one in error
        kSystemBusy = -26,          // the connection lock was held: ask again later
    };

    using ConnectionStatus = ConnectionObj::ConnectionStatus;
    using ConnectionError = ConnectionObj::ConnectionError;
    using SessionStatus = SessionObj::SessionStatus;
    using SessionError = SessionObj::SessionError;
    // Milliseconds on a monotonic clock.
    using Clock = std::function<int64_t()>;

    static HBManager* getInstance();

    HBManager(const HBManager&) = delete;
    HBManager& operator=(const HBManager&) = delete;

    // Replaces the monotonic clock of the 30-second rule; an empty function
    // brings back the system's. Call while no other thread uses the registry.
    void setClock(Clock clock);

    // Stops every monitor, then forgets every connection and session.
    void clearHBPools();
    // Takes both locks (connections first) / releases them, on one thread.
    void lockHB();
    void unlockHB();

    // Registers the connection under the entry's conn_id and starts its
    // monitor. A connection already registered under that id is replaced;
    // its monitor is stopped and waited for.
    void addConnectionMember(const ConnectionEntry& entry);
    // Stops the registered connection's monitor, copies the entry into it and
    // starts the monitor again. Unknown id: nothing.
    void updateConnectionMember(const ConnectionEntry& entry);
    // Removes the connection, when registered (its monitor stopped and waited
    // for), and then every session of that connection id, appending each
    // removed session id in ascending order to `removed_sessions`.
    void deleteConnectionMember(uint64_t conn_id, QVector<unsigned long long>& removed_sessions);
    bool isConnectionPoolEmpty();

    // Registers (or replaces) the session under the record's id, with status,
    // error and file count 0.
    void addSessionMember(const SessionInfo& info);
    void deleteSessionMember(uint64_t sess_id);
    int getSessionNumber();

    // Status and error; the setters store what they set in the settings
    // database (a failed write is ignored: the value in memory stands).
    void setConnectionStatus(uint64_t conn_id, ConnectionStatus status);
    void getConnectionStatus(uint64_t conn_id, ConnectionStatus& out);
    void setConnectionError(uint64_t conn_id, ConnectionError error);
    void getConnectionError(uint64_t conn_id, ConnectionError& out);
    void setSessionStatus(uint64_t sess_id, SessionStatus status);
    // An unknown session gives kUnknownSession.
    void getSessionStatus(uint64_t sess_id, SessionStatus& out);
    void setSessionError(uint64_t sess_id, SessionError error);
    void getSessionError(uint64_t sess_id, SessionError& out);

    // The engine's report of a session's status: `changed` when it differs
    // from the one held, which is then stored. 0, or -1 for an unknown id.
    int handleSessionStatusChanged(uint64_t sess_id, SessionStatus status, bool& changed);
    // The engine's report of a connection's state. "disconnected" counts only
    // 30 s or more after the connection was last known connected, and not
    // while the error is already the lost connection; it then sets
    // `became_disconnected`. 0, or -1 for an unknown id.
    int handleConnectionStatusChanged(uint64_t conn_id, ConnectionStatus status, bool& changed,
                                      bool& became_disconnected);
    // The error dispatch's connection error: stops the monitor for errors
    // -1 to -12, sets the status from the error and stores both.
    void handleConnectionError(uint64_t conn_id, ConnectionError error);

    // The server's status, the pause cache's paused connection read as 2;
    // `all_sessions_in_error` is only written when the sessions decide, so
    // callers set it false first. 0, or -1 for an unknown id.
    int getHBStatusByConnId(uint64_t conn_id, HBStatus& out, bool& all_sessions_in_error);
    static HBStatus SessionErrorToHBStatus(SessionError error);
    static bool isConnectionError(HBStatus status);
    static bool isHBStatusError(HBStatus status);
    // The overall code for the status window (SystemStatus, or an error
    // state's code). Never waits for the connection lock: kSystemBusy when
    // another thread holds it.
    int getSystemStatus();

    // Pause and resume on the model; the engine is commanded elsewhere.
    // Id 0 is refused (pause logs an error line).
    void pauseByConnectionId(uint64_t conn_id);
    void resumeByConnectionId(uint64_t conn_id);
    void pauseBySessionId(uint64_t sess_id);
    void resumeBySessionId(uint64_t sess_id);
    // Every connection that is neither in a connection error state nor
    // without sessions, then every session.
    void pauseAll();
    void resumeAll();
    // When the engine stops: every monitor stopped; in memory every status
    // and error 0; in the database paused connections and sessions stay
    // paused, other statuses become 0, errors stay.
    void shutdownAll();

    // Share monitors by connection id; unknown id: nothing.
    void restartShareMonitor(uint64_t conn_id);
    void terminateShareMonitor(uint64_t conn_id);
    // Ends the monitor's current sleep.
    void wakeUpShareMonitor(uint64_t conn_id);
    // Wakes a sleeping monitor, or runs its pass once if it is not running.
    void forceStartShareMonitor(uint64_t conn_id);

    // Queries: copies out; -1 for an unknown id (nothing written).
    int getConnectionInfoByConnId(uint64_t conn_id, ConnectionEntry& out);
    // The first connection in id order whose hb_id is `hb_id`.
    int getConnectionInfoByHBID(const ustring& hb_id, ConnectionEntry& out);
    int getSessionInfoBySessId(uint64_t sess_id, SessionInfo& out);
    // For a registered connection: appends a copy of every session of it,
    // in ascending session id order, and returns 0. An unknown connection
    // leaves `sessions` as it is and gives -1. Never clears `sessions`.
    int getSessionListByConnId(uint64_t conn_id, QVector<SessionInfo>& sessions);
    // Appends every connection's entry in ascending id order.
    void getConnectionEntryList(QVector<ConnectionEntry>& out);
    // The unfinished files of the connection's sessions.
    int getSyncFileCntByConnection(uint64_t conn_id);

    // Session attributes, in memory only.
    void setSessionFileCnt(uint64_t sess_id, int count);
    void setSessionReadOnly(uint64_t sess_id, bool read_only);
    // perm_mode, sync_direction, ignore_local_remove, conflict_policy,
    // rename_conflict and attribute_check_strength from `rule`.
    void setSessionSyncRule(uint64_t sess_id, const SessionInfo& rule);
    void setSessionName(uint64_t sess_id, const ustring& name);

signals:
    void sigPropChangeSessions_StartToDaemonManager(QVector<SessionInfo> sessions);
    void sigResumeSessionForMounted_StartToDaemonManager(quint64 session_id);

private:
    using ConnectionPtr = std::shared_ptr<ConnectionObj>;
    using ConnectionLock = std::unique_lock<std::mutex>;

    HBManager();
    ~HBManager() override;

    int64_t now();
    ConnectionObj* findConnection(uint64_t conn_id);
    SessionObj* findSession(uint64_t sess_id);
    // The session lock held: takes the session out of its connection's index.
    void unindexSession(uint64_t sess_id);
    // The sessions of a connection by id; the session lock held.
    const std::map<uint64_t, SessionObj*>& sessionsOf(uint64_t conn_id) const;
    // Whether `conn` is still the one registered under its id, after the
    // connection lock was released.
    bool isRegistered(const ConnectionPtr& conn);

    // Stops the monitors and waits for them with the connection lock, held by
    // `lock`, released meanwhile; held again on return. Another stop of the
    // same monitor in progress is waited for first.
    void stopMonitors(ConnectionLock& lock, const std::vector<ConnectionPtr>& conns);
    // Starts the monitor once no stop of it is in progress, if the connection
    // is still registered. The lock may be released meanwhile.
    void startMonitor(ConnectionLock& lock, const ConnectionPtr& conn);
    // Stops the monitors of connections already taken out of the registry,
    // which nobody can start again.
    void stopRemoved(std::vector<ConnectionPtr> removed);

    // The connection lock held.
    void storeConnectionStatus(ConnectionObj& conn, ConnectionStatus status);
    void storeConnectionError(ConnectionObj& conn, ConnectionError error);
    // The session lock held.
    void storeSessionStatus(SessionObj& sess, SessionStatus status);
    void storeSessionError(SessionObj& sess, SessionError error);
    void setAllSessions(SessionStatus status);
    // Both locks held.
    int getHBStatusByConnIdInternal(uint64_t conn_id, HBStatus& out, bool& all_sessions_in_error);
    HBStatus SessionArbitrationByConnId(uint64_t conn_id, bool& all_sessions_in_error);
    // The connections that pauseAll and resumeAll act on: those whose server
    // is in no error state and that have sessions. The connection lock held;
    // takes the session lock. `caller` names the failed status read in the log.
    std::vector<ConnectionPtr> connectionsToPauseOrResume(const char* caller);

    Clock clock_;
    std::map<uint64_t, ConnectionPtr> connections;
    std::map<uint64_t, SessionObj> sessions;
    // The same sessions by connection, so that a server's status visits its
    // own sessions only: the status window asks on every refresh.
    std::map<uint64_t, std::map<uint64_t, SessionObj*>> sessionsOfConnection;
    std::mutex connectionLock;
    std::mutex sessionLock;
    // Signalled, with the connection lock, when a monitor's stop is over.
    std::condition_variable monitorStopped;
};

// What the windows show for a session: the pending pause or resume intent
// first (3, 1), else the registry's status (4 for an unknown session).
int GetUISessionStatus(uint64_t sess_id);
// For a connection: a pending pause 2, a pending resume 0, else the
// registry's status; -1 for a connection the registry does not hold.
int GetUIConnectionStatus(uint64_t conn_id);

#endif  // LOFTRA_LIBUI_HB_MANAGER_H
