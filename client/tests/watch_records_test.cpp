// loftra-watch's record stream: the translator's records byte for byte, its
// rename pairing by cookie and its lone halves, and the reader that walks
// records from outside (a replay file).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsevent-translater.h"
#include "record-stream.h"

namespace {

using namespace fsevent_flags;

// The fixed time needs more than 32 bits, so a translator that cut it short would fail the
// comparisons of times. The cookie travels in `id` and matters only when `half` names a side of a
// rename.
FSEvent Event(uint32_t flags, const std::string& path, FSEvent::Half half = FSEvent::kNoRename, uint64_t cookie = 0) {
    FSEvent e;
    e.flags = flags;
    e.path = path;
    e.time = 0x1122334455LL;
    e.half = half;
    e.id = cookie;
    return e;
}

// A record as the detector reads it: type word, pid, then per argument group
// (string, time, mode).
struct Decoded {
    uint32_t word = 0;
    // Starts at -1 because the translator writes 0: a pid that was never decoded cannot pass for a
    // written one.
    int32_t pid = -1;
    std::vector<std::string> paths;
    std::vector<uint32_t> modes;
    std::vector<int64_t> times;
    size_t length = 0;
};

// Walks records laid end to end, taking each step from kfs::RecordLength. The loop over the
// arguments has no bounds check of its own: it relies on RecordLength having accepted the whole
// record, end marker included.
std::vector<Decoded> Decode(const char* data, size_t size) {
    std::vector<Decoded> out;
    size_t off = 0;
    while (off < size) {
        long n = kfs::RecordLength(data + off, size - off);
        // Zero or a negative result means there is no whole record here. Without the break `off`
        // would never advance and the loop would not end.
        if (n <= 0) {
            ADD_FAILURE() << "no whole record at " << off;
            break;
        }
        Decoded d;
        d.length = static_cast<size_t>(n);
        // Copied rather than cast, since a path of odd length leaves the fields after it
        // unaligned.
        memcpy(&d.word, data + off, 4);
        memcpy(&d.pid, data + off + 4, 4);
        size_t at = off + 8;
        for (;;) {
            uint16_t kind, len;
            memcpy(&kind, data + at, 2);
            // The end marker is a bare 16-bit kind with no length after it, so it must be
            // recognised before the length is read.
            if (kind == kfs::FSE_ARG_DONE) break;
            memcpy(&len, data + at + 2, 2);
            const char* p = data + at + 4;
            if (kind == kfs::FSE_ARG_STRING) {
                // The stored length counts the terminating NUL: "/p" is framed as 3 bytes, and the
                // decoded path drops the last.
                EXPECT_EQ(p[len - 1], '\0');
                d.paths.emplace_back(p, len - 1);
            } else if (kind == kfs::FSE_ARG_INT64) {
                int64_t t;
                memcpy(&t, p, 8);
                d.times.push_back(t);
            } else if (kind == kfs::FSE_ARG_MODE) {
                uint32_t m;
                memcpy(&m, p, 4);
                d.modes.push_back(m);
            }
            // 4 bytes of kind and length, then the payload. An argument of a kind not handled
            // above is stepped over without a failure.
            at += 4 + len;
        }
        out.push_back(d);
        off += d.length;
    }
    return out;
}

struct Output {
    // What handleEvent returned: the bytes written, 0 when the event was held back as half of a
    // rename, negative when it could not be written. `records` stays empty in the last two cases.
    int result;
    std::vector<Decoded> records;
};

// `space` is both the real size of the buffer and the size the translator is told, so a test can
// set the exact limit. One call may yield two records, a flushed half and then the event itself.
Output Handle(KFSEventTranslater& t, const FSEvent& e, size_t space = 16384) {
    std::vector<char> buf(space);
    int n = t.handleEvent(e, buf.data(), space);
    Output o{n, {}};
    if (n > 0) o.records = Decode(buf.data(), static_cast<size_t>(n));
    return o;
}

TEST(WatchRecordsTest, OneEventBecomesOneRecordOfTheKernelLayout) {
    KFSEventTranslater t;
    // Filled with a non-zero byte so that a write past the record's end shows up in the last
    // check.
    std::vector<char> buf(256, '\x5a');
    const std::string path = "/home/u/a.txt";
    int n = t.handleEvent(Event(kItemModified | kItemIsFile, path), buf.data(), buf.size());
    // 35 is all but the path's characters: 8 for type word and pid, 5 for the string's kind,
    // length and NUL, 12 for the time, 8 for the mode, 2 for the end marker. With this
    // 13-character path the record has 48 bytes.
    ASSERT_EQ(n, static_cast<int>(35 + path.size()));
    std::string expected;
    auto put = [&](const void* p, size_t k) { expected.append(static_cast<const char*>(p), k); };
    // Plain numbers instead of the kfs constants: a constant changed in the header then fails
    // here, where a comparison by name would still pass. They are appended in the host's byte
    // order.
    uint32_t word = 4, zero = 0;
    uint16_t kind = 2, len = static_cast<uint16_t>(path.size() + 1);
    put(&word, 4);
    put(&zero, 4);
    put(&kind, 2);
    put(&len, 2);
    put(path.c_str(), path.size() + 1);
    uint16_t k5 = 5, l8 = 8, k10 = 10, l4 = 4, done = 0xB33F;
    int64_t time = 0x1122334455LL;
    put(&k5, 2);
    put(&l8, 2);
    put(&time, 8);
    put(&k10, 2);
    put(&l4, 2);
    put(&zero, 4);
    put(&done, 2);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), expected);
    EXPECT_EQ(buf[static_cast<size_t>(n)], '\x5a');  // nothing written past the record
}

// Pins which flag decides when several are set. A kernel drop replaces the item's own type, while
// a user drop or scan-again request only adds a bit to it, with the xattr type standing in when no
// item flag is given. Only directories carry a mode, 0x4000, the directory bit of st_mode.
TEST(WatchRecordsTest, TypeWordOfEachKindOfEvent) {
    struct Case {
        uint32_t flags;
        uint32_t word;
        uint32_t mode;
    } cases[] = {
        {kItemCreated | kItemIsFile, kfs::FSE_CREATE_FILE, 0},
        {kItemCreated | kItemIsDir, kfs::FSE_CREATE_DIR, 0x4000},
        {kItemCreated | kItemIsSymlink, kfs::FSE_CREATE_FILE, 0},
        {kItemRemoved | kItemIsDir, kfs::FSE_DELETE, 0x4000},
        {kItemModified | kItemIsFile, kfs::FSE_CONTENT_MODIFIED, 0},
        {kItemChangeOwner | kItemIsFile, kfs::FSE_CHOWN, 0},
        {kKernelDropped | kItemCreated, kfs::FSE_EVENTS_DROPPED, 0},
        // A scan-again or user-dropped event without item flags.
        {kMustScanSubDirs, kfs::kContainsDroppedEvents | kfs::FSE_XATTR_MODIFIED, 0},
        {kUserDropped | kItemRemoved, kfs::kContainsDroppedEvents | kfs::FSE_DELETE, 0},
    };
    for (const Case& c : cases) {
        KFSEventTranslater t;
        Output o = Handle(t, Event(c.flags, "/p"));
        ASSERT_EQ(o.records.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ(o.records[0].word, c.word) << std::hex << c.flags;
        EXPECT_EQ(o.records[0].pid, 0);
        EXPECT_EQ(o.records[0].modes, std::vector<uint32_t>{c.mode}) << std::hex << c.flags;
        EXPECT_EQ(o.records[0].times, std::vector<int64_t>{0x1122334455LL});
    }
}

TEST(WatchRecordsTest, TheTwoHalvesOfOneCookieBecomeOneRename) {
    KFSEventTranslater t;
    // Created and renamed at once: renamed wins, and it is held back.
    Output first = Handle(t, Event(kItemRenamed | kItemCreated | kItemIsDir, "/t/old", FSEvent::kRenameFrom, 7));
    EXPECT_EQ(first.result, 0);
    EXPECT_TRUE(t.hasCache());
    Output pair = Handle(t, Event(kItemRenamed | kItemIsDir, "/t/new", FSEvent::kRenameTo, 7));
    ASSERT_EQ(pair.records.size(), 1u);
    const Decoded& r = pair.records[0];
    EXPECT_EQ(r.word, static_cast<uint32_t>(kfs::FSE_RENAME));
    EXPECT_EQ(r.paths, (std::vector<std::string>{"/t/old", "/t/new"}));
    EXPECT_EQ(r.modes, (std::vector<uint32_t>{0x4000, 0x4000}));
    // Two paths of 6 characters, each with its NUL, plus 58 fixed bytes: 8 for type word and pid,
    // 24 for each of the two argument groups (4 string header, 12 time, 8 mode) and 2 for the end
    // marker, 72 in all.
    EXPECT_EQ(r.length, 6u + 1 + 6 + 1 + 58);
    EXPECT_FALSE(t.hasCache());
}

// Gives the tests one path that exists and one that does not, because the translator looks at the
// disk to decide what a lone half becomes.
class LoneHalves : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the generated name into its argument.
        char templ[] = "/tmp/watch-records-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        there_ = dir_ + "/there";
        gone_ = dir_ + "/gone";
        FILE* f = fopen(there_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    void TearDown() override {
        // The file goes first: rmdir removes only an empty directory.
        unlink(there_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, there_, gone_;
};

// A half is never joined with one of another cookie, or with a second "from":
// each becomes a created or removed record by whether its path exists.
TEST_F(LoneHalves, AnUnpairedHalfIsWrittenAsCreatedOrRemovedBeforeTheNextEvent) {
    struct Case {
        FSEvent next;
        size_t records;
    };
    const Case cases[] = {
        {Event(kItemRenamed | kItemIsFile, there_, FSEvent::kRenameTo, 8), 1},     // another cookie
        {Event(kItemRenamed | kItemIsFile, there_, FSEvent::kRenameFrom, 7), 1},   // a second "from"
        {Event(kItemModified | kItemIsFile, there_), 2},                            // no rename at all
    };
    // Each case starts with a fresh translator holding the "from" half of cookie 7 for the missing
    // path, so the first record is always its removal.
    for (const Case& c : cases) {
        KFSEventTranslater t;
        ASSERT_EQ(Handle(t, Event(kItemRenamed | kItemIsFile, gone_, FSEvent::kRenameFrom, 7)).result, 0);
        Output o = Handle(t, c.next);
        ASSERT_EQ(o.records.size(), c.records);
        EXPECT_EQ(o.records[0].word, static_cast<uint32_t>(kfs::FSE_DELETE));
        EXPECT_EQ(o.records[0].paths, std::vector<std::string>{gone_});
        if (c.records == 2) {
            EXPECT_EQ(o.records[1].word, static_cast<uint32_t>(kfs::FSE_CONTENT_MODIFIED));
            EXPECT_FALSE(t.hasCache());
        } else {
            EXPECT_TRUE(t.hasCache());  // the new half waits in turn
        }
    }
}

// The half that nothing follows is flushed (after the time-out, at stop),
// not lost: a file moved in from outside every watched tree is created.
TEST_F(LoneHalves, FlushWritesTheWaitingHalf) {
    KFSEventTranslater t;
    std::vector<char> buf(512);
    EXPECT_EQ(t.flushCache(buf.data(), buf.size()), 0);
    // The path is a regular file but the event says directory, and a directory record is expected:
    // the disk settles only whether the path exists, the event's flags what it is.
    ASSERT_EQ(Handle(t, Event(kItemRenamed | kItemIsDir, there_, FSEvent::kRenameTo, 3)).result, 0);
    int n = t.flushCache(buf.data(), buf.size());
    ASSERT_GT(n, 0);
    std::vector<Decoded> r = Decode(buf.data(), static_cast<size_t>(n));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].word, static_cast<uint32_t>(kfs::FSE_CREATE_DIR));
    EXPECT_EQ(r[0].modes, std::vector<uint32_t>{0x4000});
    EXPECT_FALSE(t.hasCache());
}

// Failure has to be negative, since 0 already means that a half was held back.
TEST(WatchRecordsTest, TooLittleSpaceOrTooLongAPathWritesNothing) {
    const std::string path = "/a/b";
    const size_t exact = KFSEventTranslater::recordSize(path.size());
    {
        KFSEventTranslater t;
        EXPECT_EQ(Handle(t, Event(kItemModified, path), exact).records.size(), 1u);
        EXPECT_LT(Handle(t, Event(kItemModified, path), exact - 1).result, 0);
    }
    {
        // The pair needs both argument groups; one byte short fails and
        // forgets the waiting half.
        KFSEventTranslater t;
        Handle(t, Event(kItemRenamed, "/a/x", FSEvent::kRenameFrom, 1));
        // Each path is 4 characters and a NUL, so the pair needs 5 + 5 + 58 = 68 bytes and gets
        // 67.
        EXPECT_LT(Handle(t, Event(kItemRenamed, "/a/y", FSEvent::kRenameTo, 1), 5 + 5 + 58 - 1).result, 0);
        EXPECT_FALSE(t.hasCache());
    }
    {
        // A path the 16-bit length and the reader's limit cannot frame.
        KFSEventTranslater t;
        EXPECT_LT(Handle(t, Event(kItemModified, "/" + std::string(kfs::kMaxArgumentLength, 'x')), 65536).result, 0);
        // The limit counts the NUL: the slash, kMaxArgumentLength - 2 characters and the NUL fill
        // it exactly.
        EXPECT_EQ(Handle(t, Event(kItemModified, "/" + std::string(kfs::kMaxArgumentLength - 2, 'x')), 65536)
                      .records.size(),
                  1u);
    }
}

TEST(WatchRecordsTest, ReaderTellsIncompleteFromInvalid) {
    KFSEventTranslater t;
    std::vector<char> buf(128);
    int n = t.writeEvent(Event(kItemCreated, "/r"), buf.data(), buf.size());
    ASSERT_GT(n, 0);
    // Every cut counts as incomplete, from no bytes at all to one short of the end, so a reader
    // can wait for more instead of giving up on the stream.
    for (int cut = 0; cut < n; ++cut) EXPECT_EQ(kfs::RecordLength(buf.data(), static_cast<size_t>(cut)), kfs::kIncomplete);
    EXPECT_EQ(kfs::RecordLength(buf.data(), static_cast<size_t>(n)), n);
    struct Case {
        size_t at;
        uint16_t value;
    } broken[] = {{0, 11}, {8, 0}, {8, 13}, {10, 4097}};
    for (const Case& c : broken) {
        std::vector<char> copy(buf.begin(), buf.begin() + n);
        memcpy(copy.data() + c.at, &c.value, 2);
        EXPECT_EQ(kfs::RecordLength(copy.data(), copy.size()), kfs::kInvalid) << c.at << " " << c.value;
    }
    kfs::RecordPaths paths = kfs::PathsOf(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(paths.count, 1);
    EXPECT_EQ(paths.first, "/r");
}

}  // namespace
