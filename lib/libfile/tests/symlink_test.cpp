// Link files: exact bytes for known targets, Python's json as the second
// reader and writer, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "SymlinkUtil.h"
#include "support/file_test_support.h"
#include "test_paths.h"

using filetest::Capture;
using filetest::Quote;
using filetest::ReadFile;
using filetest::TempDir;
using filetest::WriteFile;

namespace {

struct LinkCase {
    const char* target;
    const char* file;  // the link file's exact bytes
};

const LinkCase kCases[] = {
    {"/x/y", "{\"path\":\"/x/y\"}\n"},
    {"a\"b", "{\"path\":\"a\\\"b\"}\n"},
    {"back\\slash", "{\"path\":\"back\\\\slash\"}\n"},
    {"tab\there", "{\"path\":\"tab\\there\"}\n"},
    {"ctl\x01", "{\"path\":\"ctl\\u0001\"}\n"},
    {"caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC", "{\"path\":\"caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC\"}\n"},
    {"../rel/./x", "{\"path\":\"../rel/./x\"}\n"},
};

TEST(LinkFile, WritesExactBytesAndReadsThemBack) {
    TempDir t;
    for (const LinkCase& c : kCases) {
        std::string link = t / "link", file = t / "link.json";
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target, link.c_str()), 0) << c.target;
        ASSERT_EQ(getFileFromSymlink(link.c_str(), file.c_str()), 0) << c.target;
        EXPECT_EQ(ReadFile(file), c.file) << c.target;
        // The size recorded for a link is its link file's, not the link's.
        uint64_t size = 0;
        ASSERT_EQ(getLinkFileSize(link.c_str(), size), 0) << c.target;
        EXPECT_EQ(size, std::string(c.file).size()) << c.target;
        ustring back;
        ASSERT_EQ(getSymlinkFromFile(file.c_str(), back), 0);
        EXPECT_EQ(back, ustring(c.target));
    }
    EXPECT_EQ(ReadFile(t / "link.json").size(), std::string(kCases[6].file).size());
}

// Python writes the same bytes (compact separators, UTF-8 unescaped) and reads
// our files to the same target.
TEST(LinkFile, PythonJsonAgrees) {
    TempDir t;
    for (const LinkCase& c : kCases) {
        std::string link = t / "link", file = t / "link.json";
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target, link.c_str()), 0);
        ASSERT_EQ(getFileFromSymlink(link.c_str(), file.c_str()), 0);
        std::string script =
            "import json,os,sys\n"
            "t=os.fsdecode(os.readlink(sys.argv[1]))\n"
            "mine=json.dumps({'path':t},separators=(',',':'),ensure_ascii=False).encode()+b'\\n'\n"
            "theirs=open(sys.argv[2],'rb').read()\n"
            "assert json.loads(theirs)['path']==t\n"
            "sys.stdout.write('same' if mine==theirs else 'differ:'+repr(theirs))\n";
        WriteFile(t / "check.py", script);
        EXPECT_EQ(Capture(std::string(::loftra_test::Python()) + " " + Quote(t / "check.py") + " " + Quote(link) + " " + Quote(file)), "same")
            << c.target;
    }
    // Python's own indented output, with extra members, is read as well.
    WriteFile(t / "py.py",
              "import json,sys\n"
              "open(sys.argv[1],'w').write(json.dumps({'x':1,'path':'/p/\\u00e9','y':[1]},indent=2))\n");
    ASSERT_EQ(filetest::Run(std::string(::loftra_test::Python()) + " " + Quote(t / "py.py") + " " + Quote(t / "py.json")), 0);
    ustring target;
    ASSERT_EQ(getSymlinkFromFile((t / "py.json").c_str(), target), 0);
    EXPECT_EQ(target, ustring("/p/\xC3\xA9"));
}

TEST(LinkFile, RefusesWhatIsNotALinkFile) {
    TempDir t;
    // The first one nests past the JSON reader's stack limit, where it throws.
    const std::string deep = "{\"path\":" + std::string(5000, '[');
    const char* bad[] = {deep.c_str(), "", "not json", "[\"path\"]", "{\"other\":\"/x\"}", "{\"path\":5}", "{\"path\":null}",
                         "\"path\"", "{\"path\":\"/x\"", "{\"path\":\"/x\"} trailing",
                         "{\"path\":\"/x\"}{}", "// note\n{\"path\":\"/x\"}"};
    for (const char* text : bad) {
        WriteFile(t / "f.json", text);
        ustring target("unchanged");
        EXPECT_EQ(getSymlinkFromFile((t / "f.json").c_str(), target), -1) << text;
    }
    ustring target;
    EXPECT_EQ(getSymlinkFromFile((t / "missing.json").c_str(), target), -1);

    // A path that is not a link has no link file; nothing is written.
    WriteFile(t / "plain", "x");
    EXPECT_EQ(getFileFromSymlink((t / "plain").c_str(), (t / "out.json").c_str()), -1);
    EXPECT_EQ(getFileFromSymlink((t / "missing").c_str(), (t / "out.json").c_str()), -1);
    EXPECT_NE(access((t / "out.json").c_str(), F_OK), 0);
    ASSERT_EQ(symlink("/x", (t / "l").c_str()), 0);
    EXPECT_EQ(getFileFromSymlink((t / "l").c_str(), (t / "no/dir/out.json").c_str()), -1);
    EXPECT_EQ(getLinkTarget((t / "l").c_str(), target), 0);
    EXPECT_EQ(target, ustring("/x"));
}

}  // namespace
