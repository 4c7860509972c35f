// An echo reply as it arrives from the network: any datagram is either
// refused or yields a usable server address; both the checked parse of an
// enciphered command and the reply's own checks run on it.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "relay-daemon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The request's code and random fields are the first six bytes when
    // there are enough; the reply is the rest.
    if (size < 6)
        return 0;
    const uint16_t r1 = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const uint16_t r2 = static_cast<uint16_t>(data[2] << 8 | data[3]);
    const uint16_t r3 = static_cast<uint16_t>(data[4] << 8 | data[5]);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    if (LibPunch::UdtRelayDaemon::ParseEchoReply(data + 6, size - 6, 1, r1, r2, r3, false, address)) {
        if (!LibPunch::UdtRelayDaemon::UsableServerAddress(address, false))
            abort();
    }
    if (size - 6 >= LibPunch::kCommandSize) {
        LibPunch::command_t command;
        memcpy(&command, data + 6, sizeof(command));
        LibPunch::CommandHandler::get(command);
    }
    return 0;
}
