// InitHandler: the syncer handler of a session's start event. It reads the
// point up to which the session has followed the server's change feed,
// refreshes the user's privileges, groups and profiles from servers that
// report them (build 4100 on), readies the pending merge scans for a new
// run and queues the session's first work by its sync direction: a pull
// (two-way: followed by a rescan), a rescan of the whole folder (upload
// only) or a pull alone (download only).
//
// Made by the dispatcher per event and run on the session's syncer worker;
// it keeps no state between calls. A failure returns its code and queues
// nothing after it, so the redo of the start event runs the whole sequence
// again.
#ifndef LOFTRA_SYNCER_INIT_HANDLER_H
#define LOFTRA_SYNCER_INIT_HANDLER_H

#include <cstdint>
#include <vector>

#include "PObject.h"
#include "handlers/EventHandler.h"

class InitHandler : public EventHandler {
public:
    // Servers from this build on answer "query_user_info" with the user's
    // privileges, groups and profiles.
    static constexpr int kUserInfoBuild = 4100;

    InitHandler() = default;

    EventHandler* Clone() override;
    // 0, ERR_SYSTEM, or the code of UpdateConnectionInfo.
    int Handle() override;

    // Asks the server for the user's information and queues a user update
    // event with what the reply holds (nothing when it holds none of it);
    // 0 or the query's negative code.
    int UpdateConnectionInfo();
    // Sends "query_user_info" on the session's connection: 0 with `reply`
    // filled, or a negative code (a refusal by the server mapped from its
    // error code).
    int QueryUserInfo(PObject& reply);

    // A copy of the first record whose "view_id" equals `view_id`; null when
    // none does.
    static PObject MatchOne(uint64_t view_id, const std::vector<PObject>& records);
    // The user update content made of a "query_user_info" reply for the
    // session's view: only the groups (privilege, group set, profiles) the
    // reply holds whole.
    static PObject UserUpdateContent(const PObject& reply, uint64_t view_id);
};

#endif  // LOFTRA_SYNCER_INIT_HANDLER_H
