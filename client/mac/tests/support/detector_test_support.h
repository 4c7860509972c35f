// Helpers of the detector tests: a sink that records what the detector hands
// on, records built byte by byte, the log sent to a file, a private
// temporary folder, and the watcher stand-in (tests/peers/watch_peer.py) run
// as a child process.
#ifndef CLIENT_MAC_TEST_SUPPORT_H
#define CLIENT_MAC_TEST_SUPPORT_H

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "detector-sink.h"

// Every call as one line: "add 1 /a file", "rename 1 /a -> /b folder",
// "rescan 1 /", "expand 1 /d", "error 0 1 -17".
class RecordingSink : public DetectorSink {
public:
    void PushLocalEvent(const EventHandle& handle) override;
    void IssueRescanEvent(uint64_t sessionId, const ustring& path, bool mergeMode) override;
    void IssueExpandEvent(uint64_t sessionId, const ustring& path) override;
    bool FindSession(uint64_t sessionId, DetectorSession& session) override;
    int GetPathByInode(uint64_t sessionId, uint64_t inode, ustring& path) override;
    void ReportSessionError(uint64_t connectionId, uint64_t sessionId, int code) override;

    void AddSession(uint64_t sessionId, const DetectorSession& session);
    void AddInode(uint64_t sessionId, uint64_t inode, const std::string& path);
    std::vector<std::string> Lines();
    void Clear();
    // Waits up to 20 s for at least n lines; the lines then.
    std::vector<std::string> WaitFor(size_t n);

private:
    void Add(const std::string& line);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::map<uint64_t, DetectorSession> sessions_;
    std::map<std::pair<uint64_t, uint64_t>, std::string> inodes_;
};

// One record in the stream layout, built argument by argument.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t type, uint32_t flags = 0, int32_t pid = 0);
    RecordBuilder& Path(const std::string& path);
    RecordBuilder& Mode(uint32_t mode);
    RecordBuilder& Folder() { return Mode(0x4000); }
    RecordBuilder& Time(uint64_t seconds);
    RecordBuilder& Arg(uint16_t kind, const std::string& payload);
    std::string Bytes() const;

private:
    std::string bytes_;
};

// The process log, into a file for the life of the object.
class LogCapture {
public:
    explicit LogCapture(const std::string& levels = "detector_debug=7\numount_notifyer_debug=7\n");
    ~LogCapture();
    std::string Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    size_t Count(const std::string& text) const;

private:
    std::string dir_;
};

// A folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    // Under `base` when given, else $TMPDIR (or /tmp).
    explicit TempDir(const std::string& base = std::string());
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// tests/peers/watch_peer.py listening at a socket path.
class WatchPeer {
public:
    // Starts the peer; as another user when uid is not -1.
    explicit WatchPeer(const std::string& socketPath, int uid = -1);
    ~WatchPeer();
    bool Ready() const { return ready_; }
    // The next line of the peer's output; "" after 20 s or at its end.
    std::string ReadLine();
    // Sends one command line and waits for its answer line.
    std::string Command(const std::string& json);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool ready_ = false;
    std::string pending_;
    // A copy of the script another user can read, whatever folder the tree
    // was cloned into; removed with the peer.
    std::string staged_;
};

#endif
