// The bootstrap: channels of one loop served by executors.
#include "VazeAssert.h"
#include "VazeBootstrap.h"

namespace Vaze {

// Removal's step on the loop thread: after it, no task of the channel runs
// and the loop no longer watches the channel.
class Bootstrap::ShutdownHandler : public EventLoop::EventHandler {
public:
    // The promise is copied here while the caller keeps its own; both copies refer to one result,
    // so setting ours completes the caller's future.
    ShutdownHandler(EventLoop::EventChannel* channel, TaskManagement::TaskManager* task_manager,
                    const ChannelTaskFilter& filter, const qor::Promise<bool>& done)
        : channel_(channel), task_manager_(task_manager), filter_(filter), done_(done) {}
    void Handle(EventLoop::EventLoop& loop, EventLoop::EventChannel&, const EventLoop::Timestamp&) override {
        // Comes first, so that the loop starts no further task for this channel while the manager
        // is being taken down.
        loop.Unregister(channel_);
        // The abort precedes Shutdown, which waits for running tasks: a run in the middle of a
        // long Sleep would otherwise hold the loop thread for the rest of its pause.
        task_manager_->Abort(filter_);
        task_manager_->Shutdown();
        delete task_manager_;
        // The bridge handler still points to the manager just deleted, so it must not stay
        // installed on the channel.
        channel_->SetHandler(nullptr);
        // Must stay last: it releases RemoveChannel, whose caller may then destroy the channel and
        // the filter.
        done_.Set(true);
    }

private:
    EventLoop::EventChannel* channel_;
    TaskManagement::TaskManager* task_manager_;
    const ChannelTaskFilter& filter_;  // the caller waits for us
    qor::Promise<bool> done_;
};

Bootstrap::Bootstrap() : default_executor_(nullptr), event_loop_(nullptr) {}

Bootstrap::~Bootstrap() {
    for (auto& entry : channels_) {
        delete entry.second;
    }
    channels_.clear();
}

void Bootstrap::SetEventLoop(EventLoop::EventLoop* event_loop) {
    VAZE_ASSERT(event_loop != NULL, "Can't set null event loop");
    event_loop_ = event_loop;
}

void Bootstrap::SetDefaultExecutor(qor::Executor* executor) {
    VAZE_ASSERT(executor != NULL, "Can't set null default executor");
    default_executor_ = executor;
}

void Bootstrap::SetGroupExecutor(int group, qor::Executor* executor) {
    VAZE_ASSERT(executor != NULL, "Can't set null group executor to group %d", group);
    // Replaces an earlier executor of the same group. Channels already added keep the one their
    // task manager was built with.
    groups_[group] = executor;
}

bool Bootstrap::AddChannel(EventLoop::EventChannel* channel, ChannelPipelineFactory* pipeline_factory,
                           ChannelHandlerContextFactory* context_factory, int group) {
    qor::LockGuard guard(mutex_);
    LF_DEBUG(VAZE_COMPONENT, "Add Channel: %p\n", static_cast<void*>(channel));
    VAZE_ASSERT(channel != NULL, "Can't add null channel");
    VAZE_ASSERT(pipeline_factory != NULL, "Can't add null pipeline factory");
    VAZE_ASSERT(context_factory != NULL, "Can't add null context factory");
    // Tested before anything is built, so a refused call leaves the existing bridge and manager as
    // they were.
    if (channels_.count(channel) != 0) {
        LF_ERROR(VAZE_COMPONENT, "Channel %p is already added.\n", static_cast<void*>(channel));
        return false;
    }
    qor::Executor* executor = default_executor_;
    // Group -1 goes straight to the default executor without a lookup. An unknown group ends the
    // process; it does not fall back to the default.
    if (group != -1) {
        auto it = groups_.find(group);
        if (it == groups_.end()) {
            LF_EMERG(VAZE_COMPONENT, "Fail termiation, message: 'Can't find group executor %d for channel %p.\n'.\n",
                     group, static_cast<void*>(channel));
            std::abort();
        }
        executor = it->second;
    }
    TaskManagement::TaskManager* task_manager = new TaskManagement::TaskManager(executor);
    channels_[channel] = task_manager;
    // The handler is in place before the registration below, because the loop may find the channel
    // ready as soon as it knows it.
    channel->SetHandler(new ChannelBridgeHandler(task_manager, pipeline_factory, context_factory, this));
    // Adds to the channel's own interest: kOpRead becomes kOpRead | kOpOneShot. Without the extra
    // bit, unread data would keep starting tasks while one is already running.
    channel->SetInterestOps(channel->GetInterestOps() | EventLoop::kOpOneShot);
    event_loop_->RegisterSync(channel);
    return true;
}

bool Bootstrap::RemoveChannel(EventLoop::EventChannel* channel, const ChannelTaskFilter& filter) {
    qor::LockGuard guard(mutex_);
    LF_DEBUG(VAZE_COMPONENT, "Remove Channel: %p\n", static_cast<void*>(channel));
    VAZE_ASSERT(channel != NULL, "Can't remove null channel");
    auto it = channels_.find(channel);
    if (it == channels_.end()) {
        LF_ERROR(VAZE_COMPONENT, "Failed to find channel %p to remove.\n", static_cast<void*>(channel));
        return false;
    }
    TaskManagement::TaskManager* task_manager = it->second;
    // The loop step deletes the manager, so its entry goes first; otherwise a later walk or the
    // destructor would use a dead pointer.
    channels_.erase(it);
    qor::Promise<bool> done;
    event_loop_->RunInLoop(new ShutdownHandler(channel, task_manager, filter, done));
    // Blocks until the loop step is over, which also keeps the filter reference held by the
    // handler valid.
    done.GetFuture().Get();
    return true;
}

bool Bootstrap::AbortTask(const ChannelTaskFilter& filter) {
    // Removal takes the same mutex, so no manager can be deleted during the walk.
    qor::LockGuard guard(mutex_);
    for (auto& entry : channels_) {
        entry.second->Abort(filter);
    }
    return true;
}

std::vector<qor::SharedPointer<ChannelTaskReport> > Bootstrap::GetTaskReports(const ChannelTaskFilter& filter) {
    std::vector<qor::SharedPointer<ChannelTaskReport> > result;
    qor::LockGuard guard(mutex_);
    for (auto& entry : channels_) {
        for (const qor::SharedPointer<TaskManagement::TaskReport>& report : entry.second->Report(filter)) {
            result.push_back(qor::DynamicPointerCast<ChannelTaskReport>(report));
        }
    }
    return result;
}

void Bootstrap::WaitForStop() {
    if (event_loop_ == nullptr) {
        LF_ERROR(VAZE_COMPONENT, "No avaliable event loop. Please provide one.\n");
        return;
    }
    // One group executor is enough to pass, even without a default.
    if (default_executor_ == nullptr && groups_.empty()) {
        LF_ERROR(VAZE_COMPONENT, "No avaliable executor. Please provide default or group one.");
        return;
    }
    event_loop_->Loop();
}

}  // namespace Vaze
