// The checks that the remove and rename handlers make before a local change
// may reach the server: the system and session filters and the size limits
// on the path as the event database recorded it (the item is already gone
// from disk), the server's on-write profiles, and the server paths the
// requests name. Pure over the job's context; logs go to "worker_debug".
#ifndef LOFTRA_CORE_REMOTE_CHANGE_CHECKS_H
#define LOFTRA_CORE_REMOTE_CHANGE_CHECKS_H

#include "DBFileInfo.h"
#include "handlers/EventHandler.h"

namespace RemoteChangeChecks {

// The item the event names: a folder, a link, or anything else.
struct Item {
    bool folder = false;
    bool link = false;
};
Item EventItem(const EventContext& ctx);
// A rename event's destination (session path); empty for another event.
ustring RenameDestination(const EventContext& ctx);

// Follow-ups: a merge pass of a session folder, an expansion of a folder
// (its content uploaded entry by entry), and the expansion of a folder's
// local delete once the job's event is done.
void QueueRescan(uint64_t session, const ustring& path, bool mergeMode);
void QueueExpand(uint64_t session, const ustring& path);
void ExpandLocalDeleteWhenDone(EventHandler& job, const ustring& path);

// The server path of a session path in a request: the path alone under the
// server root "/", else the session's server folder followed by it.
ustring RequestPath(const ustring& remoteWatch, const ustring& path);
// The server path the destination tests take: as RequestPath, and the
// session path "/" names the server folder itself.
ustring JoinServerPath(const ustring& remoteWatch, const ustring& path);

// Where a path the filters test lies: relative to the session root, on
// disk and on the server.
struct Place {
    ustring path;
    ustring full_path;
    ustring remote_path;
};

// The system filter, the session's filters, then for a file with a record
// the record's size: against the system black list of the server's build
// when `systemSize` (a path the server has not seen yet), the session's
// black list and the server's profiles. True when the path passes;
// otherwise `type` holds the refusing code, marked with the system bit for
// a system filter. `who` names the handler in the warnings.
bool PassesFilters(const EventHandler& job, const Item& item, const Place& place, const DBFileInfo& record,
                   bool systemSize, const char* who, int& type);
// The server's on-write profiles on `remotePath`; for a file, also the
// recorded size when `sizeKnown`. True when the user may write there.
bool PassesOnWrite(const EventContext& ctx, bool folder, const ustring& remotePath, bool sizeKnown,
                   unsigned long long size, int& type);

}  // namespace RemoteChangeChecks

#endif  // LOFTRA_CORE_REMOTE_CHANGE_CHECKS_H
