// The file events a test's handler queued for a session, taken out of the
// session's pool as text, so a test compares them with one table row.
#ifndef LOFTRA_CORE_QUEUED_FILE_EVENTS_H
#define LOFTRA_CORE_QUEUED_FILE_EVENTS_H

#include <cstdint>
#include <string>
#include <vector>

// Empties the session's file-event pool; each event as "<kind> <path>
// <file type>" (kind: upload, local_remove, download, server_remove),
// server events followed by " <sync id> <max sync id>" when `sync_ids`,
// sorted: the pool hands events out in its tree's order, not the order
// they were queued in.
std::vector<std::string> TakeQueuedFileEvents(uint64_t session, bool sync_ids = false);

#endif  // LOFTRA_CORE_QUEUED_FILE_EVENTS_H
