// Fuzzes the literal address parsers: no crash, outputs within range, and a
// parsed address printed back in its plain form parses to the same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy adds the terminating NUL that the raw input lacks.
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();  // parsing stops at an embedded NUL

    unsigned octets[4];
    // -2 lies outside the accepted range of -1 to 65535, so a successful parse that leaves the
    // port unset aborts below.
    int port = -2;
    if (qor::Net::ParseIPv4(t, octets, &port) == 0) {
        if (port < -1 || port > 65535) {
            abort();
        }
        char again[64];
        snprintf(again, sizeof(again), "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
        unsigned round[4];
        int round_port;
        // The printed form has no port, which the parser must report as -1.
        if (qor::Net::ParseIPv4(again, round, &round_port) != 0 || round_port != -1) {
            abort();
        }
        for (int i = 0; i < 4; ++i) {
            if (octets[i] > 255 || round[i] != octets[i]) {
                abort();
            }
        }
        qor::Net::IsLocalAddressv4(octets);
    }

    unsigned groups[8];
    port = -2;
    if (qor::Net::ParseIPv6(t, groups, &port) == 0) {
        if (port < -1 || port > 65535) {
            abort();
        }
        char again[64];
        // A missing port is printed as 1, since this form needs one. Groups within range take at
        // most 47 characters: 32 digits, 7 colons, 2 brackets, a colon and 5 port digits, so the
        // buffer does not cut them.
        snprintf(again, sizeof(again), "[%x:%x:%x:%x:%x:%x:%x:%x]:%d", groups[0], groups[1], groups[2], groups[3],
                 groups[4], groups[5], groups[6], groups[7], port < 0 ? 1 : port);
        unsigned round[8];
        int round_port;
        if (qor::Net::ParseIPv6(again, round, &round_port) != 0) {
            abort();
        }
        for (int i = 0; i < 8; ++i) {
            if (groups[i] > 0xffff || round[i] != groups[i]) {
                abort();
            }
        }
        qor::Net::IsLocalAddressv6(groups);
    }
    return 0;
}
