// MonitorLoop: the body of a monitor thread, a pass repeated with a wait of
// `freq` steps (one second each) between passes, and the flags that the
// owner's thread and the monitor's thread share.
//
// The owner calls prepareStart() just before it starts the thread, and
// requestStop(), wakeUp() or setRunOnce() at any time; the monitor's thread
// calls run(). A stop or a wake ends a wait at once; a stop also raises the
// abort flag that the pass hands to its blocking server call, and the flag
// stays raised until the next prepareStart().
//
// Thread safety: every member may be called from any thread, except run(),
// which one thread at a time runs.
#ifndef LOFTRA_LIBUI_MONITOR_LOOP_H
#define LOFTRA_LIBUI_MONITOR_LOOP_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class MonitorLoop {
public:
    // `log` is the log component of the loop's own lines, `name` the
    // monitor's name in them.
    MonitorLoop(const char* log, std::string name, int freq);

    MonitorLoop(const MonitorLoop&) = delete;
    MonitorLoop& operator=(const MonitorLoop&) = delete;

    // Before the thread starts: keep going, abort flag lowered.
    void prepareStart();
    // Stop after the current pass (the server call aborts) or at once when
    // waiting. Returns at once.
    void requestStop();
    // Ends a wait between passes, so the next pass starts at once; nothing
    // during a pass.
    void wakeUp();
    // The next run() makes one pass and then stops as requestStop() would.
    void setRunOnce();

    bool isRunning() const { return running.load(); }
    bool isSleeping() const { return sleeping.load(); }

    void setFreq(int seconds) { freq.store(seconds); }
    int getFreq() const { return freq.load(); }
    // The length of one step of the wait; a second unless a test shortens it.
    void setStep(std::chrono::milliseconds step);

    // The abort flag for the server call, which polls it atomically
    // (qor::AbortFlagSet); non-zero once a stop was requested.
    int* abortFlag() { return &abort; }
    bool aborted() const { return __atomic_load_n(&abort, __ATOMIC_ACQUIRE) != 0; }

    // The thread body: passes and waits until a stop is requested.
    void run(const std::function<void()>& pass);

private:
    void wait();

    const char* const log;
    const std::string name;

    std::atomic<bool> running{true};
    std::atomic<bool> runOnce{false};
    std::atomic<bool> sleeping{false};
    std::atomic<int> freq;
    // A plain int: the server call takes its address; every access is atomic.
    int abort = 0;

    // Only so that a wait sees a stop or a wake without a lost wake-up.
    std::mutex waitLock;
    std::condition_variable waitEnded;
    std::chrono::milliseconds step{1000};
};

#endif  // LOFTRA_LIBUI_MONITOR_LOOP_H
