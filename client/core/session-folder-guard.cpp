// The check that a session's folder is the one it was linked on; see
// SessionFolderGuard.h.
#include "SessionFolderGuard.h"

#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>

#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "UI_IPC.h"
#include "mac-umount-notifyer.h"

namespace {

const char kLog[] = "client_debug";
const char kMountInfo[] = "/proc/self/mountinfo";

std::mutex g_mutex;
std::set<uint64_t> g_stopped;

int Stop(const Registry::Entry& entry, int code, const char* why)
{
    const unsigned long long id = entry.sess_id;
    if (Registry::getInstance()->Pause(entry.sess_id)) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_stopped.insert(entry.sess_id);
        }
        LF_CRIT(kLog, "Session %llu's folder '%s' %s; the session is stopped and nothing is sent", id,
                entry.local_path.c_str(), why);
        UI_IPC::ReportSessionErrorToUI(entry.conn_id, entry.sess_id, code);
    } else {
        LF_WARNING(kLog, "Session %llu's folder '%s' %s; nothing is sent", id, entry.local_path.c_str(), why);
    }
    return ERR_SYNC_FOLDER_UNMOUNTED;
}

}  // namespace

namespace SessionFolderGuard {

int Check(const Registry::Entry& entry)
{
    struct stat st;
    if (stat(entry.local_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Stop(entry, ERR_SYNC_FOLDER_MISSING, "is missing");
    ustring recorded;
    if (!entry.event_db || entry.event_db->getConfigStrByKey("sync_folder_volume", recorded) < 0) {
        LF_ERROR(kLog, "The volume of session %llu's folder cannot be read; nothing is sent",
                 static_cast<unsigned long long>(entry.sess_id));
        return ERR_SYNC_FOLDER_UNMOUNTED;
    }
    const std::string volume = VolumeOfFolder(entry.local_path, kMountInfo);
    if (volume.empty())
        return Stop(entry, ERR_SYNC_FOLDER_MISSING, "cannot be examined");
    // Recorded by every add since the volume check came in; a session that
    // never had one is taken as it is.
    if (!recorded.empty() && std::string(recorded.c_str()) != volume)
        return Stop(entry, ERR_SYNC_FOLDER_UNMOUNTED, ("is on volume [" + volume + "], not on its own [" +
                                                       std::string(recorded.c_str()) + "]").c_str());
    return 0;
}

int CheckWalk(const Registry::Entry& entry, const ustring& path, bool local_empty, bool db_empty)
{
    const int rc = Check(entry);
    if (rc != 0)
        return rc;
    if (path == ustring("/") && local_empty && !db_empty)
        return Stop(entry, ERR_SYNC_FOLDER_UNMOUNTED, "is empty as a whole while its records list items");
    return 0;
}

bool Forget(uint64_t session)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stopped.erase(session) != 0;
}

}  // namespace SessionFolderGuard
