// The system and common filter tests: their order, which list answers, and
// what each kind of context skips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "ProfileManager.h"
#include "filter-helper.h"
#include "lf_filter.h"
#include "remove_tree.h"

namespace {

// Checks which filter answers first for a path, and with which code, in the system, common and
// list-level tests of FilterHelper. The fixture prepares a white list, a session black list and
// one profile with overlapping rules, and Context bundles them with a path for the common test.
// The system test instead uses the shared black list of the same id, which it fills and clears
// itself. TempDir yields an empty string when no folder could be made, and SetUp stops on that.
std::string TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/filter-helper-XXXXXX";
    char* made = mkdtemp(&tmpl[0]);
    return made ? std::string(made) : std::string();
}

class FilterHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TempDir();
        ASSERT_FALSE(dir_.empty());
        root_ = dir_ + "/root";
        ASSERT_EQ(0, mkdir(root_.c_str(), 0700));
        ASSERT_EQ(0, white_.Load(ustring(Write("white.filter", "[File]\nwhite_ext = \"jpg\", \"txt\"\n"))));
        Filter* f = session_.GetFilter();
        session_.InsertFilter(&f->common, BlackList2::BLACK_DIR_PREFIX, ustring("/private"));
        // jpg is also on the white list above, so /a/b.jpg gets past the white list and shows the
        // black list answering on its own.
        session_.InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("jpg"));
        session_.ReturnFilter();
        profile_.reset(new Profile);
        ASSERT_EQ(0, profile_->LoadFromFile(Write("profile.filter", "[File]\nblack_name = \"secret.txt\"\n"
                                                                    "[Directory]\nblack_name = \"cache\"\n")));
        // Loading comes before release, which hands the profile over to the set and leaves
        // profile_ null; tests reach it through profiles_.
        profiles_.push_back(shared_pointer<Profile>(profile_.release()));
    }
    void TearDown() override {
        EXPECT_TRUE(testsupport::RemoveTree(dir_));
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // The path is appended to the root and to the remote prefix as it is, so it must start with a
    // slash.
    FilterContext Context(bool isDir, const std::string& path) {
        FilterContext ctx(isDir, ustring(path), ustring(root_ + path), ustring("/remote" + path), 4150);
        ctx.SetWhiteList(white_);
        ctx.SetBlackList(session_);
        ctx.SetProfileSet(profiles_);
        return ctx;
    }

    std::string dir_, root_;
    WhiteListCpp white_;
    BlackList2 session_;
    std::unique_ptr<Profile> profile_;
    ProfileSet profiles_;
};

TEST_F(FilterHelperTest, CommonTestAsksWhiteListThenBlackListThenProfiles) {
    struct Case {
        bool isDir;
        const char* path;
        int code;
    } cases[] = {
        {false, "/a/b.txt", 0},
        {false, "/a/b.doc", FilterHelper::kNotInWhiteList},
        // Rejected by both white and black list: the white list is asked first.
        {false, "/private/b.doc", FilterHelper::kNotInWhiteList},
        // The session's black list answers; the profile would reject too.
        {false, "/private/secret.txt", FILTER_COMMON_BLACK_DIR_PREFIX},
        {false, "/a/b.jpg", FILTER_FILE_BLACK_EXT},
        {false, "/a/secret.txt", FILTER_FILE_BLACK_NAME},
        // A folder never meets the white list.
        {true, "/a.doc", 0},
        {true, "/", 0},
        {true, "/private", FILTER_COMMON_BLACK_DIR_PREFIX},
        {true, "/a/cache", FILTER_DIRECTORY_BLACK_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FilterContext ctx = Context(c.isDir, c.path);
        EXPECT_EQ(c.code, FilterHelper::TestCommonFilter(ctx));
    }
}

// A white list that was never set rejects nothing, although .exe is missing from the fixture's
// one.
TEST_F(FilterHelperTest, ContextWithoutListsPassesCommonTest) {
    FilterContext ctx(false, ustring("/x.exe"), ustring(root_ + "/x.exe"), ustring("/r/x.exe"), 4150);
    EXPECT_EQ(0, FilterHelper::TestCommonFilter(ctx));
}

TEST_F(FilterHelperTest, SystemTestChecksLengthFirstThenValidNodeThenSystemList) {
    BlackList2* system = BlackList2::getInstance(4150, BlackList2::INSTANCE_EXACT);
    Filter* f = system->GetFilter();
    // The limit is the root's length plus 40. The over-long case has a full path of the root plus
    // a slash and 60 letters, 21 past the limit, while /.DS_Store adds only 10.
    system->InsertFilter(&f->common, BlackList2::MAX_PATH, uint64_t(root_.size() + 40));
    system->InsertFilter(&f->file, BlackList2::BLACK_NAME, ustring(".DS_Store"));
    system->ReturnFilter();

    const std::string longName(60, 'n');
    struct Case {
        const char* note;
        std::string path;
        std::string full;
        bool withWatch;
        int code;
    } cases[] = {
        {"plain file", "/doc.txt", root_ + "/doc.txt", true, 0},
        {"system name", "/.DS_Store", root_ + "/.DS_Store", true, FILTER_FILE_BLACK_NAME},
        // An over-long path fails before the valid-node test could.
        {"over-long", "/" + longName, root_ + "/" + longName, true, FILTER_COMMON_MAX_PATH},
        // A node on another device is not a valid node of the root.
        {"other device", "/self", "/proc/self", true, FilterHelper::kInvalidNode},
        // Without a local watch (the detector's context) there is no valid-node test.
        {"no watch", "/self", "/proc/self", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        FilterContext ctx(false, ustring(c.path), ustring(c.full), ustring("/r" + c.path), 4150);
        if (c.withWatch) ctx.SetLocalWatch(ustring(root_));
        EXPECT_EQ(c.code, FilterHelper::TestSystemFilter(ctx));
    }
    // The instance is shared beyond this test, so its rules are removed again; the loop uses
    // EXPECT, which does not leave the function, so this line is reached after a mismatch too.
    system->Clear();
}

TEST_F(FilterHelperTest, ListFamilyChecksPathLengthBeforePath) {
    Filter* f = session_.GetFilter();
    session_.InsertFilter(&f->common, BlackList2::MAX_PATH, uint64_t(20));
    session_.ReturnFilter();
    // The length is the caller's number, not measured from the path: /a.jpg has 6 characters but
    // 21 is passed. With a limit of 20, 21 fails on length, while 20 is still allowed and the
    // extension rule answers.
    EXPECT_EQ(FILTER_COMMON_MAX_PATH, FilterHelper::TestFile(session_, ustring("/a.jpg"), 21));
    EXPECT_EQ(FILTER_FILE_BLACK_EXT, FilterHelper::TestFile(session_, ustring("/a.jpg"), 20));
    EXPECT_EQ(0, FilterHelper::TestDirectory(session_, ustring("/a.jpg"), 20));
    EXPECT_EQ(FILTER_DIRECTORY_BLACK_NAME, FilterHelper::TestDirectoryRemote(profiles_, ustring("/x/cache"), 8));
    EXPECT_EQ(FILTER_FILE_BLACK_NAME, FilterHelper::TestFileRemote(profiles_, ustring("/secret.txt"), 11));
    // The root and an empty path pass the white list. The extension is that of the last part, so
    // /a.txt/b has none and fails, and TXT matches txt whatever the case.
    EXPECT_EQ(0, FilterHelper::TestFile(white_, ustring("/")));
    EXPECT_EQ(0, FilterHelper::TestFile(white_, ustring("")));
    EXPECT_EQ(-1, FilterHelper::TestFile(white_, ustring("/a.txt/b")));
    EXPECT_EQ(0, FilterHelper::TestFile(white_, ustring("/a/b.TXT")));
}

TEST_F(FilterHelperTest, NothingIsAnAliasHere) {
    EXPECT_EQ(0, FilterHelper::CheckFileByPlatform(ustring(root_)));
    // A path that does not exist also yields 0, not an error.
    EXPECT_EQ(0, FilterHelper::CheckFileByPlatform(ustring(root_ + "/missing")));
}

}  // namespace
