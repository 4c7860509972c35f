// Detector: the engine's client of the event watcher daemon. Its thread reads
// the daemon's stream of kernel file-system event records from a unix
// socket, cuts it into records, checks each one, and turns it into file
// events relative to the root of the session each path belongs to. Paths
// outside every watched root, inside a session's working directory or
// inside the product's own data folders are dropped; signals of lost events
// become rescans; a changed resource fork counts as a change of its file;
// the session's filters decide what is kept; survivors go to the session's
// local event pool through the DetectorSink. A created or moved-in folder
// also gets an expand event; a session whose root folder is deleted or moved
// away is reported with the session error -17.
//
// Nothing is lost silently: a buffer dropped for an invalid record, and a
// link to the daemon that failed or died, end in a rescan of every watched
// root. A dead link is made again with a growing, capped delay.
//
// The daemon is reached only at a socket in a folder private to the user
// and only when it runs as this user or as root. The link registers every
// watched root, and a root added or removed later is registered or dropped
// on the same link: the daemon watches those folders and sends their
// records only.
//
// A Task: the owner runs it, and may call AddWatch, RemoveWatch, Pause,
// Resume and Stop from any other thread; Pause, Stop and Resume wake the
// loop at once, which otherwise sleeps until the daemon sends something.
// Messages go to "detector_debug".
#ifndef LOFTRA_DETECTOR_MAC_H
#define LOFTRA_DETECTOR_MAC_H

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "RepeatedFailure.h"
#include "Task.h"
#include "detector-sink.h"
#include "ustring.h"

class Detector : public Task {
public:
    // One watched session.
    struct root_info_t {
        uint64_t sess_id = 0;
        ustring watch_root;   // absolute, without a trailing "/"
        ustring working_dir;  // absolute
    };

    // What translation makes of a record: the file event (add, modify,
    // remove or rename) it becomes once it passes the session's filters.
    struct Change {
        enum Kind { kAdd, kModify, kRemove, kRename };
        enum FileType { kFile = 0, kFolder = 1 };
        Kind kind = kModify;
        uint64_t sessionId = 0;
        ustring path;    // relative to the session's root
        ustring toPath;  // a rename's destination
        int fileType = kFile;
    };

    // The file information of one path (the payload of argument kind 12).
    struct kfs_event_arg_finfo {
        uint64_t ino = 0;
        int32_t dev = 0;
        uint32_t mode = 0;
        uint32_t uid = 0;
        uint32_t gid = 0;
    };

    // The record layout (little-endian): a type word (bits 0-11 the type,
    // 12-15 flags), a process id, arguments of a 16-bit kind, a 16-bit
    // length and the payload, and the 16-bit end marker.
    enum {
        FSE_CREATE_FILE = 0,
        FSE_DELETE = 1,
        FSE_STAT_CHANGED = 2,
        FSE_RENAME = 3,
        FSE_CONTENT_MODIFIED = 4,
        FSE_EXCHANGE = 5,
        FSE_FINDER_INFO_CHANGED = 6,
        FSE_CREATE_DIR = 7,
        FSE_CHOWN = 8,
        FSE_XATTR_MODIFIED = 9,
        FSE_XATTR_REMOVED = 10,
        FSE_EVENTS_DROPPED = 999,
    };
    static constexpr uint32_t FSE_TYPE_MASK = 0x0fff;
    static constexpr uint32_t FSE_COMBINED_EVENTS = 0x1000;
    static constexpr uint32_t FSE_CONTAINS_DROPPED_EVENTS = 0x2000;
    enum {
        FSE_ARG_VNODE = 1,
        FSE_ARG_STRING = 2,
        FSE_ARG_PATH = 3,
        FSE_ARG_INT32 = 4,
        FSE_ARG_INT64 = 5,
        FSE_ARG_RAW = 6,
        FSE_ARG_INO = 7,
        FSE_ARG_UID = 8,
        FSE_ARG_DEV = 9,
        FSE_ARG_MODE = 10,
        FSE_ARG_GID = 11,
        FSE_ARG_FINFO = 12,
        FSE_ARG_DONE = 0xB33F,
    };
    static constexpr uint32_t kModeFolder = 0x4000;
    static constexpr uint32_t kBufferSize = 819200;
    static const char* const kfse_names[11];

    // The sink outlives the detector.
    explicit Detector(DetectorSink* sink);
    ~Detector() override;
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // The daemon's socket: the setting when one is given, else the user's
    // runtime folder ($XDG_RUNTIME_DIR when it is the user's own private
    // folder, then /run/user/<uid>), else the user's data folder
    // ~/.Loftra/run; never a folder others may write to.
    static ustring DefaultSocketPath();
    // Set before DoTask runs.
    void SetSocketPath(const ustring& path) { socket_path_ = path; }
    // Delays between attempts to reach the daemon: from initialMs, doubled
    // after each failure, at most maxMs.
    void SetReconnectDelays(unsigned initialMs, unsigned maxMs);

    // 0 in both cases; a session already watched keeps its first roots.
    int AddWatch(const ustring& root, const ustring& workingDir, uint64_t sessionId);
    void RemoveWatch(uint64_t sessionId);

    // Makes the session's recycle folder "#RivaVuzoroz" inside its working
    // directory, both private to the user (0700); the session folder itself
    // must exist. 0, or -1 (logged).
    static int CreateWorkingDirectory(const ustring& watchRoot, const ustring& workingDir);

    // True while the link to the daemon stands: without it local changes go
    // unseen (until the rescan the next link brings). Any thread.
    bool IsLinked();

    int Pause() override;
    int Resume() override;
    // The loop ends promptly; 0.
    int Stop() override;

    // The task body: links to the daemon, reads and handles records until
    // stopped.
    void DoTask() override;

    // Cuts, checks and handles the records at the start of data (size bytes
    // received); an incomplete last record moves to the front and size
    // becomes its length. The thread's step after each read; open for tests
    // and benchmarks.
    void ProcessEvent(char* data, uint32_t& size);

    // The length of the whole, valid record at `record` (end marker
    // included), 0 while incomplete, -1 when invalid. Prints the record at
    // debug level when `print`.
    static int PrintEvent(const char* record, uint32_t available, bool print);
    // The two paths, their file information and the time stamp of a checked
    // record; 0, or -1 when an argument has the wrong length.
    static int ParseEventArguments(const char* record, ustring& path1, kfs_event_arg_finfo& info1, ustring& path2,
                                   kfs_event_arg_finfo& info2, uint64_t& timestamp);

private:
    int CreateLink();
    int Register(int fd, const char* path);
    // Tells the daemon of one root on the linked socket; m_mutex held. A
    // failed send ends the link, so that it is made again with every root.
    void SendRoot(const ustring& root, bool drop);
    bool RootWatched(const ustring& root) const;
    int ReadEvent(int fd, char* data, uint32_t& size);
    // 0 with the change filled in, -1 when nothing is to be pushed.
    int Translate(Change& event, const char* record, bool& expand);
    const root_info_t* SearchWatch(const ustring& path) const;
    bool IsFromExceptionList(const ustring& path) const;
    // A rescan of "/" for every watched session, in ascending id; m_mutex held.
    void IssueRescan();
    void PushEvent(const Change& event, bool expand);
    bool ShouldBeFiltered(const Change& event);
    void Wake();
    bool PassFilter(const DetectorSession& session, const ustring& path, bool isFolder);
    // Waits up to ms or until Stop/Resume; false once stopped.
    bool Sleep(unsigned ms);

    std::map<uint64_t, root_info_t> m_watches;
    std::set<ustring> m_exceptions;
    std::mutex m_mutex;
    int link_fd_ = -1;  // the linked socket while registered roots can be sent; m_mutex

    DetectorSink* sink_;
    int wake_fd_;
    ustring socket_path_;
    unsigned delay_initial_ms_ = 1000;
    unsigned delay_max_ms_ = 60000;
    // A missing event daemon is logged once, then once a minute with a count.
    RepeatedFailure link_failure_;
    bool debug_ = false;  // detector_debug logs at debug level; read once per buffer
};

#endif  // LOFTRA_DETECTOR_MAC_H
