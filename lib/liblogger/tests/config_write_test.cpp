// Config::write: what it writes reads back through Config::read (the quoting
// table, the byte order of keys), and a write that fails leaves the old file
// whole, shown on a 64 KiB tmpfs that fills up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Config.h"
#include "remove_tree.h"

namespace {

// Writes Config objects into a scratch folder, compares the bytes on disk, and where it matters
// reads them back through Config::read. The fixture gives each test a folder of its own, so Names
// can show that a write, finished or failed, leaves no extra file beside its target. The full-disk
// test works in a forked child, which reports by exit code because GoogleTest results recorded
// there would not reach the parent.
class ConfigWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/config_write.XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable string; dir_ is
        // set only once the folder exists.
        ASSERT_NE(nullptr, mkdtemp(&tmpl[0]));
        dir_ = tmpl;
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }

    std::string dir_;
};

// A file that cannot be opened gives an empty string, just as an empty file does; a test that
// expects "" needs Names as well to know the file is there.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names come in readdir order, unsorted, so a comparison with more than one expected name would
// have to sort first. A folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace

TEST_F(ConfigWriteTest, QuotingTableReadsBack)
{
    struct Case {
        const char* name;
        std::string value;
        std::string line;  // as written
        // False where write still returns 0 but read refuses the resulting file with -1.
        bool reads_back;
    };
    // The control character's literals are split before the b because a hex escape takes every hex
    // digit that follows: "\x01b" would be the single character 0x1b.
    const Case cases[] = {
        {"empty", "", "k=\"\"\n", true},
        {"no quote", "a b#c", "k=\"a b#c\"\n", true},
        {"double quote only", "say \"hi\"", "k='say \"hi\"'\n", true},
        {"single quote only", "it's", "k=\"it's\"\n", true},
        {"both, no blank", "a\"b'c", "k=a\"b'c\n", true},
        {"both, leading quote", "\"a'b", "k=\"a'b\n", false},
        {"both and a blank", "a\"b 'c", "k=a\"b 'c\n", false},
        {"line feed", "a\nb", "k=\"a\nb\"\n", false},
        {"control character", std::string("a\x01") + "b", "k=\"a\x01" "b\"\n", false},
        {"DEL", "a\x7f", "k=\"a\x7f\"\n", false},
        {"UTF-8", "caf\xC3\xA9", "k=\"caf\xC3\xA9\"\n", true},
    };
    const std::string path = dir_ + "/one.conf";
    // All cases share one path, so each write also has to replace the previous case's line
    // completely.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config out;
        out[ustring("k")] = ustring(c.value.c_str());
        ASSERT_EQ(0, out.write(ustring(path.c_str())));
        EXPECT_EQ(c.line, Contents(path));
        Config in;
        if (c.reads_back) {
            ASSERT_EQ(0, in.read(ustring(path.c_str())));
            EXPECT_EQ(c.value, std::string(in[ustring("k")].c_str()));
            EXPECT_EQ(1u, in.size());
        } else {
            EXPECT_EQ(-1, in.read(ustring(path.c_str())));
        }
    }
}

TEST_F(ConfigWriteTest, KeysInByteOrderAndRawValues)
{
    const std::string path = dir_ + "/ui.pid";
    Config out;
    out[ustring("pid")] = "4242";
    // An upper-case Z (0x5A) sorts before a lower-case a (0x61), so Zeta comes first although it
    // was set second.
    out[ustring("Zeta")] = "1";
    out[ustring("alpha")] = "two words";
    ASSERT_EQ(0, out.write(ustring(path.c_str())));
    EXPECT_EQ("Zeta=\"1\"\nalpha=\"two words\"\npid=\"4242\"\n", Contents(path));

    Config raw;
    // With raw_values the writer adds no quotes and the reader strips none, so the quotes in 'My
    // Box' are part of the value both ways.
    raw.raw_values = true;
    raw[ustring("name")] = "'My Box'";
    raw[ustring("port")] = "80";
    ASSERT_EQ(0, raw.write(ustring(path.c_str())));
    EXPECT_EQ("name='My Box'\nport=80\n", Contents(path));  // replaced, not appended
    Config in;
    in.raw_values = true;
    ASSERT_EQ(0, in.read(ustring(path.c_str())));
    EXPECT_STREQ("'My Box'", in[ustring("name")].c_str());

    // An empty Config is a valid write that leaves an empty file; the name check then proves that
    // the file still exists and stands alone.
    ASSERT_EQ(0, Config().write(ustring(path.c_str())));
    EXPECT_EQ("", Contents(path));
    EXPECT_EQ(std::vector<std::string>{"ui.pid"}, Names(dir_));
}

TEST_F(ConfigWriteTest, NoPlaceToWrite)
{
    Config out;
    out[ustring("pid")] = "1";
    EXPECT_EQ(-1, out.write(ustring("")));
    EXPECT_EQ(-1, out.write(ustring((dir_ + "/missing/ui.pid").c_str())));
    // errno has to be checked right after the failed write, before another call can change it.
    EXPECT_EQ(ENOENT, errno);
    // A folder where the file should be: the rename fails, nothing is left.
    const std::string folder = dir_ + "/taken";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    EXPECT_EQ(-1, out.write(ustring(folder.c_str())));
    EXPECT_EQ(std::vector<std::string>{"taken"}, Names(dir_));
}

// In a child of its own mount namespace: a 64 KiB tmpfs over the scratch
// folder, an old file on it, then a write that cannot fit.
TEST_F(ConfigWriteTest, FullDiskKeepsTheOldFile)
{
    // The mounts are made in a child so that this process keeps its own view of the file system;
    // the child's namespace and its tmpfs go when it exits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making the whole tree private first keeps the tmpfs mount from spreading back to the
        // parent namespace. Code 77 stands for a refused set-up, which the parent turns into a
        // skip.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        const std::string path = dir_ + "/client.conf";
        Config old;
        old[ustring("pid")] = "17";
        if (old.write(ustring(path.c_str())) != 0)
            _exit(10);
        Config big;
        // 100 * 1024 is 102400 bytes against the 65536 of the tmpfs, so the value cannot fit
        // whatever else is stored there.
        big[ustring("filler")] = ustring(std::string(100 * 1024, 'x').c_str());
        if (big.write(ustring(path.c_str())) != -1)
            _exit(11);
        // The cause has to survive whatever write does after the failure, so that a caller can
        // still tell a full disk from other errors.
        if (errno != ENOSPC)
            _exit(12);
        if (Contents(path) != "pid=\"17\"\n")
            _exit(13);
        if (Names(dir_) != std::vector<std::string>{"client.conf"})
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace for a tmpfs here";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10 old file not written, 11 full write not -1, 12 not ENOSPC, "
                                         "13 old file changed, 14 a file left behind";
}
