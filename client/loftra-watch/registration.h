// The messages a client sends loftra-watch, in the host's byte order:
//
//   pid (i32), length (u32), path (length bytes, no NUL)
//
// The first registers the client with its first folder (an empty path
// registers it with none). Later messages on the same link register more
// folders, or, with kDropRoot set in the length, drop one: the engine
// follows its sessions over one link. A client receives the records whose
// paths lie in one of its folders.
#ifndef LOFTRA_REGISTRATION_H
#define LOFTRA_REGISTRATION_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kDropRoot = 0x80000000u;
constexpr uint32_t kMaxRegistrationPath = 4095;

struct Registration {
    int32_t pid = 0;
    bool drop = false;
    std::string path;  // absolute, without a trailing "/" (but "/" itself), or empty
};

enum class ParseStatus { kIncomplete, kDone, kTooLong, kBadPath };

// One message at the start of data. kDone fills `out` and `consumed`;
// kTooLong sets `length` to the length field for the log.
ParseStatus ParseRegistration(const char* data, size_t size, Registration& out, size_t& consumed,
                              unsigned long& length);

// Whether path is root or lies below it ("/" holds every absolute path).
bool PathWithin(const std::string& root, const std::string& path);

#endif  // LOFTRA_REGISTRATION_H
