// The error values the desktop's registry of connections and sessions keeps
// for a session and for a connection. They sit below both the error dispatch
// (error-handler.h) and the registry, so that each reaches them without
// depending on the other: SessionObj and ConnectionObj take them as their
// nested SessionError and ConnectionError.
//
// The enumerations have a fixed 32-bit underlying type: the registry stores
// them as integers in the settings database and reads back whatever is
// there, so a value outside the list is possible and is shown as no error.
#ifndef LOFTRA_CLIENTCONTROL_REGISTRY_ERRORS_H
#define LOFTRA_CLIENTCONTROL_REGISTRY_ERRORS_H

#include <cstdint>

enum class SessionError : int32_t {
    None = 0,
    ViewMissing = -1,
    NoPermission = -2,
    UserQuota = -3,
    ServerDiskFull = -4,
    LocalDiskFull = -5,
    SyncFolderMissing = -6,
    ReadOnlyPermission = -7,
    Unmapped = -8,  // an error code without a session error of its own
    EncryptedShareNotMounted = -9,
    SyncFolderNotMounted = -10,
    SyncFolderUnmounted = -11,  // the engine lost the folder's volume; also a refused re-add
    PausedReadOnly = -12,
    PullPathMissing = -13,
    ShareQuotaFull = -14,
    HomeServiceDisabled = -15,
};

enum class ConnectionError : int32_t {
    None = 0,
    ConnectionLost = -1,
    ServerTooOld = -2,
    ServerProtocolTooNew = -3,
    IncompatibleVersion = -4,
    ServerIdChanged = -5,
    AuthFailure = -6,
    CertVerifyFailed = -7,
    CertChanged = -8,
    IpNotAllowed = -9,
    DisabledByServer = -10,
    NoPrivilege = -11,
    UserInfoUnavailable = -12,
    Unmapped = -13,  // an error code without a connection error of its own
};

#endif  // LOFTRA_CLIENTCONTROL_REGISTRY_ERRORS_H
