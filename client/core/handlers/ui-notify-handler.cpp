// The notify step as a handler of the chain.
#include "UINotifyHandler.h"

#include "handlers/UINotifyStep.h"
#include "ui-notification/UINotification.h"

// Gathers what the notify step needs from the context into a job, and runs the step with a
// notifier that lives for that call.
EventHandler* UINotifyHandler::Clone()
{
    UINotifyHandler* copy = new UINotifyHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int UINotifyHandler::Handle()
{
    EventContext& context = GetContext();
    UINotifyStep::Job job;
    // The step reads this first: unless it is kErrorActionDone, no notice is sent and no status
    // row changes.
    job.error_action = context.GetErrorAction();
    job.notification = context.GetUINotification();
    job.event = context.GetEvent();
    job.entry = context.GetEntry();
    job.path = context.GetPath();
    job.full_path = context.GetFullPath();
    job.abort_flag = context.GetAbortFlag();
    UINotify::DeskTopAppUINotifier notifier;
    return UINotifyStep::Handle(notifier, job);
}
