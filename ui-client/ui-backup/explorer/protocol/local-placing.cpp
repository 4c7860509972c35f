// Placing received files and folders on the local disk.
#include "local-placing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ErrorCodes.h"
#include "FileOp.h"
#include "Logger.h"

namespace placing {

namespace {

const char* const kLog = "default_component";

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

int MoveInPlace(const ustring& received, const ustring& target, mode_t mode) {
    // The received file sits in the data folder's private temporary folder:
    // its mode is set there, before anyone can see it at the target.
    if (::chmod(received.c_str(), mode) != 0) return -1;
    return ::rename(received.c_str(), target.c_str());
}

int CopyInPlace(const ustring& received, const ustring& target, mode_t mode) {
    const int in = ::open(received.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        LF_ERROR(kLog, "cannot open the received file '%s': %s", received.c_str(), std::strerror(errno));
        return ERR_SYSTEM;
    }
    ustring beside;
    const int out = FSMktempOpen(ustring(Parent(target.c_str())), beside, 0);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        LF_ERROR(kLog, "cannot make a new file beside '%s': %s", target.c_str(), std::strerror(err));
        return err == ENOSPC || err == EDQUOT ? ERR_LOCAL_DISK_FULL : ERR_SYSTEM;
    }
    int rc = FSCopyDescriptor(in, out, nullptr);
    int err = errno;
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
    if (rc == 0 && ::rename(beside.c_str(), target.c_str()) != 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0) {
        ::unlink(beside.c_str());
        LF_ERROR(kLog, "cannot copy '%s' to '%s': %s", received.c_str(), target.c_str(), std::strerror(err));
        return rc == -2 || err == ENOSPC || err == EDQUOT ? ERR_LOCAL_DISK_FULL : ERR_SYSTEM;
    }
    return 0;
}

int MakeFolder(const ustring& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : -1;
    if (errno != ENOENT) return -1;
    // mkdir applies the umask itself.
    if (::mkdir(path.c_str(), 0755) == 0) return 0;
    // Made by someone else meanwhile: a folder there is as good.
    if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : -1;
    return -2;
}

}  // namespace placing
