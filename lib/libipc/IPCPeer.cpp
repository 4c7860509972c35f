// Peer identification of local connections.
#include "IPCPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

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

namespace {

// One row of a /proc/net/tcp-format table.
struct TcpEntry {
    std::string local;
    std::string remote;
    unsigned state = 0;
    std::string uid;
    std::string inode;
};

const unsigned kTcpListen = 0x0A;

std::vector<TcpEntry> ParseTable(const std::string& table)
{
    std::vector<TcpEntry> entries;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        TcpEntry e;
        std::string sl, st, queues, timer, retransmit, timeout;
        if (!(fields >> sl >> e.local >> e.remote >> st >> queues >> timer >> retransmit >> e.uid >> timeout >>
              e.inode)) {
            continue;
        }
        char* end = nullptr;
        unsigned long state = std::strtoul(st.c_str(), &end, 16);
        if (end == st.c_str() || *end != '\0') {
            continue;  // the column titles
        }
        e.state = static_cast<unsigned>(state);
        entries.push_back(e);
    }
    return entries;
}

bool SameAddress(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool ParseUid(const std::string& text, uid_t& uid)
{
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') {
        return false;
    }
    uid = static_cast<uid_t>(value);
    return true;
}

}  // namespace

int IPCFindTcpOwner(const std::string& table, const std::string& local, const std::string& remote, uid_t& uid)
{
    for (const TcpEntry& e : ParseTable(table)) {
        if (!SameAddress(e.local, local) || !SameAddress(e.remote, remote)) {
            continue;
        }
        // Closed sockets linger without an owner (inode 0, uid shown as 0):
        // they prove nothing.
        if (e.inode == "0") {
            return -1;
        }
        return ParseUid(e.uid, uid) ? 0 : -1;
    }
    return -1;
}

int IPCFindListenerOwner(const std::string& table, const std::vector<std::pair<std::string, std::string>>& accepted,
                         const std::vector<std::string>& listening, uid_t& uid)
{
    bool found = false;
    uid_t owner = 0;
    for (const TcpEntry& e : ParseTable(table)) {
        bool match = false;
        if (e.inode != "0") {
            for (const auto& ends : accepted) {
                match = match || (SameAddress(e.local, ends.first) && SameAddress(e.remote, ends.second));
            }
        }
        if (e.state == kTcpListen) {
            for (const std::string& local : listening) {
                match = match || SameAddress(e.local, local);
            }
        }
        uid_t entryUid = 0;
        if (!match) {
            continue;
        }
        if (!ParseUid(e.uid, entryUid) || (found && entryUid != owner)) {
            return -1;  // a listener of two owners proves nothing
        }
        found = true;
        owner = entryUid;
    }
    if (!found) {
        return -1;
    }
    uid = owner;
    return 0;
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

namespace {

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

bool IPCPeerIsSameUser(int fd)
{
    uid_t uid = 0;
    const int lookup = IPCPeerUid(fd, uid);
    return OwnerIsUs(lookup, uid, "connection", "from");
}

int IPCListenerUid(int fd, uid_t& uid)
{
    sockaddr_storage self;
    socklen_t len = sizeof(self);
    std::memset(&self, 0, sizeof(self));
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) {
        LF_ERROR(kComponent, "getsockname: %s (%d)", strerror(errno), errno);
        return -1;
    }
    if (self.ss_family == AF_UNIX) {
        // The credentials of the process that listened.
        return IPCPeerUid(fd, uid);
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
    // The listener's end of this connection (our ends swapped), in the form
    // the table of its family prints, and the LISTEN sockets that can take a
    // connection to that address: bound to it or to the wildcard, an IPv6
    // one also through the IPv4-mapped form.
    std::vector<std::pair<std::string, std::string>> accepted = {{KernelAddress(peer), KernelAddress(self)}};
    const std::string peerText = KernelAddress(peer);
    const std::string port = peerText.substr(peerText.find(':'));
    std::vector<std::string> listening = {peerText};
    std::string tables;
    if (peer.ss_family == AF_INET) {
        accepted.push_back({MappedAddress(peer), MappedAddress(self)});
        const std::string mapped = MappedAddress(peer);
        listening.push_back("00000000" + port);
        listening.push_back(mapped);
        listening.push_back(std::string(32, '0') + port);
        tables = ReadTable("/proc/net/tcp") + ReadTable("/proc/net/tcp6");
    } else {
        listening.push_back(std::string(32, '0') + port);
        tables = ReadTable("/proc/net/tcp6");
    }
    return IPCFindListenerOwner(tables, accepted, listening, uid);
}

bool IPCListenerIsSameUser(int fd)
{
    uid_t uid = 0;
    const int lookup = IPCListenerUid(fd, uid);
    return OwnerIsUs(lookup, uid, "listener", "of");
}
