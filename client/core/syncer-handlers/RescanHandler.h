// RescanHandler: the syncer handler of a rescan event. It compares one
// folder of a session on the local disk with what the session's event
// database records for it and queues a sync event for every difference: an
// entry new or changed on disk is uploaded; one the disk lacks is fetched
// again from the server in merge mode, else removed there. Each sub-folder
// the comparison collects gets a rescan event of its own with the same
// merge mode, so a tree is rescanned one folder level at a time.
//
// Made by the dispatcher per event and run on the session's syncer worker;
// it keeps no state between calls. An interrupted pass queues no sub-folder
// and is run again from the start.
#ifndef LOFTRA_SYNCER_RESCAN_HANDLER_H
#define LOFTRA_SYNCER_RESCAN_HANDLER_H

#include "handlers/EventHandler.h"

class RescanHandler : public EventHandler {
public:
    RescanHandler() = default;

    EventHandler* Clone() override;
    // 0, or the negative code that ended the pass (ERR_INTERRUPTED when
    // aborted).
    int Handle() override;
};

#endif  // LOFTRA_SYNCER_RESCAN_HANDLER_H
