// Interchange with librsync's rdiff over a table of edit patterns and sizes:
// our signatures are byte-identical to rdiff's MD4 signatures, our deltas
// rebuild the new file under `rdiff patch`, rdiff's deltas (from MD4 and from
// its default signatures) rebuild it under our patcher, and reverse deltas
// and merged chains give back the right versions.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <tuple>

#include "RsDeltaMerger.h"
#include "RsFileReader.h"
#include "support/rs_test_support.h"

namespace {

const uint32_t kBlock = 2048;
const uint32_t kStrong = 8;

enum Pattern { kNone, kInsert, kDelete, kAppend, kTruncate, kScattered, kUnrelated, kRepeated };

const char* patternName(Pattern p) {
    static const char* names[] = {"none",      "insert",    "delete",    "append",
                                  "truncate",  "scattered", "unrelated", "repeated"};
    return names[p];
}

Bytes makeOld(size_t size, Pattern p) {
    if (p != kRepeated)
        return randomBytes(size, 1000 + uint32_t(size));
    // Four equal blocks up front: COPYs may name any of them.
    Bytes block = randomBytes(kBlock, 7);
    Bytes old = block + block + block + block + randomBytes(size, 8);
    return old.substr(0, size);
}

Bytes edit(const Bytes& old, Pattern p, uint32_t seed) {
    size_t n = old.size();
    switch (p) {
    case kNone:
        return old;
    case kInsert:
        return old.substr(0, n / 2) + randomBytes(100, seed) + old.substr(n / 2);
    case kDelete: {
        size_t cut = std::min<size_t>(300, n / 3);
        return old.substr(0, n / 3) + old.substr(n / 3 + cut);
    }
    case kAppend:
        return old + randomBytes(5000, seed);
    case kTruncate:
        return old.substr(0, n / 2);
    case kScattered: {
        Bytes b = old;
        Bytes noise = randomBytes(13, seed);
        for (size_t at = n / 5; at < n; at += 7919)
            b.replace(at, std::min<size_t>(13, n - at), noise.substr(0, std::min<size_t>(13, n - at)));
        return b;
    }
    case kUnrelated:
        return randomBytes(n, seed);
    case kRepeated: {
        // The first block over and over, then the old content: many COPYs of
        // the same basis range (the reverse delta keeps one of them).
        Bytes head = old.substr(0, std::min<size_t>(kBlock, n));
        Bytes b;
        for (int i = 0; i < 5; ++i)
            b += head;
        return b + old;
    }
    }
    return old;
}

using Case = std::tuple<size_t, Pattern>;

class RdiffInterchange : public ScratchDir, public ::testing::WithParamInterface<Case> {
protected:
    void rdiff(const std::string& args) {
        ASSERT_EQ(runShell("rdiff " + args + " 2>/dev/null"), 0) << "rdiff " << args;
    }
};

TEST_P(RdiffInterchange, FormatsAndRebuiltFilesAgree) {
    const size_t size = std::get<0>(GetParam());
    const Pattern pattern = std::get<1>(GetParam());
    const Bytes oldData = makeOld(size, pattern);
    const Bytes newData = edit(oldData, pattern, 77);
    const Bytes newer = edit(newData, pattern == kUnrelated ? kScattered : pattern, 78);
    writeBytes(path("old"), oldData);
    writeBytes(path("new"), newData);
    writeBytes(path("newer"), newer);
    const std::string old = quote(path("old")), nw = quote(path("new"));
    const std::string md4sig = "-f -H md4 -R rollsum -b " + std::to_string(kBlock) + " -S " + std::to_string(kStrong);

    // Signature: byte-identical to rdiff's MD4 signature.
    ASSERT_EQ(ourSignature(path("old"), path("old.sig"), kBlock, kStrong), 0);
    rdiff(md4sig + " signature " + old + " " + quote(path("old.rsig")));
    EXPECT_EQ(readBytes(path("old.sig")), readBytes(path("old.rsig")));

    // Our delta, applied by rdiff.
    ASSERT_EQ(ourDelta(path("old.sig"), path("new"), path("ours.delta")), 0);
    rdiff("-f patch " + old + " " + quote(path("ours.delta")) + " " + quote(path("out1")));
    EXPECT_TRUE(readBytes(path("out1")) == newData);

    // rdiff's delta from an MD4 signature, applied by us with a reverse delta;
    // the reverse delta gives the old file back, under us and under rdiff.
    rdiff("-f delta " + quote(path("old.rsig")) + " " + nw + " " + quote(path("md4.delta")));
    ASSERT_EQ(ourPatch(path("old"), path("md4.delta"), path("out2"), path("rev")), 0);
    EXPECT_TRUE(readBytes(path("out2")) == newData);
    ASSERT_EQ(ourPatch(path("new"), path("rev"), path("back1")), 0);
    EXPECT_TRUE(readBytes(path("back1")) == oldData);
    rdiff("-f patch " + nw + " " + quote(path("rev")) + " " + quote(path("back2")));
    EXPECT_TRUE(readBytes(path("back2")) == oldData);

    // rdiff's delta from its default (BLAKE2, rabinkarp) signature.
    rdiff("-f signature " + old + " " + quote(path("old.bsig")));
    rdiff("-f delta " + quote(path("old.bsig")) + " " + nw + " " + quote(path("b2.delta")));
    ASSERT_EQ(ourPatch(path("old"), path("b2.delta"), path("out3")), 0);
    EXPECT_TRUE(readBytes(path("out3")) == newData);

    // One pass over the new file: its MD4, its signature and its delta
    // against the old signature, as an upload prepares them.
    {
        ustring md4;
        SimpleFileReader r;
        r.setFile(path("new").c_str());
        r.setHashString(md4);
        r.setSignature(path("new.sig").c_str(), kBlock, kStrong);
        r.setDelta(path("pass.delta").c_str(), path("old.sig").c_str());
        ASSERT_EQ(r.readFile(), 0);
        EXPECT_EQ(r.getProcessedSize(), newData.size());
        rdiff(md4sig + " signature " + nw + " " + quote(path("new.rsig")));
        EXPECT_EQ(readBytes(path("new.sig")), readBytes(path("new.rsig")));
        EXPECT_EQ(readBytes(path("pass.delta")), readBytes(path("ours.delta")));
        ASSERT_EQ(runShell("openssl dgst -provider legacy -provider default -md4 -r " + nw + " > " +
                           quote(path("md4.txt"))),
                  0);
        EXPECT_EQ(readBytes(path("md4.txt")).substr(0, 32), std::string(md4.c_str()));
    }

    // A chain old -> new -> newer merged into one delta rebuilds `newer`
    // from `old`, under us and under rdiff.
    ASSERT_EQ(ourDelta(path("new.sig"), path("newer"), path("second.delta")), 0);
    DeltaMerger merger;
    merger.pushDelta(path("ours.delta").c_str());
    merger.pushDelta(path("second.delta").c_str());
    merger.setMergedDelta(path("merged.delta").c_str());
    ASSERT_EQ(merger.mergeDeltas(), 0);
    ASSERT_EQ(ourPatch(path("old"), path("merged.delta"), path("out4")), 0);
    EXPECT_TRUE(readBytes(path("out4")) == newer);
    rdiff("-f patch " + old + " " + quote(path("merged.delta")) + " " + quote(path("out5")));
    EXPECT_TRUE(readBytes(path("out5")) == newer);
}

INSTANTIATE_TEST_SUITE_P(
    EditsBySize, RdiffInterchange,
    ::testing::Combine(::testing::Values(size_t(0), size_t(1), size_t(kBlock - 1), size_t(kBlock),
                                         size_t(kBlock + 1), size_t(3 * 1048576 + 1234)),
                       ::testing::Values(kNone, kInsert, kDelete, kAppend, kTruncate, kScattered, kUnrelated,
                                         kRepeated)),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(patternName(std::get<1>(info.param))) + "_" + std::to_string(std::get<0>(info.param));
    });

// Other block and strong-sum lengths, including the suggested ones, stay
// byte-identical to rdiff's signatures (a last short block included).
TEST_F(ScratchDir, SignatureMatchesRdiffForOtherLengths) {
    const Bytes data = randomBytes(200000 + 77, 5);
    writeBytes(path("f"), data);
    const struct {
        uint32_t block, strong;
    } cases[] = {{1, 1}, {128, 16}, {700, 3}, {FileReader::getSuggestedBlockSize(data.size()), 8}, {65536, 12}};
    for (const auto& c : cases) {
        ASSERT_EQ(ourSignature(path("f"), path("s"), c.block, c.strong), 0);
        ASSERT_EQ(runShell("rdiff -f -H md4 -R rollsum -b " + std::to_string(c.block) + " -S " +
                           std::to_string(c.strong) + " signature " + quote(path("f")) + " " +
                           quote(path("r")) + " 2>/dev/null"),
                  0);
        EXPECT_EQ(readBytes(path("s")), readBytes(path("r"))) << "block " << c.block << " strong " << c.strong;
    }
}

// A signature written into a descriptor its caller made (open for
// appending) is rdiff's too, whether it is held back whole (empty, one
// short block, a small file) or outgrows what is held (128-byte blocks: the
// entries of 1 MB pass 64 KiB) and goes out in several writes.
TEST_F(ScratchDir, SignatureIntoAGivenDescriptorMatchesRdiff) {
    for (const size_t size : {size_t(0), size_t(100), size_t(16384 + 5), size_t(1048576 + 3)}) {
        SCOPED_TRACE(size);
        writeBytes(path("f"), randomBytes(size, 21));
        writeBytes(path("s"), "");
        const int fd = open(path("s").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        SimpleFileReader reader;
        reader.setFile(path("f").c_str());
        reader.setSignature(fd, FileReader::getSuggestedBlockSize(size), 8);
        ASSERT_EQ(reader.readFile(), 0);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the reader keeps the descriptor open";
        ASSERT_EQ(runShell("rdiff -f -H md4 -R rollsum -b " + std::to_string(FileReader::getSuggestedBlockSize(size)) +
                           " -S 8 signature " + quote(path("f")) + " " + quote(path("r")) + " 2>/dev/null"),
                  0);
        EXPECT_EQ(readBytes(path("s")), readBytes(path("r")));
    }
}

// Long blocks make one pass read several chunks at once (one block per MD4
// lane): the outputs stay rdiff's, whether or not the block length divides
// the read, and a delta against a signature of the same length is rdiff's
// to apply.
TEST_F(ScratchDir, OnePassWithLongBlocksMatchesRdiff) {
    const Bytes oldData = randomBytes(9 * 1048576 + 4321, 11);
    const Bytes newData = oldData.substr(0, 5 * 1048576) + randomBytes(777, 12) + oldData.substr(5 * 1048576);
    writeBytes(path("old"), oldData);
    writeBytes(path("new"), newData);
    ASSERT_EQ(runShell("openssl dgst -provider legacy -provider default -md4 -r " + quote(path("new")) + " > " +
                       quote(path("md4.txt"))),
              0);
    for (const uint32_t block : {uint32_t(262144), uint32_t(300000)}) {
        SCOPED_TRACE(block);
        const std::string args = "-f -H md4 -R rollsum -S 8 -b " + std::to_string(block);
        ASSERT_EQ(runShell("rdiff " + args + " signature " + quote(path("old")) + " " + quote(path("old.sig")) +
                           " && rdiff " + args + " signature " + quote(path("new")) + " " +
                           quote(path("new.rsig"))),
                  0);
        ustring md4;
        SimpleFileReader r;
        r.setFile(path("new").c_str());
        r.setHashString(md4);
        r.setSignature(path("new.sig").c_str(), block, 8);
        r.setDelta(path("pass.delta").c_str(), path("old.sig").c_str());
        ASSERT_EQ(r.readFile(), 0);
        EXPECT_EQ(r.getProcessedSize(), newData.size());
        EXPECT_TRUE(readBytes(path("new.sig")) == readBytes(path("new.rsig")));
        EXPECT_EQ(readBytes(path("md4.txt")).substr(0, 32), std::string(md4.c_str()));
        ASSERT_EQ(runShell("rdiff -f patch " + quote(path("old")) + " " + quote(path("pass.delta")) + " " +
                           quote(path("out"))),
                  0);
        EXPECT_TRUE(readBytes(path("out")) == newData);
        EXPECT_LT(readBytes(path("pass.delta")).size(), 3 * size_t(block)) << "the unchanged blocks are copied";
    }
}

}  // namespace
