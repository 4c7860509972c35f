// The file list: the name pool's blocks, the adders' results and clashes, and
// the reverse walk order (children before their folder, descending names).
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "FileList.h"

namespace {

// Renders each entry as its path plus a mark for its type: 1 gives "(d)", 2 gives "(l)" and a file
// gets none. One string vector then checks order, paths and types together. The root itself is not
// yielded, so an empty list gives an empty vector.
std::vector<std::string> walk(const FileList& list)
{
    std::vector<std::string> out;
    for (FileList::reverse_iterator it = list.rbegin(); it != list.rend(); ++it)
        out.push_back(std::string(it.path().c_str()) + (it.type() == 1 ? "(d)" : it.type() == 2 ? "(l)" : ""));
    return out;
}

struct WalkCase {
    const char* name;
    std::function<void(FileList&)> build;
    std::vector<std::string> expected;
};

TEST(FileListWalk, OrderTable)
{
    const std::vector<WalkCase> cases = {
        {"empty", [](FileList&) {}, {}},
        {"folder then files by path",
         [](FileList& l) {
             // Paths without a leading "/" start at the root too: "a" comes back as "/a".
             l.AddDirectory("a", 1, "");
             l.AddFile("a/x", 1, 2, "");
             l.AddFile("b", 1, 2, "");
         },
         {"/b", "/a/x", "/a(d)"}},
        {"files and a folder in the root",
         [](FileList& l) {
             // The overload with a number first takes the parent folder's number; 0 is the root.
             l.AddFile(0, "x", 0, 0, "");
             l.AddFile(0, "y", 0, 0, "");
             l.AddDirectory(0, "z", 0, "");
         },
         {"/z(d)", "/y", "/x"}},
        {"folder content before the folder",
         [](FileList& l) {
             // The returned number stands for the new folder, here 1, and serves as the parent of
             // "d".
             int c = l.AddDirectory(0, "c", 0, "");
             l.AddFile(c, "d", 0, 0, "");
             l.AddFile(0, "e", 0, 0, "");
         },
         {"/e", "/c/d", "/c(d)"}},
        {"deep, links, empty folders and byte order",
         [](FileList& l) {
             // Adding the file makes the folders /p, /p/q and /p/q/r on the way, so they appear in
             // the walk without an add of their own.
             l.AddFile("/p/q/r/f", 0, 0, "");
             l.AddSymbolicLink("/p/q/L", 0, 0, "");
             l.AddDirectory("/p/Q", 0, "");
             l.AddDirectory("/p/q/s", 0, "");
             // Bytes compare as unsigned: 0xc3 is above 'p' (0x70), so this name comes first in
             // the descending walk. As a signed char it would be negative and come last. In the
             // same way "q" (0x71) is walked before "Q" (0x51).
             l.AddFile("/\xc3\xa9", 0, 0, "");
         },
         {"/\xc3\xa9", "/p/q/s(d)", "/p/q/r/f", "/p/q/r(d)", "/p/q/L(l)", "/p/q(d)", "/p/Q(d)", "/p(d)"}},
    };
    for (const WalkCase& c : cases) {
        // The pool is declared before the list and so is destroyed after it. A new pair for each
        // case keeps names and folder numbers from carrying over.
        StringBuffer pool;
        FileList list(pool);
        c.build(list);
        EXPECT_EQ(walk(list), c.expected) << c.name;
    }
}

TEST(FileListWalk, EntriesCarryTheirAttributes)
{
    StringBuffer pool;
    FileList list(pool);
    ASSERT_EQ(list.AddFile("/d/f", 7, 1234, "abc"), 0);
    // /d already exists, made by the file's path, so this returns 0 for no new folder and only
    // sets its attribute. The size 55 passed here reads back as 0 below.
    ASSERT_EQ(list.AddDirectory("/d", FileList::Attribute(9, 55, "h")), 0);
    FileList::reverse_iterator it = list.rbegin();
    EXPECT_EQ(it.path(), ustring("/d/f"));
    EXPECT_EQ(it.attribute().mtime, 7u);
    EXPECT_EQ(it.attribute().size, 1234u);
    EXPECT_EQ(it.attribute().hash, ustring("abc"));
    ++it;
    EXPECT_EQ(it.path(), ustring("/d"));
    EXPECT_EQ(it.type(), 1);
    EXPECT_EQ(it.attribute().mtime, 9u);
    EXPECT_EQ(it.attribute().size, 0u) << "a folder's size is forced to 0";
    ++it;
    EXPECT_TRUE(it == list.rend());
    ++it;  // stepping on the end does nothing
    EXPECT_TRUE(it == list.rend());
    // The end position can still be asked for its type, and answers -1.
    EXPECT_EQ(list.rend().type(), -1);
}

TEST(FileListAdd, ResultsAndClashes)
{
    StringBuffer pool;
    FileList list(pool);
    // The root counts as a folder, so the next one gets number 1.
    EXPECT_EQ(list.GetDirectoryCount(), 1);
    EXPECT_EQ(list.AddDirectory(0, "a", 0, ""), 1);
    EXPECT_EQ(list.AddDirectory(0, "b", 0, ""), 2);
    EXPECT_EQ(list.AddDirectory(0, "a", 0, ""), -1) << "folder against folder";
    EXPECT_EQ(list.AddFile(0, "f", 1, 10, "first"), 0);
    EXPECT_EQ(list.AddFile(0, "f", 2, 20, "second"), -1) << "file against file";
    EXPECT_EQ(list.AddSymbolicLink(0, "a", 0, 0, ""), -1) << "link against folder";
    EXPECT_EQ(list.AddDirectory(0, "f", 0, ""), -1) << "folder against file";
    EXPECT_EQ(list.AddFile("/f/x", 0, 0, ""), -1) << "a component names a file";
    // A parent of -1 is refused with -1, so the result of a failed AddDirectory can be passed on.
    // A number past the last folder, such as 99, throws instead.
    EXPECT_EQ(list.AddFile(-1, "g", 0, 0, ""), -1);
    EXPECT_EQ(list.AddDirectory(-1, "g", 0, ""), -1);
    EXPECT_THROW(list.AddFile(99, "g", 0, 0, ""), std::out_of_range);
    EXPECT_EQ(list.AddFile("a/", 0, 0, ""), -1) << "a file path ending in /";
    EXPECT_EQ(walk(list).front(), "/f");
    EXPECT_EQ(list.rbegin().attribute().hash, ustring("first")) << "the first file stays";

    // By path, the result is how many folders were made, not a number to use as a parent: x and y
    // give 2.
    EXPECT_EQ(list.AddDirectory("x/y", 0, ""), 2);
    EXPECT_EQ(list.AddDirectory("x//y/", 5, "h"), 0) << "existing: only the attribute is replaced";
    // Numbers follow creation: root 0, a 1, b 2, x 3, y 4. The refused adds used none up.
    EXPECT_EQ(list.GetDirectory(4)->attribute.mtime, 5u);
    EXPECT_EQ(list.AddDirectory("/", 3, ""), 0);
    EXPECT_EQ(list.GetRoot()->attribute.mtime, 3u);

    // Folders made on the way stay when the file itself clashes.
    EXPECT_EQ(list.AddFile("m/n/f", 0, 0, ""), 0);
    // The std::string on the right makes this compare text; two c_str() pointers would compare
    // addresses.
    EXPECT_EQ(list.GetDirectory(5)->name.c_str(), std::string("m"));
    EXPECT_EQ(list.GetDirectory(6)->name.c_str(), std::string("n"));
    // Clashes are per folder: "n" is a folder in m, yet a file in k may have that name.
    EXPECT_EQ(list.AddFile("k/n", 0, 0, ""), 0);
    EXPECT_EQ(list.AddFile("k/n/z", 0, 0, ""), -1);
}

TEST(FileListAdd, LongComponentsAndPaths)
{
    StringBuffer pool;
    FileList list(pool);
    const std::string longName(1500, 'c');
    // A component over 1023 bytes is cut into nested folders: 1500 gives 1023 + 477, hence two
    // folders made.
    EXPECT_EQ(list.AddDirectory(longName.c_str(), 0, ""), 2);
    EXPECT_EQ(std::strlen(list.GetDirectory(1)->name.c_str()), 1023u);
    EXPECT_EQ(std::strlen(list.GetDirectory(2)->name.c_str()), 477u);

    // File paths of 4096 bytes or more are refused, not cut into another path.
    std::string p4095 = "/" + std::string(1000, 'a') + "/" + std::string(1000, 'b') + "/" + std::string(1000, 'c') +
                        "/" + std::string(1091, 'd');
    // Four slashes, three names of 1000 and one of 1091 make 4095, the longest path accepted. One
    // more byte is refused below.
    ASSERT_EQ(p4095.size(), 4095u);
    EXPECT_EQ(list.AddFile(p4095.c_str(), 0, 0, ""), 0);
    // Taken after the accepted add, so its folders are in the count and later growth could only
    // come from a refused path.
    const int folders = list.GetDirectoryCount();
    std::string p4096 = p4095 + "e";
    EXPECT_EQ(list.AddFile(p4096.c_str(), 0, 0, ""), -1);
    EXPECT_EQ(list.AddSymbolicLink((p4096 + std::string(10000, 'x')).c_str(), 0, 0, ""), -1);
    EXPECT_EQ(list.AddFile("", 0, 0, ""), -1);
    EXPECT_EQ(list.GetDirectoryCount(), folders) << "a refused path adds no folder";
    bool seen = false;
    for (FileList::reverse_iterator it = list.rbegin(); it != list.rend(); ++it)
        seen |= it.path().length() > 4095;
    EXPECT_FALSE(seen);
}

// Names arriving in byte order take a quick path at the end of each set;
// any order must still find clashes and keep one copy of each name.
TEST(FileListAdd, ClashesAreFoundInAnyOrder)
{
    StringBuffer pool;
    FileList list(pool);
    // b, d, f arrive ascending, a, c and e then land before names already stored, and g goes at
    // the end again.
    for (const char* name : {"b", "d", "f", "a", "c", "e", "g"})
        EXPECT_EQ(list.AddFile(0, name, 0, 0, ""), 0) << name;
    for (const char* name : {"a", "d", "g", "b"})
        EXPECT_EQ(list.AddFile(0, name, 0, 0, ""), -1) << name << " again";
    EXPECT_EQ(walk(list), (std::vector<std::string>{"/g", "/f", "/e", "/d", "/c", "/b", "/a"}));

    // The pool shares an earlier name even after a later one was stored.
    StringBuffer::String last, again;
    // Storing "zz" first means "b" is not the latest name, so finding it takes more than a look at
    // the last insert.
    ASSERT_EQ(pool.insert("zz", last), 0);
    const uint32_t used = pool.blockUsed(0);
    ASSERT_EQ(pool.insert("b", again), 0);
    // The files are sorted ascending, so the second is "b". Equal addresses, with blockUsed
    // unchanged, show that no second copy was made.
    EXPECT_EQ(again.c_str(), std::next(list.GetRoot()->files.begin())->name.c_str());
    EXPECT_EQ(pool.blockUsed(0), used);
}

TEST(StringBuffer, BlocksGrowAndNamesAreShared)
{
    StringBuffer pool;
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.blockCapacity(0), 512u);
    StringBuffer::String a, b;
    ASSERT_EQ(pool.insert("name", a), 0);
    ASSERT_EQ(pool.insert("name", b), 0);
    EXPECT_EQ(a.c_str(), b.c_str()) << "equal names share one copy";
    // Four letters and the terminating zero; the second insert added nothing.
    EXPECT_EQ(pool.blockUsed(0), 5u);

    StringBuffer::String big;
    // With its zero the name takes 513 bytes, too many for the first block, so a second is made
    // with 2 * 513 = 1026.
    ASSERT_EQ(pool.insert(std::string(512, 'x').c_str(), big), 0);
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.blockCapacity(1), 1026u) << "twice the name's size when larger than the last block";
    StringBuffer::String small;
    ASSERT_EQ(pool.insert("tiny", small), 0);
    EXPECT_EQ(pool.blockUsed(0), 10u) << "the first block with room takes it";

    // Two lists over one pool share names.
    FileList l1(pool), l2(pool);
    l1.AddFile("/shared", 0, 0, "");
    l2.AddFile("/shared", 0, 0, "");
    EXPECT_EQ(l1.GetRoot()->files.begin()->name.c_str(), l2.GetRoot()->files.begin()->name.c_str());
}

}  // namespace
