// The notify step: the last step of every file-event job. When the job is
// finished (its error action is "done"), the job's notification goes to the
// desktop application and the path's row of the file-status database is
// brought up to date: read-only and no-access targets are stored, any other
// outcome removes the path's row. A job that will be redone tells nothing;
// a finished file job that set no notification is told as "noop_file", so
// every syncing notice of a path is followed by how its work ended.
//
// The handler of the pipeline calls these with what it reads from its job
// context.
//
// Thread safety: runs on the worker thread of the job; the file-status store
// serialises its own writes.
#ifndef LOFTRA_CORE_UI_NOTIFY_STEP_H
#define LOFTRA_CORE_UI_NOTIFY_STEP_H

#include "EventBase.h"
#include "Registry.h"
#include "ui-notification/UINotification.h"
#include "ustring.h"

namespace UINotifyStep {

// The error action that finishes a job.
const int kErrorActionDone = 1;

// What the step reads of the job.
struct Job {
    int error_action = kErrorActionDone;
    // Owned by the job; null when the job set none.
    const UINotify::Notification* notification = nullptr;
    EventHandle event;
    Registry::Entry entry;
    // The event's path relative to the session folder, and joined to it.
    ustring path;
    ustring full_path;
    int* abort_flag = nullptr;
};

// The file status of a ToUINotificationType index (0 without a
// notification); only 4 (read-only) and 5 (no access) are stored.
int StatusOf(int ui_notification_type);

// The handler step; always 0, so it never sets an error on the job.
int Handle(UINotify::Notifier& notifier, const Job& job);

void UpdateFileStatus(const Job& job);

}  // namespace UINotifyStep

#endif  // LOFTRA_CORE_UI_NOTIFY_STEP_H
