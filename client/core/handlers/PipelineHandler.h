// PipelineHandler: runs one job's chain of handlers on its context: the main
// handlers in order, stopping at the first error, then every finally handler
// (the error step, then the notify step). The first error of the job is the
// one kept. Owns every handler given to it.
#ifndef LOFTRA_CORE_PIPELINE_HANDLER_H
#define LOFTRA_CORE_PIPELINE_HANDLER_H

#include <vector>

#include "VazeChannel.h"
#include "handlers/EventHandler.h"

class PipelineHandler : public Vaze::ChannelHandler {
public:
    PipelineHandler() = default;
    ~PipelineHandler() override;
    PipelineHandler(const PipelineHandler&) = delete;
    PipelineHandler& operator=(const PipelineHandler&) = delete;

    void AddHandler(EventHandler* handler) { handlers_.push_back(handler); }
    void AddFinallyHandler(EventHandler* handler) { finally_handlers_.push_back(handler); }
    const std::vector<EventHandler*>& GetHandlers() const { return handlers_; }
    const std::vector<EventHandler*>& GetFinallyHandlers() const { return finally_handlers_; }

    // The context is always an EventContext.
    void HandleRead(Vaze::ChannelHandlerContext& context) override;

    // Runs `handlers` on `context`: all of them when `all`, else up to the
    // first that leaves an error.
    static void CallingHandlers(const std::vector<EventHandler*>& handlers, EventContext& context, bool all);

private:
    std::vector<EventHandler*> handlers_;
    std::vector<EventHandler*> finally_handlers_;
};

#endif  // LOFTRA_CORE_PIPELINE_HANDLER_H
