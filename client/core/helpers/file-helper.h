// FileHelper: file operations shared by the transfer and sync handlers:
// hashing, packing Mac metadata, freeing a path by renaming, the weak
// modification check against the event database, inode bookkeeping and a
// folder walk. Stateless; logs go to "worker_debug"; nothing throws.
#ifndef LOFTRA_FILE_HELPER_H
#define LOFTRA_FILE_HELPER_H

#include <sys/stat.h>
#include <cstdint>

#include "DBFileInfo.h"
#include "FileLib.h"
#include "FileList.h"
#include "ustring.h"

class FileEventDB;
class ForceHashCheckListCpp;

// The callback of FileHelper::Walk.
class WalkHandler {
public:
    virtual ~WalkHandler() {}
    virtual bool IsIgnored(const DIR_ENTRY& entry, const ustring& path) = 0;
    // Negative stops the walk.
    virtual int Handle(const DIR_ENTRY& entry, const ustring& path) = 0;
};

class FileHelper {
public:
    // Walk flags.
    enum {
        kWalkFolderAfter = 1,  // hand a folder to the handler after its contents
        kWalkExamine = 2,      // fill each entry's modification time and size
        kWalkMsdosTime = 4,    // clear bit 0 of every modification time
        kWalkNoDescent = 8,    // do not walk sub-folders
        // A folder that is there but cannot be opened or read to its end
        // makes the walk fail with kWalkUnreadable instead of giving what
        // was read: for callers that take a listing for the whole content.
        kWalkFailUnreadable = 16,
    };
    static constexpr int kWalkUnreadable = -2;

    // What the modification check needs of a session and an event.
    struct ModificationCheck {
        bool is_msdos = false;
        int attribute_check_strength = 0;
        const ForceHashCheckListCpp* force_hash_list = nullptr;
        ustring relative_path;  // the event's path below the session root
        // A file recorded with the exact stamp of the content sent that
        // passes by it is read and its MD4 compared with the record's: an
        // edit in place that keeps size and time (tools that restore a
        // file's time do so) differs only there.
        bool confirm_content = false;
    };

    // Renames the item to a fresh name in `folder` (same volume: the path is
    // free at once), then deletes it, trees included. False, the item left
    // in place, when the rename fails.
    static bool RemoveByRename(File& item, const ustring& folder);
    // Packs source's Mac metadata into a new AppleDouble file in `folder`:
    // its path, size and MD4. With no metadata no file is made: an empty
    // path, size 0 and an empty hash. 0, or -1 with nothing left behind. The
    // caller owns the file.
    static int CreateMacAttrFile(const ustring& source, const ustring& folder, ustring& outPath,
                                 unsigned long long& size, ustring& hash);
    // MD4 of the content as 32 lower-case hex digits, read in 1 MiB blocks;
    // a symbolic link is hashed in its link-file form. 0, or -1 (also when
    // `abortFlag`, which may be null, becomes non-zero).
    static int CalculateMd4FromFile(const ustring& path, ustring& hash, int* abortFlag);
    // Has the local item changed since its record was written? Type, size
    // and modification time against fileType, fileSize and localFileModTime,
    // and the inode against the recorded one (not on FAT); a regular file on
    // the session's force-hash list always counts as changed. A recorded
    // time of 0 (written too close to the record to be trusted) never
    // matches. A regular file whose record holds the exact stamp of the
    // content sent (localMtimeNs) is judged by it instead: size, inode and
    // nanosecond time (not on FAT).
    // With `confirm_content`, such a file that passes is then judged by its
    // content (read again unless ReadContents knows it).
    static bool LocallyModified(const ModificationCheck& check, const File& local, const DBFileInfo& db);
    // 1 force, 0 no, -1 not applicable (empty or root path).
    static int TestForceHash(const ustring& relativePath, const ForceHashCheckListCpp* list);
    // The part after the last "/" (the whole path when it has none).
    static ustring GetBaseName(const ustring& path);
    // Stores the inode of `fullPath` for `relativePath`; a missing file is
    // not an error. Always 0.
    static int UpdatePathInode(FileEventDB* db, const ustring& fullPath, const ustring& relativePath);
    // The entry's name in NFC and {mtime, size (0 for a folder)}; 0.
    static int GetNameAndAttribute(const DIR_ENTRY& entry, const ustring& folder, ustring& name,
                                   FileList::Attribute& attr);
    // Walks `root` (see the flags); 0, or -1 when the handler or the abort
    // flag stopped it. A root that cannot be listed gives 0 (with
    // kWalkFailUnreadable: 0 only when it is missing or no folder).
    static int Walk(const ustring& root, WalkHandler& handler, int flags, const int* abortFlag);
    // The same over `root` already open as `fd` (taken over and closed; -1
    // opens `root` by its path, as Walk does), for a caller that reached the
    // folder its own way; sub-folders are opened by their paths.
    static int WalkFolder(int fd, const ustring& root, WalkHandler& handler, int flags, const int* abortFlag);

private:
    // LocallyModified by type, size, times and inode alone. Where it looked
    // at the file itself, `seen` (when given) holds what it found and
    // `looked` is set.
    static bool ModifiedByStamp(const ModificationCheck& check, const File& local, const DBFileInfo& db,
                                struct stat* seen = nullptr, bool* looked = nullptr);
};

#endif  // LOFTRA_FILE_HELPER_H
