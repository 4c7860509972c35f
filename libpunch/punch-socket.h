// Socket helpers of the relay library: system TCP and UDP sockets and the
// UDT sockets of the link, made with the options the relay session needs.
// Every maker returns the descriptor, or -1 with nothing left open.
#ifndef LOFTRA_LIBPUNCH_PUNCH_SOCKET_H
#define LOFTRA_LIBPUNCH_PUNCH_SOCKET_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace LibPunch {

class Socket {
public:
    // Non-blocking listener, SO_REUSEADDR, backlog 64, bound to `address`
    // (empty: all addresses) and `port`.
    static int create_tcp_listen_socket(int port, const std::string& address);
    static int get_socket_port(int fd);
    // UDP socket, SO_REUSEADDR, bound to all addresses and `port`.
    static int create_udp_socket(int port, bool blocking);
    // A UDP port the system had free a moment ago, or -1.
    static int get_unused_udp_port();
    static int set_ip_ttl(int fd, int ttl);
    static int set_recv_timeout(int fd, int ms);
    static int set_blocking(int fd, bool on);
    // Linux has no SO_NOSIGPIPE: sends use MSG_NOSIGNAL (my_send) instead,
    // and this only checks the descriptor.
    static int set_nosignal(int fd);
    static int set_reuseaddr(int fd);
    static void close_socket(int fd);
    static ssize_t my_recv(int fd, void* buffer, size_t length);
    static ssize_t my_send(int fd, const void* buffer, size_t length);

    // UDT stream sockets: non-blocking, MSS 1500, UDP buffers 96000, UDT
    // buffers 192000. The channel socket is a rendezvous socket bound to
    // `port`; the listen socket listens on `port` (backlog 64); the client
    // socket is unbound.
    static int create_udt_channel_socket(int port);
    static int create_udt_listen_socket(int port);
    static int create_udt_client_socket();
    static int get_udt_channel_port(int udt);
    static std::string get_remote_udt_ip(int udt);
    static int get_remote_udt_port(int udt);
};

}  // namespace LibPunch

#endif  // LOFTRA_LIBPUNCH_PUNCH_SOCKET_H
