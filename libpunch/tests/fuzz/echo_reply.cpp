// An echo reply, two ways:
//  - as it arrives from the network: any datagram is either refused or
//    yields a usable server address;
//  - written by the sender's own CommandHandler::set from the input's code,
//    address, port and option, and read back by ParseEchoReply with the
//    random fields it was sent with: it is taken exactly when a model of a
//    usable public address says so (port not 0; first octet not 0, not 127
//    unless loopback is allowed, below 224), with that address; with any
//    random field or the code off by one bit, it is refused.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "relay-daemon.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void Arbitrary(const uint8_t* data, size_t size)
{
    // The request's code and random fields are the first six bytes when
    // there are enough; the reply is the rest.
    if (size < 6)
        return;
    const uint16_t r1 = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const uint16_t r2 = static_cast<uint16_t>(data[2] << 8 | data[3]);
    const uint16_t r3 = static_cast<uint16_t>(data[4] << 8 | data[5]);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    if (LibPunch::UdtRelayDaemon::ParseEchoReply(data + 6, size - 6, 1, r1, r2, r3, false, address))
        Check(LibPunch::UdtRelayDaemon::UsableServerAddress(address, false));
    if (size - 6 >= LibPunch::kCommandSize) {
        LibPunch::command_t command;
        memcpy(&command, data + 6, sizeof(command));
        LibPunch::CommandHandler::get(command);
    }
}

// Input: code (4), address (4, network order), port (2, network order),
// option (1), flags (1: bit 0 allows loopback, bits 1-3 pick the field to
// spoil, bits 4-7 its bit), then extra payload bytes.
void RoundTrip(const uint8_t* data, size_t size)
{
    if (size < 12)
        return;
    uint32_t code;
    memcpy(&code, data, 4);
    uint8_t payload[LibPunch::kCommandPayloadSize];
    const size_t length = std::min(size - 4 - 2, sizeof(payload));
    memcpy(payload, data + 4, 6);
    memcpy(payload + 6, data + 12, length - 6);
    const uint8_t option = data[10] & LibPunch::COMMAND_OPTION_ENCIPHERED;
    const bool loopback = data[11] & 1;
    LibPunch::command_t sent;
    if (!LibPunch::CommandHandler::set(sent, code, payload, length, option))
        return;
    const uint16_t r1 = ntohs(sent.random1), r2 = ntohs(sent.random2), r3 = ntohs(sent.random3);
    const uint32_t sentCode = ntohl(sent.code);
    Check(sentCode == code);

    const uint8_t first = data[4];
    const bool portSet = data[8] != 0 || data[9] != 0;
    const bool usable = portSet && first != 0 && first < 224 && (first != 127 || loopback);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    const bool taken = LibPunch::UdtRelayDaemon::ParseEchoReply(reinterpret_cast<const uint8_t*>(&sent),
                                                                sizeof(sent), code, r1, r2, r3, loopback, address);
    Check(taken == usable);
    if (taken) {
        Check(memcmp(&address.sin_addr.s_addr, data + 4, 4) == 0);
        Check(memcmp(&address.sin_port, data + 8, 2) == 0);
        Check(address.sin_family == AF_INET);
    }

    // A reply to another request is never taken.
    const uint16_t bit16 = static_cast<uint16_t>(1u << (data[11] >> 4));
    uint16_t w1 = r1, w2 = r2, w3 = r3;
    uint32_t wcode = code;
    switch ((data[11] >> 1) & 3) {
    case 0: w1 ^= bit16; break;
    case 1: w2 ^= bit16; break;
    case 2: w3 ^= bit16; break;
    default: wcode ^= 1u << (data[11] >> 4); break;
    }
    Check(!LibPunch::UdtRelayDaemon::ParseEchoReply(reinterpret_cast<const uint8_t*>(&sent), sizeof(sent), wcode,
                                                    w1, w2, w3, loopback, address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        RoundTrip(data + 1, size - 1);
    else
        Arbitrary(data + 1, size - 1);
    return 0;
}
