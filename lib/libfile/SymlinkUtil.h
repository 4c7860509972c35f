// Link files: a local symbolic link travels to the server as a one-line JSON
// file {"path":"<target>"} plus a newline; the download side reads the file
// back and re-creates the link. The layout is stored on the server, so it
// must stay byte for byte. Logs go to "symlink_util_debug".
#ifndef LOFTRA_SYMLINKUTIL_H
#define LOFTRA_SYMLINKUTIL_H

#include <cstdint>

#include "ustring.h"

// Writes the link file of the local symbolic link link to file; 0 or -1.
int getFileFromSymlink(const ustring& link, const ustring& file);
// The size in bytes of the link file of the local symbolic link `link`,
// what an upload sends and records for it (not the link's own size); 0 or -1.
int getLinkFileSize(const ustring& link, uint64_t& size);
// Reads the target text of a local symbolic link (not followed); 0 or -1.
int getLinkTarget(const ustring& link, ustring& target);
// Reads a link file: any JSON object with a string "path" member; 0 or -1.
int getSymlinkFromFile(const ustring& file, ustring& target);

#endif  // LOFTRA_SYMLINKUTIL_H
