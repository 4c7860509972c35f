// Input files for fuzz targets whose reader takes a path: one private folder
// per run, in memory (/dev/shm) where there is one, removed at exit.
#ifndef LOFTRA_TESTS_FUZZ_INPUT_FILE_H
#define LOFTRA_TESTS_FUZZ_INPUT_FILE_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzzinput {

// Inputs pass through a file because the reader takes a path; the file lives
// in memory (/dev/shm) where there is one, so a long run does not write
// every input to the disk. Removed when the run ends.
// Never destroyed: the exit handler below still needs it.
inline std::string& FuzzFolder() {
    static std::string* folder = new std::string;
    return *folder;
}

inline void RemoveFuzzFolder(const char* const* names) {
    for (const char* const* n = names; *n != nullptr; ++n) unlink((FuzzFolder() + "/" + *n).c_str());
    rmdir(FuzzFolder().c_str());
}

inline std::string FuzzPath(const char* name) {
    if (FuzzFolder().empty()) {
        const char* tmp = getenv("TMPDIR");
        const std::string bases[] = {"/dev/shm", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"};
        for (const std::string& base : bases) {
            std::string tmpl = base + "/loftra-fuzz-XXXXXX";
            if (mkdtemp(&tmpl[0]) != nullptr) {
                FuzzFolder() = tmpl;
                break;
            }
        }
        if (FuzzFolder().empty()) abort();
    }
    return FuzzFolder() + "/" + name;
}

// Writes the input to path whole; aborts when it cannot (a fuzzing fault).
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
}

}  // namespace fuzzinput

#endif  // LOFTRA_TESTS_FUZZ_INPUT_FILE_H
