// The handler base's request step, shared by the upload and download
// handlers.
#include "handlers/EventHandler.h"

#include "Connection.h"
#include "ErrorCodes.h"
#include "Logger.h"
#include "ProtocolClient.h"

namespace {
// Gives a handler what it needs to reach the server for its job: the linked connection, a factory
// primed with session and folder ids, a filter context holding the session's lists, and a request
// that can be aborted. All of it is read from the job's EventContext, which must therefore be set
// first. AbortableRequest goes through JobConnection and sends nothing when that fails.
const char kLog[] = "worker_debug";
}

int EventHandler::JobConnection(Connection& connection)
{
    const EventContext& ctx = GetContext();
    if (ConnectionManager::getInstance()->get(ctx.GetConnectionId(), connection) < 0) {
        LF_ERROR(kLog, "Worker (%d): connection %llu is not linked.", GetWorkerId(), ctx.GetConnectionId());
        return ERR_SYSTEM;
    }
    return 0;
}

ProtocolFactory EventHandler::JobFactory() const
{
    const EventContext& ctx = GetContext();
    const Registry::Entry& entry = ctx.GetEntry();
    const ConnectionInfo& info = ctx.GetConnectionInfo();
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(info.version_info.build_number);
    factory.SetViewId(entry.view_id);
    factory.SetRootId(entry.node_id);
    factory.SetSession(info.session);
    return factory;
}

// The local watch is set in every case, but the three lists are optional: a null one is left out
// of the filter and is no error.
void EventHandler::AddSessionLists(FilterContext& filter) const
{
    EventContext& ctx = GetContext();
    filter.SetLocalWatch(ctx.GetLocalWatch());
    if (WhiteListCpp* white = ctx.GetWhiteList())
        filter.SetWhiteList(*white);
    if (BlackList2* black = ctx.GetBlackList())
        filter.SetBlackList(*black);
    if (ProfileSet* profiles = ctx.ServerBlackLists())
        filter.SetProfileSet(*profiles);
}

// A missing link gives ERR_SYSTEM before a client exists; otherwise the result of Request comes
// back unchanged.
int EventHandler::AbortableRequest(const PObject& request, PObject& reply, int timeout)
{
    EventContext& ctx = GetContext();
    Connection connection;
    if (JobConnection(connection) != 0)
        return ERR_SYSTEM;
    ProtocolClient client(&ctx.GetStream(), connection);
    // Received content waits in the working folder until it is complete and
    // checked; only then may it replace a user's file.
    client.SetReceiveLocation(ctx.GetWorkingDirectory());
    client.SetAbortFlag(GetAbortFlag());
    return client.Request(request, reply, timeout);
}
