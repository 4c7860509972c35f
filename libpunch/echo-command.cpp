// The echo command and its payload cipher.
#include "echo-command.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace LibPunch {

namespace {

// Needs host-order fields and a plain payload. Version 2, code 1, length 2, option 0, randoms 10,
// 20, 30 and payload bytes 5, 6 give 76.
uint16_t ChecksumOf(const command_t& c)
{
    uint32_t sum = c.version + c.code + c.length + c.option + c.random1 + c.random2 + c.random3;
    // A received length may be as large as 65535; the cap keeps the sum inside the payload.
    const size_t n = c.length <= kCommandPayloadSize ? c.length : kCommandPayloadSize;
    for (size_t i = 0; i < n; ++i)
        sum += c.payload[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

void ToNetwork(command_t& c)
{
    c.code = htonl(c.code);
    c.length = htons(c.length);
    c.checksum = htons(c.checksum);
    c.random1 = htons(c.random1);
    c.random2 = htons(c.random2);
    c.random3 = htons(c.random3);
}

void ToHost(command_t& c)
{
    c.code = ntohl(c.code);
    c.length = ntohs(c.length);
    c.checksum = ntohs(c.checksum);
    c.random1 = ntohs(c.random1);
    c.random2 = ntohs(c.random2);
    c.random3 = ntohs(c.random3);
}

bool DeriveOne(char tag, uint16_t r1, uint16_t r2, uint16_t r3, uint8_t out[16])
{
    char text[32];
    // The longest text, three values of 65535, has 19 characters and fits.
    snprintf(text, sizeof(text), "%c:%u:%u:%u", tag, r1, r2, r3);
    char hex[17];
    if (!GetMd5String(text, hex))
        return false;
    // The terminator is left out: the 16 hex characters themselves are the key or IV bytes.
    memcpy(out, hex, 16);
    return true;
}

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

bool CommandHandler::set(command_t& command, uint32_t code, const void* data, size_t length, uint8_t option)
{
    if (length > kCommandPayloadSize)
        return false;
    // Built in a local copy, so a refused cipher or a throw from MyRand leaves the caller's
    // command as it was.
    command_t c;
    // Zeroes the payload past length too; those bytes are enciphered, and compare looks at them.
    memset(&c, 0, sizeof(c));
    c.version = 2;
    c.code = code;
    c.length = static_cast<uint16_t>(length);
    c.option = option;
    c.random1 = MyRand();
    c.random2 = MyRand();
    c.random3 = MyRand();
    if (length > 0)
        memcpy(c.payload, data, length);
    // The sum must come before the cipher and the byte swap, because the receiver checks it after
    // undoing both.
    c.checksum = ChecksumOf(c);
    if ((option & COMMAND_OPTION_ENCIPHERED) && !DataCrypto(c.payload, c.random1, c.random2, c.random3, 1))
        return false;
    ToNetwork(c);
    command = c;
    return true;
}

void CommandHandler::parse(command_t& command)
{
    // Byte order first: the key is derived from the host-order values of the random fields.
    ToHost(command);
    if (command.option & COMMAND_OPTION_ENCIPHERED) {
        // A failed decipher leaves bytes the checksum then refuses.
        if (!DataCrypto(command.payload, command.random1, command.random2, command.random3, 0))
            memset(command.payload, 0, sizeof(command.payload));
    }
}

// Works once per datagram: a second call would swap and decipher again. The command stays
// converted even when the result is false.
bool CommandHandler::get(command_t& command)
{
    parse(command);
    if (command.length > kCommandPayloadSize)
        return false;
    return command.checksum == ChecksumOf(command);
}

bool CommandHandler::compare(const command_t& a, const command_t& b)
{
    // Random fields, option and checksum are ignored, so a reply with fresh randoms can match its
    // request; both commands must be in plain form.
    return a.version == b.version && a.code == b.code && a.length == b.length &&
           memcmp(a.payload, b.payload, kCommandPayloadSize) == 0;
}

uint16_t CommandHandler::compute_checksum(const command_t& command)
{
    return ChecksumOf(command);
}

bool GetMd5String(const char* text, char out[17])
{
    if (text == nullptr)
        return false;
    memset(out, 0, 17);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text, strlen(text), digest, &size, EVP_md5(), nullptr) != 1 || size < 8)
        return false;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        // High half first: a digest byte of 0xaf becomes "af".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[16] = '\0';
    return true;
}

bool Aes128Cbc(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length, bool encipher)
{
    // The upper limit matches the local output buffer; a length of 0 passes.
    if (length % 16 != 0 || length > 1024)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, encipher ? 1 : 0) != 1)
        return false;
    // With padding on, 128 bytes would encipher to 144 and no longer fit in place.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    uint8_t out[1024 + 16];
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &n, data, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + n, &tail) != 1 || static_cast<size_t>(n + tail) != length)
        return false;
    // Reached only on success, so a failure leaves the data unchanged.
    memcpy(data, out, length);
    return true;
}

bool DeriveCommandKey(uint16_t random1, uint16_t random2, uint16_t random3, uint8_t key[16], uint8_t iv[16])
{
    // The tags make key and IV come from different texts for the same randoms.
    return DeriveOne('k', random1, random2, random3, key) && DeriveOne('v', random1, random2, random3, iv);
}

bool DataCrypto(uint8_t payload[kCommandPayloadSize], uint16_t random1, uint16_t random2, uint16_t random3, int mode)
{
    if (mode != 0 && mode != 1)
        return false;
    uint8_t key[16];
    uint8_t iv[16];
    if (!DeriveCommandKey(random1, random2, random3, key, iv))
        return false;
    // All 128 bytes are processed whatever the command's length, so the cipher does not depend on
    // that field.
    return Aes128Cbc(key, iv, payload, kCommandPayloadSize, mode == 1);
}

uint16_t MyRand()
{
    uint16_t value = 0;
    // Without randomness the echo exchange has no defence against forged
    // replies; there is no sound way on.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return value;
}

}  // namespace LibPunch
