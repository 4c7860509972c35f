// Multi-buffer MD4: see RsMD4.h.
//
// Each kernel runs MD4's compression (RFC 1320) on one 64-byte block of
// every lane per pass: the lanes' message words are loaded and transposed so
// that vector k holds word k of every lane, and the 48 steps run on vectors.
// Two independent groups of lanes are interleaved, because one group alone
// waits on the latency of each step's chain (function, add, rotate) while
// the vector units sit idle. A lane's padding (0x80, zeros, bit length) is
// built in a small tail buffer of its own, so lanes of different lengths run
// together and a lane's digest is taken at the pass that ends it.
#include "RsMD4.h"

#include <cstring>

#include "RsFormat.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RS_MD4_X86 1
#endif

namespace {

const size_t kGroups = 2;   // independent lane groups per pass
const size_t kMaxWidth = 16;  // lanes per pass of the widest kernel

const uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
const uint32_t kRound2 = 0x5a827999u;
const uint32_t kRound3 = 0x6ed9eba1u;

// One pass: state holds word j of lane i at state[j * width + i]; blocks
// holds each lane's next 64-byte block.
typedef void (*CompressFn)(uint32_t* state, const uint8_t* const* blocks);

// The 48 steps over the arrays a, b, c, d and X[k] (each kGroups vectors),
// with the kernel's STEP macros for the three rounds.
#define MD4_ROUND1(S)                                                                                  \
    S(a, b, c, d, 0, 3) S(d, a, b, c, 1, 7) S(c, d, a, b, 2, 11) S(b, c, d, a, 3, 19)                  \
    S(a, b, c, d, 4, 3) S(d, a, b, c, 5, 7) S(c, d, a, b, 6, 11) S(b, c, d, a, 7, 19)                  \
    S(a, b, c, d, 8, 3) S(d, a, b, c, 9, 7) S(c, d, a, b, 10, 11) S(b, c, d, a, 11, 19)                \
    S(a, b, c, d, 12, 3) S(d, a, b, c, 13, 7) S(c, d, a, b, 14, 11) S(b, c, d, a, 15, 19)
#define MD4_ROUND2(S)                                                                                  \
    S(a, b, c, d, 0, 3) S(d, a, b, c, 4, 5) S(c, d, a, b, 8, 9) S(b, c, d, a, 12, 13)                  \
    S(a, b, c, d, 1, 3) S(d, a, b, c, 5, 5) S(c, d, a, b, 9, 9) S(b, c, d, a, 13, 13)                  \
    S(a, b, c, d, 2, 3) S(d, a, b, c, 6, 5) S(c, d, a, b, 10, 9) S(b, c, d, a, 14, 13)                 \
    S(a, b, c, d, 3, 3) S(d, a, b, c, 7, 5) S(c, d, a, b, 11, 9) S(b, c, d, a, 15, 13)
#define MD4_ROUND3(S)                                                                                  \
    S(a, b, c, d, 0, 3) S(d, a, b, c, 8, 9) S(c, d, a, b, 4, 11) S(b, c, d, a, 12, 15)                 \
    S(a, b, c, d, 2, 3) S(d, a, b, c, 10, 9) S(c, d, a, b, 6, 11) S(b, c, d, a, 14, 15)                \
    S(a, b, c, d, 1, 3) S(d, a, b, c, 9, 9) S(c, d, a, b, 5, 11) S(b, c, d, a, 13, 15)                 \
    S(a, b, c, d, 3, 3) S(d, a, b, c, 11, 9) S(c, d, a, b, 7, 11) S(b, c, d, a, 15, 15)

// The whole compression, given the kernel's vector type V and macros LOADV,
// STOREV, ADD, SET1, FF, GG, HH (boolean functions) and ROL, and a loader
// LOADMSG(X[g], blocks + g * lanes).
#define MD4_COMPRESS_BODY(V, LANES)                                                                   \
    const size_t width = (LANES) * kGroups;                                                            \
    V a[kGroups], b[kGroups], c[kGroups], d[kGroups], X[kGroups][16];                                  \
    for (size_t g = 0; g < kGroups; ++g) {                                                             \
        a[g] = LOADV(state + 0 * width + g * (LANES));                                                 \
        b[g] = LOADV(state + 1 * width + g * (LANES));                                                 \
        c[g] = LOADV(state + 2 * width + g * (LANES));                                                 \
        d[g] = LOADV(state + 3 * width + g * (LANES));                                                 \
        LOADMSG(X[g], blocks + g * (LANES));                                                           \
    }                                                                                                  \
    const V k2 = SET1(kRound2), k3 = SET1(kRound3);                                                    \
    V a0[kGroups], b0[kGroups], c0[kGroups], d0[kGroups];                                              \
    for (size_t g = 0; g < kGroups; ++g) {                                                             \
        a0[g] = a[g];                                                                                  \
        b0[g] = b[g];                                                                                  \
        c0[g] = c[g];                                                                                  \
        d0[g] = d[g];                                                                                  \
    }                                                                                                  \
    /* The message word (and constant) joins the chain before the function: */                        \
    /* only the function and the rotate wait on the previous step. */                                  \
    MD4_ROUND1(STEP1) MD4_ROUND2(STEP2) MD4_ROUND3(STEP3)                                              \
    for (size_t g = 0; g < kGroups; ++g) {                                                             \
        STOREV(state + 0 * width + g * (LANES), ADD(a[g], a0[g]));                                     \
        STOREV(state + 1 * width + g * (LANES), ADD(b[g], b0[g]));                                     \
        STOREV(state + 2 * width + g * (LANES), ADD(c[g], c0[g]));                                     \
        STOREV(state + 3 * width + g * (LANES), ADD(d[g], d0[g]));                                     \
    }

#define STEP1(A, B, C, D, K, S)                                  \
    for (size_t g = 0; g < kGroups; ++g)                         \
        A[g] = ROL(ADD(ADD(A[g], X[g][K]), FF(B[g], C[g], D[g])), S);
#define STEP2(A, B, C, D, K, S)                                  \
    for (size_t g = 0; g < kGroups; ++g)                         \
        A[g] = ROL(ADD(ADD(A[g], ADD(X[g][K], k2)), GG(B[g], C[g], D[g])), S);
#define STEP3(A, B, C, D, K, S)                                  \
    for (size_t g = 0; g < kGroups; ++g)                         \
        A[g] = ROL(ADD(ADD(A[g], ADD(X[g][K], k3)), HH(B[g], C[g], D[g])), S);

#ifdef RS_MD4_X86
#define MD4_TARGET_SSE2 __attribute__((target("sse2")))
#define MD4_TARGET_AVX2 __attribute__((target("avx2")))
#define MD4_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

// ------------------------------------------------------------------ SSE2

MD4_TARGET_SSE2 inline void loadMsgSse2(__m128i* X, const uint8_t* const* p) {
    for (int q = 0; q < 4; ++q) {
        __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[0] + 16 * q));
        __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[1] + 16 * q));
        __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2] + 16 * q));
        __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[3] + 16 * q));
        __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
        __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
        X[4 * q + 0] = _mm_unpacklo_epi64(t0, t2);
        X[4 * q + 1] = _mm_unpackhi_epi64(t0, t2);
        X[4 * q + 2] = _mm_unpacklo_epi64(t1, t3);
        X[4 * q + 3] = _mm_unpackhi_epi64(t1, t3);
    }
}

MD4_TARGET_SSE2 void compressSse2(uint32_t* state, const uint8_t* const* blocks) {
#define LOADV(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define STOREV(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v)
#define ADD(x, y) _mm_add_epi32(x, y)
#define SET1(x) _mm_set1_epi32(int(x))
#define FF(x, y, z) _mm_xor_si128(z, _mm_and_si128(x, _mm_xor_si128(y, z)))
#define GG(x, y, z) _mm_or_si128(_mm_and_si128(x, y), _mm_and_si128(z, _mm_or_si128(x, y)))
#define HH(x, y, z) _mm_xor_si128(_mm_xor_si128(x, y), z)
#define ROL(x, s) _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - (s)))
#define LOADMSG(X, p) loadMsgSse2(X, p)
    MD4_COMPRESS_BODY(__m128i, 4)
#undef LOADV
#undef STOREV
#undef ADD
#undef SET1
#undef FF
#undef GG
#undef HH
#undef ROL
#undef LOADMSG
}

// ------------------------------------------------------------ AVX2 / 512

// Lanes' words 0-7 (half 0) or 8-15 (half 1) as eight vectors of one word
// each: an 8 x 8 transpose.
MD4_TARGET_AVX2 inline void loadMsgAvx2(__m256i* X, const uint8_t* const* p) {
    for (int h = 0; h < 2; ++h) {
        __m256i r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p[i] + 32 * h));
        __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
        __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
        __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
        __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
        __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
        __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
        __m256i* x = X + 8 * h;
        x[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
        x[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
        x[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
        x[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
        x[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
        x[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
        x[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
        x[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    }
}

#define LOADV(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define STOREV(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
#define ADD(x, y) _mm256_add_epi32(x, y)
#define SET1(x) _mm256_set1_epi32(int(x))
#define LOADMSG(X, p) loadMsgAvx2(X, p)

MD4_TARGET_AVX2 void compressAvx2(uint32_t* state, const uint8_t* const* blocks) {
#define FF(x, y, z) _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z)))
#define GG(x, y, z) _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(z, _mm256_or_si256(x, y)))
#define HH(x, y, z) _mm256_xor_si256(_mm256_xor_si256(x, y), z)
#define ROL(x, s) _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - (s)))
    MD4_COMPRESS_BODY(__m256i, 8)
#undef FF
#undef GG
#undef HH
#undef ROL
}

// The same on AVX-512VL: one rotate instruction, and each boolean function
// one ternary-logic instruction (truth tables over x = 0xf0, y = 0xcc,
// z = 0xaa).
MD4_TARGET_AVX512 void compressAvx512(uint32_t* state, const uint8_t* const* blocks) {
#define FF(x, y, z) _mm256_ternarylogic_epi32(x, y, z, 0xca)
#define GG(x, y, z) _mm256_ternarylogic_epi32(x, y, z, 0xe8)
#define HH(x, y, z) _mm256_ternarylogic_epi32(x, y, z, 0x96)
#define ROL(x, s) _mm256_rol_epi32(x, s)
    MD4_COMPRESS_BODY(__m256i, 8)
#undef FF
#undef GG
#undef HH
#undef ROL
}

#undef LOADV
#undef STOREV
#undef ADD
#undef SET1
#undef LOADMSG
#endif  // RS_MD4_X86

struct KernelInfo {
    CompressFn compress;
    size_t width;
};

KernelInfo kernelInfo(RsMD4Kernel kernel) {
    switch (kernel) {
#ifdef RS_MD4_X86
    case RsMD4Kernel::kSse2:
        return {compressSse2, 4 * kGroups};
    case RsMD4Kernel::kAvx2:
        return {compressAvx2, 8 * kGroups};
    case RsMD4Kernel::kAvx512:
        return {compressAvx512, 8 * kGroups};
#endif
    default:
        return {nullptr, 1};
    }
}

// One pass group of n buffers (2 <= n <= width) through a kernel.
void digestGroup(const KernelInfo& k, const uint8_t* const* data, const size_t* lengths, size_t n,
                 uint8_t (*digests)[16]) {
    static const uint8_t kZero[64] = {0};
    const size_t width = k.width;
    uint32_t state[4 * kMaxWidth];
    const uint8_t* blocks[kMaxWidth];
    // Each lane: its whole blocks, then one or two padding blocks.
    alignas(16) uint8_t tails[kMaxWidth][128];
    size_t full[kMaxWidth], total[kMaxWidth];
    size_t common = SIZE_MAX, rounds = 0;
    for (size_t i = 0; i < width; ++i) {
        for (int j = 0; j < 4; ++j)
            state[j * width + i] = kInit[j];
        if (i >= n) {
            full[i] = total[i] = 0;
            continue;
        }
        const size_t len = lengths[i];
        const size_t rest = len % 64;
        full[i] = len / 64;
        const size_t pad = rest < 56 ? 64 : 128;
        total[i] = full[i] + pad / 64;
        uint8_t* t = tails[i];
        if (rest)
            std::memcpy(t, data[i] + 64 * full[i], rest);
        t[rest] = 0x80;
        std::memset(t + rest + 1, 0, pad - rest - 1);
        const uint64_t bits = uint64_t(len) << 3;
        for (int b = 0; b < 8; ++b)
            t[pad - 8 + b] = uint8_t(bits >> (8 * b));
        common = full[i] < common ? full[i] : common;
        rounds = total[i] > rounds ? total[i] : rounds;
    }
    for (size_t i = n; i < width; ++i)
        blocks[i] = kZero;
    // Passes where every lane reads its own data: the bulk of equal lengths.
    for (size_t r = 0; r < common; ++r) {
        for (size_t i = 0; i < n; ++i)
            blocks[i] = data[i] + 64 * r;
        k.compress(state, blocks);
    }
    for (size_t r = common; r < rounds; ++r) {
        for (size_t i = 0; i < n; ++i)
            blocks[i] = r < full[i] ? data[i] + 64 * r : r < total[i] ? tails[i] + 64 * (r - full[i]) : kZero;
        k.compress(state, blocks);
        for (size_t i = 0; i < n; ++i) {
            if (total[i] != r + 1)
                continue;
            for (int j = 0; j < 4; ++j) {
                const uint32_t w = state[j * width + i];
                for (int b = 0; b < 4; ++b)
                    digests[i][4 * j + b] = uint8_t(w >> (8 * b));
            }
        }
    }
}

RsMD4Kernel chooseKernel() {
#ifdef RS_MD4_X86
    if (rsMD4KernelAvailable(RsMD4Kernel::kAvx512))
        return RsMD4Kernel::kAvx512;
    if (rsMD4KernelAvailable(RsMD4Kernel::kAvx2))
        return RsMD4Kernel::kAvx2;
    if (rsMD4KernelAvailable(RsMD4Kernel::kSse2))
        return RsMD4Kernel::kSse2;
#endif
    return RsMD4Kernel::kOpenSSL;
}

}  // namespace

bool rsMD4KernelAvailable(RsMD4Kernel kernel) {
    switch (kernel) {
    case RsMD4Kernel::kOpenSSL:
        return true;
#ifdef RS_MD4_X86
    case RsMD4Kernel::kSse2:
        return __builtin_cpu_supports("sse2");
    case RsMD4Kernel::kAvx2:
        return __builtin_cpu_supports("avx2");
    case RsMD4Kernel::kAvx512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl");
#endif
    default:
        return false;
    }
}

RsMD4Kernel rsMD4BestKernel() {
    static const RsMD4Kernel best = chooseKernel();
    return best;
}

size_t rsMD4Lanes(RsMD4Kernel kernel) { return kernelInfo(kernel).width; }

void rsMD4ManyWith(RsMD4Kernel kernel, const uint8_t* const* data, const size_t* lengths, size_t count,
                   uint8_t (*digests)[16]) {
    const KernelInfo k = kernelInfo(kernel);
    size_t i = 0;
    if (k.compress) {
        for (; count - i >= 2; i += k.width) {
            size_t n = count - i < k.width ? count - i : k.width;
            digestGroup(k, data + i, lengths + i, n, digests + i);
            if (n < k.width) {
                i += n;
                break;
            }
        }
    }
    for (; i < count; ++i)
        rsMD4(data[i], lengths[i], digests[i]);
}

void rsMD4Many(const uint8_t* const* data, const size_t* lengths, size_t count, uint8_t (*digests)[16]) {
    rsMD4ManyWith(rsMD4BestKernel(), data, lengths, count, digests);
}
