// The link's frame reader on arbitrary bytes, against a model of the frame
// format written apart from it: the first byte of each step says how many
// bytes the link delivers next. The bytes the reader took are cut into
// frames by the model (8-byte header, big-endian fields, check word
// session ^ length ^ (service ^ type) ^ the constant, service <= 7,
// type <= 4, length <= 1400): the reader must hand out exactly the model's
// complete frames, in order, with their payloads, and refuse the link only
// when the model meets an invalid header, never before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "relay-frame.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

struct Frame {
    uint16_t session;
    uint8_t service;
    uint8_t type;
    std::string payload;
};

// The complete frames of `bytes` into `frames`; false at an invalid header.
bool Model(const std::string& bytes, std::vector<Frame>& frames)
{
    frames.clear();
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
        const uint16_t session = static_cast<uint16_t>(byte(0) << 8 | byte(1));
        const uint8_t service = byte(2);
        const uint8_t type = byte(3);
        const uint16_t check = static_cast<uint16_t>(byte(4) << 8 | byte(5));
        const uint16_t length = static_cast<uint16_t>(byte(6) << 8 | byte(7));
        if (service > 7 || type > 4 || length > 1400 || check != (session ^ length ^ (service ^ type) ^ 0x4C46))
            return false;
        if (bytes.size() - at - 8 < length)
            break;
        frames.push_back({session, service, type, bytes.substr(at + 8, length)});
        at += 8 + length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LibPunch::RelayRingBuffer ring;
    std::string delivered;  // every byte the reader took, in order
    std::vector<Frame> popped;
    std::vector<Frame> model;
    size_t at = 0;
    while (at < size) {
        const size_t step = 1 + data[at++] * 8;
        size_t allowed = step;
        const int n = ring.Read([&](uint8_t* into, int room) {
            const size_t give = std::min({allowed, static_cast<size_t>(room), size - at});
            memcpy(into, data + at, give);
            delivered.append(reinterpret_cast<const char*>(data + at), give);
            at += give;
            allowed -= give;
            return static_cast<int>(give);
        });
        const bool valid = Model(delivered, model);
        if (n < 0) {
            Check(!valid);
            return 0;
        }
        Check(valid);
        LibPunch::udp_relay_header_t header;
        while (const uint8_t* payload = ring.Pop(header))
            popped.push_back({header.session, header.service, header.type,
                              std::string(reinterpret_cast<const char*>(payload), header.length)});
        Check(popped.size() == model.size());
        for (size_t i = 0; i < model.size(); ++i)
            Check(popped[i].session == model[i].session && popped[i].service == model[i].service &&
                  popped[i].type == model[i].type && popped[i].payload == model[i].payload);
    }
    return 0;
}
