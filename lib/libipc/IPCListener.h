// IPCListener: the listening side of local message exchange between the
// programs: one loopback TCP port (the first free one from a start port
// upward) or one unix-domain socket file. Each accepted connection carries one
// message value in the stream encoding, with nothing before it.
//
// Only the user this process runs as may connect: a unix socket lives in a
// folder closed to other users and has mode 0600, and accept() refuses (and
// logs) any peer, unix or TCP, that belongs to another user (IPCPeer.h).
//
// Thread safety: none; one thread uses a listener.
#ifndef LOFTRA_IPCLISTENER_H
#define LOFTRA_IPCLISTENER_H

#include <sys/socket.h>
#include <sys/time.h>

#include <string>

class IPCListener {
public:
    // Longest unix socket path the address field holds (plus its zero).
    static const size_t kMaxUnixPath = 103;

    IPCListener();
    ~IPCListener();
    IPCListener(const IPCListener&) = delete;
    IPCListener& operator=(const IPCListener&) = delete;

    // Closes any listening socket, then listens on 127.0.0.1 at the first
    // port from `port` upward that can be bound (port 0: one the kernel
    // picks). Returns that port, or -1.
    int prepare(int port);
    // Listens on a unix-domain socket at `path` (a stale file there is
    // replaced); its folder is created owner-only when missing and must be
    // this user's and closed to others. 0, or -1 (also when already listening).
    int prepare(const std::string& path);
    // Waits up to the accept wait for a pending connection.
    bool isReady();
    // Accepts one pending connection from this user and returns its socket,
    // which the caller then owns; -1 when not listening, when accepting
    // fails, or when the peer belongs to another user (it is closed).
    int accept();
    void setTimeout(timeval wait) { m_accept_wait = wait; }
    // Stops listening; a unix socket file is removed.
    void close();

    int fd() const { return m_fd; }

    // A TCP socket bound to exactly 127.0.0.1:port, listening; -1 on failure
    // or for a port of 0 or less.
    static int OpenSocket(int port);
    static int CloseSocket(int fd);
    static int OpenDomainSocket(const std::string& path);
    // Closes a unix listening socket and removes its file.
    static int CloseDomainSocket(int fd);
    // Binds `fd` to 127.0.0.1 at the first free port from `port` upward.
    static int do_bind(int fd, int port);
    // 127.0.0.1 at `port`, the address of a TCP listener of this kind.
    static sockaddr_storage LoopbackAddress(int port);

private:
    timeval m_accept_wait;
    int m_fd;
    int m_port = 0;  // the TCP port listened on, 0 for a unix socket
    std::string m_path;
};

#endif  // LOFTRA_IPCLISTENER_H
