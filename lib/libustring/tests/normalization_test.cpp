// Conformance of NFC/NFD against Unicode's own NormalizationTest.txt, every
// line of it, read from the system's unicode-data package.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ustring.h"
#include "utf8_text.h"

namespace {

// The file is compressed, so the test needs bzcat as well as the data package.
const char* kTestFile = "/usr/share/unicode/NormalizationTest.txt.bz2";

// One field: code points in hex separated by single blanks.
bool ParseField(const std::string& field, std::vector<unsigned long>& cps)
{
    std::istringstream in(field);
    std::string hex;
    while (in >> hex) {
        char* end = nullptr;
        unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
        // "0041" passes, "41" is too short and "00G1" stops strtoul early. Surrogates are refused
        // because they have no valid UTF-8 form.
        if (*end != 0 || hex.size() < 4 || hex.size() > 6 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        cps.push_back(cp);
    }
    // A field without a single code point counts as malformed.
    return !cps.empty();
}

std::string Nfc(const std::string& s) { return ustring(s).normalize(ustring::NFC).c_str(); }
std::string Nfd(const std::string& s) { return ustring(s).normalize(ustring::NFD).c_str(); }

std::string Hex(const std::string& s)
{
    std::string out;
    char buf[4];
    // The unsigned loop variable keeps 0xC3 from being sign-extended and printed as more than two
    // digits.
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof(buf), "%02X", c);
        out += buf;
    }
    return out;
}

}  // namespace

TEST(NormalizationConformance, EveryLineOfUnicodeTestData)
{
    std::string cmd = std::string("bzcat ") + kTestFile;
    FILE* fp = popen(cmd.c_str(), "r");
    // popen succeeds even when the shell cannot find bzcat; that only shows in the exit status
    // from pclose.
    ASSERT_NE(nullptr, fp);

    std::set<unsigned long> part1_chars;
    std::string part;
    int lineno = 0, cases = 0, failures = 0;
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), fp)) {
        ++lineno;
        std::string line(buf);
        ASSERT_FALSE(line.empty() || line.back() != '\n') << "line " << lineno << " too long or cut";
        line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '@') {
            // A heading such as "@Part1 # text" has its first blank at 6, so substr(1, 5) gives
            // "Part1".
            part = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
            continue;
        }
        std::string data = line.substr(0, line.find('#'));
        std::vector<std::string> fields;
        size_t start = 0, semi;
        // Only text closed by a semicolon becomes a field. What follows the last one must be
        // blank, or the line is reported as unparsed.
        while ((semi = data.find(';', start)) != std::string::npos) {
            fields.push_back(data.substr(start, semi - start));
            start = semi + 1;
        }
        std::vector<std::vector<unsigned long>> cps(5);
        bool ok = fields.size() == 5 && data.substr(start).find_first_not_of(' ') == std::string::npos;
        for (size_t i = 0; ok && i < 5; ++i)
            ok = ParseField(fields[i], cps[i]);
        if (!ok) {
            ADD_FAILURE() << "unparsed line " << lineno << ": " << line;
            continue;
        }
        if (part == "Part1")
            part1_chars.insert(cps[0][0]);

        std::string c[5];
        for (int i = 0; i < 5; ++i)
            c[i] = testsupport::Utf8FromCodePoints(cps[i]);
        // The first three columns share the NFC in c[1] and the NFD in c[2]; the last two share
        // c[3] and c[4]. Normalising an already normalised column must leave it as it is.
        const bool pass = c[1] == Nfc(c[0]) && c[1] == Nfc(c[1]) && c[1] == Nfc(c[2]) &&
                          c[3] == Nfc(c[3]) && c[3] == Nfc(c[4]) &&
                          c[2] == Nfd(c[0]) && c[2] == Nfd(c[1]) && c[2] == Nfd(c[2]) &&
                          c[4] == Nfd(c[3]) && c[4] == Nfd(c[4]);
        ++cases;
        // Every failure is counted, but only the first 20 are printed.
        if (!pass && ++failures <= 20)
            ADD_FAILURE() << "line " << lineno << ": " << line << " NFC(c1)=" << Hex(Nfc(c[0]))
                          << " NFD(c1)=" << Hex(Nfd(c[0]));
    }
    ASSERT_EQ(0, pclose(fp)) << "bzcat failed on " << kTestFile;
    EXPECT_EQ(0, failures);
    // The file has some 19000 test lines in four parts; fewer means it was cut.
    EXPECT_GT(cases, 18000);
    // The loop below relies on this set: if the Part1 heading were not recognised, characters that
    // do change would be reported as failures.
    EXPECT_GT(part1_chars.size(), 10000u);

    // Every character not listed in Part1 is its own NFC and NFD.
    int invariant_failures = 0;
    // Counting starts at 1 because ustring ends its text at a NUL, so U+0000 would come back empty
    // and differ from the one-byte x.
    for (unsigned long cp = 1; cp <= 0x10FFFF; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || part1_chars.count(cp))
            continue;
        std::string x = testsupport::Utf8FromCodePoints({cp});
        ustring u(x);
        if ((u.normalize(ustring::NFC).c_str() != x || u.normalize(ustring::NFD).c_str() != x) &&
            ++invariant_failures <= 20)
            ADD_FAILURE() << "U+" << std::hex << cp << " is not invariant";
    }
    EXPECT_EQ(0, invariant_failures);
}
