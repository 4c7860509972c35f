// The filter tests: every exclusion code for file names, folder components
// and folder paths, the rule order, sizes, the '*' glob against Python's
// fnmatch and the extension lists.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "lf_filter.h"
#include "support/filter_test_support.h"
#include "test_paths.h"

namespace {

// One row of the path suites: the rules are parsed into a fresh filter, then the path is tested
// against it. The rules are held as a bare pointer, so their text must outlive the test run, while
// the path is owned because several rows build it at run time.
struct PathCase {
    const char* rules;  // filter file text
    int is_dir;
    std::string path;
    // Zero means that no rule excludes the path, -1 that the path itself is refused before any
    // rule decides, and a lower number tells which rule failed.
    int expected;
};

// Googletest calls this to show a row in listings and failures. Newlines in the rules become
// spaces so that the row stays on one line, and a path over 40 bytes is shortened: kLongComponent
// has 521 bytes and prints as its first 20 bytes followed by "..(521)".
void PrintTo(const PathCase& c, std::ostream* out) {
    std::string rules;
    for (const char* p = c.rules; *p != '\0'; ++p) rules += *p == '\n' ? std::string(" ") : std::string(1, *p);
    std::string path = c.path.size() > 40 ? c.path.substr(0, 20) + "..(" + std::to_string(c.path.size()) + ")" : c.path;
    *out << (c.is_dir ? "folder " : "file ") << path << " with " << rules;
}

class PathTest : public ::testing::TestWithParam<PathCase> {};

// One path can break several rules, and the expected code pins down which is tried first. With
// black_name "tmp" and black_ext "txt" together, "/tmp/a.txt" gives -518 and not -261, because the
// file name is judged before its folders. A black_dir_prefix of "/tmp" comes earlier still and
// gives -264. Reordering the checks in the filter therefore breaks rows here even if each rule
// still works alone.
TEST_P(PathTest, GivesTheCodeOfTheFirstFailingRule) {
    const PathCase& c = GetParam();
    ScopedFilter sf;
    // The parse is asserted so that a slip in the rules text ends the test here. Without it, rows
    // that expect 0 could pass on a filter that holds no rules.
    ASSERT_EQ(PARSE_OK, ParseText(c.rules, &lf_filter_schema, &sf.f));
    EXPECT_EQ(c.expected, filter_test_path(&sf.f, c.is_dir, c.path.c_str()));
}

// The flag decides how the last component is treated: as a file name with kFile, as one more
// folder with kDir.
const int kFile = 0;
const int kDir = 1;

// Kept at namespace scope because its row stores only the c_str() pointer, which must stay valid
// until the tests run.
const std::string kPiecesRule = "[Common]\nblack_prefix = \"b\"\n";
// A long folder component is tested in pieces of 511 bytes. The first piece here is all "a", so
// the prefix rule can only hit on the second piece, "bcd".
const std::string kLongComponent = "/" + std::string(511, 'a') + "bcd/x.txt";  // second piece starts with b

// Common rules apply to file names and folder components alike. Lengths are inclusive: with
// max_length 5, "abcde" passes and "abcdef" gives -265. The limit is applied per piece, so 600
// bytes pass a limit of 520 as pieces of 511 and 89. A folder prefix must end at a component
// border, so "/Photos" does not cover "/Photos2", and one written with a final slash matches
// nothing here. A file path needs a leading slash, a folder path does not. A file name may have
// 511 bytes, and the folder part before it 4094.
INSTANTIATE_TEST_SUITE_P(
    Common, PathTest,
    ::testing::Values(
        PathCase{"[Common]\nmax_length = 5\n", kFile, "/a/abcdef", -265},
        PathCase{"[Common]\nmax_length = 5\n", kFile, "/a/abcde", 0},
        PathCase{"[Common]\nmax_length = 5\n", kFile, "/abcdef/a", -265},
        PathCase{"[Common]\nmax_length = 5\n", kDir, "/x/abcdef", -265},
        PathCase{"[Common]\nblack_char = \"~\"\n", kFile, "/a/b~c", -258},
        PathCase{"[Common]\nblack_char = \"~\"\n", kFile, "/a~/b", -258},
        PathCase{"[Common]\nblack_char = \"~\"\n", kDir, "a~", -258},
        PathCase{"[Common]\nblack_name = \"tmp\"\n", kFile, "/x/TMP", -261},
        PathCase{"[Common]\nblack_name = \"tmp\"\n", kFile, "/tmp/a", -261},
        PathCase{"[Common]\nblack_name = \"tmp\"\n", kDir, "/x/Tmp", -261},
        PathCase{"[Common]\nblack_name = \"tmp\"\n", kFile, "/x/tmpx", 0},
        PathCase{"[Common]\nblack_prefix = \"~$\"\n", kFile, "/x/~$doc.docx", -259},
        PathCase{"[Common]\nblack_prefix = \"~$\"\n", kFile, "/~$d/a", -259},
        PathCase{"[Common]\nblack_prefix = \"~$\"\n", kDir, "/~$d", -259},
        PathCase{"[Common]\nblack_suffix = \".bak\"\n", kFile, "/x/a.BAK", -260},
        PathCase{"[Common]\nblack_suffix = \".bak\"\n", kFile, "/x/.bak", -260},
        PathCase{"[Common]\nblack_suffix = \".bak\"\n", kFile, "/x/bak", 0},
        PathCase{"[Common]\nblack_suffix = \".bak\"\n", kDir, "/x.bak/y", -260},
        PathCase{"[Common]\nblack_dir_prefix = \"/Photos\"\n", kFile, "/Photos/a.jpg", -264},
        PathCase{"[Common]\nblack_dir_prefix = \"/Photos\"\n", kDir, "/photos", -264},
        PathCase{"[Common]\nblack_dir_prefix = \"/Photos\"\n", kDir, "/photos/deeper/still", -264},
        PathCase{"[Common]\nblack_dir_prefix = \"/Photos\"\n", kFile, "/Photos2/a.jpg", 0},
        PathCase{"[Common]\nblack_path_prefix_selective_sync = \"/A/B\"\n", kFile, "/a/b/c", -264},
        PathCase{"[Common]\nblack_dir_prefix = \"/Photos/\"\n", kFile, "/Photos/a.jpg", 0},
        PathCase{kPiecesRule.c_str(), kFile, kLongComponent, -259},
        PathCase{"[Common]\nmax_length = 520\n", kFile, "/" + std::string(600, 'a') + "/x", 0},
        PathCase{"[Common]\nblack_name = \"b\"\n", kFile, "a/b", -1},
        PathCase{"[Common]\nblack_name = \"b\"\n", kDir, "a/b", -261},
        PathCase{"[Common]\nblack_name = \"b\"\n", kDir, "//a//b//", -261},
        PathCase{"", kFile, "/" + std::string(512, 'n'), -1},
        PathCase{"", kFile, "/" + std::string(511, 'n'), 0},
        PathCase{"", kFile, "/" + std::string(4094, 'd') + "/n", -1},
        PathCase{"", kFile, "/" + std::string(4093, 'd') + "/n", 0}));

// File rules see only the last component of a file path: "/a:b/c" passes a ban on ":" and folders
// are not tested at all. The extension is what follows the last dot, so "y.z.txt" has "txt", but a
// dot that starts the name does not count, which lets ".txt" and ".bashrc" pass. The
// selective_sync keys give the same codes as the plain ones. A path ending in a slash has an empty
// file name, which the glob "*" still matches.
INSTANTIATE_TEST_SUITE_P(
    File, PathTest,
    ::testing::Values(
        PathCase{"[File]\nblack_char = \":\"\n", kFile, "/a/b:c", -514},
        PathCase{"[File]\nblack_char = \":\"\n", kFile, "/a:b/c", 0},
        PathCase{"[File]\nblack_char = \":\"\n", kDir, "/a/b:c", 0},
        PathCase{"[File]\nblack_prefix = \"._\"\n", kFile, "/x/._foo", -515},
        PathCase{"[File]\nblack_prefix = \"._\"\n", kFile, "/._x/a", 0},
        PathCase{"[File]\nblack_suffix = \"~\"\n", kFile, "/x/a~", -516},
        PathCase{"[File]\nblack_suffix = \"~\"\n", kDir, "/x/a~", 0},
        PathCase{"[File]\nblack_name = \"Thumbs.db\"\n", kFile, "/x/THUMBS.DB", -517},
        PathCase{"[File]\nblack_name_selective_sync = \"Thumbs.db\"\n", kFile, "/x/thumbs.db", -517},
        PathCase{"[File]\nblack_name = \"Thumbs.db\"\n", kFile, "/Thumbs.db/a", 0},
        PathCase{"[File]\nblack_ext = \"txt\"\n", kFile, "/x/y.TXT", -518},
        PathCase{"[File]\nblack_ext_selective_sync = \"txt\"\n", kFile, "/x/y.z.txt", -518},
        PathCase{"[File]\nblack_ext = \"txt\"\n", kFile, "/a/.txt", 0},
        PathCase{"[File]\nblack_ext = \"bashrc\"\n", kFile, "/a/.bashrc", 0},
        PathCase{"[File]\nblack_ext = \"txt\"\n", kFile, "/a.txt/b", 0},
        PathCase{"[File]\nblack_ext = \"txt\"\n", kFile, "/a/b.", 0},
        PathCase{"[File]\nblack_glob = \"thumbs*\"\n", kFile, "/x/Thumbs.db", -519},
        PathCase{"[File]\nblack_glob = \"*.DB\"\n", kFile, "/x/Thumbs.db", -519},
        PathCase{"[File]\nblack_glob = \"*s\"\n", kFile, "/x/Thumbs.db", 0},
        PathCase{"[File]\nblack_glob = \"*\"\n", kFile, "/x/", -519},
        PathCase{"[File]\nblack_glob = \"*\"\n", kDir, "/x/y", 0}));

// Directory rules cover the folders above a file but not its own name, so "/a%b/c" gives -770
// while the file "/x/a%b" passes. For a folder path the last component counts too. The codes step
// by 256 from section to section for the same rule: black_name is -261, -517 and -773.
INSTANTIATE_TEST_SUITE_P(
    Directory, PathTest,
    ::testing::Values(
        PathCase{"[Directory]\nblack_char = \"%\"\n", kFile, "/a%b/c", -770},
        PathCase{"[Directory]\nblack_char = \"%\"\n", kFile, "/x/a%b", 0},
        PathCase{"[Directory]\nblack_char = \"%\"\n", kDir, "/x/a%b", -770},
        PathCase{"[Directory]\nblack_name = \".git\"\n", kFile, "/r/.GIT/config", -773},
        PathCase{"[Directory]\nblack_name = \".git\"\n", kDir, "/r/.git", -773},
        PathCase{"[Directory]\nblack_name = \".git\"\n", kFile, "/r/.git", 0},
        PathCase{"[Directory]\nblack_prefix = \".\"\n", kDir, "/x/.git", -771},
        PathCase{"[Directory]\nblack_prefix = \".\"\n", kFile, "/x/.profile", 0},
        PathCase{"[Directory]\nblack_suffix = \".app\"\n", kFile, "/Apps/Foo.APP/Contents/x", -772},
        PathCase{"[Directory]\nblack_suffix = \".app\"\n", kFile, "/Apps/Foo.app", 0}));

// Which rule decides when several would.
INSTANTIATE_TEST_SUITE_P(
    Order, PathTest,
    ::testing::Values(
        PathCase{"[Common]\nblack_name = \"tmp\"\n[Directory]\nblack_prefix = \".\"\n", kFile, "/tmp/a", -261},
        PathCase{"[Common]\nblack_name = \"tmp\"\n[Directory]\nblack_prefix = \".\"\n", kDir, "/x/.git", -771},
        PathCase{"[Common]\nblack_suffix = \".txt\"\n[File]\nblack_ext = \"txt\"\n", kFile, "/a/b.txt", -260},
        PathCase{"[Common]\nblack_name = \"tmp\"\n[File]\nblack_ext = \"txt\"\n", kFile, "/tmp/a.txt", -518},
        PathCase{"[Common]\nblack_dir_prefix = \"/tmp\"\nblack_name = \"tmp\"\n", kFile, "/tmp/a", -264},
        PathCase{"[Common]\nmax_length = 3\nblack_char = \"x\"\n", kFile, "/a/xxxx", -265},
        PathCase{"[Common]\nblack_char = \"x\"\nblack_name = \"x\"\n", kFile, "/a/x", -258},
        PathCase{"[Common]\nblack_name = \"ab\"\nblack_prefix = \"a\"\n", kFile, "/q/ab", -261},
        PathCase{"[Common]\nblack_prefix = \"a\"\nblack_suffix = \"b\"\n", kFile, "/q/ab", -259},
        PathCase{"[File]\nblack_char = \"x\"\nblack_prefix = \"x\"\n", kFile, "/q/x", -514},
        PathCase{"[File]\nblack_prefix = \"x\"\nblack_suffix = \"x\"\n", kFile, "/q/x", -515},
        PathCase{"[File]\nblack_suffix = \"x\"\nblack_glob = \"*\"\n", kFile, "/q/x", -516},
        PathCase{"[File]\nblack_glob = \"x*\"\nblack_name = \"x.y\"\n", kFile, "/q/x.y", -519},
        PathCase{"[File]\nblack_name = \"x.y\"\nblack_ext = \"y\"\n", kFile, "/q/x.y", -517},
        PathCase{"[Common]\nblack_name = \"b\"\n[Directory]\nblack_name = \"a\"\n", kFile, "/a/b/c", -773},
        PathCase{"[Directory]\nblack_char = \"a\"\nblack_name = \"a\"\n", kDir, "/a", -770},
        PathCase{"[Directory]\nblack_name = \"a\"\nblack_prefix = \"a\"\n", kDir, "/a", -773},
        PathCase{"[Directory]\nblack_prefix = \"a\"\nblack_suffix = \"a\"\n", kDir, "/a", -771}));

// The size and attribute checks take no path, so each has its own entry point and code. Limits are
// inclusive: 100 bytes pass a max_size of 100, and 101 do not.
TEST(FilterSizes, FileSizeFullPathAndAttributes) {
    ScopedFilter sf;
    ASSERT_EQ(PARSE_OK, ParseText("[Common]\nmax_path = 10\n[File]\nmax_size = 100\n[EA]\n"
                                  "black_ea_name = \"com.apple.quarantine\"\n",
                                  &lf_filter_schema, &sf.f));
    EXPECT_EQ(0, filter_test_file_size(&sf.f, 100));
    EXPECT_EQ(-523, filter_test_file_size(&sf.f, 101));
    // The largest 64-bit value must still count as too big; a signed comparison would see it as -1
    // and let it through.
    EXPECT_EQ(-523, filter_test_file_size(&sf.f, UINT64_MAX));
    EXPECT_EQ(0, filter_test_full_path_size(&sf.f, 10));
    EXPECT_EQ(-266, filter_test_full_path_size(&sf.f, 11));
    // Attribute names are compared without regard to case, as file names are.
    EXPECT_EQ(-1029, filter_test_ea(&sf.f, "com.apple.Quarantine"));
    EXPECT_EQ(0, filter_test_ea(&sf.f, "com.apple.FinderInfo"));

    ScopedFilter empty;  // 0 means no limit
    EXPECT_EQ(0, filter_test_file_size(&empty.f, UINT64_MAX));
    EXPECT_EQ(0, filter_test_full_path_size(&empty.f, UINT64_MAX));
}

// ---- glob ----

struct GlobCase {
    std::string name;
    std::string pattern;
    // True if the pattern has to match the whole name, not just a part of it.
    bool match;
};

// Reads rows of name, pattern and answer separated by tabs. A file that cannot be opened gives an
// empty list and no error, so the caller has to check the number of rows.
std::vector<GlobCase> LoadGlobCases() {
    std::vector<GlobCase> cases;
    std::ifstream in(std::string(LOFTRA_TEST_DATA_DIR) + "/glob_cases.tsv");
    std::string line;
    while (std::getline(in, line)) {
        size_t tab1 = line.find('\t');
        // If there is no first tab, tab1 + 1 wraps round to 0 and this search finds nothing
        // either, so the row is skipped below.
        size_t tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
        // For "a.txt", "*.txt" and "1" the tabs lie at 5 and 11: the name is the first 5 bytes,
        // the pattern 11 - 5 - 1 = 5 bytes from offset 6, and the answer starts at 12. Anything
        // but a plain "1" counts as no match.
        cases.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1) == "1"});
    }
    return cases;
}

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which bytes above 0x7f
    // become where char is signed.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The table was made by tests/data/make_glob_cases.py with fnmatch.fnmatchcase.
TEST(FilterGlob, AgreesWithPythonFnmatchOnGeneratedTable) {
    std::vector<GlobCase> cases = LoadGlobCases();
    // Guards against a missing or cut table, with which the loop below would pass without testing
    // much.
    ASSERT_GE(cases.size(), 400u);
    size_t matches = 0;
    for (const GlobCase& c : cases) {
        int expected = c.match ? 0 : -1;
        matches += c.match ? 1 : 0;
        EXPECT_EQ(expected, filter_glob(c.name.c_str(), c.pattern.c_str())) << c.name << " ~ " << c.pattern;
        // Upper-casing one side at a time must leave the answer unchanged, which holds filter_glob
        // to ignoring ASCII case in both the name and the pattern.
        EXPECT_EQ(expected, filter_glob(Upper(c.name).c_str(), c.pattern.c_str())) << c.name << " ~ " << c.pattern;
        EXPECT_EQ(expected, filter_glob(c.name.c_str(), Upper(c.pattern).c_str())) << c.name << " ~ " << c.pattern;
    }
    // Both answers are well represented, or the table proves little.
    EXPECT_GT(matches, cases.size() / 4);
    // With 400 rows the two bounds allow 101 to 299 matches.
    EXPECT_LT(matches, cases.size() * 3 / 4);
}

TEST(FilterGlob, EdgeCases) {
    EXPECT_EQ(0, filter_glob("Thumbs.db", "thumbs*"));
    EXPECT_EQ(0, filter_glob("Thumbs.db", "*.DB"));
    // The "s" inside the name is not enough: text after the last star has to reach the end of the
    // name.
    EXPECT_EQ(-1, filter_glob("Thumbs.db", "*s"));
    // A star also stands for no bytes at all, whereas an empty pattern matches only an empty name.
    EXPECT_EQ(0, filter_glob("", "*"));
    EXPECT_EQ(0, filter_glob("", ""));
    EXPECT_EQ(-1, filter_glob("a", ""));
    EXPECT_EQ(0, filter_glob("a?b", "a?b"));  // only '*' is special
    EXPECT_EQ(-1, filter_glob("axb", "a?b"));
    EXPECT_EQ(0, filter_glob("caf\xc3\xa9", "*\xc3\xa9"));
    EXPECT_EQ(-1, filter_glob("CAF\xc3\x89", "*\xc3\xa9"));  // non-ASCII bytes compare exactly
}

// ---- extension lists ----

TEST(ExtensionLists, WhiteListAcceptsListedExtensions) {
    WhiteList list;
    white_list_init(&list);
    EXPECT_EQ(-1, white_list_test(&list, "a.jpg"));  // empty list accepts nothing
    vt_string_set_insert(&list.white_ext, "jpg");
    // An odd entry on purpose: the text after the last dot of "/a.dir/file" is "dir/file", slash
    // included, and it is looked up as it stands.
    vt_string_set_insert(&list.white_ext, "dir/file");
    EXPECT_EQ(0, white_list_test(&list, "/a/b.JPG"));
    EXPECT_EQ(0, white_list_test(&list, "/a.dir/file"));  // the dot may lie in a folder name
    EXPECT_EQ(-1, white_list_test(&list, ".jpg"));        // a dot at the first byte does not count
    EXPECT_EQ(-1, white_list_test(&list, "b.png"));
    EXPECT_EQ(-1, white_list_test(&list, ""));
    EXPECT_EQ(-1, white_list_test(&list, nullptr));
    // The entry "*" accepts names without an extension as well, which no listed extension could
    // do.
    vt_string_set_insert(&list.white_ext, "*");
    EXPECT_EQ(0, white_list_test(&list, "noext"));
    white_list_destroy(&list);
}

// Unlike the white list, this test has three answers: 1 for a listed extension, 0 for one that is
// not listed, and -1 for an empty or null name.
TEST(ExtensionLists, ForceHashListMarksListedExtensions) {
    ForceHashCheckList list;
    force_hash_check_list_init(&list);
    EXPECT_EQ(0, force_hash_extension_test(&list, "a.psd"));
    EXPECT_EQ(-1, force_hash_extension_test(&list, ""));
    EXPECT_EQ(-1, force_hash_extension_test(&list, nullptr));
    vt_string_set_insert(&list.force_hash_ext, "PSD");
    EXPECT_EQ(1, force_hash_extension_test(&list, "a.psd"));
    // The whole extension is compared, so "psd" does not cover "psdx".
    EXPECT_EQ(0, force_hash_extension_test(&list, "a.psdx"));
    vt_string_set_insert(&list.force_hash_ext, "*");
    EXPECT_EQ(1, force_hash_extension_test(&list, "plain"));
    force_hash_check_list_destroy(&list);
}

}  // namespace
