// Selective-sync profiles: loading a profile folder, sets per user and view,
// hashes and digests checked against md5sum, descriptions to filter files,
// session profiles, and profiles that do not load.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ProfileManager.h"
#include "support/selsync_test_support.h"

namespace {

// Exercises ProfileManager from the outside: a test writes profile files or passes JSON, assigns
// them to users, views or sessions, copies out a set and checks which paths and sizes it excludes.
// The Add calls and Clear are made between GetProfileManagerLock and PutProfileManagerLock, while
// Initialize, LoadProfiles and the getters are called without that lock. Expected hashes come from
// the md5sum tool, so they do not depend on the code under test. The two texts below are the
// profiles most tests use.
const char kTmpProfile[] = "[File]\nblack_ext = \"tmp\"\n";
// Rules in two sections, so one profile can give -264 for anything under /Photos and -523 for a
// file above 100 bytes. Neither rule overlaps with kTmpProfile, which makes it clear which profile
// answered.
const char kPhotosProfile[] = "[Common]\nblack_dir_prefix = \"/Photos\"\n[File]\nmax_size = 100\n";

// Entry names in the order the file system lists them.
std::vector<std::string> ListingOrder(const std::string& folder) {
    // LoadProfiles numbers profiles in directory order, which is not sorted, so the test has to
    // read that order in the same way instead of assuming "a" comes before "b".
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Each test gets its own manager and folder. Members are destroyed in reverse order, so the folder
// goes first and the manager's destructor may find its files already gone.
class ProfileManagerTest : public ::testing::Test {
protected:
    ProfileManager manager;
    TempDir dir;
};

TEST_F(ProfileManagerTest, LoadsAFolderForOneUser) {
    std::string a = dir.Write("profiles/a", kTmpProfile);
    std::string b = dir.Write("profiles/b", kPhotosProfile);
    ASSERT_EQ(0, manager.LoadProfiles(7, ustring(dir.path() + "/profiles")));

    ProfileSet set;
    ASSERT_EQ(0, manager.GetUserProfileSet(7, set));
    ASSERT_EQ(2u, set.size());
    std::vector<std::string> order = ListingOrder(dir.path() + "/profiles");
    for (size_t i = 0; i < set.size(); ++i) {
        // Ids count from 0 in listing order, and profiles loaded from a folder have an empty name.
        EXPECT_EQ(i, set[i]->GetId());
        EXPECT_EQ("", set[i]->GetName());
        EXPECT_EQ(dir.path() + "/profiles/" + order[i], set[i]->GetPath());
        EXPECT_EQ(Md5sumOfFile(set[i]->GetPath()), set[i]->GetMd5());
    }
    // Failed lookups return -1 and leave the caller's set as it was. View 1 has none because
    // LoadProfiles assigned the folder to user 7 only.
    ProfileSet unchanged;
    EXPECT_EQ(-1, manager.GetViewProfileSet(1, unchanged));
    EXPECT_EQ(0u, unchanged.size());
    EXPECT_EQ(-1, manager.GetUserProfileSet(8, unchanged));

    // Every profile of the set is consulted.
    EXPECT_EQ(-518, set.TestFilePath("/a/b.tmp"));
    EXPECT_EQ(-264, set.TestFilePath("/Photos/x.jpg"));
    // The prefix rule ignores case and also matches the directory itself, not just what lies below
    // it.
    EXPECT_EQ(-264, set.TestDirectoryPath("/photos"));
    EXPECT_EQ(-523, set.TestFileSize(101));
    EXPECT_EQ(0, set.TestFullPathSize(5000));
    EXPECT_EQ(0, set.TestFilePath("/a/b.txt"));
    // A set without profiles excludes nothing.
    EXPECT_EQ(0, ProfileSet().TestFilePath("/a/b.tmp"));
}

TEST_F(ProfileManagerTest, LoadingAnotherFolderReplacesEverything) {
    dir.Write("one/a", kTmpProfile);
    dir.Write("two/a", kPhotosProfile);
    ASSERT_EQ(0, manager.LoadProfiles(7, ustring(dir.path() + "/one")));
    ProfileSet kept;
    ASSERT_EQ(0, manager.GetUserProfileSet(7, kept));
    // Loading for user 8 also removes user 7's profiles: a load replaces the whole table, not one
    // user's entry.
    ASSERT_EQ(0, manager.LoadProfiles(8, ustring(dir.path() + "/two")));
    ProfileSet set;
    EXPECT_EQ(-1, manager.GetUserProfileSet(7, set));
    EXPECT_EQ(0, manager.GetUserProfileSet(8, set));
    // A copied set keeps its profiles alive after the manager dropped them.
    EXPECT_EQ(-518, kept.TestFilePath("/x.tmp"));

    // An unreadable folder is reported before anything is replaced, so user 8 keeps its set.
    EXPECT_EQ(ProfileManager::kDirectoryUnreadable, manager.LoadProfiles(9, ustring(dir.path() + "/absent")));
    EXPECT_EQ(0, manager.GetUserProfileSet(8, set));  // old profiles stay
}

TEST_F(ProfileManagerTest, HashesAreSortedMd5sAndTheDigestMatchesMd5sum) {
    std::string a = dir.Write("p/a", kTmpProfile);
    std::string b = dir.Write("p/b", kPhotosProfile);
    std::string md5_a = Md5sumOfFile(a);
    std::string md5_b = Md5sumOfFile(b);
    // Md5sumOfFile returns "" when the tool fails; stopping here keeps the test from going on with
    // empty expected hashes.
    ASSERT_EQ(32u, md5_a.size());
    std::string expected_hash = std::min(md5_a, md5_b) + std::max(md5_a, md5_b);

    manager.GetProfileManagerLock();
    // Added in the order that puts the larger MD5 first.
    const std::vector<uint64_t> user7(1, 7), none;
    manager.AddProfileByFile(0, ustring("n"), ustring(md5_a > md5_b ? a : b), user7, none);
    manager.AddProfileByFile(1, ustring("n"), ustring(md5_a > md5_b ? b : a), user7, none);
    manager.PutProfileManagerLock();

    EXPECT_EQ(expected_hash, manager.GetHash(7));
    EXPECT_EQ("", manager.GetHash(8));
    // The digest is the MD5 of a text with three comma-separated parts: users, views, sessions.
    // With only user 7 present that is "7", the user's hash, then two commas. The text goes
    // through a file so that md5sum can hash it.
    EXPECT_EQ(Md5sumOfFile(dir.Write("digest-text", "7" + expected_hash + ",,")), manager.GetProfileDigest());
}

TEST_F(ProfileManagerTest, DigestCoversUsersViewsAndSessions) {
    std::string a = dir.Write("p/a", kTmpProfile);
    std::string b = dir.Write("p/b", kPhotosProfile);
    std::string md5_a = Md5sumOfFile(a);
    std::string md5_b = Md5sumOfFile(b);
    // With no profiles the digest text is the two separators, not an empty string.
    EXPECT_EQ(Md5sumOfFile(dir.Write("empty-digest", ",,")), manager.GetProfileDigest());

    manager.GetProfileManagerLock();
    // Profile a goes to users 12 and 3 and view 40; b goes to views 40 and 5 and, below, to
    // session 100. The ids are given out of order on purpose for the sorting check.
    manager.AddProfileByFile(0, ustring(""), ustring(a), {12, 3}, {40});
    manager.AddProfileByFile(1, ustring(""), ustring(b), {}, {40, 5});
    manager.AddSessionProfileByFile(2, ustring(""), ustring(b), "key", {100});
    manager.PutProfileManagerLock();

    std::string ab = std::min(md5_a, md5_b) + std::max(md5_a, md5_b);
    // Ids sort as numbers: 3 comes before 12 and 5 before 40, where a text sort would reverse both
    // pairs. View 40 has both profiles, so its hash is the two MD5s in sorted order. The session
    // key "key" is not part of the text.
    std::string text = "3" + md5_a + "12" + md5_a + "," + "5" + md5_b + "40" + ab + "," + "100" + md5_b;
    EXPECT_EQ(Md5sumOfFile(dir.Write("digest-text", text)), manager.GetProfileDigest());
}

TEST_F(ProfileManagerTest, DigestOfBinaryFileCoversEveryByte) {
    // The length is needed because construction from a plain C string would stop at the first NUL,
    // after 23 bytes. The 29 are those 23, the NUL, "tail" and the literal's own closing NUL.
    std::string content("[File]\nblack_ext = \"a\"\n\0tail", 29);
    std::string path = dir.Write("p/nul", content);
    Profile profile;
    profile.LoadFromFile(path);
    EXPECT_EQ(Md5sumOfFile(path), profile.GetMd5());
}

// A broken or unreadable profile is reported and excludes every path.
TEST_F(ProfileManagerTest, ProfileThatDoesNotLoadExcludesEverything) {
    dir.Write("p/good", kTmpProfile);
    std::string broken = dir.Write("p/broken", "[File]\nblack_ext = \"tmp\", \n[Common]\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ProfileManager::kProfileNotLoaded, manager.LoadProfiles(7, ustring(dir.path() + "/p")));
    std::string err = testing::internal::GetCapturedStderr();
    // The parser's own line, then the log line (the logger writes to standard
    // error until a program sets it up).
    EXPECT_THAT(err, ::testing::StartsWith("parser: LINE_NOT_EXPECTED at line 3\n"));
    EXPECT_THAT(err, ::testing::HasSubstr("[ERROR] profile-mgr.cpp("));
    EXPECT_THAT(err, ::testing::HasSubstr("/p/broken' does not load"));
    ProfileSet set;
    ASSERT_EQ(0, manager.GetUserProfileSet(7, set));
    // The error return does not mean that nothing was added: the broken profile stays in the set
    // beside the good one.
    ASSERT_EQ(2u, set.size());
    // The good profile would let this path through, so the -1 comes from the broken one.
    EXPECT_EQ(-1, set.TestFilePath("/a/b.txt"));
    EXPECT_EQ(-1, set.TestFileSize(1));
    // Its digest still follows the file, so a fixed file is noticed.
    for (size_t i = 0; i < set.size(); ++i) EXPECT_EQ(Md5sumOfFile(set[i]->GetPath()), set[i]->GetMd5());
}

TEST_F(ProfileManagerTest, DescriptionBecomesAFilterFile) {
    ASSERT_EQ(0, manager.Initialize(dir.path() + "/made", false));
    manager.GetProfileManagerLock();
    int rc = manager.AddProfileByContext(
        5, ustring("from json"),
        "{\"filtered_extensions\": [\"tmp\"], \"filtered_max_upload_size\": 1048576, \"ignored\": true,"
        " \"filtered_names\": [\"Thumbs.db\"], \"black_path_prefix_selective_sync\": [\"/Photos\"],"
        " \"filtered_max_name_length\": 200}",
        {7}, {});
    manager.PutProfileManagerLock();
    // Checked only after the lock is released, because a failing ASSERT leaves the test at once.
    ASSERT_EQ(0, rc);
    ProfileSet set;
    ASSERT_EQ(0, manager.GetUserProfileSet(7, set));
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ("from json", set[0]->GetName());
    EXPECT_EQ(5u, set[0]->GetId());
    // Only the parent folder is compared, since the file name is random.
    EXPECT_EQ(dir.path() + "/made", std::filesystem::path(set[0]->GetPath()).parent_path().string());
    // Shows how each key is translated: an extension becomes a suffix rule with a dot, "tmp" to
    // ".tmp"; names go to [File], path prefixes to [Common] as directory prefixes; the unknown key
    // "ignored" leaves no trace. A limit that is not given is written as 0, as max_path is here.
    EXPECT_EQ("[Version]\nmajor = 0\nminor = 0\n\n"
              "[Common]\nblack_dir_prefix = \"/Photos\"\nmax_length = 200\nmax_path = 0\n\n"
              "[File]\nblack_name = \"Thumbs.db\"\nblack_suffix = \".tmp\"\nmax_size = 1048576\n\n"
              "[Directory]\n\n[EA]\n\n",
              ReadWholeFile(set[0]->GetPath()));
    // -516 is the suffix rule's code, not the -518 of black_ext, because the extension was written
    // as a suffix.
    EXPECT_EQ(-516, set.TestFilePath("/a/b.TMP"));
    // One byte over the limit of 1048576.
    EXPECT_EQ(-523, set.TestFileSize(1048577));
}

TEST_F(ProfileManagerTest, BadDescriptionsAddNothing) {
    // With a valid folder set up, a refusal below can only come from the description itself.
    ASSERT_EQ(0, manager.Initialize(dir.path() + "/made", false));
    // A NUL inside a string would cut the rule short: "\u0000" as an extension
    // would exclude every name ending with a dot.
    const char* bad[] = {"{not json", "[1, 2]", "{\"filtered_names\": \"x\"}",
                         "{\"filtered_extensions\": [[\"x\"]]}", "{\"filtered_max_upload_size\": -1}",
                         "{\"filtered_max_name_length\": \"big\"}", "{\"filtered_extensions\": [\"\\u0000\"]}",
                         "{\"filtered_names\": [\"a\\u0000b\"]}",
                         "{\"black_path_prefix_selective_sync\": [\"/Photos\\u0000/x\"]}"};
    manager.GetProfileManagerLock();
    // EXPECT lets the loop go on after a failure, so the lock is still released below; the
    // streamed text names the description that was wrongly accepted.
    for (const char* json : bad) EXPECT_EQ(-1, manager.AddProfileByContext(1, ustring(""), json, {7}, {})) << json;
    manager.PutProfileManagerLock();
    ProfileSet set;
    // A refused description does not even create an empty set for user 7.
    EXPECT_EQ(-1, manager.GetUserProfileSet(7, set));
    // Nothing half-written stays behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/made"));
}

// The engine initialises the manager without a profile folder: a profile
// from a description then has nowhere to go, and must not land at the root.
TEST_F(ProfileManagerTest, DescriptionWithoutProfileFolderIsRefused) {
    std::vector<std::string> root_before = ListingOrder("/");
    // The two ways to have no folder: the empty string stands for Initialize called with "",
    // "unset" for a manager that was never initialised.
    for (const std::string& folder : {std::string(), std::string("unset")}) {
        ProfileManager fresh;
        if (folder.empty()) {
            ASSERT_EQ(0, fresh.Initialize("", false));
        }
        fresh.GetProfileManagerLock();
        EXPECT_EQ(-1, fresh.AddProfileByContext(1, ustring(""), "{\"filtered_names\": [\"x\"]}", {7}, {}));
        // "{}" is a valid description when a folder is set, so the missing folder is the reason
        // for this refusal.
        EXPECT_EQ(-1, fresh.AddSessionProfileByContext(2, ustring(""), "{}", "key", {3}));
        fresh.PutProfileManagerLock();
        ProfileSet set;
        EXPECT_EQ(-1, fresh.GetUserProfileSet(7, set));
        SessionProfileSet sessions;
        EXPECT_EQ(-1, fresh.GetSessionProfileSet(3, sessions));
    }
    // Other programs may come and go at the root; no filter file may.
    for (const std::string& name : ListingOrder("/")) {
        if (std::find(root_before.begin(), root_before.end(), name) != root_before.end()) continue;
        // Filter files written from descriptions begin with "[Version]". Searching backwards from
        // position 0 can match only at the very start of the text, so a result of 0 means the file
        // begins that way.
        EXPECT_NE(0u, ReadWholeFile("/" + name).rfind("[Version]\n", 0)) << "/" << name;
    }
}

// Files written from descriptions have random names nobody else knows: Clear
// removes them even when the manager keeps the files it was handed.
TEST_F(ProfileManagerTest, ClearRemovesFilesWrittenFromDescriptions) {
    const std::string made = dir.path() + "/made";
    ASSERT_EQ(0, manager.Initialize(made, false));
    // Lies outside the made folder and is added by path, so with the flag false Clear must leave
    // it alone.
    std::string handed = dir.Write("p/a", kTmpProfile);
    manager.GetProfileManagerLock();
    ASSERT_EQ(0, manager.AddProfileByContext(1, ustring(""), "{\"filtered_names\": [\"x\"]}", {7}, {}));
    ASSERT_EQ(0, manager.AddSessionProfileByContext(2, ustring(""), "{}", "key", {3}));
    ASSERT_EQ(0, manager.AddProfileByFile(3, ustring(""), ustring(handed), {7}, {}));
    manager.PutProfileManagerLock();
    // One file for the user profile and one for the session profile; the handed file is used where
    // it is, not copied here.
    EXPECT_EQ(2u, ListingOrder(made).size());

    ProfileSet kept;
    ASSERT_EQ(0, manager.GetUserProfileSet(7, kept));
    manager.GetProfileManagerLock();
    manager.Clear();
    manager.PutProfileManagerLock();
    EXPECT_TRUE(std::filesystem::is_empty(made));
    EXPECT_TRUE(std::filesystem::exists(handed));
    // A set copied before the clear still holds the rules it loaded.
    EXPECT_EQ(-517, kept.TestFilePath("/a/x"));

    // The same for a manager that goes away without a Clear.
    {
        // The inner scope runs the destructor, which must remove the written file just as Clear
        // does.
        ProfileManager other;
        ASSERT_EQ(0, other.Initialize(made, false));
        other.GetProfileManagerLock();
        ASSERT_EQ(0, other.AddProfileByContext(1, ustring(""), "{}", {7}, {}));
        other.PutProfileManagerLock();
        EXPECT_EQ(1u, ListingOrder(made).size());
    }
    EXPECT_TRUE(std::filesystem::is_empty(made));
}

TEST_F(ProfileManagerTest, SessionProfilesSkipTheirOwnKey) {
    std::string a = dir.Write("p/a", kTmpProfile);
    std::string b = dir.Write("p/b", kPhotosProfile);
    manager.GetProfileManagerLock();
    // The third text is the profile's own key. A query that passes the same key skips that
    // profile; the others in the session still apply.
    manager.AddSessionProfileByFile(0, ustring(""), ustring(a), "alpha", {3});
    manager.AddSessionProfileByFile(1, ustring(""), ustring(b), "beta", {3});
    manager.PutProfileManagerLock();
    SessionProfileSet set;
    ASSERT_EQ(0, manager.GetSessionProfileSet(3, set));
    // The failed lookup leaves the set from session 3 intact, as the size check below confirms.
    EXPECT_EQ(-1, manager.GetSessionProfileSet(4, set));
    ASSERT_EQ(2u, set.size());
    // "alpha" skips the .tmp profile, and the Photos profile has nothing against this path. "beta"
    // skips the Photos profile instead, so the .tmp rule applies; an empty key matches neither and
    // skips none.
    EXPECT_EQ(0, set.TestFilePath("alpha", "/x.tmp"));
    EXPECT_EQ(-518, set.TestFilePath("beta", "/x.tmp"));
    EXPECT_EQ(-518, set.TestFilePath("", "/x.tmp"));
    // The 100-byte limit belongs to "beta" and is skipped for it, so 1000 passes; for "alpha" the
    // same size is excluded.
    EXPECT_EQ(0, set.TestFileSize("beta", 1000));
    EXPECT_EQ(-523, set.TestFileSize("alpha", 1000));
    EXPECT_EQ(-264, set.TestDirectoryPath("alpha", "/Photos"));
    std::string md5_a = Md5sumOfFile(a), md5_b = Md5sumOfFile(b);
    // The set's hash covers all its profiles, whichever key is used in the queries.
    EXPECT_EQ(std::min(md5_a, md5_b) + std::max(md5_a, md5_b), set.GetHash());
}

TEST_F(ProfileManagerTest, ClearRemovesAddedFilesWhenAsked) {
    // With true, Clear also deletes files that were added by path, unlike the false used in the
    // other tests.
    ASSERT_EQ(0, manager.Initialize(dir.path() + "/made", true));
    std::string a = dir.Write("p/a", kTmpProfile);
    manager.GetProfileManagerLock();
    manager.AddProfileByFile(0, ustring(""), ustring(a), {7}, {});
    manager.Clear();
    manager.PutProfileManagerLock();
    EXPECT_FALSE(std::filesystem::exists(a));
    ProfileSet set;
    EXPECT_EQ(-1, manager.GetUserProfileSet(7, set));

    // The removal list keeps its entries: a file put back is removed again.
    dir.Write("p/a", kTmpProfile);
    manager.GetProfileManagerLock();
    manager.Clear();
    manager.PutProfileManagerLock();
    EXPECT_FALSE(std::filesystem::exists(a));
}

TEST(ProfileManagerInstance, IsOnePerProcess) {
    EXPECT_EQ(ProfileManager::GetInstance(), ProfileManager::GetInstance());
    // An empty folder is accepted here; only adding a profile from a description needs one.
    EXPECT_EQ(0, ProfileManager::GetInstance()->Initialize("", false));
}

}  // namespace
