// Fuzzes the string-list reader with arbitrary file contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "Logger.h"
#include "fuzz_input_file.h"
#include "StringListFile.h"

namespace {

using namespace fuzzinput;

const char* const kNames[] = {"list"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        // Refused inputs log a line each: silence the logger for the run.
        Logger::Destroy();
        return FuzzPath(kNames[0]);
    }();
    WriteInput(path, data, size);
    std::list<ustring> list;
    ReadStringListFromFileNoLock(path.c_str(), list, false);
    return 0;
}
