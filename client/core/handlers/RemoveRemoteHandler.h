// RemoveRemoteHandler: carries one local removal of a session to the
// server. It decides first whether the removal may reach the server at all
// (not in a download-only session, not for a path the filters or the
// server's on-write profiles exclude, not when the session keeps the
// server's copies, not for a path the event database never recorded, not
// when the path exists on disk again), then sends one "remove" request,
// maps the server's refusals to filtered records, a folder rescan or an
// error code, and commits a removal the server made to the event database.
//
// One handler per event, made by the dispatcher and run once on a file
// worker; it keeps no state of its own. Logs go to "worker_debug".
#ifndef LOFTRA_CORE_REMOVE_REMOTE_HANDLER_H
#define LOFTRA_CORE_REMOVE_REMOTE_HANDLER_H

#include "handlers/EventHandler.h"

// Only declared: see UploadLocalHandler.h.
class File;

class RemoveRemoteHandler : public EventHandler {
public:
    // Server replies the handler reads.
    enum ServerCode : unsigned {
        kNoSuchObject = 0xA001,      // nothing to remove: the removal is committed
        kModified = 0xA002,          // changed on the server since the record
        kNoPermission = 0xA003,      // stored as a type-1 filtered record
        kReadOnly = 0xA004,          // the same
        kFilteredByServer = 0xA005,  // stored as a type-2 filtered record
    };

    EventHandler* Clone() override;
    // 0, ERR_NO_ACCESS (the server's on-write profile protects the path),
    // ERR_SYSTEM (a database write failed), ERR_INTERRUPTED with the error
    // action set to done (a refusal that is handled), or the negative code
    // of a failed request or of a refusal.
    int Handle() override;

    // True when the removal passes the system, session and server filters;
    // else `type` is the refusing code.
    bool TestRemoveRemoteFilter(int& type);
    // Stores a filtered removal as a type-2 record when the code is one a
    // change of the session's rules can lift: 0, or ERR_SYSTEM.
    int HandleFilteredEvent(int type);
    bool TestOnWriteFilter(int& type);
    // True when the event database has no record of the path, or one with no
    // sync id that is not a folder recorded as the parent of synchronised
    // items (its filtered records and those below it are dropped then).
    bool IsFakeRemoveRemoteEvent(const File& file);
    // True when the recorded item is really gone from disk: the path is
    // free, or holds an item of the other kind (folder or not). A folder
    // that exists again gets its local delete expanded after the event is
    // done.
    bool IsEventTypeMatched(const File& file);
    int SendRemoveRequest(const DBFileInfo& record);
    // 0 when the removal is to be committed as made, else a negative code.
    int HandleRemoveResponseError(unsigned code, const DBFileInfo& record);
};

#endif  // LOFTRA_CORE_REMOVE_REMOTE_HANDLER_H
