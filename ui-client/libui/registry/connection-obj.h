// ConnectionObj: the registry's in-memory record of one linked storage server
// (connection): its stored settings, what the engine last reported for it,
// and its share monitor.
//
// The registry (HBManager) makes one per registered connection, owns it, and
// is the only reader and writer of its status and error, under its connection
// lock. The settings the share monitor copies at the start of each pass have
// their own small lock, so a pass never waits for the registry.
#ifndef LOFTRA_LIBUI_CONNECTION_OBJ_H
#define LOFTRA_LIBUI_CONNECTION_OBJ_H

#include <mutex>
#include <QObject>
#include <QVector>
#include <memory>

#include "SystemDB.h"
#include "share-monitor.h"

class ConnectionObj : public QObject {
    Q_OBJECT

public:
    // Makes the connection's monitor through the share monitor factory; the
    // monitor is not started.
    explicit ConnectionObj(const ConnectionEntry& entry);
    // The monitor must have been stopped and waited for.
    ~ConnectionObj() override;

    ConnectionObj(const ConnectionObj&) = delete;
    ConnectionObj& operator=(const ConnectionObj&) = delete;

    // Copies of the stored settings, for a monitor pass.
    ConnectionInfo getConnectionInfo() const;
    ProxyInfo getProxyInfo() const;
    TunnelInfo getTunnelInfo() const;
    ConnectionEntry getEntry() const;
    void setEntry(const ConnectionEntry& entry);

    void startShareMonitor();
    // Asks the monitor to stop; returns at once.
    void requestStopShareMonitor();
    // Waits for the monitor's thread to end, without a time limit.
    void waitShareMonitor();
    // requestStopShareMonitor, then waitShareMonitor.
    void terminateShareMonitor();

signals:
    void sigPropChangeSessions_StartToHBManager(QVector<SessionInfo> sessions);
    void sigResumeSessionForMounted_StartToHBManager(quint64 session_id);

private:
    mutable std::mutex entryLock;
    ConnectionEntry entry;
    std::unique_ptr<ShareMonitor> monitor;
};

#endif  // LOFTRA_LIBUI_CONNECTION_OBJ_H
