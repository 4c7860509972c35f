// Fuzzes profile descriptions (JSON from the server): whatever
// JsonValueToFilterFile accepts must be written as a filter file that the
// filter reader loads cleanly.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/reader.h>

#include "Logger.h"
#include "ProfileManager.h"
#include "fuzz_input_file.h"
#include "fuzz_scratch.h"

// The logger and the reader print a line per rejected input; keep the
// target's own output quiet (libFuzzer keeps its reports).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Logger::Destroy();
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=3");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text, text + size, &value, &errors)) return 0;
    } catch (const Json::Exception&) {
        return 0;
    }
    // The writer syncs every file it writes: in memory (/dev/shm) that costs
    // nothing, on a disk it would pace the whole run.
    static const std::string path = fuzzinput::FuzzPath("profile.filter");
    unlink(path.c_str());
    if (JsonValueToFilterFile(value, ustring(path)) != 0) return 0;
    Filter f;
    filter_init(&f);
    if (filter_read(&f, path.c_str()) != 0) abort();
    filter_test_path(&f, 0, "/Photos/a.tmp");
    filter_destroy(&f);
    return 0;
}
