// Conflict-copy names at a fixed time, numbered retries, and renames that
// never replace a file, also when a name is taken behind the existence test.
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ConflictRename.h"

namespace {

// 2015-03-04 05:06:07 in the local zone (UTC for these tests).
time_t FixedTime() {
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm tm = {};
    tm.tm_year = 2015 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

const char kTime[] = "Mar-04-050607-2015";

// The real file system with the clock stopped.
class FixedClock : public ConflictPlatform {
public:
    time_t Now() override { return FixedTime(); }
};

// Claims every name is free, as when another process creates the name right
// after the test: only the rename itself can keep the file from harm.
class BlindExistence : public FixedClock {
public:
    bool Exists(const ustring& path) override {
        struct stat st;
        // The source must still be found.
        return lstat(path.c_str(), &st) == 0 && path.c_str() == source;
    }
    std::string source;
};

class ConflictRenameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp_base = getenv("TMPDIR");
        std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/conflict-test-XXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        dir_ = tmpl;
        previous_ = ConflictPlatform::Set(&clock_);
    }
    void TearDown() override {
        ConflictPlatform::Set(previous_);
        nftw(
            dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static void Write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    std::string dir_;
    FixedClock clock_;
    ConflictPlatform* previous_ = nullptr;
};

TEST(ConflictName, Examples) {
    const time_t t = FixedTime();
    struct {
        const char* path;
        int n;
        std::string want;
    } cases[] = {
        {"/a/b/report.txt", 0, std::string("/a/b/report_mac1_") + kTime + "_Conflict.txt"},
        {"/a/b/report.txt", 1, std::string("/a/b/report_mac1_") + kTime + "_Conflict_1.txt"},
        {"/a/b/report.txt", 100, std::string("/a/b/report_mac1_") + kTime + "_Conflict_100.txt"},
        {"/a/b/.profile", 0, std::string("/a/b/_mac1_") + kTime + "_Conflict.profile"},
        {"/a/b/name.", 0, std::string("/a/b/name._mac1_") + kTime + "_Conflict"},
        {"/a/b.d/file", 0, std::string("/a/b.d/file_mac1_") + kTime + "_Conflict"},
        {"/a/b.d/file", 2, std::string("/a/b.d/file_mac1_") + kTime + "_Conflict_2"},
        {"report.txt", 0, std::string("report.txt_mac1_") + kTime + "_Conflict"},
        {"C:\\x\\a.tar.gz", 0, std::string("C:\\x\\a.tar_mac1_") + kTime + "_Conflict.gz"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ConflictCandidateName(ustring(c.path), ustring("mac1"), ustring("Conflict"), t, c.n).c_str(),
                     c.want.c_str())
            << c.path;

    // A computer name with slashes stays inside the file's own name.
    EXPECT_STREQ(ConflictCandidateName(ustring("/a/b/r.txt"), ustring("../../etc/x"), ustring("Conflict"), t, 0).c_str(),
                 (std::string("/a/b/r_.._.._etc_x_") + kTime + "_Conflict.txt").c_str());
}

// A copy's name stays within the 255 bytes of a file system's name: the end
// of the stem gives way (never half a UTF-8 sequence), then the computer
// name; the marker and the extension are kept.
TEST(ConflictName, LongNamesAreShortenedToFit) {
    const time_t t = FixedTime();
    const std::string marker = std::string("_") + kTime + "_Conflict";
    const std::string tag = "_mac1";
    const std::string accents = std::string(1, 'x') + [] {
        std::string e;
        for (int i = 0; i < 126; ++i) e += "\xc3\xa9";  // "é", two bytes
        return e;
    }();
    struct {
        std::string name;
        std::string computer;
        int n;
        std::string want;
    } cases[] = {
        {std::string(251, 'L') + ".txt", "mac1", 0,
         std::string(255 - 4 - tag.size() - marker.size(), 'L') + tag + marker + ".txt"},
        {std::string(251, 'L') + ".txt", "mac1", 12,
         std::string(255 - 4 - tag.size() - marker.size() - 3, 'L') + tag + marker + "_12.txt"},
        {std::string(255, 'L'), "mac1", 0, std::string(255 - tag.size() - marker.size(), 'L') + tag + marker},
        // 1 + 252 bytes: the cut falls inside an "é" and steps back before it.
        {accents, "mac1", 0, accents.substr(0, 255 - tag.size() - marker.size() - 1) + tag + marker},
        // An extension that leaves no room is part of the stem.
        {"x." + std::string(252, 'e'), "mac1", 0,
         ("x." + std::string(252, 'e')).substr(0, 255 - tag.size() - marker.size()) + tag + marker},
        // A computer name too long for any name: a byte of the stem is left.
        {"f.txt", std::string(2000, 'c'), 0,
         "f_" + std::string(255 - 1 - 1 - marker.size() - 4, 'c') + marker + ".txt"},
        // Short names are as they always were.
        {"report.txt", "mac1", 0, "report" + tag + marker + ".txt"},
    };
    for (const auto& c : cases) {
        const std::string got =
            ConflictCandidateName(ustring("/a/" + c.name), ustring(c.computer), ustring("Conflict"), t, c.n).c_str();
        EXPECT_EQ(got, "/a/" + c.want) << c.name;
        EXPECT_LE(got.size() - 3, 255u) << c.name;
    }
}

TEST_F(ConflictRenameTest, LongNameMovedToAShortenedCopy) {
    const std::string name = std::string(251, 'L') + ".txt";
    Write(Path(name), "mine");
    ustring copy;
    ASSERT_EQ(ConflictRename(ustring(Path(name)), ustring("mac1"), ustring("Conflict"), &copy), 0);
    EXPECT_FALSE(Exists(Path(name)));
    EXPECT_EQ(Read(copy.c_str()), "mine");
    EXPECT_EQ(std::string(copy.c_str()).size(), Path("").size() + 255);
}

TEST_F(ConflictRenameTest, NumberedRetriesNeverReplace) {
    const std::string base = Path("report");
    Write(base + ".txt", "mine");
    Write(base + "_mac1_" + kTime + "_Conflict.txt", "first copy");
    Write(base + "_mac1_" + kTime + "_Conflict_1.txt", "second copy");

    ASSERT_EQ(ConflictRename(ustring(base + ".txt"), ustring("mac1"), ustring("Conflict")), 0);
    EXPECT_FALSE(Exists(base + ".txt"));
    EXPECT_EQ(Read(base + "_mac1_" + kTime + "_Conflict.txt"), "first copy");
    EXPECT_EQ(Read(base + "_mac1_" + kTime + "_Conflict_1.txt"), "second copy");
    EXPECT_EQ(Read(base + "_mac1_" + kTime + "_Conflict_2.txt"), "mine");
}

TEST_F(ConflictRenameTest, NameTakenBehindTheTestIsNotReplaced) {
    BlindExistence blind;
    blind.source = Path("doc.txt");
    ConflictPlatform::Set(&blind);
    Write(Path("doc.txt"), "mine");
    const std::string taken = Path(std::string("doc_mac1_") + kTime + "_Conflict.txt");
    Write(taken, "someone else's");

    // The name given back is the one the file took, not the one found taken.
    ustring copy;
    ASSERT_EQ(ConflictRename(ustring(Path("doc.txt")), ustring("mac1"), ustring("Conflict"), &copy), 0);
    EXPECT_EQ(Read(taken), "someone else's");
    EXPECT_EQ(std::string(copy.c_str()), Path(std::string("doc_mac1_") + kTime + "_Conflict_1.txt"));
    EXPECT_EQ(Read(copy.c_str()), "mine");
    ConflictPlatform::Set(&clock_);
}

TEST_F(ConflictRenameTest, FoldersAndSlashTags) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    Write(Path("folder/inside"), "x");
    ASSERT_EQ(ConflictRename(ustring(Path("folder")), ustring("a/b"), ustring("CaseConflict")), 0);
    EXPECT_EQ(Read(Path(std::string("folder_a_b_") + kTime + "_CaseConflict/inside")), "x");
}

TEST_F(ConflictRenameTest, FromElsewhereLandsBesideItsPlace) {
    // A file set aside in a working folder is named for the place it belongs
    // to, never replacing what is there or a copy made before.
    ASSERT_EQ(mkdir(Path("work").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("docs").c_str(), 0755), 0);
    Write(Path("work/tmp123"), "local edit");
    Write(Path("docs/report.txt"), "server version");
    Write(Path(std::string("docs/report_mac1_") + kTime + "_Conflict.txt"), "older copy");

    ASSERT_EQ(ConflictRenameFrom(ustring(Path("work/tmp123")), ustring(Path("docs/report.txt")), ustring("mac1"),
                                 ustring("Conflict")),
              0);
    EXPECT_FALSE(Exists(Path("work/tmp123")));
    EXPECT_EQ(Read(Path("docs/report.txt")), "server version");
    EXPECT_EQ(Read(Path(std::string("docs/report_mac1_") + kTime + "_Conflict.txt")), "older copy");
    EXPECT_EQ(Read(Path(std::string("docs/report_mac1_") + kTime + "_Conflict_1.txt")), "local edit");
    EXPECT_EQ(ConflictRenameFrom(ustring(Path("work/gone")), ustring(Path("docs/report.txt")), ustring("mac1"),
                                 ustring("Conflict")),
              -2);
}

TEST_F(ConflictRenameTest, ANameStoredDecomposedIsMovedAsStored) {
    // Asked by its NFC spelling, as event paths are.
    Write(Path("cafe\xCC\x81.txt"), "mine");
    ASSERT_EQ(ConflictRename(ustring(Path("caf\xC3\xA9.txt")), ustring("mac1"), ustring("Conflict")), 0);
    EXPECT_FALSE(Exists(Path("cafe\xCC\x81.txt")));
    EXPECT_EQ(Read(Path(std::string("caf\xC3\xA9_mac1_") + kTime + "_Conflict.txt")), "mine");
}

TEST_F(ConflictRenameTest, FailuresLeaveTheFileInPlace) {
    EXPECT_EQ(ConflictRename(ustring(""), ustring("mac1"), ustring("Conflict")), -1);
    EXPECT_EQ(ConflictRename(ustring(Path("missing")), ustring("mac1"), ustring("Conflict")), -2);
    Write(Path("f"), "mine");

    // Every name up to "_100" taken: no free name, nothing replaced.
    const std::string stem = Path(std::string("f_mac1_") + kTime + "_Conflict");
    Write(stem, "0");
    for (int n = 1; n <= 100; ++n) Write(stem + "_" + std::to_string(n), std::to_string(n));
    EXPECT_EQ(ConflictRename(ustring(Path("f")), ustring("mac1"), ustring("Conflict")), -3);
    EXPECT_EQ(Read(Path("f")), "mine");
    EXPECT_EQ(Read(stem + "_100"), "100");
}

TEST_F(ConflictRenameTest, TailCharacters) {
    // Free trimmed name: a plain move.
    Write(Path("name  "), "spaces");
    ASSERT_EQ(TailCharacterConflictRename(ustring(Path("name  ")), ustring("name  "), ustring("mac1"), ' '), 0);
    EXPECT_EQ(Read(Path("name")), "spaces");

    // Taken: the conflict copy of the trimmed name.
    Write(Path("name "), "one space");
    ASSERT_EQ(TailCharacterConflictRename(ustring(Path("name ")), ustring("name "), ustring("mac1"), ' '), 0);
    EXPECT_EQ(Read(Path("name")), "spaces");
    EXPECT_EQ(Read(Path(std::string("name_mac1_") + kTime + "_WhiteSpaceConflict")), "one space");

    Write(Path("a.txt.."), "dots");
    Write(Path("a.txt"), "other");
    ASSERT_EQ(TailCharacterConflictRename(ustring(Path("a.txt..")), ustring("a.txt.."), ustring("mac1"), '.'), 0);
    EXPECT_EQ(Read(Path(std::string("a_mac1_") + kTime + "_TailCharacterConflict.txt")), "dots");
    EXPECT_EQ(Read(Path("a.txt")), "other");

    // A name made only of the character keeps the file in its folder.
    Write(Path("   "), "blank");
    ASSERT_EQ(TailCharacterConflictRename(ustring(Path("   ")), ustring("   "), ustring("mac1"), ' '), 0);
    EXPECT_EQ(Read(Path(std::string("_mac1_") + kTime + "_WhiteSpaceConflict")), "blank");

    EXPECT_EQ(TailCharacterConflictRename(ustring(Path("gone ")), ustring("gone "), ustring("mac1"), ' '), -2);
}

TEST_F(ConflictRenameTest, FallbackWithoutTheNoReplaceFlag) {
    Write(Path("src"), "mine");
    Write(Path("dst"), "theirs");
    EXPECT_EQ(ConflictPlatform::RenameNoReplaceFallback(ustring(Path("src")), ustring(Path("dst"))), EEXIST);
    EXPECT_EQ(Read(Path("dst")), "theirs");
    EXPECT_EQ(ConflictPlatform::RenameNoReplaceFallback(ustring(Path("src")), ustring(Path("new"))), 0);
    EXPECT_EQ(Read(Path("new")), "mine");
    EXPECT_FALSE(Exists(Path("src")));

    ASSERT_EQ(mkdir(Path("d1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("d2").c_str(), 0755), 0);
    Write(Path("d2/keep"), "k");
    EXPECT_NE(ConflictPlatform::RenameNoReplaceFallback(ustring(Path("d1")), ustring(Path("d2"))), 0);
    EXPECT_NE(ConflictPlatform::RenameNoReplaceFallback(ustring(Path("d1")), ustring(Path("new"))), 0);
    EXPECT_EQ(Read(Path("d2/keep")), "k");
    EXPECT_EQ(ConflictPlatform::RenameNoReplaceFallback(ustring(Path("d1")), ustring(Path("d3"))), 0);
}

}  // namespace
