// The connection and session registry of the desktop application.
#include "hb-manager.h"

#include <QMutexLocker>

HBManager* HBManager::getInstance()
{
    // Lives until the process ends: threads that still ask at exit find it.
    static HBManager* instance = new HBManager();
    return instance;
}

void HBManager::clearHBPools()
{
    QMutexLocker connLock(&connectionLock);
    QMutexLocker sessLock(&sessionLock);
    connections.clear();
    sessions.clear();
}

void HBManager::addConnectionMember(const ConnectionEntry& entry)
{
    QMutexLocker lock(&connectionLock);
    connections.insert(entry.conn_info.conn_id, entry);
}

void HBManager::deleteConnectionMember(unsigned long long conn_id, QVector<unsigned long long>& removed_sessions)
{
    QMutexLocker connLock(&connectionLock);
    QMutexLocker sessLock(&sessionLock);
    connections.remove(conn_id);
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (it->conn_id == conn_id) {
            removed_sessions.append(it.key());
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

bool HBManager::isConnectionPoolEmpty()
{
    QMutexLocker lock(&connectionLock);
    return connections.isEmpty();
}

void HBManager::addSessionMember(const SessionInfo& info)
{
    QMutexLocker lock(&sessionLock);
    sessions.insert(info.id, info);
}

void HBManager::deleteSessionMember(unsigned long long sess_id)
{
    QMutexLocker lock(&sessionLock);
    sessions.remove(sess_id);
}

int HBManager::getSessionNumber()
{
    QMutexLocker lock(&sessionLock);
    return static_cast<int>(sessions.size());
}

int HBManager::getConnectionInfoByConnId(unsigned long long conn_id, ConnectionEntry& out)
{
    QMutexLocker lock(&connectionLock);
    auto it = connections.constFind(conn_id);
    if (it == connections.constEnd())
        return -1;
    out = *it;
    return 0;
}

int HBManager::getSessionListByConnId(unsigned long long conn_id, QVector<SessionInfo>& out)
{
    QMutexLocker connLock(&connectionLock);
    QMutexLocker sessLock(&sessionLock);
    if (!connections.contains(conn_id))
        return -1;
    for (const SessionInfo& info : sessions) {
        if (info.conn_id == conn_id)
            out.append(info);
    }
    return 0;
}
