// Peer identification of local connections.
#include "IPCPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Logger.h"

namespace {

const char* const kComponent = "ipc";

// "0100007F:1F90": the kernel prints each 32-bit word of the address as it
// lies in memory, read as a native integer, then the port in host order.
std::string KernelAddress(const sockaddr_storage& sa)
{
    char text[64];
    if (sa.ss_family == AF_INET) {
        const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(sa);
        uint32_t word;
        std::memcpy(&word, &in.sin_addr, 4);
        std::snprintf(text, sizeof(text), "%08X:%04X", word, ntohs(in.sin_port));
        return text;
    }
    if (sa.ss_family == AF_INET6) {
        const sockaddr_in6& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
        uint32_t words[4];
        std::memcpy(words, &in6.sin6_addr, 16);
        std::snprintf(text, sizeof(text), "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                      ntohs(in6.sin6_port));
        return text;
    }
    return std::string();
}

// The same endpoint as an IPv4-mapped IPv6 address, for peers that reached
// an IPv4 listener through an IPv6 socket.
std::string MappedAddress(const sockaddr_storage& sa)
{
    if (sa.ss_family != AF_INET) {
        return std::string();
    }
    const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(sa);
    sockaddr_storage mapped;
    std::memset(&mapped, 0, sizeof(mapped));
    sockaddr_in6& in6 = reinterpret_cast<sockaddr_in6&>(mapped);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = in.sin_port;
    in6.sin6_addr.s6_addr[10] = 0xFF;
    in6.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&in6.sin6_addr.s6_addr[12], &in.sin_addr, 4);
    return KernelAddress(mapped);
}

std::string ReadTable(const char* path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int IPCFindTcpOwner(const std::string& table, const std::string& local, const std::string& remote, uid_t& uid)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string sl, loc, rem, st, queues, timer, retransmit, owner, timeout, inode;
        if (!(fields >> sl >> loc >> rem >> st >> queues >> timer >> retransmit >> owner >> timeout >> inode)) {
            continue;
        }
        if (strcasecmp(loc.c_str(), local.c_str()) != 0 || strcasecmp(rem.c_str(), remote.c_str()) != 0) {
            continue;
        }
        // Closed sockets linger without an owner (inode 0, uid shown as 0):
        // they prove nothing.
        if (inode == "0") {
            return -1;
        }
        char* end = nullptr;
        unsigned long value = std::strtoul(owner.c_str(), &end, 10);
        if (end == owner.c_str() || *end != '\0') {
            return -1;
        }
        uid = static_cast<uid_t>(value);
        return 0;
    }
    return -1;
}

int IPCPeerUid(int fd, uid_t& uid)
{
    sockaddr_storage self;
    socklen_t len = sizeof(self);
    std::memset(&self, 0, sizeof(self));
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) {
        LF_ERROR(kComponent, "getsockname: %s (%d)", strerror(errno), errno);
        return -1;
    }
    if (self.ss_family == AF_UNIX) {
        ucred cred;
        socklen_t credLen = sizeof(cred);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) != 0) {
            LF_ERROR(kComponent, "getsockopt(SO_PEERCRED): %s (%d)", strerror(errno), errno);
            return -1;
        }
        uid = cred.uid;
        return 0;
    }
    if (self.ss_family != AF_INET && self.ss_family != AF_INET6) {
        return -1;
    }
    sockaddr_storage peer;
    len = sizeof(peer);
    std::memset(&peer, 0, sizeof(peer));
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        LF_ERROR(kComponent, "getpeername: %s (%d)", strerror(errno), errno);
        return -1;
    }
    // The peer's own socket: its local end is our remote end and vice versa.
    const std::string local = KernelAddress(peer);
    const std::string remote = KernelAddress(self);
    const char* table = self.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    if (IPCFindTcpOwner(ReadTable(table), local, remote, uid) == 0) {
        return 0;
    }
    if (self.ss_family == AF_INET &&
        IPCFindTcpOwner(ReadTable("/proc/net/tcp6"), MappedAddress(peer), MappedAddress(self), uid) == 0) {
        return 0;
    }
    return -1;
}

bool IPCPeerIsSameUser(int fd)
{
    uid_t uid = 0;
    if (IPCPeerUid(fd, uid) != 0) {
        LF_WARNING(kComponent, "refusing a local connection whose owner cannot be determined");
        return false;
    }
    if (uid != geteuid()) {
        LF_WARNING(kComponent, "refusing a local connection from user %u", static_cast<unsigned>(uid));
        return false;
    }
    return true;
}
