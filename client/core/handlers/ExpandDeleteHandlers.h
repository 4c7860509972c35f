// The folder-delete expansion handlers. A delete of a folder that may not
// be carried out on the folder as a whole (it still exists locally, or
// changed after the server's delete) comes back as an expansion event; the
// handlers turn it into one event per direct child and then queue the
// folder's own event again (CreateDirSelfEventCallback), so the expansion
// goes one level at a time and nothing changed on the other side is lost:
//
// - ExpandLocalDeleteHandler compares the folder's children on disk with
//   its children in the event database: gone from disk, a local remove; new
//   or changed on disk, an upload; unchanged, nothing.
// - ExpandServerDeleteHandler removes locally (a server remove event) every
//   child the database records with a sync id not above the delete's; a
//   child changed after the delete is left alone.
//
// One handler per event, run on a file worker; no state between calls.
#ifndef LOFTRA_CORE_EXPAND_DELETE_HANDLERS_H
#define LOFTRA_CORE_EXPAND_DELETE_HANDLERS_H

#include "FileList.h"
#include "handlers/EventHandler.h"

class ExpandLocalDeleteHandler : public EventHandler {
public:
    EventHandler* Clone() override;
    // 0, or ERR_INTERRUPTED when the job's abort flag stopped it (nothing
    // queued then).
    int Handle() override;
    // The event is a local expansion (flag 0x40 or 0x100).
    bool FilterEvent() override;
    // The disk listing of `folder` (absolute): see ExpandDeleteListing.
    int BuildLocalFileListWithoutResursive(const ustring& folder, FileList& list);
};

class ExpandServerDeleteHandler : public EventHandler {
public:
    EventHandler* Clone() override;
    // 0, or ERR_INTERRUPTED when the job's abort flag stopped it (children
    // queued before stay queued; the event tree merges them on the redo).
    int Handle() override;
    // The event is a server expansion (flag 0x80 or 0x200).
    bool FilterEvent() override;
};

#endif  // LOFTRA_CORE_EXPAND_DELETE_HANDLERS_H
