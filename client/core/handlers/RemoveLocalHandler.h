// RemoveLocalHandler: applies a removal made on the server to the session's
// folder. Nothing is deleted outright: an item that still matches what the
// session last synchronised goes, through a stage in the working folder
// (RemovalStaging.h), into the recycle folder, with rows in the event
// database's recycle_bin_table that the recycle cleaner later acts on. An
// item changed locally is kept and uploaded again instead; in a removed
// folder every entry created or changed locally is put back (the conflict
// restore), under a conflict-copy name when its place is taken.
//
// A removal that cannot complete is undone (the staged item goes back to
// its place) and returns an error, so the event is tried again; a stage a
// crash left behind is finished or undone by the next try, or by the sweep
// when the session starts (SweepStages).
//
// One handler per event, run on a file worker; no state between calls.
// Logs go to "worker_debug".
#ifndef LOFTRA_CORE_REMOVE_LOCAL_HANDLER_H
#define LOFTRA_CORE_REMOVE_LOCAL_HANDLER_H

#include <map>
#include <vector>

#include "FileList.h"
#include "RemovalStaging.h"
#include "file-helper.h"
#include "handlers/EventHandler.h"

class File;
class FileEventDB;

class RemoveLocalHandler : public EventHandler {
public:
    EventHandler* Clone() override;
    // 0, or a negative error code (see the .cpp's table of outcomes).
    int Handle() override;

    // 1 when the event passes the filters; 0 with the verdict in `type`.
    int TestRemoveLocalFilter(int& type);
    // 0 or ERR_SYSTEM.
    int HandleFilteredEvent(int type);
    // True when the removal is not to be applied to `file`.
    bool IsFakeRemoveLocalEvent(const File& file);
    // Stages `path`, checks it after the move and recycles it: 0 recycled,
    // kChangedMeanwhile when the staged item no longer matched its record
    // (it is back in its place), or a negative error code (the item is back
    // in its place, or still staged when even that failed).
    int Remove(const ustring& path);
    static const int kChangedMeanwhile = 1;
    // Moves the stage's item into the recycle folder and records it. 0, or
    // -1 (the item back in its place when that move failed; in the recycle
    // folder, the stage noting it, when only the rows failed).
    int RemoveToRecycleBin(const RemovalStaging::Stage& stage);

    // The conflict restore of a staged folder: 0 when done (or `staged` is
    // no folder), -1 when it could not be completed: then the caller puts
    // the staged folder back.
    int HandleRemoveLocalConflict(const ustring& staged);
    // Compares the two listings and puts back every entry only on disk or
    // different from its record; queues an expand event when anything went
    // back. 0, or -1 when an entry could neither go back nor be kept beside
    // its place.
    int CompareConflictLocalModify(const ustring& staged, const FileList& disk, const FileList& database);
    // True when the staged entry `on_disk` holds what its record `listed`
    // says was synchronised (times and sizes differed).
    bool SameAsSent(const ustring& staged, const FileList::reverse_iterator& on_disk,
                    const FileList::reverse_iterator& listed);
    // Puts one staged entry back; 0 or -1.
    int RestoreRemovedLocalConfilct(RemovalStaging::StagedTree& tree, const ustring& entry, bool is_folder);

    // Finishes or undoes a stage a failed or cut-short removal left: an
    // item still staged goes back to its place (a conflict copy beside it
    // when the place is taken); an item already in the recycle folder gets
    // its rows when `db` is given and still holds the path's records. 0
    // when the stage is gone, else -1 (the stage is kept).
    static int ResumeStage(const RemovalStaging::Stage& stage, const ustring& local_root, const ustring& recycle_dir,
                           const ustring& tag, FileEventDB* db);
    // At session start, before the working folder is emptied: every stage
    // of this session left in it is finished or undone; what is no stage of
    // its (RemovalStaging::List) is left to go with the folder. `db` is the
    // session's database (its stage key and records). 0, or -1 when one
    // could not be (its item is then still in the working folder, which must
    // not be emptied) or the key cannot be read.
    static int SweepStages(const ustring& local_root, const ustring& working_dir, const ustring& tag,
                           FileEventDB* db);

private:
    int ResumeOwnStage(const RemovalStaging::Stage& stage);
    int UndoStage(const RemovalStaging::Stage& stage);
    int ChangedLocally(const File& file);
    // The modification check's settings for the item at `relative_path`.
    FileHelper::ModificationCheck CheckOf(const ustring& relative_path);

    // The event's side, apart from the file side (the two kinds' headers
    // name the entry type each its own way).
    unsigned long long EventSyncId() const;
    unsigned long long EventMaxSyncId() const;
    // Marks the job done and leaves the follow-up on it.
    void QueueUpload(int file_type);
    void QueueServerExpansion();
    void QueueExpand();
    // The removal kept as a server filtered record; 0 or -1.
    int StoreFiltered();

    // A listed path as spelt on disk while a check runs.
    ustring OnDiskName(const ustring& listed) const;
    // While a check runs: listed paths -> names on disk where they differ.
    const std::map<ustring, ustring>* on_disk_names_ = nullptr;
    // Entries the check put back (paths below the removed folder): the rows
    // the recycling writes for every known file below it are not theirs.
    std::vector<ustring> restored_;
};

#endif  // LOFTRA_CORE_REMOVE_LOCAL_HANDLER_H
