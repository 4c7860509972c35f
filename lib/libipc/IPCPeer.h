// Who is on the other end of a local connection. Local messages carry
// commands and passwords, so both ends deal only with the user they run as:
// listeners check the peer they accepted, senders the listener they reached
// (whoever took a port first would otherwise get the message). Unix-domain
// peers are identified by SO_PEERCRED, loopback TCP peers by the owner of
// their socket, asked of the kernel for that one socket (sock_diag netlink):
// the cost stays the same however many sockets the machine holds.
#ifndef LOFTRA_IPCPEER_H
#define LOFTRA_IPCPEER_H

#include <sys/socket.h>
#include <sys/types.h>

// The user id owning the peer of connected socket `fd`: 0 and `uid` set, or
// -1 when it cannot be determined (unknown family, the peer's socket already
// closed, the kernel cannot be asked).
int IPCPeerUid(int fd, uid_t& uid);

// True when the peer of `fd` runs as this process's effective user.
bool IPCPeerIsSameUser(int fd);

// The user id owning the listener that connected socket `fd` (a connection
// this process made) reached: SO_PEERCRED for a unix socket; for loopback TCP
// the owner of the listener's end of this connection once it is accepted,
// and of the listening socket the kernel hands connections to that address
// and port. 0 and `uid` set, or -1 when unknown or when those owners disagree.
int IPCListenerUid(int fd, uid_t& uid);

// True when the listener behind `fd` runs as this process's effective user;
// logs the refusal otherwise.
bool IPCListenerIsSameUser(int fd);

// The same two checks for loopback TCP where the caller already holds the
// addresses: the connection accepted with ends `self` (the listening
// address) and `peer` (the address accept gave); the listener at the
// address `fd` was connected to. The socket is not asked for them again.
// Any other family is refused.
bool IPCPeerIsSameUser(const sockaddr_storage& self, const sockaddr_storage& peer);
bool IPCListenerIsSameUser(int fd, const sockaddr_storage& listener);

#endif  // LOFTRA_IPCPEER_H
