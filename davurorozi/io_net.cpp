// Literal IPv4/IPv6 address parsing with optional ports.
#include "io_net.h"

#include <cstddef>
#include <cstring>

namespace qor {

namespace {

// Parses address text in two layers. The public entry points measure the text, split off the port
// and any brackets, and pass a [p, end) range to the helpers, which must consume it to the last
// character or fail. Results are collected in local arrays and copied out only once every check
// has passed, so a refused text leaves the caller's arrays and port untouched. The range tests at
// the end work on the parsed numbers, not on text, and nothing here keeps state between calls.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-digit, so the group loop can use the sign of the result as its stop test.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A decimal port 0..65535 filling [p, end) exactly.
bool ParsePort(const char* p, const char* end, int* port) {
    if (p == end) {
        return false;
    }
    long value = 0;
    for (; p < end; ++p) {
        if (!IsDigit(*p)) {
            return false;
        }
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value stays below 655360 however many digits follow and
        // cannot overflow. Leading zeros pass: "0080" gives 80.
        if (value > 65535) {
            return false;
        }
    }
    *port = static_cast<int>(value);
    return true;
}

// Dotted quad filling [p, end) exactly. Leading zeros are refused: "010"
// reads as 8 to some parsers and 10 to others.
bool ParseDotted(const char* p, const char* end, unsigned octets[4]) {
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') {
                return false;
            }
            ++p;
        }
        const char* start = p;
        unsigned value = 0;
        // Takes up to four digits, one more than is valid, so that "1234" is caught by the length
        // test below while value stays small.
        while (p < end && IsDigit(*p) && p - start < 4) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        size_t digits = static_cast<size_t>(p - start);
        // A single "0" is a valid octet; the leading-zero test applies only from two digits on.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && *start == '0')) {
            return false;
        }
        octets[i] = value;
    }
    // Text left over after the fourth octet, as in "1.2.3.4.5", fails here.
    return p == end;
}

// Groups of an IPv6 address filling [p, end) exactly.
bool ParseGroups(const char* p, const char* end, unsigned groups[8]) {
    // An IPv4 tail stands for the last two groups.
    unsigned tail[2] = {0, 0};
    bool has_tail = false;
    const char* last_colon = nullptr;
    for (const char* q = p; q < end; ++q) {
        if (*q == ':') {
            last_colon = q;
        }
    }
    // Every valid form has a colon, so plain hex such as "abcd" stops here, and the tail code
    // below can rely on last_colon.
    if (last_colon == nullptr) {
        return false;
    }
    // Only the part after the last colon is searched; a dot anywhere earlier fails later as a
    // character that is no hex digit.
    if (memchr(last_colon + 1, '.', static_cast<size_t>(end - last_colon - 1)) != nullptr) {
        unsigned octets[4];
        if (!ParseDotted(last_colon + 1, end, octets)) {
            return false;
        }
        // Two octets make one 16-bit group: 192.168 becomes 192 * 256 + 168 = 49320, or c0a8.
        tail[0] = octets[0] * 256 + octets[1];
        tail[1] = octets[2] * 256 + octets[3];
        has_tail = true;
        // Keep the colon when it is half of a "::" right before the tail.
        end = (last_colon > p && last_colon[-1] == ':') ? last_colon + 1 : last_colon;
    }
    const int capacity = has_tail ? 6 : 8;

    // Groups before the double colon collect in head and those after it in back, because the
    // number of zeros between them is known only at the end.
    unsigned head[8] = {};
    unsigned back[8] = {};
    int nhead = 0;
    int nback = 0;
    bool gap = false;
    // A leading "::" is consumed here because the loop expects each pass to start on a hex digit;
    // a single leading colon is refused.
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        gap = true;
        p += 2;
    } else if (p < end && *p == ':') {
        return false;
    }
    bool need_group = !gap;  // a group must follow a single colon
    while (p < end) {
        const char* start = p;
        unsigned value = 0;
        // Reads up to five digits so that an overlong group is seen as such and refused, not split
        // in two.
        while (p < end && HexValue(*p) >= 0 && p - start < 5) {
            value = value * 16 + static_cast<unsigned>(HexValue(*p));
            ++p;
        }
        size_t digits = static_cast<size_t>(p - start);
        if (digits == 0 || digits > 4) {
            return false;
        }
        // Once the gap has been seen, groups go to back; the bounds checks keep long input from
        // running past either array.
        if (gap) {
            if (nback >= 8) {
                return false;
            }
            back[nback++] = value;
        } else {
            if (nhead >= 8) {
                return false;
            }
            head[nhead++] = value;
        }
        need_group = false;
        if (p == end) {
            break;
        }
        if (*p != ':') {
            return false;
        }
        ++p;
        // A second colon opens the gap and may end the text, as in "1::"; a second gap would make
        // the zero count ambiguous.
        if (p < end && *p == ':') {
            if (gap) {
                return false;
            }
            gap = true;
            ++p;
        } else {
            need_group = true;
        }
    }
    if (need_group) {
        return false;  // trailing single colon, or empty text
    }
    int count = nhead + nback;
    if (gap) {
        if (count >= capacity) {
            return false;  // the double colon must stand for at least one group
        }
    } else if (count != capacity) {
        return false;
    }
    // For "1::2" count is 2, so six zeros go between head and back. Without a gap, count equals
    // capacity and this is 0.
    int zeros = capacity - count;
    int k = 0;
    for (int i = 0; i < nhead; ++i) {
        groups[k++] = head[i];
    }
    for (int i = 0; i < zeros; ++i) {
        groups[k++] = 0;
    }
    for (int i = 0; i < nback; ++i) {
        groups[k++] = back[i];
    }
    if (has_tail) {
        groups[k++] = tail[0];
        groups[k++] = tail[1];
    }
    return k == 8;
}

}  // namespace

int Net::ParseIPv4(const char* text, unsigned octets[4], int* port) {
    if (text == nullptr) {
        return -1;
    }
    size_t len = strnlen(text, 64);
    // strnlen stops at 64, so this means 64 characters or more; the longest accepted text has 63.
    if (len == 64) {
        return -1;
    }
    const char* end = text + len;
    // The first colon ends the address, so a second one lands in the port text and fails there as
    // a non-digit.
    const char* colon = static_cast<const char*>(memchr(text, ':', len));
    int parsed_port = -1;
    if (colon != nullptr) {
        if (!ParsePort(colon + 1, end, &parsed_port)) {
            return -1;
        }
        end = colon;
    }
    unsigned out[4];
    if (!ParseDotted(text, end, out)) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        octets[i] = out[i];
    }
    if (port != nullptr) {
        *port = parsed_port;
    }
    return 0;
}

bool Net::IsIPv4(const char* text) {
    unsigned octets[4];
    int port;
    return ParseIPv4(text, octets, &port) == 0;
}

int Net::ParseIPv6(const char* text, unsigned groups[8], int* port) {
    if (text == nullptr) {
        return -1;
    }
    // Only the first 128 characters are considered; longer text is refused.
    size_t len = strnlen(text, 129);
    if (len > 128) {
        return -1;
    }
    const char* begin = text;
    const char* end = text + len;
    int parsed_port = -1;
    // Only the bracketed form can carry a port. Without brackets, "::1:80" is an address whose
    // last group is 80.
    if (len > 0 && text[0] == '[') {
        const char* close = static_cast<const char*>(memchr(text, ']', len));
        if (close == nullptr) {
            return -1;
        }
        // Something follows the bracket, so close[1] lies within the text; it must be a colon and
        // a complete port.
        if (close + 1 != end) {
            if (close[1] != ':' || !ParsePort(close + 2, end, &parsed_port)) {
                return -1;
            }
        }
        begin = text + 1;
        end = close;
    } else if (len > 64) {
        return -1;
    }
    unsigned out[8];
    if (!ParseGroups(begin, end, out)) {
        return -1;
    }
    bool all_zero = true;
    for (int i = 0; i < 8; ++i) {
        all_zero = all_zero && out[i] == 0;
    }
    // The unspecified address "::" is never a peer.
    if (all_zero && end - begin == 2) {
        return -1;
    }
    for (int i = 0; i < 8; ++i) {
        groups[i] = out[i];
    }
    if (port != nullptr) {
        *port = parsed_port;
    }
    return 0;
}

// As with the IPv4 test, brackets and a port are accepted.
bool Net::IsIPv6(const char* text) {
    unsigned groups[8];
    int port;
    return ParseIPv6(text, groups, &port) == 0;
}

bool Net::IsLocalAddressv4(const unsigned octets[4]) {
    // The 0xf0 mask keeps the upper four bits of the second octet: 31 & 0xf0 is 16 and matches, 32
    // & 0xf0 is 32 and does not.
    return octets[0] == 10 || (octets[0] == 172 && (octets[1] & 0xf0) == 16) ||
           (octets[0] == 192 && octets[1] == 168);
}

// The mask drops the lowest bit of the first byte, so fc and fd both match: fd12 & fe00 is fc00.
// Link-local fe80 gives fe00 and does not match.
bool Net::IsLocalAddressv6(const unsigned groups[8]) { return (groups[0] & 0xfe00) == 0xfc00; }

}  // namespace qor
