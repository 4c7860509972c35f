// The data root and the installed bundle of the desktop programs.
#include "Places.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// Lexical clean-up, as a file dialog would show the path: the executable's
// folder may be reached through links that the user's data root keeps.
std::string CleanPath(const std::string& path)
{
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out.empty() ? "." : out;
}

}  // namespace

std::string DataRootOfExecutable(const std::string& exe)
{
    const size_t slash = exe.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    return CleanPath(dir + "/../../..");
}

std::string DataRootPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "";
    return DataRootOfExecutable(std::string(buf, static_cast<size_t>(n)));
}

std::string SystemBundlePath()
{
    const char* env = getenv("LOFTRA_SYSTEM_BUNDLE");
    if (env && *env)
        return env;
    return "/opt/loftra-backup/Loftra.app";
}
