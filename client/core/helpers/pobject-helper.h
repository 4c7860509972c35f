// PObjectHelper: operations on upload and download requests and replies
// shared by the transfer and sync handlers. Stateless; safe from any thread
// on values the caller owns.
#ifndef LOFTRA_POBJECT_HELPER_H
#define LOFTRA_POBJECT_HELPER_H

#include "FileLib.h"  // SupportedFileType
#include "PObject.h"
#include "ustring.h"

class PObjectHelper {
public:
    // Deletes the temporary files a request or reply names, then makes it
    // null: the "file"."data" file only when it lies inside `folder` (so a
    // request naming the user's own file never deletes it; an empty folder
    // owns nothing), the "file"."signature" file and the
    // "mac_attribute"."data" file. Deletion failures are ignored.
    static void ClearPObject(PObject& message, const ustring& folder);
    // A copy of `a` with every top-level member of the map `b` that `a`
    // lacks; nested maps are not merged.
    static PObject MergeIfNotExist(const PObject& a, const PObject& b);
    // "file_type" ("file" 0, "dir" 1, "symlink" 2, other -1), else "is_dir"
    // (true 1, false 0), else -1.
    static SupportedFileType GetSupportedFileType(const PObject& message);
    // "file", "dir", "symlink"; "unknown" for anything else.
    static ustring GetSupportedFileTypeString(SupportedFileType type);
    // The path of a binary or binary-ex value; empty for any other.
    static ustring GetDataPath(const PObject& value);
    // True when `path` lies inside `folder` (a whole-component prefix).
    static bool IsInsideFolder(const ustring& path, const ustring& folder);

    // Names and paths a server sends are joined into local paths. A safe
    // name is one plain component: not empty, no "/", neither "." nor "..".
    // A safe path has no "." or ".." component (the empty path is one). The
    // stream decoder ends every text at its first zero byte, so no NUL
    // reaches either.
    static bool IsSafeServerName(const ustring& name);
    static bool IsSafeServerPath(const ustring& path);
};

#endif  // LOFTRA_POBJECT_HELPER_H
