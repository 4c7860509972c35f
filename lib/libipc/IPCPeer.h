// Who is on the other end of a local connection. Local messages carry
// commands and passwords, so both ends deal only with the user they run as:
// listeners check the peer they accepted, senders the listener they reached
// (whoever took a port first would otherwise get the message). Unix-domain
// peers are identified by SO_PEERCRED, loopback TCP peers by the owner of
// their socket as the kernel lists it in /proc/net/tcp and /proc/net/tcp6.
#ifndef LOFTRA_IPCPEER_H
#define LOFTRA_IPCPEER_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The user id owning the peer of connected socket `fd`: 0 and `uid` set, or
// -1 when it cannot be determined (unknown family, no such entry, no /proc).
int IPCPeerUid(int fd, uid_t& uid);

// True when the peer of `fd` runs as this process's effective user.
bool IPCPeerIsSameUser(int fd);

// The user id owning the listener that connected socket `fd` (a connection
// this process made) reached: SO_PEERCRED for a unix socket; for loopback TCP
// the owner of the listener's end of this connection once it is accepted,
// and of every LISTEN entry that can take connections to the address and
// port. 0 and `uid` set, or -1 when unknown or when those owners disagree.
int IPCListenerUid(int fd, uid_t& uid);

// True when the listener behind `fd` runs as this process's effective user;
// logs the refusal otherwise.
bool IPCListenerIsSameUser(int fd);

// Owner of the TCP socket whose local end is `local` and remote end `remote`
// (both "address:port" as the kernel prints them in `table`, a
// /proc/net/tcp-format text). Exposed for tests; -1 when absent.
int IPCFindTcpOwner(const std::string& table, const std::string& local, const std::string& remote, uid_t& uid);

// The owner shared by the entries of `table` (/proc/net/tcp format, several
// tables may be joined) that stand for a listener: the sockets whose
// (local, remote) ends are one of `accepted` and that have an inode (an
// accepted socket), and the LISTEN sockets whose local end is one of
// `listening`. Exposed for tests; -1 when there is none or they disagree.
int IPCFindListenerOwner(const std::string& table, const std::vector<std::pair<std::string, std::string>>& accepted,
                         const std::vector<std::string>& listening, uid_t& uid);

#endif  // LOFTRA_IPCPEER_H
