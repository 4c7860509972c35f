// Fuzzes the link-file reader with arbitrary file contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Logger.h"
#include "SymlinkUtil.h"

namespace {

// Inputs pass through a file because the reader takes a path; the file lives
// in memory (/dev/shm) where there is one, so a long run does not write
// every input to the disk. Removed when the run ends.
// Never destroyed: the exit handler below still needs it.
std::string& FuzzFolder() {
    static std::string* folder = new std::string;
    return *folder;
}

void RemoveFuzzFolder(const char* const* names) {
    for (const char* const* n = names; *n != nullptr; ++n) unlink((FuzzFolder() + "/" + *n).c_str());
    rmdir(FuzzFolder().c_str());
}

std::string FuzzPath(const char* name) {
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
void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
}

const char* const kNames[] = {"link", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        // Refused inputs log a line each: silence the logger for the run.
        Logger::Destroy();
        atexit([] { RemoveFuzzFolder(kNames); });
        return FuzzPath(kNames[0]);
    }();
    WriteInput(path, data, size);
    ustring target;
    if (getSymlinkFromFile(path.c_str(), target) == 0 && target.c_str() == nullptr) abort();
    return 0;
}
