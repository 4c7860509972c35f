// LongPollManager: the process's owner of the long pollers, one per linked
// connection, driven by the engine's control actions, and of each one's
// companion that tries a bypassed proxy again (ProxyRetry), which lives,
// pauses and stops with it.
//
// Every operation holds the manager's mutex for its whole run, thread joins
// and the interrupt's wait included; the order is the manager's mutex, then
// a poller's. Interrupt waits until every addressed poller has begun a new
// cycle, so its callers hold no registry, connection-manager or event-pool
// lock.
#ifndef LOFTRA_CORE_LONGPOLLMANAGER_H
#define LOFTRA_CORE_LONGPOLLMANAGER_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "LongPoller.h"
#include "ProxyRetry.h"

class LongPollManager {
public:
    static LongPollManager* GetInstance();
    LongPollManager() = default;
    ~LongPollManager() = default;
    LongPollManager(const LongPollManager&) = delete;
    LongPollManager& operator=(const LongPollManager&) = delete;

    // Makes and starts the connection's poller on its first session.
    int Register(uint64_t connection, uint64_t session);
    // Session 0: stops, joins and deletes the connection's poller (and its
    // proxy retries).
    int Remove(uint64_t connection, uint64_t session);
    // Connection 0: every poller.
    int Pause(uint64_t connection);
    int Resume(uint64_t connection);
    // -1 when the connection has no poller.
    int Subscribe(uint64_t connection, uint64_t session);
    int Unsubscribe(uint64_t connection, uint64_t session);
    int RemoveAll();
    // Returns when every addressed poller has begun a new cycle.
    int Interrupt(uint64_t connection);

    bool HasPoller(uint64_t connection);

private:
    // Stops and joins the connection's proxy retries, under the lock.
    void StopRetry(uint64_t connection);

    std::mutex mutex_;
    std::map<uint64_t, LongPoller*> pollers_;
    std::map<uint64_t, std::unique_ptr<ProxyRetry>> retries_;
};

#endif  // LOFTRA_CORE_LONGPOLLMANAGER_H
