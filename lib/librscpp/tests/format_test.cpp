// The rsync format tables: command widths, the opcode table, the weak
// rolling checksum, the block-size rule and the error stack.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstring>
#include <vector>

#include "RsFileReader.h"
#include "RsFormat.h"
#include "RsHandlers.h"
#include "support/rs_test_support.h"

namespace {

TEST(DeltaCommands, LiteralTakesTheSmallestForm) {
    // The cases sit on both sides of each step. Lengths up to 64 fit in the opcode itself; beyond
    // that the length field takes 1, 2, 4 or 8 bytes.
    const struct {
        uint64_t length;
        uint8_t opcode;
        // Counts the opcode and its length field, not the literal's data: 65536 needs 1 + 4 = 5
        // bytes.
        size_t size;
    } cases[] = {{1, 0x01, 1},     {64, 0x40, 1},     {65, 0x41, 2},          {255, 0x41, 2},
                 {256, 0x42, 3},   {65535, 0x42, 3},  {65536, 0x43, 5},       {0xffffffffull, 0x43, 5},
                 {1ull << 32, 0x44, 9}};
    for (const auto& c : cases) {
        uint8_t out[RS_MAX_COMMAND];
        size_t n = rsEncodeLiteral(out, c.length);
        EXPECT_EQ(out[0], c.opcode) << c.length;
        ASSERT_EQ(n, c.size) << c.length;
        RsCommandInfo info = rsCommandInfo(out[0]);
        EXPECT_EQ(info.kind, RS_KIND_LITERAL);
        // A width of 0 means that the opcode carries the length. Otherwise it follows in
        // big-endian order: 256 is 0x42, 0x01, 0x00.
        uint64_t decoded = info.width1 ? rsGetBE(out + 1, info.width1) : info.immediate;
        EXPECT_EQ(decoded, c.length);
    }
}

TEST(DeltaCommands, CopyWidthsFollowOffsetAndLength) {
    const struct {
        uint64_t offset, length;
        // The opcode is 0x45 + 4 * offset class + length class, where classes 0 to 3 stand for
        // widths of 1, 2, 4 and 8 bytes. Offset 65535 (class 1) with length 70000 (class 2) gives
        // 0x45 + 4 + 2 = 0x4B.
        uint8_t opcode;
    } cases[] = {{0, 1, 0x45},           {255, 1, 0x45},       {256, 1, 0x49},        {65536, 1, 0x4D},
                 {1ull << 32, 1, 0x51},  {0, 256, 0x46},       {0, 65536, 0x47},      {0, 1ull << 32, 0x48},
                 {1ull << 32, 1ull << 32, 0x54}, {65535, 70000, 0x4B}};
    for (const auto& c : cases) {
        uint8_t out[RS_MAX_COMMAND];
        size_t n = rsEncodeCopy(out, c.offset, c.length);
        EXPECT_EQ(out[0], c.opcode) << c.offset << "," << c.length;
        RsCommandInfo info = rsCommandInfo(out[0]);
        ASSERT_EQ(info.kind, RS_KIND_COPY);
        ASSERT_EQ(n, 1u + info.width1 + info.width2);
        // The offset comes first and the length directly behind it, so the length's position
        // depends on the offset's width.
        EXPECT_EQ(rsGetBE(out + 1, info.width1), c.offset);
        EXPECT_EQ(rsGetBE(out + 1 + info.width1, info.width2), c.length);
    }
}

TEST(DeltaCommands, OpcodeTableCoversEveryByte) {
    for (unsigned op = 0; op < 256; ++op) {
        // For copies the check rebuilds the opcode from the decoded widths; counting trailing
        // zeros turns 1, 2, 4, 8 into 0 to 3. The kind is tested first, so a zero width of another
        // kind never reaches that count, which is undefined for zero.
        RsCommandInfo info = rsCommandInfo(uint8_t(op));
        if (op == 0)
            EXPECT_EQ(info.kind, RS_KIND_END);
        else if (op <= 0x40)
            EXPECT_TRUE(info.kind == RS_KIND_LITERAL && info.immediate == op && info.width1 == 0);
        else if (op <= 0x44)
            EXPECT_TRUE(info.kind == RS_KIND_LITERAL && info.width1 == (1u << (op - 0x41)));
        else if (op <= 0x54)
            EXPECT_TRUE(info.kind == RS_KIND_COPY && 0x45 + 4 * __builtin_ctz(info.width1) +
                                                             __builtin_ctz(info.width2) == int(op));
        else
            EXPECT_EQ(info.kind, RS_KIND_RESERVED) << op;
    }
}

// s1 = sum(b + 31), s2 = sum((n - i) * (b + 31)), both modulo 65536.
uint32_t weakByDefinition(const Bytes& d, size_t from, size_t n) {
    // The sums may wrap at 32 bits without harm: 65536 divides 2^32, so the low 16 bits stay
    // right.
    uint32_t s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters where char is signed: 0xff has to count as 255 + 31 = 286, not as -1 +
        // 31.
        uint32_t v = uint8_t(d[from + i]) + 31;
        s1 += v;
        // The first byte weighs n and the last 1. Bytes 1 and 2 give s1 = 32 + 33 = 65 and s2 = 2
        // * 32 + 33 = 97.
        s2 += uint32_t(n - i) * v;
    }
    return ((s2 & 0xffff) << 16) | (s1 & 0xffff);
}

TEST(WeakSum, MatchesDefinitionAppendedAndRolled) {
    const Bytes d = randomBytes(5000, 3) + Bytes(300, '\xff');
    const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data());
    for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(2048), d.size()})
        EXPECT_EQ(rsWeakSum(p, n), weakByDefinition(d, 0, n)) << n;

    // Appending pieces equals summing at once.
    uint32_t s1 = 0, s2 = 0;
    rsWeakAppend(s1, s2, p, 1000);
    // A one-byte piece between two long ones: every byte already summed gains one in weight, so s2
    // depends on the s1 carried over.
    rsWeakAppend(s1, s2, p + 1000, 1);
    rsWeakAppend(s1, s2, p + 1001, 3999);
    EXPECT_EQ(rsWeakValue(s1, s2), weakByDefinition(d, 0, 5000));

    // Rolling a window of 700 forward over the whole buffer.
    const uint32_t n = 700;
    s1 = s2 = 0;
    rsWeakAppend(s1, s2, p, n);
    for (size_t at = 1; at + n <= d.size(); at += 1) {
        // The byte at - 1 leaves the window and the byte at + n - 1 enters it; in the first step
        // these are p[0] and p[700].
        uint32_t o = p[at - 1] + 31u, x = p[at + n - 1] + 31u;
        s1 -= o;
        // The leaving byte had weight n. Adding s1 to s2 afterwards raises each remaining weight
        // by one and gives the new byte weight 1, so s1 has to include x by then.
        s2 -= n * o;
        s1 += x;
        s2 += s1;
        // The definition sums 700 bytes per check, so it runs at every 97th position and at the
        // last. The rolled sums carry over from step to step.
        if (at % 97 == 0 || at + n == d.size()) {
            ASSERT_EQ(rsWeakValue(s1, s2), weakByDefinition(d, at, n)) << at;
        }
    }
}

TEST(BlockSize, SuggestedLengthsByFileSize) {
    // Upper bounds are inclusive: 2^19 still gets 128, one byte more gets 512. Size bound and
    // block grow by four together, which makes 4096 blocks at each bound up to 2^33; above it the
    // block stays at 8388608.
    const struct {
        uint64_t size;
        uint32_t block;
    } cases[] = {{0, 128},
                 {1ull << 19, 128},
                 {(1ull << 19) + 1, 512},
                 {1ull << 21, 512},
                 {1ull << 23, 2048},
                 {(1ull << 23) + 1, 8192},
                 {1ull << 25, 8192},
                 {1ull << 27, 32768},
                 {1ull << 29, 131072},
                 {1ull << 31, 524288},
                 {1ull << 33, 2097152},
                 {(1ull << 33) + 1, 8388608},
                 {UINT64_MAX, 8388608}};
    for (const auto& c : cases)
        EXPECT_EQ(FileReader::getSuggestedBlockSize(c.size), c.block) << c.size;
}

TEST(ErrorStackTest, KeepsDistinctConsecutiveCodes) {
    ErrorStack s;
    // An empty stack answers with code 0 and "success", so callers need not test for emptiness
    // first.
    EXPECT_EQ(s.GetLastError().code, 0);
    EXPECT_EQ(s.GetFirstError().message, ustring("success"));
    errno = ENOENT;
    s.PushLastError();
    // The code is taken from errno; a repeat of the newest entry adds nothing.
    s.PushLastError();
    EXPECT_EQ(s.size(), 1u);
    errno = ENOSPC;
    s.PushLastError();
    // ENOENT is stored again because ENOSPC now lies between: only neighbouring repeats are
    // dropped.
    errno = ENOENT;
    s.PushLastError();
    EXPECT_EQ(s.size(), 3u);
    EXPECT_TRUE(s.HasError(ENOSPC));
    EXPECT_FALSE(s.HasError(EACCES));
    EXPECT_EQ(s.GetFirstError().code, ENOENT);
    EXPECT_EQ(s.GetLastError().code, ENOENT);
    // Entries are listed oldest first, one per line, with the number in brackets before the
    // system's text for it.
    EXPECT_EQ(std::string(s.ToString().c_str()),
              "[2] No such file or directory\n[28] No space left on device\n[2] No such file or directory\n");
    s.Clear();
    EXPECT_EQ(s.GetLastError().code, 0);
}

}  // namespace
