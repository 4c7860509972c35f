// Input files for fuzz targets whose reader takes a path: one private folder
// per run, in memory (/dev/shm) where there is one, removed however the run
// ends.
#ifndef LOFTRA_TESTS_FUZZ_INPUT_FILE_H
#define LOFTRA_TESTS_FUZZ_INPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"

namespace fuzzinput {

// Inputs pass through a file because the reader takes a path; the file lives
// in memory (/dev/shm) where there is one, so a long run does not write
// every input to the disk.
inline std::string FuzzPath(const char* name)
{
    static const std::string folder = fuzzscratch::MakeFolder("loftra-fuzz");
    return folder + "/" + name;
}

// Writes the input to path whole; aborts when it cannot (a fuzzing fault).
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
}

}  // namespace fuzzinput

#endif  // LOFTRA_TESTS_FUZZ_INPUT_FILE_H
