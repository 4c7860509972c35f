// Parsers of literal IPv4 and IPv6 addresses with optional ports, and the
// private-range tests the connection finder classifies addresses with.
// All operations are pure and thread-safe. Text is NUL-terminated.
#ifndef DAVURUROZI_IO_NET_H
#define DAVURUROZI_IO_NET_H

namespace qor {

class Net {
public:
    // "a.b.c.d" or "a.b.c.d:port": four decimal numbers up to 255 without
    // leading zeros, port 0..65535. 0 with *port -1 when absent, or -1.
    static int ParseIPv4(const char* text, unsigned octets[4], int* port);
    static bool IsIPv4(const char* text);
    // "addr", "[addr]" or "[addr]:port"; addr has up to eight groups of one to
    // four hex digits with at most one "::", optionally ending in a dotted
    // IPv4 address. A lone "::" is refused. 0 with *port -1 when absent, or -1.
    static int ParseIPv6(const char* text, unsigned groups[8], int* port);
    static bool IsIPv6(const char* text);
    // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16.
    static bool IsLocalAddressv4(const unsigned octets[4]);
    // Unique-local fc00::/7.
    static bool IsLocalAddressv6(const unsigned groups[8]);
};

}  // namespace qor

#endif
