// A session's rows in the engine's global filter database (filter.sqlite in
// the data folder's db folder), as the desktop application edits them: the
// default white-list row when a session's folder is prepared, and the
// removal of its filter rules when a session goes or its connection is
// upgraded. Each call opens its own short connection; SQLite's file locks
// are the only coordination with a running engine, whose transactions each
// call waits for up to a few seconds before it fails.
//
// Results: 0 on success, -1 on failure (logged under
// "filter_db_util_debug"); a failure leaves the file as it was.
//
// Thread safety: both may be called from any thread; CleanUpFilterDBBySession
// serialises its own calls.
#ifndef LOFTRA_FILTERDBUTIL_H
#define LOFTRA_FILTERDBUTIL_H

#include <cstdint>

#include "ustring.h"

// Creates the filter database's tables and indexes where missing (a new file
// gets 'version' 2; an existing row stays) and adds the session's default
// white-list row (id, 0, -12, '*') unless it is there.
int InsertWhiteListDBDefaultValue(const ustring& path, uint64_t sessionId);

// Deletes the session's rows of filter_table and filter_range_table; its
// white-list rows stay. A missing file, or one without those tables, is left
// as it is: 0.
int CleanUpFilterDBBySession(const ustring& path, uint64_t sessionId);

#endif  // LOFTRA_FILTERDBUTIL_H
