// The echo command and its cipher against real tools: openssl enc for
// AES-128-CBC (the NIST SP 800-38A vectors for the first blocks), md5sum for
// the digest text, and the command's own round trip and refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "echo-command.h"
#include "relay-daemon.h"
#include "relay_world.h"
#include "shell_output.h"
#include "test_paths.h"
#include "remove_tree.h"

using namespace LibPunch;
using testsupport::ShellOutput;

namespace {

// Takes two digits at a time, so "2b7e" gives the bytes 0x2b and 0x7e. A last digit without a
// partner is dropped, and text that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge value for an empty
    // string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* data, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // The high half goes first, so 0xae becomes "ae" and FromHex reads back the same byte.
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

// `openssl enc -aes-128-cbc -nopad` over `data` with the key and IV given
// as hex.
std::vector<uint8_t> OpensslEnc(const std::vector<uint8_t>& data, const std::string& keyHex,
                                const std::string& ivHex, bool decipher)
{
    const std::string dir = punchtest::TempDir();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl opens it.
    std::ofstream(dir + "/in", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    int status = -1;
    // With -nopad the output is as long as the input, so the caller must pass a multiple of 16
    // bytes.
    ShellOutput("openssl enc -aes-128-cbc -nopad " + std::string(decipher ? "-d " : "") + "-K " + keyHex + " -iv " +
                    ivHex + " -in " + dir + "/in -out " + dir + "/out",
                &status);
    std::ifstream in(dir + "/out", std::ios::binary);
    std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testsupport::RemoveTree(dir);
    // Checked without stopping the test: the ASSERT_ macros return void and cannot be used in a
    // function that returns a value.
    EXPECT_EQ(status, 0);
    return out;
}

// The first 16 hex characters of md5sum's digest of `text`.
std::string Md5sumPrefix(const std::string& text)
{
    // printf %s adds no newline, which would change the digest, and takes the text as an argument,
    // so a percent sign in it is not read as a format.
    return ShellOutput("printf %s " + testsupport::ShellQuote(text) + " | md5sum | cut -c1-16");
}

}  // namespace

TEST(EchoCipher, AgreesWithNistVectorsAndOpenssl)
{
    const std::vector<uint8_t> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::vector<uint8_t> iv = FromHex("000102030405060708090a0b0c0d0e0f");
    std::vector<uint8_t> plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // Four more blocks after the four of the vectors, 128 bytes in all. The values wrap at 256: i
    // = 37 gives 259, stored as 3. Only openssl's output checks this second half.
    for (int i = 0; i < 64; ++i)
        plain.push_back(static_cast<uint8_t>(i * 7));
    // The cipher works in place, so the plain text is kept apart for openssl and for the
    // comparison after deciphering.
    std::vector<uint8_t> data = plain;
    ASSERT_TRUE(Aes128Cbc(key.data(), iv.data(), data.data(), data.size(), true));
    EXPECT_EQ(ToHex(data.data(), 64),
              "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
              "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    EXPECT_EQ(data, OpensslEnc(plain, ToHex(key.data(), 16), ToHex(iv.data(), 16), false));
    ASSERT_TRUE(Aes128Cbc(key.data(), iv.data(), data.data(), data.size(), false));
    EXPECT_EQ(data, plain);
    // Only whole blocks: the payload is sent without a padding block.
    EXPECT_FALSE(Aes128Cbc(key.data(), iv.data(), data.data(), 20, true));
}

TEST(EchoCipher, PayloadKeyFromRandomFieldsAgreesWithMd5sumAndOpenssl)
{
    struct Row {
        uint16_t r1, r2, r3;
    };
    // The rows run from one-digit fields to 65535, the largest 16-bit value, since the derivation
    // hashes the decimal text without padding: the last row's key comes from "k:65535:4242:17".
    for (const Row& row : {Row{0, 0, 0}, Row{1, 2, 3}, Row{65535, 4242, 17}}) {
        SCOPED_TRACE(std::to_string(row.r1) + ":" + std::to_string(row.r2) + ":" + std::to_string(row.r3));
        const std::string fields = std::to_string(row.r1) + ":" + std::to_string(row.r2) + ":" + std::to_string(row.r3);
        // The key and IV are the 16 ASCII characters of the digest text.
        const std::string keyText = Md5sumPrefix("k:" + fields);
        const std::string ivText = Md5sumPrefix("v:" + fields);
        // Stops here when md5sum gave nothing or a newline was left on the text, because ToHex
        // below reads 16 bytes from it.
        ASSERT_EQ(keyText.size(), 16u);
        uint8_t key[16];
        uint8_t iv[16];
        ASSERT_TRUE(DeriveCommandKey(row.r1, row.r2, row.r3, key, iv));
        // The key and IV carry no terminating zero, so the length is given explicitly.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), keyText);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(iv), 16), ivText);

        std::vector<uint8_t> payload(kCommandPayloadSize);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 31 + row.r1);
        std::vector<uint8_t> data = payload;
        // The last argument is the direction: 1 enciphers, 0 deciphers, and another value such as
        // 2 is refused, as checked after the loop.
        ASSERT_TRUE(DataCrypto(data.data(), row.r1, row.r2, row.r3, 1));
        EXPECT_EQ(data, OpensslEnc(payload, ToHex(reinterpret_cast<const uint8_t*>(keyText.data()), 16),
                                   ToHex(reinterpret_cast<const uint8_t*>(ivText.data()), 16), false));
        ASSERT_TRUE(DataCrypto(data.data(), row.r1, row.r2, row.r3, 0));
        EXPECT_EQ(data, payload);
    }
    uint8_t payload[kCommandPayloadSize] = {};
    EXPECT_FALSE(DataCrypto(payload, 1, 2, 3, 2));
}

TEST(EchoCipher, Md5StringAgreesWithMd5sum)
{
    // Sixteen digest characters and the terminating zero.
    char out[17];
    for (const char* text : {"abc", "", "srv-1"}) {
        ASSERT_TRUE(GetMd5String(text, out));
        EXPECT_EQ(std::string(out), Md5sumPrefix(text)) << text;
    }
    ASSERT_TRUE(GetMd5String("abc", out));
    // A fixed text, so this check holds without the md5sum tool.
    EXPECT_EQ(std::string(out), "900150983cd24fb0");
    // Fifteen characters and their zero: a refused call must leave the caller's buffer as it was.
    // A null text is refused, while the empty text above has a digest.
    memcpy(out, "unchanged-text!", 16);
    EXPECT_FALSE(GetMd5String(nullptr, out));
    EXPECT_EQ(std::string(out), "unchanged-text!");
}

TEST(EchoCommand, WireLayoutAndRoundTrip)
{
    const std::string id(128, 'x');
    struct Row {
        size_t length;
        uint8_t option;
        bool fits;
    };
    for (const Row& row : {Row{0, 1, true}, Row{5, 1, true}, Row{128, 1, true}, Row{5, 0, true}, Row{129, 1, false}}) {
        SCOPED_TRACE(std::to_string(row.length) + "/" + std::to_string(row.option));
        command_t c;
        // A non-zero fill shows that set writes the checked fields itself, and lets the refused
        // row prove that the command was not touched.
        memset(&c, 0xAB, sizeof(c));
        const command_t before = c;
        // The extra 'y' gives the 129-byte row 129 real bytes to point at.
        const std::string data = std::string(id.data(), std::min<size_t>(row.length, 128)) + std::string(1, 'y');
        ASSERT_EQ(CommandHandler::set(c, 1, data.data(), row.length, row.option), row.fits);
        if (!row.fits) {
            EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
            continue;
        }
        const uint8_t* wire = reinterpret_cast<const uint8_t*>(&c);
        EXPECT_EQ(wire[0], 2);
        // Multi-byte fields are big-endian: code 1 is 0, 0, 0, 1, and a length of 128 is 0x00,
        // 0x80.
        EXPECT_EQ(wire[4] << 24 | wire[5] << 16 | wire[6] << 8 | wire[7], 1);
        EXPECT_EQ(wire[8] << 8 | wire[9], static_cast<int>(row.length));
        EXPECT_EQ(wire[12], row.option);
        // Enciphered, the id is not readable on the wire; in clear it is.
        if (row.length > 0)
            EXPECT_EQ(memcmp(wire + 20, data.data(), row.length) == 0, row.option == 0);

        // get converts the fields to host order and deciphers the payload in place, so it works on
        // a copy and c keeps its wire form for the refusals below.
        command_t received = c;
        ASSERT_TRUE(CommandHandler::get(received));
        EXPECT_EQ(received.length, row.length);
        EXPECT_EQ(memcmp(received.payload, data.data(), row.length), 0);
        // The checksum is compared after get, so it belongs to the host-order command with its
        // payload in clear.
        EXPECT_EQ(received.checksum, CommandHandler::compute_checksum(received));

        // A changed byte of the checksummed part is refused.
        if (row.length > 0) {
            command_t bent = c;
            // The field is still in network order, so htons makes this flip the lowest bit of its
            // first byte on the wire.
            bent.random2 ^= htons(0x0100);
            EXPECT_FALSE(CommandHandler::get(bent));
        }
        command_t tooLong = c;
        // One more than the largest payload, in network order as get expects it.
        tooLong.length = htons(129);
        EXPECT_FALSE(CommandHandler::get(tooLong));
    }
}

TEST(EchoCommand, RandomFieldsDifferBetweenCommands)
{
    command_t a;
    command_t b;
    ASSERT_TRUE(CommandHandler::set(a, 1, "s", 1, 1));
    ASSERT_TRUE(CommandHandler::set(b, 1, "s", 1, 1));
    // Six bytes from random1 span the three 16-bit random fields, which lie next to each other; a
    // chance match needs all 48 bits equal.
    EXPECT_NE(memcmp(&a.random1, &b.random1, 6), 0);
}

TEST(EchoReply, ReplyMadeByTheEchoServersPeerIsAcceptedOnlyForItsRequest)
{
    // Made by the Python echo server's code (tests/peers/echo_server.py):
    // the fuzz target's choice of a received datagram (0), the request's
    // random fields 1, 2, 3, then the 148-byte reply naming
    // 203.0.113.5:4000.
    std::ifstream in(std::string(LOFTRA_SOURCE_DIR) + "/libpunch/tests/fuzz/corpus/echo_reply/valid", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file reads as empty and stops here, before the pointer past the seven leading
    // bytes is used.
    ASSERT_EQ(file.size(), 1 + 6 + kCommandSize);
    const uint8_t* reply = file.data() + 7;
    sockaddr_in address;
    ASSERT_TRUE(UdtRelayDaemon::ParseEchoReply(reply, kCommandSize, 1, 1, 2, 3, false, address));
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)), "203.0.113.5");
    EXPECT_EQ(ntohs(address.sin_port), 4000);
    // Another request's random fields or code, or a cut datagram: refused.
    EXPECT_FALSE(UdtRelayDaemon::ParseEchoReply(reply, kCommandSize, 1, 1, 2, 4, false, address));
    EXPECT_FALSE(UdtRelayDaemon::ParseEchoReply(reply, kCommandSize, 2, 1, 2, 3, false, address));
    // The code and random fields are right here, so the missing last byte alone causes the
    // refusal.
    EXPECT_FALSE(UdtRelayDaemon::ParseEchoReply(reply, kCommandSize - 1, 1, 1, 2, 3, false, address));
}

TEST(EchoReply, AddressesThatAreNoServersPublicAddress)
{
    struct Row {
        const char* ip;
        uint16_t port;
        bool usable;
        bool usableOnLoopbackWorld;
    };
    // Only the 127.x.x.x rows differ between the two columns: allowing loopback opens that whole
    // range, but not 0.x.x.x, first octets from 224 up, or port 0.
    const Row rows[] = {
        {"203.0.113.5", 4000, true, true},     {"127.0.0.1", 4000, false, true},
        {"127.8.9.10", 4000, false, true},     {"0.0.0.0", 4000, false, false},
        {"0.1.2.3", 4000, false, false},       {"255.255.255.255", 4000, false, false},
        {"224.0.0.1", 4000, false, false},     {"239.255.255.250", 1900, false, false},
        {"240.0.0.1", 4000, false, false},     {"203.0.113.5", 0, false, false},
    };
    for (const Row& row : rows) {
        sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        inet_pton(AF_INET, row.ip, &a.sin_addr);
        a.sin_port = htons(row.port);
        EXPECT_EQ(UdtRelayDaemon::UsableServerAddress(a, false), row.usable) << row.ip;
        EXPECT_EQ(UdtRelayDaemon::UsableServerAddress(a, true), row.usableOnLoopbackWorld) << row.ip;
    }
}
