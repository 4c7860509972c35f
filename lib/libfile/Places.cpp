// The data root and the installed bundle of the desktop programs.
#include "Places.h"

#include <limits.h>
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

// `rel` below the data root; "" below an unknown root.
std::string UnderRoot(const char* rel)
{
    const std::string root = DataRootPath();
    if (root.empty())
        return "";
    return CleanPath(root + "/" + rel);
}

}  // namespace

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

std::string DataRootPath()
{
    // Asked for every image and file name: the executable does not move
    // while it runs.
    static const std::string root = [] {
        const std::string exe = ExecutablePath();
        if (exe.empty()) {
            LF_ERROR(kLog, "cannot read /proc/self/exe (%s): no data root, nothing below it is used", strerror(errno));
            return std::string();
        }
        return DataRootOfExecutable(exe);
    }();
    return root;
}

std::string DataFolderPath() { return UnderRoot("data"); }

std::string BundlePath() { return UnderRoot("Loftra.app"); }

std::string BundleResourcesPath() { return UnderRoot("Loftra.app/Contents/Resources"); }

std::string SystemBundlePath()
{
    const char* env = getenv("LOFTRA_SYSTEM_BUNDLE");
    if (env && *env)
        return env;
    return "/opt/loftra-backup/Loftra.app";
}
