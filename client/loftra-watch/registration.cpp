// Client messages; see registration.h.
#include "registration.h"

#include <string.h>

ParseStatus ParseRegistration(const char* data, size_t size, Registration& out, size_t& consumed,
                              unsigned long& length) {
    if (size < 8) return ParseStatus::kIncomplete;
    int32_t pid;
    uint32_t word;
    memcpy(&pid, data, 4);
    memcpy(&word, data + 4, 4);
    const uint32_t len = word & ~kDropRoot;
    if (len > kMaxRegistrationPath) {
        length = word;
        return ParseStatus::kTooLong;
    }
    if (size < 8 + static_cast<size_t>(len)) return ParseStatus::kIncomplete;
    const char* path = data + 8;
    // A path is a folder's absolute name; a NUL inside would make the name
    // the kernel sees differ from the one records are matched against.
    if (len > 0 && (path[0] != '/' || memchr(path, '\0', len) != nullptr)) return ParseStatus::kBadPath;
    size_t end = len;
    while (end > 1 && path[end - 1] == '/') --end;
    out.pid = pid;
    out.drop = (word & kDropRoot) != 0;
    out.path.assign(path, end);
    consumed = 8 + len;
    return ParseStatus::kDone;
}

bool PathWithin(const std::string& root, const std::string& path) {
    if (root.empty() || path.empty()) return false;
    if (root == "/") return path[0] == '/';
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}
