// The desktop application's error policy: which action each error code takes,
// and the error value a session or a connection shows for it.
#include "error-handler.h"

#include "Logger.h"
#include "ProtoCommon.h"

namespace {

// Turns an error code into calls on virtual actions, and separately into the value shown for it.
// HandleError is one switch over the code; for kServerVersionChanged it hands over to
// HandleServerVersionChanged, which either upgrades the connection or calls HandleError again with
// a more specific code. That recursion stops after one step, because the codes passed back all end
// in PauseConnection. ToSessionError and ToConnectionError are plain lookups that the dispatch
// does not call, so a new code needs an entry in the switch and in the lookup that fits it.
const char* const kLog = "error_handler";

// ProtoCheck's verdicts that end the dispatch.
constexpr int kProtocolBelowSupported = 2;
// A verdict of 3 becomes kServerProtocolTooNew and 2 becomes kServerTooOld; any other verdict lets
// the check go on to the build number.
constexpr int kProtocolAboveSupported = 3;

}  // namespace

// Being virtual, it lets a subclass object be deleted through an ErrorHandler pointer.
ErrorHandler::~ErrorHandler() = default;

// With a subclass that does not override this, kAuthFailureWipe has the same effect as
// kAuthFailure: the connection is paused and nothing more.
int ErrorHandler::WipeConnection(const ConnectionEntry&, ErrorCode)
{
    return 0;
}

// Most actions also receive the code, so an override can tell kUserQuota from kLocalDiskFull
// although both arrive as PauseSession.
int ErrorHandler::HandleError(const ConnectionEntry& connection, const SessionInfo& session, ErrorCode code,
                              const ConnectionEntry* previous)
{
    LF_INFO(kLog, "handling error code %d", static_cast<int>(code));
    switch (code) {
    // Kept apart from default so that a code of 0 is not logged as an unknown error.
    case kNoError:
        break;
    case kViewMissing:
    case kPullPathMissing:
    case kSyncFolderMissing:
    case kSyncFolderNotMounted:
    case kSyncFolderUnmounted:
        DisableSession(session, code);
        break;
    // These pause the session instead of disabling it. An unmounted encrypted share belongs here,
    // while an unmounted sync folder is in the group above.
    case kNoPermission:
    case kUserQuota:
    case kShareQuotaFull:
    case kServerDiskFull:
    case kLocalDiskFull:
    case kEncryptedShareNotMounted:
    case kHomeServiceDisabled:
        PauseSession(session, code);
        break;
    case kReadOnlyPermission:
        ReloadSessionReadOnly(session);
        break;
    case kSuspendSession:
        SuspendSession(session, code);
        break;
    // A lost connection only has its status updated; this dispatch does not pause it.
    case kConnectionStatus:
    case kConnectionLost:
        UpdateConnectionStatus(connection, code);
        break;
    // Some causes have two codes, such as kAuthFailure (5) and kConnAuthFailure (27), and both
    // must stay in this group to act alike. The codes HandleServerVersionChanged passes back must
    // also stay here: routing one to the version check again would arrive with a null previous
    // record.
    case kAuthFailure:
    case kIpNotAllowed:
    case kIncompatibleVersion:
    case kCertVerifyFailed:
    case kCertChanged:
    case kServerIdChanged:
    case kServerTooOld:
    case kServerProtocolTooNew:
    case kConnIncompatibleVersion:
    case kConnServerIdChanged:
    case kConnAuthFailure:
    case kConnCertVerifyFailed:
    case kConnCertChanged:
    case kDisabledByServer:
    case kNoPrivilege:
    case kUserInfoUnavailable:
        PauseConnection(connection, code);
        break;
    case kAuthFailureWipe:
        // Paused first, so the engine stops using the connection before its
        // data is wiped.
        PauseConnection(connection, code);
        WipeConnection(connection, code);
        break;
    case kServerVersionChanged:
        // An engine notice has no record of the connection before the change;
        // only the supervisor's own detection, which has it, leads anywhere.
        if (previous) {
            // Both records have the same type, so swapping them would still compile: the old one
            // goes first, the new one last.
            HandleServerVersionChanged(*previous, session, connection);
        } else {
            LF_INFO(kLog,
                    "ErrorHandler: daemon server version changed, but the old connection info is not given "
                    "(might because this error comes from the daemon notify message), skipping.");
        }
        break;
    case kPausedReadOnly:
    default:
        LF_ERROR(kLog, "unknown error code %d", static_cast<int>(code));
        break;
    }
    return 0;
}

// The first failed check decides. A server with both a new id and a too new protocol is reported
// as kServerIdChanged.
int ErrorHandler::HandleServerVersionChanged(const ConnectionEntry& previous, const SessionInfo& session,
                                             const ConnectionEntry& current)
{
    const ConnectionInfo& now = current.conn_info;
    if (previous.conn_info.hb_id != now.hb_id) {
        return HandleError(previous, session, kServerIdChanged, nullptr);
    }
    const int protocol = ProtoCheck(now.protocol_ver);
    if (protocol == kProtocolAboveSupported || protocol == kProtocolBelowSupported) {
        LF_ERROR(kLog, "ErrorHandler::HandleServerVersionChanged: Server protocol version not support or degradation");
        return HandleError(previous, session, protocol == kProtocolAboveSupported ? kServerProtocolTooNew : kServerTooOld,
                           nullptr);
    }
    // Shares kServerTooOld with a protocol below the supported range, so only the log tells the
    // two apart.
    if (IsServerVersionTooOld(now.version_info.build_number)) {
        LF_ERROR(kLog, "ErrorHandler::HandleServerVersionChanged: Server build number %ld is too old",
                 static_cast<long>(now.version_info.build_number));
        return HandleError(previous, session, kServerTooOld, nullptr);
    }
    UpgradeConnection(now.conn_id, previous, current);
    return 0;
}

// The two numberings are unrelated (kUserQuota is 7, its session error -3), so a cast cannot
// replace the switch. kNoError has no case either: 0 gives Unmapped, not None.
SessionError ToSessionError(int code)
{
    switch (code) {
    case ErrorHandler::kViewMissing: return SessionError::ViewMissing;
    case ErrorHandler::kPullPathMissing: return SessionError::PullPathMissing;
    case ErrorHandler::kNoPermission: return SessionError::NoPermission;
    case ErrorHandler::kReadOnlyPermission: return SessionError::ReadOnlyPermission;
    case ErrorHandler::kUserQuota: return SessionError::UserQuota;
    case ErrorHandler::kShareQuotaFull: return SessionError::ShareQuotaFull;
    case ErrorHandler::kServerDiskFull: return SessionError::ServerDiskFull;
    case ErrorHandler::kLocalDiskFull: return SessionError::LocalDiskFull;
    case ErrorHandler::kSyncFolderMissing: return SessionError::SyncFolderMissing;
    case ErrorHandler::kEncryptedShareNotMounted: return SessionError::EncryptedShareNotMounted;
    case ErrorHandler::kSyncFolderNotMounted: return SessionError::SyncFolderNotMounted;
    case ErrorHandler::kSyncFolderUnmounted: return SessionError::SyncFolderUnmounted;
    case ErrorHandler::kPausedReadOnly: return SessionError::PausedReadOnly;
    case ErrorHandler::kHomeServiceDisabled: return SessionError::HomeServiceDisabled;
    default:
        LF_INFO(kLog, "daemonErrToSessionErr: umapped daemon error:[%d]", code);
        return SessionError::Unmapped;
    }
}

// Several codes fold into one value, for example 5 and 27 both into AuthFailure (-6), so the
// original code cannot be recovered from the result.
ConnectionError ToConnectionError(int code)
{
    switch (code) {
    case ErrorHandler::kAuthFailure:
    case ErrorHandler::kConnAuthFailure: return ConnectionError::AuthFailure;
    case ErrorHandler::kIpNotAllowed: return ConnectionError::IpNotAllowed;
    case ErrorHandler::kConnectionStatus:
    case ErrorHandler::kConnectionLost: return ConnectionError::ConnectionLost;
    case ErrorHandler::kIncompatibleVersion:
    case ErrorHandler::kConnIncompatibleVersion: return ConnectionError::IncompatibleVersion;
    case ErrorHandler::kCertVerifyFailed:
    case ErrorHandler::kConnCertVerifyFailed: return ConnectionError::CertVerifyFailed;
    case ErrorHandler::kCertChanged:
    case ErrorHandler::kConnCertChanged: return ConnectionError::CertChanged;
    case ErrorHandler::kServerIdChanged:
    case ErrorHandler::kConnServerIdChanged: return ConnectionError::ServerIdChanged;
    case ErrorHandler::kServerTooOld: return ConnectionError::ServerTooOld;
    case ErrorHandler::kServerProtocolTooNew: return ConnectionError::ServerProtocolTooNew;
    case ErrorHandler::kDisabledByServer: return ConnectionError::DisabledByServer;
    case ErrorHandler::kNoPrivilege: return ConnectionError::NoPrivilege;
    case ErrorHandler::kUserInfoUnavailable: return ConnectionError::UserInfoUnavailable;
    default:
        LF_INFO(kLog, "ToConnectionError: unmapped error:[%d]", code);
        return ConnectionError::Unmapped;
    }
}
