// Running the engine's queued events on the worker pools.
#include "EventScheduler.h"

#include <mutex>

#include "EventDispatcher.h"
#include "EventManager.h"
#include "Logger.h"
#include "SyncerEventManager.h"

namespace {

const char* const kComponent = "event_scheduler_debug";

// The event manager keeps one aborter for the life of the process; schedulers
// come and go with links. This one forwards to the current scheduler and
// holds its lock over the call, so a scheduler being deleted is never used.
class AborterForward : public WorkerAborter {
public:
    void Set(WorkerAborter* target)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        target_ = target;
    }
    void Clear(WorkerAborter* target)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (target_ == target)
            target_ = nullptr;
    }
    void AbortWorker(uint64_t session, const ustring& path, int reason) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (target_ != nullptr)
            target_->AbortWorker(session, path, reason);
    }

private:
    std::mutex mutex_;
    WorkerAborter* target_ = nullptr;
};

AborterForward& Forward()
{
    static AborterForward* forward = new AborterForward();
    return *forward;
}

}  // namespace

// Posted with every pause and stop: a loop that had not started yet when
// the quit came still ends at its first pass.
class EventScheduler::QuitUnlessRunning : public EventLoop::EventHandler {
public:
    explicit QuitUnlessRunning(EventScheduler* scheduler) : scheduler_(scheduler) {}
    void Handle(EventLoop::EventLoop& loop, EventLoop::EventChannel&, const EventLoop::Timestamp&) override
    {
        if (scheduler_->GetState() != RUNNING)
            loop.Quit(0);
    }

private:
    EventScheduler* scheduler_;
};

EventScheduler::EventScheduler(unsigned long worker_count)
    : file_executor_(static_cast<int>(worker_count)), syncer_executor_(kSyncerWorkers)
{
    SetState(STOPPED);
    // Set before any pool can be added, which needs the loop.
    bootstrap_.SetEventLoop(&event_loop_);
    bootstrap_.SetDefaultExecutor(&file_executor_);
    bootstrap_.SetGroupExecutor(kSyncerGroup, &syncer_executor_);
    Forward().Set(this);
    EventManager::getInstance()->SetEventScheduler(&Forward());
}

EventScheduler::~EventScheduler() { Forward().Clear(this); }

void EventScheduler::QuitLoop()
{
    event_loop_.Quit(0);
    event_loop_.RunInLoop(new QuitUnlessRunning(this));
}

int EventScheduler::Pause()
{
    qor::LockGuard guard(lock_);
    SetState(PAUSED);
    QuitLoop();
    return 0;
}

int EventScheduler::Resume()
{
    qor::LockGuard guard(lock_);
    SetState(RUNNING);
    return 0;
}

int EventScheduler::Stop()
{
    qor::LockGuard guard(lock_);
    SetState(STOPPED);
    QuitLoop();
    return 0;
}

int EventScheduler::SetAbort(bool abort)
{
    qor::LockGuard guard(lock_);
    return Task::SetAbort(abort);
}

void EventScheduler::DoTask()
{
    LF_INFO(kComponent, "EventScheduler (%d) is up.", GetId());
    file_executor_.Start();
    syncer_executor_.Start();
    delayed_redo_.Start();
    while (true) {
        const int state = GetState();
        if (state == STOPPED)
            break;
        if (state == PAUSED) {
            ForceSleep(1);
            continue;
        }
        bootstrap_.WaitForStop();
    }
    file_executor_.Stop();
    syncer_executor_.Stop();
    // No job runs any more: put back what still waits for its retry.
    delayed_redo_.Stop();
    LF_INFO(kComponent, "EventScheduler (%d) is down.", GetId());
}

void EventScheduler::AddSessionSyncProcess(unsigned long long session)
{
    LF_INFO(kComponent, "Add session sync process: %llu.", session);
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(session);
    qor::LockGuard guard(lock_);
    ClientPipelineFactory* pipelines = new ClientPipelineFactory();
    ClientHandlerContextFactory* contexts = new ClientHandlerContextFactory(&jobs_, &delayed_redo_);
    if (!bootstrap_.AddChannel(pool, pipelines, contexts, kFileGroup)) {
        delete pipelines;
        delete contexts;
    }
}

void EventScheduler::RemoveSessionSyncProcess(unsigned long long session)
{
    LF_INFO(kComponent, "Remove session sync process: %llu.", session);
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(session);
    AbortFilter filter;
    filter.SetReason(AbortFilter::REASON_SESSION_PAUSED);
    qor::LockGuard guard(lock_);
    bootstrap_.RemoveChannel(pool, filter);
    // The pool may be deleted once it is detached; nothing may still wait
    // to be put back into it.
    delayed_redo_.Flush(pool);
}

void EventScheduler::AddSessionBackgroundProcess(unsigned long long session)
{
    LF_INFO(kComponent, "Add session background process: %llu.", session);
    SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(session);
    qor::LockGuard guard(lock_);
    ClientPipelineFactory* pipelines = new ClientPipelineFactory();
    ClientHandlerContextFactory* contexts = new ClientHandlerContextFactory(&jobs_, &delayed_redo_);
    if (!bootstrap_.AddChannel(pool, pipelines, contexts, kSyncerGroup)) {
        delete pipelines;
        delete contexts;
    }
}

void EventScheduler::RemoveSessionBackgroundProcess(unsigned long long session)
{
    LF_INFO(kComponent, "Remove session background process: %llu.", session);
    SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(session);
    Vaze::ChannelTaskFilter filter;
    qor::LockGuard guard(lock_);
    bootstrap_.RemoveChannel(pool, filter);
    delayed_redo_.Flush(pool);
}

void EventScheduler::AbortWorker(const AbortFilter& filter)
{
    jobs_.ForEach([&filter](EventContext& context) { filter.Abort(context); });
}

void EventScheduler::AbortWorker(uint64_t session, const ustring& path, int reason)
{
    AbortFilter filter;
    filter.SetSession(session);
    filter.SetPath(path);
    filter.SetReason(static_cast<AbortFilter::Reason>(reason));
    AbortWorker(filter);
}

std::vector<qor::SharedPointer<WorkerStatus> > EventScheduler::GetWorkingStatus()
{
    AbortFilter filter;
    std::vector<qor::SharedPointer<WorkerStatus> > out;
    jobs_.ForEach([&filter, &out](EventContext& context) {
        qor::SharedPointer<Vaze::ChannelTaskReport> report = filter.Report(context);
        out.push_back(qor::DynamicPointerCast<WorkerStatus>(report));
    });
    return out;
}
