// PreliminaryFilter: the first handler of every file-event chain. It stops
// events that no transfer, remove or rename handler should see: the local
// root folder reported as a change, any event of a paused session, any event
// while the session's folder is missing or unreadable, events below the top
// level of a non-recursive session, events whose path lies below a link (or
// a non-folder) inside the session folder, and symbolic links for servers
// that cannot store them. A stopped event makes Handle return -1 with the
// action that tells the error step whether it is dropped or tried again.
#ifndef LOFTRA_CORE_PRELIMINARY_FILTER_H
#define LOFTRA_CORE_PRELIMINARY_FILTER_H

#include "ConnectionInfo.h"
#include "handlers/EventHandler.h"

class PreliminaryFilter : public EventHandler {
public:
    // Servers of this build or newer store symbolic links.
    static constexpr int kSymbolicLinkBuild = 4150;

    EventHandler* Clone() override;
    int Handle() override;

    // Each is true when it stops the event.
    bool FilterLocalRootEvent(const EventHandle& event, const Registry::Entry& entry);
    bool FilterPauseSession(const EventHandle& event, const Registry::Entry& entry);
    bool FilterLocalWatchNotExist(const EventHandle& event, const Registry::Entry& entry);
    bool FilterEventForNoRecursive(const EventHandle& event, const Registry::Entry& entry);
    // A path (or a rename's destination) that cannot be reached below the
    // session folder without following a link.
    bool FilterUnconfinedPath(const EventHandle& event, const Registry::Entry& entry);
    // `real_full_path` is the context's; the test reaches it through the
    // session folder without following links.
    bool FilterSymbolicLink(const EventHandle& event, const ustring& real_full_path, const ConnectionInfo& info);
};

#endif  // LOFTRA_CORE_PRELIMINARY_FILTER_H
