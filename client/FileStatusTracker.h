// The file-status tracker: the first observer of every session's event tree.
// When a path gets its first pending work it is marked syncing in the file-
// status database and a "syncing_file" notice goes to the desktop
// application; when a clean-up drops a path's work its row goes and a
// "noop_file" notice follows. It also counts, per session, the tree nodes
// with pending work (the status report's syncing count).
//
// This header also holds Event, the plain record every file notice to the
// desktop application is built from; rows of the file-status database are
// the database's own FileStatusInfo.
//
// Notices are never handed to UI_IPC from inside a pool's lock: its queue,
// full behind a desktop application that stopped reading, would stall every
// push of every thread. Update keeps them on the calling thread
// (PendingNotices) and the pool hands them over once the thread has let go
// of every pool lock (PendingNotices::Hold).
//
// Thread safety: Update runs inside the calling session pool's lock;
// different pools call it in parallel, so the counters have a lock of their
// own. The store is set once before any pool exists.
#ifndef CLIENT_FILE_STATUS_TRACKER_H
#define CLIENT_FILE_STATUS_TRACKER_H

#include <cstdint>
#include <map>

#include "EventTree.h"
#include "qor_mutex.h"
#include "FileStatusDB.h"  // FileStatusInfo, one row of the file-status database
#include "ustring.h"

// The record of one file change for a notice to the desktop application.
// Only kind, file type, flags, path, opt and session id are ever set or
// read; the rest of the record travels empty.
class Event {
public:
    // 0 no change, 1 created, 2 removed, 3 modified, 4 rename.
    enum Kind { KIND_NONE = 0, KIND_CREATED = 1, KIND_REMOVED = 2, KIND_MODIFIED = 3, KIND_RENAME = 4 };
    // Bit of the flag word: the change came from the server.
    static constexpr uint32_t kFlagServer = 0x2;

    struct PrivilegeAttr {
        struct VantACL {
            ustring acl;
            ustring hash;
        };
        struct SharePrivilege {
            uint32_t disabled = 0;
            ustring deny_list;
            ustring ro_list;
            ustring rw_list;
            ustring hash;
        };
        uint32_t words[3] = {0, 0, 0};
        VantACL acl;
        SharePrivilege share;
    };

    Event() : Event(0) {}
    void clear() { *this = Event(0); }

    int32_t kind;
    int32_t file_type;  // 0 file, 1 directory, 2 symbolic link; -1 cleared
    uint32_t flags;
    ustring path;       // relative to the session's folder, leading "/"
    ustring opt;        // the destination of a rename
    uint64_t session_id;
    PrivilegeAttr privilege;

    bool IsServer() const { return (flags & kFlagServer) != 0; }

private:
    explicit Event(int) : kind(0), file_type(-1), flags(0), session_id(0) {}
};


// Where file-status rows are written: the file-status database opened at
// link. Results are 0, or non-zero on failure; a store that queues changes
// for a writer of its own answers 0 once queued and logs a failed write.
class FileStatusStore {
public:
    virtual ~FileStatusStore() {}
    virtual int setFileSyncStat(const FileStatusInfo& info) = 0;
    virtual int rmFileStatByPath(const ustring& full_path) = 0;
};

// The process-wide file-status store; null (no rows written) until the link
// sets one, and after unlink. The store outlives every writer.
void SetFileStatusStore(FileStatusStore* store);
FileStatusStore* GetFileStatusStore();

// File notices queued on this thread by observers running inside a pool's
// lock. Each pool operation holds them (Hold) from before it takes its first
// lock until after it has let go of the last; the outermost hold hands them,
// in order, to the sender (UI_IPC's queue).
class PendingNotices {
public:
    enum Kind { SYNCING = 0, NOOP = 1 };

    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    static void Add(Kind kind, const Event& event);
    // The end of a path's work is told by the job that did it, on another
    // thread, and may be ready before the hold that kept the path's syncing
    // notice has handed it over. Waits until no syncing notice of that
    // session's path is still kept or being handed over (at most
    // `limit_ms`: a hold that never ends must not stall a worker); UI_IPC
    // sends in the order it was handed messages, so the application never
    // takes the end before the start. True when none was left waiting.
    static bool AwaitSyncingSent(uint64_t session, const ustring& path, int limit_ms = 10000);
    // Number queued on this thread (tests).
    static size_t Size();
    // How queued notices are sent; the default sends through UI_IPC.
    typedef void (*Sender)(Kind kind, const Event& event);
    static void SetSender(Sender sender);

private:
    static void Flush();
};

class FileStatusTracker : public LFEvent::EventTreeObserver {
public:
    FileStatusTracker() = default;
    ~FileStatusTracker() override = default;
    FileStatusTracker(const FileStatusTracker&) = delete;
    FileStatusTracker& operator=(const FileStatusTracker&) = delete;

    void Update(const LFEvent::EventTree& tree, LFEvent::EventTreeNotification code,
                const LFEvent::Event& event) override;

    // The session's count of tree nodes with pending work; 0 when unseen.
    int32_t GetSyncCount(uint64_t session);
    // Session 0 forgets every count.
    void ClearSyncCounter(uint64_t session);

    void MarkPathSyncing(const ustring& root, const LFEvent::Event& event);
    void MarkPathRemoved(const ustring& root, const LFEvent::Event& event);
    // 0, or -1 when the row could not be written (logged).
    static int SyncingEvent2FStatDB(const ustring& path, bool is_dir);
    static Event ConvertToEvent(const LFEvent::Event& event);

private:
    void Add(uint64_t session, int delta);

    qor::ThreadMutex lock_;
    std::map<uint64_t, int32_t> counts_;
};

#endif
