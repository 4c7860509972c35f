// Linux implementation of the file library's platform seam.
#include "FilePlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

FilePlatform g_default;
std::atomic<FilePlatform*> g_current{&g_default};

struct MagicName {
    unsigned long magic;
    const char* name;
};

// statfs magic numbers (linux/magic.h and the file systems' own) mapped to the
// names the library tests: FAT is "msdos", SMB/CIFS shares are "smbfs".
const MagicName kMagicNames[] = {
    {0x4d44UL, "msdos"},       {0x2011BAB0UL, "exfat"},   {0x6969UL, "nfs"},
    {0x517BUL, "smbfs"},       {0xFF534D42UL, "smbfs"},   {0xFE534D42UL, "smbfs"},
    {0x00C36400UL, "ceph"},    {0x5346414FUL, "afs"},     {0x73757245UL, "coda"},
    {0x01021997UL, "9p"},      {0x564cUL, "ncpfs"},       {0x4244UL, "hfs"},
    {0x482bUL, "hfs"},         {0x5346544eUL, "ntfs"},    {0x7366746eUL, "ntfs"},
    {0xEF53UL, "ext4"},        {0x01021994UL, "tmpfs"},   {0x858458f6UL, "ramfs"},
    {0x9123683EUL, "btrfs"},   {0x58465342UL, "xfs"},     {0xF2F52010UL, "f2fs"},
    {0x794c7630UL, "overlay"}, {0x65735546UL, "fuse"},    {0x2fc12fc1UL, "zfs"},
    {0x9660UL, "cd9660"},      {0x15013346UL, "udf"},     {0x73717368UL, "squashfs"},
};

// Whether the running kernel can give folders of this file system the
// casefold flag at all. Its sysfs feature list says so; that cannot change
// while the process runs, so it is read once. Without the list: assume yes.
bool KernelCanCasefold(int index, const char* features) {
    static std::atomic<int> known[3] = {{-1}, {-1}, {-1}};
    int v = known[index].load(std::memory_order_relaxed);
    if (v < 0) {
        std::string dir = std::string("/sys/fs/") + features + "/features";
        v = (access(dir.c_str(), F_OK) == 0 && access((dir + "/casefold").c_str(), F_OK) != 0) ? 0 : 1;
        known[index].store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

// Whether a file system of this type name matches names in other spellings:
// 1 always, 0 never, -1 per folder (the casefold flag of the folder).
int FoldingOfType(const std::string& name) {
    if (name == "msdos" || name == "exfat" || name == "smbfs" || name == "hfs" || name == "ntfs") return 1;
    if (name == "ext4") return KernelCanCasefold(0, "ext4") ? -1 : 0;
    if (name == "f2fs") return KernelCanCasefold(1, "f2fs") ? -1 : 0;
    if (name == "tmpfs") return KernelCanCasefold(2, "tmpfs") ? -1 : 0;
    return 0;
}

bool HasCasefoldFlag(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x40000000 /* FS_CASEFOLD_FL */);
}

// Whether names in the open folder fd may match other spellings of themselves.
bool FoldsCaseFd(int fd) {
    struct statfs sf;
    if (fstatfs(fd, &sf) != 0) return false;
    int folding = FoldingOfType(FilePlatform::TypeNameOfMagic(static_cast<unsigned long>(sf.f_type)));
    return folding < 0 ? HasCasefoldFlag(fd) : folding == 1;
}

// HasCasefoldFlag of folder dir, opened for the question; false when it
// cannot be opened.
bool FolderHasCasefoldFlag(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool folded = HasCasefoldFlag(fd);
    close(fd);
    return folded;
}

// Whether names in folder dir may match other spellings of themselves.
bool FoldsCase(const std::string& dir) {
    struct statfs sf;
    if (statfs(dir.c_str(), &sf) != 0) return false;
    int folding = FoldingOfType(FilePlatform::TypeNameOfMagic(static_cast<unsigned long>(sf.f_type)));
    if (folding >= 0) return folding == 1;
    return FolderHasCasefoldFlag(dir);
}

// The same for a walk over many folders: a device cannot change its file
// system while one lookup walks it, so its type is asked once per device.
class FoldingWalk {
public:
    bool FoldsCase(const std::string& dir, dev_t dev) {
        if (!known_ || dev != dev_) {
            struct statfs sf;
            if (statfs(dir.c_str(), &sf) != 0) return false;
            folding_ = FoldingOfType(FilePlatform::TypeNameOfMagic(static_cast<unsigned long>(sf.f_type)));
            dev_ = dev;
            known_ = true;
        }
        if (folding_ >= 0) return folding_ == 1;
        return FolderHasCasefoldFlag(dir);
    }

private:
    bool known_ = false;
    dev_t dev_ = 0;
    int folding_ = 0;
};

// Opens folder dir (absolute) for reading only if no component of it is a
// symbolic link; -1 otherwise (also where the kernel cannot tell).
int OpenFolderWithoutLinks(const std::string& dir) {
#ifdef SYS_openat2
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) return -1;
    struct open_how how;
    std::memset(&how, 0, sizeof(how));
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof(how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) unsupported.store(true, std::memory_order_relaxed);
    return static_cast<int>(fd);
#else
    (void)dir;
    return -1;
#endif
}

// An absolute path without empty, "." or ".." components: the real path of
// such a folder is the folder itself when no component is a link.
bool IsPlainAbsolute(const std::string& p) {
    if (p.empty() || p[0] != '/') return false;
    if (p == "/") return true;
    size_t pos = 1;
    while (pos <= p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        size_t n = end - pos;
        if (n == 0 || (n == 1 && p[pos] == '.') || (n == 2 && p[pos] == '.' && p[pos + 1] == '.')) return false;
        pos = end + 1;
    }
    return true;
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Rewrites every component of the absolute path abs in its stored spelling.
int FixSpelling(std::string* abs) {
    std::string fixed = "/";
    struct stat dirSt;
    if (lstat("/", &dirSt) != 0) return errno;
    FoldingWalk walk;
    size_t pos = 1;
    while (pos < abs->size()) {
        size_t end = abs->find('/', pos);
        if (end == std::string::npos) end = abs->size();
        std::string name = abs->substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        struct stat st;
        std::string here = Join(fixed, name);
        if (lstat(here.c_str(), &st) != 0) return errno;
        std::string stored = name;
        if (walk.FoldsCase(fixed, dirSt.st_dev)) {
            struct StoredNameAccess : FilePlatform {
                using FilePlatform::StoredNameIn;
            };
            int rc = StoredNameAccess::StoredNameIn(fixed, name, st, &stored);
            if (rc != 0) return rc;
        }
        fixed = Join(fixed, stored);
        dirSt = st;
    }
    *abs = fixed;
    return 0;
}

}  // namespace

int FilePlatform::Examine(const std::string& path, bool followLast, struct stat* st) {
    return followLast ? stat(path.c_str(), st) : lstat(path.c_str(), st);
}

int FilePlatform::StoredNameIn(const std::string& dir, const std::string& name, const struct stat& st,
                               std::string* stored) {
    DIR* d = opendir(dir.c_str());
    if (!d) return errno;
    int rc = ENOENT;
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (e->d_ino != st.st_ino) continue;
        struct stat est;
        std::string candidate = e->d_name;
        if (lstat(Join(dir, candidate).c_str(), &est) != 0 || est.st_dev != st.st_dev || est.st_ino != st.st_ino)
            continue;
        *stored = candidate;
        rc = 0;
        if (candidate == name) break;  // hard links: keep the name that was asked
    }
    closedir(d);
    return rc;
}

int FilePlatform::StoredPath(const std::string& path, bool followLast, std::string* out, struct stat* leaf) {
    if (path.empty()) return ENOENT;
    std::string result;
    char buf[PATH_MAX];
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    bool plainLeaf = !followLast && !base.empty() && base != "." && base != "..";
    if (plainLeaf && slash != std::string::npos) {
        // Fast path: a plain absolute folder reached without links is its own
        // real path; the one open descriptor answers existence and folding.
        std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        if (IsPlainAbsolute(parent)) {
            int fd = OpenFolderWithoutLinks(parent);
            if (fd >= 0) {
                struct stat st;
                if (fstatat(fd, base.c_str(), leaf ? leaf : &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    int err = errno;
                    close(fd);
                    return err;
                }
                bool folds = FoldsCaseFd(fd);
                close(fd);
                result = Join(parent, base);
                if (folds) {
                    int rc = FixSpelling(&result);
                    if (rc != 0) return rc;
                }
                *out = result;
                return 0;
            }
        }
    }
    if (!plainLeaf) {
        if (leaf && FilePlatform::Examine(path, followLast, leaf) != 0) return errno;
        if (!realpath(path.c_str(), buf)) return errno;
        result = buf;
    } else {
        std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        if (!realpath(parent.c_str(), buf)) return errno;
        struct stat st;
        result = Join(buf, base);
        if (lstat(result.c_str(), leaf ? leaf : &st) != 0) return errno;
    }
    // Linux keeps the spelling a name was asked with; only folders that fold
    // case need the scan.
    std::string parent = result.substr(0, result.find_last_of('/'));
    if (parent.empty()) parent = "/";
    if (FoldsCase(parent)) {
        int rc = FixSpelling(&result);
        if (rc != 0) return rc;
    }
    *out = result;
    return 0;
}

int FilePlatform::FileSystemTypeName(const std::string& path, std::string* name) {
    struct statfs sf;
    if (statfs(path.c_str(), &sf) != 0) return -1;
    *name = TypeNameOfMagic(static_cast<unsigned long>(sf.f_type));
    return 0;
}

bool FilePlatform::FoldsCaseAt(const std::string& dir) {
    std::string name;
    if (Get()->FileSystemTypeName(dir, &name) != 0) return false;
    const int folding = FoldingOfType(name);
    return folding < 0 ? FolderHasCasefoldFlag(dir) : folding == 1;
}

int FilePlatform::FreeSpace(const std::string& path, unsigned long long* bytes) {
    struct statvfs sv;
    if (statvfs(path.c_str(), &sv) != 0) return -1;
    *bytes = static_cast<unsigned long long>(sv.f_bavail) * static_cast<unsigned long long>(sv.f_frsize);
    return 0;
}

const char* FilePlatform::TypeNameOfMagic(unsigned long magic) {
    magic &= 0xFFFFFFFFUL;
    for (const MagicName& m : kMagicNames)
        if (m.magic == magic) return m.name;
    return "unknown";
}

FilePlatform* FilePlatform::Get() { return g_current.load(std::memory_order_acquire); }

FilePlatform* FilePlatform::Set(FilePlatform* platform) {
    return g_current.exchange(platform ? platform : &g_default, std::memory_order_acq_rel);
}
