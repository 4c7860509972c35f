// The file-system change detector; see detector-mac.h.
#include "detector-mac.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "BlackList2.h"
#include "ClientUtil.h"
#include "FileEvent.h"
#include "FileOp.h"
#include "IPCPeer.h"
#include "Logger.h"
#include "filter-helper.h"
#include "lf_filter.h"

namespace {

const char kLog[] = "detector_debug";
const char kSocketName[] = "vazuvu-dadaz-idiriv";
const char kRecycleFolder[] = "/#RivaVuzoroz";
const char kForkSuffix[] = "/..namedfork/rsrc";
// The detector tests paths against the system filters of this server build.
const int kDetectorServerBuild = 4150;
// The daemon takes at most this many bytes of a socket path.
const size_t kMaxSocketPath = 103;
// PrintEvent treats a record with a longer argument as invalid, which costs the whole buffer and a
// rescan of all roots.
const size_t kMaxArgumentLength = 4096;
// The length field's top bit in a later message on the link: drop this root.
const uint32_t kDropRoot = 0x80000000u;

// Copied with memcpy because arguments have variable lengths, so a field may start at an odd
// address. Values are in the host's byte order.
uint16_t Read16(const char* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Read32(const char* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The first 32 bits of a payload, shorter payloads zero-filled.
uint32_t ReadField(const char* p, uint16_t len) {
    // Zero-filling lets a 2-byte payload be read like a 4-byte one: on a little-endian host the
    // bytes ED 41 give 0x41ED. Bytes after the fourth are ignored.
    uint32_t v = 0;
    memcpy(&v, p, std::min<size_t>(len, sizeof v));
    return v;
}

bool DebugEnabled() { return Logger::Admits(Logger::LV_DEBUG, kLog); }

// A folder only this user may enter.
bool IsPrivateFolder(const std::string& path) {
    // lstat, so a symbolic link is refused even when it leads to a private folder. Mode 0700
    // passes; 0750 fails, as 0750 & 077 is 050.
    struct stat st;
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

ustring Relative(const ustring& full, const Detector::root_info_t& watch) {
    return full.substr(watch.watch_root.length());
}

// path is working_dir + "/#RivaVuzoroz", tested without building that text.
bool IsRecycleFolder(const ustring& path, const ustring& workingDir) {
    // The -1 leaves out the terminating NUL, so m is 13. The length is compared first, which keeps
    // both memcmp calls inside the text: a 10-byte working folder can match a 23-byte path and no
    // other length.
    size_t n = workingDir.length(), m = sizeof kRecycleFolder - 1;
    return path.length() == n + m && memcmp(path.c_str(), workingDir.c_str(), n) == 0 &&
           memcmp(path.c_str() + n, kRecycleFolder, m) == 0;
}

bool EndsWith(const ustring& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.length() >= n && memcmp(text.c_str() + text.length() - n, suffix, n) == 0;
}

// Returns a new event that the caller must own; the callers put it into an EventHandle at once.
// toPath is read for a rename alone.
EventBase* MakeEvent(const Detector::Change& change) {
    using Change = Detector::Change;
    FileEvent* event = nullptr;
    switch (change.kind) {
        case Change::kAdd: event = new FileAddEvent(change.path); break;
        case Change::kModify: event = new FileModifyEvent(change.path); break;
        case Change::kRemove: event = new FileRemoveEvent(change.path); break;
        case Change::kRename: event = new FileRenameEvent(change.path, change.toPath); break;
    }
    event->SetFileType(change.fileType);
    event->SetSession(change.sessionId);
    return event;
}

}  // namespace

// Indexed by the event type, so the order must follow the FSE_ numbers. PrintEvent rejects larger
// types before it looks here and handles FSE_EVENTS_DROPPED apart, as that has no entry.
const char* const Detector::kfse_names[11] = {
    "FSE_CREATE_FILE",         "FSE_DELETE",     "FSE_STAT_CHANGED", "FSE_RENAME",
    "FSE_CONTENT_MODIFIED",    "FSE_EXCHANGE",   "FSE_FINDER_INFO_CHANGED",
    "FSE_CREATE_DIR",          "FSE_CHOWN",      "FSE_XATTR_MODIFIED", "FSE_XATTR_REMOVED",
};

Detector::Detector(DetectorSink* sink)
    : sink_(sink), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), socket_path_(DefaultSocketPath()) {
    const char* home = getenv("HOME");
    // Translate drops records with a path under one of these folders, even when a watched root
    // contains them. Without HOME the set stays empty.
    if (home != nullptr) {
        m_exceptions.insert(ustring(std::string(home) + "/.Loftra"));
        m_exceptions.insert(ustring(std::string(home) + "/.LoftraBackup"));
        m_exceptions.insert(ustring(std::string(home) + "/.Vantrel"));
    }
}

Detector::~Detector() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watches.clear();
    }
    if (wake_fd_ >= 0) close(wake_fd_);
}

ustring Detector::DefaultSocketPath() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // A folder that is set but not private is passed over, not tightened, and the next candidate
    // is tried. The daemon has to arrive at the same folder, or the two never meet.
    if (runtime != nullptr && IsPrivateFolder(runtime)) return ustring(std::string(runtime) + "/" + kSocketName);
    std::string user_run = "/run/user/" + std::to_string(geteuid());
    if (IsPrivateFolder(user_run)) return ustring(user_run + "/" + kSocketName);
    // No runtime folder: the user's own data folder, which the daemon makes private.
    return GetHomeFolder() + "/.Loftra/run/" + kSocketName;
}

void Detector::SetReconnectDelays(unsigned initialMs, unsigned maxMs) {
    // At least 1, because DoTask doubles the delay and 0 would stay 0, a busy loop. The maximum is
    // raised to the initial value when lower: (500, 100) becomes 500 and 500. DoTask reads both
    // without the lock, so set them before it runs.
    delay_initial_ms_ = std::max(1u, initialMs);
    delay_max_ms_ = std::max(delay_initial_ms_, maxMs);
}

int Detector::AddWatch(const ustring& root, const ustring& workingDir, uint64_t sessionId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second call for a session keeps its first root and still returns 0; to change the root,
    // remove the watch first.
    if (m_watches.count(sessionId) != 0) {
        LF_WARNING(kLog, "sess_id #%llu is in watch", static_cast<unsigned long long>(sessionId));
        return 0;
    }
    root_info_t info;
    info.sess_id = sessionId;
    // A root given with its trailing "/" would never equal the paths below it.
    size_t len = root.length();
    while (len > 1 && root[len - 1] == '/') --len;
    // "/home/u/docs//" is stored as "/home/u/docs", while "/" stays "/" because the loop stops at
    // one character.
    info.watch_root = root.substr(0, len);
    info.working_dir = workingDir;
    // Asked before the insertion: afterwards the new entry itself would match and the root would
    // not be sent.
    const bool known = RootWatched(info.watch_root);
    m_watches[sessionId] = info;
    // Without a link this sends nothing, and CreateLink registers the root later from m_watches.
    if (!known) SendRoot(info.watch_root, false);
    return 0;
}

void Detector::RemoveWatch(uint64_t sessionId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_watches.find(sessionId);
    if (it == m_watches.end()) return;
    // A copy, since the erase below destroys the entry it comes from.
    const ustring root = it->second.watch_root;
    m_watches.erase(it);
    // Several sessions may share a root; the daemon is told to drop it once the last of them is
    // gone.
    if (!RootWatched(root)) SendRoot(root, true);
}

// The caller holds m_mutex.
bool Detector::RootWatched(const ustring& root) const {
    for (const auto& w : m_watches)
        if (w.second.watch_root == root) return true;
    return false;
}

// Sends one message: 4 bytes of pid, 4 bytes of length with the top bit meaning drop, then the
// path without a NUL. For "/home/u" the length field is 7 to add and 0x80000007 to drop, 15 bytes
// in all. The caller holds m_mutex, which also keeps messages from mixing on the stream.
void Detector::SendRoot(const ustring& root, bool drop) {
    if (link_fd_ < 0) return;
    char head[8];
    const int32_t pid = static_cast<int32_t>(getpid());
    const uint32_t len = static_cast<uint32_t>(root.length()) | (drop ? kDropRoot : 0);
    memcpy(head, &pid, 4);
    memcpy(head + 4, &len, 4);
    std::string message(head, sizeof head);
    message.append(root.c_str(), root.length());
    // A short send counts as a failure too: the daemon would take the next message for the rest of
    // this one. MSG_NOSIGNAL turns a dead peer into an error instead of a SIGPIPE that ends the
    // process.
    if (send(link_fd_, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
        // A root the daemon does not know is a folder nobody watches: the
        // link is made again, with every root, and they are rescanned.
        LF_ERROR(kLog, "send(root '%s'): %s (%d)", root.c_str(), strerror(errno), errno);
        // Shut down but not closed, because the descriptor belongs to DoTask, which may be polling
        // it. Its poll returns, its read finds the end of the stream, and it closes the link and
        // rescans after linking again.
        shutdown(link_fd_, SHUT_RDWR);
    }
}

int Detector::CreateWorkingDirectory(const ustring& watchRoot, const ustring& workingDir) {
    ustring target = workingDir + kRecycleFolder;
    LF_DEBUG(kLog, "Creating working directory: watch_root '%s', working_dir '%s'", watchRoot.c_str(),
             workingDir.c_str());
    // A session folder that is gone (an unmounted volume) is not made again
    // here: an empty one would read as everything removed.
    struct stat root;
    // The test applies when the recycle folder lies under the watched root; a working folder
    // elsewhere can be made without the root.
    if (FSIsParentFolder(watchRoot, target) && (stat(watchRoot.c_str(), &root) != 0 || !S_ISDIR(root.st_mode))) {
        LF_ERROR(kLog, "FSMKDirFromRoot '%s' failed", target.c_str());
        return -1;
    }
    // Recycled copies are the user's removed files and are reused by
    // downloads: nobody else may read or replace them, from the moment the
    // folders exist (made 0700, never wider, and tightened when found wider).
    std::string why;
    // The working folder comes first, as it is the parent of the recycle folder.
    if (FSMakePrivateFolder(workingDir, &why) != 0 || FSMakePrivateFolder(target, &why) != 0) {
        LF_ERROR(kLog, "FSMKDirFromRoot '%s' failed: %s", target.c_str(), why.c_str());
        return -1;
    }
    return 0;
}

void Detector::Wake() {
    uint64_t one = 1;
    // The eventfd counter keeps a wake that comes before the thread waits. EAGAIN means the
    // counter is full, so the thread will wake anyway.
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
        LF_ERROR(kLog, "write(eventfd): %s (%d)", strerror(errno), errno);
}

int Detector::Pause() {
    // State first, wake second, here and in Resume and Stop: the woken thread then finds the new
    // state when it tests GetState.
    Task::Pause();
    Wake();
    return 0;
}

int Detector::Resume() {
    Task::Resume();
    Wake();
    return 0;
}

int Detector::Stop() {
    Task::Stop();
    Wake();
    return 0;
}

// Waits up to ms, or less when Wake is called, and returns false once the task is stopped. A true
// result does not mean that the full time passed: a Pause or Resume ends the wait early as well.
bool Detector::Sleep(unsigned ms) {
    if (GetState() == STOPPED) return false;
    struct pollfd pfd = {wake_fd_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(ms)) > 0) {
        uint64_t count;
        // Reading resets the counter; left set, it would end the next wait at once.
        if (read(wake_fd_, &count, sizeof count) < 0 && errno != EAGAIN)
            LF_ERROR(kLog, "read(eventfd): %s (%d)", strerror(errno), errno);
    }
    return GetState() != STOPPED;
}

// The first message on a new link: pid, length and path in the same layout as SendRoot, but with
// no drop bit. An empty path is allowed: the last send then carries 0 bytes and returns 0, which
// equals len.
int Detector::Register(int fd, const char* path) {
    int32_t pid = static_cast<int32_t>(getpid());
    int32_t len = static_cast<int32_t>(strlen(path));
    if (send(fd, &pid, sizeof pid, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof pid)) {
        LF_ERROR(kLog, "send(pid): %s (%d)", strerror(errno), errno);
        return -1;
    }
    if (send(fd, &len, sizeof len, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof len)) {
        LF_ERROR(kLog, "send(len): %s (%d)", strerror(errno), errno);
        return -1;
    }
    if (send(fd, path, static_cast<size_t>(len), MSG_NOSIGNAL) != static_cast<ssize_t>(len)) {
        LF_ERROR(kLog, "send(path): %s (%d)", strerror(errno), errno);
        return -1;
    }
    return 0;
}

int Detector::CreateLink() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LF_ERROR(kLog, "socket: %s (%d)", strerror(errno), errno);
        return -1;
    }
    struct sockaddr_un addr;
    // The zeroed structure supplies the NUL after the path: sun_path has 108 bytes on Linux and
    // the path takes at most 103.
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A longer path would be cut and reach another socket: refuse it instead.
    if (socket_path_.length() > kMaxSocketPath) {
        LF_ERROR(kLog, "connect: socket path too long '%s'", socket_path_.c_str());
        close(fd);
        return -1;
    }
    memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.length());
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        // The reason once per spell of failures; the spell itself is
        // reported by the caller's rate-limited line.
        if (!link_failure_.Active())
            LF_ERROR(kLog, "connect: %s (%d)", strerror(errno), errno);
        close(fd);
        return -1;
    }
    // Every local change passes through this link: only a daemon of this
    // user or of root may feed it.
    uid_t uid = 0;
    // A peer whose user cannot be found out is refused like a foreign one, and logged as user -1.
    const bool known = IPCPeerUid(fd, uid) == 0;
    if (!known || (uid != geteuid() && uid != 0)) {
        LF_ERROR(kLog, "refusing event daemon at '%s': it runs as user %d", socket_path_.c_str(),
                 known ? static_cast<int>(uid) : -1);
        close(fd);
        return -1;
    }
    // Every watched root is registered, and the link is published, under one
    // hold of the lock: a root added meanwhile is not missed.
    std::lock_guard<std::mutex> lock(m_mutex);
    // With no session yet, an empty root still opens the conversation; roots added later follow
    // through SendRoot.
    const ustring first = m_watches.empty() ? ustring() : m_watches.begin()->second.watch_root;
    if (Register(fd, first.c_str()) != 0) {
        LF_ERROR(kLog, "SetWatch: fail to register client.");
        close(fd);
        return -1;
    }
    // Set before the loop, because SendRoot does nothing while link_fd_ is negative.
    link_fd_ = fd;
    // Each root goes out once. With sessions on /a, /a and /b, Register has sent /a, the set holds
    // it from the start, and the loop sends just /b.
    std::set<ustring> sent{first};
    for (const auto& w : m_watches)
        if (sent.insert(w.second.watch_root).second) SendRoot(w.second.watch_root, false);
    // Switched after the registration, so that those sends could block until complete. From here
    // the link must not block: ReadEvent reads until EAGAIN and would otherwise hang with the
    // records it already has.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        LF_ERROR(kLog, "fcntl: %s (%d)", strerror(errno), errno);
        // Withdrawn before the close and under the same lock, so that AddWatch cannot write to a
        // descriptor number that has been closed or reused.
        link_fd_ = -1;
        close(fd);
        return -1;
    }
    LF_DEBUG(kLog, "successfully linked with event daemon");
    // DoTask owns the returned descriptor and closes it; link_fd_ is the same number, lent to
    // SendRoot.
    return fd;
}

bool Detector::IsLinked() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return link_fd_ >= 0;
}

// Appends to data until the socket is empty or the buffer full, both of which return 0. The end of
// the stream or an error returns -1, but size still counts the bytes read before it, and the
// caller must process those.
int Detector::ReadEvent(int fd, char* data, uint32_t& size) {
    for (;;) {
        if (size >= kBufferSize) {
            LF_INFO(kLog, "buffer full");
            // Bytes left in the socket are not lost: poll reports them again, after ProcessEvent
            // has made room.
            return 0;
        }
        ssize_t n = read(fd, data + size, kBufferSize - size);
        if (n > 0) {
            size += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        LF_ERROR(kLog, "read: %s (%d)", strerror(errno), errno);
        return -1;
    }
}

// The thread's loop: link, wait, read, process. It alone opens and closes the link; other threads
// reach it through link_fd_ under m_mutex and through Wake. The lock is not held while it waits.
void Detector::DoTask() {
    LF_DEBUG(kLog, "detector starts working");
    std::unique_ptr<char[]> data(new (std::nothrow) char[kBufferSize]);
    if (!data) {
        LF_ERROR(kLog, "malloc: %s (%d)", strerror(ENOMEM), ENOMEM);
        LF_DEBUG(kLog, "detector stops working (%d)", -1);
        return;
    }
    // Bytes in the buffer, which after ProcessEvent are the start of a record whose rest has not
    // arrived.
    uint32_t size = 0;
    int fd = -1;
    bool lost = false;  // changes may have gone unseen since the last link
    unsigned delay = delay_initial_ms_;
    while (GetState() != STOPPED) {
        if (fd < 0) {
            fd = CreateLink();
            if (fd < 0) {
                LF_REPEATED(link_failure_, LF_ERROR, kLog, "failed to linked with event daemon");
                // Set also when the very first attempt fails, so the link that finally succeeds
                // brings a rescan. A first attempt that succeeds brings none.
                lost = true;
                if (!Sleep(delay)) break;
                // With 100 as initial delay and 500 as maximum, the waits are 100, 200, 400, 500,
                // 500 ms.
                delay = std::min(delay * 2, delay_max_ms_);
                continue;
            }
            // An unfinished record from the old link has no continuation on the new one.
            size = 0;
            link_failure_.Clear();
            if (lost) {
                LF_NOTE(kLog, "linked with event daemon again: rescan every watched root");
                // IssueRescan walks m_watches and needs the lock, which CreateLink has released by
                // now.
                std::lock_guard<std::mutex> lock(m_mutex);
                IssueRescan();
            }
            lost = false;
        }
        // While paused nothing is read, so records wait in the socket. Resume and Stop end the
        // one-second sleep early.
        if (GetState() == PAUSED) {
            Sleep(1000);
            continue;
        }
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // No timeout, so a change of state is noticed here through Wake alone.
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno != EINTR) LF_ERROR(kLog, "select: %s", strerror(errno));
            continue;
        }
        // The counter must be read back to zero, or poll would return at once on each pass.
        if (fds[1].revents != 0) {
            uint64_t count;
            if (read(wake_fd_, &count, sizeof count) < 0 && errno != EAGAIN)
                LF_ERROR(kLog, "read(eventfd): %s (%d)", strerror(errno), errno);
        }
        // The state is tested again because it may have changed during the wait; unread records
        // stay in the socket for the next pass.
        if (fds[0].revents == 0 || GetState() != RUNNING) continue;
        LF_DEBUG(kLog, "reading events");
        uint32_t before = size;
        int rc = ReadEvent(fd, data.get(), size);
        // Done before rc is looked at: the daemon may have sent its last records just before the
        // link ended.
        if (size > before) {
            LF_DEBUG(kLog, "processing events");
            ProcessEvent(data.get(), size);
            // The delay goes back when records arrive, not when the link is made. A daemon that
            // accepts and then dies at once is therefore still retried at growing intervals.
            delay = delay_initial_ms_;
        }
        if (rc != 0) {
            LF_CRIT(kLog, "event daemon is dead");
            {
                // The link is withdrawn under the lock before the close, so a SendRoot in progress
                // finishes first and later ones see no link.
                std::lock_guard<std::mutex> lock(m_mutex);
                link_fd_ = -1;
            }
            close(fd);
            fd = -1;
            // Whatever changes until the next link goes unreported, so that link must start with a
            // rescan.
            lost = true;
            if (!Sleep(delay)) break;
            delay = std::min(delay * 2, delay_max_ms_);
        }
    }
    if (fd >= 0) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            link_fd_ = -1;
        }
        close(fd);
    }
    LF_DEBUG(kLog, "detector stops working (%d)", 0);
}

// Checks one record and returns its length in bytes, 0 when its end has not arrived yet, or -1
// when it is invalid. print affects the logging of valid fields, not the checks. A record with one
// 10-byte string is 8 + 4 + 10 + 2 = 24 bytes long.
int Detector::PrintEvent(const char* record, uint32_t available, bool print) {
    if (available < 4) return 0;
    uint32_t word = Read32(record);
    uint32_t type = word & FSE_TYPE_MASK;
    // Tested before anything is printed, since the type indexes kfse_names, and with just 4 bytes
    // present, so a bad record is caught early.
    if (type > FSE_XATTR_REMOVED && type != FSE_EVENTS_DROPPED) {
        LF_ERROR(kLog, "invalid event type (%d)", static_cast<int>(type));
        return -1;
    }
    if (available < 8) return 0;
    if (print) {
        LF_DEBUG(kLog, "# ------------- Event ------------ ");
        if (type == FSE_EVENTS_DROPPED)
            LF_DEBUG(kLog, "type = FSE_EVENTS_DROPPED");
        else
            LF_DEBUG(kLog, "type = %s", kfse_names[type]);
        if (word & FSE_COMBINED_EVENTS) LF_DEBUG(kLog, "flags: %s", "combined events");
        if (word & FSE_CONTAINS_DROPPED_EVENTS) LF_DEBUG(kLog, "flags: %s", "contains dropped events (path truncated)");
        LF_DEBUG(kLog, "pid = %d", static_cast<int>(Read32(record + 4)));
    }
    uint32_t off = 8;
    for (;;) {
        // off never exceeds available, as each argument is checked to be fully present before off
        // moves past it. The unsigned subtraction therefore cannot wrap.
        if (available - off < 2) return 0;
        uint16_t kind = Read16(record + off);
        // The end marker is 2 bytes with no length field, so it has to be recognised before a
        // length is asked for.
        if (kind == FSE_ARG_DONE) return static_cast<int>(off + 2);
        if (kind == 0 || kind > FSE_ARG_FINFO) {
            LF_ERROR(kLog, "invalid event argument (%d)", kind);
            return -1;
        }
        if (available - off < 4) return 0;
        uint16_t len = Read16(record + off + 2);
        if (len > kMaxArgumentLength) {
            LF_ERROR(kLog, "invalid event argument length (%d)", len);
            return -1;
        }
        // Written as a subtraction from what is left; the test for 4 bytes above keeps it from
        // going below zero.
        if (available - off - 4 < len) return 0;
        const char* payload = record + off + 4;
        switch (kind) {
            case FSE_ARG_VNODE:
            case FSE_ARG_PATH:
            case FSE_ARG_INT32:
            case FSE_ARG_RAW:
                LF_ERROR(kLog, "ARG_UNKNOWN = %.*s", static_cast<int>(strnlen(payload, len)), payload);
                break;
            case FSE_ARG_STRING:
                // The payload need not end in a NUL, so the printed length is bounded by len.
                if (print) LF_DEBUG(kLog, "ARG_STRING: %.*s", static_cast<int>(strnlen(payload, len)), payload);
                break;
            case FSE_ARG_INT64:
                if (print && len == 8) {
                    uint64_t v;
                    memcpy(&v, payload, sizeof v);
                    LF_DEBUG(kLog, "ARG_INT64: %llu", static_cast<unsigned long long>(v));
                }
                break;
            case FSE_ARG_MODE:
                if (print) LF_DEBUG(kLog, "ARG_MODE: %x", ReadField(payload, len));
                break;
            case FSE_ARG_FINFO:
                if (print && len == sizeof(kfs_event_arg_finfo)) {
                    kfs_event_arg_finfo f;
                    memcpy(&f, payload, sizeof f);
                    LF_DEBUG(kLog, "ARG_FINFO: ino = %llu, dev = %llu, mode = %x, uid = %d, gid = %d",
                             static_cast<unsigned long long>(f.ino), static_cast<unsigned long long>(f.dev), f.mode,
                             static_cast<int>(f.uid), static_cast<int>(f.gid));
                }
                break;
            default:
                break;
        }
        off += 4 + len;
    }
}

// Splits a record into up to two paths with their file data. It makes no bounds checks and stops
// at FSE_ARG_DONE, so it may be called just for records that PrintEvent has accepted with a
// positive length.
int Detector::ParseEventArguments(const char* record, ustring& path1, kfs_event_arg_finfo& info1, ustring& path2,
                                  kfs_event_arg_finfo& info2, uint64_t& timestamp) {
    path1.clear();
    path2.clear();
    info1 = kfs_event_arg_finfo();
    info2 = kfs_event_arg_finfo();
    timestamp = 0;
    int result = 0;
    uint32_t off = 8;
    for (;;) {
        uint16_t kind = Read16(record + off);
        if (kind == FSE_ARG_DONE) break;
        uint16_t len = Read16(record + off + 2);
        const char* payload = record + off + 4;
        // File data belongs to the path it follows: string, data, string, data fills path1, info1,
        // path2, info2. Data that comes before the second string goes to info1.
        kfs_event_arg_finfo& info = path2.empty() ? info1 : info2;
        switch (kind) {
            case FSE_ARG_STRING: {
                // An empty string leaves its slot free for the next one, and a third string
                // replaces path2.
                ustring& target = path1.empty() ? path1 : path2;
                target.assign(payload, strnlen(payload, len));
                break;
            }
            case FSE_ARG_INT64:
                if (len == 8) {
                    memcpy(&timestamp, payload, sizeof timestamp);
                } else {
                    LF_ERROR(kLog, "Fatal: expect FSE_ARG_INT64 but but length = %d", len);
                    // The walk goes on after a wrong length, but the result makes Translate drop
                    // the record.
                    result = -1;
                }
                break;
            case FSE_ARG_INO:
                info.ino = ReadField(payload, len);
                break;
            case FSE_ARG_UID:
                info.uid = ReadField(payload, len);
                break;
            case FSE_ARG_DEV:
                info.dev = static_cast<int32_t>(ReadField(payload, len));
                break;
            case FSE_ARG_MODE:
                info.mode = ReadField(payload, len);
                break;
            case FSE_ARG_GID:
                info.gid = ReadField(payload, len);
                break;
            case FSE_ARG_FINFO:
                // The size must match exactly, as the payload is copied over the whole structure.
                if (len == sizeof(kfs_event_arg_finfo)) {
                    memcpy(&info, payload, sizeof info);
                } else {
                    LF_ERROR(kLog, "Fatal: expect FSE_ARG_FINFO but kea_len = %d", len);
                    result = -1;
                }
                break;
            default:
                LF_INFO(kLog, "skip event argument: %d", kind);
                break;
        }
        off += 4 + len;
    }
    return result;
}

// The pointer leads into m_watches, so it holds while the caller keeps m_mutex. An empty path,
// such as the missing second path of most records, gives null.
const Detector::root_info_t* Detector::SearchWatch(const ustring& path) const {
    if (path.empty()) return nullptr;
    for (const auto& w : m_watches) {
        if (FSIsParentFolder(w.second.watch_root, path)) return &w.second;
    }
    return nullptr;
}

bool Detector::IsFromExceptionList(const ustring& path) const {
    if (path.empty()) return false;
    for (const ustring& folder : m_exceptions) {
        if (FSIsParentFolder(folder, path)) return true;
    }
    return false;
}

// "/" stands for the session's whole root. Sessions that share a root each get their own rescan.
// The caller holds m_mutex.
void Detector::IssueRescan() {
    for (const auto& w : m_watches) sink_->IssueRescanEvent(w.first, ustring("/"), false);
}

// Turns one record into a change relative to its session's root. 0 means that event is to be
// pushed; -1 means that nothing is left for the caller, though a rescan or an error may have been
// issued on the way. A record that concerns two sessions sends its first half to the sink from
// here and returns the second. expand asks for the folder's contents as well. m_mutex must be
// held.
int Detector::Translate(Detector::Change& event, const char* record, bool& expand) {
    expand = false;
    ustring p1, p2;
    kfs_event_arg_finfo f1, f2;
    uint64_t timestamp;
    if (ParseEventArguments(record, p1, f1, p2, f2, timestamp) != 0) {
        LF_ERROR(kLog, "Fatal: failed to parse file system events");
        return -1;
    }
    const uint32_t word = Read32(record);
    const uint32_t type = word & FSE_TYPE_MASK;
    const bool rename = type == FSE_RENAME;
    const root_info_t* w1 = SearchWatch(p1);
    const root_info_t* w2 = SearchWatch(p2);
    bool movedIn = false;

    if (w1 == nullptr && w2 == nullptr) {
        // Events lost under a folder that holds watched roots: those roots
        // must be rescanned, or their changes are gone for good.
        if ((word & FSE_CONTAINS_DROPPED_EVENTS) && !p1.empty()) {
            // The parent test runs the other way here: with events dropped under "/home", a root
            // "/home/u/docs" is rescanned whole, because the record does not tell what changed
            // inside it.
            for (const auto& w : m_watches) {
                if (FSIsParentFolder(p1, w.second.watch_root)) {
                    LF_NOTE(kLog, "Translate: events dropped under '%s', rescan directory.", p1.c_str());
                    sink_->IssueRescanEvent(w.first, ustring("/"), false);
                }
            }
        }
        LF_DEBUG(kLog, "Translate: skipping out-of-watch events");
        return -1;
    }
    if (w1 != nullptr) {
        // The leading "/" stays: "/home/u/docs/a.txt" under the root "/home/u/docs" becomes
        // "/a.txt".
        event.path = Relative(p1, *w1);
        // A rename whose destination is absent or outside the watches is a removal for this
        // session. Types other than create, delete and rename, such as a change of owner, all
        // become a modification.
        if (p2.empty())
            event.kind = rename ? Change::kRemove
                         : (type == FSE_CREATE_FILE || type == FSE_CREATE_DIR) ? Change::kAdd
                         : type == FSE_DELETE                                   ? Change::kRemove
                                                                                : Change::kModify;
        else if (w2 == nullptr)
            event.kind = rename ? Change::kRemove : Change::kModify;
        else if (rename) {
            event.kind = Change::kRename;
            event.toPath = Relative(p2, *w2);
        } else {
            event.kind = Change::kModify;
        }
    } else {
        // Moved in from outside every watch: the destination is the subject.
        movedIn = true;
        // From here w1 is the session concerned and w2 is null, so the code below treats the
        // record like one with a single path.
        w1 = w2;
        w2 = nullptr;
        event.path = Relative(p2, *w1);
        event.kind = rename ? Change::kAdd : Change::kModify;
        // The file type is read from f1 further down, and the destination's data describes the
        // moved item. When the record has none, f1 stays.
        if (f2.mode != 0) f1 = f2;
    }
    const ustring& subject = movedIn ? p2 : p1;

    // The root itself is not an item to sync, so no change is made of it. Its removal or move away
    // is reported as a missing folder; other records about it, such as new attributes, are
    // ignored.
    if (subject == w1->watch_root) {
        if (!movedIn && (type == FSE_DELETE || rename)) {
            LF_CRIT(kLog, "root watch (%s) is moved", p1.c_str());
            sink_->ReportSessionError(0, w1->sess_id, SessionErrorReporter::kSyncFolderMissing);
        }
        return -1;
    }
    if (IsFromExceptionList(p1) || IsFromExceptionList(p2)) return -1;
    const ustring& workingDir = w1->working_dir;
    // This has to come before the general working-folder test below, which would drop the record
    // without making the folders again.
    if ((subject == workingDir || IsRecycleFolder(subject, workingDir)) &&
        (event.kind == Change::kRename || event.kind == Change::kRemove)) {
        LF_DEBUG(kLog, "Translate: recreating working directory");
        CreateWorkingDirectory(w1->watch_root, workingDir);
        return -1;
    }
    // One path inside is enough, so a file renamed from the working folder to its place under the
    // root makes no event either.
    if (!workingDir.empty() &&
        ((!p1.empty() && FSIsParentFolder(workingDir, p1)) || (!p2.empty() && FSIsParentFolder(workingDir, p2)))) {
        LF_DEBUG(kLog, "skipping working directory events");
        return -1;
    }
    event.fileType = (f1.mode & kModeFolder) ? Change::kFolder : Change::kFile;
    // A folder's move is one record and its contents have none of their own, so they must be
    // listed separately.
    if (movedIn && event.fileType == Change::kFolder) expand = true;

    // The suffix has 17 characters, so 18 asks for at least one more in front of it.
    const bool fork = event.path.length() >= 18 && EndsWith(event.path, kForkSuffix);
    if (word & FSE_CONTAINS_DROPPED_EVENTS) {
        if (fork) {
            LF_WARNING(kLog, "Translate: events dropped for resource fork. (%s).", event.path.c_str());
        } else {
            LF_NOTE(kLog, "Translate: events dropped under '%s', rescan directory.", event.path.c_str());
            // The rescan covers the named path, not the whole root, and takes the place of the
            // change itself.
            sink_->IssueRescanEvent(w1->sess_id, event.path, false);
        }
        return -1;
    }
    if (fork) {
        LF_DEBUG(kLog, "Translate: detect resource fork modification");
        DetectorSession session;
        // The entry's contents are not used; the lookup makes sure that the session is still
        // registered before its inodes are searched.
        if (!sink_->FindSession(w1->sess_id, session)) {
            LF_WARNING(kLog, "can not find registry entry for session %llu ",
                       static_cast<unsigned long long>(w1->sess_id));
            return -1;
        }
        ustring owner;
        // The fork's path is no real item, so the file is looked up by inode, and a result other
        // than 1 drops the record. The change is then reported for the file itself.
        if (sink_->GetPathByInode(w1->sess_id, f1.ino, owner) != 1) {
            LF_INFO(kLog, "Translate: can't find actual path to access resource fork. ino = %llu",
                    static_cast<unsigned long long>(f1.ino));
            return -1;
        }
        event.path = owner;
    }
    event.sessionId = w1->sess_id;
    // Done for records with one watched side: a single path, a move out or a move in.
    if (w2 == nullptr) return 0;

    // An exchange changes both files, possibly in different sessions. For "/a" and "/b", the
    // modification of "/a" is pushed here and that of "/b" is returned to the caller.
    if (!rename) {
        LF_NOTE(kLog, "Translate: exchange event '%s' <-> '%s' caused by exchangedata", p1.c_str(), p2.c_str());
        sink_->PushLocalEvent(EventHandle(MakeEvent(event)));
        event.kind = Change::kModify;
        event.path = Relative(p2, *w2);
        event.sessionId = w2->sess_id;
        return 0;
    }
    // Within one session the change remains a rename, with both paths already set.
    if (w1->sess_id == w2->sess_id) return 0;
    LF_NOTE(kLog, "Translate: rename '%s' <-> '%s' across watch ", p1.c_str(), p2.c_str());
    // Neither session can follow a rename into the other, so it is split: moving "a" of session 1
    // to "b" of session 2 gives the removal of "/a" in 1, pushed now, and the addition of "/b" in
    // 2, returned. The removal is filled in first, as event.path is overwritten below.
    Change removal;
    removal.kind = Change::kRemove;
    removal.sessionId = w1->sess_id;
    removal.path = event.path;
    removal.fileType = event.fileType;
    sink_->PushLocalEvent(EventHandle(MakeEvent(removal)));
    event.kind = Change::kAdd;
    event.path = event.toPath;
    event.toPath.clear();
    event.sessionId = w2->sess_id;
    if (event.fileType == Change::kFolder) expand = true;
    return 0;
}

// True when the path may go on. The filters need the full local and remote paths, built here from
// the session's two roots.
bool Detector::PassFilter(const DetectorSession& session, const ustring& path, bool isFolder) {
    // Appending "/" would leave a trailing slash on both full paths, so the root is used as it
    // stands.
    const bool root = path == ustring("/");
    ustring localPath = root ? session.localRoot : session.localRoot + path;
    ustring serverPath = root ? session.remotePath : session.remotePath + path;
    FilterContext ctx(isFolder, path, ustring(), ustring(), kDetectorServerBuild);
    ctx.m_fullPath.swap(localPath);
    ctx.m_remotePath.swap(serverPath);
    if (session.whiteList != nullptr) ctx.SetWhiteList(*session.whiteList);
    if (session.blackList != nullptr) ctx.SetBlackList(*session.blackList);
    if (session.profileSet != nullptr) ctx.SetProfileSet(*session.profileSet);
    // Any non-zero code blocks here, unlike the common filter below, of which two codes count.
    int code = FilterHelper::TestSystemFilter(ctx);
    if (code != 0) {
        LF_DEBUG(kLog, "path '%s' blacked by system filter in detector (reason: %d)", ctx.m_fullPath.c_str(), code);
        return false;
    }
    // Only the selective-sync folder rules are the detector's to apply; the
    // handlers apply every other rule later.
    code = FilterHelper::TestCommonFilter(ctx);
    if (code == FILTER_COMMON_BLACK_DIR_PREFIX || code == FILTER_COMMON_BLACK_PREFIX) {
        LF_DEBUG(kLog, "path '%s' blacked by common filter in detector (reason: %d)", ctx.m_fullPath.c_str(), code);
        return false;
    }
    return true;
}

bool Detector::ShouldBeFiltered(const Change& event) {
    DetectorSession session;
    if (!sink_->FindSession(event.sessionId, session)) {
        LF_WARNING(kLog, "can not find registry entry for session %llu (event path: '%s')",
                   static_cast<unsigned long long>(event.sessionId), event.path.c_str());
        // Without the session there are no lists to test against, so the event is let through, not
        // dropped.
        return false;
    }
    const bool folder = event.fileType == Change::kFolder;
    // A rename is dropped when both ends are filtered. If just one is, say from a synced folder
    // into an excluded one, the handlers must still see it, or the old item would stay behind.
    if (event.kind == Change::kRename)
        return !PassFilter(session, event.path, folder) && !PassFilter(session, event.toPath, folder);
    return !PassFilter(session, event.path, folder);
}

void Detector::PushEvent(const Change& event, bool expand) {
    // Filtered first, so that no file event is made for a change that is dropped.
    if (ShouldBeFiltered(event)) return;
    if (debug_)
        LF_DEBUG(kLog, "PushEvent: %s at %llu", event.path.c_str(), static_cast<unsigned long long>(event.sessionId));
    // The folder's own event goes first, ahead of the request to list its contents.
    sink_->PushLocalEvent(EventHandle(MakeEvent(event)));
    const bool folder = event.fileType == Change::kFolder;
    // A new folder may have been filled before it was watched, so it is expanded even when
    // Translate did not ask. A renamed folder is expanded at its new path, as the old one is gone.
    if (expand || (folder && event.kind == Change::kAdd))
        sink_->IssueExpandEvent(event.sessionId, event.path);
    else if (folder && event.kind == Change::kRename)
        sink_->IssueExpandEvent(event.sessionId, event.toPath);
}

// Handles the complete records in the buffer and leaves an unfinished tail at its start, with size
// set to match. The lock is held throughout, since Translate keeps pointers into m_watches. The
// sink is therefore called under m_mutex and must not call AddWatch, RemoveWatch or IsLinked on
// this thread: the mutex is not recursive.
void Detector::ProcessEvent(char* data, uint32_t& size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Asked once per batch, so the log level is not looked up again for each record.
    debug_ = DebugEnabled();
    uint32_t off = 0;
    bool handled = false;
    while (off < size) {
        int len = PrintEvent(data + off, size - off, debug_);
        // A record that cannot end inside a full buffer would stall the link
        // for good: it is as bad as an invalid one.
        if (len == 0 && off == 0 && size >= kBufferSize) {
            LF_ERROR(kLog, "record longer than the buffer (%u bytes)", size);
            len = -1;
        }
        // The rest of this record is still to come; ReadEvent appends it behind the tail.
        if (len == 0) break;
        if (len < 0) {
            if (handled) LF_CRIT(kLog, "incorrect parser");
            LF_ERROR(kLog, "cleanup buffer and drop all events");
            // The length of an invalid record is unknown, so the start of the next one cannot be
            // found and the remaining bytes are useless. Records handled before it have already
            // been pushed.
            size = 0;
            // The dropped records are changes nobody will see again.
            LF_NOTE(kLog, "rescan every watched root for the dropped events");
            IssueRescan();
            return;
        }
        const char* record = data + off;
        // This type says that events were lost without telling where, so each session is
        // rescanned.
        if ((Read32(record) & FSE_TYPE_MASK) == FSE_EVENTS_DROPPED) {
            LF_CRIT(kLog, "issue rescan");
            IssueRescan();
        } else {
            Change change;
            bool expand = false;
            if (Translate(change, record, expand) == 0) PushEvent(change, expand);
        }
        handled = true;
        off += static_cast<uint32_t>(len);
    }
    // With 100 bytes of which 80 were handled, the last 20 move to the front and size becomes 20.
    // memmove, because the two ranges may overlap.
    if (off > 0 && off < size) memmove(data, data + off, size - off);
    size -= off;
}
