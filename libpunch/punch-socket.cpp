// System and UDT socket helpers of the relay library.
#include "punch-socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <udt/udt.h>

#include <algorithm>
#include <cstring>

namespace LibPunch {

namespace {

sockaddr_in AnyAddress(int port)
{
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// The options every UDT socket of the link gets; false when one is refused.
bool SetUdtOptions(UDTSOCKET u, bool rendezvous)
{
    const bool off = false;
    const int mss = 1500;
    const int udpBuffer = 96000;
    const int udtBuffer = 192000;
    return UDT::setsockopt(u, 0, UDT_SNDSYN, &off, sizeof(off)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDT_RCVSYN, &off, sizeof(off)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &rendezvous, sizeof(rendezvous)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDT_MSS, &mss, sizeof(mss)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDP_SNDBUF, &udpBuffer, sizeof(udpBuffer)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDP_RCVBUF, &udpBuffer, sizeof(udpBuffer)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDT_SNDBUF, &udtBuffer, sizeof(udtBuffer)) != UDT::ERROR &&
           UDT::setsockopt(u, 0, UDT_RCVBUF, &udtBuffer, sizeof(udtBuffer)) != UDT::ERROR;
}

// UDT closes the UDP descriptor of a port (a second or two after its last
// UDT socket there is closed) before it stops the thread that receives on
// it, and that thread goes on reading the number until it stops. The kernel
// hands out the lowest free number first: a socket the process opened at
// that moment, a carried session's connection among them, would get it and
// lose bytes to UDT, silently. The descriptors we give UDT sit far above
// the numbers the process uses otherwise, so a freed one can only come back
// as another of these UDP sockets, whose lost datagram UDT resends.
int HighDescriptorFloor()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 4096;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, 4096));
}

// A UDP socket on `port` of all addresses, moved to a high number; -1 on
// failure.
int HighUdpSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = AnyAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, HighDescriptorFloor());
    // Under a tiny descriptor limit the socket stays where it is: as UDT
    // would have put it.
    if (high < 0)
        return fd;
    ::close(fd);
    return high;
}

int MakeUdt(bool rendezvous, int bindPort)
{
    UDTSOCKET u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    if (u == UDT::INVALID_SOCK)
        return -1;
    if (!SetUdtOptions(u, rendezvous)) {
        UDT::close(u);
        return -1;
    }
    if (bindPort < 0)
        return u;
    // Bound here rather than by UDT, which would open its descriptor at
    // the lowest free number; UDT owns it once bound.
    const int udp = HighUdpSocket(bindPort);
    if (udp < 0 || UDT::bind2(u, udp) == UDT::ERROR) {
        if (udp >= 0)
            ::close(udp);
        UDT::close(u);
        return -1;
    }
    return u;
}

bool UdtPeer(int udt, sockaddr_in& addr)
{
    int len = sizeof(addr);
    return UDT::getpeername(udt, reinterpret_cast<sockaddr*>(&addr), &len) != UDT::ERROR && addr.sin_family == AF_INET;
}

}  // namespace

int Socket::create_tcp_listen_socket(int port, const std::string& address)
{
    sockaddr_in addr = AnyAddress(port);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (set_reuseaddr(fd) != 0 || set_blocking(fd, false) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0 ||
        set_nosignal(fd) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Socket::get_socket_port(int fd)
{
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return -1;
    return ntohs(addr.sin_port);
}

int Socket::create_udp_socket(int port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = AnyAddress(port);
    if (set_reuseaddr(fd) != 0 || set_blocking(fd, blocking) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || set_nosignal(fd) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Socket::get_unused_udp_port()
{
    const int fd = create_udp_socket(0, true);
    if (fd < 0)
        return -1;
    const int port = get_socket_port(fd);
    ::close(fd);
    return port;
}

int Socket::set_ip_ttl(int fd, int ttl)
{
    return ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
}

int Socket::set_recv_timeout(int fd, int ms)
{
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

int Socket::set_blocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return ::fcntl(fd, F_SETFL, on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) < 0 ? -1 : 0;
}

int Socket::set_nosignal(int fd)
{
    return ::fcntl(fd, F_GETFD) < 0 ? -1 : 0;
}

int Socket::set_reuseaddr(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
}

void Socket::close_socket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

ssize_t Socket::my_recv(int fd, void* buffer, size_t length)
{
    return ::recv(fd, buffer, length, 0);
}

ssize_t Socket::my_send(int fd, const void* buffer, size_t length)
{
    return ::send(fd, buffer, length, MSG_NOSIGNAL);
}

int Socket::create_udt_channel_socket(int port)
{
    return MakeUdt(true, port);
}

int Socket::create_udt_listen_socket(int port)
{
    const int u = MakeUdt(false, port);
    if (u < 0)
        return -1;
    if (UDT::listen(u, 64) == UDT::ERROR) {
        UDT::close(u);
        return -1;
    }
    return u;
}

int Socket::create_udt_client_socket()
{
    return MakeUdt(false, -1);
}

int Socket::get_udt_channel_port(int udt)
{
    sockaddr_in addr;
    int len = sizeof(addr);
    if (UDT::getsockname(udt, reinterpret_cast<sockaddr*>(&addr), &len) == UDT::ERROR || addr.sin_family != AF_INET)
        return -1;
    return ntohs(addr.sin_port);
}

std::string Socket::get_remote_udt_ip(int udt)
{
    sockaddr_in addr;
    char text[INET_ADDRSTRLEN] = "";
    if (!UdtPeer(udt, addr) || inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) == nullptr)
        return std::string();
    return text;
}

int Socket::get_remote_udt_port(int udt)
{
    sockaddr_in addr;
    return UdtPeer(udt, addr) ? ntohs(addr.sin_port) : -1;
}

}  // namespace LibPunch
