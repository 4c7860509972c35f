// DetectorVol: the engine's volume task. Its thread watches the process's
// mount table and hands each device whose last mount went away to
// MacUmountNotifyer, which reports the sessions on it. Unmounts are reported
// while the task is paused too.
//
// The state follows the engine's task convention (0 running, 1 paused,
// 2 stopped). The owner runs DoTask on a thread of its own and calls Stop
// from another; Stop wakes the thread at once.
//
// Messages go to "detector_vol_debug".
#ifndef LOFTRA_DETECTOR_MAC_VOL_H
#define LOFTRA_DETECTOR_MAC_VOL_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ustring.h"

class DetectorVol {
public:
    enum State { kRunning = 0, kPaused = 1, kStopped = 2 };

    DetectorVol();
    ~DetectorVol();
    DetectorVol(const DetectorVol&) = delete;
    DetectorVol& operator=(const DetectorVol&) = delete;

    // MacUmountNotifyer::GetInstance()->AddWatch / RemoveWatch.
    static int AddWatch(const ustring& root, uint64_t sessionId);
    static void RemoveWatch(uint64_t sessionId);

    int Pause();
    int Resume();
    // Stopped; wakes DoTask, also before it waits. 0.
    int Stop();
    int GetState() const { return state_.load(); }

    // The task body: runs until Stop.
    void DoTask();
    void Clear();

private:
    std::atomic<int> state_{kRunning};
    int wake_fd_;  // eventfd written by Stop
    std::mutex mutex_;
};

#endif  // LOFTRA_DETECTOR_MAC_VOL_H
