// The file-status tracker's store over the file-status database.
#include "FileStatusTracker.h"
#include "engine-fstat.h"

namespace {

// Passes the tracker's changes straight to the database on the calling thread, returning each
// call's result; attaching installs the single g_store.
class DatabaseStore : public FileStatusStore {
public:
    int setFileSyncStat(const FileStatusInfo& info) override
    {
        return EngineFStatSetRow(info.path, info.fileType, info.syncStatus);
    }
    int rmFileStatByPath(const ustring& full_path) override { return EngineFStatRemoveRows(full_path); }
};

DatabaseStore g_store;

}  // namespace

void EngineFStatAttachStore() { SetFileStatusStore(&g_store); }

void EngineFStatClose()
{
    // Detached first, so the tracker has no store to call during the teardown.
    SetFileStatusStore(nullptr);
    EngineFStatDestroy();
}
