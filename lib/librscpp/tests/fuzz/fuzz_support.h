// Scratch files for the delta engine fuzzers: the engine works on paths, so
// each input is written to a file in a per-process folder first, in memory
// where /dev/shm exists, removed however the run ends. The engine's 1 MiB work buffers and rings are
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
#include "fuzz_scratch.h"

size_t rsChunkSize() { return 1000; }

// One scratch folder per run, in memory where /dev/shm exists, removed
// however the run ends.
inline std::string fuzzDir() {
    static const std::string dir = fuzzscratch::MakeFolder("rs_fuzz");
    return dir;
}

// The engine reports every refused input on standard error: the target's
// own standard error goes to /dev/null for the run, libFuzzer and the
// sanitizers keep the real one for their reports.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    return 0;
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
