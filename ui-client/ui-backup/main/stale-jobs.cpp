// The start-up clean-up of cut-short restores' and downloads' job folders.
#include "stale-jobs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileOp.h"
#include "Logger.h"

namespace {

const char kComponent[] = "ui_mgr_debug";

}  // namespace

int RemoveStaleJobFolders(const QString& tmp_folder)
{
    const std::string folder = tmp_folder.toStdString();
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOENT) return 0;
        LF_ERROR(kComponent, "Cannot list '%s' for stale job folders: %s", folder.c_str(), strerror(errno));
        return -1;
    }
    int removed = 0;
    while (const struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, 4, "job-") != 0) continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // Only this user's own folders: a link or another user's entry is
        // not something this program made.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        if (FSRemove(ustring(path.c_str())) != 0) {
            LF_ERROR(kComponent, "Cannot remove the stale job folder '%s'", path.c_str());
            continue;
        }
        LF_WARNING(kComponent, "Removed the stale job folder '%s' of an earlier run", path.c_str());
        ++removed;
    }
    closedir(dir);
    return removed;
}
