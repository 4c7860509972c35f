// Fuzz target: what the supervisor makes of any value the engine may send,
// decoded as the listener and the command client decode it: as a file
// notice's record, as a notification, and as a status reply. With nothing
// registered every element misses; nothing may crash, and a record is
// reported filled exactly when it names a path, with one of the six actions.
#include <QCoreApplication>
#include <QMetaObject>

#include <cstddef>
#include <cstdint>

#include "Logger.h"
#include "PStream.h"
#include "daemon-manager.h"
#include "system-info-manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DaemonManager* supervisor = new DaemonManager(nullptr);
    PStream stream;
    PObject value;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, value) != 0) return 0;

    FileEvent ev;
    const bool filled = notifyToFileEvent(value, ev);
    if (filled == ev.path.empty()) __builtin_trap();
    switch (ev.action) {
    case 0x11: case 0x12: case 0x14: case 0x21: case 0x22: case 0x24: break;
    default: __builtin_trap();
    }

    QMetaObject::invokeMethod(supervisor, "slotHandleDaemonNotify_StartFromMessageHandler", Qt::DirectConnection,
                              Q_ARG(PObject, value));
    QMetaObject::invokeMethod(supervisor, "slotProcessDaemonStatusChange_StartFromStatusMonitor",
                              Qt::DirectConnection, Q_ARG(PObject, value));
    // The lists would only grow across inputs.
    for (FileEventQ2* list :
         {SystemInfoManager::getRecentFileList(), SystemInfoManager::getSyncingFileList(),
          SystemInfoManager::getErrorFileList(), SystemInfoManager::getReadOnlyFileList(),
          SystemInfoManager::getNoPermFileList(), SystemInfoManager::getNoopFileList()})
        list->clear();
    SystemInfoManager::getWorkerInfoList()->clear();
    return 0;
}
