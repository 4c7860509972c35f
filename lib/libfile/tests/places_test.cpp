// The data root and the installed bundle, as the desktop programs ask them.
#include "Places.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
        {"rel/Loftra.app/Contents/MacOS/x", "rel"},
        {"x", "../../.."},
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
