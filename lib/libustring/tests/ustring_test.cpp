// Tests of the string type: construction and self-assignment, searching,
// trimming, byte-wise ordering, UTF-16 conversion and its failure rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ustring.h"

namespace {

const ustring::size_type npos = ustring::npos;

// Appends the 0 unit that the uncounted UTF-16 overloads scan for. The vector must outlive the
// pointer taken from its data().
std::vector<unsigned short> Utf16(std::initializer_list<unsigned short> units)
{
    std::vector<unsigned short> v(units);
    v.push_back(0);
    return v;
}

}  // namespace

TEST(UstringTest, NewStringIsEmpty)
{
    ustring s;
    EXPECT_EQ(0u, s.length());
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ("", s.c_str());
    EXPECT_EQ(0, s.c_str_utf16()[0]);
}

// Empty strings share one empty text until they are written; each way of
// writing one must give it a buffer of its own.
TEST(UstringTest, EmptyStringsStayIndependentWhenWritten)
{
    // The move constructor swaps with a new empty string, so moved now points at the shared empty
    // text and can stand in for a new string below.
    ustring moved("abc");
    ustring taker(std::move(moved));
    EXPECT_STREQ("abc", taker.c_str());

    // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
    // each writer on two different strings.
    const std::vector<std::pair<const char*, void (*)(ustring&)>> writes = {
        {"append", [](ustring& s) { s += "xy"; }},
        {"append char", [](ustring& s) { s += 'x'; }},
        {"index", [](ustring& s) { s[0] = '\0'; }},
        {"assign", [](ustring& s) { s.assign('x', 2); }},
        {"utf16", [](ustring& s) { s += static_cast<unsigned short>(0x00E9); }},
        {"trim and clear", [](ustring& s) { s.trim(" "); s.clear(); s.replace('a', 'b'); }},
        {"copy empty", [](ustring& s) { s = ustring(); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.first);
        // Only a and moved are written. b and c are bystanders: if a writer touched the shared
        // text, they would show it.
        ustring a, b;
        ustring c(b);
        w.second(a);
        w.second(moved);  // a moved-from string is as good as a new one
        EXPECT_STREQ("", b.c_str());
        EXPECT_STREQ("", c.c_str());
        EXPECT_EQ(0, b.c_str_utf16()[0]);
        // The same writer must give the same text on a new string and on a moved-from one.
        EXPECT_STREQ(a.c_str(), moved.c_str());
        EXPECT_EQ(std::strlen(a.c_str()), a.length());
        // A string made after the write reads the shared text afresh and so would reveal a stray
        // byte in it.
        EXPECT_STREQ("", ustring().c_str());
        // clear keeps a buffer that the string already owns, so later rounds may start from an
        // empty string with room of its own.
        moved.clear();
    }
}

TEST(UstringTest, ConstructionAndDeepCopies)
{
    ustring a("héllo");
    ustring b(a);
    b[0] = 'j';
    EXPECT_STREQ("héllo", a.c_str());
    EXPECT_STREQ("jéllo", b.c_str());
    // Length counts bytes, not characters: the accented letter takes two, so five letters give 6.
    EXPECT_EQ(6u, a.length());

    // The std::string holds five bytes, but the ustring made from it ends at the NUL after two.
    std::string with_nul("ab\0cd", 5);
    EXPECT_STREQ("ab", ustring(with_nul).c_str());
    EXPECT_STREQ("x", ustring('x').c_str());

    ustring c;
    c = std::string("std");
    EXPECT_STREQ("std", c.c_str());
    c = 'q';
    EXPECT_STREQ("q", c.c_str());
    // A 16-bit unit is stored on the UTF-16 side first and the UTF-8 side is derived from it,
    // hence two bytes for U+00E9.
    c = static_cast<unsigned short>(0x00E9);
    EXPECT_STREQ("\xC3\xA9", c.c_str());
    c.assign('z', 3);
    EXPECT_STREQ("zzz", c.c_str());
    c.assign("abcdef", 4);
    EXPECT_STREQ("abcd", c.c_str());
    c.assign(std::string("0123456"), 2, 3);
    EXPECT_STREQ("234", c.c_str());
    c.clear();
    EXPECT_TRUE(c.empty());

    ustring d("one"), e("two");
    swap(d, e);
    EXPECT_STREQ("two", d.c_str());
    EXPECT_STREQ("one", e.c_str());
}

TEST(UstringTest, OwnBufferAsSource)
{
    ustring s("abcdef");
    // Assigning the string's own start pointer returns at once; the later cases go through a
    // temporary copy, because a resize may move the buffer that the source lies in.
    s.assign(s.c_str());
    EXPECT_STREQ("abcdef", s.c_str());
    s.assign(s.c_str(), 3);
    EXPECT_STREQ("abc", s.c_str());
    s.append(s.c_str());
    EXPECT_STREQ("abcabc", s.c_str());
    s += s.c_str();
    EXPECT_STREQ("abcabcabcabc", s.c_str());
    // Text inside the buffer at another offset behaves as if copied first.
    ustring t("0123456789");
    // Three bytes from offset 5 are "567".
    t.append(t.c_str() + 5, 3);
    EXPECT_STREQ("0123456789567", t.c_str());
    // Position 2 with count 4 picks "2345" out of the thirteen characters.
    t.assign(t, 2, 4);
    EXPECT_STREQ("2345", t.c_str());
    // npos means up to the end, so "345" is added to "2345".
    t.append(t, 1, npos);
    EXPECT_STREQ("2345345", t.c_str());

    // Own UTF-16 buffer with a count truncates the UTF-16 side.
    ustring u("h\xC3\xA9llo");
    // Two units, h and U+00E9, are kept in place, and the rebuilt UTF-8 text is three bytes long.
    u.assign(u.c_str_utf16(), 2);
    EXPECT_STREQ("h\xC3\xA9", u.c_str());
}

TEST(UstringTest, Appending)
{
    ustring s("a");
    // The counts take "bc" from "bcd" and three x; position 1 of "012" leaves "12".
    s.append("bcd", 2).append('x', 3).append(std::string("012"), 1, npos);
    s += ustring("U");
    s += std::string("S");
    s += '!';
    EXPECT_STREQ("abcxxx12US!", s.c_str());
    std::vector<unsigned short> e16 = Utf16({0x00E9, 0x4E2D});
    // Text already present is converted to UTF-16 before the new units are added, so the rebuilt
    // UTF-8 keeps everything before them.
    s.append(e16.data());
    EXPECT_STREQ("abcxxx12US!\xC3\xA9\xE4\xB8\xAD", s.c_str());
    s.append(static_cast<unsigned short>('z'), 2);
    EXPECT_STREQ("abcxxx12US!\xC3\xA9\xE4\xB8\xADzz", s.c_str());

    ustring base("p");
    EXPECT_STREQ("pq", (base + ustring("q")).c_str());
    EXPECT_STREQ("pq", (base + "q").c_str());
    EXPECT_STREQ("pq", (base + 'q').c_str());
    EXPECT_STREQ("p\xC3\xA9\xE4\xB8\xAD", (base + e16.data()).c_str());
    EXPECT_STREQ("p\xC3\xA9", (base + static_cast<unsigned short>(0xE9)).c_str());
    // operator+ works on a copy of its left side, so base is unchanged after five sums.
    EXPECT_STREQ("p", base.c_str());

    // Every UTF-8 change drops the UTF-16 copy.
    ustring c("ab");
    // This first call builds the UTF-16 copy; without it the checks below could not catch a stale
    // one.
    EXPECT_EQ('a', c.c_str_utf16()[0]);
    c.append("cd");
    // The pointer is fetched again because the append made the earlier one out of date.
    const unsigned short* u = c.c_str_utf16();
    EXPECT_EQ('d', u[3]);
    EXPECT_EQ(0, u[4]);
    c.rtrim("d");
    EXPECT_EQ(0, c.c_str_utf16()[3]);
}

TEST(UstringTest, SubstrAndRangeErrors)
{
    ustring s("hello");
    EXPECT_STREQ("ell", s.substr(1, 3).c_str());
    EXPECT_STREQ("llo", s.substr(2, npos).c_str());
    EXPECT_STREQ("llo", s.substr(2, 100).c_str());
    // A position equal to the length is allowed and gives an empty string; one further throws,
    // even with a count of 0.
    EXPECT_TRUE(s.substr(5, npos).empty());
    try {
        s.substr(6, 0);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("substr", e.what());
    }
    EXPECT_THROW(ustring().append(s, 6, 1), std::out_of_range);
    EXPECT_THROW(ustring().assign(s, 6, 1), std::out_of_range);
    // The std::string overloads let std::string::substr throw, so only the exception type is
    // checked here, not its text.
    EXPECT_THROW(ustring().append(std::string("ab"), 3, 1), std::out_of_range);
    EXPECT_THROW(ustring().assign(std::string("ab"), 3, 1), std::out_of_range);
}

TEST(UstringTest, Searching)
{
    // The searches run while the table is being built, so got already holds the result when the
    // loop compares it.
    struct Case {
        const char* what;
        ustring::size_type got;
        ustring::size_type want;
    };
    const ustring abc("abc"), empty, path("a/b/c"), abcbc("abcbc");
    // The length is 5 with the NUL at index 2, so a forward scan from 0 or 1 never sees the c at
    // 3, while one started at 3 finds the b at 4.
    ustring with_nul("ab");  // "ab\0cb": forward scans end at the NUL
    with_nul.append('\0', 1).append("cb");
    // Some results differ from std::string: an empty needle at the length gives npos, not 3, and
    // rfind of an empty needle gives the last index 4, not the length 5. For "cbc" from 4,
    // positions 4 and 3 leave too few bytes, so 2 is the first that fits.
    const Case cases[] = {
        {"find from length", abc.find("b", 3), npos},
        {"find empty needle from length", abc.find("", 3), npos},
        {"find empty needle from 0", abc.find("", 0), 0},
        {"find empty char needle", abc.find('\0', 1), 1},
        {"find char", abc.find('c', 0), 2},
        {"find std::string", abcbc.find(std::string("bc"), 2), 3},
        {"find ustring", abcbc.find(ustring("cb"), 0), 2},
        {"find runs past end", abc.find("cd", 0), npos},
        {"find_first_of empty set", abc.find_first_of("", 0), npos},
        {"find_first_of", path.find_first_of("/", 2), 3},
        {"find_first_not_of", path.find_first_not_of("a/", 0), 2},
        {"find_first_not_of empty set", abc.find_first_not_of("", 1), 1},
        {"rfind from npos", abcbc.rfind("bc", npos), 3},
        {"rfind from pos", abcbc.rfind("bc", 2), 1},
        {"rfind past end never matches", abcbc.rfind("cbc", 4), 2},
        {"rfind empty needle", abcbc.rfind("", npos), 4},
        {"rfind on empty string", empty.rfind("a", npos), npos},
        {"rfind char", abcbc.rfind('b', npos), 3},
        {"find_last_of", path.find_last_of("/", npos), 3},
        {"find_last_of from pos", path.find_last_of('/', 2), 1},
        {"find_last_of on empty", empty.find_last_of("/", npos), npos},
        {"find_last_of empty set", path.find_last_of("", npos), npos},
        {"find_last_not_of", path.find_last_not_of("c/", npos), 2},
        {"find_last_not_of empty set", path.find_last_not_of("", 3), 3},
        {"find_last_not_of nothing left", ustring("///").find_last_not_of("/", npos), npos},
        {"find stops at NUL", with_nul.find("cb", 0), npos},
        {"find char stops at NUL", with_nul.find('c', 1), npos},
        {"find after the NUL", with_nul.find('b', 3), 4},
        {"find_first_of stops at NUL", with_nul.find_first_of("c", 0), npos},
        {"find_first_not_of stops at NUL", with_nul.find_first_not_of("ab", 0), npos},
        {"rfind scans down from the end", with_nul.rfind("b", npos), 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;
}

TEST(UstringTest, TrimmingAndReplace)
{
    struct Case {
        const char* in;
        const char* set;
        int mode;  // 0 ltrim, 1 rtrim, 2 trim
        const char* want;
    };
    // The rows cover a text made up wholly of set characters, an empty set, an empty text and
    // blanks inside the text, which must stay.
    const Case cases[] = {
        {"   ", " ", 1, ""},       {"  a  ", " ", 2, "a"},     {"abc  ", "", 1, "abc  "},
        {"xxabcxx", "x", 0, "abcxx"}, {"xxabcxx", "x", 1, "xxabc"}, {"\t a b \n", " \t\n", 2, "a b"},
        {"", " ", 2, ""},
    };
    for (const Case& c : cases) {
        ustring s(c.in);
        if (c.mode == 0)
            s.ltrim(c.set);
        else if (c.mode == 1)
            s.rtrim(ustring(c.set));
        else
            s.trim(c.set);
        EXPECT_STREQ(c.want, s.c_str()) << "'" << c.in << "' mode " << c.mode;
        // strcmp alone would miss a length that was not updated along with the terminator.
        EXPECT_EQ(std::string(c.want).size(), s.length());
    }
    ustring p("a\\b\\c");
    p.replace('\\', '/');
    EXPECT_STREQ("a/b/c", p.c_str());
}

TEST(UstringTest, ByteWiseOrdering)
{
    EXPECT_LT(ustring("abc"), ustring("abd"));
    EXPECT_LT(ustring("ab"), ustring("abc"));
    // Bytes compare as unsigned, so 0xC3 sorts after 'z' (0x7A); as signed values it would sort
    // before it.
    EXPECT_GT(ustring("\xC3\xA9"), ustring("z"));
    EXPECT_TRUE(ustring("a") == ustring("a"));
    EXPECT_TRUE(ustring("a") != ustring("b"));
    EXPECT_EQ(0, ustring::compare(ustring("ABC"), ustring("abc"), true));
    EXPECT_NE(0, ustring::compare(ustring("ABC"), ustring("abc"), false));
    // Case folding covers A to Z only, so the two-byte forms of an accented capital and its small
    // letter remain different.
    EXPECT_NE(0, ustring::compare(ustring("\xC3\x84"), ustring("\xC3\xA4"), true));
    EXPECT_EQ(0, ustring("abcX").compare(ustring("abcY"), 3));
    EXPECT_EQ(0, ustring("a").compare(ustring("b"), 0));
    // The count may exceed both texts: the comparison ends where "a" has its NUL and the other has
    // 'b'.
    EXPECT_LT(ustring("a").compare(ustring("ab"), 5), 0);
    EXPECT_GT(ustring("\xFF").compare(ustring("a")), 0);

    // The map sorts with operator<, so this pins the byte order: capitals come before small
    // letters, and "a/b" before "ab" because '/' is 0x2F.
    std::map<ustring, int> m;
    for (const char* k : {"b", "\xC3\xA9", "B", "a/b", "a", "ab", "Z"})
        m[ustring(k)] = 1;
    std::vector<std::string> order;
    for (const auto& kv : m)
        order.push_back(kv.first.c_str());
    EXPECT_EQ((std::vector<std::string>{"B", "Z", "a", "a/b", "ab", "b", "\xC3\xA9"}), order);
}

TEST(UstringTest, Streams)
{
    std::ostringstream out;
    out << ustring("x\xC3\xA9");
    EXPECT_EQ("x\xC3\xA9", out.str());
    std::istringstream in("  first second");
    ustring w;
    in >> w;
    EXPECT_STREQ("first", w.c_str());
}

TEST(UstringTest, Utf16Conversion)
{
    ustring s("a\xC3\xA9\xF0\x9F\x98\x80");  // a, é, U+1F600
    // The pointer belongs to s and is good only while s is unchanged, which holds until back is
    // built from it.
    const unsigned short* u = s.c_str_utf16();
    EXPECT_EQ('a', u[0]);
    EXPECT_EQ(0xE9, u[1]);
    // 0x1F600 - 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(0xD83D, u[2]);
    EXPECT_EQ(0xDE00, u[3]);
    EXPECT_EQ(0, u[4]);
    ustring back(u);
    EXPECT_EQ(s, back);
}

TEST(UstringTest, NormalizeComposesAndDecomposes)
{
    // An e followed by U+0301 is three bytes and composes to the two bytes of U+00E9.
    ustring decomposed("e\xCC\x81");
    ustring nfc = decomposed.normalize(ustring::NFC);
    EXPECT_STREQ("\xC3\xA9", nfc.c_str());
    EXPECT_EQ(2u, nfc.length());
    EXPECT_STREQ("e\xCC\x81", decomposed.c_str());  // source unchanged
    EXPECT_STREQ("e\xCC\x81", ustring::normalize(ustring("\xC3\xA9"), ustring::NFD).c_str());
    EXPECT_TRUE(ustring().normalize(ustring::NFC).empty());
}

TEST(UstringTest, InvalidUtf8FollowsFailureRules)
{
    // In order: a byte that UTF-8 never uses, a sequence cut short, an overlong slash, an encoded
    // surrogate and a continuation byte without a lead.
    const char* bad[] = {"\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "x\x80y"};
    for (const char* b : bad) {
        ustring s(b);
        EXPECT_FALSE(ustring::is_valid(s)) << b;
        testing::internal::CaptureStderr();
        ustring n = s.normalize(ustring::NFC);
        const unsigned short* u = s.c_str_utf16();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(n.empty());
        EXPECT_EQ(0, u[0]);
        // Code 10 is ICU's U_INVALID_CHAR_FOUND. The line number is left open because it comes
        // from __LINE__ and moves with each edit of ustring.cpp.
        EXPECT_NE(std::string::npos, err.find("Warning: u_strFromUTF8: error code 10 at line ")) << err;
        EXPECT_STREQ(b, s.c_str());  // the UTF-8 side is kept
    }
    EXPECT_TRUE(ustring::is_valid(ustring()));
    EXPECT_TRUE(ustring::is_valid(ustring("plain \xC3\xA9")));
}

TEST(UstringTest, LoneSurrogateEmptiesString)
{
    ustring s("abc");
    testing::internal::CaptureStderr();
    // 0xD800 is the first half of a surrogate pair. Without its second half the UTF-8 rebuild
    // fails, and that clears the whole string, "abc" included.
    s.append(static_cast<unsigned short>(0xD800), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(0, s.c_str_utf16()[0]);
    EXPECT_NE(std::string::npos, err.find("Warning: u_strToUTF8: error code ")) << err;
}

TEST(UstringTest, CountsNoBufferCanHoldThrowBadAlloc)
{
    ustring s("keep");
    // The size check throws before the text is touched, so s must still hold its four bytes
    // afterwards.
    EXPECT_THROW(s.append('x', npos), std::bad_alloc);
    EXPECT_THROW(s.assign('x', npos), std::bad_alloc);
    EXPECT_THROW(s.append(static_cast<unsigned short>('x'), npos), std::bad_alloc);
    EXPECT_THROW(s.assign(static_cast<unsigned short>('x'), npos - 1), std::bad_alloc);
    EXPECT_STREQ("keep", s.c_str());
    EXPECT_EQ(4u, s.length());
}

TEST(UstringTest, BuffersGrowAndShrinkWithoutLosingText)
{
    ustring s;
    std::string ref;
    for (int i = 0; i < 2000; ++i) {
        s += static_cast<char>('a' + i % 26);
        ref += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(ref, s.c_str());
    // Six bytes are less than half the grown capacity, so this assignment also makes the buffer
    // shrink.
    s = "short";
    EXPECT_STREQ("short", s.c_str());
    s.append(s);
    EXPECT_STREQ("shortshort", s.c_str());
}
