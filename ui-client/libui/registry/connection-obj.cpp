// One linked storage server of the registry.
#include "connection-obj.h"

#include "Logger.h"

namespace {
const char* const kLog = "proto_ui_debug";
}

// The id is kept in a const member of its own, so connectionId() needs no lock, even while
// setEntry replaces the whole entry.
ConnectionObj::ConnectionObj(const ConnectionEntry& entry) : id(entry.conn_info.conn_id), entry(entry)
{
    monitor = MakeShareMonitor(this);
}

ConnectionObj::~ConnectionObj() = default;

ConnectionEntry ConnectionObj::getEntry() const
{
    // The copy is made under the lock, so a reader cannot see an entry that setEntry has only half
    // assigned.
    std::lock_guard<std::mutex> lock(entryLock);
    return entry;
}

void ConnectionObj::setEntry(const ConnectionEntry& value)
{
    std::lock_guard<std::mutex> lock(entryLock);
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

// The two steps also exist separately because HBManager asks several monitors to stop before it
// waits for the first.
void ConnectionObj::terminateShareMonitor()
{
    requestStopShareMonitor();
    waitShareMonitor();
}

void ConnectionObj::forceStartShareMonitor()
{
    monitor->forceStartThread();
    LF_DEBUG(kLog, "shareMonitor force start");
}

void ConnectionObj::wakeupShareMonitor()
{
    monitor->wakeUp();
    LF_DEBUG(kLog, "shareMonitor wakeup");
}
