// The file library's operations by path (see FileOp.h).
#include "FileOp.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FilePlatform.h"
#include "Logger.h"
#include "TmpNameGen.h"
#include "qor_abort.h"

#define FILE_OP "file_op_debug"

namespace {

// One buffer of this size carries a copy; large chunks keep the system-call
// count low for the multi-gigabyte files the engine moves.
const size_t kCopyChunk = 32u * 1024u * 1024u;

int TypeOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFSOCK: return FS_TYPE_SOCKET;
        case S_IFLNK: return FS_TYPE_LINK;
        case S_IFREG: return FS_TYPE_FILE;
        case S_IFBLK:
        case S_IFCHR: return FS_TYPE_DEVICE;
        case S_IFIFO: return FS_TYPE_FIFO;
        case S_IFDIR: return FS_TYPE_DIR;
        default: return -1;
    }
}

int TypeOfDirent(unsigned char d_type) {
    switch (d_type) {
        case DT_FIFO: return FS_TYPE_FIFO;
        case DT_CHR:
        case DT_BLK: return FS_TYPE_DEVICE;
        case DT_DIR: return FS_TYPE_DIR;
        case DT_REG: return FS_TYPE_FILE;
        case DT_LNK: return FS_TYPE_LINK;
        case DT_SOCK: return FS_TYPE_SOCKET;
        default: return FS_TYPE_OTHER;
    }
}

std::string Join(const std::string& dir, const char* name) {
    return (!dir.empty() && dir.back() == '/') ? dir + name : dir + "/" + name;
}

bool IsDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Removes a file, link or tree below an examined path; depth first, links never
// followed. Works on raw bytes, so names that are not UTF-8 go too.
int RemoveTree(const std::string& path, bool isDir) {
    if (!isDir) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
        LF_ERROR(FILE_OP, "FSRemove: Failed to remove '%s'. %s", path.c_str(), strerror(errno));
        return FS_ERR_FAILED;
    }
    DIR* d = opendir(path.c_str());
    if (!d) {
        LF_ERROR(FILE_OP, "FSRemove: Failed to open directory '%s'. %s", path.c_str(), strerror(errno));
        return FS_ERR_FAILED;
    }
    int rc = 0;
    while (struct dirent* e = readdir(d)) {
        if (IsDotOrDotDot(e->d_name)) continue;
        std::string child = Join(path, e->d_name);
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            LF_ERROR(FILE_OP, "FSRemove: Failed to examine '%s'. %s", child.c_str(), strerror(errno));
            rc = FS_ERR_FAILED;
            break;
        }
        if ((rc = RemoveTree(child, S_ISDIR(st.st_mode))) != 0) break;
    }
    closedir(d);
    if (rc != 0) return rc;
    if (rmdir(path.c_str()) != 0 && errno != ENOENT) {
        LF_ERROR(FILE_OP, "FSRemove: Failed to remove directory '%s'. %s", path.c_str(), strerror(errno));
        return FS_ERR_FAILED;
    }
    return 0;
}

int CopyErrorCode(int err) { return (err == ENOSPC || err == EDQUOT) ? FS_ERR_DISK_FULL : -1; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsAscii(const ustring& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    for (size_t i = 0, n = text.length(); i < n; ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

// ASCII text is valid UTF-8 and its own NFC; only other text needs ICU.
bool IsValidUtf8(const ustring& text) { return IsAscii(text) || ustring::is_valid(text); }
ustring ToNfc(const ustring& text) { return IsAscii(text) ? text : text.normalize(ustring::NFC); }

// The on-disk spelling of an absolute path whose components may be stored in
// another Unicode normalisation than asked (Linux keeps names byte for byte,
// the desktop's volumes match them in any normalisation). Components that
// exist as given are kept; a missing one is looked for by scanning its folder
// for an entry with the same NFC form. False when some component is in none.
bool FindByNormalisation(const ustring& path, ustring* onDisk) {
    std::string p(path.c_str(), path.length());
    if (p.empty() || p[0] != '/') return false;
    std::string cur;
    size_t pos = 1;
    while (pos <= p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        std::string name = p.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        std::string here = cur + "/" + name;
        struct stat st;
        if (lstat(here.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            ustring want = ToNfc(ustring(name));
            if (IsAscii(want)) return false;  // only non-ASCII names have other forms
            DIR* d = opendir(cur.empty() ? "/" : cur.c_str());
            if (!d) return false;
            std::string found;
            while (struct dirent* e = readdir(d)) {
                ustring entry(e->d_name);
                if (!IsAscii(entry) && IsValidUtf8(entry) && ToNfc(entry) == want) {
                    found = e->d_name;
                    break;
                }
            }
            closedir(d);
            if (found.empty()) return false;
            here = cur + "/" + found;
        }
        cur = here;
    }
    if (cur.empty()) return false;
    *onDisk = cur;
    return true;
}

// The spelling under which path is on disk: path itself, or the stored
// spelling of a name kept in another normalisation than asked.
ustring OnDisk(const ustring& path) {
    struct stat st;
    if (IsAscii(path) || lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
    ustring found;
    return FindByNormalisation(ToNfc(path), &found) ? found : path;
}

// Finds the record of path: under its NFC form, else under the form as given,
// else (for names in another normalisation) under the spelling found on disk.
// True when it exists (exact: its stored path equals nfc byte for byte).
bool FindExisting(const ustring& path, const ustring& nfc, bool exact, _FILE_INFO_tag& info) {
    if (nfc.empty()) return false;
    bool missing = true;
    const ustring* tries[2] = {&nfc, &path};
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && path == nfc) break;
        _FILE_INFO_tag rec;
        if (GetFileInfo(*tries[i], rec) != 0) {
            missing = false;
            continue;
        }
        if (!rec.isExist) continue;
        if (exact && rec.path != nfc) return false;
        info = rec;
        return true;
    }
    ustring onDisk;
    if (!missing || IsAscii(path) || !FindByNormalisation(nfc, &onDisk)) return false;
    _FILE_INFO_tag rec;
    if (GetFileInfo(onDisk, rec) != 0 || !rec.isExist) return false;
    if (exact && rec.path != nfc) return false;
    info = rec;
    return true;
}

// A new temporary name in to's folder, on to's volume, so that a rename can
// put it in place. A bare name lies in the working folder, not in "/".
ustring TmpPathBeside(const ustring& to) {
    ustring folder = to.find('/') == ustring::npos ? ustring(".") : FSParentPath(to);
    return TmpNameGen::getInstance()->getTmpPath(folder);
}

// Moves a symbolic link to another volume: the link is re-created under a
// temporary name beside to, renamed over it, and only then the source removed.
int MoveLinkAcrossVolumes(const ustring& from, const ustring& to) {
    ustring target;
    if (FSReadSymbolicLink(from, target) != 0) return FS_ERR_FAILED;
    ustring tmp = TmpPathBeside(to);
    if (symlink(target.c_str(), tmp.c_str()) != 0) {
        LF_ERROR(FILE_OP, "FSRename: Failed to create symbolic link '%s'. %s", tmp.c_str(), strerror(errno));
        return FS_ERR_FAILED;
    }
    if (rename(tmp.c_str(), to.c_str()) != 0) {
        LF_ERROR(FILE_OP, "FSRename: Failed to place symbolic link '%s'. %s", to.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return FS_ERR_FAILED;
    }
    if (unlink(from.c_str()) != 0) {
        LF_ERROR(FILE_OP, "FSRename: Failed to remove source link '%s'. %s", from.c_str(), strerror(errno));
        unlink(to.c_str());
        return FS_ERR_FAILED;
    }
    return 0;
}

}  // namespace

ustring FSOnDiskPath(const ustring& path) { return OnDisk(path); }

ustring FSOnDiskPlace(const ustring& path) {
    const std::string p(path.c_str(), path.length());
    const size_t sep = p.rfind('/');
    if (sep == std::string::npos || sep == 0) return path;
    const ustring folder = OnDisk(ustring(p.substr(0, sep)));
    return ustring(std::string(folder.c_str(), folder.length()) + p.substr(sep));
}

bool _FILE_INFO_tag::operator==(const _FILE_INFO_tag& o) const {
    return isExist == o.isExist && size == o.size && mtime == o.mtime && type == o.type && path == o.path &&
           name == o.name;
}

int GetFileInfo(const ustring& path, _FILE_INFO_tag& info) {
    if (!IsValidUtf8(path)) {
        LF_WARNING(FILE_OP, "GetFileInfo: path is not valid UTF-8, not examined.");
        return -1;
    }
    // One look-up both examines the file and gives its stored spelling: two
    // would cost a system call more and could see two different files.
    struct stat st;
    std::string stored;
    const int rc = FilePlatform::Get()->StoredPath(path.c_str(), false, &stored, &st);
    if (rc == ENOENT) {
        info = _FILE_INFO_tag();
        info.path = path;
        info.name = FSBaseName(path);
        return 0;
    }
    if (rc != 0) {
        // A path through a file is simply not there to examine.
        if (rc != ENOTDIR) LF_ERROR(FILE_OP, "FSPathMakeRef: %d", rc);
        return -1;
    }
    info.isExist = true;
    info.mtime = static_cast<int32_t>(st.st_mtime);
    info.size = static_cast<uint64_t>(st.st_size);
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    info.mode = st.st_mode;
    info.dev_id = static_cast<int64_t>(st.st_dev);
    info.path = path;
    info.name = FSBaseName(path);
    int type = TypeOfMode(st.st_mode);
    if (type < 0) return -1;
    info.type = type;

    ustring nfc = ToNfc(path);
    LF_DEBUG(FILE_OP, "Input file path = [%s].", nfc.c_str());
    ustring storedU(stored);
    if (!IsValidUtf8(storedU)) {
        LF_WARNING(FILE_OP, "GetFileInfo: stored path of '%s' is not valid UTF-8.", nfc.c_str());
        return -1;
    }
    // The common case: the file system spells the path as it was asked.
    storedU = storedU == path ? nfc : ToNfc(storedU);
    LF_DEBUG(FILE_OP, "FSRefMakePath outTargetPath path = [%s].", storedU.c_str());
    info.path = storedU;
    info.name = FSBaseName(storedU);
    return 0;
}

bool IsFileExist(const ustring& path, bool exact) {
    _FILE_INFO_tag info;
    return FindExisting(path, ToNfc(path), exact, info);
}

int FSStat(const ustring& path, _FILE_INFO_tag& info, bool exact) {
    if (path.empty()) return -1;
    // A name that is not UTF-8 cannot be asked, but it is not missing either:
    // reporting it missing would make callers treat the file as deleted.
    if (!IsValidUtf8(path)) {
        LF_WARNING(FILE_OP, "FSStat: path is not valid UTF-8, skipped.");
        return -1;
    }
    // The examination that answers the existence test also fills the record:
    // a second one would only see the same file a moment later.
    _FILE_INFO_tag found;
    if (!FindExisting(path, ToNfc(path), exact, found)) {
        info.isExist = false;
        return 0;
    }
    info = found;
    return 0;
}

int FSWriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return -1;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int FSCloneDescriptor(int in, int out) { return ioctl(out, FICLONE, in) == 0 ? 0 : -1; }

int FSCopyDescriptor(int in, int out, const int* abortFlag) {
    if (qor::AbortFlagSet(abortFlag)) {
        errno = ECANCELED;
        return -1;
    }
    if (FSCloneDescriptor(in, out) == 0) return 0;
    bool inKernel = true;
    loff_t from = 0;
    std::unique_ptr<char[]> buf;
    for (;;) {
        if (qor::AbortFlagSet(abortFlag)) {
            errno = ECANCELED;
            return -1;
        }
        ssize_t n;
        if (inKernel) {
            n = copy_file_range(in, &from, out, nullptr, kCopyChunk, 0);
            if (n < 0 && from == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;  // not between these two: by hand
                continue;
            }
        } else {
            if (!buf) buf.reset(new char[kCopyChunk]);
            n = pread(in, buf.get(), kCopyChunk, from);
            if (n > 0 && FSWriteAll(out, buf.get(), static_cast<size_t>(n)) != 0) return CopyErrorCode(errno);
            if (n > 0) from += n;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return CopyErrorCode(errno);
        }
        if (n == 0) return 0;
    }
}

namespace {

// FSCopy; with placeAt, a move's checked copy is renamed there before its
// source is removed.
int CopyFile(const ustring& from, const ustring& to, bool removeSource, const ustring* placeAt) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        LF_ERROR(FILE_OP, "CopyFile: open(%s): %s (%d)", from.c_str(), strerror(errno), errno);
        return -1;
    }
    struct stat before;
    if (fstat(in, &before) != 0) {
        LF_ERROR(FILE_OP, "CopyFile: fstat(%s): %s (%d)", from.c_str(), strerror(errno), errno);
        close(in);
        return -1;
    }
    // Truncating the destination when it is the source would destroy it.
    struct stat dst;
    if (stat(to.c_str(), &dst) == 0 && dst.st_dev == before.st_dev && dst.st_ino == before.st_ino) {
        LF_ERROR(FILE_OP, "CopyFile: '%s' and '%s' are the same file", from.c_str(), to.c_str());
        close(in);
        return -1;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        LF_ERROR(FILE_OP, "CopyFile: open(%s): %s (%d)", to.c_str(), strerror(errno), errno);
        close(in);
        return -1;
    }
    char* buf = static_cast<char*>(malloc(kCopyChunk));
    if (!buf) {
        LF_ERROR(FILE_OP, "FSCopy: malloc(%d): %s (%d)", static_cast<int>(kCopyChunk), strerror(errno), errno);
        close(in);
        close(out);
        if (removeSource) unlink(to.c_str());
        return -1;
    }
    int rc = 0;
    uint64_t total = 0;
    for (;;) {
        ssize_t n = read(in, buf, kCopyChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            LF_ERROR(FILE_OP, "CopyFile: read: %s (%d)", strerror(errno), errno);
            rc = -1;
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                if (w < 0 && errno == EINTR) continue;
                int err = w == 0 ? EIO : errno;
                LF_ERROR(FILE_OP, "CopyFile: write: %s (%d)", strerror(err), err);
                rc = CopyErrorCode(err);
                break;
            }
            done += w;
        }
        if (rc != 0) break;
        total += static_cast<uint64_t>(n);
    }
    free(buf);
    // A copy that did not reach the disk is no copy: flush and close count.
    if (fsync(out) != 0 && rc == 0) {
        LF_ERROR(FILE_OP, "CopyFile: fsync(%s): %s (%d)", to.c_str(), strerror(errno), errno);
        rc = CopyErrorCode(errno);
    }
    if (close(out) != 0 && rc == 0) {
        LF_ERROR(FILE_OP, "CopyFile: close(%s): %s (%d)", to.c_str(), strerror(errno), errno);
        rc = CopyErrorCode(errno);
    }
    if (rc == 0 && removeSource) {
        // Check both sides before the source goes: the source must not have
        // changed while it was read, and the copy must hold every byte.
        struct stat after, copied;
        if (fstat(in, &after) != 0 || after.st_size != before.st_size || !SameTime(after.st_mtim, before.st_mtim) ||
            static_cast<uint64_t>(after.st_size) != total) {
            LF_ERROR(FILE_OP, "CopyFile: source '%s' changed while it was copied", from.c_str());
            rc = -1;
        } else if (stat(to.c_str(), &copied) != 0 || static_cast<uint64_t>(copied.st_size) != total) {
            LF_ERROR(FILE_OP, "CopyFile: copy '%s' does not hold the whole source", to.c_str());
            rc = -1;
        }
    }
    close(in);
    if (rc == 0 && placeAt != nullptr && rename(to.c_str(), placeAt->c_str()) != 0) {
        LF_ERROR(FILE_OP, "CopyFile: rename '%s' -> '%s': %s (%d)", to.c_str(), placeAt->c_str(), strerror(errno),
                 errno);
        rc = -1;
    }
    if (rc == 0 && removeSource && unlink(from.c_str()) != 0) {
        LF_ERROR(FILE_OP, "CopyFile: unlink(%s): %s (%d)", from.c_str(), strerror(errno), errno);
        rc = -1;
    }
    // A failed move keeps its source and leaves no partial copy behind.
    if (rc != 0 && removeSource) unlink(to.c_str());
    return rc;
}

}  // namespace

int FSCopy(const ustring& from, const ustring& to, bool removeSource) {
    return CopyFile(from, to, removeSource, nullptr);
}

int FSRename(const ustring& from, const ustring& to, bool exact) {
    if (from.empty() || to.empty()) return FS_ERR_EMPTY_PATH;
    _FILE_INFO_tag info;
    if (FSStat(from, info, exact) != 0 || !info.isExist) return FS_ERR_NO_SOURCE;
    // What FSStat found may be stored in another normalisation than asked.
    const ustring src = OnDisk(from);
    if (rename(src.c_str(), to.c_str()) == 0) return 0;
    int err = errno;
    if (err == ENAMETOOLONG) return FS_ERR_NAME_TOO_LONG;
    if (err != EXDEV) {
        LF_ERROR(FILE_OP, "FSRename: rename '%s' -> '%s' failed. %s", src.c_str(), to.c_str(), strerror(err));
        return FS_ERR_FAILED;
    }
    switch (info.type) {
        case FS_TYPE_DIR: {
            if (FSMKDir(to, true) != 0) return FS_ERR_FAILED;
            DIR_HANDLE h;
            if (FSOpenDir(src, 0, h) != 0) return FS_ERR_FAILED;
            DIR_ENTRY e;
            int rc = 0, r;
            while ((r = FSReadDir(h, e)) == 1) {
                if (e.name == "." || e.name == "..") continue;
                if (FSRename(src + "/" + e.name, to + "/" + e.name, exact) != 0) {
                    rc = FS_ERR_FAILED;
                    break;
                }
            }
            if (r < 0) rc = FS_ERR_FAILED;
            FSCloseDir(h);
            if (rc != 0) return rc;
            // Entries that were skipped (names that are not UTF-8) keep the
            // source folder, and the move reports failure.
            if (rmdir(src.c_str()) != 0) {
                LF_ERROR(FILE_OP, "FSRename: Failed to remove moved folder '%s'. %s", src.c_str(), strerror(errno));
                return FS_ERR_FAILED;
            }
            return 0;
        }
        case FS_TYPE_FILE: {
            // Onto an existing entry the copy is made beside it and renamed
            // over it: a copy straight into it would truncate it first, so a
            // failed move lost the old file, and would write through a link.
            struct stat st;
            if (lstat(to.c_str(), &st) != 0) return FSCopy(src, to, true) < 0 ? FS_ERR_FAILED : 0;
            const ustring tmp = TmpPathBeside(to);
            return CopyFile(src, tmp, true, &to) < 0 ? FS_ERR_FAILED : 0;
        }
        case FS_TYPE_LINK: return MoveLinkAcrossVolumes(src, to);
        default:
            // Devices, FIFOs and sockets are not carried to another volume.
            LF_ERROR(FILE_OP, "FSRename: cannot move '%s' (type %d) to another volume", src.c_str(), info.type);
            return FS_ERR_FAILED;
    }
}

int FSMKDir(const ustring& path, bool recursive) {
    if (path.empty()) return -1;
    _FILE_INFO_tag info;
    if (GetFileInfo(path, info) != 0) {
        LF_ERROR(FILE_OP, "FSMKDir: Failed to to file info '%s'", path.c_str());
        return -1;
    }
    if (info.isExist) {
        if (info.type == FS_TYPE_DIR) return 0;
        LF_ERROR(FILE_OP, "FSMKDir: Create a folder but local file system is not directory '%s' (%d)", path.c_str(),
                 info.type);
        return -1;
    }
    int rc = recursive ? FSMKDirP(path, nullptr, false, 0xFFFF) : mkdir(path.c_str(), 0777);
    if (rc != 0) {
        int err = errno;
        struct stat st;
        if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;  // made meanwhile
        LF_ERROR(FILE_OP, "path = %s errno : %s", path.c_str(), strerror(err));
        return -2;
    }
    return 0;
}

int FSMKDirP(const ustring& path, size_t* failedAt, bool removeFiles, mode_t mode) {
    if (path.empty()) return -1;
    std::string p(path.c_str(), path.length());
    bool setMask = mode != 0xFFFF;
    mode_t mkmode = setMask ? mode : 0777;
    mode_t oldMask = 0;
    if (setMask) oldMask = umask(0);
    int rc = 0;
    size_t pos = p[0] == '/' ? 1 : 0;
    size_t end = pos;
    for (;;) {
        end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        bool last = end + 1 >= p.size();
        if (end == pos) {  // an empty level ("//")
            if (last) break;
            pos = end + 1;
            continue;
        }
        std::string prefix = p.substr(0, end);
        struct stat st;
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                if (removeFiles) {
                    if (unlink(prefix.c_str()) != 0 || mkdir(prefix.c_str(), mkmode) != 0) {
                        rc = -1;
                        break;
                    }
                } else if (last) {
                    errno = EEXIST;
                    LF_INFO(FILE_OP, "FSMKDirP: path: %s is existing file or symbolic link pointed to file",
                            prefix.c_str());
                    rc = -1;
                    break;
                } else {
                    LF_INFO(FILE_OP, "FSMKDirP: path: %s is existing file or symbolic link pointed to file",
                            prefix.c_str());
                }
            }
        } else if (mkdir(prefix.c_str(), mkmode) != 0) {
            int err = errno;
            if (!(err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
                errno = err;
                rc = -1;
                break;
            }
        }
        if (last) break;
        pos = end + 1;
    }
    if (failedAt) *failedAt = rc == 0 ? p.size() : end;
    if (setMask) {
        int err = errno;
        umask(oldMask);
        errno = err;
    }
    return rc;
}

int FSMKDirFromRoot(const ustring& target, const ustring& root) {
    if (root.length() > target.length()) {
        LF_ERROR(FILE_OP, "Giving a root '%s' whose length is larger then target's '%s'.", root.c_str(),
                 target.c_str());
        return -1;
    }
    if (!FSIsParentFolder(root, target)) {
        LF_ERROR(FILE_OP, "root '%s' is not a parent folder of target '%s'", root.c_str(), target.c_str());
        return -1;
    }
    ustring rest = target.substr(root.length());
    size_t pos = 0;
    while (pos < rest.length()) {
        size_t next = rest.find('/', pos + 1);
        if (next == ustring::npos) next = rest.length();
        ustring level = rest.substr(0, next);
        LF_DEBUG(FILE_OP, "FSMKDirFromRoot: create %s", (root + level).c_str());
        if (FSMKDir(root + level, false) != 0) return -1;
        pos = next;
    }
    return 0;
}

bool FSIsParentFolder(const ustring& parent, const ustring& child) {
    size_t n = parent.length();
    if (child.length() < n) return false;
    if (child.length() > n && child[n] != '/') return false;
    return std::memcmp(child.c_str(), parent.c_str(), n) == 0;
}

int FSRemove(const ustring& path, bool /*flag*/) {
    if (path.empty()) return -1;
    // A name stored in another normalisation is the same file to FSStat, so
    // it is removed too rather than reported gone while it stays.
    const ustring target = OnDisk(path);
    _FILE_INFO_tag info;
    if (GetFileInfo(target, info) != 0) return -1;
    if (!info.isExist) return 0;
    return RemoveTree(std::string(target.c_str(), target.length()), info.type == FS_TYPE_DIR);
}

int FSMktemp(const ustring& folder, ustring& path) {
    ustring made;
    const int fd = FSMktempOpen(folder, made, 0);
    if (fd < 0) return -1;
    if (close(fd) != 0) {
        int err = errno;
        LF_ERROR(FILE_OP, "close(%s): %s", made.c_str(), strerror(err));
        unlink(made.c_str());
        return -1;
    }
    path = made;
    return 0;
}

int FSMktempOpen(const ustring& folder, ustring& path, int flags) {
    char buf[4096];
    int n = snprintf(buf, sizeof(buf), "%s/XXXXXX", folder.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof(buf)) {
        LF_ERROR(FILE_OP, "mkstemp(%s): %s", folder.c_str(), strerror(ENAMETOOLONG));
        return -1;
    }
    int fd = mkostemp(buf, flags | O_CLOEXEC);
    if (fd < 0) {
        LF_ERROR(FILE_OP, "mkstemp(%s): %s", buf, strerror(errno));
        return -1;
    }
    // mkstemp makes the file 0600; the engine's temporary files are 0644. A
    // file that did not get its mode is no success: remove it.
    if (fchmod(fd, 0644) != 0) {
        int err = errno;
        LF_ERROR(FILE_OP, "fchmod(%s): %s", buf, strerror(err));
        close(fd);
        unlink(buf);
        return -1;
    }
    path = buf;
    return fd;
}

int FSCreateTempPath(const ustring& folder, ustring& path) {
    path = TmpNameGen::getInstance()->getTmpPath(folder);
    return path.empty() ? -1 : 0;
}

int FSUTime(const ustring& path, time_t atime, time_t mtime) {
    struct timespec ts[2] = {{atime, 0}, {mtime, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) {
        LF_ERROR(FILE_OP, "FSUTime: Failed to set times of '%s'. %s", path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

int FSOpenDir(const ustring& path, int flags, DIR_HANDLE& handle) {
    // Listed under the spelling it has on disk, so that the entries are
    // examined there too.
    const ustring onDisk = FSOnDiskPath(path);
    DIR* d = opendir(onDisk.c_str());
    if (!d) {
        LF_ERROR(FILE_OP, "FSOpenDir: Failed to open directory '%s'. %s", path.c_str(), strerror(errno));
        return -1;
    }
    handle.path = onDisk;
    handle.flags = flags;
    handle.dir = d;
    return 0;
}

int FSReadDir(DIR_HANDLE& handle, DIR_ENTRY& entry) {
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(handle.dir);
        if (!e) {
            if (errno == 0) return 0;
            LF_ERROR(FILE_OP, "FSOpenDir: Failed to read directory '%s'. %s", handle.path.c_str(), strerror(errno));
            return -1;
        }
        // Into the entry's own buffer, which the next entry reuses.
        ustring& name = entry.name;
        name.assign(e->d_name);
        if (!IsValidUtf8(name)) {
            // Such names exist on Linux but cannot travel as UTF-8; they are
            // left alone, never reported as gone.
            LF_WARNING(FILE_OP, "FSReadDir: skipping an entry of '%s' whose name is not valid UTF-8",
                       handle.path.c_str());
            continue;
        }
        entry.type = TypeOfDirent(e->d_type);
        entry.mtime = 0;
        entry.size = 0;
        entry.mode = 0;
        entry.dev = 0;
        entry.ino = 0;
        entry.mtime_ns = 0;
        const bool examine = (handle.flags & FS_DIR_STAT_ENTRIES) != 0;
        if (e->d_type != DT_UNKNOWN && !examine) return 1;
        // The listing gave the name as stored, so one examination of it in
        // the open folder is enough: neither the spelling look-ups of FSStat
        // nor a walk down the path again, and what is examined is the entry
        // of this very folder, never a link's target.
        struct stat st;
        const bool examined = fstatat(dirfd(handle.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        const int err = errno;
        // Some file systems leave the listing's type field empty; the entry
        // itself tells its type then.
        if (e->d_type == DT_UNKNOWN) {
            const int t = examined ? TypeOfMode(st.st_mode) : -1;
            entry.type = t < 0 ? FS_TYPE_OTHER : t;
        }
        if (!examine) return 1;
        if (examined) {
            entry.mtime = static_cast<int32_t>(st.st_mtime);
            entry.size = static_cast<uint64_t>(st.st_size);
            entry.mode = static_cast<uint32_t>(st.st_mode);
            entry.dev = static_cast<uint64_t>(st.st_dev);
            entry.ino = static_cast<uint64_t>(st.st_ino);
            entry.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        } else if (err != ENOENT) {
            // An entry gone since the listing keeps no time and size, as
            // FSStat's missing file; anything else is a failure.
            LF_ERROR(FILE_OP, "FSOpenDir: Failed to get info for '%s/%s'. %s", handle.path.c_str(), name.c_str(),
                     strerror(err));
            return -1;
        }
        return 1;
    }
}

int FSOpenDirFd(int fd, const ustring& path, int flags, DIR_HANDLE& handle) {
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        const int saved = fd >= 0 ? errno : EBADF;
        LF_ERROR(FILE_OP, "FSOpenDir: Failed to open directory '%s'. %s", path.c_str(), strerror(saved));
        if (fd >= 0) close(fd);
        errno = saved;
        return -1;
    }
    handle.path = path;
    handle.flags = flags;
    handle.dir = d;
    return 0;
}

void FSCloseDir(DIR_HANDLE& handle) {
    if (handle.dir) closedir(handle.dir);
    handle.dir = nullptr;
    handle.path.clear();
}

ustring FSParentPath(const ustring& path) {
    size_t p = path.rfind('/');
    if (p == ustring::npos || p == 0) return ustring("/");
    return path.substr(0, p);
}

ustring FSBaseName(const ustring& path) {
    size_t p = path.rfind('/');
    if (p == ustring::npos) return path;
    return path.substr(p + 1);
}

bool FSTimeEqual(time_t a, time_t b) { return a == b; }

bool isFileLocked(const ustring& path, int accessMode) {
    return access(path.c_str(), accessMode) != 0 && (errno == EACCES || errno == EPERM);
}

bool hasFilePermission(const ustring& path, int accessMode) { return !isFileLocked(path, accessMode); }

bool isMountPoint(const ustring& path) {
    std::string name;
    if (FilePlatform::Get()->FileSystemTypeName(path.c_str(), &name) != 0) {
        LF_ERROR(FILE_OP, "isMountPoint: Failed to get file system info '%s'. %s", path.c_str(), strerror(errno));
        return false;
    }
    // Network shares; Linux adds kinds the other platform does not have.
    static const char* const kNetwork[] = {"nfs", "smbfs", "afpfs", "ceph", "afs", "coda", "9p", "ncpfs"};
    for (const char* n : kNetwork)
        if (name == n) return true;
    return false;
}

bool IsMSDOS(const ustring& path) {
    std::string name;
    if (FilePlatform::Get()->FileSystemTypeName(path.c_str(), &name) != 0) {
        LF_ERROR(FILE_OP, "IsSupportLargeFile: Failed to get file system info '%s'. %s", path.c_str(),
                 strerror(errno));
        return false;
    }
    if (name != "msdos") return false;
    LF_WARNING(FILE_OP, "Detect a MSDOS platform for path '%s'.", path.c_str());
    return true;
}

int FSGetRealPath(ustring& path) {
    LF_DEBUG(FILE_OP, " org path [%s]", path.c_str());
    std::string real;
    if (FilePlatform::Get()->StoredPath(path.c_str(), true, &real, nullptr) != 0) return -1;
    path = real;
    LF_DEBUG(FILE_OP, " get full path [%s]", path.c_str());
    return 0;
}

int FSCreateSymbolicLink(const ustring& target, const ustring& link) {
    if (symlink(target.c_str(), link.c_str()) != 0) {
        LF_ERROR(FILE_OP, "FSCreateSymbolicLink: Failed to create symbolic link '%s' -> '%s' (code: %d, msg: %s)",
                 link.c_str(), target.c_str(), errno, strerror(errno));
        return -1;
    }
    return 0;
}

int FSReadSymbolicLink(const ustring& link, ustring& target) {
    // Targets may be as long as a path; the buffer grows to PATH_MAX.
    std::string buf(1024, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), &buf[0], buf.size());
        if (n < 0) {
            LF_ERROR(FILE_OP, "FSReadSymbolicLink: Failed to read symbolic link '%s' (code: %d, msg: %s)",
                     link.c_str(), errno, strerror(errno));
            return -1;
        }
        if (static_cast<size_t>(n) < buf.size()) {
            target.assign(buf.data(), static_cast<size_t>(n));
            return 0;
        }
        if (buf.size() >= PATH_MAX) {
            LF_ERROR(FILE_OP, "FSReadSymbolicLink: Failed to read symbolic link '%s' (code: %d, msg: %s)",
                     link.c_str(), ENAMETOOLONG, strerror(ENAMETOOLONG));
            return -1;
        }
        buf.assign(buf.size() * 4 > PATH_MAX ? PATH_MAX : buf.size() * 4, '\0');
    }
}

int FSChown(const ustring& path, uid_t uid, gid_t gid) {
    if (lchown(path.c_str(), uid, gid) != 0) {
        LF_ERROR(FILE_OP, "FSChown: Failed to chown '%s' (code: %d, msg: %s)", path.c_str(), errno, strerror(errno));
        return -1;
    }
    return 0;
}

namespace {

// One level of a private folder chain: made 0700 when missing; when present
// (or just made) it must be a real folder of this user.
int MakePrivateLevel(const std::string& path, bool tighten, std::string* why)
{
    auto fail = [&](const std::string& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return -1;
    };
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return fail("cannot examine '" + path + "': " + strerror(errno));
        }
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail("cannot create '" + path + "': " + strerror(errno));
        }
        if (lstat(path.c_str(), &st) != 0) {
            return fail("cannot examine '" + path + "': " + strerror(errno));
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return fail("'" + path + "' is not a folder of this user");
    }
    if (tighten && (st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return fail("cannot close '" + path + "' to other users: " + strerror(errno));
    }
    return 0;
}

}  // namespace

int FSMakePrivateFolder(const ustring& path, std::string* why)
{
    std::string folder(path.c_str());
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        if (why != nullptr) {
            *why = "empty folder path";
        }
        return -1;
    }
    // Levels that stand there already are someone's choice (a linked home,
    // a shared parent) and stay as they are; only missing ones are made.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        struct stat st;
        const std::string level = folder.substr(0, slash);
        if (lstat(level.c_str(), &st) == 0) {
            continue;
        }
        if (MakePrivateLevel(level, false, why) != 0) {
            return -1;
        }
    }
    return MakePrivateLevel(folder, true, why);
}
