// The process-wide notice lists, transfer set and status words.
#include "system-info-manager.h"

// Each accessor returns the address of its own function-local static: repeated calls yield the
// same object, which callers must never delete.
SystemInfoManager* SystemInfoManager::getInstance()
{
    static SystemInfoManager instance;
    return &instance;
}

FileEventQ2* SystemInfoManager::getSyncingFileList()
{
    static FileEventQ2 list;
    return &list;
}

FileEventQ2* SystemInfoManager::getRecentFileList()
{
    static FileEventQ2 list;
    return &list;
}

FileEventQ2* SystemInfoManager::getNoopFileList()
{
    static FileEventQ2 list;
    return &list;
}

FileEventQ2* SystemInfoManager::getReadOnlyFileList()
{
    static FileEventQ2 list;
    return &list;
}

FileEventQ2* SystemInfoManager::getNoPermFileList()
{
    static FileEventQ2 list;
    return &list;
}

FileEventQ2* SystemInfoManager::getErrorFileList()
{
    static FileEventQ2 list;
    return &list;
}

// Process exit destroys these statics in reverse order of construction, here set by first use, so
// threads using the pointers must end before then.
WorkerInfoManager* SystemInfoManager::getWorkerInfoList()
{
    static WorkerInfoManager list;
    return &list;
}
