// RescanHandler: the syncer handler of a rescan event. It compares the
// folders of a session on the local disk with what the session's event
// database records for them and queues a sync event for every difference:
// an entry new or changed on disk is uploaded; one the disk lacks is fetched
// again from the server in merge mode, else removed there. The event names
// a folder (and, continuing an earlier job, the folders after it); the job
// walks them and every sub-folder the comparisons collect, one folder level
// at a time in breadth-first order, with the same merge mode.
//
// One job walks the whole tree: a rescan is a session's lowest-ranked
// syncer work, and handing each folder to the pool as an event of its own
// cost more than the walk. The job still gives way: when an event that
// ranks above a rescan waits in the session's pool (after the folder being
// walked), or another rescan or expansion has waited a turn, the folders
// left go back as one event behind them.
//
// Made by the dispatcher per event and run on the session's syncer worker;
// it keeps no state between calls. A pass of the event's own folder that is
// interrupted or fails queues nothing and the event is run again as it is;
// one of a later folder leaves that folder and the rest to a new event.
#ifndef LOFTRA_SYNCER_RESCAN_HANDLER_H
#define LOFTRA_SYNCER_RESCAN_HANDLER_H

#include <chrono>

#include "handlers/EventHandler.h"

class RescanHandler : public EventHandler {
public:
    RescanHandler() = default;

    EventHandler* Clone() override;
    // 0, or the negative code that ended the pass (ERR_INTERRUPTED when
    // aborted).
    int Handle() override;

private:
    // Whether the walk gives the session's syncer turn up before its next
    // folder.
    bool Yields(std::chrono::steady_clock::time_point started);
};

#endif  // LOFTRA_SYNCER_RESCAN_HANDLER_H
