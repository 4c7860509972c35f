/*
 * Turns what the detector tells its sink into plain text lines, and supplies the input that
 * provokes it. Tests build record bytes with RecordBuilder or send JSON commands to a WatchPeer
 * child process; the detector's callbacks end in RecordingSink::Add, and tests read the result
 * through Lines or WaitFor. One mutex guards the lines, sessions and inodes, because the detector
 * may call from its own thread. TempDir and LogCapture own their folders and remove them when
 * destroyed. LogCapture also starts and ends the process-wide Logger, so only one may live at a
 * time.
 */
#include "detector_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "FileEvent.h"
#include "Logger.h"
#include "../../../../tests/support/test_paths.h"
#include "remove_tree.h"

namespace {

const char* KindName(const EventBase* event) {
    if (dynamic_cast<const FileAddEvent*>(event)) return "add";
    if (dynamic_cast<const FileModifyEvent*>(event)) return "modify";
    if (dynamic_cast<const FileRemoveEvent*>(event)) return "remove";
    if (dynamic_cast<const FileRenameEvent*>(event)) return "rename";
    // An event of another class shows up as a mismatch in the compared lines.
    return "?";
}

}  // namespace

void RecordingSink::Add(const std::string& line) {
    // Takes the lock itself, so a caller must not hold mutex_, which can't be locked twice by one
    // thread.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
}

void RecordingSink::PushLocalEvent(const EventHandle& handle) {
    const FileEvent* e = dynamic_cast<const FileEvent*>(handle.GetEvent());
    if (e == nullptr) {
        Add("not a file event");
        return;
    }
    std::string line =
        std::string(KindName(e)) + " " + std::to_string(e->GetSession()) + " " + e->GetPath().c_str();
    // Only a rename has a second path, as in "rename 2 /a -> /b file".
    if (const FileRenameEvent* r = dynamic_cast<const FileRenameEvent*>(e))
        line += std::string(" -> ") + r->GetToPath().c_str();
    line += e->IsDirectory() ? " folder" : " file";
    Add(line);
}

void RecordingSink::IssueRescanEvent(uint64_t sessionId, const ustring& path, bool mergeMode) {
    // Since merge mode adds a word, a test that expects "rescan 2 /" also checks that the mode was
    // off.
    Add("rescan " + std::to_string(sessionId) + " " + path.c_str() + (mergeMode ? " merge" : ""));
}

void RecordingSink::IssueExpandEvent(uint64_t sessionId, const ustring& path) {
    Add("expand " + std::to_string(sessionId) + " " + path.c_str());
}

bool RecordingSink::FindSession(uint64_t sessionId, DetectorSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return false;
    // Copied under the lock; an unknown id leaves the caller's session as it was.
    session = it->second;
    return true;
}

int RecordingSink::GetPathByInode(uint64_t sessionId, uint64_t inode, ustring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key holds the session as well, so the same inode number in another session is not found.
    auto it = inodes_.find({sessionId, inode});
    if (it == inodes_.end()) return 0;
    path = it->second;
    return 1;
}

void RecordingSink::ReportSessionError(uint64_t connectionId, uint64_t sessionId, int code) {
    Add("error " + std::to_string(connectionId) + " " + std::to_string(sessionId) + " " + std::to_string(code));
}

void RecordingSink::AddSession(uint64_t sessionId, const DetectorSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[sessionId] = session;
}

void RecordingSink::AddInode(uint64_t sessionId, uint64_t inode, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    inodes_[{sessionId, inode}] = path;
}

std::vector<std::string> RecordingSink::Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, which the caller can compare while the detector goes on adding lines.
    return lines_;
}

void RecordingSink::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

std::vector<std::string> RecordingSink::WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The lock is released during the wait so that Add can get in. After 20 seconds the lines so
    // far are returned, and the caller's comparison shows what is missing. Lines left from before
    // the last Clear count towards n.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= n; });
    return lines_;
}

RecordBuilder::RecordBuilder(uint32_t type, uint32_t flags, int32_t pid) {
    // The low 12 bits hold the type and the top 4 of 16 the flags: type 4 with 0x2000 gives
    // 0x2004. The pid follows, which makes a header of 8 bytes.
    uint32_t word = (type & 0xfff) | (flags & 0xf000);
    bytes_.append(reinterpret_cast<const char*>(&word), 4);
    bytes_.append(reinterpret_cast<const char*>(&pid), 4);
}

RecordBuilder& RecordBuilder::Arg(uint16_t kind, const std::string& payload) {
    // The length counts the payload alone, without these 4 bytes, and has to fit in 16 bits.
    uint16_t len = static_cast<uint16_t>(payload.size());
    bytes_.append(reinterpret_cast<const char*>(&kind), 2);
    bytes_.append(reinterpret_cast<const char*>(&len), 2);
    bytes_ += payload;
    return *this;
}

// The closing zero byte is part of the payload: "/a" is sent with length 3.
RecordBuilder& RecordBuilder::Path(const std::string& path) { return Arg(2, path + std::string(1, '\0')); }

RecordBuilder& RecordBuilder::Mode(uint32_t mode) {
    return Arg(10, std::string(reinterpret_cast<const char*>(&mode), 4));
}

RecordBuilder& RecordBuilder::Time(uint64_t seconds) {
    return Arg(5, std::string(reinterpret_cast<const char*>(&seconds), 8));
}

std::string RecordBuilder::Bytes() const {
    uint16_t end = 0xB33F;
    // The marker goes on a copy, so more arguments can be added afterwards and Bytes called again.
    return bytes_ + std::string(reinterpret_cast<const char*>(&end), 2);
}

TempDir::TempDir(const std::string& base) {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = (base.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : base) + "/client-mac-XXXXXX";
    // mkdtemp writes the final name into the template, which must be writable. On failure path_
    // stays empty, which the fixtures check first.
    char* made = mkdtemp(&tmpl[0]);
    path_ = made ? made : "";
}

TempDir::~TempDir() {
    // Without a folder of its own there is nothing it may remove.
    if (path_.empty()) return;
    testsupport::RemoveTree(path_);
}

LogCapture::LogCapture(const std::string& levels) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/client-mac-log-XXXXXX";
    char* made = mkdtemp(&tmpl[0]);
    dir_ = made ? made : "";
    std::string level_file = dir_ + "/levels.conf";
    // The temporary stream closes at the end of this statement, so the levels are on disk before
    // the logger is given the file.
    std::ofstream(level_file) << levels;
    Logger::Initialize(Logger::TYPE_FILE, ustring(dir_ + "/test.log"), ustring(level_file), 1);
}

LogCapture::~LogCapture() {
    // The logger goes first, before its file is removed; rmdir then works only because both files
    // are gone.
    Logger::Destroy();
    unlink((dir_ + "/test.log").c_str());
    unlink((dir_ + "/levels.conf").c_str());
    rmdir(dir_.c_str());
}

std::string LogCapture::Text() const {
    std::ifstream in(dir_ + "/test.log");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

size_t LogCapture::Count(const std::string& text) const {
    std::string all = Text();
    size_t n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
    return n;
}

WatchPeer::WatchPeer(const std::string& socketPath, int uid) {
    // A peer that ended must not end the test when it is written to.
    signal(SIGPIPE, SIG_IGN);
    int to_child[2], from_child[2];
    // Close-on-exec keeps the child from inheriting the spare pipe ends. If it held the write end
    // of its own input, it would never see that input end.
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    std::string script = std::string(LOFTRA_SOURCE_DIR) + "/tests/peers/watch_peer.py";
    // Another user may be unable to read the source tree, so the script is copied to /tmp. The
    // suffix length 3 stands for ".py".
    if (uid >= 0) {
        char staged[] = "/tmp/watch-peer-XXXXXX.py";
        int fd = mkstemps(staged, 3);
        if (fd < 0) return;
        std::ifstream source(script);
        std::stringstream text;
        text << source.rdbuf();
        const std::string body = text.str();
        // mkstemps creates the file for its owner only; 0644 lets the other user read it.
        bool written = fchmod(fd, 0644) == 0 && write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
        close(fd);
        // Noted before the check, so that the destructor also removes a half-written copy.
        staged_ = staged;
        if (!written) return;
        script = staged_;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The duplicates on 0 and 1 don't carry close-on-exec and so survive execl.
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        // The group must change first: once the user is no longer root, setgid would be refused.
        if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) _exit(126);
        execl(::loftra_test::Python(), ::loftra_test::Python(), script.c_str(), socketPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    // If the parent kept this end open, reading from a dead child would never report the end.
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    // Waits until the script says it is listening. A child that failed closes the pipe, which
    // gives an empty line and leaves ready_ false.
    if (pid_ > 0) ready_ = ReadLine() == "READY";
}

WatchPeer::~WatchPeer() {
    if (in_ >= 0) {
        const char bye[] = "{\"exit\": true}\n";
        if (write(in_, bye, sizeof bye - 1) < 0) {
        }
        close(in_);
    }
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
        int status = 0;
        // Gives the child up to 40 times 50 ms, 2 seconds, to leave by itself. If it was reaped
        // here, the next waitpid returns -1 and not 0, so no signal goes to a pid that is no
        // longer ours.
        for (int i = 0; i < 40 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(50000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (!staged_.empty()) unlink(staged_.c_str());
}

std::string WatchPeer::ReadLine() {
    // The limit holds for the whole call, however many pieces the line comes in.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            // Bytes behind the line break stay in pending_ for the next call, as one read may
            // bring several lines.
            pending_.erase(0, nl + 1);
            return line;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || out_ < 0) return "";
        struct pollfd pfd = {out_, POLLIN, 0};
        if (poll(&pfd, 1, left) <= 0) return "";
        char chunk[512];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return "";
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

std::string WatchPeer::Command(const std::string& json) {
    std::string line = json + "\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    // Takes the next line as the reply, so earlier output such as a registration must have been
    // read before. A failed write gives an empty string, like a timeout.
    return ReadLine();
}
