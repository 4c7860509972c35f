// Fuzz target of the files the launcher reads besides its package: an INFO
// version file (the bytes before the first NUL) through the INI reader and
// the build number, and a desk pid file (the bytes after it) through the
// key-value reader and the pid check. A pid is only ever accepted from a
// value of digits that names a process id.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "Config.h"
#include "PidFile.h"
#include "fuzz_input_file.h"
#include "linux/linux-service.h"
#include "service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string info = fuzzinput::FuzzPath("INFO");
    static const std::string pid_file = fuzzinput::FuzzPath("ui.pid");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\0'), input.size());
    const std::string first = input.substr(0, split);
    const std::string second = split < input.size() ? input.substr(split + 1) : std::string();
    fuzzinput::WriteInput(info, reinterpret_cast<const uint8_t*>(first.data()), first.size());
    fuzzinput::WriteInput(pid_file, reinterpret_cast<const uint8_t*>(second.data()), second.size());

    VersionInfo version;
    ReadVersionFile(ustring(info.c_str()), version);
    (void)BuildNumber(version.build_version);

    Config config;
    if (config.read(ustring(pid_file.c_str())) == 0) {
        const auto found = config.find(ustring("pid"));
        if (found != config.end()) {
            const std::string text = found->second.c_str();
            const pid_t pid = ParsePidDigits(text);
            if (pid != 0) {
                if (pid < 1 || text.find_first_not_of("0123456789") != std::string::npos)
                    abort();
                if (std::strtoll(text.c_str(), nullptr, 10) != pid)
                    abort();
            }
        }
    }
    return 0;
}
