// Fuzzes the multi-buffer MD4 kernels against OpenSSL's MD4: the input's
// first bytes choose how many buffers to hash and where each starts and ends
// in the rest of the input, so lanes get any mix of lengths, offsets and
// overlaps. Every kernel this processor runs must give OpenSSL's digest for
// every buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/md4.h>

#include "RsMD4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Up to 40 buffers: two and a half passes of the widest kernel.
    const size_t count = 1 + data[0] % 40;
    const size_t header = 1 + 4 * count;
    if (size < header)
        return 0;
    const uint8_t* pool = data + header;
    const size_t poolSize = size - header;
    std::vector<const uint8_t*> buffers(count);
    std::vector<size_t> lengths(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* h = data + 1 + 4 * i;
        size_t start = poolSize ? (size_t(h[0]) << 8 | h[1]) % (poolSize + 1) : 0;
        size_t length = (size_t(h[2]) << 8 | h[3]) % (poolSize - start + 1);
        buffers[i] = pool + start;
        lengths[i] = length;
    }
    std::vector<uint8_t[16]> want(count), got(count);
    for (size_t i = 0; i < count; ++i)
        MD4(buffers[i], lengths[i], want[i]);
    for (RsMD4Kernel k : {RsMD4Kernel::kSse2, RsMD4Kernel::kAvx2, RsMD4Kernel::kAvx512, rsMD4BestKernel()}) {
        if (!rsMD4KernelAvailable(k))
            continue;
        rsMD4ManyWith(k, buffers.data(), lengths.data(), count, got.data());
        for (size_t i = 0; i < count; ++i)
            if (std::memcmp(got[i], want[i], 16) != 0)
                abort();
    }
    return 0;
}
