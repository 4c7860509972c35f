// The content checksum the server keeps of a file, taken of a local file:
// whole-file MD4 as hex text; a symbolic link is hashed as its link file.
// Kept apart from Qt code: the hashing headers name a member `emit`.
#ifndef LOFTRA_EXPLORER_PROTOCOL_LOCAL_CHECKSUM_H
#define LOFTRA_EXPLORER_PROTOCOL_LOCAL_CHECKSUM_H

#include "ustring.h"

namespace placing {

// 0 with `hash` set, or -1 (logged) when the file cannot be read.
int LocalChecksum(const ustring& path, ustring* hash);

}  // namespace placing

#endif
