// Fuzzes profile descriptions (JSON from the server): whatever
// JsonValueToFilterFile accepts must be written as a filter file that the
// filter reader loads cleanly.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <json/reader.h>

#include "Logger.h"
#include "ProfileManager.h"

namespace {

std::string g_folder;
std::string g_path;

void RemoveOutput() {
    unlink(g_path.c_str());
    rmdir(g_folder.c_str());
}

const std::string& OutputPath() {
    if (g_path.empty()) {
        const char* tmp_base = getenv("TMPDIR");
        std::string folder = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/lf-profile-fuzz-XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr) abort();
        g_folder = folder;
        g_path = g_folder + "/profile.filter";
        atexit(RemoveOutput);
    }
    return g_path;
}

}  // namespace

// The logger and the reader print a line per rejected input; keep the
// target's own output quiet (libFuzzer keeps its reports).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::string quiet = "-close_fd_mask=3";
    char** args = static_cast<char**>(calloc(static_cast<size_t>(*argc) + 2, sizeof(char*)));
    for (int i = 0; i < *argc; ++i) args[i] = (*argv)[i];
    args[*argc] = &quiet[0];
    *argc += 1;
    *argv = args;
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
    const std::string& path = OutputPath();
    unlink(path.c_str());
    if (JsonValueToFilterFile(value, ustring(path)) != 0) return 0;
    Filter f;
    filter_init(&f);
    if (filter_read(&f, path.c_str()) != 0) abort();
    filter_test_path(&f, 0, "/Photos/a.tmp");
    filter_destroy(&f);
    return 0;
}
