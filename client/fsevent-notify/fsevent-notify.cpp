// The inotify event source; see fsevent-notify.h.
#include "fsevent-notify.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "watch-log.h"

namespace {

using namespace fsevent_flags;

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool Within(const std::string& root, const std::string& path) {
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The kind bits of an existing entry, or of a gone one from the event's folder bit.
uint32_t KindOf(const std::string& path, bool folder, bool exists) {
    if (folder) return kItemIsDir;
    struct stat st;
    if (exists && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return kItemIsSymlink;
    return kItemIsFile;
}

void DrainEventfd(int fd) {
    uint64_t count;
    while (read(fd, &count, sizeof count) > 0) {
    }
}

}  // namespace

bool FSEventRootNotify::PathOrder::operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

FSEventRootNotify::FSEventRootNotify() = default;

FSEventRootNotify::~FSEventRootNotify() {
    for (int fd : {inotify_fd_, stop_fd_, command_fd_})
        if (fd >= 0) close(fd);
}

int FSEventRootNotify::init() {
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) {
        watch_log(kLogError, "inotify_init1: %s (%d)\n", strerror(errno), errno);
        return -1;
    }
    stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    command_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd_ < 0 || command_fd_ < 0) {
        watch_log(kLogError, "eventfd: %s (%d)\n", strerror(errno), errno);
        return -1;
    }
    return 0;
}

void FSEventRootNotify::stop() {
    uint64_t one = 1;
    if (stop_fd_ >= 0) (void)!write(stop_fd_, &one, sizeof one);
}

void FSEventRootNotify::addRoot(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(command_mutex_);
        commands_.push_back({true, path});
    }
    uint64_t one = 1;
    (void)!write(command_fd_, &one, sizeof one);
}

void FSEventRootNotify::dropRoot(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(command_mutex_);
        commands_.push_back({false, path});
    }
    uint64_t one = 1;
    (void)!write(command_fd_, &one, sizeof one);
}

bool FSEventRootNotify::underRoot(const std::string& path) const {
    for (const auto& root : roots_)
        if (Within(root.first, path)) return true;
    return false;
}

void FSEventRootNotify::applyCommands() {
    std::deque<Command> todo;
    {
        std::lock_guard<std::mutex> lock(command_mutex_);
        todo.swap(commands_);
    }
    for (const Command& c : todo) {
        if (c.add) {
            if (roots_[c.path]++ != 0) continue;
            // Watching a whole file system would use up the user's watches
            // and still miss other mounts: clients register their folders.
            if (c.path == "/") {
                watch_log(kLogError, "not watching '/': register the folders to watch\n");
                continue;
            }
            if (watches_.count(c.path) != 0) continue;  // inside a tree already watched
            watch_log(kLogDebug, "watching '%s'\n", c.path.c_str());
            watchTree(c.path, false);
            watch_log(kLogDebug, "%lu folders watched\n", static_cast<unsigned long>(watches_.size()));
        } else {
            auto it = roots_.find(c.path);
            if (it == roots_.end()) continue;
            if (--it->second > 0) continue;
            roots_.erase(it);
            unwatchTree(c.path);
        }
    }
}

int FSEventRootNotify::addWatch(const std::string& path) {
    // A root may be reached through a link; below it links are not followed.
    const uint32_t follow = roots_.count(path) != 0 ? 0 : IN_DONT_FOLLOW;
    int wd = inotify_add_watch(inotify_fd_, path.c_str(), kMask | follow);
    if (wd < 0) return -errno;
    auto old = paths_.find(wd);
    if (old != paths_.end() && old->second != path) watches_.erase(old->second);
    paths_[wd] = path;
    watches_[path] = wd;
    gone_.erase(wd);
    return wd;
}

bool FSEventRootNotify::watchTree(const std::string& top, bool list) {
    std::vector<std::string> stack{top};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        int wd = addWatch(dir);
        if (wd == -ENOSPC) {
            watch_log(kLogError,
                      "inotify watch limit reached at '%s': changes below it are not seen; raise "
                      "fs.inotify.max_user_watches\n",
                      dir.c_str());
            emitDropped(dir);
            return false;
        }
        if (wd < 0) {
            // A client's own folder has no parent here: the client is told
            // by its registration's answer.
            if (dir == top && !list) {
                watch_log(kLogError, "cannot watch '%s': %s (%d)\n", dir.c_str(), strerror(-wd), -wd);
            } else if (wd == -ENOENT) {
                // Removed (its parent reports that) or renamed: the rename
                // still to be read watches it under its new name.
                unwatched_.insert(dir);
            } else if (wd != -ENOTDIR) {
                // Still there but unwatched: its changes would go unseen, so
                // the client rescans it.
                watch_log(kLogError, "inotify_add_watch(%s): %s (%d)\n", dir.c_str(), strerror(-wd), -wd);
                emitDropped(dir);
            }
            continue;
        }
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) {
            // Renamed between its watch and its listing: the watch follows
            // the rename, and the listing is made under the new name.
            if (errno == ENOENT) unwatched_.insert(dir);
            else if (errno != ENOTDIR)
                watch_log(kLogError, "opendir(%s): %s (%d)\n", dir.c_str(), strerror(errno), errno);
            continue;
        }
        std::vector<std::string> folders;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            std::string path = dir + "/" + e->d_name;
            bool folder = e->d_type == DT_DIR;
            bool link = e->d_type == DT_LNK;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                if (lstat(path.c_str(), &st) != 0) continue;
                folder = S_ISDIR(st.st_mode);
                link = S_ISLNK(st.st_mode);
            }
            if (list) emit(kItemCreated | (folder ? kItemIsDir : link ? kItemIsSymlink : kItemIsFile), path);
            if (folder) folders.push_back(std::move(path));
        }
        closedir(d);
        // Depth first, in listing order.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.push_back(std::move(*it));
    }
    return true;
}

void FSEventRootNotify::unwatchTree(const std::string& top) {
    auto it = watches_.lower_bound(top);
    while (it != watches_.end() && Within(top, it->first)) {
        if (underRoot(it->first)) {
            ++it;
            continue;
        }
        inotify_rm_watch(inotify_fd_, it->second);
        paths_.erase(it->second);
        gone_.erase(it->second);
        it = watches_.erase(it);
    }
}

void FSEventRootNotify::renameTree(const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, int>> moved;
    auto it = watches_.lower_bound(from);
    while (it != watches_.end() && Within(from, it->first)) {
        moved.emplace_back(to + it->first.substr(from.size()), it->second);
        it = watches_.erase(it);
    }
    for (auto& m : moved) {
        paths_[m.second] = m.first;
        watches_[m.first] = m.second;
    }
}

void FSEventRootNotify::watchRenamed(const std::string& from, const std::string& to) {
    std::vector<std::string> found;
    for (auto it = unwatched_.lower_bound(from); it != unwatched_.end() && Within(from, *it);) {
        found.push_back(to + it->substr(from.size()));
        it = unwatched_.erase(it);
    }
    // A folder whose own watch was made and moved along is listed again too.
    for (const std::string& dir : found) watchTree(dir, true);
}

void FSEventRootNotify::forgetUnwatched(const std::string& path) {
    auto it = unwatched_.lower_bound(path);
    while (it != unwatched_.end() && Within(path, *it)) it = unwatched_.erase(it);
}

void FSEventRootNotify::emit(uint32_t flags, const std::string& path, uint64_t id, FSEvent::Half half) {
    if (handler_ == nullptr) return;
    FSEvent event;
    event.flags = flags;
    event.time = now_;
    event.path = path;
    event.id = id;
    event.half = half;
    handler_->handle(event);
}

void FSEventRootNotify::emitDropped(const std::string& path) { emit(kKernelDropped, path); }

void FSEventRootNotify::expireMove(bool force) {
    if (move_pending_ && (force || NowMs() >= move_.deadline_ms)) {
        // Moved out of every watched tree: its watches would report under a
        // stale path. That path still reads as inside the root it left, so
        // the roots keep none of them.
        forgetUnwatched(move_.path);
        if (move_.folder) {
            std::map<std::string, int> keep;
            keep.swap(roots_);
            unwatchTree(move_.path);
            roots_.swap(keep);
        }
        move_pending_ = false;
    }
}

void FSEventRootNotify::handleOne(uint32_t wd, uint32_t mask, uint32_t cookie, const char* name, int64_t nowMs) {
    if (mask & IN_Q_OVERFLOW) {
        watch_log(kLogError, "inotify queue overflow: events were lost\n");
        emitDropped("/");
        return;
    }
    auto found = paths_.find(static_cast<int>(wd));
    if (found == paths_.end()) return;  // a watch already taken down
    const std::string dir = found->second;
    if (mask & IN_IGNORED) {
        if (!gone_.count(static_cast<int>(wd))) {
            watch_log(kLogError, "watch of '%s' lost\n", dir.c_str());
            emitDropped(dir);
        }
        paths_.erase(found);
        auto w = watches_.find(dir);
        if (w != watches_.end() && w->second == static_cast<int>(wd)) watches_.erase(w);
        gone_.erase(static_cast<int>(wd));
        return;
    }
    const bool folder = (mask & IN_ISDIR) != 0;
    const std::string path = name[0] != '\0' ? dir + "/" + name : dir;
    if (move_pending_ && !((mask & IN_MOVED_TO) && cookie == move_.cookie)) expireMove(true);

    if (mask & IN_CREATE) {
        emit(kItemCreated | KindOf(path, folder, true), path);
        if (folder) watchTree(path, true);
    } else if (mask & IN_DELETE) {
        dirty_.erase(path);
        if (folder) forgetUnwatched(path);
        emit(kItemRemoved | KindOf(path, folder, false), path);
    } else if (mask & IN_MOVED_FROM) {
        dirty_.erase(path);
        emit(kItemRenamed | KindOf(path, folder, false), path, cookie, FSEvent::kRenameFrom);
        move_ = {cookie, path, folder, nowMs + kRenameWaitMs};
        move_pending_ = true;
    } else if (mask & IN_MOVED_TO) {
        const bool renamed = move_pending_ && move_.folder;
        if (renamed) renameTree(move_.path, path);
        else if (!move_pending_ && folder) watchTree(path, false);  // moved in: the engine lists it itself
        move_pending_ = false;
        emit(kItemRenamed | KindOf(path, folder, true), path, cookie, FSEvent::kRenameTo);
        // After the rename's record, so that what is listed is under a
        // name the client knows.
        if (renamed) watchRenamed(move_.path, path);
    } else if (mask & IN_MODIFY) {
        // One record when a write starts and one when it is closed, so a
        // long copy is not reported at every write; a file that stays open
        // (a log) is reported again now and then.
        auto it = dirty_.find(path);
        if (it == dirty_.end() || nowMs - it->second >= kRewriteReportMs) {
            dirty_[path] = nowMs;
            emit(kItemModified | kItemIsFile, path);
        }
    } else if (mask & IN_CLOSE_WRITE) {
        dirty_.erase(path);
        emit(kItemModified | kItemIsFile, path);
    } else if ((mask & IN_ATTRIB) && name[0] == '\0' && !roots_.count(dir)) {
        // A folder's own watch repeats what its parent's reported with its name.
    } else if (mask & IN_ATTRIB) {
        emit(kItemChangeOwner | KindOf(path, folder, true), path);
    } else if (mask & IN_DELETE_SELF) {
        gone_[static_cast<int>(wd)] = true;
        if (roots_.count(dir)) emit(kItemRemoved | kItemIsDir, dir);
    } else if (mask & IN_MOVE_SELF) {
        if (roots_.count(dir)) {
            emit(kItemRemoved | kItemIsDir, dir);
            std::map<std::string, int> keep;
            keep.swap(roots_);
            unwatchTree(dir);
            roots_.swap(keep);
        }
    } else if (mask & IN_UNMOUNT) {
        watch_log(kLogError, "'%s' was unmounted\n", dir.c_str());
        emitDropped(dir);
    }
}

long FSEventRootNotify::readEvents() {
    alignas(struct inotify_event) char buf[64 * 1024];
    long total = 0;
    for (;;) {
        ssize_t n = read(inotify_fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return total;
            watch_log(kLogError, "read: %s (%d)\n", strerror(errno), errno);
            return -1;
        }
        total += n;
        now_ = time(nullptr);
        const int64_t nowMs = NowMs();
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + off);
            handleOne(static_cast<uint32_t>(e->wd), e->mask, e->cookie, e->len ? e->name : "", nowMs);
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        }
    }
}

long FSEventRootNotify::gatherEvents() {
    // While events keep coming they are gathered a millisecond at a time, so
    // that the dispatcher wakes and each client is sent once per gathering,
    // not once per event; what was gathered goes out at least every
    // kGatherMs. An idle source still sleeps with no time-out.
    int64_t since = NowMs();
    for (;;) {
        long got = readEvents();
        if (got <= 0) {
            if (handler_ != nullptr) handler_->endBatch();
            return got;
        }
        if (NowMs() - since >= kGatherMs) {
            if (handler_ != nullptr) handler_->endBatch();
            since = NowMs();
        }
        struct pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {command_fd_, POLLIN, 0}};
        if (poll(fds, 2, 1) != 0) {
            if (handler_ != nullptr) handler_->endBatch();
            return 0;
        }
    }
}

int FSEventRootNotify::run() {
    int result = 0;
    for (;;) {
        int timeout = -1;
        if (move_pending_ || (handler_ != nullptr && handler_->pending()))
            timeout = static_cast<int>(std::max<int64_t>(0, move_.deadline_ms - NowMs()));
        struct pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {command_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        int n = poll(fds, 3, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            watch_log(kLogError, "poll: %s (%d)\n", strerror(errno), errno);
            result = -1;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents) {
            DrainEventfd(command_fd_);
            applyCommands();
            if (handler_ != nullptr) handler_->endBatch();
        }
        if (fds[2].revents && gatherEvents() < 0) {
            result = -1;
            break;
        }
        if (n == 0 || (timeout >= 0 && NowMs() >= move_.deadline_ms)) {
            expireMove(false);
            if (handler_ != nullptr && !move_pending_) handler_->flush();
            if (handler_ != nullptr) handler_->endBatch();
        }
    }
    // A half still waiting is delivered, not lost with the daemon.
    expireMove(true);
    if (handler_ != nullptr) {
        handler_->flush();
        handler_->endBatch();
    }
    return result;
}
