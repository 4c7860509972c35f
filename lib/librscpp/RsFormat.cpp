// Command table, command encoder, weak checksum and MD4 of the rsync formats.
#include "RsFormat.h"

// MD4 is deprecated in OpenSSL 3 but still present in libcrypto; the formats
// require it. The one-shot call needs no context per block and, on blocks of
// a few KiB, runs about a tenth faster than EVP with the legacy provider.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/md4.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

namespace {

// t1 = sum of bytes, ti = sum of i * b_i, both modulo 2^32.
void byteSumsScalar(const uint8_t* data, uint32_t n, uint32_t& t1, uint32_t& ti) {
    // No carried dependency between iterations, so this vectorises too.
    uint32_t a = 0, w = 0;
    for (uint32_t i = 0; i < n; ++i) {
        a += data[i];
        w += i * data[i];
    }
    t1 = a;
    ti = w;
}

#if defined(__x86_64__) || defined(__i386__)
#define RS_WEAK_AVX2 1

// 32 bytes per step: SAD gives the plain sums, multiply-add with weights
// 0..31 the in-step positional sums; the positions of whole steps come from
// the running totals, as in Adler-32 kernels.
__attribute__((target("avx2"))) void byteSumsAvx2(const uint8_t* data, uint32_t n, uint32_t& t1,
                                                  uint32_t& ti) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i weights = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                             19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i sum = zero, before = zero, inner = zero;
    const uint32_t steps = n / 32;
    for (uint32_t c = 0; c < steps; ++c) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * c));
        before = _mm256_add_epi64(before, sum);
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(x, zero));
        inner = _mm256_add_epi32(inner, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
    }
    alignas(32) uint64_t s[4], b[4];
    alignas(32) uint32_t w[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), before);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w), inner);
    uint32_t total = uint32_t(s[0] + s[1] + s[2] + s[3]);
    uint32_t prior = uint32_t(b[0] + b[1] + b[2] + b[3]);
    uint32_t in = w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
    // prior = sum over steps c of the bytes before step c
    //       = sum over c of S_c * (steps - 1 - c), so sum of c * S_c follows.
    uint32_t weighted = (steps ? (steps - 1) * total : 0) - prior;
    uint32_t restT1, restTi;
    byteSumsScalar(data + 32 * steps, n - 32 * steps, restT1, restTi);
    t1 = total + restT1;
    ti = 32 * weighted + in + restTi + 32 * steps * restT1;
}

bool weakAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void rsWeakAppend(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t k) {
    // t2 = sum of running byte sums = k * t1 - sum(i * b_i). 32-bit
    // wrap-around is harmless: only the low 16 bits are kept.
    const uint32_t n = uint32_t(k);
    uint32_t t1, ti;
#ifdef RS_WEAK_AVX2
    if (n >= 64 && weakAvx2())
        byteSumsAvx2(data, n, t1, ti);
    else
#endif
        byteSumsScalar(data, n, t1, ti);
    uint32_t t2 = n * t1 - ti;
    // 31 * k * (k + 1) / 2, computed without overflowing the halving.
    uint32_t tri = (n % 2 == 0) ? (n / 2) * (n + 1) : n * ((n + 1) / 2);
    s2 += t2 + RS_CHAR_OFFSET * tri + n * s1;
    s1 += t1 + RS_CHAR_OFFSET * n;
}

void rsMD4(const uint8_t* data, size_t n, uint8_t out[16]) { MD4(data, n, out); }
