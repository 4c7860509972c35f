// Relay frame headers and the link's receive buffer.
#include "relay-frame.h"

#include <udt/udt.h>

namespace LibPunch {

namespace {

uint16_t Load16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void Store16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint16_t CheckOf(uint16_t session, uint8_t service, uint8_t type, uint16_t length)
{
    return static_cast<uint16_t>(session ^ length ^ static_cast<uint16_t>(service ^ type) ^ kRelayCheckConstant);
}

}  // namespace

bool UdpRelayHeaderHandler::set(uint8_t* buffer, uint16_t session, uint8_t service, uint8_t type, uint16_t length)
{
    if (buffer == nullptr || service > kRelayMaxService || type > RELAY_FRAME_CLOSE_LINK || length > kRelayMaxPayload)
        return false;
    Store16(buffer, session);
    buffer[2] = service;
    buffer[3] = type;
    Store16(buffer + 4, CheckOf(session, service, type, length));
    Store16(buffer + 6, length);
    return true;
}

bool UdpRelayHeaderHandler::parse(const uint8_t* buffer, udp_relay_header_t& header)
{
    header.session = Load16(buffer);
    header.service = buffer[2];
    header.type = buffer[3];
    header.check = Load16(buffer + 4);
    header.length = Load16(buffer + 6);
    return header.service <= kRelayMaxService && header.type <= RELAY_FRAME_CLOSE_LINK &&
           header.length <= kRelayMaxPayload && header.check == compute_checksum(header);
}

uint16_t UdpRelayHeaderHandler::compute_checksum(const udp_relay_header_t& header)
{
    return CheckOf(header.session, header.service, header.type, header.length);
}

void UdpRelayHeaderHandler::close_peer(int link)
{
    uint8_t frame[kRelayHeaderSize];
    set(frame, 0, 0, RELAY_FRAME_CLOSE_LINK, 0);
    UDT::send(link, reinterpret_cast<const char*>(frame), sizeof(frame), 0);
    UDT::close(link);
}

int RelayRingBuffer::Read(int link)
{
    return Read([link](uint8_t* into, int room) {
        const int n = UDT::recv(link, reinterpret_cast<char*>(into), room, 0);
        if (n > 0)
            return n;
        if (n == UDT::ERROR && UDT::getlasterror_code() == CUDTException::EASYNCRCV)
            return 0;
        return -1;
    });
}

int RelayRingBuffer::Read(const Receiver& receive)
{
    int total = 0;
    // Frames are completed one after another while the link has bytes and
    // the buffer has room, so one call can empty the link's receive buffer;
    // never more is asked of the link than the frame being assembled lacks.
    while (!full_) {
        size_t have = stored_ - parsed_;
        udp_relay_header_t header;
        size_t need = kRelayHeaderSize - have;
        if (have >= kRelayHeaderSize) {
            // Checked when it was completed.
            UdpRelayHeaderHandler::parse(data_ + parsed_, header);
            need = kRelayHeaderSize + header.length - have;
        }
        if (need > 0) {
            const int n = receive(data_ + stored_, static_cast<int>(need));
            if (n < 0 || static_cast<size_t>(n) > need)
                return -1;
            if (n == 0)
                return total;
            stored_ += n;
            total += n;
            have += n;
        }
        if (have < kRelayHeaderSize)
            continue;
        if (!UdpRelayHeaderHandler::parse(data_ + parsed_, header))
            return -1;
        if (have == kRelayHeaderSize + header.length) {
            parsed_ = stored_;
            if (parsed_ > kThreshold)
                full_ = true;
        }
    }
    return total;
}

const uint8_t* RelayRingBuffer::Pop(udp_relay_header_t& header)
{
    // Only frames whose header was checked while reading are handed out.
    if (parsed_ - consumed_ < kRelayHeaderSize)
        return nullptr;
    UdpRelayHeaderHandler::parse(data_ + consumed_, header);
    const uint8_t* payload = data_ + consumed_ + kRelayHeaderSize;
    consumed_ += kRelayHeaderSize + header.length;
    if (consumed_ > kThreshold) {
        // Every stored byte has been handed out: the buffer is full only
        // once the parsed position passed the threshold, and nothing is read
        // past that frame.
        consumed_ = stored_ = parsed_ = 0;
        full_ = false;
    }
    return payload;
}

}  // namespace LibPunch
