// Fuzz target: the server client's reading of a connection test reply — the
// packet header, then the result, protocol version, database id and server
// id sections — on arbitrary bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Channel.h"
#include "Logger.h"
#include "ProtoCommon.h"
#include "proto-ui.h"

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
    unsigned char version = 0;
    unsigned char command = 0;
    if (Loftra::RecvHeader(channel, version, command) == 0) {
        unsigned char result = 0;
        unsigned char protocol = 0;
        std::string database;
        std::string server;
        if (Loftra::RecvSection(channel, SPROTO_ID_RES, result) == 0 &&
            Loftra::RecvSection(channel, SPROTO_ID_PROTO_VERSION, protocol) == 0 &&
            Loftra::RecvSection(channel, SPROTO_ID_SERIAL_NUMBER, database) == 0 &&
            Loftra::RecvSection(channel, SPROTO_ID_SERVER_ID, server) == 0) {
            if (database.size() > 1023 || server.size() > 1023) {
                __builtin_trap();
            }
        }
    }
    channel.Close();
    return 0;
}
