// Placing received files, links and folders on the local disk.
#include "local-placing.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "FileOp.h"
#include "Logger.h"

namespace placing {

namespace {

const char* const kLog = "default_component";
const int kNameTries = 100;

// A short random name for a new item beside the target: short, so that it
// fits wherever the target's own (up to 255 bytes) name fits.
std::string BesideName() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        // No entropy at hand: a name that is still new in this process; a
        // name taken by anyone else only costs another try.
        static std::atomic<uint64_t> counter{0};
        bits = (static_cast<uint64_t>(::getpid()) << 32) ^ ++counter ^ static_cast<uint64_t>(::time(nullptr));
    }
    char name[40];
    std::snprintf(name, sizeof name, ".loftra-restore-%012llx", static_cast<unsigned long long>(bits & 0xffffffffffffULL));
    return name;
}

// Makes a new item beside the target under a free random name with `make`
// (0 or errno; EEXIST tries the next name). 0 with `made`, or errno.
int MakeBeside(const std::function<int(const std::string&)>& make, std::string* made) {
    for (int i = 0; i < kNameTries; ++i) {
        const std::string name = BesideName();
        const int err = make(name);
        if (err == EEXIST) continue;
        if (err == 0) *made = name;
        return err;
    }
    return EEXIST;
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

mode_t ProcessUmask() {
    // Linux reports it since 4.7; an older kernel gets the usual mask.
    FILE* f = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (f == nullptr) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

int CodeOfErrno(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT: return ERR_LOCAL_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERR_NO_ACCESS;
    default: return ERR_SYSTEM;
    }
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::string Folder::pathTo(const std::string& name) const {
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

int OpenParent(const std::string& root, const std::string& target, Folder* parent, std::string* name) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= target.size()) {
        LF_ERROR(kLog, "'%s' names no item in a folder", target.c_str());
        return ERR_INVALID_ARG;
    }
    *name = target.substr(slash + 1);
    // The backup folder itself is placed in the folder above it, the way
    // the user chose it.
    if (root.empty() || target == root) {
        const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            LF_ERROR(kLog, "cannot open the folder '%s': %s", folder.c_str(), std::strerror(err));
            return err == ENOENT || err == ENOTDIR ? ERR_SYNC_FOLDER_MISSING : CodeOfErrno(err);
        }
        *parent = Folder(fd);
        return 0;
    }
    const std::string prefix = root == "/" ? root : root + "/";
    if (target.compare(0, prefix.size(), prefix) != 0 || slash + 1 < prefix.size()) {
        LF_ERROR(kLog, "'%s' does not lie below '%s'", target.c_str(), root.c_str());
        return ERR_INVALID_ARG;
    }
    // The backup folder itself is the user's choice, links above it
    // included; below it nothing may be one.
    Folder current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.fd() < 0) {
        const int err = errno;
        LF_ERROR(kLog, "cannot open the backup folder '%s': %s", root.c_str(), std::strerror(err));
        return err == ENOENT || err == ENOTDIR ? ERR_SYNC_FOLDER_MISSING : CodeOfErrno(err);
    }
    const std::vector<std::string> below = Components(target.substr(prefix.size(), slash + 1 - prefix.size()));
    for (const std::string& part : below) {
        if (part == "." || part == "..") {
            LF_ERROR(kLog, "'%s' steps out of its folder", target.c_str());
            return ERR_INVALID_ARG;
        }
        Folder next(::openat(current.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd() < 0) {
            const int err = errno;
            LF_ERROR(kLog, "the way to '%s' is gone at '%s' (a link, or no folder): %s", target.c_str(), part.c_str(),
                     std::strerror(err));
            return err == ELOOP || err == ENOENT || err == ENOTDIR ? ERR_SYNC_FOLDER_MISSING : CodeOfErrno(err);
        }
        current = std::move(next);
    }
    *parent = std::move(current);
    return 0;
}

int PlaceFile(const Folder& folder, const std::string& name, const ustring& received, mode_t mode, bool* copied) {
    if (copied != nullptr) *copied = false;
    // The received file sits in the data folder's private temporary folder:
    // its mode is set there, before anyone can see it at the target.
    if (::chmod(received.c_str(), mode) != 0) {
        const int err = errno;
        LF_ERROR(kLog, "cannot set the mode of '%s': %s", received.c_str(), std::strerror(err));
        return CodeOfErrno(err);
    }
    if (::renameat(AT_FDCWD, received.c_str(), folder.fd(), name.c_str()) == 0) return 0;
    if (errno != EXDEV) {
        const int err = errno;
        LF_ERROR(kLog, "cannot move '%s' to '%s': %s", received.c_str(), name.c_str(), std::strerror(err));
        return CodeOfErrno(err);
    }
    if (copied != nullptr) *copied = true;
    const int in = ::open(received.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        LF_ERROR(kLog, "cannot open the received file '%s': %s", received.c_str(), std::strerror(err));
        return ERR_SYSTEM;
    }
    int out = -1;
    std::string beside;
    // Private from its creation: the restored content may be someone's
    // private file, and its own mode comes only once it is complete.
    int err = MakeBeside(
        [&](const std::string& candidate) {
            out = ::openat(folder.fd(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            return out < 0 ? errno : 0;
        },
        &beside);
    if (err != 0) {
        ::close(in);
        LF_ERROR(kLog, "cannot make a new file beside '%s': %s", name.c_str(), std::strerror(err));
        return CodeOfErrno(err);
    }
    int rc = FSCopyDescriptor(in, out, nullptr);
    err = errno;
    ::close(in);
    if (rc == 0 && ::fchmod(out, mode) != 0) {
        rc = -1;
        err = errno;
    }
    // Written data is only known to be on the disk once synced; a full disk
    // may first show here.
    if (rc == 0 && ::fsync(out) != 0) {
        rc = -1;
        err = errno;
    }
    if (::close(out) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    if (rc == 0 && ::renameat(folder.fd(), beside.c_str(), folder.fd(), name.c_str()) != 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0) {
        ::unlinkat(folder.fd(), beside.c_str(), 0);
        LF_ERROR(kLog, "cannot copy '%s' to '%s': %s", received.c_str(), name.c_str(), std::strerror(err));
        return rc == -2 ? ERR_LOCAL_DISK_FULL : CodeOfErrno(err);
    }
    return 0;
}

int PlaceLink(const Folder& folder, const std::string& name, const std::string& link_target) {
    std::string beside;
    int err = MakeBeside(
        [&](const std::string& candidate) {
            return ::symlinkat(link_target.c_str(), folder.fd(), candidate.c_str()) == 0 ? 0 : errno;
        },
        &beside);
    if (err == 0 && ::renameat(folder.fd(), beside.c_str(), folder.fd(), name.c_str()) != 0) {
        err = errno;
        ::unlinkat(folder.fd(), beside.c_str(), 0);
    }
    if (err != 0) {
        LF_ERROR(kLog, "cannot make the link '%s': %s", name.c_str(), std::strerror(err));
        return CodeOfErrno(err);
    }
    return 0;
}

int PlaceFolder(const Folder& folder, const std::string& name) {
    struct stat st;
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        LF_ERROR(kLog, "something that is not a folder is at '%s'", name.c_str());
        return ERR_SYSTEM;
    }
    if (errno != ENOENT) return CodeOfErrno(errno);
    // mkdir applies the umask itself.
    if (::mkdirat(folder.fd(), name.c_str(), 0755) == 0) return 0;
    const int err = errno;
    // Made by someone else meanwhile: a folder there is as good.
    if (err == EEXIST && ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ERR_SYSTEM;
    LF_ERROR(kLog, "cannot make the folder '%s': %s", name.c_str(), std::strerror(err));
    return CodeOfErrno(err);
}

}  // namespace placing
