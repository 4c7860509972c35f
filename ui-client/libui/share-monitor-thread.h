// MonitorThread and ShareMonitorThread: the share monitor of one linked
// connection. Once a minute it lists the user's views (shares) on the
// connection's server, stores them in the settings database, and brings the
// connection's sessions up to date: a share turned read-only or writable, a
// share renamed (the backup destination path follows when it pointed into
// the old name), an encrypted share that is mounted. Changed sessions are
// written back and reported through the connection's relay signals; the
// monitor never talks to the engine.
//
// The connection (ConnectionObj) owns the monitor: it starts it, asks it to
// stop, waits for it, and destroys it only once its thread has ended.
//
// Thread safety: startThread, stopThread, wakeUp, forceStartThread,
// isSleeping and setFreq may be called from any thread; the pass runs on the
// monitor's thread and emits its signals there.
#ifndef LOFTRA_LIBUI_SHARE_MONITOR_THREAD_H
#define LOFTRA_LIBUI_SHARE_MONITOR_THREAD_H

#include <QString>
#include <QThread>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <vector>

#include "SystemDB.h"
#include "monitor-loop.h"
#include "protocol-ui.h"
#include "share-monitor.h"

class ConnectionObj;

// A thread that repeats doTask(), waiting `freq` seconds between passes.
class MonitorThread : public QThread {
    Q_OBJECT

public:
    MonitorThread(ConnectionObj* connection, const QString& name, int freq);
    // The thread must have ended (stopThread, then wait).
    ~MonitorThread() override = default;

    MonitorThread(const MonitorThread&) = delete;
    MonitorThread& operator=(const MonitorThread&) = delete;

    // When the thread does not run: starts it; the first pass comes at once.
    void startThread();
    // When the thread runs: asks it to stop and aborts its server call;
    // returns at once.
    void stopThread();
    // Ends a wait between passes, so the next pass starts at once.
    void wakeUp();
    // A waiting monitor: as wakeUp. A monitor inside a pass: nothing. A
    // stopped one: one pass, then it stops itself.
    void forceStartThread();
    bool isSleeping() const;
    void setFreq(int seconds);
    // The length of a second of the wait: tests shorten it.
    void setWaitStep(std::chrono::milliseconds step);

protected:
    // One pass, on the monitor's thread.
    virtual void doTask() = 0;
    void run() override;

    ConnectionObj* const connection;
    MonitorLoop loop;
};

// What one pass changes, from the sorted listing onwards.
struct SharePass {
    // 0, or -1 when the connection's sessions could not be read (logged):
    // nothing was stored or changed.
    int result = 0;
    // The sessions changed, as written back.
    QVector<SessionInfo> changed;
    // The sessions whose share is encrypted and mounted.
    QVector<quint64> mounted;
};

// Stores the views of connection `conn_id` and compares them with its
// sessions, writing back the changed ones. `destination_share` is the share
// part of the backup destination path when the pass began ("" when unknown).
SharePass ApplyShareViews(uint64_t conn_id, std::vector<View> views, const ustring& destination_share);

class ShareMonitorThread : public MonitorThread, public ShareMonitor {
    Q_OBJECT

public:
    // Relays its reports through `connection`'s own signals; not started.
    explicit ShareMonitorThread(ConnectionObj* connection);

    void startThread() override { MonitorThread::startThread(); }
    void stopThread() override { MonitorThread::stopThread(); }
    void wait() override { QThread::wait(); }
    void wakeUp() override { MonitorThread::wakeUp(); }
    void forceStartThread() override { MonitorThread::forceStartThread(); }

signals:
    void sigPropChangeSessions_StartToConnectionObj(QVector<SessionInfo> sessions);
    void sigResumeSessionForMounted_StartToConnectionObj(quint64 session_id);
    void sigListViewDone();

protected:
    void doTask() override;
};

// Makes ShareMonitorThread the monitor of every connection registered from now
// on (see SetShareMonitorFactory). Called once at start.
void InstallShareMonitorThreads();

#endif  // LOFTRA_LIBUI_SHARE_MONITOR_THREAD_H
