// The disk side of a local folder-delete expansion.
#include "ExpandDeleteListing.h"

#include <cstring>

#include "ConfinedPath.h"
#include "FileOp.h"
#include "Logger.h"
#include "file-helper.h"
#include "qor_abort.h"

namespace {

// Lists one folder's entries on disk, with their attributes, into the caller's list. Files,
// folders and links are added under their own kind as they are read, and the abort flag is tested
// for each entry. The result is -1 only for an abort, which may leave the list partly filled, and
// 0 otherwise, even when the folder could not be opened.
const char kLog[] = "worker_debug";

}  // namespace

namespace ExpandDeleteListing {

int Build(const ustring& folder, FileList& list, const int* abort_flag, int worker_id)
{
    LF_DEBUG(kLog, "expand-local-delete-handler(%d): BuildLocalFileListWithoutResursive: '%s'", worker_id,
             folder.c_str());
    DIR_HANDLE handle;
    if (FSOpenDir(folder, FS_DIR_STAT_ENTRIES, handle) != 0) {
        LF_DEBUG(kLog, "expand-local-delete-handler(%d): cannot open '%s'; it lists empty.", worker_id,
                 folder.c_str());
        return 0;
    }
    DIR_ENTRY entry;
    while (FSReadDir(handle, entry) >= 1) {
        if (qor::AbortFlagSet(abort_flag)) {
            LF_NOTE(kLog, "expand-local-delete-handler(%d): BuildLocalFileListWithoutResursive: User stopped.",
                    worker_id);
            FSCloseDir(handle);
            return -1;
        }
        const char* raw = entry.name.c_str();
        // The dot entries stand for the folder itself and its parent, and the working folder
        // belongs to the engine; none of them is a child to compare.
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0 || std::strcmp(raw, ConfinedPath::kWorkingFolderName) == 0)
            continue;
        ustring name;
        FileList::Attribute attr;
        FileHelper::GetNameAndAttribute(entry, folder, name, attr);
        // Paths are relative to the listed folder: "a.txt" is stored as "/a.txt".
        const ustring path = ustring("/") + name;
        int added = 0;
        switch (entry.type) {
        case FS_TYPE_FILE:
            added = list.AddFile(path.c_str(), attr);
            break;
        case FS_TYPE_DIR:
            added = list.AddDirectory(path.c_str(), attr);
            break;
        case FS_TYPE_LINK:
            added = list.AddSymbolicLink(path.c_str(), attr);
            break;
        default:
            // This continues the while loop, so an entry of another type is neither added nor
            // logged.
            continue;
        }
        LF_DEBUG(kLog, "expand-local-delete-handler(%d): listed '%s' (type %d, mtime %u, size %llu, result %d)",
                 worker_id, name.c_str(), entry.type, attr.mtime, static_cast<unsigned long long>(attr.size), added);
    }
    FSCloseDir(handle);
    return 0;
}

}  // namespace ExpandDeleteListing
