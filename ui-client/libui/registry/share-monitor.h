// ShareMonitor: what a connection needs of its share monitor, the thread that
// watches the server's shares for the connection's sessions. The connection
// (ConnectionObj) makes one through the factory, owns it, starts it, asks it
// to stop and waits for it; it never destroys a monitor that still runs.
//
// The monitor reports to its connection by the connection's own relay
// signals (sigPropChangeSessions_StartToHBManager,
// sigResumeSessionForMounted_StartToHBManager), which it connects itself.
//
// Thread safety: the operations are called by the owner, from any one thread
// at a time; only wait blocks.
#ifndef LOFTRA_LIBUI_SHARE_MONITOR_H
#define LOFTRA_LIBUI_SHARE_MONITOR_H

#include <functional>
#include <memory>

class ConnectionObj;

class ShareMonitor {
public:
    virtual ~ShareMonitor() = default;

    // Starts the thread when it does not run; the first pass comes at once.
    virtual void startThread() = 0;
    // Asks a running thread to stop (and aborts its server call); returns at once.
    virtual void stopThread() = 0;
    // Waits, without a time limit, until the thread has ended.
    virtual void wait() = 0;
    // Ends a running thread's wait between passes: the next pass comes at once.
    virtual void wakeUp() = 0;
    // A waiting thread: as wakeUp; one inside a pass: nothing; a stopped
    // one: one pass, then it stops again.
    virtual void forceStartThread() = 0;
};

using ShareMonitorFactory = std::function<std::unique_ptr<ShareMonitor>(ConnectionObj*)>;

// Replaces the factory every later ConnectionObj uses; an empty function
// brings back the default, a monitor that runs nothing. A program installs
// its real monitor at start (the desktop: InstallShareMonitorThreads), before
// it registers any connection; tests install their own.
void SetShareMonitorFactory(ShareMonitorFactory factory);

// A monitor for `connection` from the factory in use.
std::unique_ptr<ShareMonitor> MakeShareMonitor(ConnectionObj* connection);

#endif  // LOFTRA_LIBUI_SHARE_MONITOR_H
