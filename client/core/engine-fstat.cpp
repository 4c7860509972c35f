// The file-status database as the engine opens it at link, and the store of
// the file-status tracker over it.
#include "engine-fstat.h"

#include "FileStatusDB.h"
#include "FileStatusTracker.h"

namespace {

class DatabaseStore : public FileStatusStore {
public:
    int setFileSyncStat(const FileStatusInfo& info) override { return FileStatusDB::setFileSyncStat(info); }
    int rmFileStatByPath(const ustring& full_path) override { return FileStatusDB::rmFileStatByPath(full_path); }
};

DatabaseStore g_store;

}  // namespace

void EngineFStatOpen(const ustring& path)
{
    FileStatusDB::initialize(path);
    FileStatusDB::removeAllEntry();
    SetFileStatusStore(&g_store);
}

void EngineFStatClose()
{
    SetFileStatusStore(nullptr);
    FileStatusDB::destroy();
}

int EngineFStatMarkNoAccess(const std::vector<EngineNoAccessItem>& items)
{
    std::vector<FileStatusInfo> rows;
    rows.reserve(items.size());
    for (const EngineNoAccessItem& item : items) {
        FileStatusInfo row;
        row.fileType = item.is_folder ? 1 : 0;
        row.syncStatus = 5;  // no access
        row.path = item.path;
        rows.push_back(row);
    }
    return FileStatusDB::dumpFileSyncStat(rows) == 0 ? 0 : -1;
}
