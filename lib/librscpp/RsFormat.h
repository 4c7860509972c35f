// The rsync signature and delta file formats as librsync lays them out:
// magic numbers, the delta command table, the command encoder and the weak
// rolling checksum. Every byte here is an interchange format with the storage
// server and with librsync.
#ifndef LOFTRA_RSFORMAT_H
#define LOFTRA_RSFORMAT_H

#include <cstddef>
#include <cstdint>

const uint32_t RS_SIG_MAGIC = 0x72730136;    // MD4 signature
const uint32_t RS_DELTA_MAGIC = 0x72730236;  // delta
const uint32_t RS_CHAR_OFFSET = 31;          // librsync's rollsum character offset
const size_t RS_MAX_STRONG = 16;             // MD4 digest length
const size_t RS_MAX_COMMAND = 17;            // longest command header (COPY 8+8)

// Longest block a signature may name: 64 MiB. A delta pass buffers up to one
// block of content, so a corrupt or hostile header must not choose that
// amount. The bound is eight times the longest block the suggested lengths
// give (8 MiB), and rdiff's recommended length, the square root of the file
// size, stays within it for every file below 4 PiB (2^52 bytes).
const uint32_t RS_MAX_BLOCK = uint32_t(1) << 26;

enum RsCommandKind { RS_KIND_END, RS_KIND_LITERAL, RS_KIND_COPY, RS_KIND_RESERVED };

// One row of librsync's prototype table.
struct RsCommandInfo {
    RsCommandKind kind;
    uint8_t immediate;  // LITERAL 0x01..0x40: the length itself
    uint8_t width1;     // bytes of the first parameter, 0 if none
    uint8_t width2;     // bytes of the second parameter, 0 if none
};

RsCommandInfo rsCommandInfo(uint8_t opcode);

inline void rsPutBE32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
}

inline uint32_t rsGetBE32(const uint8_t* in) {
    return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
}

inline uint64_t rsGetBE(const uint8_t* in, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v = (v << 8) | in[i];
    return v;
}

// Header of a LITERAL of `length` (> 0) bytes in the smallest form; returns
// the header's size.
size_t rsEncodeLiteral(uint8_t* out, uint64_t length);
// COPY with offset and length each in their smallest width.
size_t rsEncodeCopy(uint8_t* out, uint64_t offset, uint64_t length);

// Weak rolling checksum: s1 and s2 are kept in 32 bits, only their low 16
// bits matter. Appends k bytes to a window with sums s1, s2.
void rsWeakAppend(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t k);

inline uint32_t rsWeakValue(uint32_t s1, uint32_t s2) { return ((s2 & 0xffff) << 16) | (s1 & 0xffff); }

inline uint32_t rsWeakSum(const uint8_t* data, size_t n) {
    uint32_t s1 = 0, s2 = 0;
    rsWeakAppend(s1, s2, data, n);
    return rsWeakValue(s1, s2);
}

// MD4 digest (16 bytes) of a buffer, by OpenSSL.
void rsMD4(const uint8_t* data, size_t n, uint8_t out[16]);

#endif  // LOFTRA_RSFORMAT_H
