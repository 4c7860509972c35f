// One readiness of a channel, run through its pipeline on an executor thread.
#include "VazeAssert.h"
#include "VazeBootstrap.h"

namespace Vaze {

ChannelExecutorTask::ChannelExecutorTask(const qor::SharedPointer<ChannelPipeline>& pipeline,
                                         const qor::SharedPointer<ChannelHandlerContext>& context, int ready_ops)
    : TaskManagement::Task(0), pipeline(pipeline), context(context), ready_ops(ready_ops), abort_flag(0) {
    VAZE_ASSERT(this->pipeline, "Pipeline must not null");
    VAZE_ASSERT(this->context, "Context must not null");
    // The context points at a member of this task, so the flag must not be used through a context
    // that someone keeps longer than the task.
    this->context->SetAbortFlag(&abort_flag);
}

void ChannelExecutorTask::RunTask() {
    // The two bits are tested independently. With both set, the same pipeline and context serve
    // the read pass and then the write pass.
    if (ready_ops & EventLoop::kOpRead) {
        pipeline->HandleRead(*context);
    }
    if (ready_ops & EventLoop::kOpWrite) {
        pipeline->HandleWrite(*context);
    }
    EventLoop::EventChannel* channel = context->GetChannel();
    LF_DEBUG(VAZE_COMPONENT, "Release channel: %p, context: %p, pipeline: %p\n", static_cast<void*>(channel),
             static_cast<void*>(context.Get()), static_cast<void*>(pipeline.Get()));
    // Re-arming comes last, since the next task may start right after it. A detached run skips it,
    // as a second Update could arm the channel while a later run is still using it. The channel is
    // null when a context was never given one.
    if (!context->IsChannelDetached() && channel != nullptr) {
        LF_DEBUG(VAZE_COMPONENT, "Update channel: %p\n", static_cast<void*>(channel));
        channel->GetEventLoop()->Update(channel);
    }
}

void ChannelExecutorTask::Abort(const TaskManagement::TaskFilter& filter) {
    // The manager's walks pass the general filter type, so the channel filter has to be recovered
    // at run time.
    const ChannelTaskFilter* channel_filter = dynamic_cast<const ChannelTaskFilter*>(&filter);
    if (channel_filter != nullptr) {
        channel_filter->Abort(*context);
    }
}

qor::SharedPointer<TaskManagement::TaskReport> ChannelExecutorTask::Report(const TaskManagement::TaskFilter& filter) {
    const ChannelTaskFilter* channel_filter = dynamic_cast<const ChannelTaskFilter*>(&filter);
    if (channel_filter == nullptr) {
        return qor::SharedPointer<TaskManagement::TaskReport>();
    }
    return qor::SharedPointer<TaskManagement::TaskReport>(channel_filter->Report(*context));
}

}  // namespace Vaze
