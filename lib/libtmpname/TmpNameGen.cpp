// Random temporary names drawn from OpenSSL's generator.
#include "TmpNameGen.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char TmpNameGen::kAlphabet[65] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

pthread_mutex_t TmpNameGen::m_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
TmpNameGen* g_instance = nullptr;

// Random bytes drawn ahead for the next names, and how many of them are
// used (under TmpNameGen::m_lock): one draw of the generator serves many
// names, where a draw a name cost as much as the rest of a download's
// naming. A forked child draws its own, or it would repeat its parent's.
const size_t kPoolBytes = 64 * TmpNameGen::kRandomBytes;
unsigned char g_pool[kPoolBytes];
size_t g_used = kPoolBytes;

void ForgetPool() { g_used = kPoolBytes; }

void MakeInstance() {
    pthread_atfork(nullptr, nullptr, ForgetPool);
    g_instance = new TmpNameGen();
}

// Fills out with unpredictable bytes. OpenSSL's generator is the source; the
// kernel's is the fallback, since a name must always be produced.
void DrawRandom(unsigned char* out, size_t count) {
    if (RAND_bytes(out, static_cast<int>(count)) == 1) return;
    size_t done = 0;
    while (done < count) {
        ssize_t n = getrandom(out + done, count - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Neither generator works: no safe name can be made.
        std::fprintf(stderr, "TmpNameGen: no random source available\n");
        std::abort();
    }
}

}  // namespace

TmpNameGen* TmpNameGen::getInstance() {
    pthread_once(&g_once, MakeInstance);
    return g_instance;
}

TmpNameGen::TmpNameGen() {}

ustring TmpNameGen::EncodeName(const unsigned char b[kRandomBytes]) {
    char name[kNameLength + 1];
    for (size_t g = 0; g < 2; ++g) {
        const unsigned char* p = b + 3 * g;
        char* o = name + 4 * g;
        o[0] = kAlphabet[p[0] >> 2];
        o[1] = kAlphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
        o[2] = kAlphabet[((p[1] & 0x0f) << 2) | (p[2] >> 6)];
        o[3] = kAlphabet[p[2] & 0x3f];
    }
    name[kNameLength] = '\0';
    return ustring(name);
}

ustring TmpNameGen::getTmpName() {
    pthread_mutex_lock(&m_lock);
    if (g_used + kRandomBytes > kPoolBytes) {
        DrawRandom(g_pool, sizeof(g_pool));
        g_used = 0;
    }
    ustring name = EncodeName(g_pool + g_used);
    // Each byte makes one name only.
    std::memset(g_pool + g_used, 0, kRandomBytes);
    g_used += kRandomBytes;
    pthread_mutex_unlock(&m_lock);
    return name;
}

ustring TmpNameGen::getTmpPath(const ustring& folder) { return folder + "/" + getTmpName(); }
