// Fuzzes the string-list reader with arbitrary file contents.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>

#include "Logger.h"
#include "StringListFile.h"

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) {
        Logger::Initialize(Logger::TYPE_FILE, "/dev/null", "", 0);  // keep the run's output readable
        char templ[] = "/tmp/loftra-fuzz-list-XXXXXX";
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
    std::list<ustring> list;
    ReadStringListFromFileNoLock(g_path.c_str(), list, false);
    return 0;
}
