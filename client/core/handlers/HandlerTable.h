// The main handler of each event kind and source: the one place that says
// which handler a pulled event gets. Kinds whose handlers this build does not
// have yet get a PendingHandler, which finishes the event with a log line
// naming the handler it stands in for.
#ifndef LOFTRA_CORE_HANDLER_TABLE_H
#define LOFTRA_CORE_HANDLER_TABLE_H

#include "ConnectionInfo.h"
#include "EventBase.h"
#include "handlers/EventHandler.h"

// Stands in for a handler that is not part of this build: finishes the
// event (error 0, action done).
class PendingHandler : public EventHandler {
public:
    explicit PendingHandler(const char* name) : name_(name) {}
    EventHandler* Clone() override;
    int Handle() override;
    const char* GetName() const { return name_; }

private:
    const char* name_;
};

namespace HandlerTable {

// Servers up to this build get downloads by the old-server handler.
const int kOldServerBuild = 3111;

// The main handler for `event`, made new; null for a kind without a handler
// (a broken invariant the caller reports).
EventHandler* MakeMainHandler(const EventHandle& event, const ConnectionInfo& info);

// The name of the handler the table chooses (for logs and tests); null as
// above.
const char* MainHandlerName(const EventHandle& event, const ConnectionInfo& info);

}  // namespace HandlerTable

#endif  // LOFTRA_CORE_HANDLER_TABLE_H
