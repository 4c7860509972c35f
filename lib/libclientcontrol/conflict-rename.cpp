// Conflict-copy naming and the renames that move a file to such a name
// without ever replacing an existing file.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "ConflictRename.h"
#include "FileOp.h"
#include "Logger.h"

namespace {

const char kComponent[] = "conflict_rename_debug";

// Numbered candidates tried after the unnumbered one.
const int kMaxNumbered = 100;
// The longest name a file system takes, in bytes.
const size_t kMaxName = 255;

// "%b-%d-%H%M%S-%Y" in local time, with English month names whatever the
// process's locale, so names do not change with the user's language.
std::string TimeText(time_t when) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm;
    if (localtime_r(&when, &tm) == nullptr) std::memset(&tm, 0, sizeof(tm));
    char buf[64];
    snprintf(buf, sizeof(buf), "%s-%02d-%02d%02d%02d-%04d", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

// The tag is a computer name from a peer's settings; a "/" in it would make
// the conflict name a path into some other folder.
std::string SafeTag(const ustring& tag) {
    std::string t = tag.c_str();
    for (char& c : t)
        if (c == '/') c = '_';
    return t;
}

// The first bytes of text, at most max, never cut inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

struct NameParts {
    std::string folder;  // up to and with the last separator; may be empty
    std::string stem;
    std::string tag;     // "_" and the computer name
    std::string marker;  // "_", the time, "_" and the reason
    std::string ext;     // with its dot; may be empty
};

NameParts Split(const ustring& path, const ustring& tag, const ustring& reason, time_t when) {
    NameParts parts;
    parts.tag = "_" + SafeTag(tag);
    parts.marker = "_" + TimeText(when) + "_" + reason.c_str();
    std::string p = path.c_str();
    size_t sep = p.find_last_of("/\\");
    size_t dot = p.rfind('.');
    if (sep != std::string::npos && dot != std::string::npos && dot > sep && dot + 1 < p.size()) {
        parts.stem = p.substr(sep + 1, dot - sep - 1);
        parts.ext = p.substr(dot);
    } else {
        parts.stem = sep == std::string::npos ? p : p.substr(sep + 1);
    }
    parts.folder = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
    return parts;
}

// A copy's name must fit a file system's name, or the move fails every time
// it is tried: what gives way is the end of the stem, then the computer
// name, while the conflict marker and the extension stay as they are (an
// extension too long to keep is taken as part of the stem).
std::string Candidate(const NameParts& parts, int n) {
    const std::string marker = n == 0 ? parts.marker : parts.marker + "_" + std::to_string(n);
    std::string stem = parts.stem, tag = parts.tag, ext = parts.ext;
    const size_t least = std::min<size_t>(stem.size(), 1);
    if (marker.size() + least + ext.size() > kMaxName) {
        stem += ext;
        ext.clear();
    }
    tag = CutUtf8(tag, kMaxName - std::min(kMaxName, marker.size() + least + ext.size()));
    stem = CutUtf8(stem, kMaxName - std::min(kMaxName, tag.size() + marker.size() + ext.size()));
    return parts.folder + stem + tag + marker + ext;
}

int CodeOfErrno(int err) {
    if (err == ENOENT) return FS_ERR_NO_SOURCE;
    if (err == ENAMETOOLONG) return FS_ERR_NAME_TOO_LONG;
    return FS_ERR_FAILED;
}

// A target that is there already, whichever way the rename noticed it.
bool TargetTaken(int err) { return err == EEXIST || err == ENOTEMPTY || err == ENOTDIR; }

// Moves from to the first free conflict name of naming_path; *to receives the
// name used (or the last one tried).
int MoveToConflictName(const ustring& asked, const ustring& naming_path, const ustring& tag, const ustring& reason,
                       ustring* to) {
    ConflictPlatform* platform = ConflictPlatform::Get();
    if (asked.length() == 0 || naming_path.length() == 0) return FS_ERR_EMPTY_PATH;
    if (!platform->Exists(asked)) return FS_ERR_NO_SOURCE;
    // The file that exists may be stored under another spelling (a name
    // made decomposed): that is the one moved.
    const ustring from = FSOnDiskPath(asked);

    // The copy goes beside the file in its folder as spelt on disk (a
    // folder stored decomposed is asked for by its NFC name).
    NameParts parts = Split(FSOnDiskPlace(naming_path), tag, reason, platform->Now());
    for (int n = 0; n <= kMaxNumbered; ++n) {
        *to = ustring(Candidate(parts, n));
        if (platform->Exists(*to)) continue;
        int err = platform->RenameNoReplace(from, *to);
        if (err == 0) return 0;
        // Someone took the name since the test: the next number.
        if (TargetTaken(err)) continue;
        return CodeOfErrno(err);
    }
    // Every name up to "_100" is taken. Failing leaves the file where it was,
    // which loses nothing; numbering on without bound could loop forever on
    // a volume that answers "exists" to everything.
    return FS_ERR_FAILED;
}

}  // namespace

// ---- Platform ----

namespace {
ConflictPlatform g_default_platform;
ConflictPlatform* g_platform = &g_default_platform;
}  // namespace

time_t ConflictPlatform::Now() { return time(nullptr); }

bool ConflictPlatform::Exists(const ustring& path) { return IsFileExist(path, true); }

int ConflictPlatform::RenameNoReplace(const ustring& from, const ustring& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system cannot rename without replacing (NFS, some FUSE).
    return RenameNoReplaceFallback(from, to);
}

int ConflictPlatform::RenameNoReplaceFallback(const ustring& from, const ustring& to) {
    // A hard link fails on an existing target; then the old name goes.
    int err;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (link(from.c_str(), to.c_str()) != 0) return errno;
        if (unlink(from.c_str()) != 0) {
            err = errno;
            unlink(to.c_str());
            return err;
        }
        return 0;
    }
    // A folder cannot be linked. A plain rename of a folder fails onto a
    // file or a non-empty folder, so at worst an empty folder is replaced.
    if (rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno;
}

ConflictPlatform* ConflictPlatform::Get() { return g_platform; }

ConflictPlatform* ConflictPlatform::Set(ConflictPlatform* platform) {
    ConflictPlatform* old = g_platform;
    g_platform = platform ? platform : &g_default_platform;
    return old == &g_default_platform ? nullptr : old;
}

// ---- Public operations ----

ustring ConflictCandidateName(const ustring& path, const ustring& tag, const ustring& reason, time_t when, int n) {
    return ustring(Candidate(Split(path, tag, reason, when), n));
}

int ConflictRename(const ustring& path, const ustring& tag, const ustring& reason, ustring* copy) {
    return ConflictRenameFrom(path, path, tag, reason, copy);
}

int ConflictRenameFrom(const ustring& from, const ustring& path, const ustring& tag, const ustring& reason,
                       ustring* copy) {
    ustring to;
    int rc = MoveToConflictName(from, path, tag, reason, &to);
    if (rc == 0) {
        LF_INFO(kComponent, "ConflictRename from [%s] to [%s], reason = [%s].\n", from.c_str(), to.c_str(),
                reason.c_str());
        if (copy != nullptr) *copy = to;
    } else
        LF_ERROR(kComponent, "ConflictRename failed. From:[%s] To:[%s] err = [%d]\n", from.c_str(), to.c_str(), rc);
    return rc;
}

int TailCharacterConflictRename(const ustring& path, const ustring& name, const ustring& tag, char ch) {
    std::string p = path.c_str();
    std::string trimmed = name.c_str();
    while (!trimmed.empty() && trimmed.back() == ch) trimmed.pop_back();
    size_t slash = p.rfind('/');
    ustring target(slash == std::string::npos ? trimmed : p.substr(0, slash) + "/" + trimmed);

    ConflictPlatform* platform = ConflictPlatform::Get();
    if (!trimmed.empty() && !platform->Exists(target) && platform->Exists(path) &&
        platform->RenameNoReplace(path, target) == 0) {
        LF_INFO(kComponent, "TailCharacterConflictRename from [%s] to [%s].\n", path.c_str(), target.c_str());
        return 0;
    }

    const char* reason = ch == ' ' ? CONFLICT_REASON_WHITESPACE : CONFLICT_REASON_TAIL_CHARACTER;
    ustring to;
    int rc = MoveToConflictName(path, target, tag, reason, &to);
    if (rc == 0) {
        LF_INFO(kComponent, "TailCharacterConflictRename from [%s] to [%s].\n", path.c_str(), to.c_str());
        return 0;
    }
    LF_ERROR(kComponent, "TailCharacterConflictRename failed. From:[%s] To:[%s] err=[%d]\n", path.c_str(), to.c_str(),
             rc);
    return rc;
}
