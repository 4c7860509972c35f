// NTLM messages: the published NTLMv1 vectors of the worked example in
// [MS-NLMP], NTLMv2 against python3-ntlm-auth for fixed challenge, time
// and client challenge, the negotiate layout, and refusal of bad challenges.
// DES_ecb_encrypt checks the key schedule against the published LM vector.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "VantProxyAuth.h"
#include "support/proxy_peers.h"
#include "test_paths.h"

namespace {

// Lower-case hex, so that binary results can be compared with reference text and read in failure
// messages.
std::string Hex(const unsigned char* p, size_t n)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof(b), "%02x", p[i]);
        out += b;
    }
    return out;
}

// Takes two digits per byte, so "0123" gives 01 23. A single digit left at the end is ignored.
std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

uint32_t U16(const unsigned char* p) { return p[0] | (p[1] << 8); }
// The top byte is cast before the shift; as a plain int, a value of 0x80 or more would be shifted
// into the sign bit.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The bytes of security buffer at off in msg.
std::string Field(const unsigned char* msg, int len, int off)
{
    // A security buffer holds a 16-bit length, a 16-bit allocated size that is skipped here, and a
    // 32-bit offset from the start of the message.
    uint32_t n = U16(msg + off), o = U32(msg + off + 4);
    if (o + n > static_cast<uint32_t>(len))
        return "<out of range>";
    return Hex(msg + o, n);
}

// Right for ASCII only, where each UTF-16LE unit is the character followed by a zero byte: "WS1"
// gives 570053003100.
std::string Utf16Hex(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        unsigned char b = static_cast<unsigned char>(c);
        out += Hex(&b, 1) + "00";
    }
    return out;
}

// A challenge message: flags, server challenge and optional target info.
std::vector<unsigned char> Challenge(uint32_t flags, const std::string& server_challenge, const std::vector<unsigned char>& info)
{
    // 48 bytes is the fixed part; target info is appended behind it. The server challenge must be
    // given as at least 16 hex digits, because eight bytes are copied from it.
    std::vector<unsigned char> m(48, 0);
    std::memcpy(&m[0], "NTLMSSP", 8);
    m[8] = 2;
    // Flags go in little-endian, so 0x00888205 becomes 05 82 88 00 and the target info flag ends
    // up in byte 22.
    for (int i = 0; i < 4; ++i)
        m[20 + i] = static_cast<unsigned char>(flags >> (8 * i));
    std::vector<unsigned char> sc = Bytes(server_challenge);
    std::memcpy(&m[24], sc.data(), 8);
    // Length and allocated size are set alike, low byte first: 3000 bytes are stored as B8 0B.
    // Byte 44 is the offset, 48, right behind the fixed part.
    m[40] = static_cast<unsigned char>(info.size() & 0xFF);
    m[41] = static_cast<unsigned char>(info.size() >> 8);
    m[42] = m[40];
    m[43] = m[41];
    m[44] = 48;
    m.insert(m.end(), info.begin(), info.end());
    return m;
}

// Runs the reference script and collects its "name value" lines in a map. If the script can't be
// started or prints nothing the map is empty, so the caller has to check that before comparing.
std::map<std::string, std::string> PythonReference(const std::string& args)
{
    // The directory must outlive the script, which reads the OpenSSL configuration from it.
    // OpenSSL 3 keeps MD4 and single DES in the legacy provider, and activating that one
    // explicitly means the default provider has to be activated too.
    proxytest::TempDir dir;
    std::string conf = dir.Write("openssl.cnf",
                                 "openssl_conf = openssl_init\n[openssl_init]\nproviders = p\n[p]\ndefault = d\n"
                                 "legacy = l\n[d]\nactivate = 1\n[l]\nactivate = 1\n");
    // The command goes through a shell, so callers must quote arguments that contain blanks, such
    // as the password.
    std::string cmd = "OPENSSL_CONF='" + conf + "' " + std::string(::loftra_test::Python()) + " " + LOFTRA_SOURCE_DIR +
                      "/vantproxy/tests/ntlm_reference.py " + args;
    std::map<std::string, std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[4096];
    while (std::fgets(line, sizeof(line), p)) {
        std::string l(line);
        size_t sp = l.find(' ');
        // Cuts off the trailing newline: for "ntv1 abcd\n" the space is at 4 and the last other
        // character at 8, so 8 - 4 = 4 characters are kept.
        if (sp != std::string::npos)
            out[l.substr(0, sp)] = l.substr(sp + 1, l.find_last_not_of("\n") - sp);
    }
    pclose(p);
    return out;
}

}  // namespace

TEST(NtlmTest, PublishedNtlmV1Vectors)
{
    // [MS-NLMP], NTLMv1 example: password "Password", server
    // challenge 0123456789abcdef.
    const std::vector<unsigned char> sc = Bytes("0123456789abcdef");
    // Both hashes are 16 bytes in buffers the caller frees, as are the two responses below.
    unsigned char* nt = VantProxy::ntlm_hash_nt_password("Password");
    unsigned char* lm = VantProxy::ntlm_hash_lm_password("Password");
    ASSERT_TRUE(nt && lm);
    EXPECT_EQ("a4f49c406510bdcab6824ee7c30fd852", Hex(nt, 16));
    EXPECT_EQ("e52cac67419a9a224a3b108f3fa6cb6d", Hex(lm, 16));
    unsigned char* ntr = nullptr;
    unsigned char* lmr = nullptr;
    // A response is 24 bytes: the hash is padded to 21 bytes and split into three DES keys, each
    // of which encrypts the 8-byte server challenge.
    ASSERT_EQ(0, VantProxy::ntlm_calc_resp(nt, &ntr, sc.data()));
    ASSERT_EQ(0, VantProxy::ntlm_calc_resp(lm, &lmr, sc.data()));
    EXPECT_EQ("67c43011f30298a2ad35ece64f16331c44bdbed927841f94", Hex(ntr, 24));
    EXPECT_EQ("98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13", Hex(lmr, 24));

    // The key spreading: "PASSWOR" (the first 7 bytes of the upper-cased
    // password) encrypts the LM magic to the first half of the LM hash.
    const unsigned char key7[7] = {'P', 'A', 'S', 'S', 'W', 'O', 'R'};
    unsigned char key64[8];
    // Seven key bytes are spread over eight, seven bits in each, with the lowest bit set for odd
    // parity. 'P' is 0x50; its top seven bits contain two ones, so the parity bit is set and the
    // first byte becomes 0x51.
    VantProxy::setup_des_key(key7, key64);
    EXPECT_EQ("5120546b34ba3da4", Hex(key64, 8));
    DES_key_schedule ks;
    // This overload goes straight to a key schedule, so the encryption below shows that it spreads
    // the key in the same way.
    VantProxy::setup_des_key(key7, &ks);
    DES_cblock magic = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    DES_cblock half;
    DES_ecb_encrypt(&magic, &half, &ks, DES_ENCRYPT);
    EXPECT_EQ("e52cac67419a9a22", Hex(half, 8));

    // NTLMv2 example: NTOWFv2 = HMAC-MD5(NT hash, UTF-16LE "USERDomain").
    std::vector<unsigned char> id = Bytes(Utf16Hex("USERDomain"));
    unsigned char v2[16];
    VantProxy::hmac_md5(nt, 16, id.data(), id.size(), v2);
    EXPECT_EQ("0c868a403bfd7a93a3001ef22ef02e3f", Hex(v2, 16));
    std::free(nt);
    std::free(lm);
    std::free(ntr);
    std::free(lmr);
}

TEST(NtlmTest, NegotiateMessageLayout)
{
    PROXY_AUTH_PARAM auth = {"usr1", "pw", "corp", "ws1", 1, 0, 0};
    char* text = nullptr;
    // The return value is the size of the binary message, not of the Base64 text: a 32-byte
    // header, then "WS1" and "CORP".
    ASSERT_EQ(32 + 3 + 4, VANTProxyClientPrepareNTLMRequest(&text, &auth));
    unsigned char* msg = nullptr;
    int n = VantProxy::FromBase64(&msg, text);
    ASSERT_EQ(39, n);
    EXPECT_EQ(0, std::memcmp(msg, "NTLMSSP", 8));
    EXPECT_EQ(1u, U32(msg + 8));
    EXPECT_EQ(0x00088205u, U32(msg + 12));
    // The names are upper-cased and take one byte per character here, unlike the UTF-16 names of
    // the authenticate message. The workstation comes first at 32, so the domain starts at 32 + 3
    // = 35.
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>("CORP"), 4), Field(msg, n, 16));
    EXPECT_EQ(35u, U32(msg + 20));
    EXPECT_EQ(Hex(reinterpret_cast<const unsigned char*>("WS1"), 3), Field(msg, n, 24));
    EXPECT_EQ(32u, U32(msg + 28));
    std::free(msg);
    std::free(text);

    // Without NTLMv2 the bits 0x00080000 and 0x00000004 are missing from the flags; the others
    // stay the same.
    auth.use_ntlmv2 = 0;
    ASSERT_GT(VANTProxyClientPrepareNTLMRequest(&text, &auth), 0);
    ASSERT_GT(VantProxy::FromBase64(&msg, text), 0);
    EXPECT_EQ(0x00008201u, U32(msg + 12));
    std::free(msg);
    std::free(text);
}

// Time and client challenge are fixed and passed to both sides, so the responses can be compared
// byte for byte with the reference.
TEST(NtlmTest, AuthenticateMessageMatchesNtlmAuthLibrary)
{
    const std::string sc = "0123456789abcdef", cc = "aaaaaaaaaaaaaaaa";
    const uint64_t ts = 0x01d2a1b2c3d4e5f6ULL;
    // The library takes the time as a number and the script takes it as the little-endian bytes
    // that go into the hash: f6 e5 d4 c3 b2 a1 d2 01.
    unsigned char ts_le[8];
    for (int i = 0; i < 8; ++i)
        ts_le[i] = static_cast<unsigned char>(ts >> (8 * i));
    // AV pairs: NetBIOS domain "Domain", NetBIOS computer "Server", end.
    const std::vector<unsigned char> info =
        Bytes("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
    std::vector<unsigned char> challenge = Challenge(0x00888205, sc, info);
    const std::vector<unsigned char> client = Bytes(cc);

    // The domain is upper-cased before hashing, as it is sent upper-cased:
    // the reference gets "CORP" directly.
    std::map<std::string, std::string> ref =
        PythonReference("usr1 'S3cret pw' CORP " + sc + " " + cc + " " + Hex(ts_le, 8) + " " + Hex(info.data(), info.size()));
    // Stops here because a lookup of a missing name in the map would yield an empty string and
    // bury the cause under many mismatches.
    ASSERT_FALSE(ref.empty()) << "python3-ntlm-auth reference did not run";

    struct Case {
        const char* name;
        int v2;
    };
    for (const Case& c : {Case{"NTLMv2", 1}, Case{"NTLMv1", 0}}) {
        SCOPED_TRACE(c.name);
        PROXY_AUTH_PARAM auth = {"usr1", "S3cret pw", "corp", "ws1", c.v2, c.v2 ? 0 : 1, c.v2 ? 0 : 1};
        unsigned char* msg = nullptr;
        int n = VANTProxyClientNTLMResponseType3Build(&msg, challenge.data(), static_cast<int>(challenge.size()), &auth,
                                                      ts, client.data());
        ASSERT_GT(n, 64);
        EXPECT_LE(n, kVantProxyType3Max);
        EXPECT_EQ(0, std::memcmp(msg, "NTLMSSP", 8));
        EXPECT_EQ(3u, U32(msg + 8));
        EXPECT_EQ(64u, U32(msg + 32));  // domain first, at 64
        EXPECT_EQ(Utf16Hex("CORP"), Field(msg, n, 28));
        EXPECT_EQ(Utf16Hex("usr1"), Field(msg, n, 36));
        EXPECT_EQ(Utf16Hex("WS1"), Field(msg, n, 44));
        // The session key is empty, and its offset in the next check equals the message length, so
        // nothing follows the last field.
        EXPECT_EQ(0u, U16(msg + 52));
        EXPECT_EQ(static_cast<uint32_t>(n), U32(msg + 56));
        EXPECT_EQ(0x05u, U32(msg + 60) & 0xFF);  // low byte of the challenge flags
        if (c.v2) {
            // The NT response is described at 20 and the LM response at 12. Both are compared
            // whole, so a wrong length fails as well.
            EXPECT_EQ(ref["ntv2"], Field(msg, n, 20));
            EXPECT_EQ(ref["lmv2"], Field(msg, n, 12));
        } else {
            EXPECT_EQ(ref["ntv1"], Field(msg, n, 20));
            EXPECT_EQ(ref["lmv1"], Field(msg, n, 12));
        }
        std::free(msg);
    }
    // The NTLMv2 hash covers USR1CORP.
    unsigned char* v2 = VantProxy::ntlm2_hash_password("usr1", "corp", "S3cret pw");
    // The lower-case names go in unchanged, so this also checks that the function does the
    // upper-casing itself.
    ASSERT_NE(nullptr, v2);
    EXPECT_EQ(ref["ntowfv2"], Hex(v2, 16));
    std::free(v2);
}

TEST(NtlmTest, BadChallengesAreRefused)
{
    const std::string sc = "0123456789abcdef";
    const unsigned char cc[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PROXY_AUTH_PARAM auth = {"u", "p", "d", "w", 1, 0, 0};

    // 52 bytes in all: the fixed 48 and four zero bytes of target info, which form just the end
    // marker.
    std::vector<unsigned char> good = Challenge(0x00888205, sc, Bytes("00000000"));
    struct Case {
        const char* what;
        std::vector<unsigned char> msg;
        bool ok;
    };
    std::vector<Case> cases;
    cases.push_back({"well formed", good, true});
    cases.push_back({"24 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 24), false});
    // One byte short: the server challenge takes bytes 24 to 31, so 32 bytes are needed.
    cases.push_back({"server challenge cut", std::vector<unsigned char>(good.begin(), good.begin() + 31), false});
    // The message ends right after the server challenge. Byte 22 still holds 0x88, so the flag is
    // set, yet the message must be accepted without the target info fields.
    cases.push_back({"no target info flag, short", std::vector<unsigned char>(good.begin(), good.begin() + 32), true});
    std::vector<unsigned char> past = good;
    // 48 + 200 = 248, while the message has only 52 bytes.
    past[40] = 200;  // length runs past the message
    cases.push_back({"target info past the end", past, false});
    std::vector<unsigned char> huge_off = good;
    // Offset 0xFFFFFFFF plus length 4 is 3 in 32-bit arithmetic, which would look like a range
    // inside the message.
    huge_off[44] = huge_off[45] = huge_off[46] = huge_off[47] = 0xFF;
    cases.push_back({"offset wraps", huge_off, false});
    // This target info lies fully inside the challenge; it is refused because the reply that has
    // to carry it would grow too large.
    std::vector<unsigned char> big = Challenge(0x00888205, sc, std::vector<unsigned char>(3000, 0));
    cases.push_back({"message would pass 2048 bytes", big, false});
    // Still has the bad length of 200, so acceptance shows that the target info fields are ignored
    // when the flag is clear.
    std::vector<unsigned char> flagless = past;
    flagless[22] = 0;  // target info flag cleared: bytes at 40 are not target info
    cases.push_back({"no target info flag", flagless, true});

    for (const Case& c : cases) {
        // Starts as nullptr so that the free below does nothing if a refused challenge leaves it
        // unset.
        unsigned char* msg = nullptr;
        int n = VANTProxyClientNTLMResponseType3Build(&msg, c.msg.data(), static_cast<int>(c.msg.size()), &auth, 0, cc);
        EXPECT_EQ(c.ok, n > 0) << c.what;
        std::free(msg);
    }
}

TEST(NtlmTest, StringHelpers)
{
    struct B64 {
        const char* plain;
        const char* encoded;
    };
    // Lengths 0 to 3 cover no output, two padding characters, one and none; "usr1:" is the text of
    // the Basic test with an empty password.
    for (const B64& c : {B64{"", ""}, B64{"f", "Zg=="}, B64{"fo", "Zm8="}, B64{"foo", "Zm9v"}, B64{"usr1:", "dXNyMTo="}}) {
        char* e = nullptr;
        ASSERT_GE(VantProxy::ToBase64(&e, reinterpret_cast<const unsigned char*>(c.plain), static_cast<int>(std::strlen(c.plain))), 0);
        EXPECT_STREQ(c.encoded, e);
        unsigned char* d = nullptr;
        EXPECT_EQ(static_cast<int>(std::strlen(c.plain)), VantProxy::FromBase64(&d, c.encoded));
        EXPECT_EQ(0, std::memcmp(d, c.plain, std::strlen(c.plain)));
        std::free(e);
        std::free(d);
    }
    unsigned char* d = nullptr;
    // Three characters are not a full group of four, and '!' in the next check is outside the
    // Base64 alphabet.
    EXPECT_EQ(-1, VantProxy::FromBase64(&d, "abc"));
    EXPECT_EQ(-1, VantProxy::FromBase64(&d, "ab!="));

    // Only ASCII letters change; the two bytes of the UTF-8 character must pass through untouched.
    char* up = VantProxy::StrToUpper("corp-\xC3\xA9x");
    EXPECT_STREQ("CORP-\xC3\xA9X", up);
    std::free(up);
    unsigned char* u = nullptr;
    // The result counts bytes, not characters: C3 A9 becomes U+00E9, stored as e9 00, and "z"
    // becomes 7a 00.
    EXPECT_EQ(4, VantProxy::StrToUnicode(&u, "\xC3\xA9z"));
    EXPECT_EQ("e9007a00", Hex(u, 4));
    std::free(u);

    // The last two arguments are the first and last index, both included, so 1 and 3 give three
    // characters. Equal indexes give nullptr, not one character.
    char* sub = VANTProxyClientSubstr("abcdef", 1, 3);
    EXPECT_STREQ("bcd", sub);
    std::free(sub);
    EXPECT_EQ(nullptr, VANTProxyClientSubstr("abcdef", 3, 3));
    EXPECT_EQ(nullptr, VANTProxyClientSubstr("abcdef", 1, 0));
    // A writable array is needed because the trimming happens in place.
    char trim[] = "value \t\r\n";
    VANTProxyClientStrimWhiteSpace(trim);
    EXPECT_STREQ("value", trim);
    // Four bytes leave room for three characters and the terminator, so longer text is cut but
    // still terminated.
    char small[4];
    VantProxy::UTF8ToNativeChar("abcdef", small, sizeof(small));
    EXPECT_STREQ("abc", small);
}
