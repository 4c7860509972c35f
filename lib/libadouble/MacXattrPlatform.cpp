// Linux extended attributes in the "user." namespace, reached through
// O_PATH descriptors via /proc/self/fd (the f*xattr calls refuse O_PATH).
#include "MacXattrPlatform.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kUserPrefix[] = "user.";
const size_t kUserPrefixLength = sizeof(kUserPrefix) - 1;

// The path through which the object behind an O_PATH descriptor is reached
// without following it any further.
std::string FdPath(int fd) {
    char buf[40];
    snprintf(buf, sizeof(buf), "/proc/self/fd/%d", fd);
    return buf;
}

// Symbolic links cannot hold user attributes on Linux; a bad descriptor is
// reported as such.
bool Usable(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        errno = ENOTSUP;
        return false;
    }
    return true;
}

// The whole native list, grown until it fits (the list may grow meanwhile).
bool NativeList(const std::string& path, std::vector<char>* out) {
    for (;;) {
        ssize_t need = listxattr(path.c_str(), nullptr, 0);
        if (need < 0) return false;
        out->assign(static_cast<size_t>(need), 0);
        if (need == 0) return true;
        ssize_t got = listxattr(path.c_str(), out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

MacXattrPlatform g_default;
MacXattrPlatform* g_platform = &g_default;

}  // namespace

std::string MacXattrPlatform::NativeName(const std::string& mac_name) { return kUserPrefix + mac_name; }

bool MacXattrPlatform::MacName(const std::string& native_name, std::string* mac_name) {
    if (native_name.size() <= kUserPrefixLength || native_name.compare(0, kUserPrefixLength, kUserPrefix) != 0)
        return false;
    *mac_name = native_name.substr(kUserPrefixLength);
    return true;
}

ssize_t MacXattrPlatform::List(int fd, char* names, size_t size) {
    if (!Usable(fd)) return -1;
    std::vector<char> native;
    if (!NativeList(FdPath(fd), &native)) return -1;
    std::string mac;
    for (size_t pos = 0; pos < native.size();) {
        size_t end = pos;
        while (end < native.size() && native[end] != '\0') ++end;
        std::string name;
        if (MacName(std::string(native.data() + pos, end - pos), &name)) {
            mac += name;
            mac += '\0';
        }
        pos = end + 1;
    }
    if (size == 0) return static_cast<ssize_t>(mac.size());
    if (size < mac.size()) {
        errno = ERANGE;
        return -1;
    }
    std::memcpy(names, mac.data(), mac.size());
    return static_cast<ssize_t>(mac.size());
}

ssize_t MacXattrPlatform::Get(int fd, const std::string& mac_name, void* value, size_t size) {
    if (!Usable(fd)) return -1;
    return getxattr(FdPath(fd).c_str(), NativeName(mac_name).c_str(), value, size);
}

int MacXattrPlatform::Set(int fd, const std::string& mac_name, const void* value, size_t size) {
    if (!Usable(fd)) return -1;
    return setxattr(FdPath(fd).c_str(), NativeName(mac_name).c_str(), value, size, 0);
}

int MacXattrPlatform::Remove(int fd, const std::string& mac_name) {
    if (!Usable(fd)) return -1;
    return removexattr(FdPath(fd).c_str(), NativeName(mac_name).c_str());
}

MacXattrPlatform* MacXattrPlatform::Current() { return g_platform; }

MacXattrPlatform* MacXattrPlatform::Install(MacXattrPlatform* platform) {
    MacXattrPlatform* old = g_platform;
    g_platform = platform ? platform : &g_default;
    return old == &g_default ? nullptr : old;
}
