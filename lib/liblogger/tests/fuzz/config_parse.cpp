// Fuzzes the key-value line parser and the file reader on arbitrary bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Config.h"
#include "Logger.h"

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

const char* const kNames[] = {"config", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const std::string path = [] {
        Logger::Destroy();
        atexit([] { RemoveFuzzFolder(kNames); });
        return FuzzPath(kNames[0]);
    }();

    // One line as the reader would hand it over (at most 8191 bytes, NUL-terminated).
    std::vector<char> line(data, data + (size < 8191 ? size : 8191));
    line.push_back(0);
    Config cfg;
    cfg.raw_values = size > 0 && (data[0] & 1);
    ustring key, value;
    int r = cfg.parse(line.data(), static_cast<int>(line.size() - 1), key, value);
    if (r < 0 || r > 2)
        std::abort();

    // The whole input as a file.
    WriteInput(path, data, size);
    Config file_cfg;
    if (file_cfg.read(path) != 0 && !file_cfg.empty())
        std::abort();
    for (auto& kv : file_cfg)
        (void)kv.second.length();
    return 0;
}
