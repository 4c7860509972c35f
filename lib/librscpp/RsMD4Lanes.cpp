// MD4 of many equal-length buffers at once: the blocks of a signature and
// the windows of a long match are independent digests, so eight of them run
// side by side in the lanes of AVX2 registers. One MD4 stream cannot be made
// faster than its serial dependency chain; eight streams side by side can.
// CPUs without AVX2 use OpenSSL's MD4 per buffer. Results are identical to
// OpenSSL's (the tests compare them for every length class).
#include <cstring>

#include "RsFormat.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RS_HAVE_AVX2_LANES 1
#endif

namespace {

void md4EachScalar(const uint8_t* const* bufs, size_t len, uint8_t (*out)[16], size_t count) {
    for (size_t i = 0; i < count; ++i)
        rsMD4(bufs[i], len, out[i]);
}

#ifdef RS_HAVE_AVX2_LANES

#define RS_AVX2 __attribute__((target("avx2")))

RS_AVX2 inline __m256i rotl(__m256i x, int s) {
    return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}

// Loads 32 bytes from each of 8 rows and transposes them so that word k of
// every lane lands in w[k].
RS_AVX2 inline void load8x8(const uint8_t* const rows[8], size_t off, __m256i w[8]) {
    __m256i r[8];
    for (int l = 0; l < 8; ++l)
        r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[l] + off));
    __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    w[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    w[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    w[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    w[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    w[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    w[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    w[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    w[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One 64-byte MD4 block in each of the 8 lanes.
RS_AVX2 inline void md4Block8(__m256i st[4], const uint8_t* const rows[8], size_t off) {
    __m256i x[16];
    load8x8(rows, off, x);
    load8x8(rows, off + 32, x + 8);
    __m256i a = st[0], b = st[1], c = st[2], d = st[3];
#define RS_F(x, y, z) _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z)))
#define RS_G(x, y, z) _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(z, _mm256_or_si256(x, y)))
#define RS_H(x, y, z) _mm256_xor_si256(_mm256_xor_si256(x, y), z)
#define RS_STEP(f, a, b, c, d, k, s, K) \
    a = rotl(_mm256_add_epi32(_mm256_add_epi32(a, f(b, c, d)), _mm256_add_epi32(x[k], K)), s)
    const __m256i K1 = _mm256_setzero_si256();
    const __m256i K2 = _mm256_set1_epi32(0x5A827999);
    const __m256i K3 = _mm256_set1_epi32(0x6ED9EBA1);
    for (int k = 0; k < 16; k += 4) {
        RS_STEP(RS_F, a, b, c, d, k, 3, K1);
        RS_STEP(RS_F, d, a, b, c, k + 1, 7, K1);
        RS_STEP(RS_F, c, d, a, b, k + 2, 11, K1);
        RS_STEP(RS_F, b, c, d, a, k + 3, 19, K1);
    }
    for (int k = 0; k < 4; ++k) {
        RS_STEP(RS_G, a, b, c, d, k, 3, K2);
        RS_STEP(RS_G, d, a, b, c, k + 4, 5, K2);
        RS_STEP(RS_G, c, d, a, b, k + 8, 9, K2);
        RS_STEP(RS_G, b, c, d, a, k + 12, 13, K2);
    }
    static const int order3[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        int k = order3[i];
        RS_STEP(RS_H, a, b, c, d, k, 3, K3);
        RS_STEP(RS_H, d, a, b, c, k + 8, 9, K3);
        RS_STEP(RS_H, c, d, a, b, k + 4, 11, K3);
        RS_STEP(RS_H, b, c, d, a, k + 12, 15, K3);
    }
#undef RS_F
#undef RS_G
#undef RS_H
#undef RS_STEP
    st[0] = _mm256_add_epi32(st[0], a);
    st[1] = _mm256_add_epi32(st[1], b);
    st[2] = _mm256_add_epi32(st[2], c);
    st[3] = _mm256_add_epi32(st[3], d);
}

RS_AVX2 void md4Eight(const uint8_t* const bufs[8], size_t len, uint8_t (*out)[16], size_t used) {
    __m256i st[4] = {_mm256_set1_epi32(0x67452301), _mm256_set1_epi32(int(0xefcdab89)),
                     _mm256_set1_epi32(int(0x98badcfe)), _mm256_set1_epi32(0x10325476)};
    const size_t full = len / 64;
    for (size_t j = 0; j < full; ++j)
        md4Block8(st, bufs, j * 64);

    // Padding: the tail, 0x80, zeros, then the bit length (little-endian),
    // in one or two final blocks per lane.
    const size_t rest = len - full * 64;
    const size_t tailBlocks = rest + 9 <= 64 ? 1 : 2;
    alignas(32) uint8_t tail[8][128];
    const uint8_t* rows[8];
    const uint64_t bits = uint64_t(len) * 8;
    for (int l = 0; l < 8; ++l) {
        std::memset(tail[l], 0, sizeof(tail[l]));
        std::memcpy(tail[l], bufs[l] + full * 64, rest);
        tail[l][rest] = 0x80;
        for (int i = 0; i < 8; ++i)
            tail[l][tailBlocks * 64 - 8 + i] = uint8_t(bits >> (8 * i));
        rows[l] = tail[l];
    }
    for (size_t j = 0; j < tailBlocks; ++j)
        md4Block8(st, rows, j * 64);

    alignas(32) uint32_t words[4][8];
    for (int i = 0; i < 4; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(words[i]), st[i]);
    for (size_t l = 0; l < used; ++l)
        for (int i = 0; i < 4; ++i) {
            uint32_t v = words[i][l];
            out[l][4 * i] = uint8_t(v);
            out[l][4 * i + 1] = uint8_t(v >> 8);
            out[l][4 * i + 2] = uint8_t(v >> 16);
            out[l][4 * i + 3] = uint8_t(v >> 24);
        }
}

bool haveAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

#endif  // RS_HAVE_AVX2_LANES

}  // namespace

void rsMD4Many(const uint8_t* const* bufs, size_t len, uint8_t (*out)[16], size_t count) {
#ifdef RS_HAVE_AVX2_LANES
    // A lone buffer gains nothing from the lanes.
    if (haveAvx2() && count >= 2) {
        size_t i = 0;
        for (; i + 8 <= count; i += 8)
            md4Eight(bufs + i, len, out + i, 8);
        if (i < count) {
            // Fill the spare lanes with the first buffer; their results are
            // dropped.
            const uint8_t* rows[8];
            for (size_t l = 0; l < 8; ++l)
                rows[l] = bufs[i + (i + l < count ? l : 0)];
            md4Eight(rows, len, out + i, count - i);
        }
        return;
    }
#endif
    md4EachScalar(bufs, len, out, count);
}
