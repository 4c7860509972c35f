// Peer identification of local connections.
#include "IPCPeer.h"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "Logger.h"

namespace {

const char* const kComponent = "ipc";

const unsigned kTcpListen = 10;  // the kernel's TCP_LISTEN

// One TCP end: the address in IPv6 form (IPv4 as its IPv4-mapped form, so
// that an IPv6 socket reaching an IPv4 one compares equal) and the port in
// network order, as the kernel's socket ids hold it.
struct Endpoint {
    uint8_t addr[16] = {};
    uint16_t port = 0;

    bool operator==(const Endpoint& o) const { return port == o.port && std::memcmp(addr, o.addr, 16) == 0; }
    bool Mapped() const
    {
        static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        return std::memcmp(addr, prefix, 12) == 0;
    }
};

bool ToEndpoint(const sockaddr_storage& sa, Endpoint& e)
{
    if (sa.ss_family == AF_INET) {
        const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(sa);
        std::memset(e.addr, 0, sizeof(e.addr));
        e.addr[10] = 0xFF;
        e.addr[11] = 0xFF;
        std::memcpy(&e.addr[12], &in.sin_addr, 4);
        e.port = in.sin_port;
        return true;
    }
    if (sa.ss_family == AF_INET6) {
        const sockaddr_in6& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
        std::memcpy(e.addr, &in6.sin6_addr, 16);
        e.port = in6.sin6_port;
        return true;
    }
    return false;
}

Endpoint FromDiag(uint8_t family, const __be32* words, __be16 port)
{
    Endpoint e;
    if (family == AF_INET) {
        e.addr[10] = 0xFF;
        e.addr[11] = 0xFF;
        std::memcpy(&e.addr[12], words, 4);
    } else {
        std::memcpy(e.addr, words, 16);
    }
    e.port = port;
    return e;
}

// What the kernel tells of one TCP socket.
struct KernelSocket {
    unsigned state = 0;
    uid_t uid = 0;
    unsigned inode = 0;  // 0: no process holds it (closed, or not accepted yet)
    Endpoint local;
    Endpoint remote;
};

enum class Lookup { kFound, kNone, kFailed };

// Each thread keeps one socket to the kernel's socket diagnostics: a notice
// asks two questions, and a socket each cost as much as the questions.
// A child made by fork asks on a socket of its own: answers on a shared one
// could reach either process. Forks are counted rather than the process id
// asked for at each question, which would be a system call each.
std::atomic<unsigned> g_forks{0};

void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

struct DiagSocket {
    int fd = -1;
    unsigned generation = 0;
    uint32_t seq = 0;
    ~DiagSocket() { Reset(); }
    int Get()
    {
        static const bool counting = pthread_atfork(nullptr, nullptr, CountFork) == 0;
        const unsigned forks = g_forks.load(std::memory_order_relaxed);
        if (fd >= 0 && counting && generation == forks) {
            return fd;
        }
        Reset();
        generation = forks;
        fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0) {
            LF_ERROR(kComponent, "socket(NETLINK_SOCK_DIAG): %s (%d)", strerror(errno), errno);
            return -1;
        }
        // The kernel answers while it takes the request; the wait only bounds
        // a kernel that does not.
        timeval wait = {2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        return fd;
    }
    void Reset()
    {
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }
};
thread_local DiagSocket t_diag;

// One question to the kernel: the TCP socket whose local end is `local` and
// remote end `remote`. The kernel looks it up as it would route a segment
// from `remote` to `local`: a connected socket of exactly those ends, else
// the listener that would take a new connection to `local`.
struct Question {
    Endpoint local;
    Endpoint remote;
};

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 req;
};

void FillRequest(const Question& q, uint32_t seq, DiagRequest& request)
{
    std::memset(&request, 0, sizeof(request));
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = seq;
    request.req.sdiag_protocol = IPPROTO_TCP;
    request.req.idiag_states = ~0U;
    inet_diag_sockid& id = request.req.id;
    if (q.local.Mapped() && q.remote.Mapped()) {
        request.req.sdiag_family = AF_INET;
        std::memcpy(id.idiag_src, &q.local.addr[12], 4);
        std::memcpy(id.idiag_dst, &q.remote.addr[12], 4);
    } else {
        request.req.sdiag_family = AF_INET6;
        std::memcpy(id.idiag_src, q.local.addr, 16);
        std::memcpy(id.idiag_dst, q.remote.addr, 16);
    }
    id.idiag_sport = q.local.port;
    id.idiag_dport = q.remote.port;
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
}

// Reads one answer: `result` and, when found, `found`.
void ReadAnswer(const nlmsghdr* h, Lookup& result, KernelSocket& found)
{
    result = Lookup::kFailed;
    if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const nlmsgerr* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        if (err->error == -ENOENT) {
            result = Lookup::kNone;
        } else {
            LF_ERROR(kComponent, "NETLINK_SOCK_DIAG: %s (%d)", strerror(-err->error), -err->error);
        }
    } else if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const inet_diag_msg* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        found.state = msg->idiag_state;
        found.uid = msg->idiag_uid;
        found.inode = msg->idiag_inode;
        found.local = FromDiag(msg->idiag_family, msg->id.idiag_src, msg->id.idiag_sport);
        found.remote = FromDiag(msg->idiag_family, msg->id.idiag_dst, msg->id.idiag_dport);
        result = Lookup::kFound;
    } else {
        LF_ERROR(kComponent, "NETLINK_SOCK_DIAG: unexpected reply of type %u", h->nlmsg_type);
    }
}

const size_t kMaxQuestions = 2;

// Asks the `n` questions (at most kMaxQuestions) in one message and takes
// their answers together: the kernel answers each while it takes the
// message, so one receive call mostly finds them all.
void AskKernel(const Question* questions, size_t n, Lookup* results, KernelSocket* found)
{
    for (size_t i = 0; i < n; ++i) {
        results[i] = Lookup::kFailed;
    }
    const int fd = t_diag.Get();
    if (fd < 0 || n == 0 || n > kMaxQuestions) {
        return;
    }
    DiagRequest requests[kMaxQuestions];
    const uint32_t first = t_diag.seq + 1;
    t_diag.seq += static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        FillRequest(questions[i], first + static_cast<uint32_t>(i), requests[i]);
    }
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof(kernel));
    kernel.nl_family = AF_NETLINK;
    const ssize_t size = static_cast<ssize_t>(n * sizeof(DiagRequest));
    if (sendto(fd, requests, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        size) {
        LF_ERROR(kComponent, "sendto(NETLINK_SOCK_DIAG): %s (%d)", strerror(errno), errno);
        t_diag.Reset();
        return;
    }
    alignas(nlmsghdr) char replies[kMaxQuestions][8192];
    sockaddr_nl from[kMaxQuestions];
    iovec iov[kMaxQuestions];
    mmsghdr msgs[kMaxQuestions];
    bool answered[kMaxQuestions] = {};
    for (size_t left = n; left > 0;) {
        std::memset(msgs, 0, sizeof(msgs));
        for (size_t i = 0; i < left; ++i) {
            iov[i].iov_base = replies[i];
            iov[i].iov_len = sizeof(replies[i]);
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = recvmmsg(fd, msgs, static_cast<unsigned>(left), MSG_WAITFORONE, nullptr);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            LF_ERROR(kComponent, "recv(NETLINK_SOCK_DIAG): %s (%d)", strerror(errno), errno);
            t_diag.Reset();  // a late answer must not meet the next question
            return;
        }
        for (int m = 0; m < got; ++m) {
            if (from[m].nl_pid != 0) {
                continue;  // only the kernel speaks for its sockets
            }
            unsigned bytes = msgs[m].msg_len;
            for (const nlmsghdr* h = reinterpret_cast<const nlmsghdr*>(replies[m]); NLMSG_OK(h, bytes);
                 h = NLMSG_NEXT(h, bytes)) {
                const uint32_t index = h->nlmsg_seq - first;  // an earlier one wraps far past n
                if (index >= n || answered[index]) {
                    continue;  // the answer to an earlier question
                }
                answered[index] = true;
                --left;
                ReadAnswer(h, results[index], found[index]);
                break;
            }
        }
    }
}

Lookup AskKernel(const Endpoint& local, const Endpoint& remote, KernelSocket& found)
{
    const Question q = {local, remote};
    Lookup result;
    AskKernel(&q, 1, &result, &found);
    return result;
}

// Whether a lookup found the connected socket with exactly these ends, held
// by a process.
bool IsConnected(Lookup lookup, const KernelSocket& s, const Endpoint& local, const Endpoint& remote)
{
    return lookup == Lookup::kFound && s.state != kTcpListen && s.inode != 0 && s.local == local &&
           s.remote == remote;
}

// The owner of the connected socket with exactly these ends, held by a
// process: -1 when there is none (closed, lingering in TIME_WAIT, not
// accepted yet, or only a listener answers for those ends).
int ConnectedOwner(const Endpoint& local, const Endpoint& remote, uid_t& uid)
{
    KernelSocket s;
    const Lookup lookup = AskKernel(local, remote, s);
    if (!IsConnected(lookup, s, local, remote)) {
        return -1;
    }
    uid = s.uid;
    return 0;
}

// This end of socket `fd` as an endpoint; -1 for a family other than TCP's
// (`self` then tells which).
int SelfEnd(int fd, sockaddr_storage& self, Endpoint& selfEnd)
{
    socklen_t len = sizeof(self);
    std::memset(&self, 0, sizeof(self));
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) {
        LF_ERROR(kComponent, "getsockname: %s (%d)", strerror(errno), errno);
        return -1;
    }
    return ToEndpoint(self, selfEnd) ? 0 : -1;
}

// Both ends of connected TCP socket `fd` as endpoints; -1 for another family.
int Ends(int fd, sockaddr_storage& self, Endpoint& selfEnd, Endpoint& peerEnd)
{
    if (SelfEnd(fd, self, selfEnd) != 0) {
        return -1;
    }
    sockaddr_storage peer;
    socklen_t len = sizeof(peer);
    std::memset(&peer, 0, sizeof(peer));
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        LF_ERROR(kComponent, "getpeername: %s (%d)", strerror(errno), errno);
        return -1;
    }
    return ToEndpoint(peer, peerEnd) ? 0 : -1;
}

int UnixPeerUid(int fd, uid_t& uid)
{
    ucred cred;
    socklen_t credLen = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0) {
        LF_ERROR(kComponent, "getsockopt(SO_PEERCRED): %s (%d)", strerror(errno), errno);
        return -1;
    }
    uid = cred.uid;
    return 0;
}

// True when a lookup found the other end's owner and it is us; logs why not.
// The log line reads "refusing a local <what> <relation> user N".
bool OwnerIsUs(int lookup, uid_t uid, const char* what, const char* relation)
{
    if (lookup != 0) {
        LF_WARNING(kComponent, "refusing a local %s whose owner cannot be determined", what);
        return false;
    }
    if (uid != geteuid()) {
        LF_WARNING(kComponent, "refusing a local %s %s user %u", what, relation, static_cast<unsigned>(uid));
        return false;
    }
    return true;
}

}  // namespace

int IPCPeerUid(int fd, uid_t& uid)
{
    sockaddr_storage self;
    Endpoint selfEnd;
    Endpoint peerEnd;
    if (Ends(fd, self, selfEnd, peerEnd) != 0) {
        return self.ss_family == AF_UNIX ? UnixPeerUid(fd, uid) : -1;
    }
    // The peer's own socket: its local end is our remote end and vice versa.
    return ConnectedOwner(peerEnd, selfEnd, uid);
}

bool IPCPeerIsSameUser(int fd)
{
    uid_t uid = 0;
    const int lookup = IPCPeerUid(fd, uid);
    return OwnerIsUs(lookup, uid, "connection", "from");
}

namespace {

// The owner of the listener at `listenerEnd` that this end reached.
int ListenerOwner(const Endpoint& selfEnd, const Endpoint& listenerEnd, uid_t& uid)
{
    // Asked together: the listener's end of this connection once a process
    // accepted it, and the listener the kernel hands connections to that
    // address and port (asked for a remote port no connection has, only a
    // listener answers).
    Endpoint anyRemote = selfEnd;
    anyRemote.port = 0;
    const Question questions[2] = {{listenerEnd, selfEnd}, {listenerEnd, anyRemote}};
    Lookup lookups[2];
    KernelSocket found[2];
    AskKernel(questions, 2, lookups, found);
    if (lookups[0] == Lookup::kFailed || lookups[1] == Lookup::kFailed) {
        return -1;
    }
    const bool accepted = IsConnected(lookups[0], found[0], listenerEnd, selfEnd);
    const uid_t acceptedUid = found[0].uid;
    const KernelSocket& listener = found[1];
    const bool listening =
        lookups[1] == Lookup::kFound && listener.state == kTcpListen && listener.local.port == listenerEnd.port;
    if (!accepted && !listening) {
        return -1;  // nothing proves an owner
    }
    if (accepted && listening && acceptedUid != listener.uid) {
        return -1;  // a listener of two owners proves nothing
    }
    uid = accepted ? acceptedUid : listener.uid;
    return 0;
}

}  // namespace

int IPCListenerUid(int fd, uid_t& uid)
{
    sockaddr_storage self;
    Endpoint selfEnd;
    Endpoint listenerEnd;
    if (Ends(fd, self, selfEnd, listenerEnd) != 0) {
        // A unix socket: the credentials of the process that listened.
        return self.ss_family == AF_UNIX ? UnixPeerUid(fd, uid) : -1;
    }
    return ListenerOwner(selfEnd, listenerEnd, uid);
}

bool IPCListenerIsSameUser(int fd)
{
    uid_t uid = 0;
    const int lookup = IPCListenerUid(fd, uid);
    return OwnerIsUs(lookup, uid, "listener", "of");
}

bool IPCPeerIsSameUser(const sockaddr_storage& self, const sockaddr_storage& peer)
{
    Endpoint selfEnd;
    Endpoint peerEnd;
    uid_t uid = 0;
    const int lookup =
        ToEndpoint(self, selfEnd) && ToEndpoint(peer, peerEnd) ? ConnectedOwner(peerEnd, selfEnd, uid) : -1;
    return OwnerIsUs(lookup, uid, "connection", "from");
}

bool IPCListenerIsSameUser(int fd, const sockaddr_storage& listener)
{
    sockaddr_storage self;
    Endpoint selfEnd;
    Endpoint listenerEnd;
    uid_t uid = 0;
    const int lookup = SelfEnd(fd, self, selfEnd) == 0 && ToEndpoint(listener, listenerEnd)
                           ? ListenerOwner(selfEnd, listenerEnd, uid)
                           : -1;
    return OwnerIsUs(lookup, uid, "listener", "of");
}
