// Extractor: unpacks the launcher package (any archive format and
// compression libarchive reads) into a folder, entry by entry, reporting
// each finished entry through Notify_Adapter. It never removes what it
// wrote; the install service decides what happens to a half-unpacked folder.
//
// Entries are written relative to the destination, with the working folder
// changed into it for the call, and libarchive's secure options: an entry
// with a ".." component or an absolute path fails the unpacking, and no
// entry is written through a symbolic link (a link in the way is replaced),
// so nothing lands outside the destination. Hard links name their targets
// relative to the destination, as the archive records them.
//
// Thread safety: Extract changes the process's working folder while it
// runs (and puts it back); no other thread of the process may rely on the
// working folder meanwhile. The launcher's main thread does not.
#ifndef LOFTRA_LAUNCHER_EXTRACTOR_H
#define LOFTRA_LAUNCHER_EXTRACTOR_H

#include "ustring.h"

class Extractor {
public:
    // The folder the entries go to; made by the caller.
    ustring dest_folder;
    ustring archive_file;

    // 0 when every entry was written, -1 otherwise (logged under
    // "extractor_debug"). An archive without entries is a failure.
    int Extract();
    // The number of entries, read once with the data skipped; counting stops
    // at the first header that is not read cleanly. -1 when the archive
    // cannot be opened or a field is empty.
    int Count();
};

#endif  // LOFTRA_LAUNCHER_EXTRACTOR_H
