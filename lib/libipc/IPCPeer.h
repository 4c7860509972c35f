// Who is on the other end of a local connection. Local message listeners
// take commands and passwords, so they serve only the user they run as:
// unix-domain peers are identified by SO_PEERCRED, loopback TCP peers by the
// owner of their socket as the kernel lists it in /proc/net/tcp and
// /proc/net/tcp6.
#ifndef LOFTRA_IPCPEER_H
#define LOFTRA_IPCPEER_H

#include <sys/types.h>

#include <string>

// The user id owning the peer of connected socket `fd`: 0 and `uid` set, or
// -1 when it cannot be determined (unknown family, no such entry, no /proc).
int IPCPeerUid(int fd, uid_t& uid);

// True when the peer of `fd` runs as this process's effective user.
bool IPCPeerIsSameUser(int fd);

// Owner of the TCP socket whose local end is `local` and remote end `remote`
// (both "address:port" as the kernel prints them in `table`, a
// /proc/net/tcp-format text). Exposed for tests; -1 when absent.
int IPCFindTcpOwner(const std::string& table, const std::string& local, const std::string& remote, uid_t& uid);

#endif  // LOFTRA_IPCPEER_H
