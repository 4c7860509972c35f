// The upgrade driver: the legacy ladder where no settings database exists,
// the removal of old files, the release-level steps and the clean-up of
// stale session folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ClientUpdater.h"
#include "ClientUpdaterCore.h"
#include "ClientUpdaterSteps.h"
#include "client-updater-util.h"
#include "FileOp.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"

#define CLIENT_UPDATER_CORE "client_updater_core"

namespace {

int RunLegacyLadder()
{
    ClientUpdater legacy;
    return legacy.UpdateClient();
}

}  // namespace

ClientUpdaterCore::ClientUpdaterCore() : ClientUpdaterCore(ustring(DataRootPath())) {}

ClientUpdaterCore::ClientUpdaterCore(const ustring& root, LegacyLadder legacy)
    : m_root(root), m_dataPath(root + "/data"), m_legacy(legacy ? legacy : RunLegacyLadder)
{
}

int ClientUpdaterCore::Update()
{
    LF_INFO(CLIENT_UPDATER_CORE, "ClientUpdaterCore::Update start");
    // Without a root every path below would hang off "/".
    if (m_root.empty()) {
        LF_ERROR(CLIENT_UPDATER_CORE, "No data root: nothing can be upgraded");
        return -1;
    }
    const ustring systemDB = m_dataPath + "/db/sys.sqlite";
    if (!IsFileExist(systemDB, false)) {
        if (m_legacy() < 0) {
            LF_ERROR(CLIENT_UPDATER_CORE, "Failed to run client_v2_v13 updater");
            return -1;
        }
    }
    RemoveMacOldFiles();
    if (!IsFileExist(systemDB, false))
        return 0;

    ClientUpdaterSequence sequence;
    sequence.appendUpdater(new ClientUpdaterV14(m_dataPath));
    sequence.appendUpdater(new ClientUpdaterV15(m_dataPath));
    sequence.appendUpdater(new ClientUpdaterV16(m_dataPath));
    sequence.appendUpdater(new ClientUpdaterV17(m_dataPath));
    sequence.appendUpdater(new ClientUpdaterV18(m_dataPath));
    sequence.appendUpdater(new ClientUpdaterV19(m_dataPath));
    sequence.appendUpdater(new ClientUpdaterV20(m_dataPath));
    if (!sequence.update()) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Fail to finish updater sequence");
        return -1;
    }
    // Stale folders only cost disk; the upgrade itself succeeded.
    RemoveTrashedSessionFiles();
    LF_INFO(CLIENT_UPDATER_CORE, "ClientUpdaterCore::Update finished");
    return 0;
}

int ClientUpdaterCore::RemoveOldFiles() { return RemoveMacOldFiles(); }

namespace {

// What an older release kept directly under R, each told by its own
// contents: the folder or file a user may keep under the same name (R was
// the home folder for a bundle kept there) is never taken for one of ours.
struct OldItem {
    const char* name;
    bool folder;
    // A folder: an entry it must hold, or, with `every`, the form all its
    // entries (at least one) take. A file: the text it starts with.
    const char* mark;
    bool every;
};

const OldItem kOldItems[] = {
    {"config", true, "client.conf", false},
    {"db", true, "sys.sqlite", false},
    {"session", true, "<session id>", true},
    {"certs.pem", false, "-----BEGIN CERTIFICATE-----", false},
    {"tmp", true, "job-", true},
    {"tmp_images", true, "tmp_", true},
};

bool IsPlainFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFile(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when every entry of `folder` (and there is one) has the form `mark`.
bool EveryEntryIs(const std::string& folder, const std::string& mark)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool any = false, all = true;
    while (const struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        any = true;
        const bool fits = mark == "<session id>" ? IsSessionFolder(ustring(folder.c_str()), ustring(name.c_str()))
                                                 : name.compare(0, mark.size(), mark) == 0;
        if (!fits) {
            all = false;
            break;
        }
    }
    closedir(dir);
    return any && all;
}

bool StartsWith(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string head(text.size(), '\0');
    const ssize_t n = read(fd, &head[0], head.size());
    close(fd);
    return n == static_cast<ssize_t>(text.size()) && head == text;
}

bool IsOldItem(const std::string& path, const OldItem& item)
{
    if (!item.folder)
        return IsPlainFile(path) && StartsWith(path, item.mark);
    if (!IsPlainFolder(path))
        return false;
    return item.every ? EveryEntryIs(path, item.mark) : IsPlainFile(path + "/" + item.mark);
}

}  // namespace

int ClientUpdaterCore::RemoveMacOldFiles()
{
    for (const OldItem& item : kOldItems) {
        const std::string path = std::string(m_root.c_str()) + "/" + item.name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (!IsOldItem(path, item)) {
            LF_NOTE(CLIENT_UPDATER_CORE, "Kept [%s]: not a file of an older release", path.c_str());
            continue;
        }
        if (FSRemove(ustring(path.c_str())) < 0)
            LF_ERROR(CLIENT_UPDATER_CORE, "Failed to remove [%s]", path.c_str());
        else
            LF_WARNING(CLIENT_UPDATER_CORE, "Removed [%s], left by an older release", path.c_str());
    }
    return 0;
}

int ClientUpdaterCore::RemoveTrashedSessionFiles()
{
    if (SystemDB::initialize(m_dataPath + "/db/sys.sqlite") != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Failed to initialize system db.");
        return -1;
    }
    std::list<SessionInfo> sessions;
    if (SystemDB::getUsedSession(sessions) != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Failed to get session list.");
        SystemDB::destroy();
        return -1;
    }
    std::set<ustring> keep;
    for (const SessionInfo& session : sessions)
        keep.insert(ustring(std::to_string(session.id)));
    const bool removed = RemoveTrashedSessionEnv(m_dataPath + "/session", keep);
    SystemDB::destroy();
    if (!removed) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Failed to remove trashed session env.");
        return -1;
    }
    return 0;
}
