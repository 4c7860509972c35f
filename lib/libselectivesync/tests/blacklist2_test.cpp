// BlackList2, the system filter table, the extension-list wrappers and
// shared_pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "shared_pointer.h"
#include "support/selsync_test_support.h"

namespace {

// Checks observable results of BlackList2, the extension lists and shared_pointer. Rule tests edit
// a Filter between GetFilter and ReturnFilter and query the list only after the return. Load tests
// write small filter files into a TempDir and expect 0 when nothing excludes the item, or a
// negative code naming the rule that did. The version lookups here compare instance pointers kept
// across calls, so an entry registered earlier in the process between 0 and 4149 would change the
// answers. The pointer tests at the end count live objects.
TEST(SystemFilters, NewestNotNewerThanTheServerVersion) {
    // Only an entry 4150 so far: a request for 100 creates an empty version 0.
    BlackList2* v4150 = BlackList2::getInstance(4150, BlackList2::INSTANCE_EXACT);
    BlackList2* v0 = BlackList2::getInstance(100, 0);
    EXPECT_NE(v0, v4150);
    EXPECT_EQ(v0, BlackList2::getInstance(0, BlackList2::INSTANCE_EXACT));

    EXPECT_EQ(v0, BlackList2::getInstance(4149, 0));
    EXPECT_EQ(v4150, BlackList2::getInstance(4150, 0));
    EXPECT_EQ(v4150, BlackList2::getInstance(9000, 0));
    EXPECT_EQ(v0, BlackList2::getInstance(-5, 0));
    EXPECT_EQ(v4150, BlackList2::getInstance(4150, 3));  // only the lowest bit counts
}

TEST(BlackList2Rules, InsertIsCaseFoldedRemoveIsExact) {
    BlackList2 bl;
    Filter* f = bl.GetFilter();
    EXPECT_EQ(0, bl.InsertFilter(&f->file, BlackList2::BLACK_NAME, ustring("thumbs.DB")));
    // The same name in another case is accepted with 0 but not stored twice: the count stays 1 and
    // the first spelling, "thumbs.DB", is the one kept.
    EXPECT_EQ(0, bl.InsertFilter(&f->file, BlackList2::BLACK_NAME, ustring("Thumbs.db")));
    EXPECT_EQ(1u, f->file.black_name.count);
    // Removing a spelling that is not stored also returns 0, so only the count tells whether
    // something was removed.
    EXPECT_EQ(0, bl.RemoveFilter(&f->file, BlackList2::BLACK_NAME, ustring("THUMBS.DB")));
    EXPECT_EQ(1u, f->file.black_name.count);
    EXPECT_EQ(0, bl.RemoveFilter(&f->file, BlackList2::BLACK_NAME, ustring("thumbs.DB")));
    EXPECT_EQ(0u, f->file.black_name.count);
    bl.ReturnFilter();
}

TEST(BlackList2Rules, EachSectionTakesOnlyItsKeys) {
    struct Case {
        int section;  // 1 Common, 2 File, 3 Directory
        int key;
        // Expected return of InsertFilter with a ustring: 0 when the section accepts the key, -1
        // when it refuses it.
        int insert_text;
        // Expected return of InsertFilter with a uint64_t. In this table only Common keys 7 and 8
        // and File key 9 take a number.
        int insert_value;
        // Expected return of RemoveFilter. Key 0 can be inserted as text but not removed.
        int remove;
    };
    // -2 marks an overload that does not exist for the section.
    const Case cases[] = {
        {1, 0, 0, -1, -1}, {1, 1, 0, -1, 0},  {1, 2, 0, -1, 0},  {1, 3, 0, -1, 0},  {1, 4, -1, -1, -1},
        {1, 5, -1, -1, -1}, {1, 6, 0, -1, 0}, {1, 7, -1, 0, -1}, {1, 8, -1, 0, -1}, {1, 9, -1, -1, -1},
        {2, 0, 0, -1, -1}, {2, 1, 0, -1, 0},  {2, 2, 0, -1, 0},  {2, 3, 0, -1, 0},  {2, 4, 0, -1, 0},
        {2, 5, 0, -1, 0},  {2, 6, -1, -1, -1}, {2, 7, -1, -1, -1}, {2, 8, -1, -1, -1}, {2, 9, -1, 0, -1},
        {3, 0, 0, -2, -2}, {3, 1, 0, -2, -2}, {3, 2, 0, -2, -2}, {3, 3, 0, -2, -2}, {3, 4, -1, -2, -2},
        {3, 5, -1, -2, -2}, {3, 6, -1, -2, -2}, {3, 7, -1, -2, -2}, {3, 9, -1, -2, -2},
    };
    for (const Case& c : cases) {
        // A fresh list per row, so a rule inserted for one key cannot affect the result of the
        // next.
        BlackList2 bl;
        Filter* f = bl.GetFilter();
        auto key = static_cast<BlackList2::FilterKey>(c.key);
        const ustring text("x");
        // Every row runs through the same few checks, so the trace is what tells which section and
        // key failed.
        SCOPED_TRACE("section " + std::to_string(c.section) + " key " + std::to_string(c.key));
        if (c.section == 1) {
            EXPECT_EQ(c.insert_text, bl.InsertFilter(&f->common, key, text));
            EXPECT_EQ(c.insert_value, bl.InsertFilter(&f->common, key, uint64_t(5)));
            // A 0 here shows that the key is accepted, not that "x" was present, because removing
            // an absent text returns 0 as well.
            EXPECT_EQ(c.remove, bl.RemoveFilter(&f->common, key, text));
        } else if (c.section == 2) {
            EXPECT_EQ(c.insert_text, bl.InsertFilter(&f->file, key, text));
            EXPECT_EQ(c.insert_value, bl.InsertFilter(&f->file, key, uint64_t(5)));
            EXPECT_EQ(c.remove, bl.RemoveFilter(&f->file, key, text));
        } else {
            // Directory rows check text insertion only; their -2 columns are never read.
            EXPECT_EQ(c.insert_text, bl.InsertFilter(&f->directory, key, text));
        }
        bl.ReturnFilter();
    }
}

// An empty prefix is a prefix of every path, so storing it would exclude everything. The insert
// must fail with -1, leave the count at 0 and let "/a/b" pass.
TEST(BlackList2Rules, EmptySetTextIsRefused) {
    BlackList2 bl;
    Filter* f = bl.GetFilter();
    EXPECT_EQ(-1, bl.InsertFilter(&f->common, BlackList2::BLACK_PREFIX, ustring("")));
    EXPECT_EQ(0u, f->common.black_prefix.count);
    bl.ReturnFilter();
    EXPECT_EQ(0, bl.TestFilePath(ustring("/a/b")));
}

TEST(BlackList2Rules, BuiltFilterWritesAndLoadsBack) {
    TempDir dir;
    BlackList2 bl;
    Filter* f = bl.GetFilter();
    // The version section has its own overload taking major and minor, read back below through
    // GetMajorVersion and GetMinorVersion.
    bl.InsertFilter(&f->version, 1, 1);
    bl.InsertFilter(&f->common, BlackList2::BLACK_DIR_PREFIX, ustring("/Photos"));
    bl.InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("tmp"));
    bl.InsertFilter(&f->file, BlackList2::MAX_SIZE, uint64_t(1000));
    bl.InsertFilter(&f->directory, BlackList2::BLACK_NAME, ustring(".git"));
    bl.ReturnFilter();
    std::string path = dir.path() + "/blacklist.filter";
    ASSERT_EQ(0, bl.Write(ustring(path)));

    BlackList2 back;
    ASSERT_EQ(0, back.Load(ustring(path)));
    EXPECT_EQ(1, back.GetMajorVersion());
    EXPECT_EQ(1, back.GetMinorVersion());
    // Each code identifies the rule that matched: -264 the Common directory prefix, -518 the File
    // extension, -773 the Directory name and -523 the File size limit. The extension matches "TMP"
    // although "tmp" was stored.
    EXPECT_EQ(-264, back.TestFilePath(ustring("/Photos/a.jpg")));
    EXPECT_EQ(-518, back.TestFilePath(ustring("/a/b.TMP")));
    EXPECT_EQ(-773, back.TestDirectoryPath(ustring("/src/.git")));
    EXPECT_EQ(-523, back.TestFileSize(1001));
    // No path length limit was inserted, so even 100000 passes.
    EXPECT_EQ(0, back.TestFullPathSize(100000));
    EXPECT_EQ(0, back.TestFilePath(ustring("/a/b.txt")));
}

// A filter that failed to load must not let excluded files through.
TEST(BlackList2Load, FailedLoadExcludesEverythingUntilReloadedOrCleared) {
    TempDir dir;
    BlackList2 bl;
    const std::string good = dir.Write("good.filter", "[File]\nblack_ext = \"tmp\"\n");
    ASSERT_EQ(0, bl.Load(ustring(good)));
    EXPECT_EQ(0, bl.TestFilePath(ustring("/a/b.txt")));

    const std::string broken = dir.Write("broken.filter", "[File]\nblack_ext = \"tmp\n");
    testing::internal::CaptureStderr();
    // Two ways to fail: the missing file prints nothing, the unclosed quote prints one parser
    // line. The exact comparison after the loop therefore expects a single line for both loads.
    const std::string sources[] = {dir.path() + "/missing.filter", broken};
    for (const std::string& source : sources) {
        EXPECT_EQ(-1, bl.Load(ustring(source)));
        EXPECT_TRUE(bl.LoadFailed());
        EXPECT_EQ(-1, bl.TestFilePath(ustring("/a/b.txt")));
        EXPECT_EQ(-1, bl.TestDirectoryPath(ustring("/a")));
        EXPECT_EQ(-1, bl.TestFileSize(1));
        EXPECT_EQ(-1, bl.TestFullPathSize(1));
        // The failed state must travel with a copy, otherwise copying a list that did not load
        // would yield one that lets everything through.
        BlackList2 copy(bl);
        EXPECT_EQ(-1, copy.TestFilePath(ustring("/a/b.txt")));
    }
    EXPECT_EQ("parser: VALUE_STRING_MISSING_RIGHT_QUOTE at line 2\n", testing::internal::GetCapturedStderr());

    ASSERT_EQ(0, bl.Load(ustring(good)));
    EXPECT_FALSE(bl.LoadFailed());
    EXPECT_EQ(-518, bl.TestFilePath(ustring("/a/b.tmp")));
    // Puts the list back into the failed state, so the 0 below shows that Clear drops both that
    // state and the old "tmp" rule.
    bl.Load(ustring(broken + ".absent"));
    bl.Clear();
    EXPECT_EQ(0, bl.TestFilePath(ustring("/a/b.tmp")));
}

TEST(BlackList2Copy, DeepCopiesAndSelfAssignment) {
    BlackList2 a;
    Filter* f = a.GetFilter();
    a.InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("tmp"));
    a.ReturnFilter();
    BlackList2 b(a);
    BlackList2 c;
    c = a;
    // Assigning through a reference to c makes the next line a self-assignment, which must leave
    // the rules in place.
    BlackList2& same = c;
    c = same;
    // Changing a after the copies were made shows whether they share storage: a stops excluding
    // .tmp while b and c still do.
    f = a.GetFilter();
    a.RemoveFilter(&f->file, BlackList2::BLACK_EXT, ustring("tmp"));
    a.ReturnFilter();
    EXPECT_EQ(0, a.TestFilePath(ustring("/x.tmp")));
    EXPECT_EQ(-518, b.TestFilePath(ustring("/x.tmp")));
    EXPECT_EQ(-518, c.TestFilePath(ustring("/x.tmp")));

    // Destroy empties the list but leaves the object usable: it excludes nothing and takes new
    // rules.
    c.Destroy();
    EXPECT_EQ(0, c.TestFilePath(ustring("/x.tmp")));
    f = c.GetFilter();
    EXPECT_EQ(0, c.InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("bak")));
    c.ReturnFilter();
    EXPECT_EQ(-518, c.TestFilePath(ustring("/x.bak")));
}

TEST(BlackList2Threads, ConcurrentTestsAndReloads) {
    TempDir dir;
    const std::string path = dir.Write("f.filter", "[File]\nblack_ext = \"tmp\"\n");
    BlackList2 bl;
    ASSERT_EQ(0, bl.Load(ustring(path)));
    // Workers only raise this flag; the main thread checks it after joining them. The file
    // reloaded is the same each time, so -518 is the one right answer at any moment.
    std::atomic<bool> wrong(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (bl.TestFilePath(ustring("/a/b.tmp")) != -518) wrong = true;
            }
        });
    }
    for (int i = 0; i < 50; ++i) ASSERT_EQ(0, bl.Load(ustring(path)));
    for (std::thread& t : threads) t.join();
    // Between Load's emptying and reading another thread may see an empty
    // filter only if the lock were missing.
    EXPECT_FALSE(wrong);
}

TEST(ExtensionListWrappers, LoadTestAndEmptyLists) {
    TempDir dir;
    WhiteListCpp white;
    EXPECT_EQ(-1, white.Test(ustring("a.jpg")));  // an empty white list accepts nothing
    ASSERT_EQ(0, white.Load(ustring(dir.Write("w.filter", "[File]\nwhite_ext = \"jpg\", \"png\"\n"))));
    EXPECT_EQ(0, white.Test(ustring("IMG.JPG")));
    EXPECT_EQ(-1, white.Test(ustring("doc.pdf")));
    EXPECT_EQ(2u, white.GetWhiteList()->white_ext.count);
    // A failed load does not keep the old entries in effect: IMG.JPG, accepted before, is now
    // refused.
    EXPECT_EQ(-1, white.Load(ustring(dir.path() + "/missing")));
    EXPECT_EQ(-1, white.Test(ustring("IMG.JPG")));

    ForceHashCheckListCpp force;
    // Test on this list has three results: 1 for a listed extension, 0 for one not listed, -1 for
    // an empty name.
    EXPECT_EQ(0, force.Test(ustring("a.psd")));
    EXPECT_EQ(-1, force.Test(ustring("")));
    ASSERT_EQ(0, force.Load(ustring(dir.Write("h.filter", "[File]\nforce_hash_ext = \"psd\"\n"))));
    EXPECT_EQ(1, force.Test(ustring("a.PSD")));
    EXPECT_EQ(0, force.Test(ustring("a.txt")));
    force.Clear();
    EXPECT_EQ(0, force.Test(ustring("a.psd")));
}

// ---- shared_pointer ----

struct Counted {
    // Objects constructed minus objects destroyed. Each pointer test must end with 0; a leaked
    // object would leave it higher.
    static std::atomic<int> alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
std::atomic<int> Counted::alive(0);

TEST(SharedPointer, CountsAndDeletesWithTheLastHandle) {
    Counted* raw = new Counted();
    {
        shared_pointer<Counted> a(raw);
        EXPECT_EQ(1, a.use_count());
        shared_pointer<Counted> b(a);
        shared_pointer<Counted> c;
        c = b;
        EXPECT_EQ(3, a.use_count());
        // Without the early return for the same object, a would start a second block for raw, and
        // both blocks would end up deleting it.
        a = raw;  // the object it already holds: nothing happens
        EXPECT_EQ(3, a.use_count());
        // The count for raw falls from 3 to 2 (b and c), and the new object starts at 1, so two
        // objects are alive.
        a = new Counted();  // drops one reference, takes a fresh block
        EXPECT_EQ(1, a.use_count());
        EXPECT_EQ(2, b.use_count());
        EXPECT_EQ(2, Counted::alive);
        b.dereference();
        EXPECT_EQ(nullptr, b.get());
        EXPECT_EQ(1, c.use_count());
        shared_pointer<Counted>& alias = c;
        c = alias;
        EXPECT_EQ(1, c.use_count());
        EXPECT_EQ(raw, c.get());
    }
    // Leaving the scope drops c, the last handle to raw, and a, the only handle to the second
    // object.
    EXPECT_EQ(0, Counted::alive);
}

TEST(SharedPointer, CopiesFromManyThreads) {
    shared_pointer<Counted> root(new Counted());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing root by value gives each thread its own handle, so the count can reach 1 + 4 +
        // 4 * 1000 = 4005. When the vector grows it moves its handles, as the move constructor is
        // noexcept, and moving leaves the count alone.
        threads.emplace_back([root] {
            std::vector<shared_pointer<Counted>> copies;
            for (int i = 0; i < 1000; ++i) copies.push_back(root);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, root.use_count());
    // The constructor from a raw pointer is explicit, so nullptr selects operator=(T*), which
    // drops the last reference and stores nothing.
    root = nullptr;
    EXPECT_EQ(0, Counted::alive);
}

}  // namespace
