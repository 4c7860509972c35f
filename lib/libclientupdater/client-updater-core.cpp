// The upgrade driver: the legacy ladder where no settings database exists,
// the removal of old files, the release-level steps and the clean-up of
// stale session folders.
#include "ClientUpdater.h"
#include "ClientUpdaterCore.h"
#include "ClientUpdaterSteps.h"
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

int ClientUpdaterCore::RemoveMacOldFiles()
{
    for (const char* name : {"config", "db", "session", "certs.pem", "tmp", "tmp_images"}) {
        const ustring path = m_root + "/" + name;
        if (FSRemove(path) < 0)
            LF_ERROR(CLIENT_UPDATER_CORE, "Failed to remove [%s]", path.c_str());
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
