// Pulling, binding and dispatching one event.
#include "EventDispatcher.h"

#include <cstdlib>
#include <memory>

#include "ConfinedPath.h"
#include "ConnectionLookup.h"
#include "CustomEventChannel.h"
#include "EventSystem.h"
#include "FileEvent.h"
#include "FileStatusTracker.h"
#include "Logger.h"
#include "UserEvent.h"
#include "filters/PreliminaryFilter.h"
#include "handlers/ErrorHandler.h"
#include "handlers/HandlerTable.h"
#include "handlers/PipelineHandler.h"
#include "handlers/UINotifyHandler.h"
#include "ui-notification/UINotification.h"

namespace {

const char* const kComponent = "worker_debug";

bool IsFileEvent(const EventHandle& event)
{
    return event.GetTypeGroup() == EventSystem::EventTrait<FileEvent>::type_id;
}

void FinishUnhandled(const EventHandle& event, EventContext& context)
{
    if (!event.GetEventChannel()->DoneEvent(event))
        LF_ERROR(kComponent, "Worker (%d): Failed to done event %llu", context.GetId(),
                 static_cast<unsigned long long>(event.GetId()));
}

// A file event under the working folder's name (either path of a rename):
// whatever queued it, its handlers would work on the engine's own files.
bool IsWorkingFolderEvent(const EventHandle& event)
{
    if (!IsFileEvent(event))
        return false;
    const FileEvent* file = static_cast<const FileEvent*>(event.GetEvent());
    if (ConfinedPath::RefuseWorkingFolderPath(file->GetPath(), "dispatcher"))
        return true;
    return event.GetType() == EventSystem::EventTrait<FileRenameEvent>::type_id &&
           ConfinedPath::RefuseWorkingFolderPath(static_cast<const FileRenameEvent*>(file)->GetToPath(),
                                                 "dispatcher");
}

}  // namespace

Vaze::ChannelPipeline* ClientPipelineFactory::GetPipeline(EventLoop::EventChannel&)
{
    return new Vaze::ChannelPipeline(new EventDispatcher());
}

Vaze::ChannelHandlerContext* ClientHandlerContextFactory::GetContext(EventLoop::EventChannel&)
{
    EventContext* context = new EventContext();
    context->SetJobList(jobs_);
    context->SetDelayedRedo(redo_);
    return context;
}

void EventDispatcher::HandleRead(Vaze::ChannelHandlerContext& context)
{
    CustomEventChannel* pool = static_cast<CustomEventChannel*>(context.GetChannel());
    EventHandle event;
    // A pool that has nothing to run takes the channel's readiness back
    // (and gives it again when that changes): the loop waits on it, no
    // sleep here.
    if (!pool->PullEvent(event))
        return;
    event.AttachEventChannel(pool);
    if (IsFileEvent(event))
        context.DetachChannel();
    if (PrepareContext(event, context))
        ProcessEvent(event, context);
}

bool EventDispatcher::PrepareContext(const EventHandle& event, Vaze::ChannelHandlerContext& base)
{
    EventContext& context = static_cast<EventContext&>(base);
    Registry::Entry entry;
    if (Registry::getInstance()->Find(event.GetSession(), entry) != 1) {
        LF_NOTE(kComponent, "Registry Entry (session id: %llu) is removed.", event.GetSession());
        FinishUnhandled(event, context);
        return false;
    }
    ConnectionInfo info;
    ConnectionLookup* lookup = GetConnectionLookup();
    if (lookup == nullptr || lookup->get(entry.conn_id, info) < 0) {
        LF_NOTE(kComponent, "Connection (connection id: %llu) is removed.",
                static_cast<unsigned long long>(entry.conn_id));
        FinishUnhandled(event, context);
        return false;
    }
    context.SetEvent(event);
    context.SetEntry(entry);
    context.SetConnectionInfo(info);
    context.Update();
    const bool own = IsWorkingFolderEvent(event);
    if (own || !context.IsPathSafe()) {
        // From add_event or the server, a path like this could make the
        // handlers write, rename or remove outside the session folder (or
        // among the engine's own files; that refusal is logged once).
        if (!own)
            LF_ERROR(kComponent, "Worker (%d): Refuse event whose path leaves the session folder: %s",
                     context.GetId(), event.ToString().c_str());
        FinishUnhandled(event, context);
        if (IsFileEvent(event)) {
            // Its path had a syncing notice when it was queued; that goes
            // first.
            PendingNotices::AwaitSyncingSent(event.GetSession(),
                                             static_cast<const FileEvent*>(event.GetEvent())->GetPath());
            UINotify::DeskTopAppUINotifier notifier;
            const UINotify::NoopNotification refused(event, entry.local_path);
            notifier.Notify(&refused);
        }
        return false;
    }
    context.Enlist();
    return true;
}

void EventDispatcher::ProcessEvent(const EventHandle& event, Vaze::ChannelHandlerContext& base)
{
    EventContext& context = static_cast<EventContext&>(base);
    const bool file_event = IsFileEvent(event);
    EventHandler* main = HandlerTable::MakeMainHandler(event, context.GetConnectionInfo());
    if (main == nullptr) {
        LF_EMERG(kComponent, "Fail termiation, message: 'No handler found for event '%s'.\n'.",
                 event.ToString().c_str());
        std::abort();
    }
    PipelineHandler* chain = new PipelineHandler();
    if (file_event)
        chain->AddHandler(new PreliminaryFilter());
    chain->AddHandler(main);
    chain->AddFinallyHandler(new ErrorHandler());
    if (file_event)
        chain->AddFinallyHandler(new UINotifyHandler());
    // The framework's pipeline cannot take a new stage while it runs this
    // one, so the chain runs here, as the stage right after the dispatcher.
    std::unique_ptr<PipelineHandler> owned(chain);
    owned->HandleRead(context);
}
