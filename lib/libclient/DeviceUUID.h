// DeviceUUID: the process-wide holder of this computer's device identity
// text. Set at start (or by the engine's link action) and read whenever a
// program connects to a server; kept in memory only.
//
// Thread safety: GetUUID and SetUUID may be called from any thread.
#ifndef LOFTRA_DEVICEUUID_H
#define LOFTRA_DEVICEUUID_H

#include <pthread.h>

#include "ustring.h"

class DeviceUUID {
public:
    // The process's holder; made on first use, destroyed at exit.
    static DeviceUUID* GetInstance();

    // A copy of the identity text; empty until set.
    ustring GetUUID();
    // Replaces the identity text; 0.
    int SetUUID(const ustring& uuid);

    DeviceUUID(const DeviceUUID&) = delete;
    DeviceUUID& operator=(const DeviceUUID&) = delete;

private:
    DeviceUUID();
    ~DeviceUUID();

    // Taken directly: a CriticalSection's entered flag belongs to one thread.
    pthread_mutex_t mutex_;
    ustring uuid_;
};

#endif  // LOFTRA_DEVICEUUID_H
