// LocalPass: one folder level of a rescan or an expansion. The local disk is
// walked against a listing that stands in for both the event database and
// the server: the database's own rows (a rescan, which so sees only what
// changed locally since the last synchronisation) or nothing (an expansion,
// where every entry is a local creation). No server request is made.
//
// Runs on the job's syncer worker; everything it builds lives for one job.
// The merge helper and the event classes each declare the kind of an entry,
// so this header names neither: sub-folders come back as paths.
#ifndef LOFTRA_SYNCER_LOCAL_PASS_H
#define LOFTRA_SYNCER_LOCAL_PASS_H

#include <deque>
#include <memory>
#include <vector>

#include "handlers/EventHandler.h"
#include "ustring.h"

namespace LocalPass {

// The passes of one job over many folders, one at a time. What every pass
// shares is made once: the session's entry and connection as the job
// found them, the volume recorded for the session's folder. A rescan's
// folders are listed in batches of the folders the job walks next: on disk
// first, then from the database in one read. Each folder is still listed on
// disk before the database is read for it; only the comparison comes
// later.
class Walker {
public:
    // `name` is logged with failures.
    Walker(EventHandler& job, const char* name, bool with_db, bool merge_mode);
    ~Walker();
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // Walk's answer for a folder that may not be synchronised at all
    // (IsValidFolder): nothing is listed or queued.
    static constexpr int kNotValid = 1;

    // The folder `path` of the job's session compared with the database
    // listing (`with_db`) or with nothing; the case table queues the file
    // events. 0 with the sub-folders to pass over next in `dirs` (session
    // paths, in the order the walk met them); kNotValid; the listing's code
    // (logged); ERR_INTERRUPTED when the job's abort flag stopped the walk
    // (`dirs` then stays empty). `next`: the folders the job walks next,
    // `path` first, which may be listed ahead.
    int Walk(const ustring& path, std::vector<ustring>& dirs, const std::deque<ustring>* next = nullptr);

    // Built and used in the walk's own source.
    struct Folder;
    struct State;

private:
    // Lists the first folders of `queue` on disk, as the batch walked now,
    // then reads their database listings: 0 or ERR_SYSTEM.
    int ListBatch(const std::deque<ustring>& queue);
    // The folder `path` with its two listings; null when the database
    // could not be read.
    Folder* Take(const ustring& path, const std::deque<ustring>* next);

    EventHandler& job_;
    const char* name_;
    bool with_db_;
    bool merge_mode_;
    std::unique_ptr<State> state_;
};

// One Walker's Walk of one folder (kNotValid included).
int Walk(EventHandler& job, const char* name, const ustring& path, bool with_db, bool merge_mode,
         std::vector<ustring>& dirs);

// Whether the folder `path` of the job's session may be synchronised at
// all (FilterHelper::IsValidNode); a folder that may not ends the event.
bool IsValidFolder(const EventHandler& job, const ustring& path);

}  // namespace LocalPass

#endif  // LOFTRA_SYNCER_LOCAL_PASS_H
