// HBManager: the desktop application's in-memory registry of the linked
// storage servers (connections) and their backup tasks (sessions), keyed by
// their settings-database ids. The engine supervision writes into it; the
// windows read from it, the server folder tree among them (to grey the
// folders that are already backup targets).
//
// One instance per process (getInstance). Two non-recursive locks guard it:
// the connection lock, always taken before the session lock. Every
// operation may be called from any thread; each takes the locks it needs
// and hands out copies, never pointers into the registry.
#ifndef LOFTRA_LIBUI_HB_MANAGER_H
#define LOFTRA_LIBUI_HB_MANAGER_H

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVector>

#include "SystemDB.h"

class HBManager : public QObject {
    Q_OBJECT

public:
    static HBManager* getInstance();

    HBManager(const HBManager&) = delete;
    HBManager& operator=(const HBManager&) = delete;

    // Empties both maps (under both locks).
    void clearHBPools();

    // Registers (or replaces) the connection under the entry's conn_id.
    void addConnectionMember(const ConnectionEntry& entry);
    // Removes the connection, when registered, and then every session of
    // that connection id, appending each removed session id in ascending
    // order to `removed_sessions`.
    void deleteConnectionMember(unsigned long long conn_id, QVector<unsigned long long>& removed_sessions);
    bool isConnectionPoolEmpty();

    // Registers (or replaces) the session under the record's id.
    void addSessionMember(const SessionInfo& info);
    void deleteSessionMember(unsigned long long sess_id);
    int getSessionNumber();

    // 0 with the connection's record, or -1 for an unknown id.
    int getConnectionInfoByConnId(unsigned long long conn_id, ConnectionEntry& out);
    // For a registered connection: appends a copy of every session of it,
    // in ascending session id order, and returns 0. An unknown connection
    // leaves `sessions` as it is and gives -1. Never clears `sessions`.
    int getSessionListByConnId(unsigned long long conn_id, QVector<SessionInfo>& sessions);

private:
    HBManager() = default;
    ~HBManager() override = default;

    QMap<unsigned long long, ConnectionEntry> connections;
    QMap<unsigned long long, SessionInfo> sessions;
    QMutex connectionLock;
    QMutex sessionLock;
};

#endif
