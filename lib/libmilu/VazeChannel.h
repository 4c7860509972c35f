// The pipeline framework's per-channel pieces: handlers and the pipeline
// that chains them, the context shared by the stages of one run, the
// factories that make a fresh pipeline and context for every readiness, and
// the report and filter types of abort and report walks.
//
// A pipeline and its context serve one readiness of one channel and run as
// one task on an executor thread; they die with that task.
#ifndef VAZE_CHANNEL_H
#define VAZE_CHANNEL_H

#include <condition_variable>
#include <mutex>
#include <vector>

#include "EventLoop.h"
#include "TaskManagement.h"
#include "qor_mutex.h"
#include "qor_shared_pointer.h"

namespace Vaze {

class Bootstrap;
class ChannelHandlerContext;

// One stage of a pipeline. Both operations do nothing by default.
class ChannelHandler {
public:
    virtual ~ChannelHandler() {}
    virtual void HandleRead(ChannelHandlerContext& context);
    virtual void HandleWrite(ChannelHandlerContext& context);
};

// An ordered list of handlers, owned: reads go first to last, writes last to
// first, and every handler is called.
class ChannelPipeline {
public:
    ChannelPipeline() {}
    explicit ChannelPipeline(ChannelHandler* handler);
    virtual ~ChannelPipeline();
    ChannelPipeline(const ChannelPipeline&) = delete;
    ChannelPipeline& operator=(const ChannelPipeline&) = delete;

    void AddLast(ChannelHandler* handler);
    void HandleRead(ChannelHandlerContext& context);
    void HandleWrite(ChannelHandlerContext& context);
    size_t Size() const { return handlers_.size(); }

private:
    std::vector<ChannelHandler*> handlers_;
};

class ChannelPipelineFactory {
public:
    virtual ~ChannelPipelineFactory() {}
    // A new pipeline for one readiness of `channel`; never null.
    virtual ChannelPipeline* GetPipeline(EventLoop::EventChannel& channel) = 0;
};

class ChannelHandlerContextFactory {
public:
    virtual ~ChannelHandlerContextFactory() {}
    // A new context for one readiness of `channel`; never null.
    virtual ChannelHandlerContext* GetContext(EventLoop::EventChannel& channel) = 0;
};

// Progress of one run; applications derive their own.
class ChannelTaskReport : public TaskManagement::TaskReport {};

// State shared by the stages of one run. Applications derive their own
// context with their per-run state.
//
// The abort flag lives in the running task; SetAbort may be called from any
// thread (an abort walk) while the run reads it through IsAborted and Sleep.
class ChannelHandlerContext {
public:
    ChannelHandlerContext();
    virtual ~ChannelHandlerContext() {}
    ChannelHandlerContext(const ChannelHandlerContext&) = delete;
    ChannelHandlerContext& operator=(const ChannelHandlerContext&) = delete;

    EventLoop::EventChannel* GetChannel() const { return channel; }
    void SetChannel(EventLoop::EventChannel* channel);
    ChannelPipeline* GetPipeline() const { return pipeline; }
    void SetPipeline(ChannelPipeline* pipeline);
    Bootstrap* GetBootstrap() const { return bootstrap; }
    void SetBootstrap(Bootstrap* bootstrap);

    void SetAbortFlag(int* flag) { abort_flag = flag; }
    int* GetAbortFlag();
    bool IsAborted() const;
    void SetAbort(bool abort);

    bool IsChannelDetached() const { return detached; }
    // Re-arms the channel at once, so that its next readiness starts another
    // task while this one still runs; this run will not re-arm it again.
    void DetachChannel();

    // Waits `milliseconds`, or less: false as soon as the run is aborted
    // (SetAbort wakes it). Below 10 ms returns true at once.
    bool Sleep(int milliseconds);

    // A handle to the current report (empty until one is set).
    virtual qor::SharedPointer<ChannelTaskReport> GetTaskReport() const;
    // Replaces the report, taking ownership.
    void SetTaskReport(ChannelTaskReport* report);

private:
    EventLoop::EventChannel* channel;
    ChannelPipeline* pipeline;
    Bootstrap* bootstrap;
    int* abort_flag;
    bool detached;
    qor::SharedPointer<ChannelTaskReport> report;
    mutable qor::ThreadMutex report_mutex;
    std::mutex abort_mutex;
    std::condition_variable abort_changed;
};

// Chooses the runs an abort or report walk concerns. The default aborts
// every run it is offered and reports each run's report.
class ChannelTaskFilter : public TaskManagement::TaskFilter {
public:
    virtual void Abort(ChannelHandlerContext& context) const;
    virtual qor::SharedPointer<ChannelTaskReport> Report(ChannelHandlerContext& context) const;
};

}  // namespace Vaze

#endif
