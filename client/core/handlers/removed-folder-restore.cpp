// The conflict restore of a folder removed on the server: entries created or
// changed locally since the last synchronisation go back to their places
// before the rest of the folder is recycled.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "BlackList2.h"
#include "FileAttrComparator.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "Logger.h"
#include "RemoveLocalHandler.h"
#include "StringBuffer.h"
#include "qor_abort.h"

using RemovalStaging::StagedTree;

namespace {

const char kLog[] = "worker_debug";

// Walk flags.
enum { kPostOrder = 1, kExamine = 2, kMsdosTime = 4 };

// Adds the entries of the staged folder to the disk listing.
struct LocalFileBuilder {
    FileList* list;
    int dir;                 // listing node of the folder being walked; 0 the root
    uint32_t prefix_length;  // byte length of the staged folder's path
    int build;               // the server's build, which picks the system filter
    // Listing paths whose names on disk are not in NFC -> the names on disk,
    // so that an entry goes back under exactly the name it had.
    std::map<ustring, ustring>* on_disk;
    ustring listed_dir;  // the walked folder's path as listed ("" the root)
    ustring disk_dir;    // ... and as on disk

    bool PassFilter(const ustring& full_path, bool is_folder) const
    {
        const ustring tested = full_path.length() > prefix_length
                                   ? ustring(std::string(full_path.c_str() + prefix_length,
                                                         full_path.length() - prefix_length))
                                   : ustring("/");
        BlackList2* system = BlackList2::getInstance(build, 0);
        if (system == nullptr)
            return true;
        return (is_folder ? system->TestDirectoryPath(tested) : system->TestFilePath(tested)) == 0;
    }

    bool operator()(const DIR_ENTRY& entry, const ustring& /*full_path*/)
    {
        const ustring name = entry.name.normalize(ustring::NFC);
        const ustring listed = listed_dir + "/" + name;
        const ustring disk_path = disk_dir + "/" + entry.name;
        if (!(listed == disk_path))
            (*on_disk)[listed] = disk_path;
        const FileList::Attribute attr(static_cast<uint32_t>(entry.mtime), entry.size, ustring());
        switch (entry.type) {
        case FS_TYPE_FILE:
            list->AddFile(dir, name.c_str(), attr);
            LF_DEBUG(kLog, "local list: add file (regular) '%s'", name.c_str());
            return true;
        case FS_TYPE_LINK:
            list->AddSymbolicLink(dir, name.c_str(), attr);
            LF_DEBUG(kLog, "local list: add file (symlink) '%s'", name.c_str());
            return true;
        case FS_TYPE_DIR: {
            const int node = list->AddDirectory(dir, name.c_str(), attr.mtime, ustring());
            if (node < 0) {
                LF_DEBUG(kLog, "Fail to add local list: add dir '%s'", name.c_str());
                return false;
            }
            dir = node;
            listed_dir = listed;
            disk_dir = disk_path;
            LF_DEBUG(kLog, "local list: add directory '%s'", name.c_str());
            return true;
        }
        default:
            return false;
        }
    }
};

// Lists `path` into the builder's listing, depth first. -1 when aborted or
// when a folder cannot be listed to its end: a listing that misses entries
// would let them go to the recycle folder unchecked.
int Walk(const ustring& path, LocalFileBuilder builder, int flags, const int* abort_flag, bool recursive)
{
    DIR_HANDLE handle;
    if (FSOpenDir(path, (flags & kExamine) ? FS_DIR_STAT_ENTRIES : 0, handle) != 0) {
        LF_WARNING(kLog, "FSOpenDir(%s)", path.c_str());
        return -1;
    }
    DIR_ENTRY entry;
    int rc = 0;
    int read;
    while ((read = FSReadDir(handle, entry)) >= 1) {
        if (entry.name == ustring(".") || entry.name == ustring(".."))
            continue;
        const ustring full = path + "/" + entry.name;
        const bool folder = entry.type == FS_TYPE_DIR;
        if (!builder.PassFilter(full, folder))
            continue;
        if (flags & kMsdosTime)
            entry.mtime &= ~1;
        if (qor::AbortFlagSet(abort_flag)) {
            LF_NOTE(kLog, "Traversing '%s' ... abort", path.c_str());
            rc = -1;
            break;
        }
        LocalFileBuilder copy = builder;
        if (folder && recursive) {
            if (!(flags & kPostOrder) && !copy(entry, full))
                continue;
            if (Walk(full, copy, flags, abort_flag, recursive) < 0) {
                LF_NOTE(kLog, "Traversing '%s' ... abort", full.c_str());
                rc = -1;
                break;
            }
            if (flags & kPostOrder)
                copy(entry, full);
        } else {
            copy(entry, full);
        }
    }
    if (read < 0) {
        LF_WARNING(kLog, "FSReadDir(%s)", path.c_str());
        rc = -1;
    }
    FSCloseDir(handle);
    return rc;
}

}  // namespace

int RemoveLocalHandler::HandleRemoveLocalConflict(const ustring& staged)
{
    EventContext& ctx = GetContext();
    _FILE_INFO_tag info;
    if (FSStat(staged, info, true) != 0 || !info.isExist) {
        LF_ERROR(kLog, "Fail to get path '%s' fs status", staged.c_str());
        return -1;
    }
    if (info.type != FS_TYPE_DIR)
        return 0;
    LF_INFO(kLog, "Begin to build local file list for path '%s'", staged.c_str());
    StringBuffer pool;
    FileList disk(pool), database(pool);
    std::map<ustring, ustring> on_disk;
    LocalFileBuilder builder{&disk, 0, static_cast<uint32_t>(staged.length()),
                             ctx.GetConnectionInfo().version_info.build_number, &on_disk, ustring(), ustring()};
    const int flags = ctx.GetEntry().is_msdos ? (kExamine | kMsdosTime) : kExamine;
    if (Walk(staged, builder, flags, GetAbortFlag(), true) < 0) {
        LF_NOTE(kLog, "Interrupted while building local list '%s'.", staged.c_str());
        return -1;
    }
    FileEventDB* db = ctx.GetEventDatabase();
    if (db == nullptr || db->getFileList(database, ctx.GetPath()) < 0) {
        LF_ERROR(kLog, "Fail to dump event from '%s'", ctx.GetPath().c_str());
        return -1;
    }
    on_disk_names_ = &on_disk;
    const int rc = CompareConflictLocalModify(staged, disk, database);
    on_disk_names_ = nullptr;
    return rc;
}

int RemoveLocalHandler::CompareConflictLocalModify(const ustring& staged, const FileList& disk,
                                                   const FileList& database)
{
    EventContext& ctx = GetContext();
    StagedTree tree(ctx.GetLocalWatch() + ctx.GetPath(), staged, ctx.GetConnectionInfo().computer_name);
    const Comparator::UserConfig strength =
        ctx.GetEntry().attribute_check_strength == 1 ? Comparator::Loose : Comparator::Strict;
    bool restored = false;
    int rc = 0;
    auto restore = [&](const FileList::reverse_iterator& entry) {
        restored = true;
        const ustring path = OnDiskName(entry.path());
        if (RestoreRemovedLocalConfilct(tree, path, entry.type() == 1) != 0)
            rc = -1;
        else if (entry.type() != 1)
            restored_.push_back(path);
    };
    FileList::reverse_iterator d = disk.rbegin(), b = database.rbegin();
    while (d != disk.rend() && b != database.rend()) {
        const int order = d.path().compare(b.path());
        if (order > 0) {
            restore(d);
            ++d;
        } else if (order < 0) {
            LF_DEBUG(kLog, "CompareConflictLocalModify: skipping: %s", d.path().c_str());
            ++b;
        } else {
            Comparator::Attribute on_disk, recorded;
            on_disk.SetFileType(static_cast<SupportedFileType>(d.type()));
            on_disk.SetMtime(d.attribute().mtime);
            on_disk.SetSize(d.attribute().size);
            recorded.SetFileType(static_cast<SupportedFileType>(b.type()));
            recorded.SetMtime(b.attribute().mtime);
            recorded.SetSize(b.attribute().size);
            Comparator comparator(Comparator::RemoveConflict, strength);
            comparator.SetAttribute(on_disk, recorded);
            uint32_t diff = comparator.CompareResult();
            if (diff != 0 && !(diff & Comparator::kDiffType) && d.type() != 1 && SameAsSent(staged, d, b))
                diff = 0;
            if (diff != 0) {
                if (diff & Comparator::kDiffType)
                    LF_DEBUG(kLog, "fs_type '%s', db_type '%s' (type change)", d.type() == 1 ? "dir" : "file",
                             b.type() == 1 ? "dir" : "file");
                if (diff & (Comparator::kDiffMtime | Comparator::kDiffSize))
                    LF_DEBUG(kLog, "file '%s', fs_mtime = %d, db_mtime = %d, fs_size = %llu, db_size = %llu",
                             d.path().c_str(), static_cast<int>(d.attribute().mtime),
                             static_cast<int>(b.attribute().mtime),
                             static_cast<unsigned long long>(d.attribute().size),
                             static_cast<unsigned long long>(b.attribute().size));
                restore(d);
            } else {
                LF_DEBUG(kLog, "skipping");
            }
            ++d;
            ++b;
        }
    }
    for (; d != disk.rend(); ++d)
        restore(d);
    if (restored)
        QueueExpand();
    return rc;
}

bool RemoveLocalHandler::SameAsSent(const ustring& staged, const FileList::reverse_iterator& on_disk,
                                    const FileList::reverse_iterator& listed)
{
    // The listing keeps times and sizes alone; a file synchronised with no
    // time to trust is recorded with time 0, and only its full record (its
    // content's hash, its exact stamp) says whether it changed since.
    EventContext& ctx = GetContext();
    DBFileInfo record;
    const ustring relative = ctx.GetPath() + listed.path();
    if (ctx.GetEventDatabase()->getEventInfo(relative, record) != 1)
        return false;
    return !FileHelper::LocallyModified(CheckOf(relative), File(staged + OnDiskName(on_disk.path()), false), record);
}

ustring RemoveLocalHandler::OnDiskName(const ustring& listed) const
{
    if (on_disk_names_ != nullptr) {
        const auto raw = on_disk_names_->find(listed);
        if (raw != on_disk_names_->end())
            return raw->second;
    }
    return listed;
}

int RemoveLocalHandler::RestoreRemovedLocalConfilct(StagedTree& tree, const ustring& entry, bool is_folder)
{
    LF_INFO(kLog, "RestoreRemovedLocalConfilct '%s' -> '%s' (%d)", entry.c_str(), tree.Target(entry).c_str(),
            is_folder ? 1 : 0);
    // A folder is re-created; what it holds went back entry by entry (the
    // walk reaches children before their folder), and a staged folder left
    // empty by that is no removed content.
    if (is_folder) {
        if (tree.Directory(entry) != 0)
            return -1;
        rmdir((tree.StagedRoot() + entry).c_str());
        return 0;
    }
    return tree.Merge(entry);
}
