// Relay frames: the header table, the receive buffer fed in every split a
// link can deliver, and the choice of session ids.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "relay-frame.h"
#include "relay-link.h"

using namespace LibPunch;

namespace {

// One relay frame as the tests compare it. The payload length has no field of its own: Encode
// takes it from payload.size() and Feed copies h.length bytes into the payload.
struct Frame {
    uint16_t session;
    uint8_t service;
    uint8_t type;
    std::string payload;
};

// Joins header and payload of each frame with nothing in between, as on the link. Payloads must
// stay within the 1400 bytes that the header accepts. A refused header is reported with EXPECT,
// because gtest's ASSERT macros need a function returning void.
std::string Encode(const std::vector<Frame>& frames)
{
    std::string out;
    for (const Frame& f : frames) {
        uint8_t header[kRelayHeaderSize];
        EXPECT_TRUE(UdpRelayHeaderHandler::set(header, f.session, f.service, f.type,
                                               static_cast<uint16_t>(f.payload.size())));
        out.append(reinterpret_cast<char*>(header), sizeof(header));
        out += f.payload;
    }
    return out;
}

// Feeds `stream` to the buffer in pieces of the given sizes (the last
// repeats), popping after every read as the event loop does.
std::vector<Frame> Feed(const std::string& stream, const std::vector<size_t>& pieces, int* failed = nullptr)
{
    RelayRingBuffer ring;
    std::vector<Frame> out;
    size_t at = 0;
    size_t piece = 0;
    while (at < stream.size()) {
        // The index stops at the last entry, so {7, 9, 1399} gives reads of 7, 9, 1399, 1399 and
        // so on. The list must not be empty.
        const size_t size = pieces[std::min(piece, pieces.size() - 1)];
        ++piece;
        size_t allowed = std::min(size, stream.size() - at);
        // The buffer may have less room than the piece. Since `at` moves only by what was taken,
        // the rest of the stream is offered again on the next round.
        const int n = ring.Read([&](uint8_t* into, int room) {
            const size_t give = std::min<size_t>(allowed, static_cast<size_t>(room));
            memcpy(into, stream.data() + at, give);
            at += give;
            allowed -= give;
            return static_cast<int>(give);
        });
        if (n < 0) {
            if (failed != nullptr)
                *failed = 1;
            return out;
        }
        // A null pointer ends the loop, so a frame with an empty payload must still come back as a
        // non-null pointer. The payload is copied before the next Read.
        udp_relay_header_t h;
        while (const uint8_t* p = ring.Pop(h))
            out.push_back(Frame{h.session, h.service, h.type, std::string(reinterpret_cast<const char*>(p), h.length)});
    }
    return out;
}

bool SameFrames(const std::vector<Frame>& a, const std::vector<Frame>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].session != b[i].session || a[i].service != b[i].service || a[i].type != b[i].type ||
            a[i].payload != b[i].payload)
            return false;
    }
    return true;
}

// Steps of 13 wrap round the byte range and, 13 being odd, repeat only after 256 bytes. From 'a'
// they run 97, 110, 123, so a payload shifted by a few bytes compares unequal.
std::string Bytes(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 13);
    return s;
}

}  // namespace

TEST(RelayHeader, GoldenBytesAndRefusals)
{
    uint8_t h[kRelayHeaderSize];
    // Worked through: 0x1234 ^ 0x0010 is 0x1224, ^ 5 is 0x1221, ^ 0x4C46 is 0x5E67. The 16-bit
    // fields go out high byte first.
    ASSERT_TRUE(UdpRelayHeaderHandler::set(h, 0x1234, 7, 2, 0x0010));
    // check = 0x1234 ^ 0x0010 ^ (7 ^ 2) ^ 0x4C46
    const uint8_t golden[] = {0x12, 0x34, 0x07, 0x02, 0x5E, 0x67, 0x00, 0x10};
    EXPECT_EQ(memcmp(h, golden, sizeof(golden)), 0);

    struct Row {
        const char* name;
        uint8_t bytes[8];
        bool valid;
    };
    // The rows for service 8 and type 5 carry the check word that fits their own fields (8 ^ 2 =
    // 0x0A gives 0x5E68), so the range test alone can refuse them.
    const Row rows[] = {
        {"data", {0x12, 0x34, 0x07, 0x02, 0x5E, 0x67, 0x00, 0x10}, true},
        {"close link, length 0", {0x00, 0x00, 0x00, 0x04, 0x4C, 0x42, 0x00, 0x00}, true},
        {"service 8", {0x12, 0x34, 0x08, 0x02, 0x5E, 0x68, 0x00, 0x10}, false},
        {"type 5", {0x12, 0x34, 0x07, 0x05, 0x5E, 0x60, 0x00, 0x10}, false},
        {"length 1401", {0x12, 0x34, 0x07, 0x02, 0x48, 0xCE, 0x05, 0x79}, false},
        {"wrong check word", {0x12, 0x34, 0x07, 0x02, 0x5E, 0x66, 0x00, 0x10}, false},
    };
    for (const Row& row : rows) {
        udp_relay_header_t header;
        EXPECT_EQ(UdpRelayHeaderHandler::parse(row.bytes, header), row.valid) << row.name;
    }
    // The writer refuses what the reader would.
    EXPECT_FALSE(UdpRelayHeaderHandler::set(h, 1, 8, 2, 0));
    EXPECT_FALSE(UdpRelayHeaderHandler::set(h, 1, 7, 5, 0));
    EXPECT_FALSE(UdpRelayHeaderHandler::set(h, 1, 7, 2, 1401));
    EXPECT_FALSE(UdpRelayHeaderHandler::set(nullptr, 1, 7, 2, 0));
    // With 1401 refused above, this pins the limit from both sides.
    EXPECT_TRUE(UdpRelayHeaderHandler::set(h, 1, 7, 2, 1400));
}

TEST(RelayRingBuffer, FramesSplitAtEveryByteBoundaryAreReassembledWhole)
{
    const std::vector<Frame> frames = {
        {1, 7, RELAY_FRAME_OPEN, ""},
        {1, 7, RELAY_FRAME_DATA, Bytes(1400, 'a')},
        {2, 7, RELAY_FRAME_DATA, Bytes(1, 'b')},
        {1, 7, RELAY_FRAME_CLOSE, ""},
        {65535, 0, RELAY_FRAME_DATA, Bytes(733, 'c')},
    };
    const std::string stream = Encode(frames);
    // Splits 0 and stream.size() are left out because they would deliver the stream in one piece.
    for (size_t split = 1; split < stream.size(); ++split) {
        const std::vector<Frame> got = Feed(stream, {split, stream.size()});
        ASSERT_TRUE(SameFrames(got, frames)) << "split at " << split;
    }
    EXPECT_TRUE(SameFrames(Feed(stream, {1}), frames));
    // The first read stops one byte short of the OPEN header, the second ends with the DATA header
    // (7 + 9 = 16), and the third leaves the last of the 1400 payload bytes for later.
    EXPECT_TRUE(SameFrames(Feed(stream, {7, 9, 1399}), frames));
}

TEST(RelayRingBuffer, StartsAgainAtZeroAfterTheThresholdWithoutLosingFrames)
{
    // Far more than the array holds, in frames of every size class, read in
    // large pieces so the buffer fills up to its threshold repeatedly.
    std::vector<Frame> frames;
    // 97 and 1401 share no factor, so the 300 lengths are all different and lie between 0 and
    // 1400: 0, 97, 194, up to 1358 for i = 14, then 54.
    for (int i = 0; i < 300; ++i)
        frames.push_back({static_cast<uint16_t>(i + 1), 7, RELAY_FRAME_DATA, Bytes(static_cast<size_t>(i * 97 % 1401), 'd')});
    const std::string stream = Encode(frames);
    ASSERT_GT(stream.size(), 15 * RelayRingBuffer::kSize);
    // Offering the whole stream makes each read as large as the buffer's room. The 4093-byte reads
    // then end at changing places inside the frames.
    EXPECT_TRUE(SameFrames(Feed(stream, {stream.size()}), frames));
    EXPECT_TRUE(SameFrames(Feed(stream, {4093}), frames));
}

TEST(RelayRingBuffer, InvalidHeaderOrFailedLinkEndsTheLink)
{
    std::string stream = Encode({{1, 7, RELAY_FRAME_DATA, "hello"}});
    std::string bad = stream;
    bad[5] ^= 1;  // the check word
    int failed = 0;
    // Each frame has 13 bytes, so the bad header is complete at byte 21, with the seventh read.
    // Feed learns of it only from a negative Read. The good frame before it must still be
    // delivered.
    const std::vector<Frame> got = Feed(stream + bad, {3}, &failed);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(got.size(), 1u);

    RelayRingBuffer ring;
    EXPECT_EQ(ring.Read([](uint8_t*, int) { return -1; }), -1);
    // Zero from the link is passed on as "nothing read", even after the failed read before it, and
    // leaves nothing to pop.
    EXPECT_EQ(ring.Read([](uint8_t*, int) { return 0; }), 0);
    udp_relay_header_t h;
    EXPECT_EQ(ring.Pop(h), nullptr);
}

TEST(SessionIds, SkipZeroAndLiveSessionsAndRefuseWhenAllAreTaken)
{
    // Picked ids are not added to `live`, so it is `next`, moved on by each call, that keeps 3
    // from coming back at once.
    std::set<uint16_t> live = {1, 2, 5};
    auto inUse = [&](uint16_t id) { return live.count(id) > 0; };
    uint16_t next = 1;
    uint16_t picked = 0;
    ASSERT_TRUE(PickSessionId(next, inUse, picked));
    EXPECT_EQ(picked, 3);
    ASSERT_TRUE(PickSessionId(next, inUse, picked));
    EXPECT_EQ(picked, 4);
    ASSERT_TRUE(PickSessionId(next, inUse, picked));
    EXPECT_EQ(picked, 6);

    // The wrap: after 65535 comes 1 (0 is never an id), and a live 1 is
    // skipped rather than handed out twice.
    next = 65535;
    ASSERT_TRUE(PickSessionId(next, inUse, picked));
    EXPECT_EQ(picked, 65535);
    ASSERT_TRUE(PickSessionId(next, inUse, picked));
    EXPECT_EQ(picked, 3);

    // 65535 sessions at once: nothing more is handed out.
    EXPECT_FALSE(PickSessionId(next, [](uint16_t) { return true; }, picked));
    // One free id among 65535 must be found however far the search has to go: here it passes 39999
    // taken ids first.
    next = 0;
    ASSERT_TRUE(PickSessionId(next, [](uint16_t id) { return id != 40000; }, picked));
    EXPECT_EQ(picked, 40000);
}
