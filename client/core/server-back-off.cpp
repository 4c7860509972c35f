// The pauses between tries of a server that cannot be reached.
#include "ServerBackOff.h"

#include <algorithm>

#include "Logger.h"

namespace {
const char* const kLog = "proto_client_debug";

long long Seconds(ServerBackOff::Clock::duration d)
{
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}
}  // namespace

constexpr ServerBackOff::Clock::duration ServerBackOff::kFirstPause;
constexpr ServerBackOff::Clock::duration ServerBackOff::kMaxPause;

ServerBackOff& ServerBackOff::Instance()
{
    static ServerBackOff* table = new ServerBackOff;
    return *table;
}

void ServerBackOff::Unreachable(uint64_t connection, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = outages_.find(connection);
    if (it == outages_.end()) {
        outages_.emplace(connection, Outage{kFirstPause, now + kFirstPause});
        LF_INFO(kLog, "The server of connection %llu cannot be reached: next try in %lld s.",
                static_cast<unsigned long long>(connection), Seconds(kFirstPause));
        return;
    }
    Outage& outage = it->second;
    if (now < outage.next)
        return;  // a try of the round already counted
    outage.pause = std::min<Clock::duration>(outage.pause * 2, kMaxPause);
    outage.next = now + outage.pause;
    LF_INFO(kLog, "The server of connection %llu still cannot be reached: next try in %lld s.",
            static_cast<unsigned long long>(connection), Seconds(outage.pause));
}

void ServerBackOff::Reached(uint64_t connection)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (outages_.erase(connection) != 0)
        LF_INFO(kLog, "The server of connection %llu is reached again.", static_cast<unsigned long long>(connection));
}

ServerBackOff::Clock::time_point ServerBackOff::NextTry(uint64_t connection, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = outages_.find(connection);
    // A round that is overdue was not tried by anyone since it fell due (no
    // try reached the route search): the usual pause then.
    if (it == outages_.end() || it->second.next <= now)
        return now + kFirstPause;
    return it->second.next;
}

std::chrono::milliseconds ServerBackOff::PauseAfterFailure(uint64_t connection, Clock::time_point now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(NextTry(connection, now) - now);
}
