// Paths kept below the session folder.
#include "ConfinedPath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Logger.h"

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

bool IsAscii(const std::string& name)
{
    for (unsigned char c : name)
        if (c >= 0x80)
            return false;
    return true;
}

// The spelling under which `name` is stored in the folder `dir`. The
// kernel keeps names byte for byte, and event paths are NFC: a name made
// decomposed (NFD) elsewhere is found by the entry of the same NFC form.
// `name` itself when it is there, has no other spelling (ASCII) or none
// is found, so that a missing name stays missing.
std::string OnDiskName(int dir, const std::string& name)
{
    struct stat st;
    if (IsAscii(name) || fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return name;
    const ustring asked(name.c_str());
    if (!ustring::is_valid(asked))
        return name;
    const ustring want = asked.normalize(ustring::NFC);
    const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing < 0 ? nullptr : fdopendir(listing);
    if (folder == nullptr) {
        if (listing >= 0)
            close(listing);
        return name;
    }
    std::string found = name;
    while (const struct dirent* entry = readdir(folder)) {
        const std::string candidate = entry->d_name;
        if (IsAscii(candidate) || !ustring::is_valid(ustring(candidate.c_str())))
            continue;
        if (ustring(candidate.c_str()).normalize(ustring::NFC) == want) {
            found = candidate;
            break;
        }
    }
    closedir(folder);
    return found;
}

// The folder `name` of the open folder `dir`, never through a link: its
// descriptor, or -1 with errno set (ELOOP for a link: the kernel says
// ENOTDIR for one too, and the two are told apart here).
int OpenChildFolder(int dir, const std::string& name)
{
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    if (fd < 0 && (saved == ENOTDIR || saved == ELOOP)) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            saved = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    }
    errno = saved;
    return fd;
}

// The folder `root` + the first `count` of `parts` in one call that refuses
// a link anywhere on the way, the session folder's own path included: its
// descriptor, or -1 (errno set) where the walk has to decide (a link above
// or in the session folder, a name stored in another spelling, a missing
// folder, a kernel without openat2).
int OpenWithoutLinks(const ustring& root, const std::vector<std::string>& parts, size_t count)
{
#ifdef SYS_openat2
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    std::string dir(root.c_str(), root.size());
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    for (size_t i = 0; i < count; ++i) {
        if (dir.back() != '/')
            dir += '/';
        dir += parts[i];
    }
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        unsupported.store(true, std::memory_order_relaxed);
    return static_cast<int>(fd);
#else
    (void)root;
    (void)parts;
    (void)count;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

bool IsSafeRelativePath(const ustring& path)
{
    std::vector<std::string> parts;
    return SplitComponents(path, parts);
}

const char kWorkingFolderName[] = ".VazuruzAzaraviVuvuradiz";

bool IsWorkingFolderPath(const ustring& path)
{
    const size_t name = sizeof kWorkingFolderName - 1;
    const char* text = path.c_str();
    const size_t size = path.size();
    return size > name && text[0] == '/' && memcmp(text + 1, kWorkingFolderName, name) == 0 &&
           (size == name + 1 || text[name + 1] == '/');
}

bool RefuseWorkingFolderPath(const ustring& path, const char* where)
{
    if (!IsWorkingFolderPath(path))
        return false;
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LF_WARNING("worker_debug",
                   "%s: items under the working folder's name are the engine's own; refused: '%s' "
                   "(further ones are refused without a line)",
                   where, path.c_str());
    return true;
}

int OpenParent(const ustring& root, const ustring& path, std::string& leaf)
{
    std::vector<std::string> parts;
    if (!SplitComponents(path, parts) || root.empty() || memchr(root.c_str(), '\0', root.size()) != nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Most paths have no link at all, the session folder's included: one
    // call then reaches the parent that the walk below reaches in one open
    // per folder.
    if (parts.size() > 1) {
        const int direct = OpenWithoutLinks(root, parts, parts.size() - 1);
        if (direct >= 0) {
            leaf = OnDiskName(direct, parts.back());
            return direct;
        }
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
        const int next = OpenChildFolder(fd, OnDiskName(fd, parts[i]));
        const int saved = errno;
        close(fd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        fd = next;
    }
    leaf = OnDiskName(fd, parts.back());
    return fd;
}

int OpenFolder(const ustring& root, const ustring& path)
{
    std::string leaf;
    const int parent = OpenParent(root, path, leaf);
    if (parent < 0 || leaf == ".")
        return parent;
    const int fd = OpenChildFolder(parent, leaf);
    const int saved = errno;
    close(parent);
    errno = saved;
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
