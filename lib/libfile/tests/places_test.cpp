// The data root and the installed bundle, as the desktop programs ask them.
#include "Places.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/file_test_support.h"

TEST(Places, DataRootOfExecutableIsThreeFoldersUpCleaned)
{
    struct Case {
        const char* exe;
        const char* root;
    } cases[] = {
        {"/home/u/.LoftraBackup/Loftra.app/Contents/MacOS/loftra-desk", "/home/u/.LoftraBackup"},
        {"/t/a/./Loftra.app/Contents/MacOS/x", "/t/a"},
        {"/t/a/b/../Loftra.app/Contents/MacOS/x", "/t/a"},
        {"//t//a//Loftra.app/Contents/MacOS/x", "/t/a"},
        {"/Loftra.app/Contents/MacOS/x", "/"},
        {"/Contents/MacOS/x", "/"},  // never above the file system's root
        {"//Loftra.app/Contents/MacOS/x", "/"},
        {"rel/Loftra.app/Contents/MacOS/x", "rel"},
        {"rel/Contents/MacOS/x", "."},
        {"x", "../../.."},
        {"../x", "../../../.."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataRootOfExecutable(c.exe), c.root) << c.exe;
}

TEST(Places, SystemBundleFollowsTheEnvironment)
{
    unsetenv("LOFTRA_SYSTEM_BUNDLE");
    EXPECT_EQ(SystemBundlePath(), "/opt/loftra-backup/Loftra.app");
    setenv("LOFTRA_SYSTEM_BUNDLE", "", 1);
    EXPECT_EQ(SystemBundlePath(), "/opt/loftra-backup/Loftra.app");
    setenv("LOFTRA_SYSTEM_BUNDLE", "/tmp/staged/Loftra.app", 1);
    EXPECT_EQ(SystemBundlePath(), "/tmp/staged/Loftra.app");
    unsetenv("LOFTRA_SYSTEM_BUNDLE");
}

namespace {

// A copy of this test program, started with LOFTRA_PLACES_PRINT set, prints
// its places, one a line, and ends before any test runs: a real executable
// asking from wherever it was staged.
const bool kPrintsPlaces = [] {
    if (getenv("LOFTRA_PLACES_PRINT") == nullptr)
        return false;
    for (const std::string& place : {ExecutablePath(), DataRootPath(), DataFolderPath(), BundlePath(),
                                     BundleResourcesPath(), SystemBundlePath()})
        printf("%s\n", place.c_str());
    fflush(stdout);
    _exit(0);
}();

}  // namespace

TEST(Places, StagedBundleIsItsOwnDataRoot)
{
    ASSERT_FALSE(kPrintsPlaces);
    filetest::TempDir t;
    const std::string macos = t / "a/Loftra.app/Contents/MacOS";
    ASSERT_EQ(0, filetest::Run("mkdir -p " + filetest::Quote(macos) + " " + filetest::Quote(t / "b") +
                               " && cp /proc/" + std::to_string(getpid()) + "/exe " +
                               filetest::Quote(macos + "/loftra-desk")));
    // The executable's place as the kernel gives it: links resolved.
    char* real = realpath(t.path().c_str(), nullptr);
    ASSERT_NE(nullptr, real);
    const std::string base = real;
    free(real);
    struct Case {
        const char* what;
        const char* setup;    // shell command run in $T first
        const char* program;  // as started, relative to $T
        const char* bundle;   // LOFTRA_SYSTEM_BUNDLE, or null for unset
        std::string root, system;
    } cases[] = {
        {"staged", "true", "a/Loftra.app/Contents/MacOS/loftra-desk", nullptr, base + "/a",
         "/opt/loftra-backup/Loftra.app"},
        {"through a link elsewhere: the real place counts",
         "ln -s ../a/Loftra.app/Contents/MacOS/loftra-desk b/desk", "b/desk", nullptr, base + "/a",
         "/opt/loftra-backup/Loftra.app"},
        {"installed bundle from the environment", "true", "a/Loftra.app/Contents/MacOS/loftra-desk",
         "/srv/staged/Loftra.app", base + "/a", "/srv/staged/Loftra.app"},
        {"moved: the copy follows", "mv a b/c", "b/c/Loftra.app/Contents/MacOS/loftra-desk", nullptr, base + "/b/c",
         "/opt/loftra-backup/Loftra.app"},
    };
    // What every staged copy derives from its root.
    const auto places = [](const Case& c) {
        const std::string app = c.root + "/Loftra.app";
        return app + "/Contents/MacOS/loftra-desk\n" + c.root + "\n" + c.root + "/data\n" + app + "\n" + app +
               "/Contents/Resources\n" + c.system + "\n";
    };
    for (const Case& c : cases) {
        const std::string env = std::string("LOFTRA_PLACES_PRINT=1 ") +
                                (c.bundle ? "LOFTRA_SYSTEM_BUNDLE=" + filetest::Quote(c.bundle) : "") +
                                " ASAN_OPTIONS=detect_leaks=0 ";
        const std::string out =
            filetest::Capture("cd " + filetest::Quote(t.path()) + " && " + c.setup + " && env -u LOFTRA_SYSTEM_BUNDLE " +
                              env + "./" + c.program);
        EXPECT_EQ(places(c), out) << c.what;
    }
}

// A bundle kept among a user's own things never makes that folder its data
// root: the per-user root takes its place, and the user's folder is left
// as it was.
TEST(Places, BundleAmongOtherThingsUsesThePerUserRoot)
{
    filetest::TempDir t;
    char* real = realpath(t.path().c_str(), nullptr);
    ASSERT_NE(nullptr, real);
    const std::string base = real;
    free(real);
    const std::string macos = base + "/u/Loftra.app/Contents/MacOS";
    ASSERT_EQ(0, filetest::Run("mkdir -p " + filetest::Quote(macos) + " " + filetest::Quote(base + "/home") +
                               " && cp /proc/" + std::to_string(getpid()) + "/exe " +
                               filetest::Quote(macos + "/loftra-desk")));
    const std::string perUser = base + "/home/.LoftraBackup";
    struct Case {
        const char* what;
        const char* setup;  // shell command run in $T/u first
        bool home;          // HOME set to $T/home
        std::string root;   // the data root printed
        const char* marked; // the folder (below $T) that must hold the marker afterwards, or null
    } cases[] = {
        {"the user's own things beside the bundle", "touch notes.txt && mkdir config db tmp", true, perUser,
         "home/.LoftraBackup"},
        {"a linked marker is no marker", "ln -sf notes.txt .loftra-data-root", true, perUser, nullptr},
        {"no HOME: no root at all", "true", false, "", nullptr},
        {"a marked folder is the root whatever else it holds", "rm .loftra-data-root && echo x > .loftra-data-root",
         true, base + "/u", "u"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, filetest::Run("rm -rf " + filetest::Quote(base + "/home/.LoftraBackup")));
        const std::string out = filetest::Capture(
            "cd " + filetest::Quote(base + "/u") + " && " + c.setup + " && env -u LOFTRA_SYSTEM_BUNDLE " +
            (c.home ? "HOME=" + filetest::Quote(base + "/home") : std::string("-u HOME")) +
            " LOFTRA_PLACES_PRINT=1 ASAN_OPTIONS=detect_leaks=0 ./Loftra.app/Contents/MacOS/loftra-desk");
        const std::string app = base + "/u/Loftra.app";
        EXPECT_EQ(macos + "/loftra-desk\n" + c.root + "\n" + (c.root.empty() ? "" : c.root + "/data") + "\n" + app +
                      "\n" + app + "/Contents/Resources\n/opt/loftra-backup/Loftra.app\n",
                  out)
            << c.what;
        if (c.marked) {
            struct stat st;
            EXPECT_EQ(0, lstat((base + "/" + c.marked + "/.loftra-data-root").c_str(), &st)) << c.what;
        }
        if (c.root != base + "/u") {
            struct stat st;
            EXPECT_FALSE(lstat((base + "/u/.loftra-data-root").c_str(), &st) == 0 && S_ISREG(st.st_mode))
                << c.what << ": the user's folder was marked";
        }
    }
}
