// Where a test peer that runs as another user (a proxy that drops root, a
// listener or a watcher run as nobody) gets its folder. Such a peer must be
// able to walk to it, and a private TMPDIR (0700, as a developer's or a CI's
// may be) lets nobody through: the folder is then made under /tmp instead.
#ifndef LOFTRA_TESTS_OTHER_USER_FOLDER_H
#define LOFTRA_TESTS_OTHER_USER_FOLDER_H

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace testsupport {

// True when every folder from "/" down to `folder` lets other users through.
inline bool OthersCanWalkTo(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/')
        return false;
    for (size_t end = 1; end != std::string::npos;) {
        end = folder.find('/', end + 1);
        const std::string step = folder.substr(0, end);
        struct stat st;
        if (stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    struct stat root;
    return stat("/", &root) == 0 && (root.st_mode & S_IXOTH) != 0;
}

// TMPDIR (or /tmp) when other users can walk to it, else /tmp when they can
// walk there; empty when neither (the caller skips, saying so).
inline std::string TempBaseForOtherUsers()
{
    const char* tmp = getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (OthersCanWalkTo(base))
        return base;
    return OthersCanWalkTo("/tmp") ? "/tmp" : std::string();
}

// The reason a test gives when TempBaseForOtherUsers() is empty.
inline const char* NoFolderForOtherUsers()
{
    return "no temporary folder another user can reach: TMPDIR and /tmp are closed to other users";
}

}  // namespace testsupport

#endif  // LOFTRA_TESTS_OTHER_USER_FOLDER_H
