// Token scrambler of the relay tunnel: a salted Triple-DES envelope whose
// fixed values come from the tunnel settings, and Base64 with a capacity.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

#include "VantTunnelClient.h"

namespace {

// Built with its defaults on first use, so it is ready even when another static initializer asks
// for it. The getter, the setter, key derivation and both envelope directions share this one
// object.
VANTTunnelSettings& Settings()
{
    static VANTTunnelSettings settings;
    return settings;
}

// Bytes before the ciphertext: marker at 0, version at 2, salt at 10, ciphertext length at 20,
// random filler between.
const size_t kHeader = 24;
// The header plus the two filler bytes that follow the ciphertext.
const size_t kOverhead = 26;

void PutBE16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void PutBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t GetBE16(const unsigned char* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

uint32_t GetBE32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// 24 key bytes from the salt: SHA-1 then MD5 of the derived value, big-endian.
bool DeriveKey(uint32_t salt, unsigned char key[24], unsigned char iv[8])
{
    const VANTTunnelSettings& s = Settings();
    unsigned char derived[4];
    // Unsigned arithmetic wraps modulo 2^32, and both ends must wrap alike. With the default
    // settings a salt of 1 gives 0x41C67EA6.
    PutBE32(derived, salt * s.key_multiplier + s.key_addend);
    unsigned char material[36];
    unsigned int n = 0;
    if (EVP_Digest(derived, 4, material, &n, EVP_sha1(), nullptr) != 1 || n != 20)
        return false;
    if (EVP_Digest(derived, 4, material + 20, &n, EVP_md5(), nullptr) != 1 || n != 16)
        return false;
    // The key is the whole 20-byte SHA-1 digest followed by the first 4 bytes of the MD5 digest;
    // the other 12 are dropped.
    std::memcpy(key, material, 24);
    OPENSSL_cleanse(material, sizeof(material));
    PutBE32(iv, s.iv_high);
    PutBE32(iv + 4, s.iv_low);
    return true;
}

// Runs one whole CBC pass in either direction and returns the bytes written, or -1. Output goes
// through a scratch buffer, so `out` stays untouched when the cipher fails or the result exceeds
// `cap`.
int Crypt(bool encrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* in, size_t len,
          unsigned char* out, size_t cap)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return -1;
    // Encryption pads by up to 8 bytes, so the result can be longer than the input.
    std::vector<unsigned char> buf(len + 16);
    int n1 = 0, n2 = 0;
    // The chain stops at the first failing step; on decryption the final step also rejects bad
    // padding.
    bool ok = EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, buf.data(), &n1, in, static_cast<int>(len)) == 1 &&
              EVP_CipherFinal_ex(ctx, buf.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    size_t total = static_cast<size_t>(n1 + n2);
    if (!ok || total > cap) {
        OPENSSL_cleanse(buf.data(), buf.size());
        return -1;
    }
    std::memcpy(out, buf.data(), total);
    OPENSSL_cleanse(buf.data(), buf.size());
    return static_cast<int>(total);
}

}  // namespace

const VANTTunnelSettings& VANTTunnelGetSettings() { return Settings(); }

void VANTTunnelSetSettings(const VANTTunnelSettings& settings) { Settings() = settings; }

int VANTCryptoEncrypt(unsigned char* output, size_t capacity, const unsigned char* input, size_t length)
{
    if (!output || (!input && length) || length > 0x7FFFFFF0u)
        return 0;
    // Padding adds 1 to 8 bytes, a full block when the input already fills its blocks: 5 bytes
    // become 8, and 8 become 16.
    const size_t cipher_max = (length / 8 + 1) * 8;
    if (capacity < cipher_max + kOverhead)
        return 0;
    // One draw covers the salt and every filler field: 4 + 2 + 4 + 2 + 4 + 2 bytes.
    unsigned char random[18];
    if (RAND_bytes(random, sizeof(random)) != 1)
        return 0;
    const VANTTunnelSettings& s = Settings();
    PutBE16(output, s.marker);
    PutBE16(output + 2, s.version);
    std::memcpy(output + 4, random, 4);       // filler
    std::memcpy(output + 8, random + 4, 2);   // filler
    std::memcpy(output + 10, random + 6, 4);  // salt
    std::memcpy(output + 14, random + 10, 2); // filler
    std::memcpy(output + 16, random + 12, 4); // filler
    // Read back from the envelope in the byte order VANTCryptoDecrypt uses, so both directions
    // derive the same key.
    const uint32_t salt = GetBE32(output + 10);
    unsigned char key[24], iv[8];
    if (!DeriveKey(salt, key, iv))
        return 0;
    // The capacity check above keeps this subtraction from wrapping and leaves room for the
    // trailing filler.
    int n = Crypt(true, key, iv, input, length, output + kHeader, capacity - kOverhead);
    OPENSSL_cleanse(key, sizeof(key));
    if (n < 0)
        return 0;
    PutBE32(output + 20, static_cast<uint32_t>(n));
    std::memcpy(output + kHeader + n, random + 16, 2);  // trailing filler
    return n + static_cast<int>(kOverhead);
}

// Checks the header fields before deriving the key from the envelope's own salt. An envelope of
// empty plaintext also returns 0.
int VANTCryptoDecrypt(unsigned char* output, size_t capacity, const unsigned char* envelope, size_t length)
{
    if (!output || !envelope || length <= kOverhead)
        return 0;
    const VANTTunnelSettings& s = Settings();
    if (GetBE16(envelope) != s.marker)
        return 0;
    const uint32_t version = GetBE16(envelope + 2);
    // Version 0 is accepted whatever version is configured.
    if (version != s.version && version != 0)
        return 0;
    const uint32_t n = GetBE32(envelope + 20);
    // The sum is taken in 64 bits so that a huge length field cannot wrap past the check. A
    // ciphertext of 8 bytes needs an envelope of at least 34; extra bytes at the end are ignored.
    if (n == 0 || n % 8 != 0 || static_cast<uint64_t>(n) + kOverhead > length)
        return 0;
    unsigned char key[24], iv[8];
    if (!DeriveKey(GetBE32(envelope + 10), key, iv))
        return 0;
    int out = Crypt(false, key, iv, envelope + kHeader, n, output, capacity);
    OPENSSL_cleanse(key, sizeof(key));
    return out < 0 ? 0 : out;
}

int VANTCryptoBase64Encode(char* output, size_t capacity, const unsigned char* input, size_t length)
{
    if (!output || capacity == 0 || (!input && length))
        return 0;
    // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a terminating
    // zero: 5 input bytes need 9.
    std::vector<unsigned char> buf(4 * ((length + 2) / 3) + 1);
    int n = EVP_EncodeBlock(buf.data(), input, static_cast<int>(length));
    // A result equal to the capacity is kept whole but gets no terminating zero.
    size_t take = static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity;
    std::memcpy(output, buf.data(), take);
    if (take < capacity)
        output[take] = 0;
    return static_cast<int>(take);
}

int VANTCryptoBase64Decode(unsigned char* output, size_t capacity, const char* input, size_t length)
{
    if (!output || !input || length % 4 != 0)
        return -1;
    if (length == 0)
        return 0;
    std::vector<unsigned char> buf(length / 4 * 3 + 1);
    int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(input), static_cast<int>(length));
    if (n < 0)
        return -1;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so each '=' takes one off: "QQ=="
    // yields 3, then 1.
    if (input[length - 1] == '=')
        --n;
    if (length >= 2 && input[length - 2] == '=')
        --n;
    // Compared after the padding is removed, so a one-byte result fits a one-byte buffer.
    if (static_cast<size_t>(n) > capacity)
        return -1;
    std::memcpy(output, buf.data(), static_cast<size_t>(n));
    return n;
}
