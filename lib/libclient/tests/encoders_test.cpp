// Base64, MD5 and the stored-password scrambling, against `base64`,
// `md5sum` and Python's cryptography as second implementations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base64Util.h"
#include "ClientUtil.h"
#include "Config.h"
#include "SyncPass.h"
#include "support/client_test_support.h"
#include "test_paths.h"

using clienttest::Capture;
using clienttest::Hex;
using clienttest::Quote;
using clienttest::TempDir;
using clienttest::WriteFile;

namespace {

// The encoder hands back a buffer the caller must free, so the text is copied first. A null result
// must not reach this helper, because std::string cannot be built from one; the null-input case
// below therefore calls the encoder directly.
std::string Enc(const std::string& bytes, bool stopAtNul = false) {
    char* t = SzBase64EncBuf(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                             stopAtNul);
    std::string s = t;
    free(t);
    return s;
}

// The generator is taken by reference, so successive calls draw different bytes, while the fixed
// seeds in the tests keep each run repeatable. With noNul a zero byte becomes 1, for values that
// later pass through c_str() and would be cut there.
std::string RandomBytes(std::mt19937& rng, size_t n, bool noNul = false) {
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xff);
        if (noNul && c == 0) c = 1;
    }
    return s;
}

TEST(Base64, EncodesGroupsAndPadding) {
    struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff", 2), "AP8="},
    };
    for (const auto& c : cases) EXPECT_EQ(Enc(c.in), c.out) << c.in;
    // Null input yields a null pointer, whereas a negative length yields an allocated empty string
    // that still has to be freed.
    EXPECT_EQ(SzBase64EncBuf(nullptr, 3, false), nullptr);
    char* empty = SzBase64EncBuffer(reinterpret_cast<const unsigned char*>("x"), -4);
    EXPECT_STREQ(empty, "");
    free(empty);
    // One line stops at a group that begins with NUL.
    EXPECT_EQ(Enc(std::string("abc\0de", 6), true), "YWJj");
    // Groups are three bytes long. Here the second group is "d\0e", whose first byte is not NUL,
    // so it is encoded whole as "ZABl"; above, the second group "\0de" is dropped.
    EXPECT_EQ(Enc(std::string("abcd\0e", 6), true), "YWJjZABl");
}

// `base64 -w0` agrees on every length around the buffer's limit and beyond it.
TEST(Base64, MatchesCoreutilsBase64) {
    TempDir t;
    std::mt19937 rng(7);
    // The lengths leave remainders 0, 1 and 2 when divided by three, so no padding, "==" and "="
    // all occur.
    for (size_t n : {1u, 2u, 3u, 57u, 1000u, 2299u, 2300u, 2301u, 2302u, 2304u, 10000u}) {
        std::string data = RandomBytes(rng, n);
        WriteFile(t / "in", data);
        std::string theirs = Capture("base64 -w0 " + Quote(t / "in"));
        EXPECT_EQ(Enc(data), theirs) << n;

        std::vector<unsigned char> out(n + 3);
        // The length argument works both ways: it carries the room in and the number of decoded
        // bytes out.
        int len = static_cast<int>(out.size());
        ASSERT_TRUE(EncBase64Dec(theirs.data(), static_cast<int>(theirs.size()), out.data(), &len)) << n;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(len)), data) << n;
    }
}

TEST(Base64, DecodeStopsWhereTheTextIsNotBase64) {
    struct {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"", true, ""},        {"QQ==", true, "A"},  {"QUI=", true, "AB"},  {"QUJD", true, "ABC"},
        {"QQ", false, "A"},    {"QUI", false, "AB"}, {"Q", false, ""},      {"QU I", false, "A"},
        {"QQ=", false, "A"},   {"Q===", false, ""},  {"QQ==QQ==", false, "A"}, {"QUJD=", false, "ABC"},
        {"QUJD!", false, "ABC"}, {"Q=Q=", false, ""},
    };
    // A refusal still delivers the bytes completed before the stop, and len counts them. "QU I"
    // has 12 bits before the space, enough for "A" only; a lone "Q" has six bits and gives no
    // byte. Text after the padding, as in "QQ==QQ==", is refused too.
    for (const auto& c : cases) {
        unsigned char out[16];
        int len = sizeof(out);
        EXPECT_EQ(EncBase64Dec(c.text, static_cast<int>(strlen(c.text)), out, &len), c.ok) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), c.bytes) << c.text;
    }
    unsigned char small[2];
    int len = sizeof(small);
    // "QUJD" holds three bytes but there is room for two, so the call fails and len stays within
    // the room.
    EXPECT_FALSE(EncBase64Dec("QUJD", 4, small, &len));
    EXPECT_EQ(len, 2);
    len = 2;
    EXPECT_FALSE(EncBase64Dec(nullptr, 4, small, &len));
    EXPECT_FALSE(EncBase64Dec("QUJD", 4, small, nullptr));
}

TEST(HashMD5, MatchesMd5sum) {
    TempDir t;
    std::mt19937 rng(3);
    // The inputs reach HashMD5 through c_str(), which ends at the first NUL, while md5sum reads
    // the whole file. The random input must therefore hold no NUL, or the two would hash different
    // bytes.
    std::vector<std::string> inputs = {"", "abc", "caf\xC3\xA9", RandomBytes(rng, 100000, true)};
    for (const std::string& in : inputs) {
        WriteFile(t / "in", in);
        // md5sum prints the file name after the digest; the first 32 characters are the hex
        // digits.
        std::string theirs = Capture("md5sum " + Quote(t / "in")).substr(0, 32);
        EXPECT_EQ(HashMD5(ustring(in.c_str())), ustring(theirs.c_str())) << in.size();
    }
    EXPECT_EQ(HashMD5(""), ustring("d41d8cd98f00b204e9800998ecf8427e"));
}

// Runs the Python peer over hex-encoded values, one result per line.
std::vector<std::string> Peer(const TempDir& t, const std::string& keyHex, const std::string& mode,
                              const std::vector<std::string>& hexValues) {
    std::string in;
    // A newline ends each value, so results can be matched to inputs by position. In "dec" mode
    // the callers pass the stored Base64 text here, and the hex is in the answer.
    for (const std::string& h : hexValues) in += h + "\n";
    WriteFile(t / "peer.in", in);
    std::string script = std::string(LOFTRA_TEST_DATA_DIR) + "/syncpass_peer.py";
    std::istringstream out(Capture(std::string(::loftra_test::Python()) + " " + Quote(script) + " " + keyHex + " " + mode + " < " + Quote(t / "peer.in")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

// The key is shared by the whole process, so a key set by one test would change what the next one
// encodes. Resetting it after each test keeps them independent of their order.
class SyncPassTest : public ::testing::Test {
protected:
    void TearDown() override { SyncPassResetKey(); }
};

TEST_F(SyncPassTest, KnownValueAndEmptyPassword) {
    ustring s;
    SyncPassEnc("password", s);
    // Twelve characters with one "=" carry eight bytes, as many as the password has.
    EXPECT_EQ(s, ustring("4miFcsongjU="));
    // Starting from a non-empty value shows that decoding replaces the target and does not append
    // to it.
    ustring p("stale");
    SyncPassDec(s, p);
    EXPECT_EQ(p, ustring("password"));
    SyncPassEnc("", s);
    EXPECT_EQ(s, ustring(""));
    SyncPassDec("", p);
    EXPECT_EQ(p, ustring(""));
    SyncPassDec("not base64!", p);
    EXPECT_EQ(p, ustring(""));
}

// Python's cryptography scrambles and unscrambles the same way, for every
// length up to the longest password the stored form was made for.
TEST_F(SyncPassTest, PythonCryptographyAgrees) {
    TempDir t;
    std::mt19937 rng(11);
    std::vector<std::string> passwords;
    // Lengths 7, 8 and 9 lie on both sides of Blowfish's eight-byte block, where handling of a
    // partial last block would show.
    for (size_t n : {1u, 7u, 8u, 9u, 16u, 63u, 255u, 1000u, 2301u, 5000u}) passwords.push_back(RandomBytes(rng, n, true));
    passwords.push_back("p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC");
    std::vector<std::string> hex;
    for (const std::string& p : passwords) hex.push_back(Hex(p));

    std::vector<std::string> theirs = Peer(t, kSyncPassDefaultKeyHex, "enc", hex);
    // This has to be an assertion that ends the test: the loop below indexes the peer's lines by
    // password number.
    ASSERT_EQ(theirs.size(), passwords.size()) << "the Python peer did not run";
    std::vector<std::string> ours;
    for (size_t i = 0; i < passwords.size(); ++i) {
        ustring s;
        SyncPassEnc(ustring(passwords[i]), s);
        EXPECT_EQ(std::string(s.c_str()), theirs[i]) << passwords[i].size();
        ustring back;
        SyncPassDec(s, back);
        EXPECT_EQ(std::string(back.c_str(), back.length()), passwords[i]);
        ours.push_back(s.c_str());
    }
    // The opposite direction: the peer unscrambles our output, and its hex must equal the hex of
    // the original passwords.
    std::vector<std::string> decoded = Peer(t, kSyncPassDefaultKeyHex, "dec", ours);
    ASSERT_EQ(decoded, hex);
}

TEST_F(SyncPassTest, KeyIsASettingWithTheDefaultValue) {
    ustring withDefault, withOther;
    SyncPassEnc("secret", withDefault);

    Config cfg;
    EXPECT_EQ(SyncPassLoadKey(cfg), 0);  // no setting: the default stays
    ustring again;
    SyncPassEnc("secret", again);
    EXPECT_EQ(again, withDefault);

    // Twenty hex digits make a ten-byte key, different from the default, and the peer is given the
    // same digits to confirm that the setting is really used.
    cfg[kSyncPassKeySetting] = "00112233445566778899";
    ASSERT_EQ(SyncPassLoadKey(cfg), 0);
    SyncPassEnc("secret", withOther);
    EXPECT_NE(withOther, withDefault);
    TempDir t;
    std::vector<std::string> theirs = Peer(t, "00112233445566778899", "enc", {Hex("secret")});
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(std::string(withOther.c_str()), theirs[0]);

    // "abc" has an odd number of digits, and "zz" and the x of "0x12" are not hex digits. Each is
    // refused with -1, and the key loaded before stays in force, as the check against withOther
    // shows.
    for (const char* bad : {"", "abc", "zz", "0x12"}) {
        cfg[kSyncPassKeySetting] = bad;
        EXPECT_EQ(SyncPassLoadKey(cfg), -1) << bad;
    }
    EXPECT_EQ(SyncPassSetKeyHex(std::string(114, 'a').c_str()), -1);  // 57 bytes: beyond Blowfish
    SyncPassEnc("secret", again);
    EXPECT_EQ(again, withOther);  // a bad value leaves the key alone
    SyncPassResetKey();
    SyncPassEnc("secret", again);
    EXPECT_EQ(again, withDefault);
}

}  // namespace
