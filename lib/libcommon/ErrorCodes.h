// System-wide error codes: one set of negative integers shared by every
// module of every program, 0 meaning success, each with a fixed English text.
#pragma once

enum ErrorCode : int {
    ERR_SUCCESS = 0,              // "Successful"
    ERR_INTERRUPTED = -1,         // aborted by the caller's flag or by the peer
    ERR_IO = -2,                  // read/write/connect failure
    ERR_SYSTEM = -3,              // local system failure or unexpected server code
    ERR_INVALID_ARG = -4,         // bad argument
    ERR_PROTOCOL = -5,            // malformed data on the wire
    ERR_AUTH = -6,                // authentication failure
    ERR_SERVER = -7,              // server reported an error
    ERR_EVENT_CONFLICT = -8,      // event conflict
    ERR_TIMEOUT = -9,             // connection time-out
    ERR_INCOMPATIBLE = -10,       // incompatible version
    ERR_NO_ENTRY = -11,           // no such entry
    ERR_INVALID_USER = -12,       // invalid user name
    ERR_PASSWORD_MISMATCH = -13,  // password and user name do not match
    ERR_HBM_DISABLED = -14,       // backup service disabled on the server
    ERR_QUOTA = -15,              // user quota not enough
    ERR_DISK_FULL = -16,          // server disk full
    ERR_SYNC_FOLDER_MISSING = -17,
    ERR_VIEW_INVALID = -18,
    ERR_NO_PERMISSION = -19,
    ERR_PULL_PATH_MISSING = -20,
    ERR_ABORT_BY_SETTING = -21,
    ERR_LOCAL_DISK_FULL = -22,
    ERR_FILE_LOCKED = -23,
    ERR_SSL_VERIFY = -24,
    ERR_SSL_CERT_CHANGED = -25,
    ERR_READ_ONLY = -26,
    ERR_NO_ACCESS = -27,
    ERR_RETRY_DOWNLOAD = -28,
    ERR_ENC_SHARE_UNMOUNTED = -29,
    ERR_SYNC_FOLDER_UNMOUNTED = -30,
    ERR_SYNC_FOLDER_UNMOUNTED_2 = -31,
    ERR_NO_ACCESS_PERMISSION = -32,
    ERR_BUILD_CHANGED = -33,
    ERR_FILE_TOO_BIG = -34,
    ERR_IP_NOT_ALLOWED = -35,
    ERR_DB_ID_CHANGED = -36,
    ERR_OTP_REQUIRED = -37,
    ERR_MAX_TRIES = -38,
    ERR_INVALID_OTP = -39,
    ERR_OTP_ENFORCED = -40,
    ERR_SHARE_QUOTA = -41,
    ERR_AUTH_WIPE = -42,
    ERR_HOME_DISABLED = -43,
    ERR_PASSWORD_EXPIRED = -44,
    ERR_NO_PRIVILEGE = -45,
    ERR_USER_INFO_UNAVAILABLE = -46,
};

// Lowest code with a text; everything outside [ERR_LAST, 0] is unknown.
constexpr int ERR_LAST = ERR_USER_INFO_UNAVAILABLE;

// The English text of `code`; "Unknown error" outside 0..-46 (positive values
// included). The returned text is static.
const char* GetErrorString(int code);
