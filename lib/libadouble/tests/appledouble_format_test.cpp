// AppleDouble files: exact layouts of what we write, recognition by file(1),
// round trips, side files, and refusal of damaged or hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppleDouble.h"
#include "AppleDoubleFile.h"
#include "support/adouble_test_util.h"

using adouble_test::Builder;
using adouble_test::Bytes;
using adouble_test::ReadFile;
using adouble_test::TempDir;
using adouble_test::WriteFile;

namespace {

// The length is passed explicitly, so values holding NUL bytes and empty values reach SetValue
// exactly as given.
ExtendedAttribute Attr(const std::string& name, const std::string& value) {
    ExtendedAttribute a;
    a.SetName(name);
    a.SetValue(value.data(), value.size());
    return a;
}

// Builds the string from pointer and length, not as a C string, because a value may hold NUL bytes
// or be empty.
std::string Value(const ExtendedAttribute& a) {
    return std::string(reinterpret_cast<const char*>(a.GetValue()), a.GetValueLength());
}

// Header and the two entries as we write them.
Builder Head(uint32_t info_length, uint32_t fork_offset, uint32_t fork_length) {
    // The fixed part is 50 bytes: magic 4, version 4, filler 16 and count 2 make 26, then two
    // entries of 12 bytes each. Every offset in these tests starts from that 50, where the Finder
    // info begins.
    Builder b;
    b.U32(0x00051607).U32(0x00020000).Raw("Mac OS X        ").U16(2);
    // Each entry is type, offset, length. Type 9 is the Finder info, whose range also takes in the
    // attribute block behind it; type 2 is the resource fork.
    b.U32(9).U32(50).U32(info_length);
    b.U32(2).U32(fork_offset).U32(fork_length);
    return b;
}

// An empty container still gets both entries and 32 zero bytes of Finder info: 50 + 32 = 82. The
// fork entry has length 0 and points at the end of the file.
TEST(AppleDoubleLayout, EmptyContainerIs82Bytes) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    ASSERT_EQ(conv.Write(dir.Sub("empty"), ad), 0);
    Builder want = Head(32, 82, 0);
    want.Zeros(32);
    EXPECT_EQ(ReadFile(dir.Sub("empty")), want.bytes());
}

// The attribute header starts after the Finder info (82) and 2 bytes of padding and is 36 bytes
// long, so the first entry lies at 120. That entry takes 11 fixed bytes plus "tag" and its NUL, 15
// in all, padded to 16. The value therefore starts at 136 and ends at 139, and the Finder-info
// entry covers 139 - 50 = 89 bytes.
TEST(AppleDoubleLayout, OneAttributeIs139Bytes) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    ad.AddExtendedAttribute(Attr("tag", "abc"));
    ASSERT_EQ(conv.Write(dir.Sub("one"), ad), 0);

    Builder want = Head(89, 139, 0);
    want.Zeros(32);
    // After the magic come a zero word, the total size 139, the data start 136, the data length 3,
    // 12 reserved bytes, the flags and the attribute count. Offsets count from the start of the
    // file, not from this header.
    want.Zeros(2).Raw("ATTR").U32(0).U32(139).U32(136).U32(3).Zeros(12).U16(0).U16(1);
    // The stored name length is 4 because it includes the NUL; the single zero after the name is
    // the padding to a multiple of 4.
    want.U32(136).U32(3).U16(0).U8(4).Raw(std::string("tag\0", 4)).Zeros(1);
    want.Raw("abc");
    ASSERT_EQ(want.size(), 139u);
    EXPECT_EQ(ReadFile(dir.Sub("one")), want.bytes());
}

TEST(AppleDoubleLayout, EntriesAlignAndValuesFollowInOrder) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    // Name lengths 1..5 take 16, 16, 16, 16, 20 bytes (name + 15, down to 4).
    const char* names[] = {"a", "bb", "ccc", "dddd", "eeeee"};
    for (const char* n : names) ad.AddExtendedAttribute(Attr(n, std::string(n) + "!"));
    ad.AddExtendedAttribute(Attr("empty", ""));
    std::string fork = "RESOURCE";
    ad.GetResourceFork().SetValue(fork.data(), fork.size());
    ASSERT_EQ(conv.Write(dir.Sub("f"), ad), 0);

    // The state describes the container just written, so it is examined before the converter is
    // used again.
    const InternalState& st = conv.GetState();
    // The six entries take 64 + 20 + 20 = 104 bytes, the last 20 being for "empty". The values
    // take 20 bytes, each being its name plus an exclamation mark. The data thus starts at 224 and
    // ends at 244, where the fork follows, and the file is 252 bytes long.
    const uint32_t e = 16 * 4 + 20 + 20, d = 2 + 3 + 4 + 5 + 6;
    EXPECT_EQ(st.attr.data_start, 120 + e);
    EXPECT_EQ(st.attr.total_size, 120 + e + d);
    EXPECT_EQ(st.entries[0].length, 70 + e + d);
    EXPECT_EQ(st.entries[1].offset, 120 + e + d);
    Bytes bytes = ReadFile(dir.Sub("f"));
    ASSERT_EQ(bytes.size(), 120 + e + d + fork.size());
    // Values are packed without padding between them, unlike the entries: "a!" is followed
    // directly by "bb!".
    EXPECT_EQ(std::string(bytes.begin() + 120 + e, bytes.begin() + 120 + e + 5), "a!bb!");
    EXPECT_EQ(std::string(bytes.end() - 8, bytes.end()), fork);
    // The empty value's entry points at the running offset: the end of the data.
    size_t last_entry = 120 + e - 20;
    // Numbers in the file are big-endian, so the offset is put together from its highest byte
    // down. The entry starts at 204 and must hold 244.
    EXPECT_EQ((bytes[last_entry] << 24) | (bytes[last_entry + 1] << 16) | (bytes[last_entry + 2] << 8) |
                  bytes[last_entry + 3],
              static_cast<int>(120 + e + d));
}

TEST(AppleDoubleLayout, RecognisedByFileCommand) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    ASSERT_EQ(conv.Write(dir.Sub("empty"), ad), 0);
    ad.AddExtendedAttribute(Attr("com.example.tag", "value"));
    ASSERT_EQ(conv.Write(dir.Sub("attr"), ad), 0);
    for (const char* name : {"empty", "attr"}) {
        int status = -1;
        // The -b option keeps the path out of the output, so a match can come only from the
        // description that file(1) prints.
        std::string out = adouble_test::RunCommand("file -b " + adouble_test::ShellQuote(dir.Sub(name)), &status);
        ASSERT_EQ(status, 0);
        EXPECT_NE(out.find("AppleDouble"), std::string::npos) << name << ": " << out;
    }
}

// A left-out attribute must leave no trace: with all four dropped, not even an attribute header is
// written and the file has the 82 bytes of an empty container. Write still succeeds, so a caller
// is not told through the result that something was dropped.
TEST(AppleDoubleLayout, FilteredAndUnfitNamesAreLeftOut) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    ad.AddExtendedAttribute(Attr("com.apple.quarantine", "q"));
    ad.AddExtendedAttribute(Attr("com.apple.acl.text", "acl"));
    ad.AddExtendedAttribute(Attr("com.apple.system.Security", "s"));
    // 128 characters and the NUL make a stored length of 129, one more than the limit of 128; the
    // 127-character name below just fits.
    ad.AddExtendedAttribute(Attr(std::string(128, 'n'), "too long for namelen 128"));
    ASSERT_EQ(conv.Write(dir.Sub("f"), ad), 0);
    EXPECT_EQ(conv.GetState().entries[0].length, 32u);
    EXPECT_EQ(ReadFile(dir.Sub("f")).size(), 82u);

    // A name of 127 bytes is the longest the format carries.
    AppleDouble fits;
    fits.AddExtendedAttribute(Attr(std::string(127, 'n'), "v"));
    ASSERT_EQ(conv.Write(dir.Sub("g"), fits), 0);
    AppleDouble back;
    ASSERT_EQ(conv.Read(dir.Sub("g"), back), 0);
    ASSERT_EQ(back.GetExtendedAttributeCount(), 1u);
    EXPECT_EQ(back.GetExtendedAttributes()[0].GetName(), std::string(127, 'n'));
}

TEST(AppleDoubleRoundTrip, EverythingComesBack) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    uint8_t info[32];
    // The values 1 to 32 all differ, so a shifted or shortened copy of the Finder info would show.
    for (int i = 0; i < 32; ++i) info[i] = static_cast<uint8_t>(i + 1);
    ad.GetFinderInfo().SetValue(info, 32);
    // 70000 is more than 65535, so a length cut to 16 bits anywhere on the way would be noticed.
    std::string big(70000, 'x');
    ad.AddExtendedAttribute(Attr("com.example.big", big));
    ad.AddExtendedAttribute(Attr("empty", ""));
    ad.AddExtendedAttribute(Attr("bin", std::string("\0\1\2", 3)));
    std::string fork(5000, 'r');
    ad.GetResourceFork().SetValue(fork.data(), fork.size());
    ASSERT_EQ(conv.Write(dir.Sub("f"), ad), 0);

    AppleDouble back;
    // A fresh converter does the reading, so what comes back can only have come from the file and
    // not from state kept by the writer.
    ASSERT_EQ(FileConverter().Read(dir.Sub("f"), back), 0);
    EXPECT_EQ(Bytes(back.GetFinderInfo().GetValue(), back.GetFinderInfo().GetValue() + 32), Bytes(info, info + 32));
    ASSERT_EQ(back.GetExtendedAttributeCount(), 3u);
    EXPECT_EQ(back.GetExtendedAttributes()[0].GetName(), "com.example.big");
    EXPECT_EQ(Value(back.GetExtendedAttributes()[0]), big);
    EXPECT_EQ(back.GetExtendedAttributes()[1].GetValueLength(), 0u);
    EXPECT_EQ(Value(back.GetExtendedAttributes()[2]), std::string("\0\1\2", 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.GetResourceFork().GetValue()),
                          back.GetResourceFork().GetValueLength()),
              fork);

    // Reading appends without merging.
    ASSERT_EQ(conv.Read(dir.Sub("f"), back), 0);
    // AddExtendedAttribute replaces an attribute of the same name, but Read does not: the second
    // read brings the same three names again and gives 3 + 3 = 6. Callers who want one of each
    // must start from an empty AppleDouble.
    EXPECT_EQ(back.GetExtendedAttributeCount(), 6u);
}

// The metadata can be split over two files: one holds Finder info and fork, the other the
// attributes. Each reader takes only its own half, even from a file that carries more.
TEST(AppleDoubleRoundTrip, SideFiles) {
    TempDir dir;
    FileConverter conv;
    AppleDouble ad;
    uint8_t info[32] = {7};
    ad.GetFinderInfo().SetValue(info, 32);
    ad.AddExtendedAttribute(Attr("tag", "abc"));
    ad.GetResourceFork().SetValue("fork", 4);

    ASSERT_EQ(conv.WriteVantResource(dir.Sub("res"), ad), 0);
    Bytes res = ReadFile(dir.Sub("res"));
    // 82 bytes of header and Finder info plus the 4 of the fork; the attribute is not written. The
    // filler at bytes 8 to 23 tells this file from an ordinary AppleDouble.
    ASSERT_EQ(res.size(), 86u);
    EXPECT_EQ(std::string(res.begin() + 8, res.begin() + 24), "VANTREL         ");
    EXPECT_EQ(res[50], 7);

    ASSERT_EQ(conv.WriteVantEAStream(dir.Sub("ea"), ad), 0);
    Bytes ea = ReadFile(dir.Sub("ea"));
    // The size is that of a lone "tag" attribute, so the fork is left out, and byte 50 shows the
    // Finder info is written as zeros.
    ASSERT_EQ(ea.size(), 139u);
    EXPECT_EQ(std::string(ea.begin() + 8, ea.begin() + 24), "Mac OS X        ");
    EXPECT_EQ(ea[50], 0);

    AppleDouble from_res;
    ASSERT_EQ(conv.ReadVantResource(dir.Sub("ea"), from_res), 0);  // attributes dropped
    EXPECT_EQ(from_res.GetExtendedAttributeCount(), 0u);
    ASSERT_EQ(conv.ReadVantResource(dir.Sub("res"), from_res), 0);
    EXPECT_EQ(from_res.GetFinderInfo().GetValue()[0], 7);
    EXPECT_EQ(from_res.GetResourceFork().GetSize(), 4u);

    AppleDouble from_ea;
    // The fork set beforehand must survive, since reading the attribute stream does not touch the
    // container's fork.
    from_ea.GetResourceFork().SetValue("keep", 4);
    ASSERT_EQ(conv.ReadVantEAStream(dir.Sub("ea"), from_ea), 0);
    EXPECT_EQ(from_ea.GetExtendedAttributeCount(), 1u);
    EXPECT_EQ(from_ea.GetResourceFork().GetSize(), 4u);
    EXPECT_TRUE(from_ea.GetFinderInfo().IsEmpty());
}

// The converter keeps the header fields it read. The Write overload that takes the three parts
// separately must not carry the old padding, reserved bytes or flags into the new file.
TEST(AppleDoubleRoundTrip, CommonWriterAfterAReadWritesZeroPadding) {
    TempDir dir;
    AppleDouble ad;
    ad.AddExtendedAttribute(Attr("tag", "abc"));
    ASSERT_EQ(FileConverter().Write(dir.Sub("in"), ad), 0);
    // Non-zero pad, reserved and flags in the attribute header read in.
    Bytes in = ReadFile(dir.Sub("in"));
    // With the attribute magic at 84, five 4-byte fields reach up to 104; the 12 reserved bytes
    // end at 116, where the flags begin.
    const size_t kPad = 82, kReserved = 104, kFlags = 116;
    in[kPad] = 0xEE;
    in[kReserved + 11] = 0xEE;
    in[kFlags + 1] = 0xEE;
    WriteFile(dir.Sub("in"), in);

    FileConverter conv;
    AppleDouble back;
    ASSERT_EQ(conv.Read(dir.Sub("in"), back), 0);
    ASSERT_EQ(conv.Write(dir.Sub("out"), back.GetFinderInfo(), back.GetResourceFork(), back.GetExtendedAttributes()),
              0);
    Bytes out = ReadFile(dir.Sub("out"));
    ASSERT_EQ(out.size(), 139u);
    EXPECT_EQ(Bytes(out.begin() + kPad, out.begin() + kPad + 2), Bytes(2, 0));
    EXPECT_EQ(Bytes(out.begin() + kReserved, out.begin() + kReserved + 12), Bytes(12, 0));
    EXPECT_EQ(Bytes(out.begin() + kFlags, out.begin() + kFlags + 2), Bytes(2, 0));
}

// A hand-made file: header, then the given entries, then the body.
struct ReadCase {
    // Printed when an expectation fails, to tell which case it was.
    const char* what;
    Bytes bytes;
    // What Read must return: 0 or -1.
    int result;
    int num_entries = -1;  // overrides the header's count when not -1
};

// Entries are written as given and never compared with the body, so a case can claim ranges the
// file does not have. The body starts at 26 + 12 * entries: at 50 with two entries, at 38 with
// one.
Bytes File(const std::vector<std::vector<uint32_t>>& entries, const Builder& body) {
    Builder b;
    b.U32(0x00051607).U32(0x00020000).Raw("Mac OS X        ").U16(static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) b.U32(e[0]).U32(e[1]).U32(e[2]);
    Bytes out = b.bytes();
    out.insert(out.end(), body.bytes().begin(), body.bytes().end());
    return out;
}

// Attribute block at 82 with one entry (offset, length, namelen, name) and some data.
Builder AttrBlock(uint16_t num_attrs, uint32_t offset, uint32_t length, uint8_t namelen, const std::string& name) {
    Builder b;
    b.Zeros(32);
    // The sizes here are fixed to a 139-byte file with its data at 136; the cases vary the
    // attribute count and the entry that follows.
    b.Zeros(2).Raw("ATTR").U32(0).U32(139).U32(136).U32(3).Zeros(12).U16(0).U16(num_attrs);
    b.U32(offset).U32(length).U16(0).U8(namelen).Raw(name);
    // Pads the 11 + namelen bytes of the entry to a multiple of 4. For namelen 4 that is 16 - 15 =
    // 1 byte.
    b.Zeros(((namelen + 14u) & ~3u) - (namelen + 11u));
    b.Raw("abc");
    return b;
}

TEST(AppleDoubleRead, DamagedAndHostileFiles) {
    const std::string tag("tag\0", 4);
    Builder zeros32;
    zeros32.Zeros(32);
    // Most cases differ from a sound file in one number. A value at 137 of length 3 ends at 140 in
    // a file of 139. An offset of 0xFFFFFFFF plus length 2 gives 1 in 32 bits, so the range check
    // must not wrap. Some odd files are still accepted: a Finder-info entry of length 0, a missing
    // one, and an empty fork whose offset lies past the end.
    const ReadCase cases[] = {
        {"sound file with one attribute", File({{9, 50, 89}, {2, 139, 0}}, AttrBlock(1, 136, 3, 4, tag)), 0},
        {"finder info of 31 bytes", File({{9, 50, 31}, {2, 82, 0}}, zeros32), -1},
        {"finder info of 0 bytes", File({{9, 50, 0}, {2, 82, 0}}, zeros32), 0},
        {"no finder-info entry (types 3 and 2)", File({{3, 50, 32}, {2, 82, 0}}, zeros32), 0},
        {"empty file", Bytes(), -1},
        {"header cut short", Bytes{0, 5, 22, 7, 0, 2}, -1},
        {"fewer entries than counted", File({{9, 50, 32}}, Builder()), -1, 2},
        {"65535 entries claimed", File({{9, 50, 32}, {2, 82, 0}}, zeros32), -1, 65535},
        {"finder info past the end", File({{9, 5000, 32}, {2, 82, 0}}, zeros32), -1},
        {"attribute block longer than the file", File({{9, 50, 200}, {2, 139, 0}}, AttrBlock(1, 136, 3, 4, tag)), -1},
        {"more attributes than entries", File({{9, 50, 89}, {2, 139, 0}}, AttrBlock(3, 136, 3, 4, tag)), -1},
        {"attribute value past the end", File({{9, 50, 89}, {2, 139, 0}}, AttrBlock(1, 137, 3, 4, tag)), -1},
        {"attribute value of 4 GiB", File({{9, 50, 89}, {2, 139, 0}}, AttrBlock(1, 136, 0xFFFFFFFF, 4, tag)), -1},
        {"attribute offset wraps", File({{9, 50, 89}, {2, 139, 0}}, AttrBlock(1, 0xFFFFFFFF, 2, 4, tag)), -1},
        {"attribute without a name", File({{9, 50, 85}, {2, 135, 0}}, AttrBlock(1, 132, 3, 0, "")), -1},
        {"name of only a NUL", File({{9, 50, 85}, {2, 135, 0}}, AttrBlock(1, 132, 3, 1, std::string(1, '\0'))), -1},
        {"resource fork past the end", File({{9, 50, 32}, {2, 82, 10}}, zeros32), -1},
        {"resource fork offset past the end", File({{9, 50, 32}, {2, 9000, 0}}, zeros32), 0},
    };
    TempDir dir;
    int i = 0;
    for (const ReadCase& c : cases) {
        std::string path = dir.Sub("case" + std::to_string(i++));
        Bytes bytes = c.bytes;
        // The entry count sits at bytes 24 and 25, behind magic, version and filler. The cases
        // with very short contents leave num_entries at -1, so these bytes are not touched there.
        if (c.num_entries >= 0) {
            bytes[24] = static_cast<uint8_t>(c.num_entries >> 8);
            bytes[25] = static_cast<uint8_t>(c.num_entries);
        }
        WriteFile(path, bytes);
        AppleDouble ad;
        // A new converter and a new container for each case keep one file's result from affecting
        // the next.
        EXPECT_EQ(FileConverter().Read(path, ad), c.result) << c.what;
        // Callers log the error number's text: a refusal must carry one.
        if (c.result != 0) {
            EXPECT_NE(errno, 0) << c.what;
        }
    }
}

TEST(AppleDoubleRead, FilesWithSlackSpaceAsMacOSWritesThem) {
    // macOS reserves room: the Finder-info entry runs to 3810 with zero
    // padding after the values, and the resource fork follows there.
    Builder body;
    body.Raw("TEXTttxt").Zeros(24);
    // The total size counts the slack up to 3810, while the data length covers just the 5 bytes of
    // the value, so a reader must not expect the values to end where the block does.
    body.Zeros(2).Raw("ATTR").U32(0).U32(3810).U32(136).U32(5).Zeros(12).U16(0).U16(1);
    body.U32(136).U32(5).U16(0).U8(4).Raw(std::string("tag\0", 4)).Zeros(1);
    body.Raw("hello");
    // The body starts at 50 in the file, hence the subtraction: the padding runs to file offset
    // 3810, and 286 bytes of fork bring the file to 4096.
    body.Zeros(3810 - 50 - body.size());
    std::string fork(286, 'f');
    body.Raw(fork);
    Bytes bytes = File({{9, 50, 3760}, {2, 3810, 286}}, body);
    ASSERT_EQ(bytes.size(), 4096u);
    TempDir dir;
    WriteFile(dir.Sub("f"), bytes);
    AppleDouble ad;
    ASSERT_EQ(FileConverter().Read(dir.Sub("f"), ad), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ad.GetFinderInfo().GetValue()), 8), "TEXTttxt");
    ASSERT_EQ(ad.GetExtendedAttributeCount(), 1u);
    EXPECT_EQ(Value(ad.GetExtendedAttributes()[0]), "hello");
    EXPECT_EQ(ad.GetResourceFork().GetSize(), 286u);
}

TEST(AppleDoubleRead, ManyEntriesCannotMultiplyOneRange) {
    // 200 attributes all claiming the same 3000-byte range: each lies inside
    // the file, together they claim far more than the file holds.
    const int n = 200;
    Builder body;
    body.Zeros(32);
    // Each entry takes 16 bytes (11 + 4, padded), so the entries end at 120 + 3200 = 3320 and the
    // file at 6320. The 200 values together claim 600000 bytes, which checking each range alone
    // would let through.
    uint32_t entries_end = 120 + 16 * n;
    uint32_t size = entries_end + 3000;
    body.Zeros(2).Raw("ATTR").U32(0).U32(size).U32(entries_end).U32(3000).Zeros(12).U16(0).U16(n);
    for (int i = 0; i < n; ++i) body.U32(entries_end).U32(3000).U16(0).U8(4).Raw(std::string("ab") + char('a' + i % 26) + '\0').Zeros(1);
    body.Zeros(3000);
    Bytes bytes = File({{9, 50, size - 50}, {2, size, 0}}, body);
    ASSERT_EQ(bytes.size(), size);
    TempDir dir;
    WriteFile(dir.Sub("f"), bytes);
    AppleDouble ad;
    EXPECT_EQ(FileConverter().Read(dir.Sub("f"), ad), -1);
    // A refused file adds no attributes to the container, not even those that came before the
    // point of refusal.
    EXPECT_EQ(ad.GetExtendedAttributeCount(), 0u);
}

// Converter and container are both reused on purpose. The second file has no fork entry, so the
// 4-byte fork from the first must vanish from the container instead of being kept or read again.
TEST(AppleDoubleRead, StaleStateDoesNotLeakIntoTheNextRead) {
    TempDir dir;
    FileConverter conv;
    AppleDouble with_fork;
    with_fork.GetResourceFork().SetValue("fork", 4);
    ASSERT_EQ(conv.Write(dir.Sub("a"), with_fork), 0);
    Builder zeros32;
    zeros32.Zeros(32);
    WriteFile(dir.Sub("b"), File({{3, 50, 32}}, zeros32));  // neither entry 9 nor 2

    AppleDouble ad;
    ASSERT_EQ(conv.Read(dir.Sub("a"), ad), 0);
    EXPECT_EQ(ad.GetResourceFork().GetSize(), 4u);
    ASSERT_EQ(conv.Read(dir.Sub("b"), ad), 0);
    EXPECT_TRUE(ad.GetResourceFork().IsEmpty());
}

TEST(AppleDoubleRead, MissingFileFails) {
    AppleDouble ad;
    EXPECT_EQ(FileConverter().Read("/nonexistent/adouble", ad), -1);
    // Writing fails too, as the directory does not exist and is not created.
    EXPECT_EQ(FileConverter().Write("/nonexistent/adouble", ad), -1);
}

TEST(AppleDoubleValues, Semantics) {
    OSXAttribute o;
    EXPECT_EQ(o.GetCapacity(), 32u);
    // The capacity grows to fit a longer value and stays at 40 when a shorter one follows. A copy
    // gets room only for the value itself, here 2 bytes.
    o.SetValue("0123456789012345678901234567890123456789", 40);
    EXPECT_EQ(o.GetCapacity(), 40u);
    EXPECT_EQ(o.GetLength(), 40u);
    o.SetValue("ab", 2);
    EXPECT_EQ(o.GetCapacity(), 40u);
    OSXAttribute copy(o);
    EXPECT_EQ(copy.GetCapacity(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.GetValue()), 2), "ab");
    o.SetValue(nullptr, 0);
    EXPECT_EQ(o.GetLength(), 0u);

    FinderInfo fi;
    EXPECT_TRUE(fi.IsEmpty());
    EXPECT_EQ(fi.GetSize(), 32u);
    uint8_t bytes[32] = {1};
    // Finder info is taken only at its full 32 bytes; a value of 31 is ignored and the record
    // stays empty.
    fi.SetValue(bytes, 31);
    EXPECT_TRUE(fi.IsEmpty());
    fi.SetValue(bytes, 32);
    EXPECT_FALSE(fi.IsEmpty());
    FinderInfo fi2(fi);
    EXPECT_FALSE(fi2.IsEmpty());
    fi.Clear();
    EXPECT_TRUE(fi.IsEmpty());

    ExtendedAttribute a;
    a.SetName("x");
    // An empty name is ignored and the earlier one stays.
    a.SetName("");
    EXPECT_EQ(a.GetKey(), "x");
    a.SetValue("abc", 3);
    // A null pointer with a length above 0 is ignored and keeps the old value, whereas a length of
    // 0 with a valid pointer, further down, empties it.
    a.SetValue(nullptr, 2);
    EXPECT_EQ(Value(a), "abc");
    EXPECT_EQ(a.Resize(100), 0);
    EXPECT_EQ(Value(a), "abc");
    a.SetValue("", 0);
    EXPECT_EQ(a.GetValueLength(), 0u);

    AppleDouble ad;
    EXPECT_TRUE(ad.IsEmpty());
    ad.AddExtendedAttribute(Attr("one", "1"));
    ad.AddExtendedAttribute(Attr("two", "2"));
    // A repeated name replaces the value in place: "one" stays first and the count stays 2.
    // Removing a name that is not there does nothing.
    ad.AddExtendedAttribute(Attr("one", "uno"));
    ASSERT_EQ(ad.GetExtendedAttributeCount(), 2u);
    EXPECT_EQ(ad.GetExtendedAttributes()[0].GetName(), "one");
    EXPECT_EQ(Value(ad.GetExtendedAttributes()[0]), "uno");
    ad.RemoveExtendedAttribute("one");
    ad.RemoveExtendedAttribute("absent");
    ASSERT_EQ(ad.GetExtendedAttributeCount(), 1u);
    EXPECT_EQ(ad.GetExtendedAttributes()[0].GetName(), "two");

    ConvertFilter filter;
    const struct {
        const char* name;
        bool rejected;
    } names[] = {{"com.apple.acl.text", true},     {"com.apple.quarantine", true},
                 {"com.apple.system.x", true},     {"com.apple.system.", true},
                 {"com.apple.system", false},      {"com.apple.quarantine2", false},
                 {"com.apple.FinderInfo", false},  {"user.x", false}};
    // The quarantine name must match in full, so "com.apple.quarantine2" passes. The system names
    // are matched by their prefix including the final dot, so "com.apple.system" itself passes.
    for (const auto& n : names) EXPECT_EQ(filter.IsInvalidExtendedAttributeName(n.name), n.rejected) << n.name;
}

TEST(AppleDoubleRecords, ValidityPredicates) {
    apple_double_header h = {0x00051607, 0x00020000, {}, 2};
    EXPECT_TRUE(apple_double_header_is_valid(&h));
    h.num_entries = 3;
    EXPECT_FALSE(apple_double_header_is_valid(&h));
    attr_header ah = {};
    // The bytes "ATTR" read as one big-endian number; the predicate expects the field in that
    // form, and the other fields may be zero.
    ah.magic = 0x41545452;
    EXPECT_TRUE(attr_header_is_valid(&ah));
    attr_entry e = {};
    // The length includes the NUL, so 1 would be a name without characters and 2 is the shortest
    // valid one. At the top, 128 stands for 127 characters, and 255 is the largest value the field
    // can hold.
    for (int len : {0, 1, 2, 128, 129, 255}) {
        e.namelen = static_cast<uint8_t>(len);
        EXPECT_EQ(attr_entry_is_valid(&e), len >= 2 && len <= 128) << len;
    }
}

}  // namespace
