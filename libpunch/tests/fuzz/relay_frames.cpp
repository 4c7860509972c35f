// The link's frame reader on arbitrary bytes: the first byte of each step
// says how many bytes the link delivers next; whatever arrives, frames come
// out whole and checked, or the link is refused, and nothing is read or
// written outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "relay-frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LibPunch::RelayRingBuffer ring;
    size_t at = 0;
    while (at < size) {
        const size_t step = 1 + data[at++] * 8;
        size_t allowed = step;
        const int n = ring.Read([&](uint8_t* into, int room) {
            const size_t give = std::min({allowed, static_cast<size_t>(room), size - at});
            memcpy(into, data + at, give);
            at += give;
            allowed -= give;
            return static_cast<int>(give);
        });
        if (n < 0)
            return 0;
        LibPunch::udp_relay_header_t header;
        while (const uint8_t* payload = ring.Pop(header)) {
            if (header.length > LibPunch::kRelayMaxPayload || header.service > 7 || header.type > 4)
                abort();
            volatile uint8_t sink = 0;
            for (size_t i = 0; i < header.length; ++i)
                sink ^= payload[i];
            (void)sink;
        }
    }
    return 0;
}
