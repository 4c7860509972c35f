// Temporary-file handles, the device identity holder, name parsing and the
// policy checks on local paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ClientUtil.h"
#include "DeviceUUID.h"
#include "TempFile.h"
#include "support/client_test_support.h"

using clienttest::TempDir;

namespace {

// Runs the client utilities against real files, threads and the host's own name. The file tests
// build what they need in a TempDir, which is declared first and therefore deleted after the
// handles and mounts that use it. TempFile's default folder and the DeviceUUID holder are shared
// by the whole process, so a value set in one test outlives the objects of that test. The name and
// policy checks mostly walk tables of inputs with their expected results, and the device check
// needs a second file system, which it mounts itself.
bool Exists(const ustring& p) { return access(p.c_str(), F_OK) == 0; }

TEST(TempFile, LastHandleRemovesUnlessPermanent) {
    TempDir t;
    // The names live outside the inner block so that the files can be looked up after their
    // handles are gone.
    ustring kept, gone, shared;
    {
        TempFile a(t.path().c_str());
        EXPECT_EQ(a.getPath(), ustring(""));
        ASSERT_EQ(a.create(), 0);
        // A handle makes one file at most: a second create fails and leaves the first file in
        // place.
        EXPECT_EQ(a.create(), -1);
        gone = a.getPath();
        EXPECT_TRUE(Exists(gone));
        struct stat st;
        ASSERT_EQ(stat(gone.c_str(), &st), 0);
        // The mask drops the file-type bits of st_mode, leaving the permissions alone to compare.
        EXPECT_EQ(st.st_mode & 0777, 0644u);

        TempFile b(t.path().c_str());
        ASSERT_EQ(b.create(), 0);
        b.convert_permanent();
        kept = b.getPath();

        TempFile c(t.path().c_str());
        ASSERT_EQ(c.create(), 0);
        shared = c.getPath();
        {
            // Only the copy is marked, and it dies before c does. The file must still be there
            // after both, which shows that the mark belongs to the file and not to the handle.
            TempFile copy = c;
            copy.convert_permanent();  // shared by every handle of the file
        }
        EXPECT_TRUE(Exists(shared));
    }
    EXPECT_FALSE(Exists(gone));
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(Exists(shared));

    ustring path;
    {
        TempFile a(t.path().c_str());
        ASSERT_EQ(a.create(), 0);
        path = a.getPath();
        {
            TempFile b = a;  // the copy goes first: the file stays
        }
        EXPECT_TRUE(Exists(path));
        // An explicit remove deletes the file while its handle is still alive, and the handle then
        // reports no path.
        a.remove();
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(a.getPath(), ustring(""));
    }
    TempFile bad((t / "missing").c_str());
    EXPECT_EQ(bad.create(), -1);
}

TEST(TempFile, EmptyFolderUsesTheDefault) {
    TempDir t;
    TempFile::initialize(t.path().c_str());
    TempFile a;
    ASSERT_EQ(a.create(), 0);
    // The file's own name is generated, so only the leading folder part can be compared.
    EXPECT_EQ(a.getPath().substr(0, t.path().size()), ustring(t.path().c_str()));
    // Replaces the default before t deletes its folder, so that later tests are not left with the
    // path of a removed one.
    TempFile::initialize("");
}

TEST(DeviceUUID, OneHolderSharedByThreads) {
    DeviceUUID* d = DeviceUUID::GetInstance();
    ASSERT_EQ(d, DeviceUUID::GetInstance());
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([d, i] {
            for (int k = 0; k < 200; ++k) {
                // Threads 1 and 3 write one value, 0 and 2 the other. A thread may read back
                // another's value, so both are accepted, but a mixture of the two would show an
                // unguarded read or write.
                d->SetUUID(i % 2 ? "aaaaaaaa-1111" : "bbbbbbbb-2222");
                ustring u = d->GetUUID();
                EXPECT_TRUE(u == ustring("aaaaaaaa-1111") || u == ustring("bbbbbbbb-2222"));
            }
        });
    // All writers must be finished before the last check, or one of them could overwrite "final".
    for (auto& th : threads) th.join();
    EXPECT_EQ(d->SetUUID("final"), 0);
    EXPECT_EQ(d->GetUUID(), ustring("final"));
}

TEST(Names, UserNamesAndDelimiters) {
    // A slash wins over a backslash, and the last slash splits: "a/b\c" gives domain "a" and name
    // "b\c", "x/y/z" gives "x/y" and "z". The backslash splits only where there is no slash.
    struct {
        const char* in;
        const char* name;
        const char* domain;
    } users[] = {
        {"CORP\\user1", "user1", "CORP"}, {"user1", "user1", ""},   {"CORP/", "", "CORP"},
        {"a\\b/c", "c", "a\\b"},          {"a/b\\c", "b\\c", "a"}, {"x/y/z", "z", "x/y"},
    };
    for (const auto& c : users) {
        // The domain starts out filled so that the plain "user1" row proves it is cleared, not
        // merely left alone.
        ustring name(c.in), domain("old");
        ParseUsrName(name, domain);
        EXPECT_EQ(name, ustring(c.name)) << c.in;
        EXPECT_EQ(domain, ustring(c.domain)) << c.in;
    }
    // The last delimiter splits, so "a:b:c" gives "a:b" and "c". Without a delimiter the whole
    // text lands in before.
    struct {
        const char* text;
        const char* before;
        const char* after;
    } parts[] = {{"a:b:c", "a:b", "c"}, {"a:", "a", ""}, {"abc", "abc", ""}, {":x", "", "x"}};
    for (const auto& c : parts) {
        ustring before, after;
        ParsingByDelimiter(c.text, before, after, ":");
        EXPECT_EQ(before, ustring(c.before)) << c.text;
        EXPECT_EQ(after, ustring(c.after)) << c.text;
    }
    ustring host;
    EXPECT_EQ(GetSysHostName(host), 0);
    char buf[512] = {0};
    // One byte is held back from the zeroed buffer, so a name cut at the limit still ends in a
    // zero.
    gethostname(buf, sizeof(buf) - 1);
    EXPECT_EQ(host, ustring(buf));

    std::string native;
    ustring back;
    EXPECT_EQ(UTF8ToNativeStr("caf\xC3\xA9", native), 0);
    EXPECT_EQ(NativeStrToUTF8(native, back), 0);
    EXPECT_EQ(back, ustring("caf\xC3\xA9"));
}

TEST(Policy, SyncFoldersAndPrivateFolders) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "dir").c_str(), 0755), 0);
    clienttest::WriteFile(t / "file", "x");
    // The link points at a valid folder beside it, so its refusal comes from being a link and not
    // from a bad target.
    ASSERT_EQ(symlink("dir", (t / "link").c_str()), 0);
    struct {
        std::string path;
        bool valid;
    } folders[] = {{t / "dir", true},     {t / "file", false},  {t / "link", false},
                   {t / "missing", false}, {t / "dir:x", false}, {t / "dir\\x", false}};
    // This folder really exists when the loop runs, so the colon in its name is what gets it
    // refused.
    ASSERT_EQ(mkdir((t / "dir:x").c_str(), 0755), 0);
    for (const auto& c : folders) EXPECT_EQ(IsValidSyncFolder(c.path.c_str()), c.valid) << c.path;

    const ustring& home = GetHomeFolder();
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(IsPrivateDirectory(home + "/.LoftraBackup/data"));
    EXPECT_TRUE(IsPrivateDirectory(home + "/.Loftra"));
    EXPECT_TRUE(IsPrivateDirectory(home + "/.Vantrel/x"));
    EXPECT_FALSE(IsPrivateDirectory(home));
    EXPECT_FALSE(IsPrivateDirectory(home + "/Documents"));
    // The right last component is not enough: the folder has to lie under the home folder.
    EXPECT_FALSE(IsPrivateDirectory("/elsewhere/.Loftra"));
}

TEST(Policy, NodesMustShareTheRootsDevice) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "root").c_str(), 0755), 0);
    clienttest::WriteFile(t / "root/f", "x");
    std::string root = t / "root";
    EXPECT_TRUE(IsValidNode(root.c_str(), (root + "/f").c_str()));
    EXPECT_TRUE(IsValidNode(root.c_str(), (root + "/not-yet").c_str()));  // the parent's device
    // A root that does not exist has no device to compare with, and the node is accepted.
    EXPECT_TRUE(IsValidNode((t / "missing-root").c_str(), (root + "/f").c_str()));
    EXPECT_FALSE(IsValidNode(root.c_str(), GetHomeFolder() + "/.Loftra/x"));

    clienttest::TmpfsMount vol("1m");
    // Mounting needs privileges that a test run may lack. The checks above have already counted by
    // then; only the cross-device ones are skipped.
    if (!vol.ok()) GTEST_SKIP() << vol.error();
    clienttest::WriteFile(vol / "g", "y");
    EXPECT_FALSE(IsValidNode(root.c_str(), (vol / "g").c_str()));
    EXPECT_FALSE(IsValidNode(root.c_str(), (vol / "not-yet").c_str()));
    // The same file passes with its own volume as root, so the refusals above come from crossing
    // devices and not from the tmpfs.
    EXPECT_TRUE(IsValidNode(vol.path().c_str(), (vol / "g").c_str()));
}

}  // namespace
