// Fuzzes what a proxy may send: the response handling of every scheme on a
// socket pair fed with arbitrary bytes, and the NTLM challenge parser.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "VantProxyAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size == 0)
        return 0;
    const int scheme = data[0] % 4;
    data++;
    size--;

    // The challenge parser on the raw bytes.
    PROXY_AUTH_PARAM auth = {"user", "password", "domain", "ws", scheme == 3, scheme == 2, scheme == 2};
    const unsigned char cc[8] = {0};
    unsigned char* msg = nullptr;
    if (VANTProxyClientNTLMResponseType3Build(&msg, data, static_cast<int>(size), &auth, 0, cc) > 0)
        std::free(msg);

    // The bytes as a proxy's answer; nothing more follows them.
    int fds[2];
    if (size > 65536 || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    int sndbuf = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    size_t off = 0;
    while (off < size) {
        ssize_t n = write(fds[1], data + off, size - off);
        if (n <= 0)
            break;
        off += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL, 0) | O_NONBLOCK);
    PROXY_TARGET_INFO target = {"target.example", 443};
    int rc = VANTProxyClientHandleHttpResponse(scheme, fds[0], &target, &auth);
    if (rc > 0 || rc < -6)
        std::abort();
    close(fds[0]);
    close(fds[1]);
    return 0;
}
