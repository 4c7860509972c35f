// Fuzz target: a pid file's text. Whatever it holds, ParsePidLine names no
// process group (0 or negative) and no pid whose digits do not fill the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stale-process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const pid_t pid = ParsePidLine(text);
    if (pid < 0)
        abort();
    if (pid > 0) {
        const std::string line = text.substr(0, text.find('\n'));
        if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos || std::stoll(line) != pid)
            abort();
    }
    return 0;
}
