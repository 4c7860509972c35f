// SessionObj: the registry's in-memory record of one backup session: the
// stored session settings plus what the engine last reported for it.
//
// The registry (HBManager) makes one per registered session, owns it, and is
// the only reader and writer of status, error and unfinished-file count,
// under its session lock. A plain value otherwise.
#ifndef LOFTRA_LIBUI_SESSION_OBJ_H
#define LOFTRA_LIBUI_SESSION_OBJ_H

#include <cstdint>

#include "SystemDB.h"
#include "registry-errors.h"

class SessionObj {
public:
    enum SessionStatus : int32_t {
        kNotReported = 0,  // also what a disabled session is set back to
        kUpToDate = 1,     // the engine's "uptodate"
        kSyncing = 2,      // "syncing"
        kPaused = 3,       // "pause"
        kUnknownSession = 4,  // what the registry answers for an id it does not hold
    };
    // 0 or -1 to -15; the error dispatch maps error codes onto it. A value
    // outside -15 to -1 is shown as no error.
    using SessionError = ::SessionError;

    explicit SessionObj(const SessionInfo& info);

    SessionInfo m_info;
    SessionStatus m_status;
    SessionError m_error;
    int32_t m_file_cnt;  // unfinished files in the engine's last status reply
};

#endif  // LOFTRA_LIBUI_SESSION_OBJ_H
