// PCClientErrorHandler: what the error policy's actions mean in the desktop
// application. Each action changes the registry of connections and sessions
// (HBManager), the pause intents (PauseCache) and the settings database, and
// commands the engine; where the supervisor has to do the rest it emits one
// of the four signals. The connection upgrade and the engine's session
// resync after it are the same class's work.
//
// A record that was not found carries id 0, which the engine reads as "all
// sessions" or "all connections": an action for such a record logs and
// does nothing.
//
// One handler per error, made, used and destroyed on the supervisor's
// worker thread; it holds no state. The signals are meant for direct
// connections on that thread. Engine commands block the caller until the
// engine has answered.
#ifndef LOFTRA_LIBUI_PC_ERROR_HANDLER_H
#define LOFTRA_LIBUI_PC_ERROR_HANDLER_H

#include <QObject>

#include <list>
#include <string>

#include "error-handler.h"

class PCClientErrorHandler : public QObject, public ErrorHandler {
    Q_OBJECT

public:
    explicit PCClientErrorHandler(QObject* parent = nullptr);
    ~PCClientErrorHandler() override;

    // Paused with the code's session error, status 3; the engine pauses it.
    int PauseSession(const SessionInfo& session, ErrorCode code) override;
    // Status 0 with the code's session error; the engine drops it and the
    // stored record is marked disabled. -1 when that store fails.
    int DisableSession(const SessionInfo& session, ErrorCode code) override;
    int SuspendSession(const SessionInfo& session, ErrorCode code) override;
    // The share became read-only: a session that uploads is paused (-12);
    // one not yet read-only is marked so in the registry and the database
    // and its connection's share monitor restarted. -1 when the store fails.
    int ReloadSessionReadOnly(const SessionInfo& session) override;
    // Only the connection's error changes; it keeps running.
    int UpdateConnectionStatus(const ConnectionEntry& connection, ErrorCode code) override;
    // Paused (status 2) with the code's error: the engine pauses the
    // connection and each of its registered sessions.
    int PauseConnection(const ConnectionEntry& connection, ErrorCode code) override;
    // Asks the supervisor to unlink the connection locally.
    int UnlinkConnection(const ConnectionEntry& connection, ErrorCode code) override;
    // The account needs a wipe: the sessions' real folders join the clean
    // list (~/.cleanlist), the server unlinks this client, and the
    // connection is unlinked locally. -1 when the list cannot be written
    // (the unlink still happens).
    int WipeConnection(const ConnectionEntry& connection, ErrorCode code) override;
    // Takes over the upgraded server's record; a server that crossed build
    // 3208 gets its sessions reset (removed, event tables and filter rows
    // emptied, added back), one that crossed 4101 its sessions reloaded.
    // -1 when the session list cannot be read, a re-add is refused (the
    // remaining sessions are left disabled), or a session could not be
    // reset (that session is disabled, the others go on).
    int UpgradeConnection(unsigned long long connection_id, const ConnectionEntry& previous,
                          const ConnectionEntry& current) override;

    // The engine side of the resync, for the enabled sessions of the list.
    // Removes each from the engine and stores it disabled. 0.
    int DaemonRemoveSessions(const std::list<SessionInfo>& sessions);
    // Adds each back with the normal add's keys in merge mode and resumes
    // it; stores it enabled. -1 at the first the engine refuses or cannot
    // be asked: that one is disabled (-11), the rest are not handled.
    int DaemonAddSessions(const ConnectionEntry& connection, const std::list<SessionInfo>& sessions);
    // Sends each its conflict policy and rename flag again. 0.
    int DaemonReloadSessions(const std::list<SessionInfo>& sessions);

signals:
    void sigReloadConnection_StartToDaemonManager(quint64 connection_id);
    void sigUnlinkConnection_StartToDaemonManager(quint64 connection_id);
    void sigPackageVersionCheck_StartToDaemonManager();
    void sigWipeConnection_StartToDaemonManager();
};

// What the upgrade resets below the data folder (DataFolderPath); "" when
// that folder is unknown.
std::string SessionEventDBPath(uint64_t session_id);
std::string FilterDBPath();

#endif  // LOFTRA_LIBUI_PC_ERROR_HANDLER_H
