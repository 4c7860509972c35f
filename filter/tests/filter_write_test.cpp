// Writing filter files: the whole file or nothing. A failed write leaves the
// old file as it was, reports -1, and leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "lf_filter.h"
#include "support/filter_test_support.h"

namespace {

// Exercises filter_write through real files in a fresh temporary folder per test. The success
// cases compare the file with PrintFilter's text and, in one case, read it back into a second
// filter. The failure cases provoke an error and then check the return value together with what is
// left on disk. Listing returns sorted names because directory iteration has no fixed order, so
// comparing it with a one-element vector also proves that no temporary file stayed behind.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A failed ASSERT_EQ here returns from FillRules only; the calling test is marked failed but runs
// on.
void FillRules(Filter* f, int count) {
    f->version.major = 1;
    f->version.minor = 1;
    for (int i = 0; i < count; ++i) {
        std::string name = "rule-name-number-" + std::to_string(i);
        ASSERT_EQ(0, vt_string_set_insert(&f->file.black_name, name.c_str()));
    }
}

TEST(FilterWrite, WritesWhatReadsBack) {
    TempDir dir;
    ScopedFilter sf;
    FillRules(&sf.f, 12);
    sf.f.file.max_size = 77;
    std::string path = dir.path() + "/blacklist.filter";
    ASSERT_EQ(0, filter_write(&sf.f, path.c_str()));
    EXPECT_EQ(PrintFilter(sf.f), ReadWholeFile(path));
    ScopedFilter back;
    ASSERT_EQ(0, filter_read(&back.f, path.c_str()));
    EXPECT_EQ(12u, back.f.file.black_name.count);
    EXPECT_EQ(77u, back.f.file.max_size);
    EXPECT_EQ(std::vector<std::string>{"blacklist.filter"}, Listing(dir.path()));
}

TEST(FilterWrite, ReplacingKeepsTheOldPermissions) {
    TempDir dir;
    std::string path = dir.Write("whitelist.filter", "old");
    // chmod ignores the umask, so the old file has exactly 0640 whatever environment the tests run
    // in.
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    ScopedFilter sf;
    ASSERT_EQ(0, filter_write(&sf.f, path.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask drops the file type bits, which st_mode also carries.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(PrintFilter(sf.f), ReadWholeFile(path));
}

TEST(FilterWrite, MissingFolderIsAnError) {
    TempDir dir;
    ScopedFilter sf;
    EXPECT_EQ(-1, filter_write(&sf.f, (dir.path() + "/absent/x.filter").c_str()));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, filter_write(&sf.f, ""));
}

TEST(FilterWrite, FailedRenameLeavesTargetAndNoTemporaryFile) {
    TempDir dir;
    // A folder with something in it cannot be replaced by renaming a file onto it, so this target
    // makes the last step of the write fail.
    std::filesystem::create_directory(dir.path() + "/busy.filter");
    dir.Write("busy.filter/inside", "keep");
    ScopedFilter sf;
    EXPECT_EQ(-1, filter_write(&sf.f, (dir.path() + "/busy.filter").c_str()));
    EXPECT_EQ(std::vector<std::string>{"busy.filter"}, Listing(dir.path()));
    EXPECT_EQ("keep", ReadWholeFile(dir.path() + "/busy.filter/inside"));
}

// A file-size limit makes the writes fail after the file was opened, the way a
// full disk would.
TEST(FilterWrite, FailedWriteIsReportedAndTheOldFileSurvives) {
    TempDir dir;
    const std::string old_text = "[Version]\nmajor = 1\nminor = 1\n\n[File]\nblack_ext = \"tmp\"\n";
    std::string path = dir.Write("blacklist.filter", old_text);
    ScopedFilter sf;
    FillRules(&sf.f, 2000);  // far more than the limit below

    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit returns EFBIG instead.
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit drops, so it can be raised again afterwards. The 2000 names have at
    // least 18 characters each, over 36000 bytes against 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int rc = filter_write(&sf.f, path.c_str());
    // Taken at once, since the restoring calls below may change errno.
    int err = errno;
    // Limit and handler are restored before the first check, so a failing check cannot leave them
    // in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(-1, rc);
    EXPECT_EQ(EFBIG, err);
    EXPECT_EQ(old_text, ReadWholeFile(path));
    EXPECT_EQ(std::vector<std::string>{"blacklist.filter"}, Listing(dir.path()));
}

}  // namespace
