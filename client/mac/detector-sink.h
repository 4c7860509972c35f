// What the file-system change detector hands to the rest of the engine, and
// what it asks of it, through one narrow interface: the engine's event
// manager, event generators, session registry, event databases and
// notification sender stand behind an implementation of DetectorSink.
#ifndef LOFTRA_DETECTOR_SINK_H
#define LOFTRA_DETECTOR_SINK_H

#include <cstdint>
#include <memory>

#include "EventBase.h"
#include "session-error-reporter.h"
#include "ustring.h"

class BlackList2;
class ProfileSet;
class WhiteListCpp;

// What the detector reads of a registered session to filter its events.
struct DetectorSession {
    ustring localRoot;
    ustring remotePath;  // the session's folder on the server
    // The session's lists, any of them null; valid while keepAlive is held.
    WhiteListCpp* whiteList = nullptr;
    BlackList2* blackList = nullptr;
    ProfileSet* profileSet = nullptr;
    std::shared_ptr<const void> keepAlive;
};

// Called on the detector's thread with the detector's lock held: no call may
// come back into the detector.
class DetectorSink : public SessionErrorReporter {
public:
    // Queues a copy of the file event in its session's local event pool
    // (EventManager::PushLocalEvent).
    virtual void PushLocalEvent(const EventHandle& handle) = 0;
    // Queue a rescan or a folder expansion in the session's syncer pool.
    virtual void IssueRescanEvent(uint64_t sessionId, const ustring& path, bool mergeMode) = 0;
    virtual void IssueExpandEvent(uint64_t sessionId, const ustring& path) = 0;
    // The session's registry entry; false when the session is not registered.
    virtual bool FindSession(uint64_t sessionId, DetectorSession& session) = 0;
    // The path the session's event database holds for an inode: 1 found,
    // 0 unknown, -1 failure.
    virtual int GetPathByInode(uint64_t sessionId, uint64_t inode, ustring& path) = 0;
};

#endif  // LOFTRA_DETECTOR_SINK_H
