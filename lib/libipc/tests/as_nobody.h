// For a forked child of a root test: acting as another local user.
#ifndef LIBIPC_TESTS_AS_NOBODY_H
#define LIBIPC_TESTS_AS_NOBODY_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace ipctest {

const uid_t kNobody = 65534;

// Becomes the user nobody and connects to the loopback TCP port with a plain
// socket (our own sender would not talk to root's listener); the child ends
// with 2 when it cannot change user, 3 when it cannot connect.
inline int ConnectAsNobody(int port)
{
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        _exit(2);
    }
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        _exit(3);
    }
    return c;
}

}  // namespace ipctest

#endif
