// The desktop services over the Linux layer.
#include "sh-api.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <vector>

#include "FileOp.h"
#include "Logger.h"
#include "StringListFile.h"
#include "sh-api-linux.h"

// Answers the desktop-service calls, mostly by passing them to the Linux layer or the file
// helpers; two of them do nothing on this platform. The machine identity is the part with logic of
// its own: it is the first entry of a ".uuid" file, read and written with a lock file beside it,
// and replaced when missing or malformed.
#define UI_MGR "ui_mgr_debug"

bool SHAPIGetComputerName(QString& name)
{
    long max = sysconf(_SC_HOST_NAME_MAX);
    // sysconf gives -1 when the system states no limit.
    if (max <= 0) max = 255;
    std::vector<char> buf(static_cast<size_t>(max) + 1, '\0');
    // A cut-off name may come back without a NUL; the zeroed last byte, not offered to
    // gethostname, ends it.
    if (gethostname(buf.data(), buf.size() - 1) != 0) {
        LF_WARNING(UI_MGR, "gethostname failed: %s", strerror(errno));
        return false;
    }
    name = QString::fromUtf8(buf.data());
    return true;
}

void SHAPIRefreshIconOverlay() {}

void SHAPIChangeFolderIcon(QString folder)
{
    const QString resources = ResourceFolder();
    // An empty folder would turn the tool's path into "/tools/set_file_icon".
    if (resources.isEmpty()) {
        LF_ERROR(UI_MGR, "no resource folder, folder icon of %s not set", folder.toUtf8().constData());
        return;
    }
    ChangeFolderIcon(resources, folder);
}

// The result is dropped, so a failure shows only in the log.
void SHAPILinkStartUp() { CreateAutoStart(QString::fromUtf8(kAutoStartFileName), true); }

void SHAPIUnlinkStartUp() { CreateAutoStart(QString::fromUtf8(kAutoStartFileName), false); }

void SHAPIUpdateDirectoryURL() {}

int SHAPIGetRealPath(ustring& path) { return FSGetRealPath(path); }

int SHAPIGetMachineUUID(const ustring& folder, ustring& uuid)
{
    const ustring path = folder + "/.uuid";
    const ustring lock = folder + "/uuid-lock";
    std::list<ustring> list;
    const int rc = ReadStringListFromFile(lock, path, list, false);
    if (rc == 0 && !list.empty() && IsMachineUUID(list.front())) {
        uuid = list.front();
        LF_DEBUG(UI_MGR, "client device uuid = '%s'", uuid.c_str());
        return 0;
    }
    if (rc == 0 && !list.empty()) LF_ERROR(UI_MGR, "deviceUUID format wrong, regenerate a new one");
    // Also reached when the file cannot be read or is empty, so a first run logs this too.
    LF_ERROR(UI_MGR, "path %s uuid format error. create new one", path.c_str());
    if (FSRemove(path) != 0) LF_WARNING(UI_MGR, "cannot remove %s", path.c_str());

    ustring fresh;
    if (NewMachineUUID(fresh) != 0) {
        uuid = "";
        return -1;
    }
    // Set before saving: if the write fails, the caller still gets a usable identity and 0, but a
    // later call may draw a different one.
    uuid = fresh;
    std::list<ustring> only{fresh};
    if (WriteStringListToFile(lock, path, only) != 0) {
        LF_ERROR(UI_MGR, "Can't save the uuid. UUID Return but temp");
        return 0;
    }
    LF_DEBUG(UI_MGR, "client device uuid = '%s'", uuid.c_str());
    return 0;
}
