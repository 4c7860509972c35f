// One linked storage server of the registry.
#include "connection-obj.h"

#include <QMutexLocker>

#include "Logger.h"

namespace {
// Guards one server's registry entry and drives the share monitor made for it. The getters return
// copies taken under entryLock, and setEntry replaces the entry under the same lock, so a reader
// never gets a half-written one. The monitor calls do not take that lock.
const char* const kLog = "proto_ui_debug";
}

ConnectionObj::ConnectionObj(const ConnectionEntry& entry) : entry(entry)
{
    monitor = MakeShareMonitor(this);
}

ConnectionObj::~ConnectionObj() = default;

ConnectionInfo ConnectionObj::getConnectionInfo() const
{
    QMutexLocker lock(&entryLock);
    return entry.conn_info;
}

ProxyInfo ConnectionObj::getProxyInfo() const
{
    QMutexLocker lock(&entryLock);
    return entry.proxy_info;
}

TunnelInfo ConnectionObj::getTunnelInfo() const
{
    QMutexLocker lock(&entryLock);
    return entry.tunnel_info;
}

ConnectionEntry ConnectionObj::getEntry() const
{
    QMutexLocker lock(&entryLock);
    return entry;
}

void ConnectionObj::setEntry(const ConnectionEntry& value)
{
    QMutexLocker lock(&entryLock);
    entry = value;
}

void ConnectionObj::startShareMonitor()
{
    monitor->startThread();
    LF_DEBUG(kLog, "shareMonitor start");
}

void ConnectionObj::requestStopShareMonitor()
{
    monitor->stopThread();
}

void ConnectionObj::waitShareMonitor()
{
    monitor->wait();
    LF_DEBUG(kLog, "shareMonitor stopped");
}

void ConnectionObj::terminateShareMonitor()
{
    // The request must come first: waiting for a monitor that was not asked to stop could last for
    // ever.
    requestStopShareMonitor();
    waitShareMonitor();
}
