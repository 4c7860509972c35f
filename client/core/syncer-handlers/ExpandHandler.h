// ExpandHandler: the syncer handler of an expand event. It uploads the
// content of a folder that newly appeared on the local side (created or
// moved in, let in again by the filters, or to be sent again whole): every
// direct entry on disk is queued as an upload, and every sub-folder gets an
// expand event of its own. Neither the event database nor the server is
// asked: the upload handler decides what each item needs.
//
// Made by the dispatcher per event and run on the session's syncer worker;
// it keeps no state between calls. An interrupted pass queues no sub-folder
// and is run again from the start.
#ifndef LOFTRA_SYNCER_EXPAND_HANDLER_H
#define LOFTRA_SYNCER_EXPAND_HANDLER_H

#include "handlers/EventHandler.h"

class ExpandHandler : public EventHandler {
public:
    ExpandHandler() = default;

    EventHandler* Clone() override;
    // 0, or the negative code that ended the pass (ERR_INTERRUPTED when
    // aborted).
    int Handle() override;
};

#endif  // LOFTRA_SYNCER_EXPAND_HANDLER_H
