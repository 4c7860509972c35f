// RenameRemoteHandler: carries one local rename or move of a session to the
// server as one "rename" request, so the server moves its item in place
// instead of receiving a removal and a new upload. Whenever that is not
// possible or not wanted (a server before build 3400, a download-only
// session, a session that keeps the server's copies, filters, no record, a
// stale event, a destination name the server does not take, a refusal), the
// handler falls back: it puts the event back at once and the event tree
// splits it into a removal at the source and a creation at the destination,
// which the remove and upload handlers carry out under their own rules.
//
// One handler per event, made by the dispatcher and run once on a file
// worker; it keeps no state of its own. Logs go to "worker_debug".
#ifndef LOFTRA_CORE_RENAME_REMOTE_HANDLER_H
#define LOFTRA_CORE_RENAME_REMOTE_HANDLER_H

#include "PObject.h"
#include "handlers/EventHandler.h"

// Only declared: see UploadLocalHandler.h.
class File;

class RenameRemoteHandler : public EventHandler {
public:
    // The first server build that takes "rename".
    static const int kRenameBuild = 3400;
    // Results of the filter tests.
    enum Verdict { FILTERED = 0, PASSED = 1 };

    EventHandler* Clone() override;
    // 0 (renamed), ERR_INTERRUPTED with the error action "redo now" (the
    // fallback), ERR_NO_ACCESS (an on-write profile protects the source or
    // the destination), ERR_SYSTEM (the database commit failed) or the
    // negative code of a failed request.
    int Handle() override;

    bool IsServerSupportRename() const;
    int TestEventFilterOnSource(int& type);
    int TestEventFilterOnDestination(int& type);
    int TestOnWriteFilterOnSource(int& type);
    int TestOnWriteFilterOnDestination(int& type);
    // Sets the filter notification and falls back: ERR_INTERRUPTED.
    int HandleFilteredEvent(int type);
    // True when the source has no record in the event database.
    bool IsFakeEvent(const File& source);
    // False when the source still exists on disk.
    bool IsEventTypeMatched(const File& source);
    // True when the destination's name ends in a blank or a full stop.
    bool IsBaseNameConflict();
    int SendRenameRequest(PObject& reply);
    // Logs the refusal and falls back: ERR_INTERRUPTED.
    int HandleRenameResponseError(const PObject& error);
    // Moves the records of the source's subtree to the destination: 0, or
    // ERR_SYSTEM.
    int CommitDatabase(const PObject& reply);
    void FallbackToDelAndAddEvents();
    // Queues an upload of the renamed file when it is not what its record
    // says was sent (size or time).
    void SendChangedContent();

    // The request of a rename from `source` to `destination` (session
    // paths) below the session's server folder `remoteWatch`.
    static void BuildRequest(ProtocolFactory& factory, const DBFileInfo& record, const ustring& remoteWatch,
                             const ustring& source, const ustring& destination, PObject& request);

private:
    ustring Destination() const;
    int Fallback();
};

#endif  // LOFTRA_CORE_RENAME_REMOTE_HANDLER_H
