// Applying deltas: every command form, reverse deltas, malformed and hostile
// deltas refused with their codes, aborts and failed final writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "RsFileReader.h"
#include "RsFormat.h"
#include "support/rs_test_support.h"

namespace {

// Runs deltas, most of them built byte by byte, against a basis and checks the result code, the
// rebuilt output and the reverse delta that leads back to the basis. apply() is the common path:
// it writes both inputs to scratch files, patches, and reads the results back, reusing the same
// file names on every call. Tests of missing paths, aborts and several outputs at once set up a
// DeltaFileReader themselves. The last test makes the reverse delta's final write fail under a
// lowered file size limit.
class Patch : public ScratchDir {
protected:
    // Applies `delta` to `basis`; the result code, the output in `out`.
    int apply(const Bytes& basis, const Bytes& delta, Bytes* out = nullptr, Bytes* reverse = nullptr) {
        writeBytes(path("basis"), basis);
        writeBytes(path("delta"), delta);
        // Tables call this many times in one directory; without the removal, output left by an
        // earlier case could pass for this one's.
        std::remove(path("out").c_str());
        // An empty reverse path means that no reverse delta is asked for.
        int rc = ourPatch(path("basis"), path("delta"), path("out"), reverse ? path("reverse") : "");
        if (out)
            *out = readBytes(path("out"));
        if (reverse)
            *reverse = readBytes(path("reverse"));
        return rc;
    }
};

const Bytes kEnd(1, '\0');

TEST_F(Patch, MagicAndEndGiveEmptyContentAndWholeBasisReverse) {
    const Bytes basis = randomBytes(3000, 1);
    Bytes out, rev;
    ASSERT_EQ(apply(basis, deltaMagic() + kEnd, &out, &rev), 0);
    EXPECT_EQ(out, "");
    // The new content is empty, so there is nothing for the reverse delta to copy from and the
    // whole basis has to travel as one LITERAL.
    EXPECT_EQ(rev, deltaMagic() + literalCmd(basis) + kEnd);
}

TEST_F(Patch, EveryCommandFormIsAccepted) {
    const Bytes basis = randomBytes(70000, 2);
    // Non-minimal widths are legal input.
    Bytes delta = deltaMagic();
    // The opcode byte stands apart from the text because a hex escape takes as many hex digits as
    // follow: in "\x03abc" it would swallow a, b and c.
    delta += Bytes(1, '\x03') + "abc";                            // immediate LITERAL
    delta += Bytes(1, '\x44') + be(2, 8) + "de";                  // LITERAL, 8-byte length
    delta += Bytes(1, '\x54') + be(5, 8) + be(10, 8);             // COPY 8+8
    // Adds nothing to the output, so the expected content below has no part for it.
    delta += Bytes(1, '\x45') + be(0, 1) + be(0, 1);              // COPY of length 0
    // Offset 65536 is the first that does not fit in two bytes, and 69999 is the last byte of the
    // basis. The 300-byte literal is too long for an immediate opcode, which carries at most 64
    // bytes.
    delta += copyCmd(65536, 4000) + copyCmd(69999, 1) + literalCmd(Bytes(300, 'z')) + kEnd;
    Bytes out;
    ASSERT_EQ(apply(basis, delta, &out), 0);
    EXPECT_TRUE(out == "abcde" + basis.substr(5, 10) + basis.substr(65536, 4000) + basis.substr(69999, 1) +
                           Bytes(300, 'z'));
}

TEST_F(Patch, MalformedDeltasAreRefused) {
    const Bytes basis = randomBytes(1000, 3);
    const Bytes m = deltaMagic();
    // A wrong magic or a reserved opcode gives -5; a delta that ends early or copies from outside
    // the basis gives -2. COPY(900,101) ends at 1001, one byte past the 1000-byte basis. The huge
    // values guard against wraparound: UINT64_MAX - 5 + 10 is 4 in 64 bits, and 10 + UINT64_MAX is
    // 9, so a check that just adds offset and length would accept both.
    const struct {
        const char* name;
        Bytes delta;
        int code;
    } cases[] = {
        {"empty file", "", -2},
        {"short magic", m.substr(0, 3), -2},
        {"wrong magic", be(0x72730136, 4) + kEnd, -5},
        {"no END", m + literalCmd("abc"), -2},
        {"no command at all", m, -2},
        {"literal data cut", m + Bytes(1, '\x10') + "abc", -2},
        {"literal longer than the rest", m + Bytes(1, '\x43') + be(0xfffffff0u, 4) + "abc" + kEnd, -2},
        {"literal length 2^64-1", m + Bytes(1, '\x44') + be(UINT64_MAX, 8) + "abc" + kEnd, -2},
        {"length parameter cut", m + Bytes(1, '\x42') + "\x01", -2},
        {"copy offset cut", m + Bytes(1, '\x51') + be(1, 4), -2},
        {"copy length cut", m + Bytes(1, '\x46') + be(1, 1) + "\x01", -2},
        {"reserved 0x55", m + Bytes(1, '\x55') + kEnd, -5},
        {"reserved 0xff", m + literalCmd("ab") + Bytes(1, '\xff'), -5},
        {"copy past the end", m + copyCmd(900, 101) + kEnd, -2},
        {"copy starting past the end", m + copyCmd(5000, 1) + kEnd, -2},
        {"copy offset beyond off_t", m + copyCmd(UINT64_MAX - 5, 10) + kEnd, -2},
        {"copy length 2^64-1", m + copyCmd(10, UINT64_MAX) + kEnd, -2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(basis, c.delta), c.code) << c.name;
        Bytes rev;
        // Asking for a reverse delta must not change which error is reported.
        EXPECT_EQ(apply(basis, c.delta, nullptr, &rev), c.code) << c.name << " (with reverse)";
    }
}

TEST_F(Patch, MissingInputsAndEmptyPaths) {
    DeltaFileReader noPaths;
    // With an output but no delta or basis set, the run is refused with -1, apart from the -2 for
    // files that are named but absent.
    noPaths.pushCopyFile(path("out").c_str());
    EXPECT_EQ(noPaths.readFile(), -1);
    writeBytes(path("delta"), deltaMagic() + kEnd);
    EXPECT_EQ(ourPatch(path("nothing"), path("delta"), path("out")), -2);
    // The delta file merely serves as a basis that exists, so the missing delta is what fails.
    EXPECT_EQ(ourPatch(path("delta"), path("nothing"), path("out")), -2);
}

TEST_F(Patch, AbortStopsTheRun) {
    const Bytes basis = randomBytes(1000, 4);
    writeBytes(path("basis"), basis);
    writeBytes(path("delta"), deltaMagic() + copyCmd(0, 1000) + kEnd);
    // Set before the run starts, so the outcome does not depend on timing. This first reader has
    // no copy target, which lets it get past begin and stop with -4.
    int flag = 1;
    ustring md4;
    DeltaFileReader r;
    r.setFile(path("delta").c_str(), path("basis").c_str());
    r.setHashString(md4);
    r.setAbortFlag(&flag);
    EXPECT_EQ(r.readFile(), -4);
    // Seen while the copy target is opened, the abort fails begin: -3.
    DeltaFileReader withCopy;
    withCopy.setFile(path("delta").c_str(), path("basis").c_str());
    withCopy.pushCopyFile(path("out").c_str());
    withCopy.setAbortFlag(&flag);
    EXPECT_EQ(withCopy.readFile(), -3);
}

TEST_F(Patch, RebuiltContentFeedsEveryHandler) {
    const Bytes basis = randomBytes(10000, 5);
    writeBytes(path("basis"), basis);
    writeBytes(path("delta"), deltaMagic() + copyCmd(0, 10000) + literalCmd("tail") + kEnd);
    const Bytes target = basis + "tail";
    writeBytes(path("expected"), target);
    ustring md4, expectedMd4;
    DeltaFileReader r;
    r.setFile(path("delta").c_str(), path("basis").c_str());
    r.pushCopyFile(path("out").c_str());
    r.setHashString(md4);
    r.setSignature(path("out.sig").c_str(), 512, 8);
    // One pass over the delta fills the copy, the digest and the signature together.
    ASSERT_EQ(r.readFile(), 0);
    EXPECT_TRUE(readBytes(path("out")) == target);
    // Reads the same content as a plain file to get reference values. The signature arguments must
    // match those above, or the two signature files would differ for reasons unrelated to
    // patching.
    SimpleFileReader s;
    s.setFile(path("expected").c_str());
    s.setHashString(expectedMd4);
    s.setSignature(path("expected.sig").c_str(), 512, 8);
    ASSERT_EQ(s.readFile(), 0);
    EXPECT_EQ(md4, expectedMd4);
    EXPECT_EQ(readBytes(path("out.sig")), readBytes(path("expected.sig")));
}

// Reverse deltas name every basis byte by one COPY at most: same starts keep
// the longer block, blocks inside others go, partial overlaps cut the
// shorter block (the later one at equal length).
TEST_F(Patch, ReverseDeltaResolvesOverlappingCopies) {
    // In the first case the new file holds B[10..30) at 0, B[10..40) at 20, B[0..15) at 50 and
    // B[25..65) at 65. The second block replaces the first, which has the same start. B[0..15) is
    // shorter than B[10..40) and shrinks to B[0..10); B[10..40) is in turn shorter than B[25..65)
    // and shrinks to B[10..25). That leaves COPY(50,10), COPY(20,15), COPY(65,40) and a LITERAL
    // from 65 on.
    const Bytes basis = randomBytes(100, 6);
    const Bytes m = deltaMagic();
    const struct {
        const char* name;
        Bytes delta;
        // Commands run in basis order, while COPY offsets point into the new file. Basis bytes
        // that no copy covers become LITERALs. When a block loses its front, its offset in the new
        // file moves by the same amount: in the equal-length case B[10..30) at 20 becomes
        // B[20..30) at 30.
        Bytes reverse;
    } cases[] = {
        {"same start, overlaps cut",
         m + copyCmd(10, 20) + copyCmd(10, 30) + copyCmd(0, 15) + copyCmd(25, 40) + kEnd,
         m + copyCmd(50, 10) + copyCmd(20, 15) + copyCmd(65, 40) + literalCmd(basis.substr(65)) + kEnd},
        {"equal length overlap cuts the next block",
         m + copyCmd(0, 20) + copyCmd(10, 20) + kEnd,
         m + copyCmd(0, 20) + copyCmd(30, 10) + literalCmd(basis.substr(30)) + kEnd},
        {"inside another",
         m + copyCmd(0, 50) + copyCmd(10, 5) + kEnd,
         m + copyCmd(0, 50) + literalCmd(basis.substr(50)) + kEnd},
        {"same start, equal length keeps the newer",
         m + copyCmd(40, 10) + literalCmd("xy") + copyCmd(40, 10) + kEnd,
         m + literalCmd(basis.substr(0, 40)) + copyCmd(12, 10) + literalCmd(basis.substr(50)) + kEnd},
        // [0,10) and [10,11) stand; [5,12) loses its front to [0,10) and
        // then starts where [10,11) starts, which it outlasts.
        {"cut block meets a block of the same start",
         m + copyCmd(0, 10) + copyCmd(10, 1) + copyCmd(5, 7) + kEnd,
         m + copyCmd(0, 10) + copyCmd(16, 2) + literalCmd(basis.substr(12)) + kEnd},
        {"cut block meets a longer block of the same start",
         m + copyCmd(0, 10) + copyCmd(10, 5) + copyCmd(5, 7) + kEnd,
         m + copyCmd(0, 10) + copyCmd(10, 5) + literalCmd(basis.substr(15)) + kEnd},
        {"unchanged with a tail",
         m + copyCmd(0, 96) + literalCmd(basis.substr(96)) + kEnd,
         m + copyCmd(0, 96) + literalCmd(basis.substr(96)) + kEnd},
    };
    for (const auto& c : cases) {
        Bytes out, rev;
        ASSERT_EQ(apply(basis, c.delta, &out, &rev), 0) << c.name;
        EXPECT_EQ(rev, c.reverse) << c.name;
        // And the reverse delta really gives the basis back.
        writeBytes(path("new"), out);
        // The roles swap: the rebuilt output is now the basis, and the reverse delta that apply()
        // left on disk is the input.
        ASSERT_EQ(ourPatch(path("new"), path("reverse"), path("back")), 0) << c.name;
        EXPECT_EQ(readBytes(path("back")), basis) << c.name;
    }
}

TEST_F(Patch, FailedReverseFlushIsAFailure) {
    // The reverse delta (a 200 KB LITERAL of the basis) is still in its ring
    // when the patch ends; its flush runs into the file size limit.
    const Bytes basis = randomBytes(200000, 7);
    // Both inputs are written before the limit drops, as the basis alone is twice the limit.
    writeBytes(path("basis"), basis);
    writeBytes(path("delta"), deltaMagic() + literalCmd("tiny") + kEnd);
    sighandler_t old = signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, l;
    getrlimit(RLIMIT_FSIZE, &saved);
    l = saved;
    l.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &l);
    int rc = ourPatch(path("basis"), path("delta"), path("out"), path("reverse"));
    // Restored before the checks, so a failing one cannot leave later tests under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    EXPECT_EQ(rc, -2);
    // The four output bytes fit under the limit, so the output is complete even though the run as
    // a whole reports failure.
    EXPECT_EQ(readBytes(path("out")), "tiny");
}

}  // namespace
