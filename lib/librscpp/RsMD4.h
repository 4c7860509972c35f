// Multi-buffer MD4: the digests of several independent buffers computed side
// by side, one buffer per SIMD lane, for the signature's and the delta's
// block sums, which are many equal-length buffers at once. The kernel is
// chosen at run time from what the processor offers; without one (or for a
// single buffer) OpenSSL's MD4 computes each digest, and OpenSSL stays the
// reference every kernel is tested against byte for byte.
//
// All functions are safe from any thread; they hold no state but the kernel
// choice, made once.
#ifndef LOFTRA_RSMD4_H
#define LOFTRA_RSMD4_H

#include <cstddef>
#include <cstdint>

enum class RsMD4Kernel {
    kOpenSSL,  // one buffer after the other
    kSse2,     // 2 x 4 lanes
    kAvx2,     // 2 x 8 lanes
    kAvx512,   // 2 x 8 lanes with AVX-512VL rotates and ternary logic
};

// The processor can run the kernel (kOpenSSL always).
bool rsMD4KernelAvailable(RsMD4Kernel kernel);
// The fastest available kernel, which rsMD4Many uses.
RsMD4Kernel rsMD4BestKernel();
// Buffers one pass of the kernel digests together (1 for kOpenSSL): callers
// that can choose how many buffers to hand over at once give a multiple.
size_t rsMD4Lanes(RsMD4Kernel kernel);

// digests[i] = MD4(data[i], lengths[i]) for i below count. The buffers may
// have any lengths, equal or not, and may overlap; a batch of one, and one
// buffer left over after whole passes, go to OpenSSL.
void rsMD4Many(const uint8_t* const* data, const size_t* lengths, size_t count, uint8_t (*digests)[16]);
// The same with a given kernel, which must be available (tests and fuzzers
// compare each kernel with OpenSSL).
void rsMD4ManyWith(RsMD4Kernel kernel, const uint8_t* const* data, const size_t* lengths, size_t count,
                   uint8_t (*digests)[16]);

#endif  // LOFTRA_RSMD4_H
