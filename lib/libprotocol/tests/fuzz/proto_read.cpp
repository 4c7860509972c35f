// Fuzz target: the receiving side of the older exchange on a channel — the
// packet header, then length-prefixed data and strings — on arbitrary bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Channel.h"
#include "Logger.h"
#include "ProtoCommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socket buffer must hold the whole input: nobody reads while it is
    // written.
    if (size > 32768) {
        return 0;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    if (size > 0 && write(fds[0], data, size) != static_cast<ssize_t>(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    close(fds[0]);
    Channel channel(81920);
    if (channel.Open(fds[1], true) != 0) {
        close(fds[1]);
        return 0;
    }
    channel.SetTimeout(1);
    uint16_t length = 0;
    uint8_t command = 0;
    uint8_t version = 0;
    int rc = ProtoReadHeader(channel, length, command, version);
    if (rc > 0) {
        __builtin_trap();
    }
    char small[16];
    rc = ProtoReadVarData(channel, small, sizeof(small));
    if (rc > static_cast<int>(sizeof(small))) {
        __builtin_trap();
    }
    std::string text;
    rc = ProtoReadString(channel, text);
    if (rc > 8192 || (rc >= 0 && text.size() != static_cast<size_t>(rc))) {
        __builtin_trap();
    }
    channel.Close();
    return 0;
}
