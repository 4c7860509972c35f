// Fuzzes the link-file reader with arbitrary file contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Logger.h"
#include "fuzz_input_file.h"
#include "SymlinkUtil.h"

namespace {

using namespace fuzzinput;

const char* const kNames[] = {"link"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        // Refused inputs log a line each: silence the logger for the run.
        Logger::Destroy();
        return FuzzPath(kNames[0]);
    }();
    WriteInput(path, data, size);
    ustring target;
    if (getSymlinkFromFile(path.c_str(), target) == 0 && target.c_str() == nullptr) abort();
    return 0;
}
