// The per-run context of a pipeline, and the default task filter.
#include <chrono>

#include "VazeAssert.h"
#include "VazeChannel.h"

namespace Vaze {

ChannelHandlerContext::ChannelHandlerContext()
    : channel(nullptr), pipeline(nullptr), bootstrap(nullptr), abort_flag(nullptr), detached(false) {}

void ChannelHandlerContext::SetChannel(EventLoop::EventChannel* channel) {
    VAZE_ASSERT(channel != NULL, "Can't set null channel");
    this->channel = channel;
}

void ChannelHandlerContext::SetPipeline(ChannelPipeline* pipeline) {
    VAZE_ASSERT(pipeline != NULL, "Can't set null pipeline");
    this->pipeline = pipeline;
}

void ChannelHandlerContext::SetBootstrap(Bootstrap* bootstrap) {
    VAZE_ASSERT(bootstrap != NULL, "Can't set null bootstrap");
    this->bootstrap = bootstrap;
}

int* ChannelHandlerContext::GetAbortFlag() {
    VAZE_ASSERT(this->abort_flag != NULL, "Can't get null abort flag");
    return abort_flag;
}

// The flag is written by abort walks on other threads while the run reads
// it; atomic accesses keep that a defined (lock-free) exchange.
bool ChannelHandlerContext::IsAborted() const {
    return abort_flag != nullptr && __atomic_load_n(abort_flag, __ATOMIC_ACQUIRE) != 0;
}

void ChannelHandlerContext::SetAbort(bool abort) {
    VAZE_ASSERT(this->abort_flag != NULL, "Can't set abort to null abort flag");
    // Stored under the sleepers' lock, so that a Sleep between its test of
    // the flag and its wait cannot miss the change.
    std::lock_guard<std::mutex> lock(abort_mutex);
    __atomic_store_n(abort_flag, abort ? 1 : 0, __ATOMIC_RELEASE);
    abort_changed.notify_all();
}

void ChannelHandlerContext::DetachChannel() {
    detached = true;
    if (channel != nullptr && channel->GetEventLoop() != nullptr) {
        channel->GetEventLoop()->Update(channel);
    }
}

bool ChannelHandlerContext::Sleep(int milliseconds) {
    if (milliseconds < 10) {
        return true;
    }
    // One wait on the abort itself: retry pauses of a session whose server
    // is down would otherwise wake the process a hundred times a second.
    std::unique_lock<std::mutex> lock(abort_mutex);
    return !abort_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return IsAborted(); });
}

qor::SharedPointer<ChannelTaskReport> ChannelHandlerContext::GetTaskReport() const {
    qor::LockGuard guard(report_mutex);
    return report;
}

void ChannelHandlerContext::SetTaskReport(ChannelTaskReport* new_report) {
    qor::SharedPointer<ChannelTaskReport> replacement(new_report);
    qor::LockGuard guard(report_mutex);
    report.Swap(replacement);
    // The old report goes when `replacement` does, after the lock is released
    // (if no one else holds it).
}

void ChannelTaskFilter::Abort(ChannelHandlerContext& context) const { context.SetAbort(true); }

qor::SharedPointer<ChannelTaskReport> ChannelTaskFilter::Report(ChannelHandlerContext& context) const {
    return context.GetTaskReport();
}

}  // namespace Vaze
