// LinuxService: the install service's platform steps on Linux. Stopping the
// running desk goes by its pid file, but only a process of this user whose
// executable is this user's copy of loftra-desk is ever signalled: a stale
// file may name any program by now. Opening the copy starts its loftra-desk
// detached (there is no application registry to update, and opening the
// bundle's folder would show a file manager).
//
// Thread safety: as Service.
#ifndef LOFTRA_LAUNCHER_LINUX_SERVICE_H
#define LOFTRA_LAUNCHER_LINUX_SERVICE_H

#include "service.h"

#include <sys/types.h>

class LinuxService : public Service {
public:
    LinuxService();
    ~LinuxService() override;

    void StopService() override;
    int HandlePackageUpgrade() override;
    void PostUpgrade() override;
    void PreUpgrade() override;
    bool IsNeedUpgrade() override;

    // Whether the copy's loftra-desk exists.
    bool PerUserBinPathExist();
    // Starts the copy's loftra-desk detached: 0 when it started, else -1.
    int LaunchPerUserBin();

    // The copy's program: <copy>/Contents/MacOS/loftra-desk.
    ustring PerUserBinPath() const;

    // Seconds a desk gets after SIGTERM before it is killed.
    static constexpr int kStopWaitSeconds = 5;
};

#endif  // LOFTRA_LAUNCHER_LINUX_SERVICE_H
