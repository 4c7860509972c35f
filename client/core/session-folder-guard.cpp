// The check that a session's folder is the one it was linked on; see
// SessionFolderGuard.h.
#include "SessionFolderGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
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

// The volume of each session folder as the mount table last gave it: a
// rescan asks before every folder it walks, and reading the whole table
// each time was a sixth of a restart's rescan. An answer holds while the
// table is unchanged (the kernel flags an open mountinfo with POLLPRI at
// every change, a mount made and gone again included) and the folder is
// the same one (device and inode).
class VolumeCache {
public:
    std::string Volume(const ustring& root, const struct stat& st)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (table_ < 0)
            table_ = open(kMountInfo, O_RDONLY | O_CLOEXEC);
        struct pollfd changed = {table_, POLLPRI, 0};
        // Without the table open, every question reads it again.
        if (table_ < 0 || poll(&changed, 1, 0) < 0 || (changed.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0)
            known_.clear();
        const std::string key(root.c_str(), root.length());
        auto found = known_.find(key);
        if (found != known_.end() && found->second.dev == st.st_dev && found->second.ino == st.st_ino)
            return found->second.volume;
        const std::string volume = VolumeOfFolder(root, kMountInfo);
        if (volume.empty() || table_ < 0)
            known_.erase(key);
        else
            known_[key] = Known{st.st_dev, st.st_ino, volume};
        return volume;
    }

private:
    struct Known {
        dev_t dev;
        ino_t ino;
        std::string volume;
    };
    std::mutex mutex_;
    int table_ = -1;  // kept open for the change flag
    std::map<std::string, Known> known_;
};

VolumeCache g_volumes;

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

// The folder `st` examined is on the volume recorded for the session.
int CheckVolume(const Registry::Entry& entry, const struct stat& st, const ustring& recorded)
{
    const std::string volume = g_volumes.Volume(entry.local_path, st);
    if (volume.empty())
        return Stop(entry, ERR_SYNC_FOLDER_MISSING, "cannot be examined");
    // Recorded by every add since the volume check came in; a session that
    // never had one is taken as it is.
    if (!recorded.empty() && std::string(recorded.c_str()) != volume)
        return Stop(entry, ERR_SYNC_FOLDER_UNMOUNTED, ("is on volume [" + volume + "], not on its own [" +
                                                       std::string(recorded.c_str()) + "]").c_str());
    return 0;
}

// A walk of the root that found nothing where the records list items.
int CheckEmptied(const Registry::Entry& entry, const ustring& path, bool local_empty, bool db_empty)
{
    if (path == ustring("/") && local_empty && !db_empty)
        return Stop(entry, ERR_SYNC_FOLDER_UNMOUNTED, "is empty as a whole while its records list items");
    return 0;
}

}  // namespace

namespace SessionFolderGuard {

int Check(const Registry::Entry& entry)
{
    struct stat st;
    if (stat(entry.local_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Stop(entry, ERR_SYNC_FOLDER_MISSING, "is missing");
    ustring recorded;
    const int rc = RecordedVolume(entry, recorded);
    return rc != 0 ? rc : CheckVolume(entry, st, recorded);
}

int RecordedVolume(const Registry::Entry& entry, ustring& recorded)
{
    if (!entry.event_db || entry.event_db->getConfigStrByKey("sync_folder_volume", recorded) < 0) {
        LF_ERROR(kLog, "The volume of session %llu's folder cannot be read; nothing is sent",
                 static_cast<unsigned long long>(entry.sess_id));
        return ERR_SYNC_FOLDER_UNMOUNTED;
    }
    return 0;
}

int Check(const Registry::Entry& entry, const ustring& recorded)
{
    struct stat st;
    if (stat(entry.local_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Stop(entry, ERR_SYNC_FOLDER_MISSING, "is missing");
    return CheckVolume(entry, st, recorded);
}

int CheckWalk(const Registry::Entry& entry, const ustring& path, bool local_empty, bool db_empty)
{
    const int rc = Check(entry);
    return rc != 0 ? rc : CheckEmptied(entry, path, local_empty, db_empty);
}

int CheckWalk(const Registry::Entry& entry, const ustring& recorded, const ustring& path, bool local_empty,
              bool db_empty)
{
    const int rc = Check(entry, recorded);
    return rc != 0 ? rc : CheckEmptied(entry, path, local_empty, db_empty);
}

bool Forget(uint64_t session)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stopped.erase(session) != 0;
}

}  // namespace SessionFolderGuard
