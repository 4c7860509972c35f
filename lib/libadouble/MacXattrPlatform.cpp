// Linux extended attributes in the "user." namespace, reached through
// O_PATH descriptors via /proc/self/fd (the f*xattr calls refuse O_PATH); a
// symbolic link's own through its path, without following it.
#include "MacXattrPlatform.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

// What a descriptor stands for: false for a bad descriptor (errno set).
bool Examine(int fd, bool* link) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *link = S_ISLNK(st.st_mode);
    return true;
}

// Symbolic links cannot be given user attributes on Linux: changing one
// fails with "not supported", as on a volume without extended attributes.
bool Changeable(int fd) {
    bool link = false;
    if (!Examine(fd, &link)) return false;
    if (link) {
        errno = ENOTSUP;
        return false;
    }
    return true;
}

// The path of the link behind an O_PATH descriptor, as the kernel names it.
bool LinkPath(int fd, std::string* path) {
    char buf[4096];
    ssize_t n = readlink(FdPath(fd).c_str(), buf, sizeof(buf));
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof(buf)) {
        errno = ENAMETOOLONG;
        return false;
    }
    path->assign(buf, static_cast<size_t>(n));
    return true;
}

// Where the attributes of fd are read: the descriptor's /proc path for
// anything but a link; a link's own path, read with the calls that do not
// follow it (its attributes are read, never its target's).
bool ReadPath(int fd, std::string* path, bool* link) {
    if (!Examine(fd, link)) return false;
    if (*link) return LinkPath(fd, path);
    *path = FdPath(fd);
    return true;
}

// The whole native list, grown until it fits (the list may grow meanwhile).
bool NativeList(const std::string& path, bool link, std::vector<char>* out) {
    for (;;) {
        ssize_t need = link ? llistxattr(path.c_str(), nullptr, 0) : listxattr(path.c_str(), nullptr, 0);
        if (need < 0) return false;
        out->assign(static_cast<size_t>(need), 0);
        if (need == 0) return true;
        ssize_t got = link ? llistxattr(path.c_str(), out->data(), out->size())
                           : listxattr(path.c_str(), out->data(), out->size());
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
    std::string path;
    bool link = false;
    if (!ReadPath(fd, &path, &link)) return -1;
    return ListNative(path, link, names, size);
}

ssize_t MacXattrPlatform::ListAt(const std::string& path, char* names, size_t size) {
    return ListNative(path, true, names, size);
}

ssize_t MacXattrPlatform::ListNative(const std::string& path, bool link, char* names, size_t size) {
    std::vector<char> native;
    if (!NativeList(path, link, &native)) return -1;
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
    std::string path;
    bool link = false;
    if (!ReadPath(fd, &path, &link)) return -1;
    return link ? lgetxattr(path.c_str(), NativeName(mac_name).c_str(), value, size)
                : getxattr(path.c_str(), NativeName(mac_name).c_str(), value, size);
}

int MacXattrPlatform::Set(int fd, const std::string& mac_name, const void* value, size_t size) {
    if (!Changeable(fd)) return -1;
    return setxattr(FdPath(fd).c_str(), NativeName(mac_name).c_str(), value, size, 0);
}

int MacXattrPlatform::Remove(int fd, const std::string& mac_name) {
    if (!Changeable(fd)) return -1;
    return removexattr(FdPath(fd).c_str(), NativeName(mac_name).c_str());
}

MacXattrPlatform* MacXattrPlatform::Current() { return g_platform; }

MacXattrPlatform* MacXattrPlatform::Install(MacXattrPlatform* platform) {
    MacXattrPlatform* old = g_platform;
    g_platform = platform ? platform : &g_default;
    return old == &g_default ? nullptr : old;
}
