// Mac metadata on a real file system: attributes set and checked with the
// attr package's setfattr / getfattr, packed, unpacked onto other files and
// compared; links, folders, oversized forks, and a faked platform for
// volumes without attribute support.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "AppleDouble.h"
#include "AppleDoubleFile.h"
#include "Logger.h"
#include "MacAttribute.h"
#include "MacXattrPlatform.h"
#include "support/adouble_test_util.h"

using adouble_test::Bytes;
using adouble_test::GetXattrs;
using adouble_test::ReadFile;
using adouble_test::SetXattr;
using adouble_test::TempDir;
using adouble_test::Text;
using adouble_test::XattrMap;

namespace {

// Gives the 32 bytes that Finder info must have; a 16-byte value is refused in
// FinderInfoOfWrongLengthFailsTheRead. Byte 8 is set as well, so the value is not all zero even
// for a zero argument, and zero Finder info means removal on unpack. The log test reads both bytes
// back from its dump.
Bytes FinderBytes(uint8_t first) {
    Bytes b(32, 0);
    b[0] = first;
    b[8] = 0x40;
    return b;
}

// Writing content moves the modification time, so a test that pins times calls this before
// SetTimes.
void Touch(const std::string& path) { adouble_test::WriteFile(path, Text("content")); }

// Sets an exact modification and access time, nanoseconds included.
void SetTimes(const std::string& path, time_t sec, long nsec) {
    // The two entries are access and modification time, set alike. With AT_SYMLINK_NOFOLLOW a link
    // gets the time itself and its target keeps its own. A failed ASSERT here leaves this helper,
    // not the calling test.
    struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// Uses lstat, to match SetTimes: for a link this is the link's own time. EXPECT is used because
// ASSERT needs a function returning void.
struct timespec MTime(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st.st_mtim;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and no
// attributes left by another.
class MacAttributeTest : public ::testing::Test {
protected:
    std::string Sub(const std::string& name) { return dir_.Sub(name); }
    TempDir dir_;
};

// Exactly one "user." prefix is added or stripped: "user.user.x" gives "user.x". The dot belongs
// to the prefix, so "users.x" is refused, and so is "user.", which would leave an empty name.
TEST(MacXattrNames, MappedToTheUserNamespaceAndBack) {
    EXPECT_EQ(MacXattrPlatform::NativeName("com.apple.FinderInfo"), "user.com.apple.FinderInfo");
    struct {
        const char* native;
        bool ours;
        const char* mac;
    } cases[] = {{"user.com.apple.FinderInfo", true, "com.apple.FinderInfo"},
                 {"user.user.x", true, "user.x"},
                 {"user.", false, ""},
                 {"security.selinux", false, ""},
                 {"system.posix_acl_access", false, ""},
                 {"trusted.x", false, ""},
                 {"users.x", false, ""}};
    for (const auto& c : cases) {
        std::string mac;
        EXPECT_EQ(MacXattrPlatform::MacName(c.native, &mac), c.ours) << c.native;
        // For a refused name just the false result is pinned, not what the output string then
        // holds.
        if (c.ours) {
            EXPECT_EQ(mac, c.mac);
        }
    }
}

// Takes one source through pack and unpack, then through the direct copy, and expects the same
// attributes from both. The target starts with attributes of its own, to show which are replaced
// and which survive.
TEST_F(MacAttributeTest, PackUnpackRoundTripOnRealAttributes) {
    const std::string src = Sub("src"), dst = Sub("dst"), ad = Sub("src.ad");
    Touch(src);
    Touch(dst);
    Bytes fork(3000);
    // The bytes wrap at 256, so index 37 gives 259 - 256 = 3. Neighbours differ, so a fork that is
    // shifted or cut by a few bytes does not compare equal.
    for (size_t i = 0; i < fork.size(); ++i) fork[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(SetXattr(src, "user.com.apple.FinderInfo", FinderBytes(0x54)));
    ASSERT_TRUE(SetXattr(src, "user.com.apple.ResourceFork", fork));
    ASSERT_TRUE(SetXattr(src, "user.com.example.tag", Text("blue")));
    // An attribute with an empty value must arrive as present and empty, not be dropped as if it
    // were missing.
    ASSERT_TRUE(SetXattr(src, "user.com.example.empty", Bytes()));
    // This name and the system.Security one below are in the user namespace but rejected by the
    // library: neither value may reach the target.
    ASSERT_TRUE(SetXattr(src, "user.com.apple.quarantine", Text("0081;q")));
    ASSERT_TRUE(SetXattr(src, "user.com.apple.system.Security", Text("sys")));
    // Lies outside the user namespace, so it has no Mac name and must not be carried over. On
    // Linux, setting trusted attributes takes CAP_SYS_ADMIN.
    ASSERT_TRUE(SetXattr(src, "trusted.not.ours", Text("t")));
    // The target's own converted attributes go; its rejected ones stay.
    ASSERT_TRUE(SetXattr(dst, "user.com.example.old", Text("old")));
    // Same name as on the source with another value, so the result shows whether the target's was
    // kept or overwritten.
    ASSERT_TRUE(SetXattr(dst, "user.com.apple.quarantine", Text("dst-q")));
    ASSERT_TRUE(SetXattr(dst, "trusted.keep", Text("k")));
    // Times come last, after the file contents are written. The nanoseconds use all nine digits: a
    // restore through microseconds would turn 987654321 into 987654000 and fail the check below.
    SetTimes(src, 1400000000, 123456789);
    SetTimes(dst, 1500000000, 987654321);

    EXPECT_TRUE(MacAttributeIsValid(ustring(src)));
    ASSERT_EQ(MacAttributePack(ustring(src), ustring(ad)), 0);
    // The file command judges the format independently, so a mistake shared by the library's own
    // writer and reader would still show.
    std::string kind = adouble_test::RunCommand("file -b " + adouble_test::ShellQuote(ad));
    EXPECT_NE(kind.find("AppleDouble"), std::string::npos) << kind;
    // Reading attributes leaves the source's time alone.
    EXPECT_EQ(MTime(src).tv_sec, 1400000000);
    EXPECT_EQ(MTime(src).tv_nsec, 123456789);

    ASSERT_EQ(MacAttributeUnpack(ustring(ad), ustring(dst)), 0);
    XattrMap got = GetXattrs(dst, "^user\\.");
    // The whole map is compared, so a leftover "old" or a leaked system.Security fails the test
    // just as a missing entry does. Quarantine holds the target's "dst-q", not the source's
    // "0081;q".
    XattrMap want = {
        {"user.com.apple.FinderInfo", FinderBytes(0x54)},
        {"user.com.apple.ResourceFork", fork},
        {"user.com.example.tag", Text("blue")},
        {"user.com.example.empty", Bytes()},
        {"user.com.apple.quarantine", Text("dst-q")},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(GetXattrs(dst, "^trusted\\.")["trusted.keep"], Text("k"));
    EXPECT_EQ(GetXattrs(dst, "^trusted\\.").count("trusted.not.ours"), 0u);
    // Writing attributes puts the time back exactly; access time equals it.
    struct stat st;
    ASSERT_EQ(lstat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(st.st_atim.tv_sec, 1500000000);

    // The copy gives the same result directly.
    const std::string other = Sub("other");
    Touch(other);
    ASSERT_EQ(MacAttributeCopy(ustring(src), ustring(other)), 0);
    XattrMap copied = GetXattrs(other, "^user\\.");
    // This target never had a quarantine attribute, and the source's is not copied, so the entry
    // leaves the expected set.
    want.erase("user.com.apple.quarantine");
    EXPECT_EQ(copied, want);
}

// Removal uses the same rejection rule as packing: converted names go, while quarantine and
// acl.text stay with their values. The time must survive to the nanosecond, hence the odd 5.
TEST_F(MacAttributeTest, RemoveKeepsRejectedNamesAndTimes) {
    const std::string f = Sub("f");
    Touch(f);
    ASSERT_TRUE(SetXattr(f, "user.com.example.a", Text("a")));
    ASSERT_TRUE(SetXattr(f, "user.com.apple.FinderInfo", FinderBytes(1)));
    ASSERT_TRUE(SetXattr(f, "user.com.apple.quarantine", Text("q")));
    ASSERT_TRUE(SetXattr(f, "user.com.apple.acl.text", Text("acl")));
    SetTimes(f, 1300000000, 5);
    ASSERT_EQ(MacAttributeRemove(ustring(f)), 0);
    XattrMap want = {{"user.com.apple.quarantine", Text("q")}, {"user.com.apple.acl.text", Text("acl")}};
    EXPECT_EQ(GetXattrs(f), want);
    EXPECT_EQ(MTime(f).tv_sec, 1300000000);
    EXPECT_EQ(MTime(f).tv_nsec, 5);
}

TEST_F(MacAttributeTest, OnlyQuarantineCountsAsNoMetadata) {
    const std::string f = Sub("f"), ad = Sub("f.ad");
    Touch(f);
    ASSERT_TRUE(SetXattr(f, "user.com.apple.quarantine", Text("q")));
    EXPECT_FALSE(MacAttributeIsValid(ustring(f)));
    // Nothing to pack is a success that writes no file, so a caller cannot take 0 as proof that
    // the output exists.
    EXPECT_EQ(MacAttributePack(ustring(f), ustring(ad)), 0);
    EXPECT_NE(access(ad.c_str(), F_OK), 0);
    EXPECT_EQ(MacAttributeRemove(ustring(f)), 0);
    EXPECT_EQ(GetXattrs(f).count("user.com.apple.quarantine"), 1u);
}

TEST_F(MacAttributeTest, FinderInfoOfWrongLengthFailsTheRead) {
    const std::string f = Sub("f");
    Touch(f);
    // 16 bytes instead of 32. The length fault fails the whole read, so the file counts as having
    // no valid metadata and packing returns -1 rather than writing a partial file.
    ASSERT_TRUE(SetXattr(f, "user.com.apple.FinderInfo", Bytes(16, 1)));
    EXPECT_FALSE(MacAttributeIsValid(ustring(f)));
    EXPECT_EQ(MacAttributePack(ustring(f), ustring(Sub("f.ad"))), -1);
    // An unreadable source is no failure of a copy; the target stays as it was.
    const std::string t = Sub("t");
    Touch(t);
    ASSERT_TRUE(SetXattr(t, "user.com.example.keep", Text("k")));
    EXPECT_EQ(MacAttributeCopy(ustring(f), ustring(t)), 0);
    EXPECT_EQ(GetXattrs(t)["user.com.example.keep"], Text("k"));
}

// Each operation gets the link path while the target carries an attribute. If a call followed the
// link, it would find the tag or change the target, and the checks at the end would see it.
TEST_F(MacAttributeTest, SymbolicLinksUseTheirOwnAttributes) {
    const std::string target = Sub("target"), link = Sub("link"), ad = Sub("ad");
    Touch(target);
    ASSERT_TRUE(SetXattr(target, "user.com.example.tag", Text("target's")));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Different times on link and target tell which of the two a call has touched.
    SetTimes(target, 1200000000, 1);
    SetTimes(link, 1100000000, 2);

    // The link's own attributes are read, not its target's: Linux keeps none
    // on links, so packing gives what a file without any gives (no file).
    EXPECT_FALSE(MacAttributeIsValid(ustring(link)));
    EXPECT_EQ(MacAttributePack(ustring(link), ustring(ad)), 0);
    EXPECT_NE(access(ad.c_str(), F_OK), 0);
    EXPECT_EQ(MacAttributeRemove(ustring(link)), 0);
    // Copying from the link does what copying from a file without any does.
    const std::string plain = Sub("plain"), from_link = Sub("from_link"), from_plain = Sub("from_plain");
    Touch(plain);
    // Both targets start with the same attribute, so the maps compared below show whether the two
    // copies treated it alike.
    for (const std::string& t : {from_link, from_plain}) {
        Touch(t);
        ASSERT_TRUE(SetXattr(t, "user.com.example.keep", Text("k")));
    }
    // Compares the two results with each other instead of with a fixed value: what matters is that
    // a link counts as a file without attributes. The calls share no files, so their order does
    // not matter.
    EXPECT_EQ(MacAttributeCopy(ustring(link), ustring(from_link)), MacAttributeCopy(ustring(plain), ustring(from_plain)));
    EXPECT_EQ(GetXattrs(from_link), GetXattrs(from_plain));

    // Linux cannot give a link user attributes: "not supported", as on a
    // volume without attributes.

    AppleDouble meta;
    ExtendedAttribute a;
    a.SetName("com.example.tag");
    // The length is 6, the characters of the text without its closing null. An attribute is needed
    // here so that unpacking has something to set on the link.
    a.SetValue("link's", 6);
    meta.AddExtendedAttribute(a);
    ASSERT_EQ(FileConverter().Write(ad, meta), 0);
    EXPECT_EQ(MacAttributeUnpack(ustring(ad), ustring(link)), -1);
    EXPECT_EQ(MacAttributeCopy(ustring(target), ustring(link)), -1);

    // The target was never touched, and each keeps its own time.
    EXPECT_EQ(GetXattrs(target), (XattrMap{{"user.com.example.tag", Text("target's")}}));
    EXPECT_EQ(MTime(target).tv_sec, 1200000000);
    EXPECT_EQ(MTime(target).tv_nsec, 1);
    EXPECT_EQ(MTime(link).tv_sec, 1100000000);
    EXPECT_EQ(MTime(link).tv_nsec, 2);
}

TEST_F(MacAttributeTest, FoldersCarryNoResourceFork) {
    const std::string folder = Sub("folder"), ad = Sub("ad");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    AppleDouble meta;
    Bytes info = FinderBytes(9);
    // The metadata holds all three kinds at once, so the result shows that the fork alone is
    // skipped for a folder.
    meta.GetFinderInfo().SetValue(info.data(), info.size());
    meta.GetResourceFork().SetValue("fork", 4);
    ExtendedAttribute a;
    a.SetName("com.example.tag");
    a.SetValue("x", 1);
    meta.AddExtendedAttribute(a);
    ASSERT_EQ(FileConverter().Write(ad, meta), 0);

    // The fork is left out silently: unpacking still succeeds and sets the rest.
    ASSERT_EQ(MacAttributeUnpack(ustring(ad), ustring(folder)), 0);
    XattrMap want = {{"user.com.apple.FinderInfo", info}, {"user.com.example.tag", Text("x")}};
    EXPECT_EQ(GetXattrs(folder), want);

    // Packing a folder leaves out a fork it might carry.
    ASSERT_TRUE(SetXattr(folder, "user.com.apple.ResourceFork", Text("stray")));
    const std::string packed = Sub("packed");
    ASSERT_EQ(MacAttributePack(ustring(folder), ustring(packed)), 0);
    AppleDouble back;
    ASSERT_EQ(FileConverter().Read(packed, back), 0);
    EXPECT_TRUE(back.GetResourceFork().IsEmpty());
    // Finder info and the resource fork are held apart from the extended attributes, so the tag
    // alone is counted.
    EXPECT_EQ(back.GetExtendedAttributeCount(), 1u);
}

TEST_F(MacAttributeTest, ZeroFinderInfoRemovesIt) {
    const std::string f = Sub("f"), ad = Sub("ad");
    Touch(f);
    ASSERT_TRUE(SetXattr(f, "user.com.apple.FinderInfo", FinderBytes(3)));
    // A default AppleDouble has no Finder info to give. Unpacking it must remove the value already
    // on the file, not leave the old one in place.
    ASSERT_EQ(FileConverter().Write(ad, AppleDouble()), 0);
    ASSERT_EQ(MacAttributeUnpack(ustring(ad), ustring(f)), 0);
    EXPECT_TRUE(GetXattrs(f).empty());
}

// How much one attribute may hold depends on the file system, so 10000 bytes may fit or not and
// both outcomes are accepted. 100000 is over Linux's limit of 65536 and has to fail.
TEST_F(MacAttributeTest, OversizedResourceForkFailsCleanly) {
    const std::string f = Sub("f"), ad = Sub("ad");
    Touch(f);
    for (size_t size : {size_t(10000), size_t(100000)}) {
        AppleDouble meta;
        Bytes fork(size, 0x5a);
        meta.GetResourceFork().SetValue(fork.data(), fork.size());
        ASSERT_EQ(FileConverter().Write(ad, meta), 0);
        int rc = MacAttributeUnpack(ustring(ad), ustring(f));
        // Both rounds use the same file. If the first stored its 10000 bytes, the failing second
        // round must leave neither that older fork nor a part of the new one.
        XattrMap got = GetXattrs(f);
        if (size > 65536) {
            EXPECT_EQ(rc, -1);  // beyond any Linux attribute
        }
        // Either the whole fork is there or none of it: never a cut one.
        if (rc == 0) {
            EXPECT_EQ(got["user.com.apple.ResourceFork"], fork);
        } else {
            EXPECT_EQ(got.count("user.com.apple.ResourceFork"), 0u);
        }
    }
}

TEST_F(MacAttributeTest, NamesLongerThanTheFormatAreLeftOut) {
    const std::string f = Sub("f"), ad = Sub("ad");
    Touch(f);
    // 12 + 200 = 212 characters, over the format's 127. With "user." it is 217, still within
    // Linux's 255, so the file system takes the name and packing has to drop it.
    std::string long_name = "com.example." + std::string(200, 'n');
    ASSERT_TRUE(SetXattr(f, "user." + long_name, Text("long")));
    ASSERT_TRUE(SetXattr(f, "user.com.example.short", Text("short")));
    // A name that does not fit is skipped without failing the pack; the short one is still
    // written.
    ASSERT_EQ(MacAttributePack(ustring(f), ustring(ad)), 0);
    AppleDouble back;
    ASSERT_EQ(FileConverter().Read(ad, back), 0);
    ASSERT_EQ(back.GetExtendedAttributeCount(), 1u);
    EXPECT_EQ(back.GetExtendedAttributes()[0].GetName(), "com.example.short");
}

TEST_F(MacAttributeTest, HostileAppleDoubleChangesNothing) {
    const std::string f = Sub("f"), ad = Sub("ad");
    Touch(f);
    ASSERT_TRUE(SetXattr(f, "user.com.example.keep", Text("k")));
    AppleDouble meta;
    meta.GetResourceFork().SetValue("fork", 4);
    ASSERT_EQ(FileConverter().Write(ad, meta), 0);
    // The header takes 26 bytes, two entries 12 each and the Finder info 32, so the fork starts at
    // 82. Cutting the file at 84 leaves its entry intact but its data short.
    ASSERT_EQ(truncate(ad.c_str(), 84), 0);  // the fork claims 4 bytes, 2 remain
    EXPECT_EQ(MacAttributeUnpack(ustring(ad), ustring(f)), -1);
    // The file must be refused before the target is altered: clearing old attributes first would
    // lose this one.
    EXPECT_EQ(GetXattrs(f), (XattrMap{{"user.com.example.keep", Text("k")}}));
}

TEST_F(MacAttributeTest, TracesAndErrorsReachTheLog) {
    const std::string log = Sub("log"), f = Sub("f"), ad = Sub("ad");
    // The logger is shared by the process. It is pointed at a file here, and both components are
    // opened up to level 7 so that the traces and hex dump are written.
    ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(""), 1), 0);
    Logger::SetThreshold(ustring("adouble_debug"), 7);
    Logger::SetThreshold(ustring("worker_debug"), 7);
    Touch(f);
    ASSERT_TRUE(SetXattr(f, "user.com.apple.FinderInfo", FinderBytes(0x54)));
    ASSERT_EQ(MacAttributePack(ustring(f), ustring(ad)), 0);
    AppleDouble big;
    // Too large for any Linux attribute, to force the error lines expected below on every file
    // system.
    Bytes fork(100000, 1);
    big.GetResourceFork().SetValue(fork.data(), fork.size());
    ASSERT_EQ(FileConverter().Write(ad, big), 0);
    EXPECT_EQ(MacAttributeUnpack(ustring(ad), ustring(f)), -1);
    // The logger is shut down before the log is read, and the thresholds are cleared so that later
    // tests do not inherit them.
    Logger::Destroy();
    Logger::ClearThresholds();

    std::string text(reinterpret_cast<const char*>(ReadFile(log).data()), ReadFile(log).size());
    // Dump rows hold 10 bytes and are labelled with the count reached at their end. 32 bytes give
    // rows 10, 20, 30 and a last one labelled 32 with 2 bytes. The first row shows 54 at byte 0
    // and 40 at byte 8, as FinderBytes set them.
    for (const std::string& want :
         {std::string("writing apple double file to '") + ad + "'", std::string("reading xattr 'com.apple.FinderInfo' ... 32 bytes"),
          std::string("00000010 : 54 00 00 00 00 00 00 00 40 00"), std::string("00000032 : 00 00"),
          std::string("[ERROR] MacAttribute.cpp("), std::string("failed to set resource fork with length = 100000 ("),
          std::string("failed to write mac attribute to '") + f + "'"})
        EXPECT_NE(text.find(want), std::string::npos) << want;
}

TEST_F(MacAttributeTest, MissingPaths) {
    const ustring missing(Sub("missing"));
    EXPECT_EQ(MacAttributePack(missing, ustring(Sub("ad"))), -1);
    EXPECT_FALSE(MacAttributeIsValid(missing));
    EXPECT_EQ(MacAttributeCopy(missing, ustring(Sub("t"))), -1);
    // Copying a path onto itself succeeds even when nothing is there, while the line above fails
    // for the same source. Equal paths must therefore be settled before a missing source is
    // reported.
    EXPECT_EQ(MacAttributeCopy(missing, missing), 0);
    EXPECT_EQ(MacAttributeRemove(missing), -1);
    EXPECT_EQ(MacAttributeUnpack(ustring(Sub("no.ad")), missing), -1);
}

// What the validity check is asked about. The regular file, where there is
// one, carries the row's attribute; a link's is its target.
enum class Subject { kMissing, kFile, kLinkToFile, kDanglingLink, kOtherNormalisation, kThroughFolderLink };

// One row of the validity table: what to set up, the expected result and the expected log. The
// test builds the files from the subject and attribute fields.
struct IsValidCase {
    const char* name;
    Subject subject;
    // Must be null for the subjects without a regular file, since the attribute is set on that
    // file.
    const char* xattr;  // native name set on the regular file, or null
    size_t xattr_size;
    bool valid;
    // The line the check logs ("{}" stands for the path asked), or null.
    const char* level;
    // Set together with the level or both null. It has to contain "{}", because the test replaces
    // that mark without checking that it was found.
    const char* line;
    // Every line of the call at INFO and above, from any component.
    int lines;
};

// The names become test names, so they must be unique and use just letters and digits. Where
// several lines are logged, as the 3 for unreadable Finder info, one is matched by text and the
// rest by number.
const IsValidCase kIsValidCases[] = {
    {"Missing", Subject::kMissing, nullptr, 0, false, "[ERROR]", "path '{}' is not exist.", 1},
    {"NoAttributes", Subject::kFile, nullptr, 0, false, "[INFO]", "'{}' does not have mac attributes", 1},
    {"FinderInfo", Subject::kFile, "user.com.apple.FinderInfo", 32, true, nullptr, nullptr, 0},
    {"GeneralAttribute", Subject::kFile, "user.com.example.tag", 4, true, nullptr, nullptr, 0},
    {"UnreadableFinderInfo", Subject::kFile, "user.com.apple.FinderInfo", 16, false, "[ERROR]",
     "failed to read mac attribute of '{}' (Invalid argument)", 3},
    // The link's own attributes count, and Linux keeps none on links.
    {"LinkToFileWithAttributes", Subject::kLinkToFile, "user.com.apple.FinderInfo", 32, false, "[INFO]",
     "'{}' does not have mac attributes", 1},
    {"DanglingLink", Subject::kDanglingLink, nullptr, 0, false, "[INFO]", "'{}' does not have mac attributes", 1},
    // Found by the existence check in any normalisation, but opened only as
    // spelled on disk.
    {"OtherNormalisation", Subject::kOtherNormalisation, "user.com.apple.FinderInfo", 32, false, "[ERROR]",
     "failed to read mac attribute of '{}' (No such file or directory)", 2},
    // Opens, but the exact check wants the stored spelling, without the link.
    {"ThroughFolderLink", Subject::kThroughFolderLink, "user.com.apple.FinderInfo", 32, false, "[ERROR]",
     "path '{}' is not exist.", 1},
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes. It
// has to stay in the namespace of IsValidCase.
void PrintTo(const IsValidCase& c, std::ostream* os) { *os << c.name; }

class MacAttributeIsValidTest : public ::testing::TestWithParam<IsValidCase> {
protected:
    TempDir dir_;
};

// Builds the row's files, turns logging on for the one call, then checks the result, the number of
// lines and the expected line with its level.
TEST_P(MacAttributeIsValidTest, ResultAndLogLines) {
    const IsValidCase& c = GetParam();
    // The stored name ends in the single composed character U+00E9, written as the UTF-8 bytes C3
    // A9, so that it has a second, decomposed spelling.
    const std::string stored = dir_.Sub("caf\xc3\xa9"), log = dir_.Sub("log");
    // "asked" is the path given to the check and "file" the regular file to create. They start out
    // equal, and each case changes what differs; an empty "file" means none is created.
    std::string asked = stored, file = stored;
    switch (c.subject) {
        case Subject::kMissing:
            asked = dir_.Sub("missing");
            file.clear();
            break;
        case Subject::kFile: break;
        case Subject::kLinkToFile:
            file = dir_.Sub("target");
            // A link may be made before its target exists; the file is created after the switch.
            ASSERT_EQ(symlink(file.c_str(), stored.c_str()), 0);
            break;
        case Subject::kDanglingLink:
            file.clear();
            ASSERT_EQ(symlink(dir_.Sub("gone").c_str(), stored.c_str()), 0);
            break;
        // The same visible name as a plain e followed by the combining accent U+0301, bytes CC 81.
        // On a file system that compares bytes this is a different name.
        case Subject::kOtherNormalisation: asked = dir_.Sub("cafe\xcc\x81"); break;
        case Subject::kThroughFolderLink:
            // The link points at the test directory itself, so the path through it reaches the
            // same stored file by another spelling.
            ASSERT_EQ(symlink(dir_.path().c_str(), dir_.Sub("folder-link").c_str()), 0);
            asked = dir_.Sub("folder-link/caf\xc3\xa9");
            break;
    }
    if (!file.empty()) Touch(file);
    if (c.xattr) {
        Bytes value(c.xattr_size, 0x41);
        // Called directly so that errno is at hand: ENOTSUP means the volume has no user
        // attributes and the row is skipped, while other errors fail it.
        if (setxattr(file.c_str(), c.xattr, value.data(), value.size(), 0) != 0) {
            if (errno == ENOTSUP) GTEST_SKIP() << "no user attributes on " << dir_.path();
            FAIL() << "setxattr: " << strerror(errno);
        }
    }

    // Logging starts after the setup and ends right after the call, so the lines counted belong to
    // the check. The INFO threshold keeps debug traces out of the count.
    ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(""), 1), 0);
    Logger::SetThreshold(ustring("adouble_debug"), Logger::LV_INFO);
    Logger::SetThreshold(ustring("worker_debug"), Logger::LV_INFO);
    const bool valid = MacAttributeIsValid(ustring(asked));
    Logger::Destroy();
    Logger::ClearThresholds();

    EXPECT_EQ(valid, c.valid);
    const Bytes bytes = ReadFile(log);
    const std::string text(bytes.begin(), bytes.end());
    // One newline is one logged line, so an extra or a missing message fails the row even if the
    // expected text is there.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << text;
    if (c.line) {
        std::string want = c.line;
        want.replace(want.find("{}"), 2, asked);
        const size_t at = text.find(want);
        ASSERT_NE(at, std::string::npos) << want << "\n" << text;
        // Finds the start of the matched line: just after the newline before it, or 0 on the first
        // line. The level is then sought between there and the message, so another line's level
        // cannot satisfy the check.
        const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        EXPECT_NE(text.substr(begin, at - begin).find(c.level), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MacAttributeIsValidTest, ::testing::ValuesIn(kIsValidCases),
                         [](const ::testing::TestParamInfo<IsValidCase>& info) { return info.param.name; });

// A platform whose every call fails with one error, or whose list changes
// between the size query and the fetch.
class FailingXattrs : public MacXattrPlatform {
public:
    // An error of 0 selects the changing list; other values make each call fail with that errno.
    explicit FailingXattrs(int err) : err_(err) {}
    ssize_t List(int fd, char* names, size_t size) override {
        if (err_ == 0) {
            // Size 0 is the size query. It promises 4 bytes, but the fetch then claims 100 more
            // than the real list: for an empty one, 100 where 4 were promised.
            if (size == 0) return 4;  // then hands out a longer list
            ssize_t n = MacXattrPlatform::List(fd, names, size);
            // With errno cleared, the caller gets no error to go by and has to notice the
            // impossible length itself.
            errno = 0;
            return n + 100;
        }
        errno = err_;
        return -1;
    }
    ssize_t Get(int, const std::string&, void*, size_t) override { return Fail(); }
    int Set(int, const std::string&, const void*, size_t) override { return Fail(); }
    int Remove(int, const std::string&) override { return Fail(); }

private:
    int Fail() {
        // In the changing-list mode there is no error to pass on, so EIO stands in and a failed
        // call still leaves an errno.
        errno = err_ ? err_ : EIO;
        return -1;
    }
    int err_;
};

// For a removal, ENOTSUP and EPERM mean there is nothing to remove and give 0. EIO and the list
// that grew are real failures and give -1. The validity check answers false for all four.
TEST_F(MacAttributeTest, PlatformFailures) {
    const std::string f = Sub("f");
    Touch(f);
    struct {
        int err;
        int remove_result;
    } cases[] = {{ENOTSUP, 0}, {EPERM, 0}, {EIO, -1}, {0, -1}};
    for (const auto& c : cases) {
        FailingXattrs fake(c.err);
        // The platform is global and the fake lives for one round, so the previous one must be put
        // back before the round ends. The checks between are EXPECTs, which do not return early
        // and skip that.
        MacXattrPlatform* previous = MacXattrPlatform::Install(&fake);
        EXPECT_EQ(MacAttributeRemove(ustring(f)), c.remove_result) << c.err;
        EXPECT_FALSE(MacAttributeIsValid(ustring(f))) << c.err;
        MacXattrPlatform::Install(previous);
    }
}

}  // namespace
