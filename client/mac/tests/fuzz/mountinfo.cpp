// The mount table as the kernel lists it, and the mount of a path in it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mac-umount-notifyer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<MountEntry> mounts = ParseMountInfo(text);
    std::string source;
    for (const char* path : {"/", "/home/u/W", "/mnt/a b"}) {
        if (MountSourceOf(mounts, path, source)) DeviceNameOfSource(source);
    }
    for (const MountEntry& m : mounts) DeviceNameOfSource(m.source);
    return 0;
}
