// UpdatePrivilegeHandler: the syncer handler of a session's user update
// event, queued after a user query (by the session start and by the long
// poller when the server reports changed profiles). It stores the user's
// administrator flag, user id and group set as the pull handler stores them
// from a "pull_event" reply, and reloads the profiles when their hashes
// differ from the loaded ones.
//
// Made by the dispatcher per event and run on the session's syncer worker;
// it keeps no state. The stored values are not undone when the profile
// reload fails: the redo writes them again and finds no group change.
#ifndef LOFTRA_SYNCER_UPDATE_PRIVILEGE_HANDLER_H
#define LOFTRA_SYNCER_UPDATE_PRIVILEGE_HANDLER_H

#include "PObject.h"
#include "UserEvent.h"
#include "handlers/EventHandler.h"

class UpdatePrivilegeHandler : public EventHandler {
public:
    UpdatePrivilegeHandler() = default;

    EventHandler* Clone() override;
    // 0, or the negative code of a failed profile reload (the event is
    // redone).
    int Handle() override;

    // Against the event's "user_profiles" with "view_profiles" (one group)
    // and "session_profiles"; an event without them compares as no server
    // profile at all.
    bool IsProfileChanged();
    int ReloadProfile();

private:
    UserUpdateEvent& Event();
};

#endif  // LOFTRA_SYNCER_UPDATE_PRIVILEGE_HANDLER_H
