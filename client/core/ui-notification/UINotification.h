// What the user should be told about a finished file job. A handler records
// one Notification of seven kinds while it works (nothing changed, filtered,
// modified, removed, renamed, no access, read-only); when the job is done the
// notify step hands it to a Notifier, which sends the matching notice to the
// desktop application.
//
// Thread safety: a notification and a notifier belong to one job and are
// used by the worker thread running it.
#ifndef LOFTRA_CORE_UI_NOTIFICATION_H
#define LOFTRA_CORE_UI_NOTIFICATION_H

#include <cstdint>

#include "EventBase.h"
#include "ustring.h"

namespace UINotify {

enum NotifyType {
    NOTIFY_NOOP = 0,
    NOTIFY_FILTER = 1,
    NOTIFY_MODIFY = 2,
    NOTIFY_REMOVE = 3,
    NOTIFY_RENAME = 4,
    NOTIFY_NO_ACCESS = 5,
    NOTIFY_READ_ONLY = 6,
};

class Notification {
public:
    // Bit of the flag word: the event came from the server.
    static constexpr int kFlagServer = 0x2;

    virtual ~Notification() {}
    // The index of the file-status table (0..9).
    virtual int ToUINotificationType() const = 0;

    // Session id; for file events also path, server flag, file type and, for
    // a rename, the new path.
    void FromEventHandle(const EventHandle& event);

    bool IsServer() const { return (flags & kFlagServer) != 0; }

    int flags;
    int file_type;
    uint64_t session_id;
    ustring path;
    ustring new_path;
    ustring watch_root;
    int event_type;
    NotifyType kind;

protected:
    Notification(const EventHandle& event, const ustring& watch_root, NotifyType kind, int event_type);
};

#define LOFTRA_NOTIFICATION_KIND(Name, Type, EventType)                                     \
    class Name : public Notification {                                                     \
    public:                                                                                \
        Name(const EventHandle& event, const ustring& watch_root)                          \
            : Notification(event, watch_root, Type, EventType) {}                          \
        static NotifyType GetTypeTraits() { return Type; }                                 \
        int ToUINotificationType() const override;                                         \
    };

// Sent as "noop_file": nothing had to change.
LOFTRA_NOTIFICATION_KIND(NoopNotification, NOTIFY_NOOP, 0)
// Sent as "noop_file": the event was filtered out.
LOFTRA_NOTIFICATION_KIND(FilterNotification, NOTIFY_FILTER, 0)
// Sent as "recent_file" after an upload or download.
LOFTRA_NOTIFICATION_KIND(ModifyNotification, NOTIFY_MODIFY, 3)
// Sent as "recent_file" after a removal.
LOFTRA_NOTIFICATION_KIND(RemoveNotification, NOTIFY_REMOVE, 2)
// Sent as "recent_file" after a rename: path the old name, opt the new.
LOFTRA_NOTIFICATION_KIND(RenameNotification, NOTIFY_RENAME, 4)
// Sent as "no_perm_file".
LOFTRA_NOTIFICATION_KIND(NoAccessNotification, NOTIFY_NO_ACCESS, 0)
// Sent as "readonly_file".
LOFTRA_NOTIFICATION_KIND(ReadOnlyNotification, NOTIFY_READ_ONLY, 0)

#undef LOFTRA_NOTIFICATION_KIND

class Notifier {
public:
    Notifier() : abort_flag_(nullptr) {}
    virtual ~Notifier() {}
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Borrowed; raising it ends a send in progress.
    void SetAbortFlag(int* flag) { abort_flag_ = flag; }
    // DoNotify when NeedNotify agrees, else 0.
    int Notify(const Notification* notification);

protected:
    virtual bool NeedNotify(const Notification* notification) = 0;
    virtual int DoNotify(const Notification* notification) = 0;
    int* abort_flag_;
};

// Sends notifications to the desktop application (UI_IPC).
class DeskTopAppUINotifier : public Notifier {
protected:
    bool NeedNotify(const Notification* notification) override { return notification != nullptr; }
    // Always 0: a notice the desktop application missed is not the job's
    // failure.
    int DoNotify(const Notification* notification) override;
};

}  // namespace UINotify

#endif  // LOFTRA_CORE_UI_NOTIFICATION_H
