// Paths kept below the session folder.
#include "ConfinedPath.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace ConfinedPath {

namespace {

bool SplitComponents(const ustring& path, std::vector<std::string>& parts)
{
    const char* text = path.c_str();
    const size_t size = path.size();
    if (size == 0)
        return true;
    if (memchr(text, '\0', size) != nullptr || text[0] != '/')
        return false;
    if (size == 1)
        return true;
    size_t start = 1;
    while (true) {
        const char* end = static_cast<const char*>(memchr(text + start, '/', size - start));
        const size_t stop = end != nullptr ? static_cast<size_t>(end - text) : size;
        std::string part(text + start, stop - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        if (end == nullptr)
            return true;
        start = stop + 1;
    }
}

}  // namespace

bool IsSafeRelativePath(const ustring& path)
{
    std::vector<std::string> parts;
    return SplitComponents(path, parts);
}

int OpenParent(const ustring& root, const ustring& path, std::string& leaf)
{
    std::vector<std::string> parts;
    if (!SplitComponents(path, parts) || root.empty() || memchr(root.c_str(), '\0', root.size()) != nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The session folder itself is the user's choice and may be reached
    // through links; only what lies below it is confined.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (parts.empty()) {
        leaf = ".";
        return fd;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        close(fd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        fd = next;
    }
    leaf = parts.back();
    return fd;
}

int StatNoFollow(const ustring& root, const ustring& path, struct stat& st)
{
    std::string leaf;
    int fd = OpenParent(root, path, leaf);
    if (fd < 0)
        return -1;
    int rc = fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    const int saved = errno;
    close(fd);
    errno = saved;
    return rc;
}

}  // namespace ConfinedPath
