// Random temporary names drawn from OpenSSL's generator.
#include "TmpNameGen.h"

#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

const char TmpNameGen::kAlphabet[65] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

pthread_mutex_t TmpNameGen::m_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
TmpNameGen* g_instance = nullptr;

void MakeInstance() { g_instance = new TmpNameGen(); }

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

TmpNameGen::TmpNameGen() { std::memset(m_output, 0, sizeof(m_output)); }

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
    DrawRandom(m_output, sizeof(m_output));
    ustring name = EncodeName(m_output);
    pthread_mutex_unlock(&m_lock);
    return name;
}

ustring TmpNameGen::getTmpPath(const ustring& folder) { return folder + "/" + getTmpName(); }

void TmpNameGen::get_key(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    snprintf(buffer, size, "%lu-%lu", static_cast<unsigned long>(tv.tv_sec), static_cast<unsigned long>(tv.tv_usec));
}

void TmpNameGen::rc4_init(unsigned char* state, unsigned char* key) {
    for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
    if (key[0] == 0) {
        srand(static_cast<unsigned>(time(nullptr)));
        for (int i = 0; i < 256; ++i) key[i] = static_cast<unsigned char>(rand());
    }
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + state[i] + key[i]) & 0xff;
        unsigned char t = state[i];
        state[i] = state[j];
        state[j] = t;
    }
}

void TmpNameGen::rc4_randomize(unsigned char* state, unsigned char* out, size_t count) {
    unsigned j = 0;
    for (size_t n = 1; n <= count; ++n) {
        unsigned i = n & 0xff;
        j = (j + state[i]) & 0xff;
        unsigned char t = state[i];
        state[i] = state[j];
        state[j] = t;
        out[n - 1] = state[(state[i] + state[j]) & 0xff];
    }
}
