// Stored-password scrambling with Blowfish CFB64 and Base64.
// The low-level Blowfish calls are deprecated in OpenSSL 3 but remain the
// only way to reach Blowfish without loading the legacy provider into the
// process's default library context.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "SyncPass.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Base64Util.h"
#include "Config.h"

const char kSyncPassKeySetting[] = "sync_pass_key";
const char kSyncPassDefaultKeyHex[] = "6B3DA0C7";

namespace {

std::mutex g_keyLock;

std::vector<unsigned char>& Key() {
    static std::vector<unsigned char> key = {0x6B, 0x3D, 0xA0, 0xC7};
    return key;
}

// The key schedule of Key(), made once per key: making it costs about as
// much as 500 block encryptions, far more than scrambling a password, and
// the settings database unscrambles one per connection row it reads.
BF_KEY& Schedule() {
    static BF_KEY schedule;
    return schedule;
}
bool g_scheduleReady = false;  // under g_keyLock

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blowfish CFB64 over data in place under the current key.
void Crypt(unsigned char* data, size_t length, int direction) {
    BF_KEY schedule;
    {
        std::lock_guard<std::mutex> guard(g_keyLock);
        if (!g_scheduleReady) {
            const std::vector<unsigned char>& key = Key();
            BF_set_key(&Schedule(), static_cast<int>(key.size()), key.data());
            g_scheduleReady = true;
        }
        schedule = Schedule();
    }
    unsigned char iv[8] = {0};
    int num = 0;
    BF_cfb64_encrypt(data, data, static_cast<long>(length), &schedule, iv, &num, direction);
    OPENSSL_cleanse(&schedule, sizeof(schedule));
}

}  // namespace

int SyncPassSetKeyHex(const ustring& hex) {
    size_t n = hex.length();
    if (n == 0 || n % 2 != 0 || n / 2 > 56) return -1;
    std::vector<unsigned char> key(n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return -1;
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    std::lock_guard<std::mutex> guard(g_keyLock);
    Key().swap(key);
    g_scheduleReady = false;
    return 0;
}

int SyncPassLoadKey(const Config& cfg) {
    Config::const_iterator it = cfg.find(kSyncPassKeySetting);
    if (it == cfg.end()) return 0;
    return SyncPassSetKeyHex(it->second);
}

void SyncPassResetKey() { SyncPassSetKeyHex(kSyncPassDefaultKeyHex); }

void SyncPassEnc(const ustring& password, ustring& scrambled) {
    scrambled.clear();
    if (password.empty()) return;
    std::vector<unsigned char> buf(password.c_str(), password.c_str() + password.length());
    Crypt(buf.data(), buf.size(), BF_ENCRYPT);
    char* text = SzBase64EncBuffer(buf.data(), static_cast<int>(buf.size()));
    OPENSSL_cleanse(buf.data(), buf.size());
    if (!text) return;
    scrambled = text;
    free(text);
}

void SyncPassDec(const ustring& scrambled, ustring& password) {
    password.clear();
    std::vector<unsigned char> buf(scrambled.length() + 1, 0);
    int len = static_cast<int>(buf.size());
    if (!EncBase64Dec(scrambled.c_str(), static_cast<int>(scrambled.length()), buf.data(), &len)) return;
    Crypt(buf.data(), static_cast<size_t>(len), BF_DECRYPT);
    buf[static_cast<size_t>(len)] = 0;
    password = reinterpret_cast<const char*>(buf.data());
    OPENSSL_cleanse(buf.data(), buf.size());
}
