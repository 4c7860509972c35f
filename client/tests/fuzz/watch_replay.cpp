// A recorded record stream as loftra-watch's replay source reads it: each
// record checked and its paths taken, never past the end of the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "record-stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past it is caught.
    std::vector<char> copy(data, data + size);
    size_t off = 0;
    while (off < size) {
        long n = kfs::RecordLength(copy.data() + off, size - off);
        if (n <= 0) break;
        if (static_cast<size_t>(n) > size - off || n < 10) __builtin_trap();
        kfs::RecordPaths paths = kfs::PathsOf(copy.data() + off, static_cast<size_t>(n));
        if (paths.count > 2 || paths.first.size() > kfs::kMaxArgumentLength) __builtin_trap();
        off += static_cast<size_t>(n);
    }
    return 0;
}
