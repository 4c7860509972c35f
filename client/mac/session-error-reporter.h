// The seam through which the detectors tell the desktop application that a
// session lost its folder: the engine's notification sender implements it
// (a session error with connection id 0 and no abort flag).
#ifndef LOFTRA_SESSION_ERROR_REPORTER_H
#define LOFTRA_SESSION_ERROR_REPORTER_H

#include <cstdint>

class SessionErrorReporter {
public:
    // Session error codes the detectors send.
    static constexpr int kSyncFolderMissing = -17;   // "Sync Folder is miss"
    static constexpr int kFolderNotMounted = -30;    // "sync folder not mounted"

    virtual ~SessionErrorReporter() = default;
    // Called from the detectors' threads, with their own locks held: it must
    // not call back into the detectors.
    virtual void ReportSessionError(uint64_t connectionId, uint64_t sessionId, int code) = 0;
    // The mount table changed: a session's folder may have lost its volume
    // with no device gone (a tmpfs, a network share, a bind mount). Called
    // from the volume detector's thread, as the reports are.
    virtual void MountTableChanged() {}
};

#endif  // LOFTRA_SESSION_ERROR_REPORTER_H
