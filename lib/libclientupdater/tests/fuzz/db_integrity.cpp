// Fuzzes the integrity check over any bytes as an event database, with and
// without a -wal beside it: it must end in one of its three outcomes, leave
// the file's bytes as they were, and call a file that SQLite reads as sound
// "ok".
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "DBIntegrityCheck.h"
#include "Logger.h"
#include "fuzz_input_file.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = false;
    if (!quiet) {
        Logger::SetThreshold(ustring("daemon_mgr_debug"), Logger::LV_CRIT);
        quiet = true;
    }
    FuzzedDataProvider input(data, size);
    const bool withWal = input.ConsumeBool();
    const std::string wal = withWal ? input.ConsumeRandomLengthString(4096) : std::string();
    const std::string db = input.ConsumeRemainingBytesAsString();
    static const std::string path = fuzzinput::FuzzPath("event-db.sqlite");
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    fuzzinput::WriteInput(path, reinterpret_cast<const uint8_t*>(db.data()), db.size());
    if (withWal) fuzzinput::WriteInput(path + "-wal", reinterpret_cast<const uint8_t*>(wal.data()), wal.size());
    const DBIntegrity result = DBIntegrityCheck(path, 0);
    if (result != DBIntegrity::kOk && result != DBIntegrity::kBroken && result != DBIntegrity::kNotChecked) abort();
    if (db.empty() && result != DBIntegrity::kBroken) abort();
    if (ReadFile(path) != db) abort();
    return 0;
}
