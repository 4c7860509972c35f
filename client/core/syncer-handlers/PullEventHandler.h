// PullEventHandler: the syncer handler of a session's pull event. It follows
// the server's change feed: asks "pull_event" for the changes after the
// session's sync id, queues each change as a server event for the download
// and remove handlers, and queues the next pull with the sync id the reply
// announces. A reply that announces the sync id it was asked for ends the
// chain: the session is up to date, an optional rescan is queued and the
// session is subscribed to the long poller again.
//
// The stored sync id ("sync_id" of the event database) is written one pull
// late: a pull first waits until the session has no queued server event,
// then stores the sync id it carries. It starts as soon as the last event
// of the batch is done; one still running after the retry pause puts the
// pull back to wait again. The database therefore never holds a
// sync id whose batch is still being applied, and a process killed between
// two pulls pulls the last batch again.
//
// Made by the dispatcher per event and run on the session's syncer worker;
// the session's syncer events run one at a time. It keeps no state.
#ifndef LOFTRA_SYNCER_PULL_EVENT_HANDLER_H
#define LOFTRA_SYNCER_PULL_EVENT_HANDLER_H

#include "EventBase.h"
#include "PObject.h"
#include "UserEvent.h"
#include "handlers/EventHandler.h"
#include "ustring.h"

class PullEventHandler : public EventHandler {
public:
    static constexpr int kRequestTimeout = 90;

    PullEventHandler() = default;

    EventHandler* Clone() override;
    // The whole pull: 0, or a negative code (the event is redone).
    int Handle() override;

    // Stores the event's sync id when it is newer than the database's,
    // otherwise takes the database's into the event; always 0.
    int PrepareNextSyncId();
    // Sends "pull_event": 0 with `reply` filled, or a negative code.
    int PullEventFromServer(PObject& reply);
    // Store the reply's administrator flag, user id, groups and super node;
    // a group or super-node change re-evaluates access rights. Always 0.
    int ReloadGroupSet(PObject& reply);
    int ReloadSuperNode(PObject& reply);
    // True when the reply's profile hashes differ from the loaded ones (a
    // reply without profile lists is no change).
    bool IsProfileChanged(const PObject& reply);
    // Fetches and swaps in every profile: 0 or a negative code.
    int ReloadProfile();
    // Queues the batch (or ends the chain); always 0.
    int ProcessPulledEvents(const PObject& reply);
    // True when this client's own login session made the change.
    bool IsEventServerEcho(const PObject& record);

    // The server event of one "event_list" record for `session`; an empty
    // handle when the record's path is not a safe path inside the session
    // folder ("/" or "/name/...", no empty, "." or ".." name, no NUL, valid
    // UTF-8), or when its "unix_perm" holds a uid, gid or mode that is no
    // UserStanding::IsUInt32.
    static EventHandle BuildEvent(const PObject& record, unsigned long long session);
    static bool IsSafeEventPath(const ustring& path);
    // The record's "file_type" (or "is_dir") as a file event's type.
    static int RecordFileType(const PObject& record);

private:
    PullEvent& Event();
};

#endif  // LOFTRA_SYNCER_PULL_EVENT_HANDLER_H
