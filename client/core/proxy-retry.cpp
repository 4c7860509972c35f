// One connection's retries of its bypassed proxy.
#include "ProxyRetry.h"

#include "Connection.h"

ProxyRetry::ProxyRetry(uint64_t connectionId) : connection_id_(connectionId) {}

int ProxyRetry::Pause()
{
    Task::Pause();
    __atomic_store_n(&abort_flag_, 1, __ATOMIC_SEQ_CST);
    // At worst as long as the proxy client waits for the proxy: that
    // connection does not read the abort.
    std::lock_guard<std::mutex> lock(trying_);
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
            if (GetState() != RUNNING) {
                continue;
            }
            due = ConnectionManager::getInstance()->retryBypassedProxy(connection_id_, &abort_flag_);
        }
        // At least a second: never a busy loop, whatever the clock does.
        Wait(due > 0 ? due : 1);
    }
}
