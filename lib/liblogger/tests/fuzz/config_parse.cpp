// Fuzzes the key-value line parser and the file reader on arbitrary bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Config.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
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
    static std::string path = [] {
        char tmpl[] = "/tmp/config_fuzz.XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        return std::string(tmpl);
    }();
    FILE* fp = std::fopen(path.c_str(), "w");
    if (!fp)
        return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    Config file_cfg;
    if (file_cfg.read(path) != 0 && !file_cfg.empty())
        std::abort();
    for (auto& kv : file_cfg)
        (void)kv.second.length();
    return 0;
}
