// The filter file reader and writer: every error code at the line it names,
// value conversions, the unknown-key version rule, the exact writer layout
// and print -> parse -> print stability.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lf_filter.h"
#include "support/filter_test_support.h"

namespace {

// A broken filter text with the error it must cause and the line, counted from 1, that the message
// must name. The text is a bare pointer, so built strings have to live at namespace scope.
struct ErrorCase {
    const char* text;
    int code;
    int line;
};

// Test names show the case, readable and stable from run to run.
std::string Visible(const std::string& text, size_t limit) {
    std::string out;
    // The limit counts input bytes, not printed ones: 60 bytes that each need a hex escape come
    // out as 240 characters.
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        // Without the unsigned type a byte such as 0xc3 could be negative, fall under the control
        // characters and print as a long sign-extended number.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            // An escape takes four characters and the closing zero, so eight bytes are enough.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Shows a row by the name of its error, its line and the start of its text, with control
// characters made visible.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << get_parser_error_string(c.code) << " at " << c.line << " in " << Visible(c.text, 60);
}

class ParserErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// ParseText itself reports only PARSE_FAILED; the precise code and line reach the outside through
// the message on stderr. The test therefore compares that message as a whole, which also proves
// that nothing else, such as the offending text, is printed.
TEST_P(ParserErrorTest, StopsAtTheLineAndPrintsOnlyNameAndLine) {
    const ErrorCase& c = GetParam();
    ScopedFilter sf;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int rc = ParseText(c.text, &lf_filter_schema, &sf.f);
    // Both captures end before the first check, because a failure reported while they run would be
    // swallowed with the parser's output.
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(PARSE_FAILED, rc);
    EXPECT_EQ("parser: " + std::string(get_parser_error_string(c.code)) + " at line " + std::to_string(c.line) + "\n",
              err);
    // Warnings about unknown keys go to stdout, so an empty stdout shows that none was given on
    // the way to the error.
    EXPECT_EQ("", out);
}

// One byte more than the 32 of "black_path_prefix_selective_sync", a key the reader does accept.
const std::string kLongName(33, 'a');
const std::string kLongString = "[Common]\nblack_name = \"" + std::string(4097, 'x') + "\"\n";
// The leading 1 and 4095 zeros make 4096 digits. The line is still shorter than the reader's line
// buffer, so the value is refused for its own length and not because the line was cut.
const std::string kLongNumber = "[Common]\nmax_path = 1" + std::string(4095, '0') + "\n";
const std::string kLongSection = "[" + kLongName + "]\n";
const std::string kLongKey = "[Common]\n" + kLongName + " = 1\n";
// The first 10296 bytes of line 2 are a comment; the rest is read as line 3.
const std::string kOverlongLine = "[Common]\n#" + std::string(10300, 'a') + "\n";

INSTANTIATE_TEST_SUITE_P(
    EveryReportedCode, ParserErrorTest,
    ::testing::Values(
        ErrorCase{"# top\n\n[Version\n", SECTION_MISSING_RIGHT_BRACKET, 3},
        ErrorCase{"[Version# comment\n", SECTION_MISSING_RIGHT_BRACKET, 1},
        ErrorCase{"[Version", SECTION_MISSING_RIGHT_BRACKET, 1},
        ErrorCase{"[]\n", SECTION_MISSING_SECTION, 1},
        ErrorCase{"[Ver sion]\n", SECTION_ILLEGAL_CHARACTER, 1},
        ErrorCase{"[Common]\n[Fi.le]\n", SECTION_ILLEGAL_CHARACTER, 2},
        ErrorCase{kLongSection.c_str(), SECTION_TOO_LONG, 1},
        ErrorCase{"[Version]\n[version]\n", SECTION_UNDEFINED_SECTION, 2},
        ErrorCase{"[Common]\n= \"a\"\n", KEY_MISSING_KEY, 2},
        ErrorCase{"[Common]\nblack_name = \"a\", \"b\"\n\"c\"\n", KEY_MISSING_KEY, 3},
        ErrorCase{"[Common]\nblack_name \"a\"\n", KEY_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack.name = \"a\"\n", KEY_ILLEGAL_CHARACTER, 2},
        ErrorCase{kOverlongLine.c_str(), KEY_ILLEGAL_CHARACTER, 3},
        ErrorCase{kLongKey.c_str(), KEY_TOO_LONG, 2},
        ErrorCase{"[Common]\nmax_path = -\n", VALUE_NUMERIC_MISSING_INTEGER_PART, 2},
        ErrorCase{"[Common]\nmax_path = +x\n", VALUE_NUMERIC_MISSING_INTEGER_PART, 2},
        ErrorCase{"[Common]\nmax_path = .5\n", VALUE_NUMERIC_MISSING_INTEGER_PART, 2},
        ErrorCase{"[Common]\nmax_path = 1.\n", VALUE_NUMERIC_MISSING_FRACTIONAL_PART, 2},
        ErrorCase{"[Common]\nmax_path = 1.x\n", VALUE_NUMERIC_MISSING_FRACTIONAL_PART, 2},
        ErrorCase{"[Common]\nmax_path =\n", VALUE_NUMERIC_MISSING_VALUE, 2},
        ErrorCase{"[Version]\nmajor = x\n", VALUE_NUMERIC_MISSING_VALUE, 2},
        ErrorCase{"[Common]\nmax_path = 012\n", VALUE_NUMERIC_ILLEGAL_SYNTAX, 2},
        ErrorCase{"[Common]\nmax_path = 12x\n", VALUE_NUMERIC_ILLEGAL_SYNTAX, 2},
        ErrorCase{"[Common]\nblack_name = abc\n", VALUE_STRING_MISSING_LEFT_QUOTE, 2},
        ErrorCase{"[File]\nblack_char = x\n", VALUE_STRING_MISSING_LEFT_QUOTE, 2},
        ErrorCase{"[File]\nblack_ext = \"a\", b\n", VALUE_STRING_MISSING_LEFT_QUOTE, 2},
        ErrorCase{"[Common]\nblack_name = \"abc\n", VALUE_STRING_MISSING_RIGHT_QUOTE, 2},
        ErrorCase{"[Common]\nblack_name = \"abc", VALUE_STRING_MISSING_RIGHT_QUOTE, 2},
        ErrorCase{"[Common]\nblack_name = \"a\tb\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"a\x7f\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"\\x4\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"\\q\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"\\400\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"\\12\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"a\\000\"\n", VALUE_STRING_ILLEGAL_CHARACTER, 2},
        ErrorCase{"[Common]\nblack_name = \"\"\n", VALUE_STRING_EMPTY, 2},
        ErrorCase{"[Common]\nblack_name = \"a\" \"b\"\n", VALUE_SET_MISSING_SEPARATER, 2},
        ErrorCase{"[Common]\nblack_name = \"a\";\n", VALUE_SET_MISSING_SEPARATER, 2},
        ErrorCase{kLongString.c_str(), VALUE_TOO_LONG, 2},
        ErrorCase{kLongNumber.c_str(), VALUE_TOO_LONG, 2},
        ErrorCase{"[Common] x\n", LINE_NOT_ENDED, 1},
        ErrorCase{"[Common]\nblack_char = \"a\" x\n", LINE_NOT_ENDED, 2},
        ErrorCase{"[Common]\nmax_path = 5 x\n", LINE_NOT_ENDED, 2},
        ErrorCase{"major = 1\n", LINE_NOT_EXPECTED, 1},
        ErrorCase{"\"x\"\n", LINE_NOT_EXPECTED, 1},
        ErrorCase{"[Common]\nblack_name = \"a\",\n[File]\n", LINE_NOT_EXPECTED, 3},
        ErrorCase{"[Common]\nblack_name = \"a\",\nmax_path = 1\n", LINE_NOT_EXPECTED, 3}));

// Codes run from 0 down to -26. The checks just outside both ends, -27 and 1, make sure that the
// table is not read beyond its bounds.
TEST(ParserErrorNames, MapCodesAndOutOfRange) {
    EXPECT_STREQ("NO_ERROR", get_parser_error_string(0));
    EXPECT_STREQ("SECTION_MISSING_LEFT_BRACKET", get_parser_error_string(-1));
    EXPECT_STREQ("VALUE_SET_MISSING_SEPARATER", get_parser_error_string(-22));
    EXPECT_STREQ("INTERNAL_ERROR", get_parser_error_string(-26));
    EXPECT_STREQ("Unknown error", get_parser_error_string(-27));
    EXPECT_STREQ("Unknown error", get_parser_error_string(1));
}

TEST(ParserSchema, TypeAboveThreeIsInternalError) {
    struct Record { int32_t value; };
    static const section_schema sections[] = {{"S", 0, 1, {{"k", 7, offsetof(Record, value)}}}};
    static const parser_schema schema = {sections, 1};
    Record r = {0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(PARSE_FAILED, ParseText("[S]\nk = 1\n", &schema, &r));
    EXPECT_EQ("parser: INTERNAL_ERROR at line 2\n", testing::internal::GetCapturedStderr());
}

TEST(ParserSchema, LookupsAreExactAndCaseSensitive) {
    const section_schema* common = search_section_schema("Common", &lf_filter_schema);
    // Asserted because the key lookups below use this section.
    ASSERT_NE(nullptr, common);
    EXPECT_EQ(nullptr, search_section_schema("common", &lf_filter_schema));
    EXPECT_NE(nullptr, search_key_schema("black_path_prefix_selective_sync", common));
    EXPECT_EQ(nullptr, search_key_schema("Black_name", common));
}

// Values that do not fit are clamped, not refused: 99999999999 becomes INT32_MAX, and -2147483649,
// one below the range, becomes INT32_MIN. A fraction is read for its syntax and then dropped, so
// 1.5 is stored as 1.
TEST(ParserValues, NumbersConvertLikeTheStandardConversions) {
    ScopedFilter sf;
    ASSERT_EQ(PARSE_OK, ParseText("[Version]\nmajor = 99999999999\nminor = -2147483649\n"
                                  "[Common]\nmax_length = 1.5\nmax_path = +0\n"
                                  "[File]\nmax_size = -1 # all ones\n",
                                  &lf_filter_schema, &sf.f));
    EXPECT_EQ(INT32_MAX, sf.f.version.major);
    EXPECT_EQ(INT32_MIN, sf.f.version.minor);
    EXPECT_EQ(1u, sf.f.common.max_length);
    EXPECT_EQ(0u, sf.f.common.max_path);
    // A negative number for an unsigned field wraps round, so -1 becomes the largest value. As a
    // limit it excludes nothing, since no size can be greater.
    EXPECT_EQ(UINT64_MAX, sf.f.file.max_size);
    EXPECT_EQ(0, filter_test_file_size(&sf.f, UINT64_MAX));

    // The first number is exactly the largest 64-bit value and must be kept as it is; the second
    // is far beyond it and stops at the same value.
    ScopedFilter big;
    ASSERT_EQ(PARSE_OK, ParseText("[File]\nmax_size = 18446744073709551615\n[Common]\nmax_path = "
                                  "99999999999999999999999\n",
                                  &lf_filter_schema, &big.f));
    EXPECT_EQ(UINT64_MAX, big.f.file.max_size);
    EXPECT_EQ(UINT64_MAX, big.f.common.max_path);
}

// Covers the escapes the reader knows. The backslashes are doubled for the C++ compiler, so the
// parser sees "\x41" and "\101", which are hex and octal for the same letter A.
TEST(ParserValues, EscapesAndRawBytes) {
    ScopedFilter sf;
    ASSERT_EQ(PARSE_OK, ParseText("[Common]\nblack_name = \"\\x41\\101\", \"\\a\\b\\f\\n\\r\\t\\v\\'\\\"\\\\\\?\", "
                                  "\"caf\xc3\xa9 #1\", \"\\x414\"\n",
                                  &lf_filter_schema, &sf.f));
    ASSERT_EQ(4u, sf.f.common.black_name.count);
    EXPECT_STREQ("AA", sf.f.common.black_name.items[0]);
    EXPECT_STREQ("\a\b\f\n\r\t\v'\"\\?", sf.f.common.black_name.items[1]);
    // Inside quotes a "#" does not start a comment, and bytes above 0x7f are taken over unchanged.
    EXPECT_STREQ("caf\xc3\xa9 #1", sf.f.common.black_name.items[2]);
    // A hex escape ends after two digits, so "\x414" is an A followed by the digit 4. C itself
    // would read on and take 414 as one number.
    EXPECT_STREQ("A4", sf.f.common.black_name.items[3]);
}

TEST(ParserValues, SetsContinueAcrossCommentsAndEmptyLinesAndKeyRepeatsAdd) {
    ScopedFilter sf;
    // The lines end in carriage return and newline, and the reader must treat both as the end of
    // the line. After the comma behind "b" it skips the rest of the line, a comment line and an
    // empty line before it takes "c" into the same set.
    ASSERT_EQ(PARSE_OK, ParseText("[File]\r\nblack_name = \"a\" , \"b\",   # more below\r\n"
                                  "# a comment\r\n\r\n   \"c\"\r\nblack_name = \"d\"\r\n"
                                  "black_name_selective_sync = \"e\"\r\nblack_char = \"x\"\r\nblack_char = \"yz\"\r\n"
                                  "black_ext = \"tmp\",\n",
                                  &lf_filter_schema, &sf.f));
    const value_type_string_set& names = sf.f.file.black_name;
    // Three strings come from the first key, one from its repeat and one from
    // black_name_selective_sync, which feeds the same set.
    ASSERT_EQ(5u, names.count);
    EXPECT_STREQ("a", names.items[0]);
    EXPECT_STREQ("c", names.items[2]);
    EXPECT_STREQ("e", names.items[4]);
    // A character list is a single string and not a set, so a repeated key replaces "x" with "yz"
    // where a set would have grown.
    EXPECT_STREQ("yz", sf.f.file.black_char);
    ASSERT_EQ(1u, sf.f.file.black_ext.count);  // a set still open at the end is no error
}

struct VersionCase {
    const char* version;
    // What filter_read returns: 0 if the unknown key is tolerated, -1 if the file is refused
    // because of it.
    int read_result;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << Visible(c.version, 40); }

class UnknownKeyVersionTest : public ::testing::TestWithParam<VersionCase> {};

// An unknown key is skipped with a warning in either case; the version decides afterwards whether
// the file as a whole counts. The warning is therefore expected in each row, also where the read
// fails.
TEST_P(UnknownKeyVersionTest, UnknownKeysNeedVersionOnePointOneOrLater) {
    TempDir dir;
    std::string path = dir.Write("f.filter", std::string("[Version]\n") + GetParam().version +
                                                 "\n[File]\nblack_ext = \"tmp\"\nfuture_rule = \"a\", \"b\"\n");
    ScopedFilter sf;
    testing::internal::CaptureStdout();
    int rc = filter_read(&sf.f, path.c_str());
    EXPECT_EQ("warning: unknown key (future_rule)\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(GetParam().read_result, rc);
    if (rc == 0) {
        EXPECT_EQ(1u, sf.f.file.black_ext.count);
    } else {
        // The extension stood before the unknown key and had been read by then, so a count of 0
        // shows that a refused file leaves no half-filled filter behind.
        EXPECT_EQ(0u, sf.f.file.black_ext.count);
        EXPECT_EQ(0, sf.f.version.major);
    }
}

// Versions 1.1 and 1.7 pass, while 1.0, 0.9 and 2.1 do not. The major number has to be 1, so a
// higher one does not make up for anything.
INSTANTIATE_TEST_SUITE_P(Versions, UnknownKeyVersionTest,
                         ::testing::Values(VersionCase{"major = 1\nminor = 1", 0}, VersionCase{"major = 1\nminor = 7", 0},
                                           VersionCase{"major = 1\nminor = 0", -1},
                                           VersionCase{"major = 0\nminor = 9", -1},
                                           VersionCase{"major = 2\nminor = 1", -1}));

TEST(FilterRead, MissingAndBrokenFilesAreErrorsWithAnEmptyRecord) {
    TempDir dir;
    ScopedFilter sf;
    EXPECT_EQ(-1, filter_read(&sf.f, (dir.path() + "/absent.filter").c_str()));
    EXPECT_EQ(-1, filter_read(&sf.f, dir.path().c_str()));  // a folder: read error, not an empty file

    std::string broken = dir.Write("b.filter", "[File]\nblack_ext = \"tmp\"\nblack_name = \"x\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, filter_read(&sf.f, broken.c_str()));
    EXPECT_EQ("parser: VALUE_STRING_MISSING_RIGHT_QUOTE at line 3\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0u, sf.f.file.black_ext.count);
}

TEST(ExtensionListRead, SchemasAndVersionRule) {
    TempDir dir;
    WhiteList white;
    white_list_init(&white);
    // The path returned by Write is a temporary string; its c_str() stays valid because the
    // temporary lives until the whole statement ends.
    EXPECT_EQ(0, white_list_read(&white, dir.Write("w", "[Version]\nmajor = 1\nminor = 0\n[File]\n"
                                                        "white_ext = \"jpg\", \"png\"\n").c_str()));
    EXPECT_EQ(2u, white.white_ext.count);
    testing::internal::CaptureStdout();
    // A black_ext key is unknown to the white list schema, and without a version the file is
    // refused. The list still held two extensions from the first read, so the empty set below
    // shows that a failed read clears older content too.
    EXPECT_EQ(-1, white_list_read(&white, dir.Write("w2", "[File]\nblack_ext = \"jpg\"\n").c_str()));
    EXPECT_EQ("warning: unknown key (black_ext)\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0u, white.white_ext.count);
    white_list_destroy(&white);

    ForceHashCheckList force;
    force_hash_check_list_init(&force);
    // No version is given here and the read succeeds, because the version is only held against
    // files with unknown keys.
    EXPECT_EQ(0, force_hash_check_list_read(&force, dir.Write("h", "[File]\nforce_hash_ext = \"psd\"\n").c_str()));
    EXPECT_EQ(1u, force.force_hash_ext.count);
    force_hash_check_list_destroy(&force);
}

// ---- writer ----

void Insert(value_type_string_set* set, std::initializer_list<const char*> items) {
    // A failed assertion leaves only this helper, not the calling test, which goes on with the
    // strings inserted so far.
    for (const char* item : items) ASSERT_EQ(0, vt_string_set_insert(set, item));
}

// Compares the output byte by byte, since the spacing is part of the layout. Keys without a value
// are left out, but numbers are written even when they are 0, as max_path shows. The order of the
// keys is fixed by the writer: black_dir_prefix comes before black_name although it is filled
// later.
TEST(FilterPrint, ExactLayout) {
    ScopedFilter sf;
    Filter& f = sf.f;
    f.version.major = 1;
    f.version.minor = 1;
    vt_string_assign(&f.common.black_char, "\\/:");
    Insert(&f.common.black_name, {"tmp"});
    Insert(&f.common.black_dir_prefix, {"/Photos"});
    f.common.max_length = 255;
    // Seven items show the line break after the fifth. The comma and its space stay at the end of
    // the first line, which tells the reader that the set goes on.
    Insert(&f.file.black_ext, {"a", "b", "c", "d", "e", "f", "g"});
    // With exactly five items the break after the fifth and the one that ends the key fall
    // together, which leaves an empty line in the output. The reader skips it.
    Insert(&f.file.black_glob, {"1", "2", "3", "4", "5"});
    f.file.max_size = UINT64_MAX;
    Insert(&f.directory.black_prefix, {"."});
    Insert(&f.ea.black_ea_name, {"com.apple.x"});

    bool ok = false;
    EXPECT_EQ("[Version]\nmajor = 1\nminor = 1\n\n"
              "[Common]\nblack_char = \"\\\\/:\"\nblack_dir_prefix = \"/Photos\"\nblack_name = \"tmp\"\n"
              "max_length = 255\nmax_path = 0\n\n"
              "[File]\nblack_ext = \"a\", \"b\", \"c\", \"d\", \"e\", \n\"f\", \"g\"\n"
              "black_glob = \"1\", \"2\", \"3\", \"4\", \"5\"\n\n"
              "max_size = 18446744073709551615\n\n"
              "[Directory]\nblack_prefix = \".\"\n\n"
              "[EA]\nblack_ea_name = \"com.apple.x\"\n\n",
              PrintFilter(f, &ok));
    EXPECT_TRUE(ok);
}

// Each name is compared with its expected escaped form and then parsed back, so writer and reader
// are held to the same rules. Besides quotes and control characters, "$", "@" and "`" are written
// in hex, and so is each single byte of a non-ASCII character.
TEST(FilterPrint, EscapesAndReadsBackUnchanged) {
    const char* names[] = {"a$b", "@home", "`cmd`", "tab\there", "quote\"back\\", "del\x7f", "caf\xc3\xa9",
                           "nl\nvt\vff\f\x01", "plain-name_1.txt"};
    const char* escaped[] = {"\"a\\x24b\"", "\"\\x40home\"", "\"\\x60cmd\\x60\"", "\"tab\\there\"",
                             "\"quote\\\"back\\\\\"", "\"del\\x7f\"", "\"caf\\xc3\\xa9\"",
                             "\"nl\\nvt\\vff\\f\\x01\"", "\"plain-name_1.txt\""};
    // The two arrays are read in step, so a new name needs its escaped form at the same position.
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        EXPECT_EQ(0, print_escaped_string(stream, names[i]));
        // The buffer and size of open_memstream are only up to date after a flush or close, so the
        // stream is closed before they are read. The buffer then belongs to the test and has to be
        // freed.
        fclose(stream);
        EXPECT_EQ(escaped[i], std::string(buffer, size));
        free(buffer);

        ScopedFilter sf;
        ASSERT_EQ(PARSE_OK, ParseText(std::string("[Common]\nblack_name = ") + escaped[i] + "\n",
                                      &lf_filter_schema, &sf.f));
        ASSERT_EQ(1u, sf.f.common.black_name.count);
        EXPECT_STREQ(names[i], sf.f.common.black_name.items[0]);
    }
}

TEST(FilterPrint, EscapedTextStopsAt4095BytesWithoutSplittingAnEscape) {
    // The escaped text would take 1100 * 4 = 4400 bytes and so has to be cut.
    std::string dollars(1100, '$');  // 4 bytes each escaped
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    print_escaped_string(stream, dollars.c_str());
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    // Of 4095 bytes, 1023 complete escapes use 4092. The remaining three cannot hold another one
    // and stay unused; the two quotes are added on top, which makes 4094.
    EXPECT_EQ(1023u * 4 + 2, text.size());
    // The last five bytes are one whole escape and the closing quote.
    EXPECT_EQ("\\x24\"", text.substr(text.size() - 5));
}

// Fills strings, sets and numbers in several sections, prints them, reads the text back and prints
// again. Equal texts show that nothing was lost or changed in between, without comparing each
// field.
TEST(FilterPrint, PrintParsePrintIsStable) {
    ScopedFilter sf;
    Filter& f = sf.f;
    f.version.major = 1;
    f.version.minor = 3;
    vt_string_assign(&f.file.black_char, "\t\"$");
    vt_string_assign(&f.directory.black_char, "%");
    Insert(&f.common.black_prefix, {"~$", "._"});
    Insert(&f.common.black_suffix, {".tmp"});
    // Ten names fill two lines of five, so the set has to be joined again across a line break when
    // it is read.
    Insert(&f.file.black_name, {"Thumbs.db", "desktop.ini", "a", "b", "c", "d", "e", "f", "g", "h"});
    Insert(&f.file.black_prefix, {"\xe2\x80\x8b"});
    Insert(&f.file.black_suffix, {"~"});
    Insert(&f.directory.black_name, {".git", "node_modules"});
    Insert(&f.directory.black_suffix, {".app"});
    f.common.max_path = 4096;
    f.file.max_size = 123456789012345ULL;

    bool ok = false;
    std::string first = PrintFilter(f, &ok);
    ASSERT_TRUE(ok);
    ScopedFilter again;
    ASSERT_EQ(PARSE_OK, ParseText(first, &lf_filter_schema, &again.f));
    EXPECT_EQ(first, PrintFilter(again.f));
    EXPECT_EQ(10u, again.f.file.black_name.count);
    EXPECT_STREQ("\t\"$", again.f.file.black_char);
}

// Here the usual five items a line would be too many. Each entry takes about 4004 bytes with
// quotes, comma and space, so two fit into the roughly 10300 bytes the reader takes as one line,
// and a third would be cut. The writer has to break the line earlier.
TEST(FilterPrint, LongEntriesNeverMakeALineTheReaderWouldCut) {
    ScopedFilter sf;
    std::string long_entry = "/" + std::string(3999, 'p');
    for (int i = 0; i < 6; ++i) {
        // The byte after the slash runs from "a" to "f", so a lost or swapped entry shows up in
        // the comparison below.
        long_entry[1] = static_cast<char>('a' + i);
        ASSERT_EQ(0, vt_string_set_insert(&sf.f.common.black_dir_prefix, long_entry.c_str()));
    }
    std::string text = PrintFilter(sf.f);
    ScopedFilter again;
    ASSERT_EQ(PARSE_OK, ParseText(text, &lf_filter_schema, &again.f));
    ASSERT_EQ(6u, again.f.common.black_dir_prefix.count);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(sf.f.common.black_dir_prefix.items[i], again.f.common.black_dir_prefix.items[i]);
    EXPECT_EQ(text, PrintFilter(again.f));
}

// The reader refuses an empty string with VALUE_STRING_EMPTY, so writing one would make the whole
// file unreadable. An empty character list loses its key, and an empty set item is skipped while
// "x" beside it is kept.
TEST(FilterPrint, EmptyValuesAreLeftOutSoTheFileStillLoads) {
    ScopedFilter sf;
    vt_string_assign(&sf.f.common.black_char, "");
    Insert(&sf.f.file.black_name, {"", "x"});
    std::string text = PrintFilter(sf.f);
    EXPECT_EQ(std::string::npos, text.find("black_char"));
    EXPECT_NE(std::string::npos, text.find("black_name = \"x\"\n"));
    ScopedFilter again;
    EXPECT_EQ(PARSE_OK, ParseText(text, &lf_filter_schema, &again.f));
}

TEST(FilterCopy, IsDeepAndIndependent) {
    ScopedFilter a;
    Insert(&a.f.file.black_ext, {"tmp", "bak"});
    vt_string_assign(&a.f.common.black_char, ":");
    a.f.file.max_size = 9;
    ScopedFilter b;
    // The target holds a rule of its own before the copy; its count of 0 at the end shows that
    // copying replaces the old content and does not add to it.
    Insert(&b.f.directory.black_name, {"old"});
    ASSERT_EQ(0, filter_copy(&b.f, &a.f));
    // The source is changed after the copy. If both filters shared memory, the copy would now hold
    // one extension or the character list "?".
    vt_string_set_remove(&a.f.file.black_ext, "tmp");
    vt_string_assign(&a.f.common.black_char, "?");
    EXPECT_EQ(2u, b.f.file.black_ext.count);
    EXPECT_STREQ(":", b.f.common.black_char);
    EXPECT_EQ(0u, b.f.directory.black_name.count);
    EXPECT_EQ(9u, b.f.file.max_size);
}

TEST(StringSet, InsertRemoveCopyDestroy) {
    value_type_string_set set;
    // A capacity of 0 asks for the default, which is 4.
    ASSERT_EQ(0, vt_string_set_init(&set, 0));
    EXPECT_EQ(4u, set.capacity);
    // The set keeps duplicates, so the second "a" counts as a fifth item and doubles the capacity
    // from 4 to 8.
    for (const char* s : {"a", "b", "c", "d", "a"}) ASSERT_EQ(0, vt_string_set_insert(&set, s));
    EXPECT_EQ(5u, set.count);
    EXPECT_EQ(8u, set.capacity);
    // Removing a string that is not there is no error and returns 0 as well, so the count is what
    // tells the two cases apart.
    EXPECT_EQ(0, vt_string_set_remove(&set, "A"));  // case-sensitive: nothing removed
    EXPECT_EQ(5u, set.count);
    EXPECT_EQ(0, vt_string_set_remove(&set, "a"));  // first match goes, the last item takes its place
    EXPECT_EQ(4u, set.count);
    // The items were a, b, c, d, a. The last "a" moved into the first place and "b" stayed where
    // it was; had the rest been shifted down, "b" would now be first. Removal therefore does not
    // keep the order of the items.
    EXPECT_STREQ("a", set.items[0]);
    EXPECT_STREQ("b", set.items[1]);
    vt_string_set_destroy(&set);
    EXPECT_EQ(nullptr, set.items);
    EXPECT_EQ(0u, set.count);
    // The set has neither items nor capacity to rely on now, so the insert has to allocate again
    // without another init, and the set needs a second destroy.
    ASSERT_EQ(0, vt_string_set_insert(&set, "again"));  // a destroyed set takes new items
    EXPECT_EQ(1u, set.count);
    vt_string_set_destroy(&set);
}

}  // namespace
