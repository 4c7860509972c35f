// The daemon's process, threads and event loops; see watch-daemon.h.
#include "watch-daemon.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "client-registry.h"
#include "fsevent-notify.h"
#include "fsevent-translater.h"
#include "os-version.h"
#include "record-stream.h"
#include "registration.h"
#include "shared-buffer.h"
#include "watch-barrier.h"
#include "watch-log.h"

namespace {

constexpr uint32_t kBufferSize = 0x20000;
// Room for the largest output of one event: two records of 4095-byte paths.
constexpr uint32_t kLeastFree = 16384;
constexpr int kRegistrationWaitMs = 300;

// Set by SIGINT and SIGTERM: the source and the accept thread end. Lock-free
// atomics: written by a signal handler, read by every thread.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
// Set by the main routine once the source has ended: the dispatcher ends
// after delivering what the source committed last.
std::atomic<bool> g_dispatch_stop{false};
int g_stop_fd = -1;
shared_buffer g_buffer;
barrier g_barrier;
ClientRegistry* g_registry = nullptr;
FSEventRootNotify* g_notify = nullptr;

struct Options {
    std::string socket_path;
    std::string pid_path;
    std::string replay;
    int replay_clients = 1;
};

bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string HomeFolder() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return "";
    return found->pw_dir;
}

void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A start-up failure: to the system log and, while still attached, standard error.
void Fail(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    watch_log(kLogError, "%s", text);
    fprintf(stderr, "loftra-watch: %s", text);
}

void WriteStop() {
    uint64_t one = 1;
    if (g_stop_fd >= 0) (void)!write(g_stop_fd, &one, sizeof one);
}

void signal_handler(int) {
    g_stop = true;
    WriteStop();
    if (g_notify != nullptr) g_notify->stop();
}

void increase_log_level(int) { g_log_level.fetch_add(1); }

void decrease_log_level(int) {
    int level = g_log_level.load();
    while (level > 0 && !g_log_level.compare_exchange_weak(level, level - 1)) {
    }
}

// Commits translated events into the ring buffer.
class EventHandler : public FSEventHandler {
public:
    int handle(const FSEvent& event) override {
        char* span;
        uint32_t len;
        if (!take(span, len)) return -1;
        int n = translater_.handleEvent(event, span, len);
        if (n < 0) {
            // A path too long to frame: the engine must not miss the change.
            watch_log(kLogError, "write event failed, error code = %d\n", n);
            std::string dropped = DroppedRecord("/");
            memcpy(span, dropped.data(), dropped.size());
            n = static_cast<int>(dropped.size());
        }
        commit(n);
        return n;
    }
    int flush() override {
        if (!translater_.hasCache()) return 0;
        char* span;
        uint32_t len;
        if (!take(span, len)) {
            translater_.dropCache();
            return -1;
        }
        int n = translater_.flushCache(span, len);
        commit(n);
        return n;
    }
    bool pending() const override { return translater_.hasCache(); }
    void endBatch() override {
        if (!committed_) return;
        committed_ = false;
        barrier_signal(&g_barrier);
    }

private:
    // Waits for room; once stopping, takes what there is or gives up.
    bool take(char*& span, uint32_t& len) {
        shared_buffer_peek_free(&g_buffer, &span, &len);
        if (len >= kLeastFree) return true;
        endBatch();  // the dispatcher makes the room
        while (!shared_buffer_wait_free(&g_buffer, kLeastFree, 100, &span, &len))
            if (g_stop) return false;
        return true;
    }
    void commit(int n) {
        if (n <= 0) return;
        shared_buffer_increase(&g_buffer, static_cast<uint32_t>(n));
        committed_ = true;
    }
    KFSEventTranslater translater_;
    bool committed_ = false;
};

void WaitForStop() {
    struct pollfd p = {g_stop_fd, POLLIN, 0};
    while (!g_stop && poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// Checks a recorded stream: every record whole and small enough for the
// ring's least free span. The byte at which it is not, or -1.
long CheckRecords(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        long n = kfs::RecordLength(data.data() + off, data.size() - off);
        if (n <= 0 || static_cast<size_t>(n) > kLeastFree) return static_cast<long>(off);
        off += static_cast<size_t>(n);
    }
    return -1;
}

// The replay plays at most this many bytes a millisecond (16 MB/s, a very
// busy kernel): a recorded stream comes at the pace of real events, not
// of memcpy, so a client that reads keeps up and one that does not falls behind.
constexpr uint32_t kReplayBytesPerMs = kLeastFree;

int replay_loop(const std::string& data, int clients) {
    struct pollfd p = {g_stop_fd, POLLIN, 0};
    while (!g_stop && g_registry->count() < clients) poll(&p, 1, 20);
    size_t off = 0;
    while (!g_stop && off < data.size()) {
        char* span;
        uint32_t len;
        if (!shared_buffer_wait_free(&g_buffer, kLeastFree, 100, &span, &len)) continue;
        if (off > 0) poll(&p, 1, 1);
        len = std::min(len, kReplayBytesPerMs);
        size_t take = 0;
        while (off + take < data.size()) {
            long n = kfs::RecordLength(data.data() + off + take, data.size() - off - take);
            if (take + static_cast<size_t>(n) > len) break;
            take += static_cast<size_t>(n);
        }
        memcpy(span, data.data() + off, take);
        shared_buffer_increase(&g_buffer, static_cast<uint32_t>(take));
        barrier_signal(&g_barrier);
        off += take;
    }
    watch_log(kLogDebug, "replay done: %lu bytes\n", static_cast<unsigned long>(off));
    WaitForStop();
    return 0;
}

int main_loop(const Options& options, const std::string& replay) {
    int major = 0, minor = 0, bugfix = 0;
    GetKernelVersion(major, minor, bugfix);
    watch_log(kLogDebug, "kernel version is %d, %d, %d\n", major, minor, bugfix);
    if (!options.replay.empty()) return replay_loop(replay, options.replay_clients);
    EventHandler handler;
    g_notify->setHandler(&handler);
    watch_log(kLogDebug, "main thread starts receiving events\n");
    int rc = g_notify->run();
    g_notify->setHandler(nullptr);
    watch_log(kLogDebug, "main thread down\n");
    return rc;
}

// The first message of a new connection, within kRegistrationWaitMs.
bool ReadRegistration(int conn, Registration& reg, std::string& rest) {
    std::string in;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = kRegistrationWaitMs - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
        struct pollfd p = {conn, POLLIN, 0};
        int n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (n == 0) {
            watch_log(kLogError, "select: socket (%d) timeout\n", conn);
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            watch_log(kLogError, "select: %s (%d)\n", strerror(errno), errno);
            return false;
        }
        char buf[8 + kMaxRegistrationPath];
        ssize_t got = recv(conn, buf, sizeof buf, MSG_DONTWAIT);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            watch_log(kLogError, "recv(watch): %s (%d)\n", got == 0 ? "connection closed" : strerror(errno),
                      got == 0 ? 0 : errno);
            return false;
        }
        in.append(buf, static_cast<size_t>(got));
        size_t used = 0;
        unsigned long length = 0;
        switch (ParseRegistration(in.data(), in.size(), reg, used, length)) {
            case ParseStatus::kIncomplete:
                continue;
            case ParseStatus::kTooLong:
                watch_log(kLogError, "invalid parameter (length = %lu)\n", length);
                return false;
            case ParseStatus::kBadPath:
                watch_log(kLogError, "invalid watch path: not absolute\n");
                return false;
            case ParseStatus::kDone:
                if (reg.drop) {
                    watch_log(kLogError, "invalid parameter (length = %lu)\n", static_cast<unsigned long>(kDropRoot));
                    return false;
                }
                rest = in.substr(used);
                return true;
        }
    }
}

void* accept_thread(void* arg) {
    const int listen_fd = *static_cast<int*>(arg);
    watch_log(kLogDebug, "accept thread up\n");
    watch_log(kLogDebug, "accept thread starts accepting clients\n");
    while (!g_stop) {
        struct pollfd fds[2] = {{listen_fd, POLLIN, 0}, {g_stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno != EINTR) watch_log(kLogError, "select(socket_fd): %s (%d)\n", strerror(errno), errno);
            continue;
        }
        if (fds[1].revents) break;
        int conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            watch_log(kLogError, "accept: %s (%d)\n", strerror(errno), errno);
            continue;
        }
        watch_log(kLogDebug, "receiving request\n");
        // Every change under the user's folders passes here: same user only.
        struct ucred cred;
        socklen_t cred_len = sizeof cred;
        if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0 || cred.uid != geteuid()) {
            watch_log(kLogError, "client (pid %d) of user %d refused: only user %d is served\n",
                      cred_len == sizeof cred ? static_cast<int>(cred.pid) : -1,
                      cred_len == sizeof cred ? static_cast<int>(cred.uid) : -1, static_cast<int>(geteuid()));
            close(conn);
            continue;
        }
        Registration reg;
        std::string rest;
        if (!ReadRegistration(conn, reg, rest)) {
            close(conn);
            continue;
        }
        int flags = fcntl(conn, F_GETFL);
        if (flags < 0 || fcntl(conn, F_SETFL, flags | O_NONBLOCK) != 0) {
            watch_log(kLogError, "fcntl: %s (%d)\n", strerror(errno), errno);
            close(conn);
            continue;
        }
        if (g_registry->add(conn, reg.pid, reg.path, rest) != 0) {
            watch_log(kLogDebug, "client (%d) was rejected\n", static_cast<int>(reg.pid));
            close(conn);
            continue;
        }
        watch_log(kLogDebug, "client (%d) was accepted\n", static_cast<int>(reg.pid));
        barrier_signal(&g_barrier);  // the dispatcher waits for its socket too
    }
    watch_log(kLogDebug, "accept thread down\n");
    return nullptr;
}

void DispatchPending() {
    // Two passes empty both halves of a wrapped buffer.
    for (int pass = 0; pass < 2; ++pass) {
        char* data;
        uint32_t len;
        shared_buffer_peek(&g_buffer, &data, &len);
        if (len == 0) continue;
        g_registry->enqueue(data, len);
        watch_log(kLogDebug, "dispatch %lu bytes from shared buffer\n", static_cast<unsigned long>(len));
        shared_buffer_drop(&g_buffer, len);
    }
    g_registry->flush();
}

void* dispatch_thread(void*) {
    watch_log(kLogDebug, "dispatch thread up\n");
    std::vector<struct pollfd> fds;
    while (!g_dispatch_stop) {
        fds.assign(1, {g_barrier.fd, POLLIN, 0});
        g_registry->pollSet(fds);
        int n = poll(fds.data(), fds.size(), g_registry->timeoutMs());
        if (n < 0) {
            if (errno != EINTR) watch_log(kLogError, "poll: %s (%d)\n", strerror(errno), errno);
            continue;
        }
        if (fds[0].revents) {
            barrier_wait(&g_barrier);
            DispatchPending();
        }
        g_registry->service(fds, 1);
    }
    DispatchPending();
    watch_log(kLogDebug, "dispatch thread down\n");
    return nullptr;
}

const char kUsage[] = "usage: loftra-watch [--socket PATH] [--pid-file PATH] [--replay FILE [--replay-clients N]]";

// 0: run; 1: the help was asked for and printed; -1: a bad option (said).
int ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printf("%s\n", kUsage);
            return 1;
        }
        auto value = [&](std::string& out) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            out = argv[++i];
            return true;
        };
        std::string number;
        if (arg == "--socket" ? value(options.socket_path)
            : arg == "--pid-file" ? value(options.pid_path)
            : arg == "--replay" ? value(options.replay)
                                : false)
            continue;
        if (arg == "--replay-clients" && value(number)) {
            char* end = nullptr;
            long n = strtol(number.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > ClientRegistry::kSlots) {
                fprintf(stderr, "loftra-watch: --replay-clients must be 1 to %d, not '%s'\n", ClientRegistry::kSlots,
                        number.c_str());
                return -1;
            }
            options.replay_clients = static_cast<int>(n);
            continue;
        }
        fprintf(stderr, "loftra-watch: bad option '%s'; %s\n", arg.c_str(), kUsage);
        return -1;
    }
    if (options.socket_path.empty() || options.pid_path.empty()) {
        std::string folder = DefaultRunFolder();
        if (folder.empty()) {
            fprintf(stderr, "loftra-watch: no private runtime folder; give --socket and --pid-file\n");
            return -1;
        }
        if (options.socket_path.empty()) options.socket_path = folder + "/" + kSocketName;
        if (options.pid_path.empty()) options.pid_path = folder + "/" + kPidFileName;
    }
    return 0;
}

bool ReadFile(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

void CloseDescriptors() {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    struct rlimit limit;
    long last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<long>(limit.rlim_cur)
                    : 1024;
    for (long fd = 3; fd < last && fd < 65536; ++fd) close(static_cast<int>(fd));
}

// The listening socket at path, 0600, and the file it made there (dev,
// ino); -1 after a message.
int OpenSocket(const std::string& path, dev_t& dev, ino_t& ino) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        Fail("socket path '%s' is longer than %lu bytes\n", path.c_str(),
             static_cast<unsigned long>(sizeof addr.sun_path - 1));
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size());
    // A leftover of a daemon that ended without cleaning up: the lock beside
    // the socket, which this process holds, says none runs.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const char* step = "socket";
    bool bound = false;
    if (fd >= 0) {
        step = "bind";
        bound = bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
        struct stat st;
        if (bound) {
            step = "listen";
            if (listen(fd, 256) == 0) {
                step = "chmod";
                if (chmod(path.c_str(), 0600) == 0) {
                    step = "stat";
                    if (lstat(path.c_str(), &st) == 0) {
                        dev = st.st_dev;
                        ino = st.st_ino;
                        return fd;
                    }
                }
            }
        }
    }
    int err = errno;
    Fail("%s: %s (%d)\n", step, strerror(err), err);
    Fail("failed to open domain socket '%s'.\n", path.c_str());
    if (fd >= 0) close(fd);
    if (bound) unlink(path.c_str());
    return -1;
}

// A file of the daemon's held under an exclusive lock for its life: the pid
// file, and the lock beside the socket.
struct HeldFile {
    std::string path;
    int fd = -1;
    bool created = false;  // this process made it: a failed start removes it
    dev_t dev = 0;
    ino_t ino = 0;
};

enum class LockResult { kHeld, kTaken, kFailed };

// The pid written in a held file, 0 when it holds none yet.
int PidIn(int fd) {
    char text[32] = {0};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? atoi(text) : 0;
}

// Opens (or makes) and locks the file at file.path. kTaken: another daemon
// holds it, its pid in `holder`. A daemon removes its files at its stop
// while holding their lock; a file locked after that is no longer at the
// path, and the lock is taken again on the one there.
LockResult HoldFile(HeldFile& file, int& holder) {
    for (;;) {
        file.created = true;
        file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file.fd < 0 && errno == EEXIST) {
            file.created = false;
            file.fd = open(file.path.c_str(), O_RDWR | O_CLOEXEC);
            if (file.fd < 0 && errno == ENOENT) continue;
        }
        if (file.fd < 0) {
            Fail("open(%s): %s (%d)\n", file.path.c_str(), strerror(errno), errno);
            return LockResult::kFailed;
        }
        if (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) holder = PidIn(file.fd);
            else Fail("flock(%s): %s (%d)\n", file.path.c_str(), strerror(err), err);
            close(file.fd);
            file.fd = -1;
            return err == EWOULDBLOCK ? LockResult::kTaken : LockResult::kFailed;
        }
        struct stat held, there;
        if (fstat(file.fd, &held) != 0) {
            Fail("fstat(%s): %s (%d)\n", file.path.c_str(), strerror(errno), errno);
            close(file.fd);
            file.fd = -1;
            return LockResult::kFailed;
        }
        if (stat(file.path.c_str(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino) {
            file.dev = held.st_dev;
            file.ino = held.st_ino;
            return LockResult::kHeld;
        }
        close(file.fd);
        file.fd = -1;
    }
}

// True when the path still names the file at (dev, ino): another program's
// file put in its place is not the daemon's to remove.
bool StillAt(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Writes the daemon's pid into a held file; false with errno.
bool WritePid(const HeldFile& file) {
    char text[32];
    int len = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    return ftruncate(file.fd, 0) == 0 && pwrite(file.fd, text, len, 0) == len && fchmod(file.fd, 0644) == 0;
}

bool InstallSignals() {
    struct {
        int sig;
        void (*handler)(int);
        const char* name;
    } table[] = {{SIGPIPE, SIG_IGN, "SIGPIPE"},
                 {SIGINT, signal_handler, "SIGINT"},
                 {SIGTERM, signal_handler, "SIGTERM"},
                 {SIGUSR1, increase_log_level, "SIGUSR1"},
                 {SIGUSR2, decrease_log_level, "SIGUSR2"}};
    for (const auto& entry : table) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = entry.handler;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (sigaction(entry.sig, &sa, nullptr) != 0) {
            watch_log(kLogError, "signal(%s): %s (%d)\n", entry.name, strerror(errno), errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string DefaultRunFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsPrivateFolder(runtime)) return runtime;
    std::string user_run = "/run/user/" + std::to_string(geteuid());
    if (IsPrivateFolder(user_run)) return user_run;
    std::string home = HomeFolder();
    if (home.empty()) return "";
    std::string data = home + "/.Loftra";
    std::string run = data + "/run";
    if (mkdir(data.c_str(), 0700) != 0 && errno != EEXIST) return "";
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) return "";
    // Ours, and nobody else's to enter.
    struct stat st;
    if (lstat(run.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return "";
    if ((st.st_mode & 077) != 0 && chmod(run.c_str(), 0700) != 0) return "";
    return run;
}

int watch_main(int argc, char** argv) {
    openlog("loftra-watch", LOG_PID, LOG_DAEMON);
    Options options;
    const int parsed = ParseOptions(argc, argv, options);
    if (parsed != 0) return parsed > 0 ? 0 : 2;

    CloseDescriptors();
    umask(077);

    // One daemon per pid file and one per socket: each lock is held for the
    // daemon's life, so a stale file never stops a start and a live daemon
    // always does. The socket's lock is a file beside it, since two daemons
    // may be given one socket under two pid files.
    HeldFile pid_file, socket_lock;
    pid_file.path = options.pid_path;
    socket_lock.path = options.socket_path + kSocketLockSuffix;
    int listen_fd = -1;
    dev_t socket_dev = 0;
    ino_t socket_ino = 0;
    bool pid_written = false;
    // A failed start removes what it made, and a pid file it emptied.
    auto give_up = [&] {
        if (listen_fd >= 0) {
            close(listen_fd);
            if (StillAt(options.socket_path, socket_dev, socket_ino)) unlink(options.socket_path.c_str());
        }
        for (HeldFile* file : {&socket_lock, &pid_file}) {
            if (file->fd < 0) continue;
            if ((file->created || (file == &pid_file && pid_written)) && StillAt(file->path, file->dev, file->ino))
                unlink(file->path.c_str());
            close(file->fd);
        }
        return -1;
    };
    int holder = 0;
    switch (HoldFile(pid_file, holder)) {
        case LockResult::kHeld:
            break;
        case LockResult::kTaken:
            Fail("daemon is already running (pid = %d)\n", holder);
            return -1;
        case LockResult::kFailed:
            return -1;
    }
    switch (HoldFile(socket_lock, holder)) {
        case LockResult::kHeld:
            break;
        case LockResult::kTaken:
            Fail("daemon is already running on socket '%s' (pid = %d)\n", options.socket_path.c_str(), holder);
            return give_up();
        case LockResult::kFailed:
            return give_up();
    }
    std::string replay;
    if (!options.replay.empty()) {
        if (!ReadFile(options.replay, replay)) {
            Fail("replay file '%s': %s (%d)\n", options.replay.c_str(), strerror(errno), errno);
            return give_up();
        }
        long bad = CheckRecords(replay);
        if (bad >= 0) {
            Fail("replay file '%s' holds no whole record at byte %ld\n", options.replay.c_str(), bad);
            return give_up();
        }
    }
    std::unique_ptr<FSEventRootNotify> notify;
    if (options.replay.empty()) {
        int major = 0, minor = 0, bugfix = 0;
        if (GetKernelVersion(major, minor, bugfix) == 0 && !KernelHasInotify(major, minor, bugfix)) {
            Fail("kernel %d.%d.%d has no usable inotify (2.6.36 or newer needed)\n", major, minor, bugfix);
            return give_up();
        }
        notify.reset(new FSEventRootNotify());
        if (notify->init() != 0) {
            Fail("failed to start the inotify event source.\n");
            return give_up();
        }
    }
    listen_fd = OpenSocket(options.socket_path, socket_dev, socket_ino);
    if (listen_fd < 0) return give_up();
    if (daemon(0, 0) != 0) {
        Fail("loftra-watch failed to become daemon (%d)\n", errno);
        return give_up();
    }
    g_stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pid_written = true;
    if (!InstallSignals() || g_stop_fd < 0 || !WritePid(pid_file) || !WritePid(socket_lock)) {
        watch_log(kLogError, "cannot start: pid file '%s': %s (%d)\n", options.pid_path.c_str(), strerror(errno),
                  errno);
        if (g_stop_fd >= 0) close(g_stop_fd);
        g_stop_fd = -1;
        return give_up();
    }

    int result = 0;
    ClientRegistry registry;
    g_registry = &registry;
    g_notify = notify.get();
    if (g_notify != nullptr)
        registry.setRootListener([](bool add, const std::string& root) {
            if (add)
                g_notify->addRoot(root);
            else
                g_notify->dropRoot(root);
        });
    if (shared_buffer_init(&g_buffer, kBufferSize) != 0 || barrier_init(&g_barrier) != 0) result = -1;

    pthread_t accepter, dispatcher;
    bool accepting = false, dispatching = false;
    if (result == 0) {
        int rc = pthread_create(&accepter, nullptr, accept_thread, &listen_fd);
        if (rc != 0)
            watch_log(kLogError, "pthread_create(accept_thread): %s (%d)\n", strerror(rc), rc);
        accepting = rc == 0;
        if (accepting) {
            rc = pthread_create(&dispatcher, nullptr, dispatch_thread, nullptr);
            if (rc != 0) watch_log(kLogError, "pthread_create(dispatch_thread): %s (%d)\n", strerror(rc), rc);
            dispatching = rc == 0;
        }
        result = accepting && dispatching ? 0 : -1;
    }
    if (result == 0) {
        watch_log(kLogDebug, "main thread up\n");
        if (main_loop(options, replay) < 0) {
            watch_log(kLogError, "event loop failed.\n");
            result = -1;
        }
    }

    // Shut down: the threads end, then the files go.
    g_stop = true;
    WriteStop();
    g_dispatch_stop = true;
    if (g_barrier.fd >= 0) barrier_signal(&g_barrier);
    if (accepting) pthread_join(accepter, nullptr);
    if (dispatching) pthread_join(dispatcher, nullptr);
    close(listen_fd);
    // Only the daemon's own: a socket or pid file put in their place since
    // belongs to someone else.
    if (StillAt(options.socket_path, socket_dev, socket_ino)) unlink(options.socket_path.c_str());
    for (HeldFile* file : {&socket_lock, &pid_file}) {
        if (StillAt(file->path, file->dev, file->ino)) unlink(file->path.c_str());
        close(file->fd);
    }
    g_registry = nullptr;
    registry.clear();
    g_notify = nullptr;
    notify.reset();
    if (g_buffer.data != nullptr) shared_buffer_destroy(&g_buffer);
    barrier_destroy(&g_barrier);
    close(g_stop_fd);
    g_stop_fd = -1;
    watch_log(kLogDebug, "loftra-watch ends (%d)\n", result);
    return result;
}
