// The connection and session registry of the desktop application.
#include "hb-manager.h"

#include <QElapsedTimer>
#include <algorithm>
#include <utility>

#include "Logger.h"
#include "pause-cache.h"

namespace {

const char* const kLog = "daemon_mgr_debug";

// A "disconnected" report this soon after the last "connected" is the
// engine's reconnect in progress, not a lost server.
constexpr int64_t kDisconnectGraceMs = 30000;

using ull = unsigned long long;

// A timer just started holds the current time, so its distance from the clock's reference is
// "now". The reference itself is unspecified: only differences between two results mean something.
int64_t SystemMonotonicMs()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

// The errors from a lost connection to unavailable user information stop the
// server; Unmapped does not.
bool IsStoppingError(ConnectionError error)
{
    // The codes are negative, so the range runs upwards from UserInfoUnavailable (-12) to
    // ConnectionLost (-1). A code of -6 passes, while None (0) and Unmapped (-13) do not.
    const int e = static_cast<int>(error);
    return e >= static_cast<int>(ConnectionError::UserInfoUnavailable) &&
           e <= static_cast<int>(ConnectionError::ConnectionLost);
}

// The server's state from a connection error -1 to -12.
HBManager::HBStatus ConnectionErrorToHBStatus(ConnectionError error)
{
    switch (error) {
    case ConnectionError::ConnectionLost: return HBManager::kDisconnected;
    case ConnectionError::ServerTooOld: return HBManager::kServerTooOld;
    case ConnectionError::ServerProtocolTooNew: return HBManager::kServerProtocolTooNew;
    case ConnectionError::IncompatibleVersion: return HBManager::kIncompatibleVersion;
    case ConnectionError::ServerIdChanged: return HBManager::kServerIdChanged;
    case ConnectionError::AuthFailure: return HBManager::kAuthFailure;
    case ConnectionError::CertVerifyFailed: return HBManager::kCertVerifyFailed;
    case ConnectionError::CertChanged: return HBManager::kCertChanged;
    case ConnectionError::IpNotAllowed: return HBManager::kIpNotAllowed;
    case ConnectionError::DisabledByServer: return HBManager::kDisabledByServer;
    case ConnectionError::NoPrivilege: return HBManager::kNoPrivilege;
    case ConnectionError::UserInfoUnavailable: return HBManager::kUserInfoUnavailable;
    default: return HBManager::kIdle;
    }
}

// The overall code of one connection's error state (4 to 27, 16 excepted).
int ErrorStateToSystemStatus(HBManager::HBStatus state)
{
    // Indexed by the distance from kCertVerifyFailed (4): state 8 reads index 4 and gives -15. A
    // state inserted into the range needs its code at the same position here, or the ones after it
    // shift.
    static const int kCodes[] = {
        -13, -14, -2, -3,                 // 4 to 7
        -15, -5, -6, -7, -8, -9, -10,     // 8 to 14
        -12, 0, -16, -17, -19, -20, -18,  // 15 to 21 (16 is no error state)
        -21, -22, -23, -4, -24, -25,      // 22 to 27
    };
    if (state < HBManager::kCertVerifyFailed || state > HBManager::kUserInfoUnavailable)
        return 0;
    return kCodes[state - HBManager::kCertVerifyFailed];
}

}  // namespace

HBManager* HBManager::getInstance()
{
    // Lives until the process ends: threads that still ask at exit find it.
    static HBManager* instance = new HBManager();
    return instance;
}

HBManager::HBManager() = default;

HBManager::~HBManager()
{
    clearHBPools();
}

// Takes no lock, so it must be called before other threads use the registry. Times already stored
// in m_last_connected_ms come from the earlier clock and cannot be compared with the new one.
void HBManager::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

int64_t HBManager::now()
{
    return clock_ ? clock_() : SystemMonotonicMs();
}

// The caller holds connectionLock, and the raw pointer is good only while it does. Methods that
// release the lock to wait for a monitor keep a ConnectionPtr instead.
ConnectionObj* HBManager::findConnection(uint64_t conn_id)
{
    const auto it = connections.find(conn_id);
    return it == connections.end() ? nullptr : it->second.get();
}

SessionObj* HBManager::findSession(uint64_t sess_id)
{
    const auto it = sessions.find(sess_id);
    return it == sessions.end() ? nullptr : &it->second;
}

// Compares the object, not just the id: after a delete and a new add, or a replacement by
// addConnectionMember, the id is found again but belongs to another object. Callers ask this after
// each wait that may have released connectionLock.
bool HBManager::isRegistered(const ConnectionPtr& conn)
{
    const auto it = connections.find(conn->connectionId());
    return it != connections.end() && it->second == conn;
}

// Enters and leaves with connectionLock held but releases it in between, so the registry may have
// changed on return and callers must check isRegistered again. The caller must not hold
// sessionLock: taking connectionLock back under it would reverse the lock order used everywhere
// here. The callers' shared pointers keep the objects alive during the wait.
void HBManager::stopMonitors(ConnectionLock& lock, const std::vector<ConnectionPtr>& conns)
{
    if (conns.empty())
        return;
    // Waits until none of the monitors is being stopped elsewhere, then claims all of them in one
    // go. Claiming them one by one could leave two threads, stopping A and B in opposite order,
    // waiting for each other.
    monitorStopped.wait(lock, [&] {
        return std::none_of(conns.begin(), conns.end(), [](const ConnectionPtr& c) { return c->m_monitor_stopping; });
    });
    // Every monitor is asked before any is waited for, so they wind down side by side and the wait
    // is about as long as the slowest, not the sum of all.
    for (const ConnectionPtr& c : conns) {
        c->m_monitor_stopping = true;
        c->requestStopShareMonitor();
    }
    // A monitor in a server call may take a minute to end: readers of the
    // registry must not wait for it.
    lock.unlock();
    for (const ConnectionPtr& c : conns)
        c->waitShareMonitor();
    lock.lock();
    // The flags are shared state, so they are cleared only with the lock held again. All waiters
    // are woken because they may be waiting for different connections.
    for (const ConnectionPtr& c : conns)
        c->m_monitor_stopping = false;
    monitorStopped.notify_all();
}

// Waiting on monitorStopped releases connectionLock, so the connection may be deleted or replaced
// meanwhile; it is then not started. The lock is held from that check until the caller's own
// isRegistered, so both give the same answer.
void HBManager::startMonitor(ConnectionLock& lock, const ConnectionPtr& conn)
{
    monitorStopped.wait(lock, [&] { return !conn->m_monitor_stopping; });
    if (isRegistered(conn))
        conn->startShareMonitor();
}

// Must be called without connectionLock, which it takes itself and which is not recursive. The
// connections are already out of the map, so no new caller can find them, but a thread that found
// one earlier may still be stopping it; stopMonitors waits for that thread first.
void HBManager::stopRemoved(std::vector<ConnectionPtr> removed)
{
    if (removed.empty())
        return;
    ConnectionLock lock(connectionLock);
    stopMonitors(lock, removed);
    lock.unlock();
    // The objects go here, outside the lock, unless a thread that found
    // them before their removal still holds them.
    removed.clear();
}

// The caller holds connectionLock. Storing kConnected also restarts the 30-second grace period,
// whoever asks for it: an engine report, a resume or the error handler.
void HBManager::storeConnectionStatus(ConnectionObj& conn, ConnectionStatus status)
{
    conn.m_status = status;
    if (status == ConnectionObj::kConnected)
        conn.m_last_connected_ms = now();
    // A failed write is logged by the database; the value in memory stands.
    SystemDB::setConnectionStatus(conn.connectionId(), status);
}

void HBManager::storeConnectionError(ConnectionObj& conn, ConnectionError error)
{
    conn.m_error = error;
    SystemDB::setConnectionErr(conn.connectionId(), static_cast<int>(error));
}

// The session setters write memory first and the database second, under the caller's sessionLock,
// so two changes to one session reach both places in the same order.
void HBManager::storeSessionStatus(SessionObj& sess, SessionStatus status)
{
    sess.m_status = status;
    SystemDB::setSessionStatus(sess.m_info.id, status);
}

void HBManager::storeSessionError(SessionObj& sess, SessionError error)
{
    sess.m_error = error;
    SystemDB::setSessionErr(sess.m_info.id, static_cast<int>(error));
}

// --- Registry life and members ---

void HBManager::clearHBPools()
{
    // The pointers are moved out before the map is cleared, so the objects outlive it and their
    // monitors can be stopped after both locks are released.
    ConnectionLock lock(connectionLock);
    std::vector<ConnectionPtr> removed;
    for (auto& [id, conn] : connections)
        removed.push_back(std::move(conn));
    connections.clear();
    {
        std::lock_guard<std::mutex> sessLock(sessionLock);
        sessions.clear();
        sessionsOfConnection.clear();
    }
    lock.unlock();
    stopRemoved(std::move(removed));
}

// Same order as everywhere else: connectionLock, then sessionLock. Until unlockHB, the calling
// thread must not use a method that takes either lock, as neither is recursive; getSystemStatus
// called from other threads answers kSystemBusy.
void HBManager::lockHB()
{
    connectionLock.lock();
    sessionLock.lock();
}

void HBManager::unlockHB()
{
    sessionLock.unlock();
    connectionLock.unlock();
}

void HBManager::addConnectionMember(const ConnectionEntry& entry)
{
    auto conn = std::make_shared<ConnectionObj>(entry);
    // Signals forwarded to signals of the registry. Qt drops the connections when the
    // ConnectionObj is destroyed, so removal needs no disconnect.
    connect(conn.get(), &ConnectionObj::sigPropChangeSessions_StartToHBManager, this,
            &HBManager::sigPropChangeSessions_StartToDaemonManager);
    connect(conn.get(), &ConnectionObj::sigResumeSessionForMounted_StartToHBManager, this,
            &HBManager::sigResumeSessionForMounted_StartToDaemonManager);
    std::vector<ConnectionPtr> replaced;
    {
        ConnectionLock lock(connectionLock);
        // Starts the grace period at the moment of adding. With the initial 0, a clock reading of
        // 500000 would put the last connection 500 seconds back, and the first "disconnected"
        // report would be accepted at once.
        conn->m_last_connected_ms = now();
        // The supervision adds each id once; a second add is a newer record
        // of the same server, so it replaces the first, whose monitor must
        // not keep polling with the old settings.
        ConnectionPtr& slot = connections[entry.conn_info.conn_id];
        if (slot)
            replaced.push_back(std::move(slot));
        slot = conn;
        conn->startShareMonitor();
    }
    // After the block, because stopRemoved takes connectionLock itself. A thread still waiting
    // with the old object finds through isRegistered that it has been replaced.
    stopRemoved(std::move(replaced));
}

void HBManager::updateConnectionMember(const ConnectionEntry& entry)
{
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(entry.conn_info.conn_id);
    if (it == connections.end())
        return;
    // A shared copy, since stopMonitors releases the lock and the map's own pointer may be gone
    // when it returns.
    const ConnectionPtr conn = it->second;
    stopMonitors(lock, {conn});
    if (!isRegistered(conn))
        return;
    // Changed only while the monitor is stopped, and nobody starts it
    // meanwhile: a pass copies the entry under its own lock, not ours
    // (ConnectionObj), and keeps that copy for the whole pass.
    conn->setEntry(entry);
    conn->startShareMonitor();
}

void HBManager::deleteConnectionMember(uint64_t conn_id, QVector<unsigned long long>& removed_sessions)
{
    std::vector<ConnectionPtr> removed;
    {
        // Both locks are held for the whole removal, so nobody can see the connection gone with
        // its sessions still listed, or the reverse.
        std::lock_guard<std::mutex> connLock(connectionLock);
        std::lock_guard<std::mutex> sessLock(sessionLock);
        const auto it = connections.find(conn_id);
        if (it != connections.end()) {
            removed.push_back(std::move(it->second));
            connections.erase(it);
        }
        const auto owned = sessionsOfConnection.find(conn_id);
        if (owned != sessionsOfConnection.end()) {
            // Erasing from sessions leaves the pointers in this inner map dangling. The loop reads
            // only the ids, and the inner map goes right after it.
            for (const auto& [id, sess] : owned->second) {
                removed_sessions.append(id);
                sessions.erase(id);
            }
            sessionsOfConnection.erase(owned);
        }
    }
    stopRemoved(std::move(removed));
}

bool HBManager::isConnectionPoolEmpty()
{
    std::lock_guard<std::mutex> lock(connectionLock);
    return connections.empty();
}

void HBManager::addSessionMember(const SessionInfo& info)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    // A session added again may have moved to another connection. If session 7 was under
    // connection 1 and now comes with connection 2, its old index entry must go first, or both
    // connections would list it.
    unindexSession(info.id);
    // For a known id this assigns over the old record, so status, error and file count start
    // afresh. The address can be kept in the index because a map's elements stay in place until
    // they are erased.
    SessionObj& sess = sessions.insert_or_assign(info.id, SessionObj(info)).first->second;
    sessionsOfConnection[info.conn_id][info.id] = &sess;
}

void HBManager::deleteSessionMember(uint64_t sess_id)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    // Before the erase: unindexSession reads the owning connection from the record that is about
    // to go.
    unindexSession(sess_id);
    sessions.erase(sess_id);
}

// Finds the owner through the conn_id in the stored record, so that field must not change while
// the session is indexed. An owner left without sessions loses its inner map too. The caller holds
// sessionLock.
void HBManager::unindexSession(uint64_t sess_id)
{
    const SessionObj* sess = findSession(sess_id);
    if (!sess)
        return;
    const auto owned = sessionsOfConnection.find(sess->m_info.conn_id);
    if (owned == sessionsOfConnection.end())
        return;
    owned->second.erase(sess_id);
    if (owned->second.empty())
        sessionsOfConnection.erase(owned);
}

// The caller holds sessionLock for as long as it uses the reference. An unknown connection and one
// without sessions both give the shared empty map, so callers can loop without a check.
const std::map<uint64_t, SessionObj*>& HBManager::sessionsOf(uint64_t conn_id) const
{
    static const std::map<uint64_t, SessionObj*> kNone;
    const auto it = sessionsOfConnection.find(conn_id);
    return it == sessionsOfConnection.end() ? kNone : it->second;
}

int HBManager::getSessionNumber()
{
    std::lock_guard<std::mutex> lock(sessionLock);
    return static_cast<int>(sessions.size());
}

// --- Status and error ---

void HBManager::setConnectionStatus(uint64_t conn_id, ConnectionStatus status)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    ConnectionObj* conn = findConnection(conn_id);
    if (!conn) {
        LF_INFO(kLog, "Connection id %llu is not found", static_cast<ull>(conn_id));
        return;
    }
    // Stores the status as given: the 30-second rule applies only in
    // handleConnectionStatusChanged, and the monitor is neither started nor stopped.
    storeConnectionStatus(*conn, status);
}

// For an unknown id the output keeps the caller's value, so the caller must set a default first,
// as GetUIConnectionStatus does with -1. getSessionStatus differs: it writes kUnknownSession.
void HBManager::getConnectionStatus(uint64_t conn_id, ConnectionStatus& out)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    const ConnectionObj* conn = findConnection(conn_id);
    if (!conn) {
        LF_INFO(kLog, "Connection id %llu is not found", static_cast<ull>(conn_id));
        return;
    }
    out = conn->m_status;
}

void HBManager::setConnectionError(uint64_t conn_id, ConnectionError error)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    ConnectionObj* conn = findConnection(conn_id);
    if (!conn) {
        LF_INFO(kLog, "connection id %llu not found", static_cast<ull>(conn_id));
        return;
    }
    storeConnectionError(*conn, error);
}

void HBManager::getConnectionError(uint64_t conn_id, ConnectionError& out)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    const ConnectionObj* conn = findConnection(conn_id);
    if (!conn) {
        LF_INFO(kLog, "Connection id %llu is not found", static_cast<ull>(conn_id));
        return;
    }
    out = conn->m_error;
}

void HBManager::setSessionStatus(uint64_t sess_id, SessionStatus status)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    storeSessionStatus(*sess, status);
}

void HBManager::getSessionStatus(uint64_t sess_id, SessionStatus& out)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    const SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        out = SessionObj::kUnknownSession;
        return;
    }
    out = sess->m_status;
}

void HBManager::setSessionError(uint64_t sess_id, SessionError error)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    storeSessionError(*sess, error);
}

void HBManager::getSessionError(uint64_t sess_id, SessionError& out)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    const SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    out = sess->m_error;
}

int HBManager::handleSessionStatusChanged(uint64_t sess_id, SessionStatus status, bool& changed)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "sess_id = %llu not found", static_cast<ull>(sess_id));
        return -1;
    }
    // An engine report that repeats the current status costs no database write. For an unknown
    // session the caller gets -1 and the flag is not touched.
    changed = sess->m_status != status;
    if (changed)
        storeSessionStatus(*sess, status);
    return 0;
}

int HBManager::handleConnectionStatusChanged(uint64_t conn_id, ConnectionStatus status, bool& changed,
                                             bool& became_disconnected)
{
    // Set before the lookup, so it is valid even when -1 is returned; changed is not set in that
    // case.
    became_disconnected = false;
    std::lock_guard<std::mutex> lock(connectionLock);
    ConnectionObj* conn = findConnection(conn_id);
    if (!conn) {
        LF_INFO(kLog, "Connection id %llu is not found", static_cast<ull>(conn_id));
        return -1;
    }
    // With the last "connected" at 100000 ms, a report at 130000 is still ignored, as 30000 is not
    // above the limit; one at 130001 is accepted. A connection whose error is already
    // ConnectionLost ignores it at any time.
    if (status == ConnectionObj::kDisconnected) {
        // Elapsed time on a monotonic clock: a time of day wraps at midnight
        // and jumps with the system clock.
        const bool accepted = now() - conn->m_last_connected_ms > kDisconnectGraceMs &&
                              conn->m_error != ConnectionError::ConnectionLost;
        // Follows the acceptance, not a comparison with the stored status: further reports past
        // the limit set both flags again until the error becomes ConnectionLost or a "connected"
        // report renews the time.
        changed = accepted;
        if (accepted) {
            storeConnectionStatus(*conn, status);
            became_disconnected = true;
        }
        return 0;
    }
    changed = conn->m_status != status;
    if (changed)
        storeConnectionStatus(*conn, status);
    if (status == ConnectionObj::kConnected) {
        // Needed even when the status did not change, as storeConnectionStatus then did not run.
        // Without it the grace period would count from the first "connected" report, not from the
        // latest.
        conn->m_last_connected_ms = now();
        if (changed)
            storeConnectionError(*conn, ConnectionError::None);
    }
    return 0;
}

void HBManager::handleConnectionError(uint64_t conn_id, ConnectionError error)
{
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end()) {
        LF_INFO(kLog, "connection id %llu not found", static_cast<ull>(conn_id));
        return;
    }
    const ConnectionPtr conn = it->second;
    // The monitor is stopped before the error is stored, and the wait releases the lock. A
    // connection deleted or replaced meanwhile gets neither status nor error, so the old server's
    // error cannot land on a new record with the same id.
    if (IsStoppingError(error)) {
        stopMonitors(lock, {conn});
        if (!isRegistered(conn))
            return;
    }
    // A lost connection is stored as kConnected on purpose of the lookup order:
    // getHBStatusByConnIdInternal looks at the error first and still reports kDisconnected. The
    // other stopping errors, such as AuthFailure, are stored as kPaused.
    if (error == ConnectionError::None || error == ConnectionError::ConnectionLost)
        storeConnectionStatus(*conn, ConnectionObj::kConnected);
    else if (IsStoppingError(error))
        storeConnectionStatus(*conn, ConnectionObj::kPaused);
    // An error without a mapping (-13) says nothing about whether the server
    // can be reached: the connection keeps its status and its monitor, and
    // only the error is recorded.
    storeConnectionError(*conn, error);
}

// --- Derived status ---

HBManager::HBStatus HBManager::SessionErrorToHBStatus(SessionError error)
{
    // Several errors share a state: ViewMissing and PullPathMissing both give kSessionError.
    // ReadOnlyPermission and Unmapped give kIdle, so a session with one of them does not make its
    // connection look faulty.
    switch (error) {
    case SessionError::ViewMissing: return kSessionError;
    case SessionError::NoPermission: return kNoPermission;
    case SessionError::UserQuota: return kUserQuota;
    case SessionError::ServerDiskFull: return kServerDiskFull;
    case SessionError::LocalDiskFull: return kLocalDiskFull;
    case SessionError::SyncFolderMissing: return kSyncFolderMissing;
    case SessionError::ReadOnlyPermission: return kIdle;
    case SessionError::Unmapped: return kIdle;
    case SessionError::EncryptedShareNotMounted: return kEncryptedShareNotMounted;
    case SessionError::SyncFolderNotMounted: return kSyncFolderNotMounted;
    case SessionError::SyncFolderUnmounted: return kSyncFolderUnmounted;
    case SessionError::PausedReadOnly: return kPausedReadOnly;
    case SessionError::PullPathMissing: return kSessionError;
    case SessionError::ShareQuotaFull: return kShareQuotaFull;
    case SessionError::HomeServiceDisabled: return kHomeServiceDisabled;
    default: return kIdle;
    }
}

// Names the states that concern the server itself. kDisconnected is not among them, so pauseAll
// and resumeAll still pick up a lost server, and session errors do not exclude a connection
// either.
bool HBManager::isConnectionError(HBStatus status)
{
    switch (status) {
    case kCertVerifyFailed:
    case kCertChanged:
    case kAuthFailure:
    case kIncompatibleVersion:
    case kServerTooOld:
    case kServerProtocolTooNew:
    case kServerIdChanged:
    case kIpNotAllowed:
    case kDisabledByServer:
    case kNoPrivilege:
    case kUserInfoUnavailable: return true;
    default: return false;
    }
}

// Goes by position in the enum, with the same bounds as ErrorStateToSystemStatus. An error state
// placed outside them would count as active in getSystemStatus.
bool HBManager::isHBStatusError(HBStatus status)
{
    return status >= kCertVerifyFailed && status <= kUserInfoUnavailable;
}

// Sums up a connection's sessions in one pass; the caller holds sessionLock. Errors come before
// pause, and pause before idle or working. Without sessions the result is kNoSession and
// all_sessions_in_error is left as it was.
HBManager::HBStatus HBManager::SessionArbitrationByConnId(uint64_t conn_id, bool& all_sessions_in_error)
{
    PauseCache* cache = PauseCache::getInstance();
    bool all_paused = true;
    bool all_idle = true;
    bool mixed = false;
    int count = 0;
    int error_count = 0;
    SessionError first_error = SessionError::None;
    for (const auto& [id, sess] : sessionsOf(conn_id)) {
        // The cache overrides the stored status both ways: a session it marks as paused counts as
        // paused, and one it marks as resumed does not, even while m_status is still kPaused.
        const bool paused = cache->isSessionPaused(id) ||
                            (!cache->isSessionResume(id) && sess->m_status == SessionObj::kPaused);
        if (!paused)
            all_paused = false;
        // Goes by the stored status alone. Any status but up to date and paused, kNotReported
        // included, makes the connection kWorking unless an error or a full pause decides first.
        if (sess->m_status != SessionObj::kUpToDate && sess->m_status != SessionObj::kPaused)
            all_idle = false;
        ++count;
        // Errors None, UserQuota, UserQuota give kUserQuota, with two of three sessions in error.
        // If the first were NoPermission instead, the errors would be mixed, the result
        // kSessionError and all_sessions_in_error true.
        if (sess->m_error != SessionError::None) {
            ++error_count;
            if (first_error == SessionError::None)
                first_error = sess->m_error;
            else if (sess->m_error != first_error)
                mixed = true;
        }
    }
    if (count == 0) {
        LF_INFO(kLog, "no session existed in this connection id %llu", static_cast<ull>(conn_id));
        return kNoSession;
    }
    all_sessions_in_error = error_count == count;
    if (first_error != SessionError::None)
        return mixed ? kSessionError : SessionErrorToHBStatus(first_error);
    if (all_paused)
        return kPaused;
    return all_idle ? kIdle : kWorking;
}

// The caller holds both locks. The flag all_sessions_in_error is written only when the sessions
// decide the result, so callers give it a value beforehand.
int HBManager::getHBStatusByConnIdInternal(uint64_t conn_id, HBStatus& out, bool& all_sessions_in_error)
{
    const ConnectionObj* conn = findConnection(conn_id);
    if (!conn) {
        LF_ERROR(kLog, "connection id %llu is not found", static_cast<ull>(conn_id));
        return -1;
    }
    LF_DEBUG(kLog, "conn id %llu, err %d, status %d", static_cast<ull>(conn_id), static_cast<int>(conn->m_error),
             static_cast<int>(conn->m_status));
    // The order is the rule: a stopping error hides the stored status, and the sessions count only
    // for a connection that is neither disconnected, disabled nor paused. A disabled one reports
    // kNoSession, which makes getSystemStatus and the pause and resume of all skip it.
    if (IsStoppingError(conn->m_error))
        out = ConnectionErrorToHBStatus(conn->m_error);
    else if (conn->m_status == ConnectionObj::kDisconnected)
        out = kDisconnected;
    else if (conn->m_status == ConnectionObj::kDisabled)
        out = kNoSession;
    else if (conn->m_status == ConnectionObj::kPaused)
        out = kPaused;
    else
        out = SessionArbitrationByConnId(conn_id, all_sessions_in_error);
    LF_DEBUG(kLog, "get status %d", static_cast<int>(out));
    return 0;
}

int HBManager::getHBStatusByConnId(uint64_t conn_id, HBStatus& out, bool& all_sessions_in_error)
{
    int rc;
    {
        std::lock_guard<std::mutex> connLock(connectionLock);
        std::lock_guard<std::mutex> sessLock(sessionLock);
        // The pause cache has the last word here: a connection it marks as paused shows kPaused
        // even with an error. getSystemStatus ranks them the other way round and counts the error.
        rc = getHBStatusByConnIdInternal(conn_id, out, all_sessions_in_error);
        if (rc == 0 && PauseCache::getInstance()->isConnectionPaused(conn_id))
            out = kPaused;
    }
    if (rc != 0)
        LF_INFO(kLog, "get HB status failed for conn id %llu", static_cast<ull>(conn_id));
    return rc;
}

// Puts each connection into one of three groups, errors, paused or active, and derives one overall
// code from the counts. Connections without sessions enter no group.
int HBManager::getSystemStatus()
{
    // Does not wait for connectionLock: while another thread holds it the caller gets kSystemBusy
    // and can ask again. Waits for a monitor to end do not cause this, as stopMonitors releases
    // the lock for them.
    ConnectionLock connLock(connectionLock, std::try_to_lock);
    if (!connLock.owns_lock())
        return kSystemBusy;
    PauseCache* cache = PauseCache::getInstance();
    // Counts every registered connection, also those the loop skips. It decides below whether an
    // error can be reported by its own code.
    const size_t n = connections.size();
    int errors = 0;
    int paused = 0;
    int active = 0;
    HBStatus worst = kIdle;
    HBStatus error_state = kIdle;
    {
        std::lock_guard<std::mutex> sessLock(sessionLock);
        for (const auto& [id, conn] : connections) {
            HBStatus s = kIdle;
            bool all_in_error = false;
            if (getHBStatusByConnIdInternal(id, s, all_in_error) != 0 || s == kNoSession)
                continue;
            if (isHBStatusError(s)) {
                ++errors;
                error_state = s;
            } else if (cache->isConnectionPaused(id)) {
                ++paused;
            } else if (s == kPaused && !cache->isConnectionResume(id)) {
                ++paused;
            } else {
                ++active;
                // Relies on the numeric order of HBStatus: the highest state of the active
                // connections stands for all of them, so reordering the enum changes the result.
                worst = std::max(worst, s);
            }
        }
    }
    connLock.unlock();
    // Comes before the error check: with one connection paused, one in error and none active, the
    // answer is kSystemAllPaused.
    if (active == 0 && paused > 0)
        return kSystemAllPaused;
    // An error gets its own code only if the registry holds a single connection: AuthFailure on
    // the only server gives that state's code, but with a second server registered it gives
    // kSystemSeveralErrors.
    if (errors > 0)
        return n == 1 ? ErrorStateToSystemStatus(error_state) : kSystemSeveralErrors;
    if (active == 0)
        return kSystemNoConnection;
    if (worst == kWorking)
        return kSystemSyncing;
    if (worst == kDisconnected)
        return kSystemDisconnected;
    return kSystemUpToDate;
}

// --- Pause, resume, shutdown ---

void HBManager::pauseByConnectionId(uint64_t conn_id)
{
    if (conn_id == 0) {
        LF_ERROR(kLog, "HBManager: do not use id = 0 as all anymore.");
        return;
    }
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end()) {
        LF_ERROR(kLog, "connection id %llu not found", static_cast<ull>(conn_id));
        return;
    }
    const ConnectionPtr conn = it->second;
    // The monitor ends before the pause is stored. Sessions keep their own status, so a later
    // resume of the connection finds them as they were, apart from reports in between.
    stopMonitors(lock, {conn});
    if (!isRegistered(conn))
        return;
    storeConnectionStatus(*conn, ConnectionObj::kPaused);
    // Cleared because an error is looked at before the status: an old AuthFailure would otherwise
    // keep hiding the pause in the derived state.
    storeConnectionError(*conn, ConnectionError::None);
}

void HBManager::resumeByConnectionId(uint64_t conn_id)
{
    if (conn_id == 0)
        return;
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end())
        return;
    const ConnectionPtr conn = it->second;
    startMonitor(lock, conn);
    if (!isRegistered(conn))
        return;
    // Restarts the grace period too, so a "disconnected" report in the first 30 seconds after a
    // resume is ignored.
    storeConnectionStatus(*conn, ConnectionObj::kConnected);
    storeConnectionError(*conn, ConnectionError::None);
}

// Touches only the session's record; the share monitor belongs to the connection and keeps
// running. The error is cleared because SessionArbitrationByConnId ranks errors above pause.
void HBManager::pauseBySessionId(uint64_t sess_id)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess)
        return;
    storeSessionStatus(*sess, SessionObj::kPaused);
    storeSessionError(*sess, SessionError::None);
}

void HBManager::resumeBySessionId(uint64_t sess_id)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess)
        return;
    storeSessionStatus(*sess, SessionObj::kUpToDate);
    storeSessionError(*sess, SessionError::None);
}

// The caller holds sessionLock. It covers every session in the registry, including those of
// connections that connectionsToPauseOrResume left out.
void HBManager::setAllSessions(SessionStatus status)
{
    for (auto& [id, sess] : sessions) {
        storeSessionStatus(sess, status);
        storeSessionError(sess, SessionError::None);
    }
}

// The caller holds connectionLock; sessionLock is taken here and released on return, so that the
// caller may wait for monitors afterwards. The result holds shared copies that stay valid if a
// connection is deleted during that wait.
std::vector<HBManager::ConnectionPtr> HBManager::connectionsToPauseOrResume(const char* caller)
{
    std::vector<ConnectionPtr> chosen;
    std::lock_guard<std::mutex> sessLock(sessionLock);
    for (const auto& [id, conn] : connections) {
        HBStatus s = kIdle;
        bool all_in_error = false;
        if (getHBStatusByConnIdInternal(id, s, all_in_error) != 0) {
            LF_ERROR(kLog, "%s Cannot get session status", caller);
            continue;
        }
        if (!isConnectionError(s) && s != kNoSession)
            chosen.push_back(conn);
    }
    return chosen;
}

void HBManager::pauseAll()
{
    ConnectionLock lock(connectionLock);
    const std::vector<ConnectionPtr> chosen = connectionsToPauseOrResume("pauseAll");
    // All chosen monitors are stopped in one call, so pausing several servers takes about as long
    // as the slowest one.
    stopMonitors(lock, chosen);
    std::lock_guard<std::mutex> sessLock(sessionLock);
    for (const ConnectionPtr& conn : chosen) {
        if (!isRegistered(conn))
            continue;
        storeConnectionStatus(*conn, ConnectionObj::kPaused);
        storeConnectionError(*conn, ConnectionError::None);
    }
    setAllSessions(SessionObj::kPaused);
}

void HBManager::resumeAll()
{
    ConnectionLock lock(connectionLock);
    const std::vector<ConnectionPtr> chosen = connectionsToPauseOrResume("resumeAll");
    for (const ConnectionPtr& conn : chosen) {
        // May wait and release connectionLock on each turn, which is why the loop runs over the
        // copied list and not over the map, and why sessionLock is taken only after it.
        startMonitor(lock, conn);
        if (!isRegistered(conn))
            continue;
        storeConnectionStatus(*conn, ConnectionObj::kConnected);
        storeConnectionError(*conn, ConnectionError::None);
    }
    std::lock_guard<std::mutex> sessLock(sessionLock);
    setAllSessions(SessionObj::kUpToDate);
}

void HBManager::shutdownAll()
{
    ConnectionLock lock(connectionLock);
    // Until every connection registered now has had its monitor stopped: one
    // may be added while the lock is released for the wait.
    std::vector<ConnectionPtr> stopped;
    // With A and B registered and C added during the first wait, the second turn stops C and the
    // third finds nothing left. The lock is then held to the end, so no connection can slip in
    // before the reset.
    for (;;) {
        std::vector<ConnectionPtr> pending;
        for (const auto& [id, conn] : connections) {
            // Compared by object, so a connection replaced under the same id is stopped as well.
            // The list holds shared pointers, which keeps a removed object's address from being
            // reused by a new one.
            if (std::find(stopped.begin(), stopped.end(), conn) == stopped.end())
                pending.push_back(conn);
        }
        if (pending.empty())
            break;
        stopMonitors(lock, pending);
        stopped.insert(stopped.end(), pending.begin(), pending.end());
    }
    std::lock_guard<std::mutex> sessLock(sessionLock);
    // The file keeps what was paused for the next start; every other status
    // starts from "connected" / "not reported", and stored errors stay.
    for (const auto& [id, conn] : connections) {
        // Tested before the status in memory is overwritten. A paused connection thus stays
        // kPaused in the database while its record here becomes kConnected.
        if (conn->m_status != ConnectionObj::kPaused)
            SystemDB::setConnectionStatus(id, ConnectionObj::kConnected);
        conn->m_last_connected_ms = now();
        conn->m_status = ConnectionObj::kConnected;
        conn->m_error = ConnectionError::None;
    }
    for (auto& [id, sess] : sessions) {
        if (sess.m_status != SessionObj::kPaused)
            SystemDB::setSessionStatus(id, SessionObj::kNotReported);
        // Set directly instead of through storeSessionStatus and storeSessionError, which would
        // overwrite the stored pause and the stored errors.
        sess.m_status = SessionObj::kNotReported;
        sess.m_error = SessionError::None;
    }
}

// --- Share monitors ---

void HBManager::restartShareMonitor(uint64_t conn_id)
{
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end())
        return;
    const ConnectionPtr conn = it->second;
    stopMonitors(lock, {conn});
    // No isRegistered check is needed between the two calls: startMonitor makes it before
    // starting.
    startMonitor(lock, conn);
}

void HBManager::terminateShareMonitor(uint64_t conn_id)
{
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end())
        return;
    const ConnectionPtr conn = it->second;
    // The recorded status and error stay as they are; only the monitor ends, until a restart, a
    // resume or another start.
    stopMonitors(lock, {conn});
}

void HBManager::wakeUpShareMonitor(uint64_t conn_id)
{
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end())
        return;
    // A monitor being stopped ends anyway; waking it changes nothing.
    it->second->wakeupShareMonitor();
}

void HBManager::forceStartShareMonitor(uint64_t conn_id)
{
    ConnectionLock lock(connectionLock);
    const auto it = connections.find(conn_id);
    if (it == connections.end())
        return;
    const ConnectionPtr conn = it->second;
    // A stop in progress first ends: its waiter owns the thread meanwhile.
    monitorStopped.wait(lock, [&] { return !conn->m_monitor_stopping; });
    // Checked after the wait, which may have released the lock: forcing a start on a connection
    // removed meanwhile would run a monitor that stopRemoved has already stopped.
    if (isRegistered(conn))
        conn->forceStartShareMonitor();
}

// --- Queries ---

int HBManager::getConnectionInfoByConnId(uint64_t conn_id, ConnectionEntry& out)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    const ConnectionObj* conn = findConnection(conn_id);
    if (!conn)
        return -1;
    // getEntry takes the entry's own lock while connectionLock is held. The share monitor takes
    // only the entry's lock for its copy, so the two cannot block each other.
    out = conn->getEntry();
    return 0;
}

int HBManager::getConnectionInfoByHBID(const ustring& hb_id, ConnectionEntry& out)
{
    std::lock_guard<std::mutex> lock(connectionLock);
    for (const auto& [id, conn] : connections) {
        // The map is keyed by conn_id, so this search goes through the connections one by one,
        // copying each entry to compare it. The first match wins; without one the output stays
        // untouched.
        ConnectionEntry entry = conn->getEntry();
        if (entry.conn_info.hb_id == hb_id) {
            out = std::move(entry);
            return 0;
        }
    }
    return -1;
}

int HBManager::getSessionInfoBySessId(uint64_t sess_id, SessionInfo& out)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    const SessionObj* sess = findSession(sess_id);
    if (!sess)
        return -1;
    out = sess->m_info;
    return 0;
}

int HBManager::getSessionListByConnId(uint64_t conn_id, QVector<SessionInfo>& out)
{
    std::lock_guard<std::mutex> connLock(connectionLock);
    std::lock_guard<std::mutex> sessLock(sessionLock);
    // Tells an unknown connection (-1) from a known one without sessions (0, nothing added).
    // Results are appended, so entries already in the list remain.
    if (!findConnection(conn_id))
        return -1;
    for (const auto& [id, sess] : sessionsOf(conn_id))
        out.append(sess->m_info);
    return 0;
}

void HBManager::getConnectionEntryList(QVector<ConnectionEntry>& out)
{
    std::lock_guard<std::mutex> connLock(connectionLock);
    std::lock_guard<std::mutex> sessLock(sessionLock);
    for (const auto& [id, conn] : connections)
        out.append(conn->getEntry());
}

int HBManager::getSyncFileCntByConnection(uint64_t conn_id)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    int total = 0;
    // An unknown connection gives 0, the same as one without sessions, because sessionsOf returns
    // an empty map for both.
    for (const auto& [id, sess] : sessionsOf(conn_id))
        total += sess->m_file_cnt;
    return total;
}

// --- Session attributes ---

void HBManager::setSessionFileCnt(uint64_t sess_id, int count)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    sess->m_file_cnt = count;
}

void HBManager::setSessionReadOnly(uint64_t sess_id, bool read_only)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    // Changes only the record in memory, as do the other setters of this group; nothing is written
    // to SystemDB here.
    sess->m_info.is_read_only = read_only;
}

void HBManager::setSessionSyncRule(uint64_t sess_id, const SessionInfo& rule)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    // Copies just the rule fields. Assigning the whole SessionInfo would also replace id and
    // conn_id, by which the session is indexed.
    sess->m_info.perm_mode = rule.perm_mode;
    sess->m_info.sync_direction = rule.sync_direction;
    sess->m_info.ignore_local_remove = rule.ignore_local_remove;
    sess->m_info.conflict_policy = rule.conflict_policy;
    sess->m_info.rename_conflict = rule.rename_conflict;
    sess->m_info.attribute_check_strength = rule.attribute_check_strength;
}

void HBManager::setSessionName(uint64_t sess_id, const ustring& name)
{
    std::lock_guard<std::mutex> lock(sessionLock);
    SessionObj* sess = findSession(sess_id);
    if (!sess) {
        LF_INFO(kLog, "session id %llu not found", static_cast<ull>(sess_id));
        return;
    }
    sess->m_info.share_name = name;
}

// --- What the windows show ---

int GetUISessionStatus(uint64_t sess_id)
{
    // The cache is asked before the registry, so a pause or resume marked there shows while the
    // stored status still lags behind. An id known to neither gives kUnknownSession.
    PauseCache* cache = PauseCache::getInstance();
    if (cache->isSessionPaused(sess_id))
        return SessionObj::kPaused;
    if (cache->isSessionResume(sess_id))
        return SessionObj::kUpToDate;
    SessionObj::SessionStatus status = SessionObj::kUnknownSession;
    HBManager::getInstance()->getSessionStatus(sess_id, status);
    return status;
}

int GetUIConnectionStatus(uint64_t conn_id)
{
    // Same order as for sessions: a resume marked in the cache shows as kConnected even if the
    // registry still has kPaused or kDisconnected. Errors are not part of this result.
    PauseCache* cache = PauseCache::getInstance();
    if (cache->isConnectionPaused(conn_id))
        return ConnectionObj::kPaused;
    if (cache->isConnectionResume(conn_id))
        return ConnectionObj::kConnected;
    // Left as it is for a connection the registry does not hold.
    auto status = static_cast<ConnectionObj::ConnectionStatus>(-1);
    HBManager::getInstance()->getConnectionStatus(conn_id, status);
    return status;
}
