// EventHelper: the sync handlers' shared ways of turning what the session's
// event database or a folder listing says into queued sync events: the
// disk-versus-database diff of one folder, the black-list test of an entry
// the database knows and the disk no longer has, the re-evaluation of every
// server record after a change of the user's groups, super node or
// privileges, and the reload of parked local filtered records.
//
// Stateless; every operation runs on its caller's worker thread and queues
// through the event generators, which serialise the session's pools. Logs go
// to "worker_debug". Nothing here talks to the server.
#ifndef LOFTRA_EVENT_HELPER_H
#define LOFTRA_EVENT_HELPER_H

#include <vector>

#include "EventContext.h"
#include "FileEvent.h"
#include "FileList.h"
#include "FilteredEvent.h"
#include "Registry.h"
#include "ustring.h"

class EventHelper {
public:
    // One event of a diff, held until the whole comparison is done.
    struct EventRecord {
        enum event_type { Upload = 0, LocalRemove = 1, Download = 2 };
        Registry::Entry entry;
        ustring path;  // from the session root, with a leading "/"
        SupportedFileType file_type;
        event_type type;
    };

    // Compares the disk's and the database's listings of `folder` (both
    // rooted at it) and queues one upload, local remove (or, with
    // `download_missing`, download) per difference, in ascending path order.
    // A folder in both listings is never an event. 0 with everything queued,
    // or -1 when the abort flag stopped it (nothing queued). Folder-level
    // listings only: the byte order of whole paths is the walks' order
    // within one folder.
    static int GenerateEventByDiff(EventContext& context, const ustring& folder, const FileList& fs_list,
                                   const FileList& db_list, bool download_missing, const int* abort_flag);
    // 1 when the session's black list excludes the path (a rule the user may
    // lift is parked as a local filtered record of filter type 2), else 0.
    static int TestFilteredDeleteEvent(EventContext& context, const ustring& path, SupportedFileType type);
    // Queues every server-side record of the session again as a server
    // modify event.
    static void RescanACLEventDB(Registry::Entry& entry);
    // Queues again the local filtered records of `type` at and below `path`
    // (ASCII case ignored).
    static void ReloadLocalFilteredEvent(Registry::Entry& entry, const ustring& path,
                                         FilteredEvent::FilterType type);

    // Fills the server's side of `row` into `event`: sync ids, time, size,
    // hashes, exec bit, owner and mode, ACL and share privilege, from a
    // record of the server's view (FileEventDB::getServerEvent*, whose
    // plain columns carry the server's values).
    static void FillFromServerView(const DBFileInfo& row, FileEvent& event);

    // The records of a diff without queueing them (GenerateEventByDiff's
    // comparison): 0, or -1 when the abort flag stopped it.
    static int DiffRecords(EventContext& context, const ustring& folder, const FileList& fs_list,
                           const FileList& db_list, bool download_missing, const int* abort_flag,
                           std::vector<EventRecord>& records);
};

#endif  // LOFTRA_EVENT_HELPER_H
