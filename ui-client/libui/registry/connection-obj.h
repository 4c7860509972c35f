// ConnectionObj: the registry's in-memory record of one linked storage server
// (connection): its stored settings, what the engine last reported for it,
// and its share monitor.
//
// The registry (HBManager) makes one per registered connection, owns it, and
// is the only reader and writer of its status, error, last-connected time and
// monitor state, under its connection lock. The stored settings (the entry)
// have a small lock of their own because the share monitor copies them at
// the start of each pass without the registry's lock: a pass never waits for
// the registry, which may itself be waiting for that monitor to stop. The
// registry changes the entry only while the monitor is stopped, so the
// settings a pass copied are the stored ones for the whole pass.
#ifndef LOFTRA_LIBUI_CONNECTION_OBJ_H
#define LOFTRA_LIBUI_CONNECTION_OBJ_H

#include <QObject>
#include <QVector>
#include <cstdint>
#include <memory>
#include <mutex>

#include "SystemDB.h"
#include "registry-errors.h"
#include "share-monitor.h"

class ConnectionObj : public QObject {
    Q_OBJECT

public:
    enum ConnectionStatus : int32_t {
        kConnected = 0,     // running; also after resume and shutdown
        kDisconnected = 1,  // the engine's "disconnected", past the 30-second rule
        kPaused = 2,
        kDisabled = 3,
    };
    // 0 or -1 to -13, -1 being the lost connection; the error dispatch maps
    // error codes onto it.
    using ConnectionError = ::ConnectionError;

    // Makes the connection's monitor through the share monitor factory; the
    // monitor is not started.
    explicit ConnectionObj(const ConnectionEntry& entry);
    // The monitor must have been stopped and waited for.
    ~ConnectionObj() override;

    ConnectionObj(const ConnectionObj&) = delete;
    ConnectionObj& operator=(const ConnectionObj&) = delete;

    // The registry's key, the entry's conn_id, which never changes.
    uint64_t connectionId() const { return id; }

    // A copy of the stored settings, taken under entryLock in one go.
    ConnectionEntry getEntry() const;
    void setEntry(const ConnectionEntry& entry);

    void startShareMonitor();
    // Asks the monitor to stop; returns at once.
    void requestStopShareMonitor();
    // Waits for the monitor's thread to end, without a time limit.
    void waitShareMonitor();
    // requestStopShareMonitor, then waitShareMonitor.
    void terminateShareMonitor();
    // A sleeping monitor passes at once; a stopped one passes once.
    void forceStartShareMonitor();
    // A sleeping monitor passes at once.
    void wakeupShareMonitor();

    // Guarded by the registry's connection lock.
    ConnectionStatus m_status = kConnected;
    ConnectionError m_error = ConnectionError::None;
    // When the connection was last known to be connected, in milliseconds of
    // the registry's monotonic clock.
    int64_t m_last_connected_ms = 0;
    // A thread is waiting for the monitor to end, with the connection lock
    // released; nobody else starts or stops the monitor meanwhile.
    bool m_monitor_stopping = false;

signals:
    void sigPropChangeSessions_StartToHBManager(QVector<SessionInfo> sessions);
    void sigResumeSessionForMounted_StartToHBManager(quint64 session_id);

private:
    const uint64_t id;
    mutable std::mutex entryLock;
    ConnectionEntry entry;
    std::unique_ptr<ShareMonitor> monitor;
};

#endif  // LOFTRA_LIBUI_CONNECTION_OBJ_H
