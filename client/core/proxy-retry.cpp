// One connection's retries of its bypassed proxy.
#include "ProxyRetry.h"

#include <set>

#include "Connection.h"

namespace {

std::mutex g_live_mutex;
std::set<ProxyRetry*>& Live()
{
    // The set is allocated once and never deleted, so an object destroyed during program exit can
    // still take itself out of it.
    static std::set<ProxyRetry*>* live = new std::set<ProxyRetry*>;
    return *live;
}

}  // namespace

constexpr unsigned ProxyRetry::kIdleRest;

ProxyRetry::ProxyRetry(uint64_t connectionId) : connection_id_(connectionId)
{
    std::lock_guard<std::mutex> lock(g_live_mutex);
    Live().insert(this);
}

ProxyRetry::~ProxyRetry()
{
    std::lock_guard<std::mutex> lock(g_live_mutex);
    Live().erase(this);
}

void ProxyRetry::Wake(uint64_t connectionId)
{
    // The destructor needs this same lock, so no object found here can go away before its wake is
    // delivered.
    std::lock_guard<std::mutex> lock(g_live_mutex);
    for (ProxyRetry* retry : Live()) {
        if (retry->connection_id_ == connectionId) {
            // Set before the wake, so a call that lands during a try is kept and ends the rest
            // that follows at once.
            retry->woken_.store(true);
            retry->Task::Wake();
        }
    }
}

int ProxyRetry::Pause()
{
    Task::Pause();
    __atomic_store_n(&abort_flag_, 1, __ATOMIC_SEQ_CST);
    // At worst as long as the proxy client waits for the proxy: that
    // connection does not read the abort.
    std::lock_guard<std::mutex> lock(trying_);
    // Holding trying_ means the running try has returned. The flag is lowered again, or the tries
    // after a resume would be aborted.
    __atomic_store_n(&abort_flag_, 0, __ATOMIC_SEQ_CST);
    return 0;
}

int ProxyRetry::Stop()
{
    __atomic_store_n(&abort_flag_, 1, __ATOMIC_SEQ_CST);
    return Task::Stop();
}

void ProxyRetry::DoTask()
{
    for (;;) {
        const int state = GetState();
        if (state == STOPPED) {
            break;
        }
        if (state == PAUSED) {
            ForceSleep(1);
            continue;
        }
        uint32_t due = 1;
        {
            std::lock_guard<std::mutex> lock(trying_);
            // Checked again under the lock: a pause may have come since the first look, and no try
            // may start once Pause has returned.
            if (GetState() != RUNNING) {
                continue;
            }
            due = ConnectionManager::getInstance()->retryBypassedProxy(connection_id_, &abort_flag_);
        }
        // At least a second: never a busy loop, whatever the clock does.
        const unsigned rest = due == Connection::FindConnectionInfo::kNoProxyRetry ? kIdleRest
                              : due > 0                                            ? due
                                                                                   : 1;
        // The exchange consumes the wake, so it ends one rest only.
        WaitUnless(rest, [this] { return woken_.exchange(false); });
    }
}
