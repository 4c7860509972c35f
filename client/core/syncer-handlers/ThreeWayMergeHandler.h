// ThreeWayMergeHandler: the syncer handler of three-way merges. One pass
// compares one folder of a session on the local disk, in the session's event
// database and on the server, queues the sync events of every difference and
// one follow-up pass per sub-folder that needs one.
//
// A session-wide merge is bracketed: its opening event (priority 62, kept in
// the session's pending-merge table across restarts) queues a closing event
// (priority 60, in memory) before its own pass; follow-up passes run at 61,
// so the closing event comes up only once every pass is done. It waits until
// no server event of the session is pending, then stores the server's
// maximum sync id read when the merge opened, from which the change feed
// continues.
//
// A merge that cannot finish moves nothing forward: a failed pass is put
// back and redone before the closing event; a pass that the error table
// drops marks the merge unfinished, and its closing event then keeps the
// stored sync id and the pending-merge row (the merge runs again at the
// session's next start).
//
// Made by the dispatcher per event and run on the session's syncer worker;
// the session's syncer events run one at a time. The only state shared
// between jobs is the set of sessions whose current merge lost a pass.
#ifndef LOFTRA_SYNCER_THREE_WAY_MERGE_HANDLER_H
#define LOFTRA_SYNCER_THREE_WAY_MERGE_HANDLER_H

#include <cstdint>
#include <vector>

#include "PObject.h"
#include "UserEvent.h"
#include "handlers/EventHandler.h"

class ThreeWayMergeHandler : public EventHandler {
public:
    // Servers before this build cannot merge: the event is finished unlisted.
    static constexpr int kThreeWayMergeBuild = 4000;
    static constexpr int kRequestTimeout = 90;

    // One queued sub-folder of a pass, with the pass flags of its own pass.
    struct FollowUp {
        ustring path;
        bool scan_local;
        bool scan_db;
        bool scan_server;
        bool root_only;
    };

    ThreeWayMergeHandler() = default;

    EventHandler* Clone() override;
    // 0, or a negative engine code (the error table decides what follows).
    int Handle() override;

    // The highest sync id under the session's server folder: 0 with `id`,
    // or a negative code.
    int GetMaxSyncId(unsigned long long& id);
    // Stores `id` as the session's sync id: 0, or ERR_SYSTEM.
    int UpdateMaxSyncId(unsigned long long id);
    // One pass over the event's folder, its follow-up passes queued: 0;
    // ERR_INTERRUPTED when aborted; else the failing step's code.
    int ThreeWayMerge(bool merge_mode);
    // Compares the server's super-node description of the session's server
    // folder with the stored one; a change re-evaluates the session's
    // records. 0, or a negative code.
    int UpdateSuperNode();

    // True when a pass of the session's current merge was dropped.
    static bool IsMergeUnfinished(uint64_t session);

private:
    ThreeWayMergeEvent& Event();
    // Lists and walks the folder (the listings and the case table); the
    // sub-folders to pass over next land in `follow_ups`.
    int ListAndWalk(bool merge_mode, std::vector<FollowUp>& follow_ups);
    // A request of `action` about the session's server folder ("path").
    void BuildRequest(const char* action, PObject& request);
    // One request on the job's connection: 0 with a reply (which may hold
    // "error"), or the request's negative code.
    int Request(const PObject& request, PObject& reply);
    int Close();
};

#endif  // LOFTRA_SYNCER_THREE_WAY_MERGE_HANDLER_H
