// Fuzzes the machine identity's read-back with arbitrary identity files:
// whatever the file holds, the identity returned has the accepted shape and
// is what the file holds afterwards, alone or first.
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "Logger.h"
#include "StringListFile.h"
#include "fuzz_input_file.h"
#include "sh-api-linux.h"
#include "sh-api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        // Every replaced identity logs lines: silence the logger for the run.
        Logger::Destroy();
        const std::string path = fuzzinput::FuzzPath(".uuid");
        return path.substr(0, path.rfind('/'));
    }();
    const std::string path = folder + "/.uuid";
    fuzzinput::WriteInput(path, data, size);
    ustring uuid;
    if (SHAPIGetMachineUUID(ustring(folder), uuid) != 0 || !IsMachineUUID(uuid)) abort();
    std::list<ustring> stored;
    if (ReadStringListFromFileNoLock(ustring(path), stored, false) != 0 || stored.empty() || stored.front() != uuid)
        abort();
    return 0;
}
