// Conflict copies: moves a local file out of the way to a name that carries
// the computer name, the local time and the reason, so that the other version
// can take its place, e.g. /a/b/report.txt becomes
// /a/b/report_mac1_Mar-04-050607-2015_Conflict.txt, or ..._Conflict_1.txt
// and so on when that name is taken. A name that would pass a file system's
// 255 bytes loses the end of its stem (then of the computer name), keeping
// the conflict marker and the extension.
//
// A conflict copy never replaces anything: the rename itself refuses an
// existing target, and a name taken between the test and the rename makes it
// try the next number. A tag holding "/" cannot turn the name into a path.
//
// Results: 0, or the move's negative code (as FSRename's: -1 empty path,
// -2 source missing, -100 name too long, -3 other failure, also when no free
// name is left). Logs go to "conflict_rename_debug".
// Thread safety: calls may run on any thread; ConflictPlatform::Set may not
// run while they do.
#ifndef LOFTRA_CONFLICTRENAME_H
#define LOFTRA_CONFLICTRENAME_H

#include <ctime>

#include "ustring.h"

// Reasons callers pass.
#define CONFLICT_REASON_CONFLICT "Conflict"
#define CONFLICT_REASON_CASE "CaseConflict"
#define CONFLICT_REASON_WHITESPACE "WhiteSpaceConflict"
#define CONFLICT_REASON_TAIL_CHARACTER "TailCharacterConflict"

// What conflict naming takes from the platform: the clock, the exact-case
// existence test and a rename that refuses to replace. Tests install their
// own to fix the time or to make a name appear at the worst moment.
class ConflictPlatform {
public:
    virtual ~ConflictPlatform() = default;
    virtual time_t Now();
    // The path exists with exactly this spelling.
    virtual bool Exists(const ustring& path);
    // Renames without replacing an existing target: 0 or an errno value
    // (EEXIST when the target exists).
    virtual int RenameNoReplace(const ustring& from, const ustring& to);
    // The same for file systems without RENAME_NOREPLACE: a hard link and an
    // unlink for files, a plain rename for folders (which cannot replace a
    // file or a non-empty folder).
    static int RenameNoReplaceFallback(const ustring& from, const ustring& to);

    static ConflictPlatform* Get();
    // Installs platform (null: the default) and returns the previous one;
    // the caller keeps ownership.
    static ConflictPlatform* Set(ConflictPlatform* platform);
};

// Renames the file at path to its conflict-copy name; tag is the computer
// name, reason one of the CONFLICT_REASON_* texts. `copy`, when given, takes
// the copy's path on success.
int ConflictRename(const ustring& path, const ustring& tag, const ustring& reason, ustring* copy = nullptr);

// Moves the file at `from` (e.g. in a working folder) to the conflict-copy
// name of `path`, the place the file belongs to.
int ConflictRenameFrom(const ustring& from, const ustring& path, const ustring& tag, const ustring& reason,
                       ustring* copy = nullptr);

// Moves a file whose name (the last component of path) ends in characters ch
// to the name without them, or, when that is taken, to the conflict copy of
// that name with reason "WhiteSpaceConflict" (ch a space) or
// "TailCharacterConflict".
int TailCharacterConflictRename(const ustring& path, const ustring& name, const ustring& tag, char ch);

// The n-th conflict-copy candidate for path (n = 0 unnumbered, then "_n"),
// at local time when.
ustring ConflictCandidateName(const ustring& path, const ustring& tag, const ustring& reason, time_t when, int n);

#endif  // LOFTRA_CONFLICTRENAME_H
