// loftra-watch's client messages as a client's socket delivers them: the
// registration and the later folder messages, back to back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "registration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t at = 0;
    for (;;) {
        Registration reg;
        size_t used = 0;
        unsigned long length = 0;
        ParseStatus status = ParseRegistration(p + at, size - at, reg, used, length);
        if (status != ParseStatus::kDone) break;
        if (used < 8 || used > size - at || reg.path.size() > kMaxRegistrationPath) __builtin_trap();
        if (!reg.path.empty() && (reg.path[0] != '/' || memchr(reg.path.data(), '\0', reg.path.size()) != nullptr))
            __builtin_trap();
        if (reg.path.size() > 1 && reg.path.back() == '/') __builtin_trap();
        if (!reg.path.empty() && !PathWithin(reg.path, reg.path)) __builtin_trap();
        at += used;
    }
    return 0;
}
