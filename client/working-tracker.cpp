// Working tracker: aborted tree events become worker aborts.
#include "WorkingTracker.h"

#include "Logger.h"

namespace {
// Update drops every notification except Aborted and hands the session and path of the rest to the
// WorkerAborter last stored by SetEventScheduler.
const char* const kComponent = "working_tracker_debug";
}

void WorkingTracker::SetEventScheduler(WorkerAborter* scheduler)
{
    LF_ASSERT(kComponent, scheduler != NULL, "scheduler can't be null");
    scheduler_.store(scheduler);
}

void WorkingTracker::Update(const LFEvent::EventTree& tree, LFEvent::EventTreeNotification code,
                            const LFEvent::Event& event)
{
    if (Logger::Admits(Logger::LV_DEBUG, kComponent))
        LF_DEBUG(kComponent, "Receive notification: %d - %s", static_cast<int>(code), event.ToString().c_str());
    if (code != LFEvent::Aborted)
        return;
    const unsigned long long session = tree.GetSessionId();
    LF_INFO(kComponent, "Abort worker on session %llu, path '%s'.", session, event.GetPath().c_str());
    // Loaded once, so the null test and the call use the same pointer even if SetEventScheduler
    // stores another in between; while it is null, the abort is only logged.
    WorkerAborter* scheduler = scheduler_.load();
    if (scheduler != nullptr)
        scheduler->AbortWorker(session, ustring(event.GetPath()), WorkerAborter::kReasonPathSuperseded);
}
