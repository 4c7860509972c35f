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
#include "fuzz_input_file.h"

namespace {

using namespace fuzzinput;

const char* const kNames[] = {"config"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const std::string path = [] {
        Logger::Destroy();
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
