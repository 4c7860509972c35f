// The process-wide hand-over between the engine supervisor and the status
// window: the six lists of file notices, the set of running transfers and
// two status words. All memory; nothing here talks to the engine, the disk
// or the screen.
#ifndef LOFTRA_LIBUI_SYSTEM_INFO_MANAGER_H
#define LOFTRA_LIBUI_SYSTEM_INFO_MANAGER_H

#include <mutex>

#include "file-event.h"
#include "worker-info-manager.h"

class SystemInfoManager {
public:
    // Made on first use, lives until the process ends.
    static SystemInfoManager* getInstance();

    SystemInfoManager(const SystemInfoManager&) = delete;
    SystemInfoManager& operator=(const SystemInfoManager&) = delete;

    // Each list and the transfer set is an object of its own, made on first
    // use (once, whichever threads ask first) and with its own lock.
    static FileEventQ2* getSyncingFileList();
    static FileEventQ2* getRecentFileList();
    static FileEventQ2* getNoopFileList();
    static FileEventQ2* getReadOnlyFileList();
    static FileEventQ2* getNoPermFileList();
    static FileEventQ2* getErrorFileList();
    static WorkerInfoManager* getWorkerInfoList();

    // The overall state code the status window shows. REQUIRES: m_status_lock
    // held around each single read or write, and nothing else held meanwhile.
    int m_system_status = 0;
    // The engine reaches a server only without the proxy the user set: the
    // proxy does not work. REQUIRES: m_status_lock, as above.
    bool m_proxy_failed = false;
    // Files the engine still has to process. REQUIRES: m_count_lock, as above.
    int m_processing_count = 0;
    std::mutex m_count_lock;
    std::mutex m_status_lock;

private:
    SystemInfoManager() = default;
};

#endif
