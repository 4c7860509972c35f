// FSEventRootNotify: the kernel event source of loftra-watch. It watches
// the folders its clients register, recursively, through inotify, and hands
// each change to an FSEventHandler as an FSEvent:
//  - create, delete, modify / close-write (content change), attribute
//    change, and the two halves of a rename joined by their cookie;
//  - a folder created inside a watched tree gets its watch at once and is
//    listed right after, so entries made in it before the watch existed are
//    reported too; a folder moved within the tree keeps its watches under
//    its new path, one moved out loses them, one moved in gains them;
//  - a kernel queue overflow, a watch the kernel dropped (an unmount) and
//    the user's watch limit become events flagged kKernelDropped, which the
//    record stream carries as its dropped-events record: the engine then
//    rescans instead of missing changes;
//  - a watched root deleted or moved away is reported as removed.
//
// run() blocks on one poll over the inotify descriptor, a command eventfd
// and a stop eventfd, with no time-out unless a rename half waits for its
// partner: an idle source makes no wake-ups of its own. A stream of events
// is read a millisecond at a time, and what was read goes out at least
// every kGatherMs. stop() may be called
// from a signal handler; addRoot and dropRoot from any thread.
#ifndef LOFTRA_FSEVENT_NOTIFY_H
#define LOFTRA_FSEVENT_NOTIFY_H

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsevent-translater.h"

class FSEventHandler {
public:
    virtual ~FSEventHandler() = default;
    // One event; the bytes committed, 0, or -1 (failure or stop).
    virtual int handle(const FSEvent& event) = 0;
    // Writes a held-back rename half now; called after its time-out and at stop.
    virtual int flush() = 0;
    virtual bool pending() const = 0;
    // Every event of one kernel read was handed over: what was committed
    // may be delivered now (one wake-up per read, not per event).
    virtual void endBatch() {}
};

class FSEventRootNotify {
public:
    // How long a rename half waits for its partner.
    static constexpr int kRenameWaitMs = 50;
    // Longest time events are gathered before they go out.
    static constexpr int kGatherMs = 5;
    // A file kept open for writing is reported again at most this often.
    static constexpr int kRewriteReportMs = 1000;

    FSEventRootNotify();
    ~FSEventRootNotify();
    FSEventRootNotify(const FSEventRootNotify&) = delete;
    FSEventRootNotify& operator=(const FSEventRootNotify&) = delete;

    // 0, or -1 when inotify or an eventfd cannot be made (logged).
    int init();
    void setHandler(FSEventHandler* handler) { handler_ = handler; }
    // Until stop(): 0; -1 when reading the kernel's events fails.
    int run();
    // Async-signal-safe.
    void stop();

    // Starts or ends watching the folder tree at path (absolute, no
    // trailing "/"); counted, so two clients of one root keep it until both
    // drop it. Applied on run()'s thread.
    void addRoot(const std::string& path);
    void dropRoot(const std::string& path);

    // Watched folders now (for logs and tests).
    size_t watchCount() const { return paths_.size(); }

private:
    struct Command {
        bool add;
        std::string path;
    };
    // Orders paths by their components ('/' before every other byte), so
    // that a folder's tree is one range of watches_ even beside a sibling
    // such as "proj-old" ('-' < '/' in plain byte order).
    struct PathOrder {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct PendingMove {
        uint32_t cookie;
        std::string path;
        bool folder;
        int64_t deadline_ms;
    };

    void applyCommands();
    // Watches the tree at path; with `list`, reports each entry found as
    // created. Returns false when the user's watch limit was reached.
    bool watchTree(const std::string& path, bool list);
    int addWatch(const std::string& path);
    void unwatchTree(const std::string& path);
    void renameTree(const std::string& from, const std::string& to);
    // Watches and lists the folders of unwatched_ that were in `from`, now
    // under `to`.
    void watchRenamed(const std::string& from, const std::string& to);
    void forgetUnwatched(const std::string& path);
    bool underRoot(const std::string& path) const;
    // Bytes of events read and handled until none is left; -1 on failure.
    long readEvents();
    long gatherEvents();
    void handleOne(uint32_t wd, uint32_t mask, uint32_t cookie, const char* name, int64_t now);
    void emit(uint32_t flags, const std::string& path, uint64_t id = 0, FSEvent::Half half = FSEvent::kNoRename);
    void emitDropped(const std::string& path);
    void expireMove(bool force);

    int inotify_fd_ = -1;
    int stop_fd_ = -1;
    int command_fd_ = -1;
    FSEventHandler* handler_ = nullptr;

    std::mutex command_mutex_;
    std::deque<Command> commands_;

    std::map<std::string, int> roots_;           // root -> clients
    std::unordered_map<int, std::string> paths_;  // watch -> folder
    std::map<std::string, int, PathOrder> watches_;  // folder -> watch, sorted so a tree is one range
    std::unordered_map<int, bool> gone_;          // watches whose folder was deleted
    // Folders whose watch or listing could not be made because they had
    // already left their path: one made and renamed at once (an unpacker,
    // mktemp -d and mv) has its rename queued behind its creation, and is
    // watched and listed under its new name when that rename is read.
    std::set<std::string, PathOrder> unwatched_;
    std::unordered_map<std::string, int64_t> dirty_;  // files with an unclosed write -> when it was last reported
    PendingMove move_{};
    bool move_pending_ = false;
    int64_t now_ = 0;
};

#endif  // LOFTRA_FSEVENT_NOTIFY_H
