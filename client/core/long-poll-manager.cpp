// The owner of the long pollers.
#include "LongPollManager.h"

#include "Logger.h"

namespace {

const char* const kLog = "long_poll_manager_debug";

}  // namespace

LongPollManager* LongPollManager::GetInstance()
{
    // Made on the first call, which the language guards between threads, and not deleted here, so
    // no static destructor takes it from poller threads still running at exit.
    static LongPollManager* instance = new LongPollManager;
    return instance;
}

// The first session of a connection creates its poller and proxy retries; later ones only join the
// poller. mutex_ is held throughout, so two first registrations cannot each start one. Gives -1
// when the poller's thread does not start.
int LongPollManager::Register(uint64_t connection, uint64_t session)
{
    LF_INFO(kLog, "Register session %llu (connection %llu).", static_cast<unsigned long long>(session),
            static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pollers_.find(connection);
    if (it == pollers_.end()) {
        LongPoller* poller = new LongPoller(connection);
        poller->Init();
        if (poller->Run() != 0) {
            // A poller without a thread could never confirm an interrupt:
            // it is not kept, and the next registration tries again.
            LF_ERROR(kLog, "Failed to start the long poller of connection %llu.",
                     static_cast<unsigned long long>(connection));
            delete poller;
            return -1;
        }
        it = pollers_.emplace(connection, poller).first;
        std::unique_ptr<ProxyRetry> retry(new ProxyRetry(connection));
        if (retry->Run() == 0) {
            retries_.emplace(connection, std::move(retry));
        } else {
            // The connection still works; only a proxy back in service is
            // not taken until the next route search.
            LF_ERROR(kLog, "Failed to start the proxy retries of connection %llu.",
                     static_cast<unsigned long long>(connection));
        }
    }
    return it->second->Register(session);
}

// Takes no lock: the caller holds mutex_, which is not recursive. The entry is erased only after
// Join, since erasing destroys the ProxyRetry its thread is still using.
void LongPollManager::StopRetry(uint64_t connection)
{
    auto it = retries_.find(connection);
    if (it != retries_.end()) {
        it->second->Stop();
        it->second->Join();
        retries_.erase(it);
    }
}

// Session 0 stands for the whole connection: its poller is ended and freed. Any other session
// leaves the poller running, even when it was the last one. An unknown connection counts as
// removed already.
int LongPollManager::Remove(uint64_t connection, uint64_t session)
{
    LF_INFO(kLog, "Remove session %llu (connection %llu).", static_cast<unsigned long long>(session),
            static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pollers_.find(connection);
    if (it == pollers_.end()) {
        return 0;
    }
    if (session != 0) {
        return it->second->Remove(session);
    }
    LongPoller* poller = it->second;
    // Stop raises the abort flag first, so the poll winds down while the retries are joined. Join
    // runs under mutex_: the poller's thread must not call a locking method of this class, or both
    // would wait for ever.
    poller->Stop();
    StopRetry(connection);
    poller->Join();
    delete poller;
    pollers_.erase(it);
    return 0;
}

int LongPollManager::Pause(uint64_t connection)
{
    LF_INFO(kLog, "Pause connection %llu.", static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : pollers_) {
        if (connection == 0 || p.first == connection) {
            p.second->Pause();
        }
    }
    for (auto& r : retries_) {
        if (connection == 0 || r.first == connection) {
            r.second->Pause();
        }
    }
    return 0;
}

int LongPollManager::Resume(uint64_t connection)
{
    LF_INFO(kLog, "Resume connection %llu.", static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : pollers_) {
        if (connection == 0 || p.first == connection) {
            p.second->Resume();
        }
    }
    for (auto& r : retries_) {
        if (connection == 0 || r.first == connection) {
            r.second->Resume();
        }
    }
    return 0;
}

// -1 means that the connection has no poller. A 0 does not prove that the session is registered:
// the poller's own result is not passed on.
int LongPollManager::Subscribe(uint64_t connection, uint64_t session)
{
    LF_DEBUG(kLog, "Subscribe session %llu (connection %llu).", static_cast<unsigned long long>(session),
             static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pollers_.find(connection);
    if (it == pollers_.end()) {
        return -1;
    }
    it->second->Subscribe(session);
    return 0;
}

int LongPollManager::Unsubscribe(uint64_t connection, uint64_t session)
{
    LF_DEBUG(kLog, "Unsubscribe session %llu (connection %llu).", static_cast<unsigned long long>(session),
             static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pollers_.find(connection);
    if (it != pollers_.end()) {
        it->second->Unsubscribe(session);
    }
    return 0;
}

int LongPollManager::RemoveAll()
{
    LF_INFO(kLog, "Remove all long pollers.");
    std::lock_guard<std::mutex> lock(mutex_);
    // Everything is told to stop before anything is joined, so the threads wind down side by side:
    // three that need a second each take about one second, not three.
    for (auto& p : pollers_) {
        p.second->Stop();
    }
    for (auto& r : retries_) {
        r.second->Stop();
    }
    for (auto& r : retries_) {
        r.second->Join();
    }
    retries_.clear();
    for (auto& p : pollers_) {
        p.second->Join();
        delete p.second;
    }
    pollers_.clear();
    return 0;
}

int LongPollManager::Interrupt(uint64_t connection)
{
    LF_INFO(kLog, "Interrupt long pollers. (connection: %llu)", static_cast<unsigned long long>(connection));
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection != 0 && pollers_.count(connection) == 0) {
        return 0;
    }
    // The barrier lives on this stack and the pollers keep its address, so nothing may return
    // between SetAbort and Wait. Each poller signals at the start of its next cycle. Holding
    // mutex_ meanwhile keeps Remove from deleting a poller that has yet to signal.
    Barrier barrier;
    for (auto& p : pollers_) {
        if (connection == 0 || p.first == connection) {
            p.second->SetAbort(&barrier);
        }
    }
    barrier.Wait();
    LF_INFO(kLog, "Interrupt done.");
    return 0;
}

bool LongPollManager::HasPoller(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pollers_.count(connection) != 0;
}
