// Signature and delta handlers: the exact commands for the format's edge
// cases, refused signatures, and failures of the final writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "RsFileReader.h"
#include "RsFormat.h"
#include "RsHandlers.h"
#include "support/rs_test_support.h"

namespace {

struct Cmd {
    char kind;  // 'L' literal, 'C' copy
    uint64_t offset, length;
    Bytes data;
    bool operator==(const Cmd& o) const {
        return kind == o.kind && offset == o.offset && length == o.length && data == o.data;
    }
};

Cmd L(const Bytes& data) { return Cmd{'L', 0, data.size(), data}; }
Cmd C(uint64_t offset, uint64_t length) { return Cmd{'C', offset, length, Bytes()}; }

std::ostream& operator<<(std::ostream& os, const Cmd& c) {
    return os << c.kind << "(" << c.offset << "," << c.length << ")";
}

// Decodes a whole delta; fails the test on anything but magic, commands, END.
std::vector<Cmd> parseDelta(const Bytes& d) {
    std::vector<Cmd> out;
    EXPECT_GE(d.size(), 5u);
    EXPECT_EQ(d.substr(0, 4), deltaMagic());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(d.data());
    size_t at = 4;
    while (at < d.size()) {
        RsCommandInfo info = rsCommandInfo(p[at++]);
        if (info.kind == RS_KIND_END) {
            EXPECT_EQ(at, d.size()) << "bytes after END";
            return out;
        }
        uint64_t a = info.width1 ? rsGetBE(p + at, info.width1) : info.immediate;
        at += info.width1;
        uint64_t b = info.width2 ? rsGetBE(p + at, info.width2) : 0;
        at += info.width2;
        if (info.kind == RS_KIND_LITERAL) {
            out.push_back(L(d.substr(at, a)));
            at += a;
        } else {
            out.push_back(C(a, b));
        }
    }
    ADD_FAILURE() << "no END";
    return out;
}

class Handlers : public ScratchDir {
protected:
    // Signature of `basis` with block length B, then the delta of `target`.
    std::vector<Cmd> deltaOf(const Bytes& basis, const Bytes& target, uint32_t B) {
        writeBytes(path("basis"), basis);
        writeBytes(path("target"), target);
        EXPECT_EQ(ourSignature(path("basis"), path("sig"), B, 8), 0);
        EXPECT_EQ(ourDelta(path("sig"), path("target"), path("delta")), 0);
        return parseDelta(readBytes(path("delta")));
    }
};

TEST_F(Handlers, EmptyStream) {
    EXPECT_TRUE(deltaOf("", "", 2048).empty());
    EXPECT_EQ(readBytes(path("sig")), be(RS_SIG_MAGIC, 4) + be(2048, 4) + be(8, 4));
    EXPECT_EQ(readBytes(path("delta")), deltaMagic() + Bytes(1, '\0'));
    ustring md4("unset");
    SimpleFileReader r;
    r.setFile(path("target").c_str());
    r.setHashString(md4);
    ASSERT_EQ(r.readFile(), 0);
    EXPECT_EQ(md4, ustring("31d6cfe0d16ae931b73c59d7e0c089c0"));
}

TEST_F(Handlers, DeltaCommandsForTypicalShapes) {
    const uint32_t B = 64;
    const Bytes a = randomBytes(B * 4, 1), tail = randomBytes(B / 2, 2);
    const Bytes x = randomBytes(40, 3);
    // Shorter than a block: one LITERAL whatever the signature.
    EXPECT_EQ(deltaOf(a, x, B), std::vector<Cmd>({L(x)}));
    // Unchanged, whole blocks: one COPY.
    EXPECT_EQ(deltaOf(a, a, B), std::vector<Cmd>({C(0, 4 * B)}));
    // Unchanged with a short tail: the tail travels as a LITERAL.
    EXPECT_EQ(deltaOf(a + tail, a + tail, B), std::vector<Cmd>({C(0, 4 * B), L(tail)}));
    // A match reaching the last block does not look past it; the next bytes
    // start a new search.
    EXPECT_EQ(deltaOf(a, a + a, B), std::vector<Cmd>({C(0, 4 * B), C(0, 4 * B)}));
    // An insertion in the middle.
    EXPECT_EQ(deltaOf(a, a.substr(0, 2 * B) + x + a.substr(2 * B), B),
              std::vector<Cmd>({C(0, 2 * B), L(x), C(2 * B, 2 * B)}));
}

TEST_F(Handlers, ShiftedRunsMatchAcrossUpdatesAndLookAheadPasses) {
    // Runs of matching blocks off the stream's block grid, so that no new
    // signature sum stands in for them: their windows are hashed ahead of
    // the match, in passes that a run may end inside of and that updates of
    // any size may cut. Every matching block must still become a COPY.
    const uint32_t B = 64;
    const Bytes basis = randomBytes(100 * B, 9);
    const Bytes target = Bytes("xxxxx") + basis.substr(0, 37 * B) + "yyy" + basis.substr(40 * B, 21 * B) + "z" +
                         basis.substr(61 * B);
    writeBytes(path("basis"), basis);
    ASSERT_EQ(ourSignature(path("basis"), path("sig"), B, 8), 0);
    for (size_t step : {size_t(7), size_t(B * 16 + 1), size_t(1000), target.size()}) {
        {
            DeltaHandler d(path("delta").c_str(), path("sig").c_str());
            ASSERT_EQ(d.begin(), 0);
            for (size_t at = 0; at < target.size(); at += step) {
                ASSERT_EQ(d.update(target.data() + at, std::min(step, target.size() - at)), 0);
                ASSERT_EQ(d.wait(), 0);
            }
            ASSERT_EQ(d.end(), 0);
        }
        uint64_t copied = 0;
        for (const Cmd& c : parseDelta(readBytes(path("delta"))))
            if (c.kind == 'C')
                copied += c.length;
        EXPECT_EQ(copied, 97u * B) << "updates of " << step;
        ASSERT_EQ(ourPatch(path("basis"), path("delta"), path("out")), 0);
        EXPECT_EQ(readBytes(path("out")), target) << "updates of " << step;
    }
}

TEST_F(Handlers, EmptyBasisGivesOneLiteralPerUpdate) {
    writeBytes(path("empty"), "");
    ASSERT_EQ(ourSignature(path("empty"), path("sig"), 2048, 8), 0);
    const Bytes data = randomBytes(15000, 4);
    {
        DeltaHandler d(path("delta").c_str(), path("sig").c_str());
        ASSERT_EQ(d.begin(), 0);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(d.update(data.data() + 5000 * i, 5000), 0);
            ASSERT_EQ(d.wait(), 0);
        }
        ASSERT_EQ(d.end(), 0);
    }
    // Each update keeps the last B - 1 bytes as the window of the next.
    EXPECT_EQ(parseDelta(readBytes(path("delta"))),
              std::vector<Cmd>({L(data.substr(0, 2953)), L(data.substr(2953, 5000)), L(data.substr(7953, 5000)),
                                L(data.substr(12953))}));
}

TEST_F(Handlers, PartialSignatureEntryIsIgnored) {
    const uint32_t B = 128;
    const Bytes a = randomBytes(B * 3, 5);
    writeBytes(path("basis"), a);
    writeBytes(path("target"), a);
    ASSERT_EQ(ourSignature(path("basis"), path("sig"), B, 8), 0);
    Bytes sig = readBytes(path("sig"));
    // Drop the last entry's final bytes: two whole entries remain.
    writeBytes(path("sig"), sig.substr(0, sig.size() - 3));
    ASSERT_EQ(ourDelta(path("sig"), path("target"), path("delta")), 0);
    // The third block is unknown: one byte rolls out of the window, the
    // remaining B - 1 bytes end the stream.
    EXPECT_EQ(parseDelta(readBytes(path("delta"))),
              std::vector<Cmd>({C(0, 2 * B), L(a.substr(2 * B, 1)), L(a.substr(2 * B + 1))}));
}

TEST_F(Handlers, BadSignatureHeadersAreRefused) {
    writeBytes(path("target"), "some content");
    const Bytes good = be(RS_SIG_MAGIC, 4) + be(2048, 4) + be(8, 4);
    const struct {
        const char* name;
        Bytes sig;
    } cases[] = {{"short", good.substr(0, 11)},
                 {"magic", be(0x72730137, 4) + good.substr(4)},
                 {"block 0", be(RS_SIG_MAGIC, 4) + be(0, 4) + be(8, 4)},
                 {"strong 0", be(RS_SIG_MAGIC, 4) + be(2048, 4) + be(0, 4)},
                 {"strong 17", be(RS_SIG_MAGIC, 4) + be(2048, 4) + be(17, 4)},
                 // Block lengths no signer uses: the delta pass would buffer
                 // that much content.
                 {"block 64 MiB + 1", be(RS_SIG_MAGIC, 4) + be(RS_MAX_BLOCK + 1u, 4) + be(8, 4)},
                 {"block 4 GiB - 1", be(RS_SIG_MAGIC, 4) + be(0xffffffffu, 4) + be(8, 4) + Bytes(12, 'x')}};
    for (const auto& c : cases) {
        writeBytes(path("sig"), c.sig);
        SimpleFileReader r;
        r.setFile(path("target").c_str());
        r.setDelta(path("delta").c_str(), path("sig").c_str());
        errno = ENOENT;  // a stale code is not the signature's
        EXPECT_EQ(r.readFile(), -3) << c.name;
        EXPECT_EQ(r.GetErrorStack().GetLastError().code, EINVAL) << c.name;
    }
    // The longest block accepted: the content, shorter than it, travels as
    // one LITERAL.
    writeBytes(path("sig"), be(RS_SIG_MAGIC, 4) + be(RS_MAX_BLOCK, 4) + be(8, 4));
    ASSERT_EQ(ourDelta(path("sig"), path("target"), path("delta")), 0);
    EXPECT_EQ(parseDelta(readBytes(path("delta"))), std::vector<Cmd>({L("some content")}));
    // A missing signature is a handler failure too.
    SimpleFileReader r;
    r.setFile(path("target").c_str());
    r.setDelta(path("delta").c_str(), path("nothing").c_str());
    EXPECT_EQ(r.readFile(), -3);
    EXPECT_TRUE(r.HasError(ENOENT));
}

TEST_F(Handlers, SignatureSettersIgnoreInvalidLengths) {
    SignatureHandler s(path("sig").c_str());
    s.setBlockSize(0);
    s.setHashSize(17);
    s.setHashSize(0);
    EXPECT_EQ(s.blockSize(), 2048u);
    EXPECT_EQ(s.hashSize(), 8u);
    EXPECT_EQ(s.getSignatureSize(5000), (5000 / 2048 + 2) * 12u);
    // The reader's setter keeps the defaults the same way.
    writeBytes(path("f"), "x");
    ASSERT_EQ(ourSignature(path("f"), path("sig"), 0, 17), 0);
    EXPECT_EQ(readBytes(path("sig")).substr(4, 8), be(2048, 4) + be(8, 4));
}

TEST_F(Handlers, ReaderErrorsAndAbort) {
    SimpleFileReader none;
    EXPECT_EQ(none.readFile(), -1);  // no source
    none.setFile(path("missing").c_str());
    EXPECT_EQ(none.readFile(), 0);  // no handler: the source is not touched

    ustring md4;
    SimpleFileReader missing;
    missing.setFile(path("missing").c_str());
    missing.setHashString(md4);
    EXPECT_EQ(missing.readFile(), -2);
    EXPECT_TRUE(missing.HasError(ENOENT));

    writeBytes(path("f"), randomBytes(3000, 6));
    int flag = 1;
    // An abort seen while the copy targets are opened is a failed begin:
    // -3. Without copy targets it is seen by the read loop: -4.
    SimpleFileReader abortedInBegin;
    abortedInBegin.setFile(path("f").c_str());
    abortedInBegin.setHashString(md4);
    abortedInBegin.pushCopyFile(path("copy").c_str());
    abortedInBegin.setAbortFlag(&flag);
    EXPECT_EQ(abortedInBegin.readFile(), -3);
    SimpleFileReader aborted;
    aborted.setFile(path("f").c_str());
    aborted.setHashString(md4);
    aborted.setAbortFlag(&flag);
    EXPECT_EQ(aborted.readFile(), -4);

    flag = 0;
    SimpleFileReader copier;
    copier.setFile(path("f").c_str());
    copier.pushCopyFile(path("copy1").c_str());
    copier.pushCopyFile(path("copy2").c_str());
    copier.setAbortFlag(&flag);
    ASSERT_EQ(copier.readFile(), 0);
    EXPECT_EQ(copier.getProcessedSize(), 3000u);
    EXPECT_EQ(readBytes(path("copy1")), readBytes(path("f")));
    EXPECT_EQ(readBytes(path("copy2")), readBytes(path("f")));
}

// Content read from memory gives what the same content read from a file
// gives: hash, signature (there kept in memory too, here written to a file),
// delta and copy, across the reader's chunks. Block length 128, as for a
// small file: the largest signature outgrows what is held back for one write
// and one update's entries what is written directly.
TEST_F(Handlers, ContentInMemoryReadsAsItsFile) {
    writeBytes(path("basis"), randomBytes(40000, 2));
    ASSERT_EQ(ourSignature(path("basis"), path("basis.sig"), 512, 8), 0);
    for (size_t size : {size_t(0), size_t(1), size_t(40000), rsChunkSize() * 2 + 777}) {
        SCOPED_TRACE(size);
        // Its start is the basis's, so that the delta holds copies as well.
        const size_t shared = std::min<size_t>(size, 20000);
        Bytes content = randomBytes(size, 3);
        content.replace(0, shared, readBytes(path("basis")).substr(0, shared));
        writeBytes(path("file"), content);
        struct Outcome {
            ustring md4;
            Bytes signature, delta, copy;
        } got[2];
        for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
            const std::string tag = fromMemory ? "m" : "f";
            SimpleFileReader r;
            if (fromMemory)
                r.setContent(content.data(), content.size());
            else
                r.setFile(path("file").c_str());
            r.setHashString(got[fromMemory].md4);
            if (fromMemory)
                r.setSignature(&got[1].signature, 128, 8);
            else
                r.setSignature(path(tag + ".sig").c_str(), 128, 8);
            r.setDelta(path(tag + ".delta").c_str(), path("basis.sig").c_str());
            r.pushCopyFile(path(tag + ".copy").c_str());
            ASSERT_EQ(r.readFile(), 0);
            EXPECT_EQ(r.getProcessedSize(), size);
            if (!fromMemory)
                got[0].signature = readBytes(path(tag + ".sig"));
            got[fromMemory].delta = readBytes(path(tag + ".delta"));
            got[fromMemory].copy = readBytes(path(tag + ".copy"));
        }
        EXPECT_EQ(got[1].md4, got[0].md4);
        EXPECT_TRUE(got[1].signature == got[0].signature);
        EXPECT_EQ(got[0].signature.size(), 12 + (size + 127) / 128 * 12);
        EXPECT_TRUE(got[1].delta == got[0].delta);
        EXPECT_TRUE(got[1].copy == content);
        EXPECT_TRUE(got[0].copy == content);
    }
}

// Limits the size of every file this process writes; writes past it fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit l = saved_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_);
    }

private:
    struct rlimit saved_;
    sighandler_t old_;
};

// Fails the system's fsync or close with EIO (the descriptor is still
// released) and counts the syncs that were asked for.
class FailingPlatform : public RsFilePlatform {
public:
    explicit FailingPlatform(bool failSync, bool failClose) : failSync_(failSync), failClose_(failClose) {
        previous_ = RsFilePlatform::Set(this);
    }
    ~FailingPlatform() override { RsFilePlatform::Set(previous_); }
    int Sync(int fd) override {
        ++syncs;
        if (!failSync_)
            return RsFilePlatform::Sync(fd);
        errno = EIO;
        return -1;
    }
    int Close(int fd) override {
        int rc = RsFilePlatform::Close(fd);
        if (!failClose_ || rc != 0)
            return rc;
        errno = EIO;
        return -1;
    }
    int syncs = 0;

private:
    bool failSync_, failClose_;
    RsFilePlatform* previous_;
};

TEST_F(Handlers, CopiesAreSyncedAndTheirCloseChecked) {
    // A copy, whether of a local file or of content rebuilt from a delta,
    // later replaces the user's file: it is synced before it is done, and a
    // failed sync or close fails the run.
    const Bytes content = randomBytes(5000, 8);
    writeBytes(path("f"), content);
    writeBytes(path("delta"), deltaMagic() + literalCmd(content) + Bytes(1, '\0'));
    const struct {
        const char* name;
        bool failSync, failClose;
        int result;
    } cases[] = {{"sound", false, false, 0}, {"sync fails", true, false, -3}, {"close fails", false, true, -3}};
    for (const auto& c : cases) {
        for (bool patch : {false, true}) {
            FailingPlatform platform(c.failSync, c.failClose);
            int rc;
            ErrorStack errors;
            if (patch) {
                DeltaFileReader r;
                r.setFile(path("delta").c_str(), path("f").c_str());
                r.pushCopyFile(path("copy").c_str());
                rc = r.readFile();
                errors = r.GetErrorStack();
            } else {
                SimpleFileReader r;
                r.setFile(path("f").c_str());
                r.pushCopyFile(path("copy").c_str());
                rc = r.readFile();
                errors = r.GetErrorStack();
            }
            EXPECT_EQ(rc, c.result) << c.name << (patch ? ", patch" : ", copy");
            EXPECT_EQ(platform.syncs, 1) << c.name << (patch ? ", patch" : ", copy");
            if (c.result != 0)
                EXPECT_TRUE(errors.HasError(EIO)) << c.name << (patch ? ", patch" : ", copy");
            else
                EXPECT_EQ(readBytes(path("copy")), content);
        }
    }
}

TEST_F(Handlers, FailedFinalWritesAreFailures) {
    // Shorter than one block: the signature's only entry and the delta's
    // only LITERAL are written by end(), past the limit.
    writeBytes(path("small"), randomBytes(100, 7));
    writeBytes(path("empty"), "");
    ASSERT_EQ(ourSignature(path("empty"), path("empty.sig"), 2048, 8), 0);
    {
        FileSizeLimit limit(12);
        SimpleFileReader r;
        r.setFile(path("small").c_str());
        r.setSignature(path("sig").c_str(), 2048, 8);
        EXPECT_EQ(r.readFile(), -3);
        EXPECT_TRUE(r.HasError(EFBIG));
    }
    {
        FileSizeLimit limit(4);
        SimpleFileReader r;
        r.setFile(path("small").c_str());
        r.setDelta(path("delta").c_str(), path("empty.sig").c_str());
        EXPECT_EQ(r.readFile(), -3);
        EXPECT_TRUE(r.HasError(EFBIG));
    }
    {
        FileSizeLimit limit(50);
        SimpleFileReader r;
        r.setFile(path("small").c_str());
        r.pushCopyFile(path("copy").c_str());
        EXPECT_EQ(r.readFile(), -3);
        EXPECT_TRUE(r.HasError(EFBIG));
    }
}

}  // namespace
