// Clients and delivery; see client-registry.h.
#include "client-registry.h"

#include <errno.h>
#include <string.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "fsevent-translater.h"
#include "record-stream.h"
#include "registration.h"
#include "watch-log.h"

namespace {

// Monotonic time, so that setting the system clock does not move a close deadline.
int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Folders overlap when one holds the other.
bool Overlaps(const std::string& a, const std::string& b) { return PathWithin(a, b) || PathWithin(b, a); }

// Past this many sent bytes the sent records are cut off the queue's front.
constexpr size_t kCompactAt = 256 * 1024;

}  // namespace

// The buffer is sized exactly: "/" needs 36 bytes. A path too long to frame gives an empty string,
// not a broken record.
std::string DroppedRecord(const std::string& path) {
    FSEvent event;
    event.flags = fsevent_flags::kKernelDropped;
    event.time = time(nullptr);
    event.path = path;
    std::string out(KFSEventTranslater::recordSize(path.size()), '\0');
    KFSEventTranslater translater;
    int n = translater.writeEvent(event, &out[0], out.size());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

ClientRegistry::ClientRegistry(size_t queueLimit, int closeWaitMs) : limit_(queueLimit), closeWaitMs_(closeWaitMs) {}

ClientRegistry::~ClientRegistry() { clear(); }

int ClientRegistry::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// The sent bytes that compact has not cut off yet are not counted.
size_t ClientRegistry::queued(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[slot].out.size() - slots_[slot].sent;
}

// On 0 the registry owns the socket, even if readFrom has already closed it; on -1 the caller
// still owns it.
int ClientRegistry::add(int sock, int32_t pid, const std::string& root, const std::string& more) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kSlots) return -1;
    for (Client& c : slots_) {
        if (c.sock >= 0) continue;
        c = Client();
        c.sock = sock;
        c.pid = pid;
        if (!root.empty()) addRoot(c, root);
        // Counted before readFrom, which may remove the client and count it down again.
        ++count_;
        c.in = more;
        // These bytes have already left the socket, so poll would not report them; a whole message
        // among them must be handled now.
        if (!c.in.empty()) readFrom(c);
        return 0;
    }
    return -1;
}

// A folder the client already has is ignored, so the listener hears one add per client and folder,
// matched by one drop in dropRoot or remove. Two clients on the same folder give two adds. The
// listener runs with the mutex held and must not call back into the registry's locking methods.
void ClientRegistry::addRoot(Client& c, const std::string& root) {
    for (const std::string& r : c.roots)
        if (r == root) return;
    c.roots.push_back(root);
    if (listener_) listener_(true, root);
}

// Dropping a folder the client does not have does nothing, so the listener's adds and drops stay
// balanced.
void ClientRegistry::dropRoot(Client& c, const std::string& root) {
    for (auto it = c.roots.begin(); it != c.roots.end(); ++it) {
        if (*it != root) continue;
        c.roots.erase(it);
        if (listener_) listener_(false, root);
        return;
    }
}

// Needs the mutex held. Resetting the slot sets sock to -1, which marks it free for add; a caller
// that goes on must check sock before it uses the client again.
void ClientRegistry::remove(Client& c) {
    for (const std::string& r : c.roots)
        if (listener_) listener_(false, r);
    shutdown(c.sock, SHUT_RDWR);
    close(c.sock);
    c = Client();
    --count_;
}

void ClientRegistry::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Client& c : slots_)
        if (c.sock >= 0) remove(c);
}

bool ClientRegistry::wants(const Client& c, bool dropped, const std::string& p1, const std::string& p2,
                           int count) const {
    // One matching folder is enough. For a rename either path counts, so moving a file out of a
    // client's folder is reported as well as moving it in.
    for (const std::string& root : c.roots) {
        if (dropped) {
            // Events lost anywhere near the client's folders: it rescans.
            if (count == 0 || Overlaps(root, p1)) return true;
        } else if ((count > 0 && PathWithin(root, p1)) || (count > 1 && PathWithin(root, p2))) {
            return true;
        }
    }
    return false;
}

// Keeps out starting at a record boundary, which fallBehind relies on when it walks the queue from
// the front. A fully sent queue is simply emptied; otherwise the front is cut off only past
// kCompactAt, so that small sends do not move the whole string each time.
void ClientRegistry::compact(Client& c) {
    if (c.sent == c.out.size()) {
        c.out.clear();
        c.sent = 0;
        return;
    }
    if (c.sent < kCompactAt) return;
    size_t at = 0;
    for (;;) {
        long n = kfs::RecordLength(c.out.data() + at, c.out.size() - at);
        // A record sent in part stays whole. With 100-byte records and 262150 bytes sent, 262100
        // are cut off and sent becomes 50.
        if (n <= 0 || at + static_cast<size_t>(n) > c.sent) break;
        at += static_cast<size_t>(n);
    }
    c.out.erase(0, at);
    c.sent -= at;
}

// SIOCOUTQ gives the bytes the client has not taken yet. True means the number fell since the last
// call; the first call after unread was set to -1 merely stores the starting value.
bool ClientRegistry::tookSome(Client& c) {
    int unread = 0;
    if (ioctl(c.sock, SIOCOUTQ, &unread) != 0) return false;
    const bool took = c.unread >= 0 && unread < c.unread;
    c.unread = unread;
    return took;
}

void ClientRegistry::fallBehind(Client& c) {
    // Keep the record already begun on the wire, so the stream stays whole,
    // then tell the client that it lost events.
    size_t at = 0;
    // Finds the first record boundary at or after sent. With 100-byte records and 250 bytes sent,
    // at becomes 300: the last 50 bytes of the third record still go out and the rest of the queue
    // is discarded.
    while (at < c.sent) {
        long n = kfs::RecordLength(c.out.data() + at, c.out.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    c.out.resize(at);
    c.out += DroppedRecord("/");
    // From here on enqueue passes the client over, so the dropped-events record is the last one it
    // gets, and sendTo disconnects it once the queue is empty.
    c.closing = true;
    c.closeAt = NowMs() + closeWaitMs_;
    // Forgets the old sample and takes a new one, so that service measures progress from this
    // moment.
    c.unread = -1;
    tookSome(c);
    watch_log(kLogError, "client (%d) fell behind by more than %lu bytes: it is sent the dropped-events record and disconnected\n",
              static_cast<int>(c.pid), static_cast<unsigned long>(limit_));
}

// Copies each record into the queue of every client that wants it; nothing is sent until flush or
// service. Without clients the span is discarded.
void ClientRegistry::enqueue(const char* data, size_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) {
        watch_log(kLogDebug, "no client is connected\n");
        return;
    }
    size_t off = 0;
    while (off < len) {
        long n = kfs::RecordLength(data + off, len - off);
        if (n <= 0) {
            // The producers commit whole, checked records only.
            watch_log(kLogError, "broken record in the shared buffer at %lu: %lu bytes skipped\n",
                      static_cast<unsigned long>(off), static_cast<unsigned long>(len - off));
            break;
        }
        const char* record = data + off;
        const size_t size = static_cast<size_t>(n);
        const bool dropped = (kfs::TypeWordOf(record) & kfs::kTypeMask) == kfs::FSE_EVENTS_DROPPED;
        kfs::RecordPaths paths = kfs::PathsOf(record, size);
        for (Client& c : slots_) {
            if (c.sock < 0 || c.closing || !wants(c, dropped, paths.first, paths.second, paths.count)) continue;
            // Counts unsent bytes plus this record, so a queue may fill to exactly limit_ before
            // the client is given up.
            if (c.out.size() - c.sent + size > limit_) {
                fallBehind(c);
                continue;
            }
            c.out.append(record, size);
        }
        off += size;
    }
}

// Sends until the queue is empty or the socket is full. It may remove the client, so callers must
// look at sock again before using it.
void ClientRegistry::sendTo(Client& c) {
    while (c.sent < c.out.size()) {
        // The kernel keeps each send as one buffer and frees it only once
        // the client has read all of it, and that freeing is all tookSome
        // sees of a slow client's progress: in small sends, a client that
        // reads slowly is seen reading, not taken for stalled and cut off
        // in the middle of a record.
        const size_t chunk = std::min(c.out.size() - c.sent, kSendChunk);
        // MSG_DONTWAIT because the mutex is held and one slow client must not stop the others.
        // MSG_NOSIGNAL makes a closed peer an error here rather than a SIGPIPE that could end the
        // process.
        ssize_t n = send(c.sock, c.out.data() + c.sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // flush passes the client over until service sees POLLOUT, which saves a send that
            // would fail again.
            c.blocked = true;
            compact(c);
            return;
        }
        watch_log(kLogClient, "send: %s (%d)\n", strerror(errno), errno);
        watch_log(kLogClient, "connection to client (%d) is broken\n", static_cast<int>(c.pid));
        remove(c);
        return;
    }
    // Everything is sent, so this empties the queue. A closing client has now been handed its
    // dropped-events record and can go.
    compact(c);
    if (c.closing) {
        watch_log(kLogClient, "client (%d) was disconnected\n", static_cast<int>(c.pid));
        remove(c);
    }
}

void ClientRegistry::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Client& c : slots_)
        if (c.sock >= 0 && !c.blocked && c.sent < c.out.size()) sendTo(c);
}

// Reads what the socket holds without waiting and applies the whole messages in it. The client may
// be removed on return: when it left, on a read error or after a bad message.
void ClientRegistry::readFrom(Client& c) {
    char buf[8192];
    for (;;) {
        ssize_t n = c.sock >= 0 ? recv(c.sock, buf, sizeof buf, MSG_DONTWAIT) : 0;
        if (n > 0) {
            c.in.append(buf, static_cast<size_t>(n));
            // Gathers more before parsing, but only up to this size, so a client that keeps
            // sending cannot put off the parsing and grow the buffer without end.
            if (c.in.size() < 8 + kMaxRegistrationPath) continue;
        } else if (n == 0) {
            watch_log(kLogDebug, "client (%d) left\n", static_cast<int>(c.pid));
            remove(c);
            return;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            watch_log(kLogClient, "recv: %s (%d)\n", strerror(errno), errno);
            remove(c);
            return;
        }
        // Whole messages from the front.
        size_t at = 0;
        for (;;) {
            Registration reg;
            size_t used = 0;
            unsigned long length = 0;
            ParseStatus status = ParseRegistration(c.in.data() + at, c.in.size() - at, reg, used, length);
            // The tail of an unfinished message stays in c.in for the next read.
            if (status == ParseStatus::kIncomplete) break;
            if (status != ParseStatus::kDone) {
                if (status == ParseStatus::kTooLong)
                    watch_log(kLogError, "invalid parameter (length = %lu)\n", length);
                else
                    watch_log(kLogError, "client (%d) sent a path that is not absolute\n", static_cast<int>(c.pid));
                // One bad message ends the connection, and the messages after it are not looked
                // at.
                remove(c);
                return;
            }
            if (reg.drop)
                dropRoot(c, reg.path);
            else if (!reg.path.empty())
                addRoot(c, reg.path);
            at += used;
        }
        c.in.erase(0, at);
        // Here n is negative only when the socket was empty. After a positive n there may be more
        // to read.
        if (n <= 0) return;
    }
}

// Notes the slot behind each entry, so service must get the same vector with the same starting
// index.
void ClientRegistry::pollSet(std::vector<struct pollfd>& fds) {
    std::lock_guard<std::mutex> lock(mutex_);
    polled_.clear();
    for (int i = 0; i < kSlots; ++i) {
        Client& c = slots_[i];
        if (c.sock < 0) continue;
        short events = POLLIN;
        // Asked for only with bytes waiting: an idle socket is nearly always writable, and poll
        // would return at once again and again.
        if (c.sent < c.out.size()) events |= POLLOUT;
        fds.push_back({c.sock, events, 0});
        polled_.push_back(i);
    }
}

void ClientRegistry::service(const std::vector<struct pollfd>& fds, size_t first) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = NowMs();
    for (size_t k = 0; k < polled_.size() && first + k < fds.size(); ++k) {
        Client& c = slots_[polled_[k]];
        const struct pollfd& p = fds[first + k];
        // The mutex was free during poll, so the slot may hold another socket by now.
        if (c.sock != p.fd) continue;  // replaced meanwhile
        if (p.revents & POLLOUT) {
            c.blocked = false;
            sendTo(c);
        }
        // sendTo may just have removed the client, hence the second look at sock.
        if (c.sock >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) readFrom(c);
    }
    for (Client& c : slots_) {
        // A client that fell behind is given up once it takes nothing, not
        // while it still reads: the rest waits until it has read most of
        // what the socket holds (that is when the socket counts as
        // writable), and cut off before, it would see half a record and
        // never the dropped-events one.
        if (c.sock >= 0 && c.closing && now >= c.closeAt && tookSome(c)) c.closeAt = now + closeWaitMs_;
        // With a wait of 2000 ms and closeAt at 5000, a client seen to have read something at 5100
        // gets until 7100; if it has taken nothing more by then, it is removed here.
        if (c.sock >= 0 && c.closing && now >= c.closeAt) {
            watch_log(kLogClient, "client (%d) took nothing for %d ms: disconnected\n", static_cast<int>(c.pid),
                      closeWaitMs_);
            remove(c);
        }
    }
}

// Meant as a poll timeout, where -1 waits without limit. A deadline at 7100 seen at 6800 gives
// 300, and one already past gives 0, so that service runs at once.
int ClientRegistry::timeoutMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t soonest = -1;
    for (const Client& c : slots_)
        if (c.sock >= 0 && c.closing && (soonest < 0 || c.closeAt < soonest)) soonest = c.closeAt;
    if (soonest < 0) return -1;
    int64_t left = soonest - NowMs();
    return left < 0 ? 0 : static_cast<int>(left);
}
