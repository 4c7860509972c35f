// The pipeline framework: a Bootstrap serves the channels of one event loop
// with executors. Each added channel is registered one-shot and gets its own
// task manager; every time the loop finds it ready, a fresh pipeline and
// context run as one task on the channel's executor, and the channel is
// re-armed when the task ends (or earlier, when a handler detaches it).
//
// Threads: the loop thread runs the bridge handlers and removal's shutdown
// step and takes no bootstrap lock. Other threads call AddChannel,
// RemoveChannel, AbortTask and GetTaskReports, serialised by the bootstrap's
// mutex. Lock order: the bootstrap's mutex, then a task manager's, then a
// task's or a context's. AddChannel and RemoveChannel wait for the loop
// thread while holding the mutex, so the loop must be running; RemoveChannel
// must not be called on the loop thread, and pipeline handlers must not call
// these four operations (a removal waits for running handlers).
//
// Ownership: the bootstrap owns the task managers of its channels, not the
// channels, executors or loop. A channel's handler (the bridge) owns the two
// factories given to AddChannel.
#ifndef VAZE_BOOTSTRAP_H
#define VAZE_BOOTSTRAP_H

#include <map>
#include <vector>

#include "EventLoop.h"
#include "TaskManagement.h"
#include "VazeChannel.h"
#include "qor_executor.h"
#include "qor_mutex.h"
#include "qor_shared_pointer.h"

namespace Vaze {

// Runs one pipeline with its context on an executor thread. Task id 0.
class ChannelExecutorTask : public TaskManagement::Task {
public:
    ChannelExecutorTask(const qor::SharedPointer<ChannelPipeline>& pipeline,
                        const qor::SharedPointer<ChannelHandlerContext>& context, int ready_ops);
    void RunTask() override;
    // Offers the context to a ChannelTaskFilter; other filters do nothing.
    void Abort(const TaskManagement::TaskFilter& filter) override;
    qor::SharedPointer<TaskManagement::TaskReport> Report(const TaskManagement::TaskFilter& filter) override;

    int GetReadyOps() const { return ready_ops; }

private:
    qor::SharedPointer<ChannelPipeline> pipeline;
    qor::SharedPointer<ChannelHandlerContext> context;
    int ready_ops;
    int abort_flag;
};

// The handler installed on every added channel: turns a readiness into a
// task. Runs on the loop thread.
class ChannelBridgeHandler : public EventLoop::EventHandler {
public:
    ChannelBridgeHandler(TaskManagement::TaskManager* task_manager, ChannelPipelineFactory* pipeline_factory,
                         ChannelHandlerContextFactory* context_factory, Bootstrap* bootstrap);
    void Handle(EventLoop::EventLoop& loop, EventLoop::EventChannel& channel,
                const EventLoop::Timestamp& now) override;

private:
    TaskManagement::TaskManager* task_manager_;
    qor::SharedPointer<ChannelPipelineFactory> pipeline_factory_;
    qor::SharedPointer<ChannelHandlerContextFactory> context_factory_;
    Bootstrap* bootstrap_;
};

class Bootstrap {
public:
    Bootstrap();
    // Deletes the task managers of channels still added (each waits for its
    // running tasks) without unregistering them. Destroy after the loop ended.
    ~Bootstrap();
    Bootstrap(const Bootstrap&) = delete;
    Bootstrap& operator=(const Bootstrap&) = delete;

    // The setters take no lock; call them before the loop runs.
    void SetEventLoop(EventLoop::EventLoop* event_loop);
    void SetDefaultExecutor(qor::Executor* executor);
    void SetGroupExecutor(int group, qor::Executor* executor);

    // Registers `channel` (group -1: the default executor). False, with the
    // factories left to the caller, when the channel is already added.
    bool AddChannel(EventLoop::EventChannel* channel, ChannelPipelineFactory* pipeline_factory,
                    ChannelHandlerContextFactory* context_factory, int group);
    // Unregisters the channel, offers its tasks to `filter`'s Abort, drops
    // its queued tasks and waits for its running ones. False if not added.
    bool RemoveChannel(EventLoop::EventChannel* channel, const ChannelTaskFilter& filter);
    // Offers every task of every channel to `filter`'s Abort; true.
    bool AbortTask(const ChannelTaskFilter& filter);
    // One entry per task whose context holds a report; an entry is empty
    // when the report is not a ChannelTaskReport.
    std::vector<qor::SharedPointer<ChannelTaskReport> > GetTaskReports(const ChannelTaskFilter& filter);
    // Runs the loop on the calling thread until it quits.
    void WaitForStop();

private:
    class ShutdownHandler;

    qor::ThreadMutex mutex_;
    qor::Executor* default_executor_;
    EventLoop::EventLoop* event_loop_;
    std::map<EventLoop::EventChannel*, TaskManagement::TaskManager*> channels_;
    std::map<int, qor::Executor*> groups_;
};

}  // namespace Vaze

#endif
