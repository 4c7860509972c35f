// DetectorVol: the engine's volume task. Its thread watches the process's
// mount table and hands each device whose last mount went away to
// MacUmountNotifyer, which reports the sessions on it. Unmounts are reported
// while the task is paused too.
//
// A Task: the owner runs it and calls Stop from another thread; Stop wakes
// the thread at once.
//
// Messages go to "detector_vol_debug".
#ifndef LOFTRA_DETECTOR_MAC_VOL_H
#define LOFTRA_DETECTOR_MAC_VOL_H

#include <cstdint>
#include <mutex>
#include <string>

#include "Task.h"
#include "ustring.h"

class DetectorVol : public Task {
public:
    DetectorVol();
    ~DetectorVol() override;
    DetectorVol(const DetectorVol&) = delete;
    DetectorVol& operator=(const DetectorVol&) = delete;

    // MacUmountNotifyer::GetInstance()->AddWatch / RemoveWatch.
    static int AddWatch(const ustring& root, uint64_t sessionId);
    static void RemoveWatch(uint64_t sessionId);

    // Stopped; wakes DoTask, also before it waits. 0.
    int Stop() override;

    // The task body: runs until Stop.
    void DoTask() override;
    void Clear();

private:
    int wake_fd_;  // eventfd written by Stop
    std::mutex mutex_;
};

#endif  // LOFTRA_DETECTOR_MAC_VOL_H
