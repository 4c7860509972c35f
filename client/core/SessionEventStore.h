// What the event queues need of a session's event database: the stored first
// passes of three-way merges (scan_path_table) and the server's record of a
// path for a forced download. The engine installs the event database's
// implementation at link; tests install their own.
//
// Thread safety: implementations serialise their own access (the event
// database has its own lock, which ranks after the syncer pools' locks).
// The store is set before sessions run and outlives every caller.
#ifndef LOFTRA_CORE_SESSION_EVENT_STORE_H
#define LOFTRA_CORE_SESSION_EVENT_STORE_H

#include <vector>

#include "FileEvent.h"
#include "Registry.h"
#include "ustring.h"

class SessionEventStore {
public:
    virtual ~SessionEventStore() {}

    // The sum of ref_cnt over the session's scan_path_table; 0 or negative.
    virtual int countThreeWayMergeEvent(const Registry::Entry& entry, int& count) = 0;
    // Empties the table; 0 or negative.
    virtual int clearThreeWayMergeEvent(const Registry::Entry& entry) = 0;
    // The path of the row with the lowest id: 0 (path empty when the table is
    // empty), or negative on failure.
    virtual int getThreeWayMergeEvent(const Registry::Entry& entry, ustring& path) = 0;
    // Adds the path with ref_cnt 1, or adds 1 to its row; 0 or -1.
    virtual int setThreeWayMergeEvent(const Registry::Entry& entry, const ustring& path) = 0;
    // Subtracts 1 from the path's ref_cnt and deletes rows at 0; 0 or -1.
    virtual int rmThreeWayMergeEvent(const Registry::Entry& entry, const ustring& path) = 0;
    // Copies the server's record of the path (sync ids, mtime, size, hashes,
    // exec bit, unix mode, ACL, share privilege) into `event`: 1 when found,
    // 0 when the path has no record, negative on failure.
    virtual int getServerEventByPath(const Registry::Entry& entry, const ustring& path, FileEvent& event) = 0;

    // One held-back server item of server_filter_table.
    struct FilteredItem {
        ustring path;  // relative to the session folder, leading "/"
        int file_type = 0;
    };
    // The server-filtered items of the filter type (1 no access permission,
    // 2 filter rule) at `path` and below it; 0 or negative.
    virtual int getServerFilteredEvent(const Registry::Entry& entry, int filter_type, const ustring& path,
                                       std::vector<FilteredItem>& out) = 0;
};

// The process-wide store; null until set. Without one, every database step
// of the queues fails as a database failure would (logged).
void SetSessionEventStore(SessionEventStore* store);
SessionEventStore* GetSessionEventStore();

#endif  // LOFTRA_CORE_SESSION_EVENT_STORE_H
