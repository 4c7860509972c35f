// NTLM for the proxy client: password hashes, the DES and HMAC-MD5
// responses, and the negotiate and authenticate messages.
//
// MD4 and single DES live only in OpenSSL's legacy provider, so the low-level
// (deprecated, still built) functions are used for them here.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "VantProxyAuth.h"

namespace {

// Eight bytes including the trailing zero; both messages open with it, so copies take a fixed 8
// bytes and not a string length.
const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
// The V2 and V1 sets differ only by 0x00080004. The same constant goes into the negotiate message
// and, above its low byte, into the authenticate message, so the two stay consistent as long as
// use_ntlmv2 does not change in between.
const uint32_t kNegotiateFlagsV2 = 0x00088205;
const uint32_t kNegotiateFlagsV1 = 0x00008201;
const uint32_t kNegotiateTargetInfo = 0x00800000;
// Names longer than this cannot belong to a real account or machine and
// would not fit the fixed message buffers.
const size_t kMaxNameBytes = 256;

// Little-endian whatever the host order; bits above 16 are dropped, so callers must keep lengths
// below 65536. 0x0123 is stored as 23 01.
void PutU16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void PutU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

uint32_t GetU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Writes the 8-byte descriptor of one variable field: its length twice (used and allocated size,
// equal here), then its offset counted from the start of the message.
void PutSecBuf(unsigned char* p, size_t length, size_t offset)
{
    PutU16(p, static_cast<uint32_t>(length));
    PutU16(p + 2, static_cast<uint32_t>(length));
    PutU32(p + 4, static_cast<uint32_t>(offset));
}

// Null text counts as empty. An empty result has two causes, so callers must look at *ok: it is
// false when the conversion returned a negative count, and true when there was simply nothing to
// convert.
std::vector<unsigned char> Utf16Le(const char* text, bool* ok)
{
    unsigned char* u = nullptr;
    int n = VantProxy::StrToUnicode(&u, text ? text : "");
    std::vector<unsigned char> out;
    *ok = n >= 0;
    if (n > 0)
        out.assign(u, u + n);
    std::free(u);
    return out;
}

// Copies the helper's malloc-style buffer into a std::string and frees it at once, so callers have
// nothing to release. Null text, and a null result, both come out as an empty string.
std::string Upper(const char* text)
{
    char* u = VantProxy::StrToUpper(text ? text : "");
    std::string s(u ? u : "");
    std::free(u);
    return s;
}

// Encrypts one 8-byte block under a 7-byte key and writes 8 bytes to out. The LM hash and all
// three parts of a 24-byte response are built from this step.
void DesEncrypt(const unsigned char* key56, const unsigned char* plain_in, unsigned char* out)
{
    DES_cblock plain;
    std::memcpy(plain, plain_in, 8);
    DES_key_schedule ks;
    VantProxy::setup_des_key(key56, &ks);
    DES_ecb_encrypt(&plain, reinterpret_cast<DES_cblock*>(out), &ks, DES_ENCRYPT);
    // The schedule is equivalent to the key, which comes from a password or its hash, so it must
    // not stay on the stack.
    OPENSSL_cleanse(&ks, sizeof(ks));
}

// Moves a 16-byte hash from a stack buffer to the heap, so the caller can wipe its own copy. The
// result is released with free, and is null when memory runs out.
unsigned char* Copy16(const unsigned char* hash)
{
    unsigned char* out = static_cast<unsigned char*>(std::malloc(16));
    if (out)
        std::memcpy(out, hash, 16);
    return out;
}

}  // namespace

namespace VantProxy {

// Spreads 56 key bits over eight bytes, seven to a byte in the upper bits, leaving the lowest bit
// for parity. With k[0] = 0xFF and the other six bytes 0, the shifts give FF 80 00 00 00 00 00 00,
// and the parity step turns that into FE 80 01 01 01 01 01 01.
void setup_des_key(const unsigned char* k, unsigned char* key64)
{
    key64[0] = k[0];
    key64[1] = static_cast<unsigned char>((k[0] << 7) | (k[1] >> 1));
    key64[2] = static_cast<unsigned char>((k[1] << 6) | (k[2] >> 2));
    key64[3] = static_cast<unsigned char>((k[2] << 5) | (k[3] >> 3));
    key64[4] = static_cast<unsigned char>((k[3] << 4) | (k[4] >> 4));
    key64[5] = static_cast<unsigned char>((k[4] << 3) | (k[5] >> 5));
    key64[6] = static_cast<unsigned char>((k[5] << 2) | (k[6] >> 6));
    key64[7] = static_cast<unsigned char>(k[6] << 1);
    // Must come last: the shifts leave stray key bits in the lowest bit of some bytes, and this
    // overwrites them with parity.
    DES_set_odd_parity(reinterpret_cast<DES_cblock*>(key64));
}

void setup_des_key(const unsigned char* key56, DES_key_schedule* schedule)
{
    unsigned char key64[8];
    setup_des_key(key56, key64);
    // The unchecked call accepts weak keys as well. The key bits here are dictated by passwords
    // and hashes, so refusing some of them would make those logins impossible.
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key64), schedule);
    OPENSSL_cleanse(key64, sizeof(key64));
}

// A plain MD4 digest: despite the name, no key takes part. Writes 16 bytes to out.
void hmac_md4(const unsigned char* data, size_t length, unsigned char* out)
{
    MD4(data, length, out);
}

void hmac_md5(const unsigned char* key, size_t key_length, const unsigned char* data, size_t length,
              unsigned char* out)
{
    unsigned int n = 16;
    HMAC(EVP_md5(), key, static_cast<int>(key_length), data, length, out, &n);
}

// MD4 over the UTF-16LE password, with its case kept. Returns 16 bytes that the caller wipes and
// frees, or null when the conversion or the allocation fails.
unsigned char* ntlm_hash_nt_password(const char* password)
{
    bool ok = false;
    std::vector<unsigned char> u = Utf16Le(password, &ok);
    if (!ok)
        return nullptr;
    unsigned char hash[16];
    hmac_md4(u.data(), u.size(), hash);
    OPENSSL_cleanse(u.data(), u.size());
    unsigned char* out = Copy16(hash);
    OPENSSL_cleanse(hash, sizeof(hash));
    return out;
}

// Upper-cases the password, cuts or zero-pads it to 14 bytes and uses each 7-byte half as a DES
// key over the same constant. The halves are independent: for an 8-byte password the second key is
// the last byte followed by six zeros.
unsigned char* ntlm_hash_lm_password(const char* password)
{
    static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    unsigned char pw[14] = {0};
    std::string upper = Upper(password);
    // Bytes past the fourteenth are ignored, so passwords that differ only after that point give
    // the same LM hash.
    std::memcpy(pw, upper.data(), upper.size() < 14 ? upper.size() : 14);
    OPENSSL_cleanse(&upper[0], upper.size());
    unsigned char hash[16];
    DesEncrypt(pw, kMagic, hash);
    DesEncrypt(pw + 7, kMagic, hash + 8);
    OPENSSL_cleanse(pw, sizeof(pw));
    unsigned char* out = Copy16(hash);
    OPENSSL_cleanse(hash, sizeof(hash));
    return out;
}

// HMAC-MD5 keyed with the NT hash over user and domain joined without a separator: "usr" and "dom"
// are hashed as "USRDOM", 12 bytes in UTF-16LE. The result keys both NTLMv2 proofs; the caller
// wipes and frees it.
unsigned char* ntlm2_hash_password(const char* user, const char* domain, const char* password)
{
    unsigned char* nt = ntlm_hash_nt_password(password);
    if (!nt)
        return nullptr;
    // User and domain upper-cased, as the domain is sent upper-cased too.
    std::string identity = Upper((std::string(user ? user : "") + (domain ? domain : "")).c_str());
    bool ok = false;
    std::vector<unsigned char> u = Utf16Le(identity.c_str(), &ok);
    unsigned char* out = nullptr;
    if (ok) {
        unsigned char hash[16];
        hmac_md5(nt, 16, u.data(), u.size(), hash);
        out = Copy16(hash);
        OPENSSL_cleanse(hash, sizeof(hash));
    }
    OPENSSL_cleanse(nt, 16);
    std::free(nt);
    return out;
}

// Stretches the 16-byte hash to 21 bytes with zeros and splits it into three 7-byte DES keys, each
// encrypting the same 8-byte challenge. The third key thus holds only hash bytes 14 and 15 plus
// five zeros. On success *response owns 24 malloc'ed bytes; on failure it is left untouched.
int ntlm_calc_resp(const unsigned char* hash, unsigned char** response, const unsigned char* challenge)
{
    if (!hash || !response || !challenge)
        return -1;
    unsigned char key[21] = {0};
    std::memcpy(key, hash, 16);
    unsigned char* out = static_cast<unsigned char*>(std::malloc(24));
    if (!out)
        return -1;
    DesEncrypt(key, challenge, out);
    DesEncrypt(key + 7, challenge, out + 8);
    DesEncrypt(key + 14, challenge, out + 16);
    OPENSSL_cleanse(key, sizeof(key));
    *response = out;
    return 0;
}

}  // namespace VantProxy

// Builds the negotiate message and returns its raw size, not the length of the base64 text. Names
// go in as upper-cased bytes, not UTF-16. Workstation "WS" and domain "DOM" give 37 bytes, with
// the workstation at offset 32 and the domain at 34.
int VANTProxyClientPrepareNTLMRequest(char** text, PROXY_AUTH_PARAM* auth)
{
    if (!text || !auth || !auth->domain || !auth->workstation)
        return VANTPROXY_ERR_PARAM;
    *text = nullptr;
    std::string ws = Upper(auth->workstation);
    std::string dom = Upper(auth->domain);
    if (ws.size() > kMaxNameBytes || dom.size() > kMaxNameBytes)
        return VANTPROXY_ERR_PARAM;
    std::vector<unsigned char> msg(32 + ws.size() + dom.size());
    std::memcpy(&msg[0], kSignature, 8);
    PutU32(&msg[8], 1);
    PutU32(&msg[12], auth->use_ntlmv2 ? kNegotiateFlagsV2 : kNegotiateFlagsV1);
    // The domain's descriptor comes first although its bytes lie behind the workstation's, hence
    // the offset that skips ws.
    PutSecBuf(&msg[16], dom.size(), 32 + ws.size());
    PutSecBuf(&msg[24], ws.size(), 32);
    std::memcpy(&msg[32], ws.data(), ws.size());
    std::memcpy(&msg[32 + ws.size()], dom.data(), dom.size());
    if (VantProxy::ToBase64(text, msg.data(), static_cast<int>(msg.size())) < 0)
        return -1;
    return static_cast<int>(msg.size());
}

int VANTProxyClientNTLMResponseType3Cal(unsigned char** message, const unsigned char* challenge, int length,
                                        PROXY_AUTH_PARAM* auth)
{
    // The client challenge must be unpredictable: OpenSSL's generator.
    unsigned char client_challenge[8];
    if (RAND_bytes(client_challenge, sizeof(client_challenge)) != 1)
        return -1;
    // 100 ns units since 1601-01-01.
    uint64_t timestamp = (static_cast<uint64_t>(time(nullptr)) + 11644473600ULL) * 10000000ULL;
    // Clock and random bytes are fetched here only; the builder gives the same message for the
    // same arguments.
    return VANTProxyClientNTLMResponseType3Build(message, challenge, length, auth, timestamp, client_challenge);
}

// Turns the raw (already decoded) challenge into the authenticate message: target information is
// located, names converted, the responses computed, then everything is laid out behind a 64-byte
// header. Returns the size, with *message to be released by free, or -1. Once the pointer checks
// have passed, *message is null on every failure.
int VANTProxyClientNTLMResponseType3Build(unsigned char** message, const unsigned char* challenge, int length,
                                          PROXY_AUTH_PARAM* auth, uint64_t timestamp,
                                          const unsigned char client_challenge[8])
{
    if (!message || !challenge || !auth || !auth->user || !auth->password || !auth->domain || !auth->workstation)
        return -1;
    *message = nullptr;
    // The server challenge sits at bytes 24..31: anything shorter is no
    // challenge message.
    if (length < 32)
        return -1;
    const unsigned char* server_challenge = challenge + 24;
    const uint32_t challenge_flags = GetU32(challenge + 20);

    const unsigned char* target_info = nullptr;
    size_t target_info_len = 0;
    // Target information is there only when the challenge says so; short
    // challenges (as squid's) may carry other bytes at offset 40.
    if (length >= 48 && (challenge_flags & kNegotiateTargetInfo)) {
        uint32_t tlen = GetU16(challenge + 40);
        uint32_t toff = GetU32(challenge + 44);
        // Summed in 64 bits so that a huge offset cannot wrap: 0xFFFFFFFF plus 1 stays above
        // length, where 32 bits would give 0 and pass.
        if (static_cast<uint64_t>(toff) + tlen > static_cast<uint64_t>(length))
            return -1;  // points outside what the proxy sent
        if (tlen > 0) {
            target_info = challenge + toff;
            target_info_len = tlen;
        }
    }

    bool ok_dom = false, ok_user = false, ok_ws = false;
    std::vector<unsigned char> dom16 = Utf16Le(Upper(auth->domain).c_str(), &ok_dom);
    // The user name is sent in the case given, while ntlm2_hash_password upper-cases it for the
    // proof.
    std::vector<unsigned char> user16 = Utf16Le(auth->user, &ok_user);
    std::vector<unsigned char> ws16 = Utf16Le(Upper(auth->workstation).c_str(), &ok_ws);
    if (!ok_dom || !ok_user || !ok_ws)
        return -1;

    // The LM field is 24 bytes in every mode and stays zero in NTLMv1 without compute_lm; the NT
    // field is empty in NTLMv1 without compute_nt.
    std::vector<unsigned char> lm(24, 0);
    std::vector<unsigned char> nt;
    if (auth->use_ntlmv2) {
        unsigned char* v2 = VantProxy::ntlm2_hash_password(auth->user, auth->domain, auth->password);
        if (!v2)
            return -1;
        // Only logged: the exchange goes on with a 32-byte blob that holds no target information.
        if (!target_info)
            PROXY_PRINT_MSG(3, VANTPROXY_COMPONENT, "[ERROR] lib/vantproxyclient_auth [%d]Target info not found\n",
                            __LINE__);
        // Blob: 1, 1, 0 x2, 0 x4, time stamp, client challenge, 0 x4, target info, 0 x4.
        std::vector<unsigned char> blob(28 + target_info_len + 4, 0);
        blob[0] = 1;
        blob[1] = 1;
        for (int i = 0; i < 8; ++i)
            blob[8 + i] = static_cast<unsigned char>((timestamp >> (8 * i)) & 0xFF);
        std::memcpy(&blob[16], client_challenge, 8);
        if (target_info_len)
            std::memcpy(&blob[28], target_info, target_info_len);

        // The proof covers the server challenge followed by the blob, and the NT response is the
        // proof followed by that same blob. The server recomputes the HMAC from what it receives,
        // so the blob must not change after this point. With 60 bytes of target information the
        // blob is 92 bytes and the response 108.
        std::vector<unsigned char> data(server_challenge, server_challenge + 8);
        data.insert(data.end(), blob.begin(), blob.end());
        unsigned char proof[16];
        VantProxy::hmac_md5(v2, 16, data.data(), data.size(), proof);
        nt.assign(proof, proof + 16);
        nt.insert(nt.end(), blob.begin(), blob.end());

        // The LM field in NTLMv2 is an HMAC over both challenges, 16 bytes, followed by the client
        // challenge, 8 bytes, which the server needs to repeat the calculation.
        unsigned char lmdata[16];
        std::memcpy(lmdata, server_challenge, 8);
        std::memcpy(lmdata + 8, client_challenge, 8);
        unsigned char lmproof[16];
        VantProxy::hmac_md5(v2, 16, lmdata, 16, lmproof);
        std::memcpy(&lm[0], lmproof, 16);
        std::memcpy(&lm[16], client_challenge, 8);
        OPENSSL_cleanse(v2, 16);
        std::free(v2);
    } else {
        if (auth->compute_nt) {
            unsigned char* h = VantProxy::ntlm_hash_nt_password(auth->password);
            unsigned char* r = nullptr;
            if (!h || VantProxy::ntlm_calc_resp(h, &r, server_challenge) != 0) {
                // Only h can need freeing here: ntlm_calc_resp hands out a buffer only when it
                // returns 0.
                std::free(h);
                return -1;
            }
            nt.assign(r, r + 24);
            OPENSSL_cleanse(h, 16);
            std::free(h);
            std::free(r);
        }
        if (auth->compute_lm) {
            unsigned char* h = VantProxy::ntlm_hash_lm_password(auth->password);
            unsigned char* r = nullptr;
            if (!h || VantProxy::ntlm_calc_resp(h, &r, server_challenge) != 0) {
                std::free(h);
                return -1;
            }
            std::memcpy(&lm[0], r, 24);
            OPENSSL_cleanse(h, 16);
            std::free(h);
            std::free(r);
        }
    }

    // Every field is counted before allocation, so the copies below need no further bounds checks.
    // Domain "DOM", user "usr" and workstation "WS" with two 24-byte responses give 64 + 6 + 6 + 4
    // + 24 + 24 = 128.
    const size_t total = 64 + dom16.size() + user16.size() + ws16.size() + lm.size() + nt.size();
    if (total > static_cast<size_t>(kVantProxyType3Max))
        return -1;
    unsigned char* msg = static_cast<unsigned char*>(std::calloc(1, total));
    if (!msg)
        return -1;
    std::memcpy(msg, kSignature, 8);
    PutU32(msg + 8, 3);
    // Fields are packed without gaps and each offset is noted before its copy. In the 128-byte
    // example they start at 64, 70, 76, 80 and 104.
    size_t off = 64;
    const size_t dom_off = off;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!dom16.empty())
        std::memcpy(msg + off, dom16.data(), dom16.size());
    off += dom16.size();
    const size_t user_off = off;
    if (!user16.empty())
        std::memcpy(msg + off, user16.data(), user16.size());
    off += user16.size();
    const size_t ws_off = off;
    if (!ws16.empty())
        std::memcpy(msg + off, ws16.data(), ws16.size());
    off += ws16.size();
    const size_t lm_off = off;
    if (!lm.empty())
        std::memcpy(msg + off, lm.data(), lm.size());
    off += lm.size();
    const size_t nt_off = off;
    if (!nt.empty())
        std::memcpy(msg + off, nt.data(), nt.size());
    off += nt.size();

    // Descriptors have a fixed header order, LM, NT, domain, user, workstation, which differs from
    // the order of the data behind them.
    PutSecBuf(msg + 12, lm.size(), lm_off);
    PutSecBuf(msg + 20, nt.size(), nt_off);
    PutSecBuf(msg + 28, dom16.size(), dom_off);
    PutSecBuf(msg + 36, user16.size(), user_off);
    PutSecBuf(msg + 44, ws16.size(), ws_off);
    // No session key is sent: length 0, with the offset at the end of the message.
    PutSecBuf(msg + 52, 0, total);
    // Flags: the challenge's low byte when its top bit (LM session key, not
    // supported here) is clear, else that byte without it; the upper bytes
    // are the ones this client negotiated.
    uint32_t low = challenge_flags & 0xFF;
    if (low & 0x80)
        low &= 0x7F;
    const uint32_t negotiated = auth->use_ntlmv2 ? kNegotiateFlagsV2 : kNegotiateFlagsV1;
    // A challenge low byte of 0x81 becomes 0x01, so NTLMv2 sends 0x00088201.
    PutU32(msg + 60, (negotiated & 0xFFFFFF00) | low);
    OPENSSL_cleanse(lm.data(), lm.size());
    if (!nt.empty())
        OPENSSL_cleanse(nt.data(), nt.size());
    *message = msg;
    return static_cast<int>(total);
}
