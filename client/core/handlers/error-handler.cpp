// The error step of every job.
#include "ErrorHandler.h"

#include <chrono>
#include <vector>

#include "CustomEventChannel.h"
#include "DelayedRedo.h"
#include "ErrorCodes.h"
#include "EventSystem.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "FileStatusTracker.h"
#include "Logger.h"
#include "ServerBackOff.h"
#include "UI_IPC.h"
#include "ui-notification/UINotification.h"

namespace {
// Settles what becomes of a job's event after a step has ended: retried now, retried later or
// finished. An action already chosen is carried out as it stands; otherwise the error code is
// looked up in a table and reported to the UI. A server file change that cannot be applied may be
// stored in the event database and finished in the queue, with a fresh event scheduled to try it
// again. The callback, if there is one, runs last.
const char* const kComponent = "worker_debug";
}

// SetAside uses kRedoDelayMsec directly while RedoEventLater asks ServerBackOff, so changing just
// one of the two constants stops the build.
static_assert(std::chrono::milliseconds(pipeline::ErrorHandler::kRedoDelayMsec) == ServerBackOff::kFirstPause,
              "an outage's first pause is the error table's retry pause");

namespace pipeline {

ErrorHandler::ErrorHandler() : notify_abort_flag_(0) {}

// The caller owns the returned object. The abort flag is copied by value, so raising it later on
// one handler does not reach the other. A handler without a context can be cloned too.
EventHandler* ErrorHandler::Clone()
{
    ErrorHandler* copy = new ErrorHandler();
    copy->error_table_ = error_table_;
    copy->notify_abort_flag_ = notify_abort_flag_;
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int ErrorHandler::Handle()
{
    EventContext::ErrorAction action = GetErrorAction();
    if (action == DaemonErrorHandler::ERROR_ACTION_NONE) {
        const int code = GetError();
        action = HandleError(code);
        // HandleError must run before SetAside: it looks for a stored row to decide whether a full
        // disk is still news to the user. Storing the row first would silence even the first
        // report. Once the change is stored, the queued event can be finished, because the row now
        // stands for it.
        if (ShouldSetAside(code, action) && SetAside(code))
            action = DaemonErrorHandler::ERROR_ACTION_DONE;
        SetErrorAction(action);
    }
    switch (action) {
    case DaemonErrorHandler::ERROR_ACTION_REDO_NOW:
        RedoEvent();
        break;
    case DaemonErrorHandler::ERROR_ACTION_REDO_LATER:
        RedoEventLater();
        break;
    case DaemonErrorHandler::ERROR_ACTION_DONE:
        DoneEvent();
        break;
    // Other actions leave the event's channel alone; just the callback still runs.
    default:
        break;
    }
    HandleErrorCallback();
    return 0;
}

EventContext::ErrorAction ErrorHandler::HandleError(int code)
{
    LF_INFO(kComponent, "Worker (%d): Handle error: %s.", GetWorkerId(), GetErrorString(code));
    error_table_.SetTaskId(GetWorkerId());
    DaemonErrorHandler::ErrorType type = DaemonErrorHandler::ERROR_TYPE_NONE;
    DaemonErrorHandler::ErrorAction action = DaemonErrorHandler::ERROR_ACTION_REDO_LATER;
    // A code the table does not know is retried later and has no type, so ReportErorrToUI stays
    // silent about it. Both values are set again here because the failed lookup was handed them to
    // write to.
    if (!error_table_.GetErrorDetail(code, type, action)) {
        type = DaemonErrorHandler::ERROR_TYPE_NONE;
        action = DaemonErrorHandler::ERROR_ACTION_REDO_LATER;
    }
    EventContext& context = GetContext();
    // These notifications depend on the code alone and come in addition to the report chosen by
    // error type below.
    if (code == ERR_READ_ONLY || code == ERR_NO_ACCESS)
        SetUINotification(new UINotify::ReadOnlyNotification(context.GetEvent(), context.GetLocalWatch()));
    else if (code == ERR_NO_ACCESS_PERMISSION)
        SetUINotification(new UINotify::NoAccessNotification(context.GetEvent(), context.GetLocalWatch()));
    // A change set aside for want of local space is retried until it fits:
    // the user hears of it when it is first set aside, not at every try.
    if (code != ERR_LOCAL_DISK_FULL || !IsSetAside())
        ReportErorrToUI(code, type);
    return action;
}

// A missing database or a failed query counts as not set aside, so in doubt the user is told once
// more rather than not at all.
bool ErrorHandler::IsSetAside() const
{
    if (context_ == nullptr || context_->GetEventDatabase() == nullptr)
        return false;
    std::vector<FilteredEvent> rows;
    return context_->GetEventDatabase()->getServerFilteredEvent(FilteredEvent::FILTER_SET_ASIDE, context_->GetPath(), 0,
                                                                rows) >= 0 &&
           !rows.empty();
}

// Limited to negative codes on file events that came from the server. The type group test is also
// what makes the cast to FileEvent in SetAside valid, so SetAside must not be called without it.
bool ErrorHandler::ShouldSetAside(int code, EventContext::ErrorAction action) const
{
    if (context_ == nullptr)
        return false;
    const EventHandle& event = context_->GetEvent();
    if (code >= 0 || !event || !event.IsServerEvent() ||
        event.GetTypeGroup() != EventSystem::EventTrait<FileEvent>::type_id)
        return false;
    // A server file that does not fit on the disk waits like one that may
    // not be written, so that the changes after it still come down.
    return code == ERR_FILE_LOCKED || code == ERR_LOCAL_DISK_FULL || action == DaemonErrorHandler::ERROR_ACTION_DONE;
}

// Returns true as soon as the row is stored, even if the early retry cannot be scheduled: the row
// alone keeps the change. False means nothing was stored.
bool ErrorHandler::SetAside(int code)
{
    EventContext& context = GetContext();
    const EventHandle& event = context.GetEvent();
    const FilteredEvent row = FileEventDB::ToFilteredEvent(*static_cast<const FileEvent*>(event.GetEvent()),
                                                           FilteredEvent::FILTER_SET_ASIDE);
    FileEventDB* db = context.GetEventDatabase();
    if (db == nullptr || db->setServerFilteredEvent(row) < 0) {
        LF_ERROR(kComponent, "Worker (%d): Failed to set aside the server change of '%s'; it waits in the queue.",
                 GetWorkerId(), context.GetPath().c_str());
        return false;
    }
    LF_WARNING(kComponent, "Worker (%d): Server change of '%s' set aside (%s); it is tried again later.", GetWorkerId(),
               context.GetPath().c_str(), GetErrorString(code));
    DelayedRedo* delayed = context.GetDelayedRedo();
    // The retry is a new event built from the row, since Handle finishes the original one right
    // after this returns true.
    if (delayed == nullptr ||
        !delayed->SchedulePush(FileEventDB::ToEvent(row, event.GetSession()), std::chrono::milliseconds(kRedoDelayMsec)))
        LF_WARNING(kComponent, "Worker (%d): The change of '%s' is tried again at the session's next start.",
                   GetWorkerId(), context.GetPath().c_str());
    return true;
}

int ErrorHandler::DoneEvent()
{
    const EventHandle& event = GetContext().GetEvent();
    CustomEventChannel* pool = event.GetEventChannel();
    // An event without a channel has nowhere to be finished, so it is treated like a refusal by
    // the channel.
    if (pool == nullptr || !pool->DoneEvent(event)) {
        LF_ERROR(kComponent, "Worker (%d): Failed to done event %llu", GetWorkerId(),
                 static_cast<unsigned long long>(event.GetId()));
        return -1;
    }
    LF_DEBUG(kComponent, "Worker (%d): Processing event '%s' is done.", GetWorkerId(),
             GetContext().GetPath().c_str());
    return 0;
}

// Gives the event back to its channel without any pause; RedoEventLater also uses it when the
// event cannot be parked.
void ErrorHandler::RedoEvent()
{
    const EventHandle& event = GetContext().GetEvent();
    CustomEventChannel* pool = event.GetEventChannel();
    if (pool == nullptr || !pool->RedoEvent(event))
        LF_ERROR(kComponent, "Worker (%d): Failed to done event %llu", GetWorkerId(),
                 static_cast<unsigned long long>(event.GetId()));
}

// Prefers to park the event in DelayedRedo, which frees this worker during the pause. If that is
// not possible or Schedule refuses, the event goes back to its channel and the job itself waits.
void ErrorHandler::RedoEventLater()
{
    EventContext& context = GetContext();
    DelayedRedo* delayed = context.GetDelayedRedo();
    // 3 s, or while the session's server cannot be reached, until the next
    // round of tries of its outage.
    const std::chrono::milliseconds pause = ServerBackOff::Instance().PauseAfterFailure(context.GetEntry().conn_id);
    // An aborted job (its session paused, its path superseded) goes back at
    // once: the pause would serve nothing.
    const bool file_event = context.GetEvent().GetTypeGroup() == EventSystem::EventTrait<FileEvent>::type_id;
    if (delayed != nullptr && file_event && !context.IsAborted() && context.GetEvent().GetEventChannel() != nullptr &&
        delayed->Schedule(context.GetEvent(), pause))
        return;
    // Syncer events keep their pool until the job ends, so that a session's
    // syncer events stay in order; they wait out the pause here.
    RedoEvent();
    // The pause is counted in milliseconds, so 3 s gives 3000. The event is handed back before the
    // wait, not after it.
    context.Sleep(static_cast<int>(pause.count()));
}

// Runs after the action, so the event may already be finished or back in its channel. When
// RedoEventLater had to wait in the job, the callback comes after that wait.
void ErrorHandler::HandleErrorCallback()
{
    ErrorCallback* callback = GetErrorCallback();
    if (callback != nullptr)
        callback->Exec(GetContext());
}

void ErrorHandler::ReportErorrToUI(int code, DaemonErrorHandler::ErrorType type)
{
    EventContext& context = GetContext();
    const Registry::Entry& entry = context.GetEntry();
    switch (type) {
    case DaemonErrorHandler::ERROR_TYPE_FILE_LOCKED: {
        const EventHandle& event = context.GetEvent();
        // The cast below holds for file events only; a lock error on another kind of event is not
        // reported.
        if (!event || event.GetTypeGroup() != EventSystem::EventTrait<FileEvent>::type_id)
            break;
        const FileEvent& file = *static_cast<const FileEvent*>(event.GetEvent());
        Event record;
        record.path = context.GetPath();
        record.session_id = event.GetSession();
        // Regular files become 0 and symbolic links 2; whatever is neither, such as a directory,
        // becomes 1.
        record.file_type = file.IsRegularFile() ? 0 : (file.IsSymbolicLink() ? 2 : 1);
        UI_IPC::ReportFileLockedEventToUI(record, code, &notify_abort_flag_);
        break;
    }
    case DaemonErrorHandler::ERROR_TYPE_CONNECTION:
        UI_IPC::ReportConnectionErrorToUI(entry.conn_id, entry.sess_id, code, &notify_abort_flag_);
        break;
    case DaemonErrorHandler::ERROR_TYPE_SESSION:
        UI_IPC::ReportSessionErrorToUI(entry.conn_id, entry.sess_id, code, &notify_abort_flag_);
        break;
    // Types without a case here, ERROR_TYPE_NONE among them, produce no report.
    default:
        break;
    }
}

}  // namespace pipeline
