// Pipelines of channel handlers.
#include "VazeAssert.h"
#include "VazeChannel.h"

namespace Vaze {

// Empty bodies let a stage override just the direction it handles; the pipeline calls it in both.
void ChannelHandler::HandleRead(ChannelHandlerContext&) {}
void ChannelHandler::HandleWrite(ChannelHandlerContext&) {}

// Goes through AddLast, so a null handler is fatal here too.
ChannelPipeline::ChannelPipeline(ChannelHandler* handler) { AddLast(handler); }

ChannelPipeline::~ChannelPipeline() {
    for (ChannelHandler* handler : handlers_) {
        delete handler;
    }
}

void ChannelPipeline::AddLast(ChannelHandler* handler) {
    VAZE_ASSERT(handler != NULL, "Can't use null handler");
    // The pipeline deletes the handler in its destructor, so one handler must not be added twice.
    handlers_.push_back(handler);
}

void ChannelPipeline::HandleRead(ChannelHandlerContext& context) {
    for (ChannelHandler* handler : handlers_) {
        handler->HandleRead(context);
    }
}

void ChannelPipeline::HandleWrite(ChannelHandlerContext& context) {
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
        (*it)->HandleWrite(context);
    }
}

}  // namespace Vaze
