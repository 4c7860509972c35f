// The multi-buffer MD4 kernels against OpenSSL's own MD4, byte for byte: the
// lengths around MD4's padding boundaries, block-sized buffers, equal and
// mixed lengths across the lanes, partial passes, unaligned and overlapping
// buffers, on every kernel this processor runs.
#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/md4.h>

#include <cstring>
#include <string>
#include <vector>

#include "RsMD4.h"
#include "support/rs_test_support.h"

namespace {

const RsMD4Kernel kKernels[] = {RsMD4Kernel::kOpenSSL, RsMD4Kernel::kSse2, RsMD4Kernel::kAvx2,
                                RsMD4Kernel::kAvx512};

const char* name(RsMD4Kernel k) {
    switch (k) {
    case RsMD4Kernel::kOpenSSL: return "openssl";
    case RsMD4Kernel::kSse2: return "sse2";
    case RsMD4Kernel::kAvx2: return "avx2";
    case RsMD4Kernel::kAvx512: return "avx512";
    }
    return "?";
}

std::string hex(const uint8_t* d) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

// Digests every (pointer, length) with the kernel and with OpenSSL's MD4 and
// compares them one by one.
void expectSameAsOpenSSL(RsMD4Kernel kernel, const std::vector<const uint8_t*>& data,
                         const std::vector<size_t>& lengths, const std::string& what) {
    std::vector<uint8_t[16]> got(data.size());
    rsMD4ManyWith(kernel, data.data(), lengths.data(), data.size(), got.data());
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t want[16];
        MD4(data[i], lengths[i], want);
        EXPECT_EQ(hex(got[i]), hex(want)) << name(kernel) << ", " << what << ", buffer " << i << " of "
                                          << data.size() << ", length " << lengths[i];
    }
}

// Padding boundaries (55/56 bytes take one or two padding blocks), one and
// several blocks, the signature's block lengths and odd tails.
const size_t kLengths[] = {0,   1,    3,    55,   56,   57,   63,   64,    65,   119,
                           120, 127,  128,  129,  191,  500,  1000, 2047,  2048, 2049,
                           4096, 4159, 8192, 32768, 32831, 131072};

class MD4Lanes : public ::testing::TestWithParam<RsMD4Kernel> {
protected:
    void SetUp() override {
        if (!rsMD4KernelAvailable(GetParam()))
            GTEST_SKIP() << name(GetParam()) << " is not supported by this processor";
        pool_ = randomBytes(1 << 20, 11);
    }
    const uint8_t* at(size_t offset) const { return reinterpret_cast<const uint8_t*>(pool_.data()) + offset; }
    Bytes pool_;
};

TEST_P(MD4Lanes, EqualLengthsInFullAndPartialPasses) {
    const RsMD4Kernel k = GetParam();
    const size_t lanes = rsMD4Lanes(k);
    for (size_t len : kLengths) {
        // One buffer, a pass short of full, a full pass, one left over, and
        // several passes with a partial one at the end.
        for (size_t count : {size_t(1), size_t(2), lanes - 1, lanes, lanes + 1, 3 * lanes - 3}) {
            if (count == 0)
                continue;
            std::vector<const uint8_t*> data;
            std::vector<size_t> lengths;
            for (size_t i = 0; i < count; ++i) {
                // Odd offsets: no buffer is aligned.
                data.push_back(at((i * (len + 7) + 1) % (pool_.size() - len)));
                lengths.push_back(len);
            }
            expectSameAsOpenSSL(k, data, lengths, "equal " + std::to_string(len) + " x " + std::to_string(count));
        }
    }
}

TEST_P(MD4Lanes, MixedLengthsAcrossLanes) {
    const RsMD4Kernel k = GetParam();
    const size_t n = sizeof(kLengths) / sizeof(kLengths[0]);
    // Every rotation of the length table, so each length meets every lane
    // and lanes end at different passes.
    for (size_t shift = 0; shift < n; ++shift) {
        std::vector<const uint8_t*> data;
        std::vector<size_t> lengths;
        for (size_t i = 0; i < n; ++i) {
            size_t len = kLengths[(i + shift) % n];
            data.push_back(at(3 * i + shift));
            lengths.push_back(len);
        }
        expectSameAsOpenSSL(k, data, lengths, "mixed, shift " + std::to_string(shift));
    }
    // A long lane with short ones: most lanes finish long before the last.
    std::vector<const uint8_t*> data = {at(0), at(5), at(9), at(100), at(2), at(77)};
    std::vector<size_t> lengths = {300000, 0, 64, 56, 1, 4095};
    expectSameAsOpenSSL(k, data, lengths, "one long lane");
}

TEST_P(MD4Lanes, OverlappingWindowsOfOneBuffer) {
    // The delta pass hashes windows of its input that start one block apart
    // or one byte apart.
    const RsMD4Kernel k = GetParam();
    for (size_t step : {size_t(1), size_t(2048)}) {
        std::vector<const uint8_t*> data;
        std::vector<size_t> lengths;
        for (size_t i = 0; i < 37; ++i) {
            data.push_back(at(13 + i * step));
            lengths.push_back(2048);
        }
        expectSameAsOpenSSL(k, data, lengths, "windows " + std::to_string(step) + " apart");
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, MD4Lanes, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<RsMD4Kernel>& info) {
                             return std::string(name(info.param));
                         });

TEST(MD4LanesChoice, BestKernelIsAvailableAndDigestsTheKnownVectors) {
    EXPECT_TRUE(rsMD4KernelAvailable(rsMD4BestKernel()));
    EXPECT_EQ(rsMD4Lanes(RsMD4Kernel::kOpenSSL), 1u);
    // RFC 1320's test suite, all in one batch through the chosen kernel.
    const char* const inputs[] = {"", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                  ("1234567890123456789012345678901234567890123456789012345678901234567890"
                                   "1234567890")};
    const char* const want[] = {"31d6cfe0d16ae931b73c59d7e0c089c0", "bde52cb31de33e46245e05fbdbd6fb24",
                                "a448017aaf21d8525fc10ae87aa6729d", "d9130a8164549fe818874806e1c7014b",
                                "d79e1c308aa5bbcdeea8ed63df412da9", "043f8582f241db351ce627e153e7f0e4",
                                "e33b4ddc9c38f2199c3e7b164fcc0536"};
    const size_t n = sizeof(inputs) / sizeof(inputs[0]);
    std::vector<const uint8_t*> data;
    std::vector<size_t> lengths;
    for (const char* s : inputs) {
        data.push_back(reinterpret_cast<const uint8_t*>(s));
        lengths.push_back(std::strlen(s));
    }
    uint8_t got[n][16];
    rsMD4Many(data.data(), lengths.data(), n, got);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(hex(got[i]), want[i]) << '"' << inputs[i] << '"';
}

}  // namespace
