// Removals made on the server pass through the session's working folder on
// their way to the recycle folder. While an item is between its place and
// the recycle folder it lies in a stage of its own, which says what it is:
//
//   <working>/<8 random>.rm/path     the session's stage key on a line of
//                                    its own, then the item's session path
//                                    (written first)
//   <working>/<8 random>.rm/item     the item itself
//   <working>/<8 random>.rm/recycle  its name in the recycle folder, written
//                                    just before the move there
//
// so that a removal cut short (a failed move, a crash, kill -9) is found
// again and finished or undone, and never leaves the user's data where the
// user does not look without a record of where it belongs.
//
// A download's swap (the new content exchanged with what the target holds)
// goes through a stage too: the new content waits as the stage's item, and
//
//   <working>/<8 random>.rm/swap     the new content's identity and the
//                                    target as the download checked it,
//                                    written just before the swap
//
// so that what the swap took out is found at the next start even when the
// engine stops right after the swap: the new content itself or the version
// the check approved goes; anything else is the user's and goes back.
//
// A stage is taken as one only when its path file begins with the session's
// stage key (kept in the session's database, known to nothing outside the
// engine) and names a confined place inside the session folder (not the
// working folder): anything else in the working folder is no stage, and
// the put-back never writes where such a file says.
//
// StagedTree puts entries of a staged folder back into the synchronised
// tree without ever replacing anything: missing folders are re-created with
// the staged folders' modes and owners, and an entry whose place is taken
// (or whose parent is now a file) is kept under a conflict-copy name beside
// it.
//
// Results: 0 or -1 (logged under "worker_debug"); MoveNoReplace returns an
// errno value. Nothing here is shared between threads: a stage belongs to
// the one job (or the start-up sweep) that handles its path.
#ifndef LOFTRA_CORE_REMOVAL_STAGING_H
#define LOFTRA_CORE_REMOVAL_STAGING_H

#include <sys/types.h>

#include <ctime>
#include <map>
#include <vector>

#include "ustring.h"

class FileEventDB;

namespace RemovalStaging {

struct Stage {
    ustring dir;       // <working>/<name>.rm
    ustring relative;  // the item's session path
    bool own = false;  // written by this session's engine, for a place in the session folder
    ustring Item() const { return dir + "/item"; }
    ustring PathFile() const { return dir + "/path"; }
    ustring RecycleFile() const { return dir + "/recycle"; }
    ustring SwapFile() const { return dir + "/swap"; }
};

// What a download's swap puts in (the item's identity) and what its check
// approved to replace (none when nothing stood at the target).
struct SwapNote {
    dev_t new_dev = 0;
    ino_t new_ino = 0;
    bool checked = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
};

// The session's stage key from its database (`db` may be null): 0, or -1
// (logged) when there is none.
int Key(FileEventDB* db, ustring& key);

// Makes a new stage for `relative` in the existing folder `working` (0700,
// its path file flushed to disk before it returns), marked with `key`. 0,
// or -1 with nothing left behind.
int Open(const ustring& working, const ustring& key, const ustring& relative, Stage& out);
// Every folder in `working` named like a stage: `own` set (and `relative`
// read) for the stages marked with `key` whose path is confined to the
// session folder. 0, or -1 when the folder cannot be listed.
int List(const ustring& working, const ustring& key, std::vector<Stage>& out);
// The own stage of `relative`: 1 found, 0 none, -1 the folder cannot be
// listed.
int Find(const ustring& working, const ustring& key, const ustring& relative, Stage& out);
// Notes the recycle name the item is about to get (flushed). 0 or -1.
int NoteRecycleName(const Stage& stage, const ustring& name);
// The noted recycle name ("/" + name), empty when none.
ustring RecycleName(const Stage& stage);
// Notes a swap about to be made with the stage's item (flushed). 0 or -1.
int NoteSwap(const Stage& stage, const SwapNote& note);
// The stage's swap note: 1 read, 0 none (a removal's stage), -1 unreadable.
int ReadSwap(const Stage& stage, SwapNote& out);
// Removes the stage's own files and folder; refuses (-1) while it holds an
// item.
int Close(const Stage& stage);

// Moves `from` to `to` unless `to` exists: 0, or an errno value (EEXIST when
// it does). The move is one rename (RENAME_NOREPLACE where the file system
// has it); across volumes the item is copied, after a test of `to`.
int MoveNoReplace(const ustring& from, const ustring& to);

// Puts entries of a staged folder back into the synchronised tree.
class StagedTree {
public:
    // `tree_root` is where the staged item `staged_root` was; `tag` names
    // this computer in conflict-copy names.
    StagedTree(const ustring& tree_root, const ustring& staged_root, const ustring& tag);

    // Re-creates the folder chain down to `relative` ("" the root itself,
    // else beginning with "/"), shortest first. 0 or -1.
    int Directory(const ustring& relative);
    // Moves the staged entry `relative` (its whole subtree) to its place,
    // merging a folder into one that stands there. 0 or -1; what could not
    // move stays staged.
    int Merge(const ustring& relative);
    // Where `relative` goes (after any conflict-name redirection).
    ustring Target(const ustring& relative) const;
    const ustring& StagedRoot() const { return staged_root_; }
    // Paths in the tree the entries went to under conflict names.
    const std::vector<ustring>& ConflictCopies() const { return copies_; }

private:
    int MoveToConflictName(const ustring& source, const ustring& target);
    // Moves the entries of `folder` into `staged` and removes `folder`.
    int AbsorbInto(const ustring& folder, const ustring& staged);
    static int Names(const ustring& folder, std::vector<ustring>& names);
    int MakeLevel(const ustring& relative);

    ustring tree_root_;
    ustring staged_root_;
    ustring tag_;
    std::map<ustring, ustring> redirects_;  // relative folder -> its conflict-named target
    std::vector<ustring> copies_;
};

}  // namespace RemovalStaging

#endif  // LOFTRA_CORE_REMOVAL_STAGING_H
