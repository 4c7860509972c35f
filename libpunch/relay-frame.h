// Frames of the relay link: every TCP session carried over the UDT link
// travels in frames of at most 1400 payload bytes behind an 8-byte header
// (big-endian):
//   0 session (16) | 2 service (8, 0..7) | 3 type (8, 0..4) | 4 check (16) |
//   6 length (16, 0..1400)
// check = session ^ length ^ (service ^ type) ^ kRelayCheckConstant.
// Types: 1 open session, 2 data, 3 close session, 4 close link; 0 is taken
// as a close session.
//
// RelayRingBuffer is the link's receive buffer: it reads from the link
// exactly what the frame being assembled lacks, checks each header as soon
// as it is complete and hands out whole frames. Used by one thread.
#ifndef LOFTRA_LIBPUNCH_RELAY_FRAME_H
#define LOFTRA_LIBPUNCH_RELAY_FRAME_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace LibPunch {

// Both ends of a link must use the same value; ours is "LF" in ASCII.
constexpr uint16_t kRelayCheckConstant = 0x4C46;

constexpr size_t kRelayHeaderSize = 8;
constexpr size_t kRelayMaxPayload = 1400;
constexpr size_t kRelayMaxFrame = kRelayHeaderSize + kRelayMaxPayload;
constexpr uint8_t kRelayMaxService = 7;

enum RELAY_FRAME_TYPE : uint8_t {
    RELAY_FRAME_CLOSE_OLD = 0,
    RELAY_FRAME_OPEN = 1,
    RELAY_FRAME_DATA = 2,
    RELAY_FRAME_CLOSE = 3,
    RELAY_FRAME_CLOSE_LINK = 4,
};

// A header in host order.
struct udp_relay_header_t {
    uint16_t session = 0;
    uint8_t service = 0;
    uint8_t type = 0;
    uint16_t check = 0;
    uint16_t length = 0;
};

class UdpRelayHeaderHandler {
public:
    // Writes the 8 header bytes with their check word; false, writing
    // nothing, for a missing buffer, service > 7, type > 4 or length > 1400.
    static bool set(uint8_t* buffer, uint16_t session, uint8_t service, uint8_t type, uint16_t length);
    // Reads 8 bytes into `header`; true only for a valid header.
    static bool parse(const uint8_t* buffer, udp_relay_header_t& header);
    static uint16_t compute_checksum(const udp_relay_header_t& header);
    // Sends one close-link frame on `link` (result not checked) and closes it.
    static void close_peer(int link);
};

class RelayRingBuffer {
public:
    static constexpr size_t kSize = 11264;
    // Past this many parsed bytes no more is read until every frame has been
    // handed out; one largest frame more still fits the array.
    static constexpr size_t kThreshold = 9856;

    // Receives up to `room` bytes into `into`: the count (> 0), 0 when
    // nothing is available now, -1 when the link failed.
    using Receiver = std::function<int(uint8_t* into, int room)>;

    // Bytes received this call, 0 when nothing could be read (or the buffer
    // is full), -1 when the link failed or a header is invalid.
    int Read(int link);
    int Read(const Receiver& receive);
    // The payload of the next complete frame (valid until the next Read) and
    // its header, or nullptr.
    const uint8_t* Pop(udp_relay_header_t& header);

    bool full() const { return full_; }

private:
    uint8_t data_[kSize];
    bool full_ = false;
    size_t consumed_ = 0;
    size_t stored_ = 0;
    size_t parsed_ = 0;
};

}  // namespace LibPunch

#endif  // LOFTRA_LIBPUNCH_RELAY_FRAME_H
