// Test helpers of the file library.
#include "file_test_support.h"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "ustring.h"

namespace filetest {

// Aborts when no folder can be made, so an object that exists has a folder of its own.
TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp needs the six X at the very end and overwrites them
    // in place, hence the writable buffer.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/loftra-file-XXXXXX";
    if (!mkdtemp(&templ[0])) {
        perror("mkdtemp");
        abort();
    }
    path_ = templ;
}

TempDir::~TempDir() {
    // Immutable flags a test may have left stop the removal: undo them then.
    std::error_code error;
    // The error_code overload keeps the destructor from throwing; a failure shows as the largest
    // uintmax_t value, while a folder already gone counts as 0 removed.
    if (std::filesystem::remove_all(path_, error) == static_cast<std::uintmax_t>(-1))
        Run("chattr -R -i " + Quote(path_) + " >/dev/null 2>&1; rm -rf " + Quote(path_));
}

TmpfsMount::TmpfsMount(const std::string& size) {
    std::string opts = "size=" + size + ",mode=0755";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0) {
        mounted_ = true;
    } else {
        error_ = std::string("mount of a tmpfs was refused: ") + strerror(errno);
    }
}

TmpfsMount::~TmpfsMount() {
    // This body runs before dir_ is destroyed, so the mount is detached by the time TempDir
    // removes the folder under it.
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

Ext4ImageMount::Ext4ImageMount(const std::string& features) : mountDir_(dir_ / "mnt") {
    std::string image = dir_ / "image";
    // The && chain stops at the first failing step, so status 0 means the image is mounted. -F
    // lets mkfs work on a plain file.
    std::string make = "truncate -s 4M " + Quote(image) + " && mkfs.ext4 -q -F -O " + Quote(features) + " " +
                       Quote(image) + " >/dev/null 2>&1 && mkdir " + Quote(mountDir_) + " && mount -o loop " +
                       Quote(image) + " " + Quote(mountDir_) + " 2>/dev/null";
    if (Run(make) == 0)
        mounted_ = true;
    else
        error_ = "an ext4 image could not be made or mounted (needs mkfs.ext4, root and a loop device)";
}

Ext4ImageMount::~Ext4ImageMount() {
    if (mounted_) umount2(mountDir_.c_str(), MNT_DETACH);
}

int Run(const std::string& command) {
    int rc = system(command.c_str());
    // A command killed by a signal also gives -1; one the shell cannot find gives the shell's own
    // 127.
    if (rc == -1 || !WIFEXITED(rc)) return -1;
    return WEXITSTATUS(rc);
}

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // The exit status is dropped, so a failed start looks the same as a command that printed
    // nothing.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string Quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes: close, add an escaped one,
        // reopen. it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

std::string Folded(const std::string& name) {
    // Normalising first makes composed and decomposed spellings equal. Only A to Z are lowered
    // after that, so É and é still differ.
    ustring n = ustring(name).normalize(ustring::NFC);
    std::string s(n.c_str(), n.length());
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

bool CaseInsensitivePlatform::Resolve(const std::string& path, std::string* onDisk) {
    if (path.empty() || path[0] != '/') return false;
    std::string cur = "/";
    size_t pos = 1;
    // cur holds the on-disk path resolved so far, with no trailing slash except for the root. The
    // last component ends at size(), which puts pos one past it and ends the loop.
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == ".") continue;
        std::string join = (cur == "/" ? "/" : cur + "/");
        // Goes up by text alone: /a/b becomes /a, and / stays /. If the component before was a
        // link, its target's parent is not used.
        if (name == "..") {
            cur = cur.substr(0, cur.find_last_of('/'));
            if (cur.empty()) cur = "/";
            continue;
        }
        DIR* d = opendir(cur.c_str());
        if (!d) return false;
        std::string found;
        std::string want = Folded(name);
        while (struct dirent* e = readdir(d)) {
            // An exact name wins even after a folded match: with readme listed before README,
            // asking for README gives README. Without an exact one, the first folded match stays.
            if (name == e->d_name) {
                found = name;
                break;
            }
            if (found.empty() && Folded(e->d_name) == want) found = e->d_name;
        }
        closedir(d);
        if (found.empty()) return false;
        cur = join + found;
    }
    *onDisk = cur;
    return true;
}

int CaseInsensitivePlatform::Examine(const std::string& path, bool followLast, struct stat* st) {
    std::string real;
    if (!Resolve(path, &real)) {
        // Every failed lookup reads as ENOENT, also when a folder on the way could not be opened.
        errno = ENOENT;
        return -1;
    }
    return FilePlatform::Examine(real, followLast, st);
}

int CaseInsensitivePlatform::StoredPath(const std::string& path, bool followLast, std::string* out,
                                        struct stat* leaf) {
    std::string real;
    // Here the error is the return value, where Examine sets errno and returns -1.
    if (!Resolve(path, &real)) return ENOENT;
    return FilePlatform::StoredPath(real, followLast, out, leaf);
}

}  // namespace filetest
