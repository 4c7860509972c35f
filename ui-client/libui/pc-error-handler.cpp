// The desktop's error actions, the connection upgrade and the engine's
// session resync.
#include "pc-error-handler.h"

#include <sys/stat.h>

#include <QDir>
#include <QVector>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ConnectionUpdater.h"
#include "FilterDBUtil.h"
#include "Logger.h"
#include "Places.h"
#include "StringListFile.h"
#include "connection-obj.h"
#include "hb-manager.h"
#include "ipc.h"
#include "pause-cache.h"
#include "protocol-ui.h"
#include "session-commands.h"
#include "session-obj.h"
#include "sh-api.h"
#include "system-info-manager.h"

namespace {

const char* const kLog = "error_handler";

// The builds whose crossing changes what the engine keeps for a session.
constexpr long kResetBuild = 3208;   // event tables and filter rows start anew
constexpr long kReloadBuild = 4101;  // conflict settings are sent again

// The engine's pause after the sessions went, before their databases are
// touched: it lets the engine close them.
constexpr std::chrono::seconds kResetPause(3);

using Status = SessionObj::SessionStatus;

unsigned long long ConnId(const ConnectionEntry& c) { return c.conn_info.conn_id; }

long Build(const ConnectionEntry& c) { return static_cast<long>(c.conn_info.version_info.build_number); }

// One command; -1 when the engine could not be asked or answered with an
// error, which only some callers act on.
int Send(const PObject& command)
{
    // The engine's reply is dropped here, so a caller learns of a failure from the return code
    // alone.
    PObject reply;
    return IPC::handleCommand(command, reply);
}

PObject SessionCommand(const char* action, uint64_t session_id)
{
    PObject msg;
    msg["action"] = action;
    msg["session_id"] = static_cast<unsigned long long>(session_id);
    return msg;
}

// A record that was not found has id 0, which the engine reads as "all".
bool Missing(uint64_t id, const char* what, const char* action)
{
    // The actions on one record give up with -1 on this answer, while the loops over session lists
    // skip the bad entry and carry on with the rest.
    if (id != 0) return false;
    LF_ERROR(kLog, "%s: no %s record (id 0), nothing done", action, what);
    return true;
}

// Stores a copy of the record with the engine flag set as given; the
// record's own flag is left alone.
int StoreDaemonEnable(const SessionInfo& session, bool enable)
{
    // The caller's record keeps its old flag, and UpgradeConnection depends on that:
    // DaemonRemoveSessions stores false for each enabled session, yet the list still says true,
    // which is how DaemonAddSessions later knows which sessions to bring back.
    SessionInfo copy = session;
    copy.is_daemon_enable = enable;
    if (SystemDB::updateSessionInfo(copy) != 0) {
        LF_ERROR(kLog, "failed to update session (%s, %llu, %u)", session.share_name.c_str(),
                 static_cast<unsigned long long>(session.id), static_cast<unsigned>(session.is_read_only));
        return -1;
    }
    return 0;
}

// Three answers are needed because Missing lets a reset count as done, while Unknown has to make
// it fail.
enum class Presence { Present, Missing, Unknown };

// Only a path that is not there is missing: one that cannot be looked at
// (no search permission on a folder above it, an I/O error) may well hold
// what has to be reset.
Presence PathPresence(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return Presence::Present;
    // A plain file standing where a folder is expected gives ENOTDIR, not ENOENT, and so ends up
    // as Unknown. errno is read straight after stat, before another call can change it.
    if (errno == ENOENT) return Presence::Missing;
    LF_ERROR(kLog, "cannot look at '%s': %s", path.c_str(), strerror(errno));
    return Presence::Unknown;
}

// Empties what the engine kept of a session's server state: its filter
// rows, its event table and its sync id. False when any step failed.
bool ResetSessionDatabases(const SessionInfo& session)
{
    // The filter rows go first, ahead of the check for an event database, so a session without one
    // still loses its rows. The filter database is shared, which is why its rows are removed by
    // session id.
    const unsigned long long id = session.id;
    if (CleanUpFilterDBBySession(ustring(FilterDBPath()), id) != 0) {
        LF_ERROR(kLog, "Failed to clean up filter db for session %llu", id);
        return false;
    }
    const std::string db = SessionEventDBPath(id);
    switch (PathPresence(db)) {
    case Presence::Missing:
        // A session the engine never set up has no event database: nothing kept.
        LF_DEBUG(kLog, "no event database at '%s', nothing to reset", db.c_str());
        return true;
    case Presence::Unknown:
        return false;
    case Presence::Present:
        break;
    }
    // The steps are not undone on failure: the table may already be gone, or be new and empty
    // beside the old sync id. False therefore means the state is unusable, not unchanged, and
    // UpgradeConnection keeps such a session off the list it adds back.
    ConnectionUpdater updater;
    if (updater.Open(db) != 0) {
        LF_ERROR(kLog, "Failed to open event database from db path '%s'", db.c_str());
        return false;
    }
    if (updater.DropEventTable() != 0) {
        LF_CRIT(kLog, "Failed to drop event table from db path '%s'", db.c_str());
        return false;
    }
    if (updater.InitializeEventTable() != 0) {
        LF_CRIT(kLog, "Failed to initiailize event table from db path '%s'", db.c_str());
        return false;
    }
    if (updater.UpdateSyncdId(0) != 0) {
        LF_CRIT(kLog, "Failed to reset sync_id from db path '%s'", db.c_str());
        return false;
    }
    return true;
}

}  // namespace

// With a data folder of /data, session 7 gives /data/session/7/db/event-db.sqlite. An unknown data
// folder gives an empty string instead of a path that starts at the root.
std::string SessionEventDBPath(uint64_t session_id)
{
    const std::string data = DataFolderPath();
    return data.empty() ? "" : data + "/session/" + std::to_string(session_id) + "/db/event-db.sqlite";
}

std::string FilterDBPath()
{
    const std::string data = DataFolderPath();
    return data.empty() ? "" : data + "/db/filter.sqlite";
}

PCClientErrorHandler::PCClientErrorHandler(QObject* parent) : QObject(parent) {}

PCClientErrorHandler::~PCClientErrorHandler() = default;

// Returns -1 only for id 0. The engine's answer to the pause is not looked at, so 0 means that the
// error and status were set and the command was tried. Nothing is written to the database.
int PCClientErrorHandler::PauseSession(const SessionInfo& session, ErrorCode code)
{
    if (Missing(session.id, "session", "PauseSession")) return -1;
    HBManager* hb = HBManager::getInstance();
    hb->setSessionError(session.id, ToSessionError(code));
    hb->setSessionStatus(session.id, SessionObj::kPaused);
    PauseCache::getInstance()->setSession(session.id, PauseCache::kNothing);
    Send(SessionCommand("pause", session.id));
    return 0;
}

// Goes further than a pause: the engine is told to drop the session and the stored engine flag is
// cleared. The flag is written only if the record has it set, and a failed write is the one
// failure besides id 0 that is returned.
int PCClientErrorHandler::DisableSession(const SessionInfo& session, ErrorCode code)
{
    if (Missing(session.id, "session", "DisableSession")) return -1;
    HBManager* hb = HBManager::getInstance();
    hb->setSessionError(session.id, ToSessionError(code));
    hb->setSessionStatus(session.id, SessionObj::kNotReported);
    PauseCache::getInstance()->setSession(session.id, PauseCache::kNothing);
    Send(SessionCommand("remove_session", session.id));
    if (session.is_daemon_enable) return StoreDaemonEnable(session, false);
    return 0;
}

int PCClientErrorHandler::SuspendSession(const SessionInfo&, ErrorCode) { return 0; }

int PCClientErrorHandler::ReloadSessionReadOnly(const SessionInfo& session)
{
    if (Missing(session.id, "session", "ReloadSessionReadOnly")) return -1;
    // A session that only downloads is left running; other directions are paused, even when the
    // record was already read-only. The pause's result does not affect what is returned.
    if (session.sync_direction != SYNC_DIRECTION_ONE_WAY_DOWNLOAD) PauseSession(session, kPausedReadOnly);
    if (session.is_read_only) {
        LF_DEBUG(kLog, "session %llu is now read-only, skip reload", static_cast<unsigned long long>(session.id));
        return 0;
    }
    // Reached only when the record did not say read-only yet. The monitor is restarted by
    // connection id, so this is not limited to the one session. If the database write fails, -1 is
    // returned with HBManager's read-only flag already set.
    HBManager* hb = HBManager::getInstance();
    hb->restartShareMonitor(session.conn_id);
    hb->setSessionReadOnly(session.id, true);
    if (SystemDB::setReadOnlyBySession(session.id) != 0) {
        LF_ERROR(kLog, "failed to update session (%s, %llu, %u)", session.share_name.c_str(),
                 static_cast<unsigned long long>(session.id), static_cast<unsigned>(session.is_read_only));
        return -1;
    }
    return 0;
}

// Sets the error alone; the connection's status and the engine are left as they are, unlike in
// PauseConnection.
int PCClientErrorHandler::UpdateConnectionStatus(const ConnectionEntry& connection, ErrorCode code)
{
    if (Missing(ConnId(connection), "connection", "UpdateConnectionStatus")) return -1;
    HBManager::getInstance()->setConnectionError(ConnId(connection), ToConnectionError(code));
    return 0;
}

int PCClientErrorHandler::PauseConnection(const ConnectionEntry& connection, ErrorCode code)
{
    const unsigned long long id = ConnId(connection);
    if (Missing(id, "connection", "PauseConnection")) return -1;
    HBManager* hb = HBManager::getInstance();
    const ConnectionError error = ToConnectionError(code);
    hb->setConnectionError(id, error);
    hb->setConnectionStatus(id, ConnectionObj::kPaused);
    PauseCache::getInstance()->setConnection(id, PauseCache::kNothing);
    QVector<SessionInfo> sessions;
    hb->getSessionListByConnId(id, sessions);
    // One message object serves for all the sends. Connection 5 with sessions 8 and 9 sends a
    // pause for connection 5 alone, then one with session_id 8 and one with session_id 9 in its
    // place. The first send must come before session_id is set, or it would name a session.
    PObject msg;
    msg["action"] = "pause";
    msg["connection_id"] = id;
    Send(msg);
    for (const SessionInfo& s : sessions) {
        // Skipped because the engine reads id 0 as every session.
        if (s.id == 0) continue;
        msg["session_id"] = static_cast<unsigned long long>(s.id);
        Send(msg);
    }
    hb->handleConnectionError(id, error);
    return 0;
}

// Does no unlinking itself: it signals the connection id and returns 0 without knowing how the
// receiver fares.
int PCClientErrorHandler::UnlinkConnection(const ConnectionEntry& connection, ErrorCode)
{
    if (Missing(ConnId(connection), "connection", "UnlinkConnection")) return -1;
    emit sigUnlinkConnection_StartToDaemonManager(ConnId(connection));
    return 0;
}

// The folder list is built and written before the wipe signal and the unlink go out, while the
// sessions can still be listed. Failing to write it makes the result -1 but does not stop the
// signal, the server unlink or the local unlink.
int PCClientErrorHandler::WipeConnection(const ConnectionEntry& connection, ErrorCode code)
{
    const unsigned long long id = ConnId(connection);
    if (Missing(id, "connection", "WipeConnection")) return -1;
    QVector<SessionInfo> sessions;
    HBManager::getInstance()->getSessionListByConnId(id, sessions);
    std::list<ustring> paths;
    for (const SessionInfo& s : sessions) {
        std::string folder(s.sync_folder.c_str(), s.sync_folder.length());
        // Takes off a single trailing separator, so /home/u/Sync/ becomes /home/u/Sync before the
        // real path is looked up.
        if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
        ustring path(folder);
        SHAPIGetRealPath(path);
        paths.push_back(path);
    }
    const std::string home = QDir::homePath().toStdString();
    const ustring list = ustring(home + "/.cleanlist");
    const ustring lock = ustring(home + "/cleanlist-lock");
    LF_DEBUG(kLog, "listpath = %s", list.c_str());
    int rc = 0;
    if (WriteStringListToFile(lock, list, paths) != 0) {
        LF_ERROR(kLog, "failed to write the clean list %s", list.c_str());
        rc = -1;
    }
    emit sigWipeConnection_StartToDaemonManager();
    // The server is asked before the local unlink is signalled. Its failure is only logged, so an
    // unreachable server does not keep the connection linked here, and the return value does not
    // show it.
    const int unlinked = ProtoUnlinkConnection(connection, true);
    if (unlinked != 0) LF_WARNING(kLog, "server unlink of connection %llu failed: %d", id, unlinked);
    UnlinkConnection(connection, code);
    return rc;
}

// Moves a connection to the server build in current and resyncs its sessions as the change of
// build requires. It may block the calling thread for kResetPause. A return of -1 after the
// session list was read does not mean that nothing changed: the connection may already be stored
// and signalled as upgraded.
int PCClientErrorHandler::UpgradeConnection(unsigned long long connection_id, const ConnectionEntry& previous,
                                            const ConnectionEntry& current)
{
    LF_INFO(kLog, "UpgradeConnection: upgrading connection.");
    if (Missing(connection_id, "connection", "UpgradeConnection")) return -1;
    const long p = Build(previous);
    const long c = Build(current);
    // Each flag asks whether the upgrade crosses a build. 3100 to 3300 resets, 3300 to 4200
    // reloads, and 3100 to 4200 crosses both but only resets. Equal builds and downgrades do
    // neither.
    const bool reset = p < kResetBuild && c >= kResetBuild;
    const bool reload = !reset && p < kReloadBuild && c >= kReloadBuild;

    std::list<SessionInfo> sessions;
    if (SystemDB::getSessionListByConnectionID(sessions, connection_id) != 0) {
        LF_ERROR(kLog, "failed to list sessions of connection (%llu)", connection_id);
        return -1;
    }

    int rc = 0;
    std::list<SessionInfo> readd;
    std::list<SessionInfo> broken;
    if (reset) {
        // All the sessions are removed first so that one pause covers them all. The databases may
        // be touched only after it.
        DaemonRemoveSessions(sessions);
        std::this_thread::sleep_for(kResetPause);
        // Disabled sessions are reset too, since their old state is just as stale. They may land
        // in readd, where DaemonAddSessions skips them, and a failed reset of one is not counted
        // against the upgrade.
        for (const SessionInfo& s : sessions) {
            // A session that kept its old server state must not be added
            // back with it: it stays disabled, shown as the refusal is.
            if (ResetSessionDatabases(s)) readd.push_back(s);
            else if (s.is_daemon_enable) broken.push_back(s);
        }
    }

    // The connection is marked connected, stored and signalled before any session is added back or
    // reloaded. A failed store is only logged, and the upgrade goes on.
    HBManager* hb = HBManager::getInstance();
    hb->setConnectionError(connection_id, ConnectionError::None);
    hb->setConnectionStatus(connection_id, ConnectionObj::kConnected);
    hb->updateConnectionMember(current);
    ConnectionEntry stored = current;
    if (SystemDB::updateConnectionEntry(stored.conn_info, stored.proxy_info, stored.tunnel_info) != 0)
        LF_WARNING(kLog, "failed to store the upgraded connection %llu", connection_id);

    emit sigReloadConnection_StartToDaemonManager(connection_id);

    if (reset) {
        // Errors are raised only now, after the connection's own error was cleared and its reload
        // signalled. One broken session turns the result to -1 but does not keep the others from
        // being added back.
        for (const SessionInfo& s : broken) {
            LF_ERROR(kLog, "session %llu could not be reset, left disabled", static_cast<unsigned long long>(s.id));
            HandleError(current, s, kSyncFolderUnmounted, nullptr);
            rc = -1;
        }
        if (DaemonAddSessions(current, readd) != 0) return -1;
    } else if (reload) {
        DaemonReloadSessions(sessions);
    }
    emit sigPackageVersionCheck_StartToDaemonManager();
    return rc;
}

// Takes the enabled sessions out of the engine and drops their error file and worker entries. The
// flag is stored as false whether or not the engine answered, so if the program ends before
// DaemonAddSessions runs, the database has them disabled. The result is 0 in every case.
int PCClientErrorHandler::DaemonRemoveSessions(const std::list<SessionInfo>& sessions)
{
    for (const SessionInfo& s : sessions) {
        if (!s.is_daemon_enable) continue;
        if (Missing(s.id, "session", "DaemonRemoveSessions")) continue;
        Send(SessionCommand("remove_session", s.id));
        SystemInfoManager::getErrorFileList()->remove(s.id, ustring());
        SystemInfoManager::getWorkerInfoList()->removeBySession(s.id);
        StoreDaemonEnable(s, false);
    }
    return 0;
}

// Stops at the first session the engine does not take. With sessions 1, 2 and 3 and a refusal of
// 2, session 1 is running and stored as enabled, 2 goes to HandleError, and 3 is not tried.
int PCClientErrorHandler::DaemonAddSessions(const ConnectionEntry& connection, const std::list<SessionInfo>& sessions)
{
    HBManager* hb = HBManager::getInstance();
    for (const SessionInfo& s : sessions) {
        if (!s.is_daemon_enable) continue;
        if (Missing(s.id, "session", "DaemonAddSessions")) continue;
        hb->setSessionStatus(s.id, SessionObj::kUpToDate);
        hb->setSessionError(s.id, SessionError::None);
        PauseCache::getInstance()->setSession(s.id, PauseCache::kNothing);
        // The normal add's keys; merge mode, as the server's state is new.
        // An engine that refuses it or cannot be asked has not taken it.
        if (Send(BuildAddSessionCommand(s, true)) != 0) {
            LF_ERROR(kLog, "Failed to add_session [%llu]", static_cast<unsigned long long>(s.id));
            HandleError(connection, s, kSyncFolderUnmounted, nullptr);
            return -1;
        }
        // Resume and the stored flag come only after the add was accepted, so a refused session is
        // never recorded as enabled here.
        Send(SessionCommand("resume", s.id));
        StoreDaemonEnable(s, true);
    }
    return 0;
}

// Only sends the conflict settings again: sessions stay in the engine, and their databases, status
// and stored records are not touched. A send that fails is passed over and the result is still 0.
int PCClientErrorHandler::DaemonReloadSessions(const std::list<SessionInfo>& sessions)
{
    for (const SessionInfo& s : sessions) {
        if (!s.is_daemon_enable) continue;
        if (Missing(s.id, "session", "DaemonReloadSessions")) continue;
        LF_DEBUG(kLog, "reloadSession : [%llu]", static_cast<unsigned long long>(s.id));
        PObject msg = SessionCommand("reload_session", s.id);
        msg["conflict_policy"] = s.conflict_policy;
        msg["rename_conflict"] = s.rename_conflict ? 1 : 0;
        Send(msg);
    }
    return 0;
}
