// ErrorHandler: the desktop application's error policy. Every sync or
// connection error is first reduced to one ErrorCode, and HandleError turns
// it into one or two actions on the connection or the session: pause,
// disable, mark read-only, wipe, upgrade. The actions are the subclass's
// (the desktop's implementation changes the registry, the pause intents and
// the settings database, and commands the engine); this class only decides.
//
// The engine has a pipeline step of the same name, in its own namespace
// (pipeline::ErrorHandler), so a program may hold both.
//
// No state. One handler per error, used for one HandleError call on the
// engine supervisor's worker thread; it takes no locks of its own.
#ifndef LOFTRA_CLIENTCONTROL_ERROR_HANDLER_H
#define LOFTRA_CLIENTCONTROL_ERROR_HANDLER_H

#include <cstdint>

#include "SystemDB.h"
#include "registry-errors.h"

class ErrorHandler {
public:
    // The desktop's own error numbering; where a code stands for an engine
    // error, the engine's code is given. Codes 12 and 13 are produced by no
    // caller; 30 is only a session error value (PausedReadOnly) and takes no
    // action here.
    enum ErrorCode : int32_t {
        kNoError = 0,                   // engine codes without a code of their own
        kViewMissing = 1,               // engine -18
        kPullPathMissing = 2,           // engine -20
        kNoPermission = 3,              // engine -19
        kReadOnlyPermission = 4,        // engine -26
        kAuthFailure = 5,               // engine -6
        kIpNotAllowed = 6,              // engine -35; connection error -9
        kUserQuota = 7,                 // engine -15
        kShareQuotaFull = 8,            // engine -41
        kServerDiskFull = 9,            // engine -16
        kLocalDiskFull = 10,            // engine -22
        kSyncFolderMissing = 11,        // engine -17
        kSuspendSession = 12,
        kConnectionStatus = 13,
        kIncompatibleVersion = 14,      // engine -10
        kEncryptedShareNotMounted = 15, // engine -29
        kServerVersionChanged = 16,     // engine -33, or the status monitor with the previous record
        kSyncFolderNotMounted = 17,     // engine -30
        kSyncFolderUnmounted = 18,      // engine -31; a session the engine refused to re-add
        kCertVerifyFailed = 19,         // engine -24
        kCertChanged = 20,              // engine -25
        kServerIdChanged = 21,          // engine -36; the server id of a connection changed
        kServerTooOld = 22,             // connection error -2
        kServerProtocolTooNew = 23,     // connection error -3
        kConnIncompatibleVersion = 24,  // connection error -4
        kConnServerIdChanged = 25,      // connection error -5
        kConnectionLost = 26,           // connection error -1
        kConnAuthFailure = 27,          // connection error -6
        kConnCertVerifyFailed = 28,     // connection error -7
        kConnCertChanged = 29,          // connection error -8
        kPausedReadOnly = 30,
        kHomeServiceDisabled = 31,      // engine -43
        kAuthFailureWipe = 32,          // engine -42
        kDisabledByServer = 33,         // engine -14; connection error -10
        kNoPrivilege = 34,              // engine -45; connection error -11
        kUserInfoUnavailable = 35,      // engine -46; connection error -12
    };

    ErrorHandler() = default;
    virtual ~ErrorHandler();
    ErrorHandler(const ErrorHandler&) = delete;
    ErrorHandler& operator=(const ErrorHandler&) = delete;

    // The actions. HandleError ignores their results.
    virtual int ReloadSessionReadOnly(const SessionInfo& session) = 0;
    virtual int PauseConnection(const ConnectionEntry& connection, ErrorCode code) = 0;
    // Does nothing by default.
    virtual int WipeConnection(const ConnectionEntry& connection, ErrorCode code);
    virtual int UpdateConnectionStatus(const ConnectionEntry& connection, ErrorCode code) = 0;
    virtual int UnlinkConnection(const ConnectionEntry& connection, ErrorCode code) = 0;
    virtual int UpgradeConnection(unsigned long long connection_id, const ConnectionEntry& previous,
                                  const ConnectionEntry& current) = 0;
    virtual int PauseSession(const SessionInfo& session, ErrorCode code) = 0;
    virtual int DisableSession(const SessionInfo& session, ErrorCode code) = 0;
    virtual int SuspendSession(const SessionInfo& session, ErrorCode code) = 0;

    // Takes the code's action: session actions get `session`, connection
    // actions `connection`. `previous` is the connection as it was before a
    // server version change (code 16 acts only with it); null otherwise. A
    // code outside 0..35, and 30, is logged and acts on nothing. Always 0.
    int HandleError(const ConnectionEntry& connection, const SessionInfo& session, ErrorCode code,
                    const ConnectionEntry* previous);
    // A server's package version changed from `previous` to `current`:
    // pauses the connection (as `previous`) when its server id changed or its
    // protocol or build can no longer be served, else upgrades it. Always 0.
    int HandleServerVersionChanged(const ConnectionEntry& previous, const SessionInfo& session,
                                   const ConnectionEntry& current);
};

// The value a session, or a connection, shows for an error code; a code
// without one is logged and gives SessionError::Unmapped (-8), or
// ConnectionError::Unmapped (-13).
SessionError ToSessionError(int code);
ConnectionError ToConnectionError(int code);

#endif  // LOFTRA_CLIENTCONTROL_ERROR_HANDLER_H
