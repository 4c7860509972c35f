// The data root and the installed bundle of the desktop programs.
#include "Places.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Logger.h"

namespace {

const char* const kLog = "file_op_debug";

// Lexical clean-up, as a file dialog would show the path: the executable's
// folder may be reached through links that the user's data root keeps.
std::string CleanPath(const std::string& path)
{
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out.empty() ? "." : out;
}

// `rel` below `base`; "" below an unknown base.
std::string Under(const std::string& base, const char* rel)
{
    if (base.empty())
        return "";
    return CleanPath(base + "/" + rel);
}

// True when `folder` holds exactly one entry, the bundle "Loftra.app": a
// folder made for the program, which nobody keeps anything else in yet.
bool HoldsOnlyTheBundle(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    int others = 0;
    bool bundle = false;
    while (const struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (name == "Loftra.app")
            bundle = true;
        else
            ++others;
    }
    closedir(dir);
    return bundle && others == 0;
}

// Writes the marker into `folder`; true when it is there afterwards.
bool MarkDataRoot(const std::string& folder, std::string* why)
{
    if (IsMarkedDataRoot(folder))
        return true;
    const std::string path = folder + "/" + kDataRootMarker;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = path + ": " + strerror(errno);
        return false;
    }
    static const char kText[] = "Loftra Backup keeps its data in this folder.\n";
    const bool written = write(fd, kText, sizeof kText - 1) == static_cast<ssize_t>(sizeof kText - 1);
    const int err = errno;
    if (close(fd) != 0 || !written) {
        *why = path + ": " + strerror(written ? errno : err);
        unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

const char kDataRootMarker[] = ".loftra-data-root";

bool IsMarkedDataRoot(const std::string& folder)
{
    struct stat st;
    return lstat((folder + "/" + kDataRootMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string PerUserDataRoot()
{
    const char* home = getenv("HOME");
    if (!home || home[0] != '/')
        return "";
    return CleanPath(std::string(home) + "/.LoftraBackup");
}

std::string ChooseDataRoot(const std::string& exe, const std::string& perUser, std::string* note)
{
    note->clear();
    const std::string own = DataRootOfExecutable(exe);
    std::string why;
    if (own == perUser) {
        if (!MarkDataRoot(own, &why))
            *note = "cannot mark the data root (" + why + ")";
        return own;
    }
    if (IsMarkedDataRoot(own))
        return own;
    // The installed bundle's folder belongs to the system, not to a user.
    const bool system = own == CleanPath(SystemBundlePath() + "/..");
    if (!system && HoldsOnlyTheBundle(own) && MarkDataRoot(own, &why)) {
        *note = "marked the new folder " + own + " as the data root";
        return own;
    }
    const std::string reason = "the bundle's folder " + own + " is not a data root (no " + kDataRootMarker + ")";
    if (perUser.empty()) {
        *note = reason + " and HOME is not set: no data root";
        return "";
    }
    if (mkdir(perUser.c_str(), 0700) != 0 && errno != EEXIST) {
        *note = reason + " and the per-user root " + perUser + " cannot be made: " + strerror(errno);
        return "";
    }
    if (!MarkDataRoot(perUser, &why)) {
        *note = reason + " and the per-user root cannot be marked (" + why + "): no data root";
        return "";
    }
    *note = reason + ": using the per-user root " + perUser;
    return perUser;
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "";
    return std::string(buf, static_cast<size_t>(n));
}

std::string DataRootOfExecutable(const std::string& exe)
{
    const size_t slash = exe.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    return CleanPath(dir + "/../../..");
}

namespace {

struct RootChoice {
    std::string root;
    std::string note;
};

// Asked for every image and file name: the executable does not move while
// it runs, so the choice is made once.
const RootChoice& TheRoot()
{
    static const RootChoice choice = [] {
        RootChoice c;
        const std::string exe = ExecutablePath();
        if (exe.empty()) {
            c.note = std::string("cannot read /proc/self/exe (") + strerror(errno) + "): no data root";
            LF_ERROR(kLog, "%s", c.note.c_str());
            return c;
        }
        c.root = ChooseDataRoot(exe, PerUserDataRoot(), &c.note);
        if (!c.note.empty())
            LF_NOTE(kLog, "%s", c.note.c_str());
        return c;
    }();
    return choice;
}

}  // namespace

std::string DataRootPath() { return TheRoot().root; }

std::string DataRootNote() { return TheRoot().note; }

std::string DataFolderPath() { return Under(DataRootPath(), "data"); }

std::string BundlePath()
{
    const std::string exe = ExecutablePath();
    if (exe.empty())
        return "";
    const size_t slash = exe.rfind('/');
    return Under(slash == std::string::npos ? "." : exe.substr(0, slash), "../..");
}

std::string BundleResourcesPath() { return Under(BundlePath(), "Contents/Resources"); }

std::string SystemBundlePath()
{
    const char* env = getenv("LOFTRA_SYSTEM_BUNDLE");
    if (env && *env)
        return env;
    return "/opt/loftra-backup/Loftra.app";
}
