// Command table, command encoder, weak checksum and MD4 of the rsync formats.
#include "RsFormat.h"

// MD4 is deprecated in OpenSSL 3 but still present in libcrypto; the formats
// require it, and the one-shot call avoids the EVP fetch on every block.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/md4.h>

RsCommandInfo rsCommandInfo(uint8_t op) {
    if (op == 0x00)
        return {RS_KIND_END, 0, 0, 0};
    if (op <= 0x40)
        return {RS_KIND_LITERAL, op, 0, 0};
    if (op <= 0x44)
        return {RS_KIND_LITERAL, 0, uint8_t(1u << (op - 0x41)), 0};
    if (op <= 0x54) {
        unsigned k = op - 0x45u;
        return {RS_KIND_COPY, 0, uint8_t(1u << (k >> 2)), uint8_t(1u << (k & 3))};
    }
    return {RS_KIND_RESERVED, 0, 0, 0};
}

// log2 of the smallest width (1, 2, 4, 8) that holds v.
static inline unsigned widthLog(uint64_t v) {
    if (v < 0x100)
        return 0;
    if (v < 0x10000)
        return 1;
    if (v < 0x100000000ull)
        return 2;
    return 3;
}

static inline uint8_t* putBE(uint8_t* out, uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
        out[i] = uint8_t(v);
        v >>= 8;
    }
    return out + width;
}

size_t rsEncodeLiteral(uint8_t* out, uint64_t length) {
    if (length <= 64) {
        out[0] = uint8_t(length);
        return 1;
    }
    unsigned lw = widthLog(length);
    out[0] = uint8_t(0x41 + lw);
    return size_t(putBE(out + 1, length, 1u << lw) - out);
}

size_t rsEncodeCopy(uint8_t* out, uint64_t offset, uint64_t length) {
    unsigned ow = widthLog(offset), lw = widthLog(length);
    out[0] = uint8_t(0x45 + 4 * ow + lw);
    uint8_t* p = putBE(out + 1, offset, 1u << ow);
    p = putBE(p, length, 1u << lw);
    return size_t(p - out);
}

void rsWeakAppend(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t k) {
    // t1 = sum of bytes, t2 = sum of running sums = k * t1 - sum(i * b_i);
    // written this way the loop has no carried dependency and vectorises.
    // 32-bit wrap-around is harmless: only the low 16 bits are kept.
    uint32_t t1 = 0, ti = 0;
    const uint32_t n = uint32_t(k);
    for (uint32_t i = 0; i < n; ++i) {
        t1 += data[i];
        ti += i * data[i];
    }
    uint32_t t2 = n * t1 - ti;
    uint32_t kk = n;
    // 31 * k * (k + 1) / 2, computed without overflowing the halving.
    uint32_t tri = (kk % 2 == 0) ? (kk / 2) * (kk + 1) : kk * ((kk + 1) / 2);
    s2 += t2 + RS_CHAR_OFFSET * tri + kk * s1;
    s1 += t1 + RS_CHAR_OFFSET * kk;
}

void rsMD4(const uint8_t* data, size_t n, uint8_t out[16]) { MD4(data, n, out); }
