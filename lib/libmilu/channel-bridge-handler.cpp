// Turns a channel's readiness into a pipeline task on its executor.
#include "VazeAssert.h"
#include "VazeBootstrap.h"

namespace Vaze {

ChannelBridgeHandler::ChannelBridgeHandler(TaskManagement::TaskManager* task_manager,
                                           ChannelPipelineFactory* pipeline_factory,
                                           ChannelHandlerContextFactory* context_factory, Bootstrap* bootstrap)
    : task_manager_(task_manager),
      pipeline_factory_(pipeline_factory),
      context_factory_(context_factory),
      bootstrap_(bootstrap) {
    VAZE_ASSERT(task_manager != NULL, "Task manager must not null");
    VAZE_ASSERT(pipeline_factory != NULL, "Pipeline factory must not null");
    VAZE_ASSERT(context_factory != NULL, "Context factory must not null");
    VAZE_ASSERT(bootstrap != NULL, "Bootstrap must not null");
}

void ChannelBridgeHandler::Handle(EventLoop::EventLoop&, EventLoop::EventChannel& channel,
                                  const EventLoop::Timestamp&) {
    // Both factories run on the loop thread, so slow work in them delays the loop's other
    // channels. What they return is owned by the task created below.
    ChannelPipeline* pipeline = pipeline_factory_->GetPipeline(channel);
    VAZE_ASSERT(pipeline, "Pipeline factory must create pipeline");
    ChannelHandlerContext* context = context_factory_->GetContext(channel);
    VAZE_ASSERT(context, "Context factory must create pipeline");
    // The context gets plain pointers and owns none of these three. They are set before Start,
    // since an executor thread may begin the task at once.
    context->SetChannel(&channel);
    context->SetPipeline(pipeline);
    context->SetBootstrap(bootstrap_);
    LF_DEBUG(VAZE_COMPONENT, "Acquire channel %p, pipeline %p and context %p.\n", static_cast<void*>(&channel),
             static_cast<void*>(pipeline), static_cast<void*>(context));
    // The active operations are read now, on the loop thread, and copied into the task. A later
    // readiness, possible once a handler detaches the channel, therefore cannot change what this
    // run handles.
    task_manager_->Start(new ChannelExecutorTask(qor::SharedPointer<ChannelPipeline>(pipeline),
                                                 qor::SharedPointer<ChannelHandlerContext>(context),
                                                 channel.GetActiveOps()));
}

}  // namespace Vaze
