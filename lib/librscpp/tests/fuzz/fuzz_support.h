// Scratch files for the delta engine fuzzers: the engine works on paths, so
// each input is written to a file in a per-process folder first, in memory
// where /dev/shm exists. The engine's 1 MiB work buffers and rings are
// replaced by small ones: under ASan every allocation that large maps and
// unmaps memory and costs milliseconds, and small rings make the inputs
// cross ring and chunk boundaries, which 1 MiB rings never would.
#ifndef LOFTRA_RS_FUZZ_SUPPORT_H
#define LOFTRA_RS_FUZZ_SUPPORT_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RsFileIO.h"

size_t rsChunkSize() { return 1000; }

// Plain storage, so the exit handler that removes the folder never sees a
// destroyed string.
// Without /dev/shm the folder goes under TMPDIR (or /tmp).
inline char* fuzzDirStorage() {
    static char dir[4096] = "/dev/shm/rs_fuzz_XXXXXX";
    static bool chosen = [] {
        if (access("/dev/shm", W_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            std::snprintf(dir, sizeof(dir), "%s/rs_fuzz_XXXXXX", tmp && *tmp ? tmp : "/tmp");
        }
        return true;
    }();
    (void)chosen;
    return dir;
}

inline std::string fuzzDir() {
    static bool made = [] {
        if (!mkdtemp(fuzzDirStorage()))
            abort();
        std::atexit([] {
            std::string cmd = std::string("rm -rf '") + fuzzDirStorage() + "'";
            if (std::system(cmd.c_str()) != 0)
                return;
        });
        return true;
    }();
    (void)made;
    return fuzzDirStorage();
}

inline std::string fuzzPath(const char* name) { return fuzzDir() + "/" + name; }

inline void fuzzWrite(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (n && std::fwrite(data, 1, n, f) != n)
        abort();
    std::fclose(f);
}

// A fixed content the seed signatures and deltas were made against: byte i
// is (i * 7 + 3) mod 251.
inline std::string fuzzBasis(size_t n) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = char((i * 7 + 3) % 251);
    return b;
}

#endif  // LOFTRA_RS_FUZZ_SUPPORT_H
