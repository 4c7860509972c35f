// Tests of the key-value file grammar and of Config::read's all-or-nothing rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Config.h"
#include "remove_tree.h"

namespace {

// Runs Config against literal text. The parse tests hand it single lines in memory, while the read
// tests write a file through TempDir, let read work through it, and check the stored pairs or,
// after a failure, the emptied map and the error fields. The value test fills the map directly to
// see how get_int and get_bool convert text. TempDir gives a test its own folder and removes it at
// the end of the scope, so the object must outlive any use of the paths Write returns.
class TempDir {
public:
    TempDir()
    {
        const char* tmp_base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the template would begin at the root
        // directory.
        std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/config_test.XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a pointer into a mutable string.
        path_ = mkdtemp(&tmpl[0]);
    }
    ~TempDir() { testsupport::RemoveTree(path_); }
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string p = path_ + "/" + name;
        FILE* fp = std::fopen(p.c_str(), "w");
        // The length comes from the string rather than a terminator, so content holding NUL bytes
        // reaches the file whole.
        std::fwrite(content.data(), 1, content.size(), fp);
        std::fclose(fp);
        return p;
    }

private:
    std::string path_;
};

}  // namespace

TEST(ConfigParseTest, GrammarTable)
{
    struct Case {
        std::string line;
        int result;
        const char* key;
        const char* value;
    };
    // Result 0 is a pair, 1 a blank or comment line, 2 a syntax error. A '#' inside a bare word
    // belongs to the value, as in "a#b", but after a blank it starts a comment, so "v # c" gives
    // "v".
    const Case cases[] = {
        {"key=word\n", 0, "key", "word"},
        {"  key = word  \n", 0, "key", "word"},
        {"key=\"two words\"   # comment\n", 0, "key", "two words"},
        {"key=two words\n", 2, nullptr, nullptr},
        {"key=\n", 2, nullptr, nullptr},
        {"key=", 2, nullptr, nullptr},
        {"key=   \n", 2, nullptr, nullptr},
        {"key=''\n", 0, "key", ""},
        {"key=\"\"", 0, "key", ""},
        {"Ab.c-d_9=1\n", 0, "Ab.c-d_9", "1"},
        {"k\xC3\xA9y=1\n", 2, nullptr, nullptr},
        {"=value\n", 0, "", "value"},
        {"# comment\n", 1, nullptr, nullptr},
        {"   \t\n", 1, nullptr, nullptr},
        {"", 1, nullptr, nullptr},
        {"onlykey\n", 2, nullptr, nullptr},
        {"onlykey", 2, nullptr, nullptr},
        {"onlykey#c\n", 2, nullptr, nullptr},
        {"key word=1\n", 2, nullptr, nullptr},
        {"key:1\n", 2, nullptr, nullptr},
        {"key=a#b\n", 0, "key", "a#b"},
        {"key=caf\xC3\xA9\n", 0, "key", "caf\xC3\xA9"},
        {"key='it \"is\" # here'\n", 0, "key", "it \"is\" # here"},
        {"key=\"tab\there\"\n", 2, nullptr, nullptr},
        {"key=\"del\x7f\"\n", 2, nullptr, nullptr},
        {"key=\"unterminated\n", 2, nullptr, nullptr},
        {"key=\"a\"b\n", 2, nullptr, nullptr},
        {"key=a\tb\n", 2, nullptr, nullptr},
        {"key=v # c\r\n", 0, "key", "v"},
        {"key=v\x7f\n", 2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Config cfg;
        // parse takes a mutable buffer, so each case works on a copy. For the empty line the
        // pointer refers to the string's terminator and the length is 0.
        std::string buf = c.line;
        // A starting text that no case expects shows that parse really assigns its outputs, even
        // where the expected key or value is empty.
        ustring key("unset"), value("unset");
        int r = cfg.parse(&buf[0], static_cast<int>(buf.size()), key, value);
        EXPECT_EQ(c.result, r) << "line: " << c.line;
        // Cases that yield no pair have null expectations, which must not reach the string
        // comparison.
        if (c.result == 0 && r == 0) {
            EXPECT_STREQ(c.key, key.c_str()) << "line: " << c.line;
            EXPECT_STREQ(c.value, value.c_str()) << "line: " << c.line;
        }
    }
}

TEST(ConfigParseTest, RawValuesKeepQuotes)
{
    Config cfg;
    cfg.raw_values = true;
    ustring key, value;
    char line1[] = "k='a b'\n";
    // The length leaves out the array's terminating NUL.
    ASSERT_EQ(0, cfg.parse(line1, sizeof(line1) - 1, key, value));
    EXPECT_STREQ("'a b'", value.c_str());
    char line2[] = "k=bare\n";
    ASSERT_EQ(0, cfg.parse(line2, sizeof(line2) - 1, key, value));
    EXPECT_STREQ("bare", value.c_str());
}

TEST(ConfigReadTest, ReadsPairsAndLaterKeysReplace)
{
    TempDir dir;
    Config cfg;
    // Set before the read to show that a successful read merges into the pairs already there.
    cfg[ustring("kept")] = "yes";
    std::string p = dir.Write("a.conf", "# settings\n\nport = 8080\nname=\"My Box\"\nport=9090\nflag=true");
    ASSERT_EQ(0, cfg.read(p));
    EXPECT_EQ(9090, cfg.get_int("port"));
    EXPECT_STREQ("My Box", cfg[ustring("name")].c_str());
    EXPECT_STREQ("yes", cfg[ustring("kept")].c_str());
    EXPECT_TRUE(cfg.get_bool("flag"));  // the last line, without its line break
}

TEST(ConfigReadTest, OneBadLineRejectsTheWholeFile)
{
    TempDir dir;
    Config cfg;
    cfg[ustring("earlier")] = "1";
    std::string p = dir.Write("bad.conf", "a=1\nb=2\nc=two words\nd=4\n");
    EXPECT_EQ(-1, cfg.read(p));
    // The good lines before the bad one are gone, and so is the pair set before the read.
    EXPECT_TRUE(cfg.empty());
}

TEST(ConfigReadTest, FailureNamesTheLineAndTheReason)
{
    TempDir dir;
    struct Case {
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"a=1\nb=2\nc=two words\nd=4\n", 3, "text after the value (quote a value that holds blanks)"},
        {"# top\n\nis_foreground\n", 3, "no '=' after the key"},
        {"ui_port:1024\n", 1, "a key holds only letters, digits, '_', '.' and '-'"},
        {"a=\n", 1, "no value after '='"},
        {"a=\"open\n", 1, "no closing quote"},
        {"a='x\ty'\n", 1, "a control character in a quoted value"},
        {"\x7f\x45LF\x02\x01\n", 1, "a key holds only letters, digits, '_', '.' and '-'"},
        // A key alone on the last line, with no line break after it.
        {"a=1\nis_foreground", 2, "no '=' after the key"},
        // The parser would stop at a NUL and take the line for empty.
        {"a=1\n" + std::string("\0b=2\n", 5), 2, "a NUL byte in the line (not a text file)"},
        {"a=1\nb=2" + std::string("\0 garbage\n", 10), 2, "a NUL byte in the line (not a text file)"},
        {std::string("\0\0\x01\x02\xff\n", 6), 1, "a NUL byte in the line (not a text file)"},
        // A line past 8191 bytes is read in pieces; the rest of the value
        // is a key-only piece, blamed on the line it belongs to.
        {"# one\na=" + std::string(9000, 'x') + "\nb=1\n", 2, "no '=' after the key"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string p = dir.Write("bad" + std::to_string(n++) + ".conf", c.text);
        Config cfg;
        // Seeded so that the empty check proves clearing, not merely that nothing was added.
        cfg[ustring("earlier")] = "1";
        EXPECT_EQ(-1, cfg.read(p)) << c.text;
        EXPECT_TRUE(cfg.empty()) << c.text;
        EXPECT_EQ(c.line, cfg.error_line) << c.text;
        EXPECT_EQ(c.reason, cfg.error_reason) << c.text;
    }
}

TEST(ConfigReadTest, MissingOrUnreadableFileFails)
{
    TempDir dir;
    Config cfg;
    EXPECT_EQ(-1, cfg.read(ustring()));
    EXPECT_EQ(-1, cfg.read("/nonexistent/dir/file.conf"));
    // No line was reached, so the number stays 0 and the reason is the system's error text.
    EXPECT_EQ(0, cfg.error_line);
    EXPECT_EQ(std::string(std::strerror(ENOENT)), cfg.error_reason);
    // A folder opens for reading but cannot be read.
    std::string file = dir.Write("x.conf", "a=1\n");
    // Cutting the file name off leaves the temporary folder itself, which is known to exist.
    std::string folder = file.substr(0, file.rfind('/'));
    EXPECT_EQ(-1, cfg.read(folder));
    EXPECT_EQ(std::string(std::strerror(EISDIR)), cfg.error_reason);
}

TEST(ConfigReadTest, KeyLinesFollowTheLastPair)
{
    TempDir dir;
    Config cfg;
    ASSERT_EQ(0, cfg.read(dir.Write("l.conf", "# c\nport = 1\nname = x\nport = 2\n")));
    EXPECT_EQ(4, cfg.key_lines[ustring("port")]);
    EXPECT_EQ(3, cfg.key_lines[ustring("name")]);
}

TEST(ConfigReadTest, LongLineIsReadInPiecesOf8191Bytes)
{
    TempDir dir;
    // 8191 bytes form the first line; the rest, "b=2", is a line of its own.
    std::string first = "a=" + std::string(8189, 'x');
    ASSERT_EQ(8191u, first.size());
    std::string p = dir.Write("long.conf", first + "b=2\n");
    Config cfg;
    ASSERT_EQ(0, cfg.read(p));
    // The 8191 bytes less the two of "a=" leave 8189, so no byte is lost at the split.
    EXPECT_EQ(8189u, cfg[ustring("a")].length());
    EXPECT_EQ(2, cfg.get_int("b"));

    // In a 10000-byte pair the rest of the value becomes a key-only line of
    // its own, which is a syntax error and rejects the file.
    std::string q = dir.Write("long2.conf", "a=" + std::string(9997, 'x') + "\n");
    Config cfg2;
    // The pair's second piece is 1808 x's with no '=' among them.
    EXPECT_EQ(-1, cfg2.read(q));
    EXPECT_TRUE(cfg2.empty());
}

TEST(ConfigValueTest, GetIntAndGetBool)
{
    Config cfg;
    struct IntCase {
        const char* value;
        int want;
    };
    // Leading blanks and a sign are accepted, and conversion stops at the first non-digit, so
    // "12abc" gives 12. A number outside the int range gives 0 instead of the nearest limit. The
    // lowest int is written as a subtraction because 2147483648 does not fit an int.
    const IntCase ints[] = {{"42", 42},       {"  -7", -7},          {"+5", 5},  {"12abc", 12},
                            {"abc", 0},       {"", 0},               {"2147483647", 2147483647},
                            {"2147483648", 0}, {"-2147483648", -2147483647 - 1}, {"-2147483649", 0},
                            {"99999999999999999999", 0}};
    for (const IntCase& c : ints) {
        cfg[ustring("k")] = c.value;
        EXPECT_EQ(c.want, cfg.get_int("k")) << c.value;
    }
    // The match is case-sensitive, and common spellings such as "1" and "yes" do not count as
    // true.
    const char* falses[] = {"True", "1", "yes", "TRUE", ""};
    for (const char* f : falses) {
        cfg[ustring("b")] = f;
        EXPECT_FALSE(cfg.get_bool("b")) << f;
    }
    cfg[ustring("b")] = "true";
    EXPECT_TRUE(cfg.get_bool("b"));
    // Lookups add absent keys with an empty value.
    EXPECT_EQ(0, cfg.get_int("absent"));
    // A caller that must tell a missing key from an empty value has to ask count before any
    // getter, because the getter itself creates the entry.
    EXPECT_EQ(1u, cfg.count(ustring("absent")));
}
