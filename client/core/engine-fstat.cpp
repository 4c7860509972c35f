// The file-status database as the engine opens it at link. This file sees
// only the database's row type.
#include "engine-fstat.h"

#include "FileStatusDB.h"

void EngineFStatOpen(const ustring& path)
{
    FileStatusDB::initialize(path);
    FileStatusDB::removeAllEntry();
    EngineFStatAttachStore();
}

int EngineFStatSetRow(const ustring& path, int file_type, int status)
{
    FileStatusInfo row;
    row.fileType = file_type;
    row.syncStatus = status;
    row.path = path;
    return FileStatusDB::setFileSyncStat(row);
}

int EngineFStatRemoveRows(const ustring& path) { return FileStatusDB::rmFileStatByPath(path); }

void EngineFStatDestroy() { FileStatusDB::destroy(); }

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
