// The data root and the installed bundle, as the desktop programs ask them.
#include "Places.h"

#include <gtest/gtest.h>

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
