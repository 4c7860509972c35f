// Moves and copies between real volumes: a small tmpfs mounted per test, for
// moves across volumes and for a full disk. Moved trees are compared with
// `diff -r` against a reference copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "FileLib.h"
#include "support/file_test_support.h"

using filetest::Quote;

using filetest::TempDir;
using filetest::TmpfsMount;
using filetest::WriteFile;

namespace {

std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return s;
}

#define MOUNT_OR_SKIP(m)                            \
    do {                                            \
        if (!(m).ok()) GTEST_SKIP() << (m).error(); \
    } while (0)

TEST(CrossVolume, FolderTreeMovesWhole) {
    TempDir src, ref;
    TmpfsMount vol("64m");
    MOUNT_OR_SKIP(vol);
    std::string tree = src / "tree";
    ASSERT_EQ(FSMKDirP((tree + "/a/b/c").c_str(), nullptr, false, 0xFFFF), 0);
    ASSERT_EQ(mkdir((tree + "/empty").c_str(), 0755), 0);
    WriteFile(tree + "/top.bin", Pattern(5 * 1024 * 1024 + 3, 1));
    WriteFile(tree + "/a/b/c/deep.txt", "deep");
    WriteFile(tree + "/a/zero", "");
    ASSERT_EQ(symlink("../top.bin", (tree + "/a/link").c_str()), 0);
    ASSERT_EQ(filetest::Run("cp -a " + Quote(tree) + " " + Quote(ref / "tree")), 0);

    ASSERT_EQ(FSRename(tree.c_str(), (vol / "tree").c_str(), true), 0);
    EXPECT_NE(access(tree.c_str(), F_OK), 0);
    EXPECT_EQ(filetest::Run("diff -r --no-dereference " + Quote(ref / "tree") + " " + Quote(vol / "tree")), 0);
    EXPECT_EQ(File::ReadSymbolicLink((vol / "tree/a/link").c_str()), ustring("../top.bin"));

    // And back again onto the first volume.
    ASSERT_EQ(FSRename((vol / "tree").c_str(), (src / "back").c_str(), false), 0);
    EXPECT_EQ(filetest::Run("diff -r --no-dereference " + Quote(ref / "tree") + " " + Quote(src / "back")), 0);
}

// A move onto a volume without room fails, keeps every byte of the source,
// keeps a file already at the destination as it was, and leaves no partial
// copy behind.
TEST(CrossVolume, FileMoveOntoFullVolumeKeepsSourceAndTarget) {
    const std::string old = Pattern(100 * 1024, 3);
    for (bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "onto an existing file" : "onto a new name");
        TempDir src;
        TmpfsMount vol("1m");
        MOUNT_OR_SKIP(vol);
        const std::string data = Pattern(3 * 1024 * 1024, 7);
        WriteFile(src / "big", data);
        if (targetExists) WriteFile(vol / "big", old);

        EXPECT_EQ(FSRename((src / "big").c_str(), (vol / "big").c_str(), false), -3);
        EXPECT_EQ(filetest::ReadFile(src / "big"), data);
        EXPECT_EQ(filetest::Capture("ls -A " + Quote(vol.path())), targetExists ? "big\n" : "");
        if (targetExists) EXPECT_EQ(filetest::ReadFile(vol / "big"), old);
    }
}

// A move onto an existing file or link on another volume replaces it whole;
// the file a link named is left as it was.
TEST(CrossVolume, FileMoveReplacesAnExistingFileOrLink) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "onto a link" : "onto a file");
        TempDir src, elsewhere;
        TmpfsMount vol("8m");
        MOUNT_OR_SKIP(vol);
        const std::string data = Pattern(2 * 1024 * 1024 + 5, 9);
        WriteFile(src / "f", data);
        WriteFile(elsewhere / "named", "kept");
        if (link) {
            ASSERT_EQ(symlink((elsewhere / "named").c_str(), (vol / "f").c_str()), 0);
        } else {
            WriteFile(vol / "f", "old");
        }

        ASSERT_EQ(FSRename((src / "f").c_str(), (vol / "f").c_str(), false), 0);
        struct stat st;
        ASSERT_EQ(lstat((vol / "f").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(filetest::ReadFile(vol / "f"), data);
        EXPECT_EQ(filetest::ReadFile(elsewhere / "named"), "kept");
        EXPECT_NE(access((src / "f").c_str(), F_OK), 0);
        EXPECT_EQ(filetest::Capture("ls -A " + Quote(vol.path())), "f\n");
    }
}

// A folder move that fails half-way has lost nothing: each entry is either
// complete at the destination or still at the source.
TEST(CrossVolume, FolderMoveOntoFullVolumeLosesNothing) {
    TempDir src;
    TmpfsMount vol("1m");
    MOUNT_OR_SKIP(vol);
    std::string tree = src / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    for (int i = 0; i < 6; ++i) WriteFile(tree + "/f" + std::to_string(i), Pattern(300 * 1024, i));

    EXPECT_EQ(FSRename(tree.c_str(), (vol / "tree").c_str(), false), -3);
    for (int i = 0; i < 6; ++i) {
        std::string name = "/f" + std::to_string(i);
        bool atSource = access((tree + name).c_str(), F_OK) == 0;
        bool atDest = access((vol / "tree" + name).c_str(), F_OK) == 0;
        EXPECT_NE(atSource, atDest) << name;
        EXPECT_EQ(filetest::ReadFile(atSource ? tree + name : vol / "tree" + name), Pattern(300 * 1024, i)) << name;
    }
}

// A name that is not UTF-8 is skipped by the listing: the move reports
// failure and the file stays at the source, never lost.
TEST(CrossVolume, NamesThatAreNotUtf8StayAtTheSource) {
    TempDir src;
    TmpfsMount vol("8m");
    MOUNT_OR_SKIP(vol);
    std::string tree = src / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    WriteFile(tree + "/good", "g");
    WriteFile(tree + "/bad\xff", "b");
    EXPECT_EQ(FSRename(tree.c_str(), (vol / "tree").c_str(), false), -3);
    EXPECT_EQ(filetest::ReadFile(tree + "/bad\xff"), "b");
    EXPECT_EQ(filetest::ReadFile(vol / "tree/good"), "g");
}

// A link moved to a bare name lands in the working folder, through a
// temporary link made there (not in "/", which is another volume).
TEST(CrossVolume, LinkMovesOntoABareNameInTheWorkingFolder) {
    TempDir src;
    TmpfsMount vol("1m");
    MOUNT_OR_SKIP(vol);
    ASSERT_EQ(symlink("../some/target", (src / "link").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(vol.path().c_str()), 0);
    int rc = FSRename((src / "link").c_str(), "moved", false);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(File::ReadSymbolicLink((vol / "moved").c_str()), ustring("../some/target"));
    EXPECT_NE(access((src / "link").c_str(), F_OK), 0);
    EXPECT_EQ(filetest::Capture("ls -A " + Quote(vol.path())), "moved\n");
}

TEST(CrossVolume, OtherFileKindsStayWhereTheyAre) {
    TempDir src;
    TmpfsMount vol("1m");
    MOUNT_OR_SKIP(vol);
    ASSERT_EQ(mkfifo((src / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(FSRename((src / "fifo").c_str(), (vol / "fifo").c_str(), false), -3);
    EXPECT_EQ(access((src / "fifo").c_str(), F_OK), 0);
}

TEST(FullDisk, CopyReportsDiskFullAndLeavesPartialCopy) {
    TempDir src;
    TmpfsMount vol("1m");
    MOUNT_OR_SKIP(vol);
    WriteFile(src / "big", Pattern(2 * 1024 * 1024, 3));
    EXPECT_EQ(FSCopy((src / "big").c_str(), (vol / "big").c_str(), false), -2);
    struct stat st;
    ASSERT_EQ(stat((vol / "big").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 2 * 1024 * 1024);
    EXPECT_EQ(FSCopy((src / "big").c_str(), (vol / "big2").c_str(), true), -2);
    EXPECT_NE(access((vol / "big2").c_str(), F_OK), 0);
    EXPECT_EQ(access((src / "big").c_str(), F_OK), 0);
}

// On a volume whose listings carry no entry types, each entry is examined
// instead: folders, files and links still read as such.
TEST(Listing, TypesComeFromTheEntryWhereTheListingHasNone) {
    filetest::Ext4ImageMount vol("^filetype,^has_journal");
    MOUNT_OR_SKIP(vol);
    ASSERT_EQ(mkdir((vol / "dir").c_str(), 0755), 0);
    WriteFile(vol / "file", "12345");
    ASSERT_EQ(symlink("file", (vol / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((vol / "fifo").c_str(), 0644), 0);
    for (int flags : {0, static_cast<int>(FS_DIR_STAT_ENTRIES)}) {
        DIR_HANDLE h;
        ASSERT_EQ(FSOpenDir(vol.path().c_str(), flags, h), 0);
        DIR_ENTRY e;
        std::map<std::string, DIR_ENTRY> got;
        while (FSReadDir(h, e) == 1) got[e.name.c_str()] = e;
        FSCloseDir(h);
        struct {
            const char* name;
            int type;
        } want[] = {{".", FS_TYPE_DIR},     {"..", FS_TYPE_DIR},    {"dir", FS_TYPE_DIR},  {"lost+found", FS_TYPE_DIR},
                    {"file", FS_TYPE_FILE}, {"link", FS_TYPE_LINK}, {"fifo", FS_TYPE_FIFO}};
        ASSERT_EQ(got.size(), sizeof(want) / sizeof(want[0]));
        for (const auto& w : want) EXPECT_EQ(got[w.name].type, w.type) << w.name;
        EXPECT_EQ(got["file"].size, flags ? 5u : 0u);
    }
}

TEST(FileSystemTypes, TmpfsIsNeitherFatNorShare) {
    TmpfsMount vol("1m");
    MOUNT_OR_SKIP(vol);
    std::string name;
    ASSERT_EQ(FilePlatform::Get()->FileSystemTypeName(vol.path(), &name), 0);
    EXPECT_EQ(name, "tmpfs");
    EXPECT_FALSE(IsMSDOS(vol.path().c_str()));
    EXPECT_FALSE(isMountPoint(vol.path().c_str()));
}

}  // namespace
