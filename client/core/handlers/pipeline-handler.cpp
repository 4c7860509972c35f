// Running one job's chain.
#include "PipelineHandler.h"

// Runs one job's handlers against its context and owns them, deleting both lists at the end. The
// main list stops at the first error, the finally list runs through regardless, and the context is
// delisted last.
PipelineHandler::~PipelineHandler()
{
    for (EventHandler* handler : handlers_)
        delete handler;
    for (EventHandler* handler : finally_handlers_)
        delete handler;
}

void PipelineHandler::HandleRead(Vaze::ChannelHandlerContext& base)
{
    EventContext& context = static_cast<EventContext&>(base);
    CallingHandlers(handlers_, context, false);
    CallingHandlers(finally_handlers_, context, true);
    // The job's event is settled: abort walks have nothing left to stop.
    context.Delist();
}

void PipelineHandler::CallingHandlers(const std::vector<EventHandler*>& handlers, EventContext& context, bool all)
{
    for (EventHandler* handler : handlers) {
        handler->SetContext(context);
        if (!handler->FilterEvent())
            continue;
        const int result = handler->Handle();
        // The first error stays: after a 5, a later 7 changes nothing.
        if (result != 0 && context.GetError() == 0)
            context.SetError(result);
        if (!all && context.GetError() != 0)
            return;
    }
}
