// The share monitor factory of the connections.
#include "share-monitor.h"

#include <utility>

#include "share-monitor-thread.h"

namespace {

// Built on the first call, so it is ready whatever the order in which statics are initialised, and
// empty until SetShareMonitorFactory fills it.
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
    return std::make_unique<ShareMonitorThread>(connection);
}
