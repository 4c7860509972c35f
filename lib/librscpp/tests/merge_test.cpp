// Delta merging: exact merged commands for small chains, refused chains,
// and longer chains of real deltas rebuilding the last version.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <vector>

#include "RsDeltaMerger.h"
#include "RsFileReader.h"
#include "support/rs_test_support.h"

namespace {

// Writes delta chains to scratch files, queues them oldest first on a DeltaMerger, and checks the
// result code and the merged file. The fixture's merge() does this for tables of small chains
// whose expected bytes can be worked out by hand. The chain of real deltas is judged by its effect
// instead: the merged delta must turn v0 into v4 through two patchers. The last test lowers the
// process's file size limit so that writing the merged file fails.
const Bytes kEnd(1, '\0');

class Merge : public ScratchDir {
protected:
    // Deltas are pushed in vector order: deltas[0] applies to the original basis, and each later
    // one to the result of the delta before it. Callers that check just the code leave `merged`
    // null. An empty vector runs the merger with nothing pushed.
    int merge(const std::vector<Bytes>& deltas, Bytes* merged = nullptr) {
        DeltaMerger m;
        for (size_t i = 0; i < deltas.size(); ++i) {
            std::string p = path("d" + std::to_string(i));
            writeBytes(p, deltas[i]);
            m.pushDelta(p.c_str());
        }
        m.setMergedDelta(path("merged").c_str());
        int rc = m.mergeDeltas();
        if (merged)
            *merged = readBytes(path("merged"));
        return rc;
    }
};

TEST_F(Merge, SmallChainsGiveExactCommands) {
    const Bytes m = deltaMagic();
    const Bytes lit = "0123456789";
    // In the spanning case the first delta yields 18 bytes: B[100..108), then the ten literal
    // digits. COPY(3,9) covers result bytes 3 to 11, so it becomes five basis bytes from 103 and
    // the four digits "0123"; COPY(0,2) maps back to B[100..102). Merged COPY offsets thus refer
    // to the original basis, not to an intermediate result.
    const struct {
        const char* name;
        std::vector<Bytes> chain;
        Bytes merged;
    } cases[] = {
        {"one delta: consecutive literals joined",
         {m + literalCmd("ab") + literalCmd("cd") + copyCmd(0, 5) + literalCmd("e") + kEnd},
         m + literalCmd("abcd") + copyCmd(0, 5) + literalCmd("e") + kEnd},
        {"last delta a single literal",
         {m + copyCmd(0, 100) + kEnd, m + literalCmd("only") + kEnd},
         m + literalCmd("only") + kEnd},
        {"copy of the first delta's literal data",
         {m + copyCmd(0, 4) + literalCmd(lit) + kEnd, m + copyCmd(6, 5) + kEnd},
         m + literalCmd("23456") + kEnd},
        {"copy spanning a copy and a literal",
         {m + copyCmd(100, 8) + literalCmd(lit) + kEnd, m + copyCmd(3, 9) + copyCmd(0, 2) + kEnd},
         m + copyCmd(103, 5) + literalCmd("0123") + copyCmd(100, 2) + kEnd},
        {"three deltas",
         {m + literalCmd(lit) + copyCmd(50, 10) + kEnd,            // 0123456789 B[50..60)
          m + copyCmd(5, 10) + literalCmd("xy") + kEnd,            // 56789 B[50..55) xy
          m + copyCmd(3, 5) + copyCmd(10, 2) + kEnd},              // 89 B[50..53) xy
         m + literalCmd("89") + copyCmd(50, 3) + literalCmd("xy") + kEnd},
        {"adjacent copies are not joined",
         {m + copyCmd(0, 4) + copyCmd(4, 4) + kEnd},
         m + copyCmd(0, 4) + copyCmd(4, 4) + kEnd},
    };
    for (const auto& c : cases) {
        Bytes merged;
        ASSERT_EQ(merge(c.chain, &merged), 0) << c.name;
        EXPECT_EQ(merged, c.merged) << c.name;
    }
}

TEST_F(Merge, BadChainsAreRefused) {
    const Bytes m = deltaMagic();
    // The codes tell the causes apart: -6 for a COPY outside the previous result, -5 for a wrong
    // magic or opcode, -2 for a delta that ends early or whose lengths overflow. Two cases need
    // checks that survive wraparound: 1 + UINT64_MAX is 0 in 64 bits, and UINT64_MAX + 2 is 1,
    // both of which look like small, valid ends.
    const struct {
        const char* name;
        std::vector<Bytes> chain;
        int code;
    } cases[] = {
        {"nothing pushed", {}, -1},
        {"copy past the previous result", {m + literalCmd("abc") + kEnd, m + copyCmd(1, 3) + kEnd}, -6},
        {"copy starting past the previous result", {m + literalCmd("abc") + kEnd, m + copyCmd(9, 1) + kEnd}, -6},
        {"huge copy length", {m + literalCmd("abc") + kEnd, m + copyCmd(1, UINT64_MAX) + kEnd}, -6},
        // The magic of every delta is checked before any is indexed.
        {"other magic", {m + literalCmd("ab"), be(0x72730136, 4) + kEnd}, -5},
        {"reserved opcode", {m + Bytes(1, '\x60') + kEnd}, -5},
        {"truncated literal", {m + Bytes(1, '\x20') + "abc"}, -2},
        {"no END", {m + literalCmd("abc")}, -2},
        {"truncated copy", {m + Bytes(1, '\x4d') + "\x01\x02"}, -2},
        {"lengths overflowing", {m + copyCmd(0, UINT64_MAX) + copyCmd(0, 2) + kEnd}, -2},
        {"empty file", {""}, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge(c.chain), c.code) << c.name;

    // No merged path: the merged file cannot be created.
    DeltaMerger noPath;
    // The delta itself is valid, so the -2 can come from the output side alone.
    writeBytes(path("d"), m + kEnd);
    noPath.pushDelta(path("d").c_str());
    EXPECT_EQ(noPath.mergeDeltas(), -2);
    DeltaMerger missing;
    missing.pushDelta(path("absent").c_str());
    missing.setMergedDelta(path("merged").c_str());
    EXPECT_EQ(missing.mergeDeltas(), -2);
}

TEST_F(Merge, ChainOfRealDeltasRebuildsTheLastVersion) {
    // v0 -> v1 -> v2 -> v3 -> v4 with inserts, deletes and overwrites.
    std::vector<Bytes> v;
    v.push_back(randomBytes(300000, 1));
    for (int i = 1; i <= 4; ++i) {
        Bytes b = v.back();
        // The erased range lies before the insertion point, so the new block survives and moves
        // back by 1000 bytes. Each version is 223 bytes shorter than the last (777 - 1000).
        b.insert(size_t(i) * 50000, randomBytes(777, 10 + i));
        b.erase(size_t(i) * 30000, 1000);
        b.replace(b.size() - 5000, 100, randomBytes(100, 20 + i));
        v.push_back(b);
    }
    DeltaMerger merger;
    for (size_t i = 0; i < v.size(); ++i)
        writeBytes(path("v" + std::to_string(i)), v[i]);
    for (size_t i = 1; i < v.size(); ++i) {
        std::string prev = path("v" + std::to_string(i - 1));
        ASSERT_EQ(ourSignature(prev, prev + ".sig", 512, 8), 0);
        ASSERT_EQ(ourDelta(prev + ".sig", path("v" + std::to_string(i)), path("d" + std::to_string(i))), 0);
        // Push order must follow version order, since delta i copies from version i - 1.
        merger.pushDelta(path("d" + std::to_string(i)).c_str());
    }
    merger.setMergedDelta(path("merged").c_str());
    ASSERT_EQ(merger.mergeDeltas(), 0);
    ASSERT_EQ(ourPatch(path("v0"), path("merged"), path("out")), 0);
    EXPECT_TRUE(readBytes(path("out")) == v.back());
    // The second opinion comes from librsync's own rdiff tool, so the merged file must be valid
    // for it too, not just for the patcher under test.
    ASSERT_EQ(runShell("rdiff -f patch " + quote(path("v0")) + " " + quote(path("merged")) + " " +
                       quote(path("out2"))),
              0);
    EXPECT_TRUE(readBytes(path("out2")) == v.back());
}

TEST_F(Merge, FailedFinalFlushIsAFailure) {
    const Bytes m = deltaMagic();
    const Bytes big = randomBytes(200000, 3);
    writeBytes(path("d0"), m + literalCmd(big) + kEnd);
    // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the merger can report.
    sighandler_t old = signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, l;
    getrlimit(RLIMIT_FSIZE, &saved);
    l = saved;
    l.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &l);
    DeltaMerger merger;
    merger.pushDelta(path("d0").c_str());
    merger.setMergedDelta(path("merged").c_str());
    int rc = merger.mergeDeltas();
    // The limit goes back up before the signal handler returns to its old state and before the
    // check, so nothing written later runs into it.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    EXPECT_EQ(rc, -2);
}

}  // namespace
