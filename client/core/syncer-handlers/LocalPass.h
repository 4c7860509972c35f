// LocalPass: one folder level of a rescan or an expansion. The local disk is
// walked against a listing that stands in for both the event database and
// the server: the database's own rows (a rescan, which so sees only what
// changed locally since the last synchronisation) or nothing (an expansion,
// where every entry is a local creation). No server request is made.
//
// Runs on the job's syncer worker; everything it builds lives for one call.
// The merge helper and the event classes each declare the kind of an entry,
// so this header names neither: sub-folders come back as paths.
#ifndef LOFTRA_SYNCER_LOCAL_PASS_H
#define LOFTRA_SYNCER_LOCAL_PASS_H

#include <vector>

#include "handlers/EventHandler.h"
#include "ustring.h"

namespace LocalPass {

// The folder `path` of the job's session compared with the database
// listing (`with_db`) or with nothing; the case table queues the file
// events. 0 with the sub-folders to pass over next in `dirs` (session paths, in
// the order the walk met them); the listing's
// code (logged with `name`); ERR_INTERRUPTED when the job's abort flag
// stopped the walk (`dirs` then stays empty).
int Walk(EventHandler& job, const char* name, const ustring& path, bool with_db, bool merge_mode,
         std::vector<ustring>& dirs);

// Whether the folder `path` of the job's session may be synchronised at
// all (FilterHelper::IsValidNode); a folder that may not ends the event.
bool IsValidFolder(const EventHandler& job, const ustring& path);

}  // namespace LocalPass

#endif  // LOFTRA_SYNCER_LOCAL_PASS_H
