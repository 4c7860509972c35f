// IPCListener: loopback TCP and unix-domain listeners for local messages.
#include "IPCListener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "IPCPeer.h"
#include "Logger.h"

namespace {

const char* const kComponent = "ipc";
// Connections are served one at a time; a burst (the desktop application
// polling while it sends actions, scripts) must wait in the queue, not be
// refused. The kernel caps this at net.core.somaxconn.
const int kBacklog = SOMAXCONN;

void LogErrno(const char* what)
{
    int err = errno;
    LF_ERROR(kComponent, "%s: %s (%d)", what, strerror(err), err);
}

sockaddr_in Loopback(int port)
{
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

std::string ParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The socket's folder decides who can reach (or replace) the socket: it must
// be ours and closed to everyone else. A missing folder is made that way.
bool FolderIsPrivate(const std::string& folder)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0 || lstat(folder.c_str(), &st) != 0) {
            LogErrno("mkdir");
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        LF_ERROR(kComponent, "socket folder '%s' must be a folder of this user closed to others", folder.c_str());
        return false;
    }
    return true;
}

}  // namespace

IPCListener::IPCListener() : m_fd(-1)
{
    m_accept_wait.tv_sec = 3;
    m_accept_wait.tv_usec = 0;
}

IPCListener::~IPCListener() { close(); }

int IPCListener::do_bind(int fd, int port)
{
    if (port < 0) {
        return -1;
    }
    for (int p = port;; ++p) {
        LF_INFO(kComponent, "Try to bind port: %d", p);
        if (p > 65535) {
            LF_ERROR(kComponent, "Port number exceeds 65536");
            return -1;
        }
        sockaddr_in addr = Loopback(p);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            LF_INFO(kComponent, "Bind port %d success", p);
            if (p == 0) {
                // The kernel picked the port; report the one it chose.
                socklen_t len = sizeof(addr);
                if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
                    LogErrno("getsockname");
                    return -1;
                }
                return ntohs(addr.sin_port);
            }
            return p;
        }
        LogErrno("bind");
        LF_INFO(kComponent, "Bind port %d failed, try next one", p);
    }
}

sockaddr_storage IPCListener::LoopbackAddress(int port)
{
    sockaddr_storage address;
    std::memset(&address, 0, sizeof(address));
    const sockaddr_in in = Loopback(port);
    std::memcpy(&address, &in, sizeof(in));
    return address;
}

int IPCListener::prepare(int port)
{
    close();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogErrno("socket");
        return -1;
    }
    // A listener that ends a kept connection first leaves its end waiting
    // out TIME_WAIT on the port; listening there again must not move the
    // port its senders know. (On Linux this never shares a port that a
    // socket still listens on.)
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    int bound = do_bind(fd, port);
    if (bound < 0) {
        LF_ERROR(kComponent, "find available port failed.");
        CloseSocket(fd);
        return -1;
    }
    if (listen(fd, kBacklog) != 0) {
        LogErrno("listen");
        CloseSocket(fd);
        return -1;
    }
    LF_INFO(kComponent, "listening on port %d", bound);
    m_fd = fd;
    m_port = bound;
    return bound;
}

int IPCListener::OpenSocket(int port)
{
    if (port <= 0) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogErrno("socket");
        return -1;
    }
    sockaddr_in addr = Loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        LogErrno("bind");
        CloseSocket(fd);
        return -1;
    }
    if (listen(fd, kBacklog) != 0) {
        LogErrno("listen");
        CloseSocket(fd);
        return -1;
    }
    LF_DEBUG(kComponent, "listening on port %d", port);
    return fd;
}

int IPCListener::CloseSocket(int fd)
{
    if (fd == -1) {
        return -1;
    }
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return 0;
}

int IPCListener::OpenDomainSocket(const std::string& path)
{
    if (path.empty()) {
        return -1;
    }
    if (path.size() > kMaxUnixPath) {
        // A longer path cannot be stored whole; never bind a shortened one.
        LF_ERROR(kComponent, "socket path '%s' is longer than %zu bytes", path.c_str(), kMaxUnixPath);
        return -1;
    }
    if (!FolderIsPrivate(ParentFolder(path))) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LF_ERROR(kComponent, "socket: %s (%d)", strerror(errno), errno);
        return -1;
    }
    unlink(path.c_str());  // a stale socket of an earlier run

    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // The umask is process-wide: changing it around bind would change the
    // mode of files that other threads create meanwhile. The folder is
    // already closed to other users, and a bound socket takes no connection
    // before listen, so the mode is set between the two.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        LF_ERROR(kComponent, "bind: %s (%d)", strerror(errno), errno);
        ::close(fd);
        return -1;
    }
    if (chmod(path.c_str(), 0600) != 0) {
        LF_ERROR(kComponent, "chmod: %s (%d)", strerror(errno), errno);
        CloseDomainSocket(fd);
        return -1;
    }
    if (listen(fd, kBacklog) != 0) {
        LF_ERROR(kComponent, "listen: %s (%d)", strerror(errno), errno);
        CloseDomainSocket(fd);
        return -1;
    }
    LF_DEBUG(kComponent, "listening on domain socket '%s'", path.c_str());
    return fd;
}

int IPCListener::CloseDomainSocket(int fd)
{
    if (fd < 0) {
        return -1;
    }
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    bool named = getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (!named) {
        LF_ERROR(kComponent, "getsockname: %s (%d).", strerror(errno), errno);
    }
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
    if (named && len > offsetof(sockaddr_un, sun_path) && addr.sun_path[0] != '\0') {
        std::string path(addr.sun_path, strnlen(addr.sun_path, sizeof(addr.sun_path)));
        unlink(path.c_str());
    }
    return 0;
}

int IPCListener::prepare(const std::string& path)
{
    if (m_fd != -1 || path.empty()) {
        return -1;
    }
    int fd = OpenDomainSocket(path);
    if (fd < 0) {
        return -1;
    }
    m_fd = fd;
    m_path = path;
    return 0;
}

bool IPCListener::isReady()
{
    if (m_fd < 0) {
        return false;
    }
    // poll rather than select: descriptors above FD_SETSIZE stay safe.
    timeval wait = m_accept_wait;
    long long ms = static_cast<long long>(wait.tv_sec) * 1000 + wait.tv_usec / 1000;
    pollfd p;
    p.fd = m_fd;
    p.events = POLLIN;
    p.revents = 0;
    int rc = poll(&p, 1, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms));
    return rc > 0 && (p.revents & POLLIN) != 0;
}

int IPCListener::accept()
{
    if (m_fd < 0) {
        return -1;
    }
    sockaddr_storage peer;
    socklen_t length = sizeof(peer);
    std::memset(&peer, 0, sizeof(peer));
    int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        LogErrno("accept");
        return -1;
    }
    bool same;
    if (m_port > 0) {
        // On TCP both ends are known here: this listener's address, and the
        // peer's from accept.
        same = IPCPeerIsSameUser(LoopbackAddress(m_port), peer);
    } else {
        same = IPCPeerIsSameUser(fd);
    }
    if (!same) {
        // A reset, not an orderly end: a sender of ours whose owner could
        // not be proved learns that its message was not taken, and sends
        // it again.
        linger reset;
        reset.l_onoff = 1;
        reset.l_linger = 0;
        if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)) != 0) {
            // Refused all the same; its sender, seeing an orderly end, may
            // take its message for taken: the log says why it was lost.
            LogErrno("refusing a connection of another user: no reset (SO_LINGER), it ends in an orderly close");
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

void IPCListener::close()
{
    if (m_fd == -1) {
        return;
    }
    if (!m_path.empty()) {
        CloseDomainSocket(m_fd);
    } else {
        CloseSocket(m_fd);
    }
    m_fd = -1;
    m_port = 0;
    m_path.clear();
}
