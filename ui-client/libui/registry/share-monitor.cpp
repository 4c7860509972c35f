// The share monitor factory of the connections.
#include "share-monitor.h"

#include <utility>

namespace {

// What a connection gets before the program installs its real monitor (the
// desktop's share monitor lives above this library): a monitor that runs
// nothing, so starting, stopping and waiting are immediate.
class IdleShareMonitor : public ShareMonitor {
public:
    void startThread() override {}
    void stopThread() override {}
    void wait() override {}
    void wakeUp() override {}
    void forceStartThread() override {}
};

ShareMonitorFactory& Factory()
{
    static ShareMonitorFactory factory;
    return factory;
}

}  // namespace

void SetShareMonitorFactory(ShareMonitorFactory factory)
{
    Factory() = std::move(factory);
}

std::unique_ptr<ShareMonitor> MakeShareMonitor(ConnectionObj* connection)
{
    if (Factory())
        return Factory()(connection);
    return std::make_unique<IdleShareMonitor>();
}
