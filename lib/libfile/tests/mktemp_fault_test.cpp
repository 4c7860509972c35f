// FSMktemp when the mode of the new file cannot be set: the call fails and
// leaves no file behind. The kernel offers no portable way to make fchmod
// fail on a fresh file, so this test program puts its own fchmod in front of
// the C library's (the file library is linked statically into it) and fails
// it on demand; otherwise it passes the call through.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "FileOp.h"
#include "support/file_test_support.h"

namespace {
std::atomic<int> g_fchmod_error(0);
}

extern "C" int fchmod(int fd, mode_t mode) {
    const int err = g_fchmod_error.load();
    if (err != 0) {
        errno = err;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

namespace {

int EntriesIn(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) {
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    }
    closedir(d);
    return n;
}

TEST(FSMktemp, FailedModeChangeFailsAndRemovesTheFile) {
    filetest::TempDir t;
    ustring path("unchanged");
    g_fchmod_error = EIO;
    EXPECT_EQ(FSMktemp(t.path().c_str(), path), -1);
    g_fchmod_error = 0;
    EXPECT_EQ(path, ustring("unchanged"));
    EXPECT_EQ(EntriesIn(t.path()), 0);

    ASSERT_EQ(FSMktemp(t.path().c_str(), path), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(EntriesIn(t.path()), 1);
}

}  // namespace
