// File library on a real file system: examining paths, stored spellings,
// folders, removal, listings and the File / FileStatus objects.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "FileLib.h"
#include "support/file_test_support.h"

using filetest::TempDir;
using filetest::WriteFile;

namespace {

// NFC "é" and its NFD form "e" + combining acute.
const std::string kNfcE = "\xC3\xA9";
// Three bytes against two for the same letter, so a byte for byte comparison of names, as ext4
// makes by default, takes them for different files.
const std::string kNfdE = "e\xCC\x81";

// Tells three outcomes apart: -1 for an empty path, 0 with isExist false for a missing one, and 0
// with isExist true for one that is there. A caller has to look at both the result and the flag.
TEST(FSStat, EmptyMissingAndExistingPaths) {
    TempDir t;
    WriteFile(t / "f", "hello");
    ASSERT_EQ(symlink("/nowhere/at/all", (t / "dangling").c_str()), 0);

    _FILE_INFO_tag info;
    EXPECT_EQ(FSStat("", info, false), -1);

    // Set to true beforehand, so the check below proves that FSStat clears the flag and does not
    // merely find it unset.
    info.isExist = true;
    EXPECT_EQ(FSStat((t / "missing").c_str(), info, true), 0);
    EXPECT_FALSE(info.isExist);

    ASSERT_EQ(FSStat((t / "f").c_str(), info, true), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.type, FS_TYPE_FILE);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.path, ustring((t / "f").c_str()));
    EXPECT_EQ(info.name, ustring("f"));
    struct stat st;
    // A direct lstat gives the expected values independently of the library. The record's mtime is
    // compared as 32 bits, its device number as signed 64 bits.
    ASSERT_EQ(lstat((t / "f").c_str(), &st), 0);
    EXPECT_EQ(info.mtime, static_cast<int32_t>(st.st_mtime));
    EXPECT_EQ(info.mode, st.st_mode);
    EXPECT_EQ(info.dev_id, static_cast<int64_t>(st.st_dev));

    // A dangling link exists as a link.
    ASSERT_EQ(FSStat((t / "dangling").c_str(), info, true), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.type, FS_TYPE_LINK);

    ASSERT_EQ(FSStat(t.path().c_str(), info, false), 0);
    EXPECT_EQ(info.type, FS_TYPE_DIR);

    // A path through a file is not there; a folder asked with a final slash is.
    info.isExist = true;
    ASSERT_EQ(FSStat((t / "f/x").c_str(), info, false), 0);
    EXPECT_FALSE(info.isExist);
    ASSERT_EQ(FSStat((t.path() + "/").c_str(), info, false), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.type, FS_TYPE_DIR);
}

// The link "alias" points to "real" by a relative target, so "alias/f" and "real/f" are one file.
// The record names it by the resolved path, and the exact test then compares that path with the
// one asked.
TEST(FSStat, InnerLinksResolveAndExactNeedsTheStoredPath) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "real").c_str(), 0755), 0);
    WriteFile(t / "real/f", "x");
    ASSERT_EQ(symlink("real", (t / "alias").c_str()), 0);

    _FILE_INFO_tag info;
    ASSERT_EQ(FSStat((t / "alias/f").c_str(), info, false), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.path, ustring((t / "real/f").c_str()));
    // The whole path is compared, so a path through a link is not exact.
    ASSERT_EQ(FSStat((t / "alias/f").c_str(), info, true), 0);
    EXPECT_FALSE(info.isExist);
}

// Linux keeps a name in the normalisation it was made in; asked in NFD for a
// name stored in NFD, the record carries NFC and the exact test holds.
TEST(FSStat, NameStoredInNfdReadsAsNfc) {
    TempDir t;
    WriteFile(t / ("caf" + kNfdE), "x");
    _FILE_INFO_tag info;
    ASSERT_EQ(FSStat((t / ("caf" + kNfdE)).c_str(), info, true), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.name, ustring(("caf" + kNfcE).c_str()));
    EXPECT_TRUE(IsFileExist((t / ("caf" + kNfdE)).c_str(), true));
}

// Asked in the other normalisation than the one stored, a name exists, also
// exactly, and the record carries the stored file under its NFC spelling;
// folders on the way may be in either form too.
TEST(FSStat, NameStoredInOtherNormalisationExists) {
    TempDir t;
    ASSERT_EQ(mkdir((t / ("d" + kNfdE)).c_str(), 0755), 0);
    WriteFile(t / ("d" + kNfdE + "/caf" + kNfdE), "nfd");
    WriteFile(t / ("n" + kNfcE), "nfc");
    // Each row gives one question and both answers to it: the NFC path that a record carries and
    // the bytes that the file system holds. In the second row the folder is asked as stored while
    // the file name is not, so each part of the path has to be matched on its own.
    struct {
        std::string asked;
        std::string stored;  // NFC spelling of the stored path
        std::string onDisk;  // the stored path byte for byte
        const char* content;
    } cases[] = {
        {"d" + kNfcE + "/caf" + kNfcE, "d" + kNfcE + "/caf" + kNfcE, "d" + kNfdE + "/caf" + kNfdE, "nfd"},
        {"d" + kNfdE + "/caf" + kNfcE, "d" + kNfcE + "/caf" + kNfcE, "d" + kNfdE + "/caf" + kNfdE, "nfd"},
        {"d" + kNfcE + "/caf" + kNfdE, "d" + kNfcE + "/caf" + kNfcE, "d" + kNfdE + "/caf" + kNfdE, "nfd"},
        {"n" + kNfdE, "n" + kNfcE, "n" + kNfcE, "nfc"},
        {"x" + kNfcE, "", "x" + kNfcE, nullptr},  // missing: stays as asked
    };
    for (const auto& c : cases) {
        // Opened by its spelling on disk, the path reaches the file.
        EXPECT_EQ(FSOnDiskPath((t / c.asked).c_str()), ustring((t / c.onDisk).c_str())) << c.asked;
        // A new name in the same folder: the folder as stored, the name as
        // asked.
        const std::string asked = c.asked.substr(0, c.asked.rfind('/') + 1) + "new" + kNfcE;
        // Row one keeps the folder "d" + NFD and adds "new" + NFC. In rows without a slash rfind
        // returns npos, and npos + 1 wraps to 0, so the prefix is empty and the new name lies
        // directly in the temporary folder.
        const std::string placed = c.onDisk.substr(0, c.onDisk.rfind('/') + 1) + "new" + kNfcE;
        EXPECT_EQ(FSOnDiskPlace((t / asked).c_str()), ustring((t / placed).c_str())) << asked;
        // The missing row has nothing to read or examine; its FSStat answer is checked after the
        // loop.
        if (c.content == nullptr)
            continue;
        // The record's NFC path would not open a file stored in NFD; code that opens files itself
        // needs the spelling from FSOnDiskPath.
        EXPECT_EQ(filetest::ReadFile(FSOnDiskPath((t / c.asked).c_str()).c_str()), c.content) << c.asked;
        // Both settings must give the same record, because a difference in normalisation alone
        // does not make a path inexact.
        for (bool exact : {false, true}) {
            _FILE_INFO_tag info;
            ASSERT_EQ(FSStat((t / c.asked).c_str(), info, exact), 0) << c.asked;
            EXPECT_TRUE(info.isExist) << c.asked << " exact " << exact;
            EXPECT_EQ(info.path, ustring((t / c.stored).c_str())) << c.asked;
            EXPECT_EQ(info.size, std::string(c.content).size()) << c.asked;
            EXPECT_TRUE(IsFileExist((t / c.asked).c_str(), exact)) << c.asked;
        }
    }
    _FILE_INFO_tag info;
    ASSERT_EQ(FSStat((t / ("x" + kNfcE)).c_str(), info, false), 0);
    EXPECT_FALSE(info.isExist);

    // A folder asked in NFC is listed where it is, its entries examined there.
    DIR_HANDLE h;
    ASSERT_EQ(FSOpenDir((t / ("d" + kNfcE)).c_str(), FS_DIR_STAT_ENTRIES, h), 0);
    // The handle holds the folder's bytes on disk, not the NFC spelling asked for, so paths built
    // from it reach the entries.
    EXPECT_EQ(h.path, ustring((t / ("d" + kNfdE)).c_str()));
    DIR_ENTRY e;
    std::map<std::string, DIR_ENTRY> listed;
    while (FSReadDir(h, e) == 1) listed[e.name.c_str()] = e;
    FSCloseDir(h);
    // A listing gives names as stored, here in NFD, while FSStat reports the same file in NFC.
    // Code that matches one against the other has to bring them to one form first.
    ASSERT_EQ(listed.count("caf" + kNfdE), 1u);
    EXPECT_EQ(listed["caf" + kNfdE].size, 3u);

    // Moving and removing act on the file that FSStat found.
    ASSERT_EQ(FSRename((t / ("d" + kNfcE + "/caf" + kNfcE)).c_str(), (t / "moved").c_str(), true), 0);
    EXPECT_EQ(filetest::ReadFile(t / "moved"), "nfd");
    EXPECT_EQ(FSRemove((t / ("d" + kNfcE)).c_str()), 0);
    // Asks the kernel with the stored bytes: a look under the NFC name would fail even if the
    // folder were still there.
    EXPECT_NE(access((t / ("d" + kNfdE)).c_str(), F_OK), 0);
    // No file has this name in either form, and removing what is not there counts as success.
    EXPECT_EQ(FSRemove((t / ("x" + kNfcE)).c_str()), 0);
}

// However a path is written (plain, through links, with "." and ".." or
// doubled slashes, relative), the record names the same stored file.
TEST(FSStat, EverySpellingOfAPathGivesTheSameRecord) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t / "real/sub").c_str(), 0755), 0);
    WriteFile(t / "real/sub/f", "12345");
    ASSERT_EQ(symlink("real", (t / "alias").c_str()), 0);
    // Both links have relative targets, which resolve from the folder holding the link: "alias"
    // leads to the sibling "real", and "lf" to "f" beside it.
    ASSERT_EQ(symlink("f", (t / "real/sub/lf").c_str()), 0);
    const std::string want = t / "real/sub/f";
    const char* spellings[] = {"real/sub/f", "alias/sub/f", "real/./sub/f", "real/sub/../sub/f", "real//sub/f",
                               "./real/sub/f"};
    for (const char* s : spellings) {
        _FILE_INFO_tag info;
        ASSERT_EQ(FSStat((t / s).c_str(), info, false), 0) << s;
        EXPECT_TRUE(info.isExist) << s;
        EXPECT_EQ(info.path, ustring(want.c_str())) << s;
        EXPECT_EQ(info.name, ustring("f")) << s;
        EXPECT_EQ(info.size, 5u) << s;
    }
    // The final link is not followed, but it is found through an inner one.
    _FILE_INFO_tag info;
    ASSERT_EQ(FSStat((t / "alias/sub/lf").c_str(), info, false), 0);
    EXPECT_EQ(info.type, FS_TYPE_LINK);
    // Only the inner link is replaced: "alias/sub/lf" becomes "real/sub/lf", and the last part
    // stays "lf" instead of turning into "f".
    EXPECT_EQ(info.path, ustring((t / "real/sub/lf").c_str()));

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // A relative path is resolved against the working folder, which belongs to the whole process.
    // It is therefore changed for this one call and put back before the record is checked.
    ASSERT_EQ(chdir((t / "real").c_str()), 0);
    ASSERT_EQ(FSStat("sub/f", info, false), 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.path, ustring(want.c_str()));
}

// A name that is not UTF-8 is neither examined nor reported missing, and a
// listing skips it: callers must never take such a file for deleted.
TEST(FSStat, NamesThatAreNotUtf8AreNeverReportedMissing) {
    TempDir t;
    // The bytes FF and FE never occur in UTF-8, so this name has no valid reading, yet Linux
    // stores it like any other.
    const std::string bad = "bad\xff\xfe";
    WriteFile(t / bad, "x");
    WriteFile(t / "good", "y");

    _FILE_INFO_tag info;
    // The result is -1, not 0 with isExist false: the second answer would tell a caller that the
    // file had been deleted.
    EXPECT_EQ(FSStat((t / bad).c_str(), info, false), -1);

    DIR_HANDLE h;
    ASSERT_EQ(FSOpenDir(t.path().c_str(), FS_DIR_STAT_ENTRIES, h), 0);
    DIR_ENTRY e;
    std::set<std::string> names;
    // Declared outside the loop so that its last value can be checked: 0 is the plain end of the
    // listing. The odd name must neither end the listing early nor turn it into an error.
    int r;
    while ((r = FSReadDir(h, e)) == 1) names.insert(e.name.c_str());
    FSCloseDir(h);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "good"}));
    EXPECT_EQ(access((t / bad).c_str(), F_OK), 0);
}

TEST(FSStat, CaseInsensitiveVolumeGivesStoredSpelling) {
    // The entries get their capitals through the real file system before the case-insensitive
    // platform is set, so there is a stored spelling for the lookups to find.
    TempDir t;
    ASSERT_EQ(mkdir((t / "Docs").c_str(), 0755), 0);
    WriteFile(t / "Docs/Report.txt", "r");
    WriteFile(t / ("Docs/caf" + kNfcE), "c");
    filetest::CaseInsensitivePlatform ci;
    filetest::ScopedPlatform scoped(&ci);

    _FILE_INFO_tag info;
    ASSERT_EQ(FSStat((t / "docs/report.txt").c_str(), info, false), 0);
    EXPECT_TRUE(info.isExist);
    EXPECT_EQ(info.path, ustring((t / "Docs/Report.txt").c_str()));
    EXPECT_EQ(info.name, ustring("Report.txt"));

    // With exact set, a path that differs from the stored one only in case counts as missing,
    // though the same lookup without it would succeed.
    ASSERT_EQ(FSStat((t / "Docs/report.txt").c_str(), info, true), 0);
    EXPECT_FALSE(info.isExist);
    EXPECT_TRUE(IsFileExist((t / "Docs/Report.txt").c_str(), true));
    // Here only the folder's case is wrong and the file name is right, which shows that exact
    // covers every part of the path and not just the last.
    EXPECT_FALSE(IsFileExist((t / "docs/Report.txt").c_str(), true));

    // Stored in NFC, asked in NFD: exists, also exactly.
    EXPECT_TRUE(IsFileExist((t / ("Docs/caf" + kNfdE)).c_str(), true));
    File f((t / "DOCS/REPORT.TXT").c_str(), false);
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.GetName(), ustring("Report.txt"));
}

// A platform whose stored-spelling lookup always fails.
class LookupFails : public FilePlatform {
public:
    // EIO stands for a lookup that could not be done, as opposed to ENOENT, the answer for a name
    // that is not there.
    int StoredPath(const std::string&, bool, std::string*, struct stat*) override { return EIO; }
};

// The same failure reads differently by function: GetFileInfo passes it on as -1, while FSStat
// answers 0 with isExist false. A caller that must tell a failed lookup from a missing file cannot
// rely on FSStat for it.
TEST(FSStat, FailedLookupReadsAsMissing) {
    TempDir t;
    WriteFile(t / "f", "x");
    LookupFails platform;
    filetest::ScopedPlatform scoped(&platform);
    _FILE_INFO_tag info;
    EXPECT_EQ(GetFileInfo((t / "f").c_str(), info), -1);
    EXPECT_EQ(FSStat((t / "f").c_str(), info, false), 0);
    EXPECT_FALSE(info.isExist);
    ustring real((t / "f").c_str());
    EXPECT_EQ(FSGetRealPath(real), -1);
    // On failure the argument keeps the path it came with, so the caller still has something to
    // name in a message.
    EXPECT_EQ(real, ustring((t / "f").c_str()));
}

TEST(PathNames, ParentBaseAndParentTest) {
    struct {
        const char* path;
        const char* parent;
        const char* base;
    } names[] = {
        {"/a", "/", "a"}, {"a", "/", "a"}, {"/a/b/", "/a/b", ""}, {"/a/", "/a", ""}, {"/a/b", "/a", "b"}, {"", "/", ""},
    };
    // These work on the text alone and touch no disk. A final slash gives an empty base name,
    // "/a/b/" splitting into "/a/b" and "", and a name without a slash has "/" as its parent.
    for (const auto& c : names) {
        EXPECT_EQ(FSParentPath(c.path), ustring(c.parent)) << c.path;
        EXPECT_EQ(FSBaseName(c.path), ustring(c.base)) << c.path;
    }
    // The comparison goes by whole parts, so "/a" is no parent of "/ab". A path counts as its own
    // parent and the empty parent holds "/x", but "/a/" is not taken as the parent of "/a/b":
    // callers pass the parent without a final slash.
    struct {
        const char* parent;
        const char* child;
        bool is;
    } parents[] = {
        {"/a", "/ab", false}, {"/a", "/a", true},   {"/a/", "/a/b", false}, {"/a", "/a/b/c", true},
        {"/a/b", "/a", false}, {"/a/", "/a/", true}, {"", "/x", true},
    };
    for (const auto& c : parents) EXPECT_EQ(FSIsParentFolder(c.parent, c.child), c.is) << c.parent << " " << c.child;
}

// A folder already there is a success, and a file in its place is -1 even with the flag set. The
// flag decides about missing parents: without it "x/y" gives -2, with it the levels of "x/y/z" are
// made.
TEST(FSMKDir, CreatesFoldersAndRefusesFiles) {
    TempDir t;
    WriteFile(t / "file", "x");
    EXPECT_EQ(FSMKDir("", false), -1);
    EXPECT_EQ(FSMKDir((t / "one").c_str(), false), 0);
    EXPECT_EQ(FSMKDir((t / "one").c_str(), false), 0);
    EXPECT_EQ(FSMKDir((t / "file").c_str(), true), -1);
    EXPECT_EQ(FSMKDir((t / "x/y").c_str(), false), -2);
    EXPECT_EQ(FSMKDir((t / "x/y/z").c_str(), true), 0);
    EXPECT_TRUE(File::IsDirectory((t / "x/y/z").c_str(), true));
}

TEST(FSMKDirP, WalksLevelsReportsWhereItStoppedAndAppliesMode) {
    TempDir t;
    WriteFile(t / "file", "x");
    std::string p = t / "file/sub";
    size_t at = 0;
    EXPECT_EQ(FSMKDirP(p.c_str(), &at, false, 0xFFFF), -1);
    EXPECT_EQ(at, p.size());  // the inner file was passed over; "sub" failed

    std::string last = t / "file";
    // A file in the last place is an error when replacing is off, and errno says EEXIST. In the
    // call before, the same file stood on the way and the failure came one level further down.
    EXPECT_EQ(FSMKDirP(last.c_str(), &at, false, 0xFFFF), -1);
    EXPECT_EQ(errno, EEXIST);

    EXPECT_EQ(FSMKDirP(p.c_str(), &at, true, 0xFFFF), 0);  // the file is replaced
    EXPECT_TRUE(File::IsDirectory(p.c_str(), true));

    std::string m = t / "m1/m2/";
    EXPECT_EQ(FSMKDirP(m.c_str(), &at, false, 0700), 0);
    // On success the position is the full length of the path, with the final slash counted.
    EXPECT_EQ(at, m.size());
    struct stat st;
    ASSERT_EQ(stat((t / "m1/m2").c_str(), &st), 0);
    // Checks the last level for the mode passed in; 0700 has no group or other bits, so a usual
    // umask does not change it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FSMakePrivateFolder, MakesMissingLevelsPrivateTightensTheLastAndRefusesLinks) {
    TempDir t;
    // Uses lstat so that a link shows its own mode and not its target's. A missing path gives -1,
    // which equals no real mode.
    auto mode = [](const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    ASSERT_EQ(mkdir((t / "open").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink((t / "elsewhere").c_str(), (t / "link").c_str()), 0);
    WriteFile(t / "file", "x");

    std::string why;
    // Missing levels are made owner-only; an open level standing on the way stays.
    ASSERT_EQ(FSMakePrivateFolder((t / "open/a/b").c_str(), &why), 0) << why;
    EXPECT_EQ(mode(t / "open"), 0755);
    EXPECT_EQ(mode(t / "open/a"), 0700);
    EXPECT_EQ(mode(t / "open/a/b"), 0700);
    // The last level, when it stands there, is tightened; a trailing slash changes nothing.
    ASSERT_EQ(FSMakePrivateFolder((t / "open" + "/").c_str(), &why), 0) << why;
    EXPECT_EQ(mode(t / "open"), 0700);

    // A link or a file in the last place is refused, with the reason.
    EXPECT_EQ(FSMakePrivateFolder((t / "link").c_str(), &why), -1);
    // The wording is part of what is tested, so a change to this message in the library has to be
    // made here as well.
    EXPECT_NE(why.find("is not a folder of this user"), std::string::npos) << why;
    EXPECT_EQ(mode(t / "elsewhere"), 0755) << "the link's target is left alone";
    EXPECT_EQ(FSMakePrivateFolder((t / "file").c_str(), &why), -1);
    EXPECT_EQ(FSMakePrivateFolder("", &why), -1);
}

TEST(FSMKDirFromRoot, CreatesLevelsBelowRootOnly) {
    TempDir t;
    std::string root = t / "a";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    EXPECT_EQ(FSMKDirFromRoot((root + "/b/c").c_str(), root.c_str()), 0);
    EXPECT_TRUE(File::IsDirectory((root + "/b/c").c_str(), true));
    // The root itself has no level below it to make, and that is a success, not an error.
    EXPECT_EQ(FSMKDirFromRoot(root.c_str(), root.c_str()), 0);
    EXPECT_EQ(FSMKDirFromRoot(root.c_str(), (root + "b").c_str()), -1);
    // "ab/c" starts with the same letters as the root "a" but lies beside it. A plain prefix
    // comparison would let it through and make folders outside the root.
    EXPECT_EQ(FSMKDirFromRoot((t / "ab/c").c_str(), root.c_str()), -1);
}

TEST(FSRemove, RemovesTreesWithoutFollowingLinks) {
    TempDir t, outside;
    // The tree below gets a link to this second folder. If removal went through the link, this
    // file would be lost.
    WriteFile(outside / "keep", "k");
    ASSERT_EQ(FSMKDirP((t / "tree/a/b").c_str(), nullptr, false, 0xFFFF), 0);
    WriteFile(t / "tree/a/b/f", "x");
    // FSReadDir skips names that are not UTF-8. Removal has to meet this one all the same, or
    // "tree/a" would stay non-empty and could not be removed.
    WriteFile(t / "tree/a/bad\xff", "x");
    ASSERT_EQ(symlink(outside.path().c_str(), (t / "tree/a/link").c_str()), 0);

    EXPECT_EQ(FSRemove(""), -1);
    EXPECT_EQ(FSRemove((t / "nothing").c_str()), 0);
    EXPECT_EQ(FSRemove((t / "tree").c_str()), 0);
    EXPECT_NE(access((t / "tree").c_str(), F_OK), 0);
    EXPECT_EQ(access((outside / "keep").c_str(), F_OK), 0);
}

TEST(FSRemove, StopsAtAFileThatCannotBeRemoved) {
    TempDir t;
    ASSERT_EQ(FSMKDirP((t / "tree/locked").c_str(), nullptr, false, 0xFFFF), 0);
    WriteFile(t / "tree/locked/f", "x");
    // The immutable flag stops even root from unlinking the file, which plain permissions would
    // not. Setting it needs privileges and a file system that knows it, so the test is skipped
    // elsewhere.
    if (filetest::Run("chattr +i " + filetest::Quote(t / "tree/locked/f") + " 2>/dev/null") != 0)
        GTEST_SKIP() << "this file system refuses the immutable flag";
    EXPECT_EQ(FSRemove((t / "tree").c_str()), -3);
    EXPECT_EQ(access((t / "tree/locked/f").c_str(), F_OK), 0);
    // The flag has to come off again, or nothing could delete the temporary folder with this file
    // in it.
    filetest::Run("chattr -i " + filetest::Quote(t / "tree/locked/f"));
}

// Each cause has its own code: -1 for an empty path, -2 for a missing source, -100 for a name that
// is too long, -3 for a missing target folder. The last rename succeeds from "a", which shows that
// the failed ones left the source in place.
TEST(FSRename, ResultCodesOnOneVolume) {
    TempDir t;
    WriteFile(t / "a", "A");
    EXPECT_EQ(FSRename("", (t / "b").c_str(), false), -1);
    EXPECT_EQ(FSRename((t / "missing").c_str(), (t / "b").c_str(), false), -2);
    // On Linux NAME_MAX is 255, so this name has 265 bytes, ten more than a single path component
    // may have.
    EXPECT_EQ(FSRename((t / "a").c_str(), (t / std::string(NAME_MAX + 10, 'n')).c_str(), false), -100);
    EXPECT_EQ(FSRename((t / "a").c_str(), (t / "no/such/folder").c_str(), false), -3);
    EXPECT_EQ(FSRename((t / "a").c_str(), (t / "b").c_str(), true), 0);
    EXPECT_EQ(filetest::ReadFile(t / "b"), "A");
}

TEST(FSCopy, CopiesContentAndNeverTruncatesItsSource) {
    TempDir t;
    // 3 MiB and 7 bytes: longer than a usual copy buffer and no multiple of one, so the copy needs
    // several rounds and a short last one.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
    WriteFile(t / "src", big);
    EXPECT_EQ(FSCopy((t / "src").c_str(), (t / "dst").c_str(), false), 0);
    EXPECT_EQ(filetest::ReadFile(t / "dst"), big);
    EXPECT_EQ(FSCopy((t / "missing").c_str(), (t / "dst2").c_str(), false), -1);
    // Copying a file onto itself (or a link to it) would truncate it.
    ASSERT_EQ(symlink("src", (t / "alias").c_str()), 0);
    EXPECT_EQ(FSCopy((t / "src").c_str(), (t / "alias").c_str(), true), -1);
    EXPECT_EQ(filetest::ReadFile(t / "src"), big);
}

// More than a pipe holds goes whole through the short writes a slow reader
// leaves; a device with no room is an error with its errno.
TEST(FSWriteAll, WholeThroughShortWritesOrAnError) {
    // A Linux pipe holds 64 KiB by default, so 300000 bytes cannot go in at once and the writer
    // depends on the reader making room.
    std::string data(300000, '\0');
    // The i / 251 term shifts the pattern slowly, so that it does not simply repeat every 256
    // bytes and a block lost or written twice changes the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    std::string got;
    // The reader needs its own thread: on one thread the write would fill the pipe and wait for a
    // read that never comes.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipes[0], buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
    });
    EXPECT_EQ(FSWriteAll(pipes[1], data.data(), data.size()), 0);
    // Closing the write end makes the reader's next read return 0 and ends its loop. The join has
    // to come after it, or it would wait for ever.
    close(pipes[1]);
    reader.join();
    close(pipes[0]);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both strings of 300000
    // bytes.
    EXPECT_TRUE(got == data);

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        // Cleared first, so that the ENOSPC checked below can only come from this call.
        errno = 0;
        EXPECT_EQ(FSWriteAll(full, data.data(), 10), -1);
        EXPECT_EQ(errno, ENOSPC);
        close(full);
    }
}

// The copy an upload is sent from: the whole source whatever its offset,
// into a file (in the kernel), a pipe (by hand), a full device (disk full),
// or nothing once aborted.
TEST(FSCopyDescriptor, WholeSourceIntoFilePipeOrFullDevice) {
    TempDir t;
    std::string big(5 * 1024 * 1024 + 3, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 37 + 1);
    WriteFile(t / "src", big);
    const int in = open((t / "src").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    // Moves the source's offset away from the start. A copy that began at the current offset would
    // lack the first 12345 bytes.
    ASSERT_EQ(lseek(in, 12345, SEEK_SET), 12345);

    const int out = open((t / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    EXPECT_EQ(FSCopyDescriptor(in, out, nullptr), 0);
    close(out);
    EXPECT_TRUE(filetest::ReadFile(t / "dst") == big);

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    // 4000 bytes fit into an empty pipe, so unlike the FSWriteAll test this one can write first
    // and read afterwards on the same thread.
    const std::string small = big.substr(0, 4000);
    WriteFile(t / "small", small);
    const int smallIn = open((t / "small").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(smallIn, 0);
    EXPECT_EQ(FSCopyDescriptor(smallIn, pipes[1], nullptr), 0);
    close(pipes[1]);
    // Room for twice the expected amount, so that surplus bytes would show up in the comparison
    // instead of being cut off.
    std::string piped(8000, '\0');
    piped.resize(static_cast<size_t>(read(pipes[0], &piped[0], piped.size())));
    close(pipes[0]);
    close(smallIn);
    EXPECT_TRUE(piped == small);

    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        // A full disk has a code of its own, apart from the general -1, so the caller can report
        // it as such. The source descriptor is the one already copied once, and it needs no
        // rewinding.
        EXPECT_EQ(FSCopyDescriptor(in, full, nullptr), FS_ERR_DISK_FULL);
        close(full);
    }
    const int aborted = open((t / "aborted").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(aborted, 0);
    // Any copy that looks at the flag before its first block stops at once; the result is -1 with
    // ECANCELED, which sets an abort apart from a read or write error.
    const int abortFlag = 1;
    errno = 0;
    EXPECT_EQ(FSCopyDescriptor(in, aborted, &abortFlag), -1);
    EXPECT_EQ(errno, ECANCELED);
    close(aborted);
    close(in);
}

TEST(FSReadDir, ListsDotsTypesAndExaminedSizes) {
    TempDir t;
    WriteFile(t / "file", "12345");
    ASSERT_EQ(mkdir((t / "dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("file", (t / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0644), 0);
    WriteFile(t / ("caf" + kNfdE), "");

    // Types are expected with and without the flag, but size and mtime are filled only with
    // FS_DIR_STAT_ENTRIES. Without it "file" shows size 0 although it holds 5 bytes, so a 0 there
    // does not mean an empty file.
    for (int flags : {0, static_cast<int>(FS_DIR_STAT_ENTRIES)}) {
        DIR_HANDLE h;
        ASSERT_EQ(FSOpenDir(t.path().c_str(), flags, h), 0);
        DIR_ENTRY e;
        std::map<std::string, DIR_ENTRY> got;
        while (FSReadDir(h, e) == 1) got[e.name.c_str()] = e;
        FSCloseDir(h);
        // Closing also clears the pointer in the handle, which marks it as closed.
        EXPECT_EQ(h.dir, nullptr);
        // The five entries made above plus "." and "..", which a listing includes and callers have
        // to skip themselves.
        ASSERT_EQ(got.size(), 7u);
        EXPECT_EQ(got["."].type, FS_TYPE_DIR);
        EXPECT_EQ(got[".."].type, FS_TYPE_DIR);
        EXPECT_EQ(got["file"].type, FS_TYPE_FILE);
        EXPECT_EQ(got["dir"].type, FS_TYPE_DIR);
        EXPECT_EQ(got["link"].type, FS_TYPE_LINK);
        EXPECT_EQ(got["fifo"].type, FS_TYPE_FIFO);
        EXPECT_EQ(got.count("caf" + kNfdE), 1u);  // listed as stored, not normalised
        EXPECT_EQ(got["file"].size, flags ? 5u : 0u);
        EXPECT_EQ(got["file"].mtime != 0, flags != 0);
    }
    DIR_HANDLE h;
    EXPECT_EQ(FSOpenDir((t / "missing").c_str(), 0, h), -1);
}

TEST(FSTimesAndLinks, UTimeDoesNotFollowLinksAndLinksRoundTrip) {
    TempDir t;
    WriteFile(t / "f", "x");
    ASSERT_TRUE(File::CreateSymbolicLink("f", (t / "l").c_str()));
    // A second link under the same name fails; an existing entry is not replaced.
    EXPECT_FALSE(File::CreateSymbolicLink("f", (t / "l").c_str()));
    EXPECT_EQ(File::ReadSymbolicLink((t / "l").c_str()), ustring("f"));
    // A plain file gives an empty text, so an empty result is how a caller learns that the path is
    // no readable link.
    EXPECT_EQ(File::ReadSymbolicLink((t / "f").c_str()), ustring(""));
    // Long enough to overrun a small fixed buffer, yet below the 4096 bytes that Linux allows for
    // a path.
    std::string longTarget(3000, 'x');
    ASSERT_EQ(FSCreateSymbolicLink(longTarget.c_str(), (t / "long").c_str()), 0);
    EXPECT_EQ(File::ReadSymbolicLink((t / "long").c_str()), ustring(longTarget.c_str()));

    // The last argument is the modification time. The two times differ, so exchanging them would
    // fail the st_mtime check on the link.
    EXPECT_EQ(FSUTime((t / "l").c_str(), 1000000000, 1234567890), 0);
    struct stat ls, fs;
    ASSERT_EQ(lstat((t / "l").c_str(), &ls), 0);
    ASSERT_EQ(stat((t / "f").c_str(), &fs), 0);
    EXPECT_EQ(ls.st_mtime, 1234567890);
    EXPECT_NE(fs.st_mtime, 1234567890);
    EXPECT_EQ(FSUTime((t / "missing").c_str(), 1, 1), -1);

    ustring real((t / "l").c_str());
    // Unlike FSStat, this follows the final link as well: "l" becomes "f". The result replaces the
    // argument, and the missing path below shows that a failure leaves it alone.
    ASSERT_EQ(FSGetRealPath(real), 0);
    EXPECT_EQ(real, ustring((t / "f").c_str()));
    ustring missing((t / "missing").c_str());
    EXPECT_EQ(FSGetRealPath(missing), -1);
    EXPECT_EQ(missing, ustring((t / "missing").c_str()));
    EXPECT_EQ(FSChown((t / "l").c_str(), 0, 0), 0);
}

TEST(FSMktemp, MakesUniqueFilesAndPaths) {
    TempDir t;
    ustring a, b;
    ASSERT_EQ(FSMktemp(t.path().c_str(), a), 0);
    ASSERT_EQ(FSMktemp(t.path().c_str(), b), 0);
    EXPECT_NE(a, b);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    // The file is readable by others, where mkstemp alone would give 0600, so it is no place for
    // private data.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(FSMktemp((t / "missing").c_str(), a), -1);

    ustring p;
    ASSERT_EQ(FSCreateTempPath(t.path().c_str(), p), 0);
    EXPECT_EQ(p.length(), t.path().size() + 9);
    // FSCreateTempPath only picks a name and creates nothing, while FSMktemp leaves an empty file
    // behind. The caller of the first makes the entry itself.
    EXPECT_NE(access(p.c_str(), F_OK), 0);
    EXPECT_EQ(File::CreateTempFilePath("").length(), 9u);
    EXPECT_TRUE(File::CreateTempFile(t.path().c_str()).Exists());
    // A failure shows as a File with an empty path, so callers check the path or Exists() before
    // they use it.
    EXPECT_EQ(File::CreateTempFile((t / "missing").c_str()).GetPath(), ustring(""));
}

// A File keeps the record it read and answers from it. Changes made through the object refresh
// that record, changes made by others show only after Stat(), and CreateDirectory is the exception
// that leaves it as it was.
TEST(FileObject, CachedStatusRefreshesOnlyAfterChanges) {
    TempDir t;
    WriteFile(t / "f", "abc");
    File f((t / "f").c_str(), true);
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(f.GetSupportedFileType(), SUPPORTED_FILE_TYPE_FILE);
    EXPECT_EQ(f.GetSize(), 3u);

    WriteFile(t / "f", "abcdef");
    EXPECT_EQ(f.GetSize(), 3u);  // cached
    EXPECT_TRUE(f.Stat());
    EXPECT_EQ(f.GetSize(), 6u);

    // No Stat() is needed before the next line: setting the time through the object updates its
    // record too.
    EXPECT_TRUE(f.SetLastModifiedTime(1500000000));
    EXPECT_EQ(f.GetLastModifiedTime(), 1500000000);
    // The object follows the file to its new name, so later calls on it act on "g".
    EXPECT_TRUE(f.Rename((t / "g").c_str()));
    EXPECT_EQ(f.GetPath(), ustring((t / "g").c_str()));
    EXPECT_TRUE(f.Exists());
    File copy = f;
    EXPECT_TRUE(copy == f);
    EXPECT_TRUE(f.Remove());
    EXPECT_FALSE(f.Exists());
    EXPECT_EQ(f.GetSupportedFileType(), SUPPORTED_FILE_TYPE_UNSUPPORTED);
    // The copy still holds the record from before the removal, while f was refreshed by Remove;
    // the two objects therefore differ although they name the same path.
    EXPECT_TRUE(copy != f);

    File missing((t / "missing").c_str(), false);
    EXPECT_TRUE(missing.CanRead());  // ENOENT is not a lock
    EXPECT_TRUE(missing.CanReadAndWrite());
    EXPECT_TRUE(File(t.path().c_str(), true).CanWrite());

    // The parent "d" does not exist either, so CreateDirectory has to make both levels.
    File d((t / "d/e").c_str(), false);
    EXPECT_TRUE(d.CreateDirectory());
    EXPECT_FALSE(d.Exists());  // not refreshed
    // The static form looks at the disk anew, so it sees the folder that the object above still
    // reports as missing.
    EXPECT_TRUE(File::IsDirectory((t / "d/e").c_str(), false));
    // A missing file gives 0, the same as an empty one; a caller that needs the difference has to
    // ask for existence.
    EXPECT_EQ(File::GetSize((t / "missing").c_str(), false), 0u);
    EXPECT_TRUE(File::Remove((t / "d").c_str()));
}

TEST(FileStatus, ToStringListsFieldsInOrder) {
    _FILE_INFO_tag info;
    info.name = "n";
    info.path = "/p/n";
    info.type = 1;
    info.mtime = 7;
    info.size = 8;
    info.isExist = true;
    info.uid = 501;
    info.gid = 20;
    // 33188 is octal 0100644, a regular file with mode 0644; the text carries it in decimal.
    info.mode = 33188;
    info.dev_id = -3;
    EXPECT_EQ(FileStatus(info).ToString(),
              ustring("{\"name\": \"n\", \"path\": \"/p/n\", \"type\": 1, \"mtime\": 7, \"size\": 8, \"isExist\": 1, "
                      "\"uid\": 501, \"gid\": 20, \"mode\": 33188, \"dev_id\": -3}"));
    // Equality leaves out the owner, the mode and the device: all three are changed here and the
    // records stay equal. A different mtime alone makes them unequal, so a pure permission change
    // goes unnoticed by this comparison.
    _FILE_INFO_tag other = info;
    other.uid = 0;
    other.mode = 0;
    other.dev_id = 9;
    EXPECT_TRUE(other == info);
    other.mtime = 6;
    EXPECT_TRUE(other != info);
    EXPECT_FALSE(FileStatus::Stat("", false).IsExist());
}

TEST(FileSystemTypes, MagicNumbersMapToPlatformNames) {
    struct {
        unsigned long magic;
        const char* name;
    } cases[] = {
        {0x4d44, "msdos"},  {0x6969, "nfs"},       {0xFF534D42, "smbfs"}, {0xFE534D42, "smbfs"}, {0x517B, "smbfs"},
        {0xEF53, "ext4"},   {0x01021994, "tmpfs"}, {0x2011BAB0, "exfat"}, {0x12345, "unknown"},
    };
    // One name may stand for several numbers, as the three for "smbfs" show, and ext2, ext3 and
    // ext4 share 0xEF53, so each of them reads as "ext4". A number not in the table gives
    // "unknown".
    for (const auto& c : cases) EXPECT_STREQ(FilePlatform::TypeNameOfMagic(c.magic), c.name);
}

// The type tests read the name through the platform, so a FAT volume and a
// network share can be shown without mounting them.
class NamedVolume : public FilePlatform {
public:
    explicit NamedVolume(const char* n) : name(n) {}
    // Ignores the path and always succeeds, so the answers in the test below depend on the name
    // alone.
    int FileSystemTypeName(const std::string&, std::string* out) override {
        *out = name;
        return 0;
    }
    // Only the pointer is kept, so the text has to outlive the object; the test passes string
    // literals.
    const char* name;
};

TEST(FileSystemTypes, MsdosAndNetworkSharesAreRecognised) {
    struct {
        const char* name;
        bool msdos, network;
    } cases[] = {{"msdos", true, false}, {"nfs", false, true}, {"smbfs", false, true},
                 {"afpfs", false, true}, {"exfat", false, false}, {"ext4", false, false}};
    for (const auto& c : cases) {
        NamedVolume v(c.name);
        // Declared after v and so destroyed before it: the platform is no longer in use when v
        // goes away, at the end of each round.
        filetest::ScopedPlatform scoped(&v);
        EXPECT_EQ(IsMSDOS("/x"), c.msdos) << c.name;
        EXPECT_EQ(isMountPoint("/x"), c.network) << c.name;
    }
    // The named volumes ended with the loop. A path that does not exist has no file system type to
    // read, and both questions answer false for it.
    EXPECT_FALSE(IsMSDOS("/no/such/path"));
    EXPECT_FALSE(isMountPoint("/no/such/path"));
    EXPECT_FALSE(IsMSDOS("/"));
}

}  // namespace
