// Notification kinds and the desktop notifier.
#include "UINotification.h"

#include "FileEvent.h"
#include "UI_IPC.h"

namespace UINotify {

// The members are set before the call because FromEventHandle only ORs into flags and returns
// early for some events; an empty handle leaves session 0 and empty paths.
Notification::Notification(const EventHandle& event, const ustring& root, NotifyType notify_kind, int type)
    : flags(0), file_type(0), session_id(0), watch_root(root), event_type(type), kind(notify_kind)
{
    FromEventHandle(event);
}

void Notification::FromEventHandle(const EventHandle& event)
{
    if (!event)
        return;
    session_id = event.GetSession();
    // The static_cast below checks nothing at run time, so this group test must come first; other
    // events keep just their session id.
    if (event.GetTypeGroup() != EventSystem::EventTrait<FileEvent>::type_id)
        return;
    const FileEvent& file_event = *static_cast<const FileEvent*>(event.GetEvent());
    path = file_event.GetPath();
    if (file_event.IsServerEvent())
        flags |= kFlagServer;
    file_type = file_event.GetFileType();
    // For other file events new_path stays empty, and so does the opt that DoNotify sends.
    if (event.GetType() == EventSystem::EventTrait<FileRenameEvent>::type_id)
        new_path = static_cast<const FileRenameEvent&>(file_event).GetToPath();
}

int NoopNotification::ToUINotificationType() const { return 0; }
int FilterNotification::ToUINotificationType() const { return 1; }
int ModifyNotification::ToUINotificationType() const { return IsServer() ? 2 : 4; }
int RemoveNotification::ToUINotificationType() const { return IsServer() ? 3 : 5; }
// Here the server value is the higher one, unlike modify (2 server, 4 local) and remove (3 server,
// 5 local).
int RenameNotification::ToUINotificationType() const { return IsServer() ? 9 : 8; }
int NoAccessNotification::ToUINotificationType() const { return 7; }
int ReadOnlyNotification::ToUINotificationType() const { return 6; }

// NeedNotify runs first, so the desktop notifier's DoNotify can dereference the pointer: null
// yields 0 without reaching it.
int Notifier::Notify(const Notification* notification)
{
    return NeedNotify(notification) ? DoNotify(notification) : 0;
}

int DeskTopAppUINotifier::DoNotify(const Notification* notification)
{
    Event event;
    // This is event_type, not the NotifyType that picks the report below: a removal has NotifyType
    // 3 but sends 2, while 3 here means modified.
    event.kind = notification->event_type;
    event.path = notification->path;
    event.session_id = notification->session_id;
    event.file_type = notification->file_type;
    if (notification->IsServer())
        event.flags |= Event::kFlagServer;
    event.opt = notification->new_path;
    switch (notification->kind) {
    case NOTIFY_READ_ONLY: UI_IPC::ReportFileROToUI(event, abort_flag_); break;
    case NOTIFY_NO_ACCESS: UI_IPC::ReportFileNoPermToUI(event, abort_flag_); break;
    case NOTIFY_NOOP:
    case NOTIFY_FILTER: UI_IPC::ReportNoopFileEventToUI(event, abort_flag_); break;
    case NOTIFY_MODIFY:
    case NOTIFY_REMOVE:
    case NOTIFY_RENAME: UI_IPC::ReportFileEventToUI(event, abort_flag_); break;
    }
    return 0;
}

}  // namespace UINotify
