// The disk listing of a folder-delete expansion: the folder's direct
// children with their times and sizes. Kept apart from the handlers: the
// file library and the event headers each declare the kind of an entry, and
// no unit may see both.
#ifndef LOFTRA_CORE_EXPAND_DELETE_LISTING_H
#define LOFTRA_CORE_EXPAND_DELETE_LISTING_H

#include "FileList.h"
#include "ustring.h"

namespace ExpandDeleteListing {

// Adds the files, folders and links that `folder` holds on disk to `list`
// as "/name" (NFC), but never the engine's working folder. 0, also when the
// folder cannot be opened (a folder that is gone lists empty) or a read
// fails part way (what was read stays); -1 when `abort_flag` stopped it.
int Build(const ustring& folder, FileList& list, const int* abort_flag, int worker_id);

}  // namespace ExpandDeleteListing

#endif  // LOFTRA_CORE_EXPAND_DELETE_LISTING_H
