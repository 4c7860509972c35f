// DaemonErrorHandler: the error table and the connection re-test.
#include "DaemonErrorHandler.h"

#include <atomic>

#include "ErrorCodes.h"
#include "Logger.h"
#include "ProtoCommon.h"

namespace {

// Turns an error code into a decision about who is told and what happens to the failed event. A
// constant table is copied into each new handler, indexed by the negated code, and HandleError
// reads its answer from that copy. Codes of connection type take a detour first: the installed
// finder looks for the server again, and comparing the ways may replace the code before a second
// lookup. The finder pointer is the one piece of changeable state that handlers share.
const char* const kComponent = "worker_debug";

// Atomic because handlers on other threads may load it while it is being set. The pointer is not
// owned.
std::atomic<DaemonErrorHandler::ConnectionFinder*> g_finder{nullptr};

struct Row {
    int code;
    DaemonErrorHandler::ErrorType type;
    DaemonErrorHandler::ErrorAction action;
};

const DaemonErrorHandler::ErrorType kNone = DaemonErrorHandler::ERROR_TYPE_NONE;
const DaemonErrorHandler::ErrorType kSession = DaemonErrorHandler::ERROR_TYPE_SESSION;
const DaemonErrorHandler::ErrorType kConnection = DaemonErrorHandler::ERROR_TYPE_CONNECTION;
const DaemonErrorHandler::ErrorType kLocked = DaemonErrorHandler::ERROR_TYPE_FILE_LOCKED;
const DaemonErrorHandler::ErrorAction kDone = DaemonErrorHandler::ERROR_ACTION_DONE;
const DaemonErrorHandler::ErrorAction kLater = DaemonErrorHandler::ERROR_ACTION_REDO_LATER;

// One row per code, 0 down to -46.
const Row kTable[] = {
    {ERR_SUCCESS, kNone, kDone},
    {ERR_INTERRUPTED, kNone, kLater},
    {ERR_IO, kNone, kLater},
    {ERR_SYSTEM, kNone, kLater},
    {ERR_INVALID_ARG, kNone, kLater},
    {ERR_PROTOCOL, kNone, kLater},
    {ERR_AUTH, kConnection, kLater},
    {ERR_SERVER, kNone, kLater},
    {ERR_EVENT_CONFLICT, kNone, kLater},
    {ERR_TIMEOUT, kNone, kLater},
    {ERR_INCOMPATIBLE, kConnection, kLater},
    {ERR_NO_ENTRY, kNone, kLater},
    {ERR_INVALID_USER, kNone, kLater},
    {ERR_PASSWORD_MISMATCH, kNone, kLater},
    {ERR_HBM_DISABLED, kConnection, kLater},
    {ERR_QUOTA, kSession, kLater},
    {ERR_DISK_FULL, kSession, kLater},
    {ERR_SYNC_FOLDER_MISSING, kSession, kLater},
    {ERR_VIEW_INVALID, kSession, kLater},
    {ERR_NO_PERMISSION, kSession, kLater},
    {ERR_PULL_PATH_MISSING, kSession, kLater},
    {ERR_ABORT_BY_SETTING, kNone, kLater},
    {ERR_LOCAL_DISK_FULL, kSession, kLater},
    {ERR_FILE_LOCKED, kLocked, kLater},
    {ERR_SSL_VERIFY, kConnection, kLater},
    {ERR_SSL_CERT_CHANGED, kConnection, kLater},
    {ERR_READ_ONLY, kSession, kLater},
    {ERR_NO_ACCESS, kNone, kDone},
    {ERR_RETRY_DOWNLOAD, kNone, kLater},
    {ERR_ENC_SHARE_UNMOUNTED, kSession, kLater},
    {ERR_SYNC_FOLDER_UNMOUNTED, kNone, kLater},
    {ERR_SYNC_FOLDER_UNMOUNTED_2, kNone, kLater},
    {ERR_NO_ACCESS_PERMISSION, kNone, kDone},
    {ERR_BUILD_CHANGED, kConnection, kLater},
    {ERR_FILE_TOO_BIG, kNone, kDone},
    {ERR_IP_NOT_ALLOWED, kConnection, kLater},
    {ERR_DB_ID_CHANGED, kConnection, kLater},
    {ERR_OTP_REQUIRED, kNone, kLater},
    {ERR_MAX_TRIES, kNone, kLater},
    {ERR_INVALID_OTP, kNone, kLater},
    {ERR_OTP_ENFORCED, kNone, kLater},
    {ERR_SHARE_QUOTA, kSession, kLater},
    {ERR_AUTH_WIPE, kConnection, kLater},
    {ERR_HOME_DISABLED, kSession, kLater},
    {ERR_PASSWORD_EXPIRED, kNone, kLater},
    {ERR_NO_PRIVILEGE, kConnection, kLater},
    {ERR_USER_INFO_UNAVAILABLE, kConnection, kLater},
};

// Checks the number of rows, not their codes. Each code must appear exactly once: a duplicate
// would still pass here, while the code it displaced kept the NONE/NONE filler or had no row.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 1 - ERR_LAST, "one row per error code");

}  // namespace

void DaemonErrorHandler::SetConnectionFinder(ConnectionFinder* finder) { g_finder = finder; }

// Until the setters are called, logs show task -1 and the finder receives a null abort flag.
DaemonErrorHandler::DaemonErrorHandler() : m_task_id(-1), m_abort_flag(nullptr)
{
    for (const Row& row : kTable) {
        // The action goes before the type here, the reverse of Row's field order.
        AddErrorDetail(row.code, row.action, row.type);
    }
}

void DaemonErrorHandler::AddErrorDetail(int code, ErrorAction action, ErrorType type)
{
    if (code >= 1) {
        LF_CRIT(kComponent, "AddErrorDetail: invalid parameter '%d'", code);
        return;
    }
    // Widened before negating, since negating the smallest int would overflow. Code -5 becomes row
    // 5.
    const size_t row = static_cast<size_t>(-static_cast<long long>(code));
    if (m_table.size() <= row) {
        // Skipped rows are filled with NONE/NONE and count as known afterwards: adding -50 to the
        // 47 built-in rows makes 51, and -47 to -49 then look up successfully.
        m_table.resize(row + 1, ErrorDetail{ERROR_TYPE_NONE, ERROR_ACTION_NONE});
    }
    m_table[row] = ErrorDetail{type, action};
}

bool DaemonErrorHandler::GetErrorDetail(int code, ErrorType& type, ErrorAction& action) const
{
    if (code > 0 || static_cast<size_t>(-static_cast<long long>(code)) >= m_table.size()) {
        LF_CRIT(kComponent, "Task (%d): Unknown error code (%d).", m_task_id, code);
        return false;
    }
    const ErrorDetail& detail = m_table[static_cast<size_t>(-static_cast<long long>(code))];
    type = detail.type;
    action = detail.action;
    return true;
}

void DaemonErrorHandler::HandleError(int code, Connection& connection, ErrorType& type, ErrorAction& action) const
{
    bool known = GetErrorDetail(code, type, action);
    // The re-test happens once, even if the new code is itself of connection type. With no finder
    // installed, ERR_AUTH becomes ERR_IO, so the second lookup changes the type from connection to
    // none and the action stays redo later.
    if (known && type == ERROR_TYPE_CONNECTION) {
        code = VerifyConnectionError(code, connection);
        known = GetErrorDetail(code, type, action);
    }
    // An unknown code still gets a decision: the event is retried, not dropped, and nobody is
    // told.
    if (!known) {
        LF_CRIT(kComponent, "Task (%d): Recognized error! (%d)", m_task_id, code);
        type = ERROR_TYPE_NONE;
        action = ERROR_ACTION_REDO_LATER;
    }
    LF_DEBUG(kComponent, "Task (%d): Handle error '%s' (%d) done with result type = %d and action = %d.", m_task_id,
             GetErrorString(code), code, static_cast<int>(type), static_cast<int>(action));
}

int DaemonErrorHandler::VerifyConnectionError(int code, Connection& connection) const
{
    ServerWay configured;
    ServerWay in_use;
    ServerWay found;
    // Loaded once, so the null test and the call use the same pointer.
    ConnectionFinder* finder = g_finder.load();
    // Zero or more counts as reached. Otherwise a null way is passed on, and the three structs are
    // never compared.
    bool reached = finder != nullptr && finder->FindAgain(connection, m_abort_flag, configured, in_use, found) >= 0;
    return VerifyFoundWay(code, configured, in_use, reached ? &found : nullptr);
}

// The order of the checks decides the answer: first the route, then the server's identity, then
// whether it is supported, and last whether its version changed. A server reached by another route
// says nothing about the original error, so its other fields are not examined.
int DaemonErrorHandler::VerifyFoundWay(int code, const ServerWay& configured, const ServerWay& in_use,
                                       const ServerWay* found) const
{
    if (found == nullptr) {
        LF_INFO(kComponent,
                "Task (%d) DaemonErrorHandler::VerifyConnectionError: cannot connect to server to verify error '%d'.",
                m_task_id, code);
        return ERR_IO;
    }
    // Other method bits may differ: 0x10 and 0x11 match, 0x10 and 0x30 do not.
    const int bits = kProxyMethod | kTunnelMethod;
    bool same = (found->method & bits) == (in_use.method & bits) && found->server_address == in_use.server_address &&
                found->server_port == in_use.server_port;
    // Proxy fields count only when a proxy is in use. The masked bits are already equal here, so
    // testing one side is enough.
    if (same && (in_use.method & kProxyMethod) != 0) {
        same = found->proxy_address == in_use.proxy_address && found->proxy_port == in_use.proxy_port;
    }
    if (same && (in_use.method & kTunnelMethod) != 0) {
        same = found->tunnel_address == in_use.tunnel_address && found->tunnel_port == in_use.tunnel_port;
    }
    if (!same) {
        LF_INFO(kComponent,
                "Task (%d) DaemonErrorHandler::VerifyConnectionError: connected to a wrong HB this run for error '%d'.",
                m_task_id, code);
        return ERR_IO;
    }
    // From here on the comparison is with the configured record, not the way in use.
    if (found->server_id != configured.server_id) {
        return ERR_DB_ID_CHANGED;
    }
    const int protocol = ProtoCheck(found->protocol_version);
    if (protocol == 3) {
        LF_ERROR(kComponent, "Server protocol version is not supported (too high)");
        return ERR_INCOMPATIBLE;
    }
    if (protocol == 2) {
        LF_ERROR(kComponent, "Server protocol version is not supported (too low)");
        return ERR_INCOMPATIBLE;
    }
    // Must precede the version comparison, or a changed build that is too old would be reported as
    // ERR_BUILD_CHANGED.
    if (IsServerVersionTooOld(found->build_number)) {
        LF_ERROR(kComponent, "Server build number %d is too old", found->build_number);
        return ERR_INCOMPATIBLE;
    }
    // Any difference counts, so a downgrade is reported like an upgrade.
    if (found->package_major != configured.package_major || found->package_minor != configured.package_minor ||
        found->build_number != configured.build_number) {
        return ERR_BUILD_CHANGED;
    }
    // Same route, same server and same version, so the original error stands.
    return code;
}
