// Fuzzes the link-file reader with arbitrary file contents.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Logger.h"
#include "SymlinkUtil.h"

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) {
        Logger::Initialize(Logger::TYPE_FILE, "/dev/null", "", 0);  // keep the run's output readable
        char templ[] = "/tmp/loftra-fuzz-link-XXXXXX";
        int fd = mkstemp(templ);
        if (fd < 0) abort();
        close(fd);
        g_path = templ;
        atexit([] { unlink(g_path.c_str()); });
    }
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    ustring target;
    if (getSymlinkFromFile(g_path.c_str(), target) == 0 && target.c_str() == nullptr) abort();
    return 0;
}
