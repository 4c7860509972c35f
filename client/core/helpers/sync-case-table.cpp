// The walk over the three listings of a folder: which of the fifteen sync
// cases the entries under the cursors form, and what each case queues.
#include <sys/stat.h>

#include <string>

#include "ConfinedPath.h"
#include "FileAttrComparator.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "three-way-merge-helper.h"

namespace {

const char kLog[] = "syncer_debug";

bool IsDir(const ThreeWayMergeHelper::FileInfo& info) { return info.file_type == SUPPORTED_FILE_TYPE_DIRECTORY; }

// A name is joined to the session's local root before anything is hashed or
// queued: only one plain component of the listed folder may be (the empty
// name is the folder's own entry).
bool IsPlainName(const ustring& name)
{
    // Built with the length, so a zero byte inside the name is kept and found by the test below.
    const std::string n(name.c_str(), name.length());
    if (n.empty())
        return true;
    return n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// Any strength other than Loose is taken as Strict, so an unexpected value gets the stricter
// comparison.
Comparator::UserConfig ConfigOf(const Registry::Entry& entry)
{
    return entry.attribute_check_strength == Comparator::Loose ? Comparator::Loose : Comparator::Strict;
}

}  // namespace

// ---------------------------------------------------------------------------
// The step and its comparisons.

bool ThreeWayMergeHelper::FindSyncCase(Cursor& local, Cursor& db, Cursor& server, bool merge, bool local_end,
                                       bool db_end, bool server_end)
{
    // False tells the caller that the folder is done. Otherwise a call moves at least one cursor,
    // which is what makes the walk end. The step relies on all three listings being in ascending
    // name order: the smallest name under the cursors is then missing from the sides that show a
    // larger one.
    if (local_end && db_end && server_end)
        return false;
    struct Side {
        Cursor& cursor;
        bool end;
        const char* name;
    } sides[] = {{local, local_end, "local"}, {db, db_end, "database"}, {server, server_end, "server"}};
    for (Side& side : sides) {
        // The end is tested first because a cursor at its end must not be dereferenced.
        if (side.end || IsPlainName(side.cursor->name))
            continue;
        LF_WARNING(kLog, "three-way-merge-helper(%d): Syncer (%d): %s entry '%s' of '%s' refused: not a plain name",
                   context_.worker_id, context_.worker_id, side.name, side.cursor->name.c_str(),
                   context_.path.c_str());
        // Side holds a reference, so this moves the caller's own cursor. The step ends here,
        // because the end flags were taken before the move and may no longer hold; the next call
        // compares with fresh ones.
        ++side.cursor;
        return true;
    }
    // The order of these tests decides which flags can still be set: past the first branch local
    // has an entry, past the second the database has one too, so the third passes false for both.
    // In the first branch at most one of the other two has ended.
    if (local_end)
        CompareDbAndServer(db, server, merge, db_end, server_end);
    else if (db_end)
        CompareLocalAndServer(local, server, false, server_end);
    else if (server_end)
        CompareLocalAndDb(local, db, false, false);
    else
        CompareLocalAndDbAndServer(local, db, server, merge);
    return true;
}

// Reached only when local has no entry for the smaller of the two names. A name only on the server
// is new there, a name only in the database is gone from both sides, and a name in both was
// removed locally, with the record telling whether the server changed it since.
void ThreeWayMergeHelper::CompareDbAndServer(Cursor& db, Cursor& server, bool merge, bool db_end, bool server_end)
{
    if (db_end || (!server_end && server->name < db->name))
        HandleServerCreate(server);
    else if (server_end || db->name < server->name)
        HandleBothRemoved(db);
    else if (IsServerEqualToDB(*server, *db))
        HandleLocalRemoved(db, server, merge);
    else
        HandleLocalRemovedAndServerModified(db, server);
}

// Reached only when the database has no record for the smaller of the two names, so an entry found
// here is a creation on its side. With local "b" and server "a", only the server cursor moves, and
// "b" is looked at again in the next step.
void ThreeWayMergeHelper::CompareLocalAndServer(Cursor& local, Cursor& server, bool local_end, bool server_end)
{
    if (local_end || (!server_end && server->name < local->name))
        HandleServerCreate(server);
    else if (server_end || local->name < server->name)
        HandleLocalCreate(local);
    else if (IsLocalEqualToServer(*local, *server))
        HandleLocalEqualToServerCreate(local, server);
    else
        HandleBothCreate(local, server);
}

// Serves a server listing that has run out, so a name in both local and database was removed on
// the server. Whether the local item still matches its record decides between removing it and
// uploading it.
void ThreeWayMergeHelper::CompareLocalAndDb(Cursor& local, Cursor& db, bool local_end, bool db_end)
{
    if (local_end || (!db_end && db->name < local->name))
        HandleBothRemoved(db);
    else if (db_end || local->name < db->name)
        HandleLocalCreate(local);
    else if (IsLocalEqualToDB(*local, *db))
        HandleServerRemoved(local, db);
    else
        HandleServerRemovedAndLocalModified(local, db);
}

// The two early tests peel off names that local or the database lacks; after them both stand on
// the same name and only the server's position is open.
void ThreeWayMergeHelper::CompareLocalAndDbAndServer(Cursor& local, Cursor& db, Cursor& server, bool merge)
{
    // The server may hold this name, a smaller one or a larger one; CompareDbAndServer sorts that
    // out, and local, being further on, is left alone.
    if (db->name < local->name) {
        CompareDbAndServer(db, server, merge, false, false);
        return;
    }
    if (local->name < db->name) {
        CompareLocalAndServer(local, server, false, false);
        return;
    }
    if (server->name < local->name) {
        HandleServerCreate(server);
        return;
    }
    // Done only once local and database names agree and the server is not behind them, since this
    // comparison may have to examine the file on disk.
    const bool local_same = IsLocalEqualToDB(*local, *db);
    if (local->name < server->name) {
        if (local_same)
            HandleServerRemoved(local, db);
        else
            HandleServerRemovedAndLocalModified(local, db);
        return;
    }
    const bool server_same = IsServerEqualToDB(*server, *db);
    // Both sides are compared with the record, not with each other: the side that differs from it
    // is the one that changed.
    if (local_same && server_same)
        HandleNoChange(local, db, server);
    else if (server_same)
        HandleLocalModified(local, db, server);
    else if (local_same)
        HandleServerModified(local, db, server);
    else
        HandleBothModified(local, db, server);
}

bool ThreeWayMergeHelper::IsServerEqualToDB(const FileInfo& server, const FileInfo& db)
{
    if (Logger::Admits(Logger::LV_DEBUG, kLog)) {
        LF_DEBUG(kLog, "Server FileInfo: %s", server.ToString().c_str());
        LF_DEBUG(kLog, "DB FileInfo: %s", db.ToString().c_str());
    }
    // The server item counts as unchanged while the record is at least as new: record 7 against
    // server 7 or 5 is equal, against 8 it is modified. Size, time and hash play no part.
    return server.name == db.name && db.sync_id >= server.sync_id;
}

bool ThreeWayMergeHelper::IsLocalEqualToDB(const FileInfo& local, const FileInfo& db)
{
    if (Logger::Admits(Logger::LV_DEBUG, kLog)) {
        LF_DEBUG(kLog, "Local FileInfo: %s", local.ToString().c_str());
        LF_DEBUG(kLog, "DB FileInfo: %s", db.ToString().c_str());
    }
    if (local.name != db.name)
        return false;
    // A file recorded with the exact stamp of the content sent is that
    // content while size, inode and nanosecond time hold, however soon after
    // its last write it was sent (its record then has no local time).
    if (db.local_mtime_ns != 0 && !context_.entry.is_msdos && local.file_type == SUPPORTED_FILE_TYPE_FILE &&
        db.file_type == SUPPORTED_FILE_TYPE_FILE) {
        // Tested apart from the stamp, since a changed executable bit leaves size and modification
        // time as they were.
        if (local.local_attr.exec_bit != db.local_attr.exec_bit)
            return false;
        // The listing examined the entry in its folder, reached without
        // following a link: what it read is what a confined look would read.
        if (local.local_examined)
            return local.file_size == db.file_size && (db.inode == 0 || local.inode == db.inode) &&
                   local.local_mtime_ns == db.local_mtime_ns;
        struct stat st;
        // A failed look, or an entry that is no longer a regular file, gives false, so the item
        // counts as modified rather than as matching its record.
        return ConfinedPath::StatNoFollow(context_.entry.local_path, GetScanPath(local.name), st) == 0 &&
               S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == db.file_size &&
               (db.inode == 0 || static_cast<uint64_t>(st.st_ino) == db.inode) &&
               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == db.local_mtime_ns;
    }
    // Records without an exact stamp, FAT sessions and items that are not regular files are judged
    // by type, time and size, with the strictness of the session.
    Comparator::Attribute first, second;
    first.SetFileType(local.file_type);
    first.SetMtime(local.local_attr.mtime);
    first.SetSize(local.file_size);
    second.SetFileType(db.file_type);
    second.SetMtime(db.local_attr.mtime);
    second.SetSize(db.file_size);
    Comparator comparator(Comparator::MergeLocalToDb, ConfigOf(context_.entry));
    comparator.SetAttribute(first, second);
    // Must come before the folder shortcut below, which asks only about the local side: a folder
    // in place of a recorded file would otherwise count as unchanged.
    if (local.file_type != db.file_type)
        return false;
    if (local.file_type == SUPPORTED_FILE_TYPE_FILE && local.local_attr.exec_bit != db.local_attr.exec_bit)
        return false;
    // A folder matches a folder record whatever its time and size are; its contents are compared
    // entry by entry when the folder itself is walked.
    return IsDir(local) || comparator.CompareResult() == 0;
}

// Compares in two rounds, so that a file is read only when type and size leave the question open
// and the comparator asks for hashes. Modification times are not handed over, so they are not part
// of this comparison.
bool ThreeWayMergeHelper::IsLocalEqualToServer(const FileInfo& local, const FileInfo& server)
{
    if (Logger::Admits(Logger::LV_DEBUG, kLog)) {
        LF_DEBUG(kLog, "Local FileInfo: %s", local.ToString().c_str());
        LF_DEBUG(kLog, "Server FileInfo: %s", server.ToString().c_str());
    }
    if (local.name != server.name)
        return false;
    Comparator::Attribute first, second;
    first.SetFileType(local.file_type);
    first.SetSize(local.file_size);
    second.SetFileType(server.file_type);
    second.SetSize(server.file_size);
    Comparator comparator(Comparator::MergeLocalToServer, ConfigOf(context_.entry));
    comparator.SetAttribute(first, second);
    if (comparator.CompareResult() != 0)
        return false;
    const bool content = local.file_type == SUPPORTED_FILE_TYPE_FILE || local.file_type == SUPPORTED_FILE_TYPE_SYMLINK;
    if (!content || !comparator.IsCompareFileHash())
        return true;
    const ustring path = context_.entry.local_path + GetScanPath(server.name);
    ustring hash;
    // The abort flag is passed on, so a long read can be stopped. A failed or stopped read counts
    // as different, which leads to HandleBothCreate and queues both a download and an upload
    // instead of assuming equal content.
    if (FileHelper::CalculateMd4FromFile(path, hash, const_cast<int*>(context_.abort_flag)) != 0) {
        LF_WARNING(kLog, "three-way-merge-helper(%d): Failed to calculate checksum for '%s'", context_.worker_id,
                   path.c_str());
        return false;
    }
    // The hashes are added to the same attributes, so type and size take part in the second round
    // too.
    first.SetFileHash(hash);
    second.SetFileHash(server.file_hash);
    comparator.SetAttribute(first, second);
    return comparator.CompareResult() == 0;
}

// ---------------------------------------------------------------------------
// The cases.

void ThreeWayMergeHelper::LogCase(SyncCase number, const char* label, int merge) const
{
    // A negative value stands for a case without a merge mode; HandleLocalRemoved passes 0 or 1.
    if (merge < 0)
        LF_DEBUG(kLog, "three-way-merge-helper(%d): Syncer (%d): ThreeWayMergeHelper in HandleCase %d. [%s]",
                 context_.worker_id, context_.worker_id, static_cast<int>(number), label);
    else
        LF_DEBUG(kLog, "three-way-merge-helper(%d): Syncer (%d): ThreeWayMergeHelper in HandleCase %d. [%s] (merge: %d)",
                 context_.worker_id, context_.worker_id, static_cast<int>(number), label, merge);
}

// The three flags say on which sides the folder is to be listed. The handlers set one only where
// that side has a folder of this name, so a file or a missing entry is not listed as a folder.
void ThreeWayMergeHelper::QueueDir(const FileInfo& named, bool scan_local, bool scan_db, bool scan_server)
{
    DirInfo dir;
    dir.path = GetScanPath(named.name);
    dir.scan_local = scan_local;
    dir.scan_db = scan_db;
    dir.scan_server = scan_server;
    dir.root_only = false;
    context_.dir_queue.push_back(dir);
}

void ThreeWayMergeHelper::RemoveFromDb(const ustring& path)
{
    FileEventDB* db = context_.entry.event_db.get();
    ++context_.records_removed;
    // A missing database or a failed removal is logged and the walk goes on; callers get no result
    // to act on.
    if (db == nullptr || db->rmLocalEventInfo(path) < 0)
        LF_ERROR(kLog, "three-way-merge-helper(%d): Failed to remove '%s' from the event database", context_.worker_id,
                 path.c_str());
}

// Used by every case that takes over the server's item. The item carries the server's ids, content
// hash and attributes, so the sink gets the listing's data with the event.
void ThreeWayMergeHelper::PushServerDownloadEvent(const FileInfo& server)
{
    const FileInfo::Attribute& attr = server.server_attr;
    SyncDownloadItem item;
    item.path = GetScanPath(server.name);
    item.file_type = server.file_type;
    item.sync_id = server.sync_id;
    item.max_sync_id = server.max_sync_id;
    item.file_size = server.file_size;
    item.file_hash = server.file_hash;
    item.mtime = attr.mtime;
    item.mac_attr_hash = attr.mac_attr_hash;
    item.exec_bit = attr.exec_bit;
    item.uid = attr.uid;
    item.gid = attr.gid;
    item.mode = attr.mode;
    item.acl = attr.acl;
    item.acl_hash = attr.acl_hash;
    item.share_priv_disabled = attr.share_priv_disabled != 0;
    item.share_priv_deny_list = attr.share_priv_deny_list;
    item.share_priv_ro_list = attr.share_priv_ro_list;
    item.share_priv_rw_list = attr.share_priv_rw_list;
    item.share_priv_hash = attr.share_priv_hash;
    sink_.Download(context_.entry, item);
}

void ThreeWayMergeHelper::HandleNoChange(Cursor& local, Cursor& db, Cursor& server)
{
    LogCase(kNoChange, "No change");
    // An unchanged folder is still walked: its entries can differ from their records although the
    // folder itself does not.
    if (IsDir(*server))
        QueueDir(*server, true, true, true);
    // Cursors move last, here and in the other handlers, since the entries are read through them
    // until then. Each handler moves just the sides that hold the name.
    ++local, ++db, ++server;
}

void ThreeWayMergeHelper::HandleLocalModified(Cursor& local, Cursor& db, Cursor& server)
{
    LogCase(kLocalModified, "Local modified");
    sink_.Upload(context_.entry, GetScanPath(local->name), local->file_type);
    // One folder among the three is enough. When a local file has replaced a folder, the path is
    // queued with scan_local false and the other two true, so the old contents are still compared,
    // with nothing on the local side.
    if (IsDir(*local) || IsDir(*db) || IsDir(*server))
        QueueDir(*local, IsDir(*local), IsDir(*db), IsDir(*server));
    ++local, ++db, ++server;
}

void ThreeWayMergeHelper::HandleServerModified(Cursor& local, Cursor& db, Cursor& server)
{
    LogCase(kServerModified, "Server modified");
    PushServerDownloadEvent(*server);
    if (IsDir(*local) || IsDir(*db) || IsDir(*server))
        QueueDir(*server, IsDir(*local), IsDir(*db), IsDir(*server));
    ++local, ++db, ++server;
}

void ThreeWayMergeHelper::HandleBothModified(Cursor& local, Cursor& db, Cursor& server)
{
    LogCase(kBothModified, "Both modified");
    // No side is preferred here: both events are queued, the download before the upload.
    PushServerDownloadEvent(*server);
    sink_.Upload(context_.entry, GetScanPath(local->name), local->file_type);
    if (IsDir(*local) || IsDir(*db) || IsDir(*server))
        QueueDir(*server, IsDir(*local), IsDir(*db), IsDir(*server));
    ++local, ++db, ++server;
}

void ThreeWayMergeHelper::HandleServerRemoved(Cursor& local, Cursor& db)
{
    LogCase(kServerRemoved, "Server removed");
    // The ids come from the record because the server has no entry to take them from. The server
    // cursor stays put, as it is at its end or on a later name.
    sink_.ServerRemove(context_.entry, GetScanPath(local->name), local->file_type, db->sync_id, db->max_sync_id);
    ++local, ++db;
}

void ThreeWayMergeHelper::HandleServerRemovedAndLocalModified(Cursor& local, Cursor& db)
{
    LogCase(kServerRemovedLocalModified, "Server removed, Local modified");
    const ustring path = GetScanPath(local->name);
    // The record describes an item the server no longer has, so it is dropped before the local
    // version is queued as an upload.
    RemoveFromDb(path);
    sink_.Upload(context_.entry, path, local->file_type);
    if (IsDir(*local) || IsDir(*db))
        QueueDir(*local, IsDir(*local), IsDir(*db), false);
    ++local, ++db;
}

void ThreeWayMergeHelper::HandleLocalRemoved(Cursor& db, Cursor& server, bool merge)
{
    LogCase(kLocalRemoved, "Local removed", merge ? 1 : 0);
    // The flag decides what a missing local item means. Without merge it is a removal to pass on;
    // with merge it is taken as not there yet, so the server's item is downloaded and a folder is
    // walked with scan_local false.
    if (merge) {
        PushServerDownloadEvent(*server);
        if (IsDir(*db) || IsDir(*server))
            QueueDir(*server, false, IsDir(*db), IsDir(*server));
    } else {
        sink_.LocalRemove(context_.entry, GetScanPath(server->name), server->file_type);
    }
    ++db, ++server;
}

void ThreeWayMergeHelper::HandleLocalRemovedAndServerModified(Cursor& db, Cursor& server)
{
    LogCase(kLocalRemovedServerModified, "Local removed, Server modified");
    // The server's change outweighs the local removal: the item is downloaded again and no removal
    // is passed on, with or without merge.
    PushServerDownloadEvent(*server);
    if (IsDir(*db) || IsDir(*server))
        QueueDir(*server, false, IsDir(*db), IsDir(*server));
    ++db, ++server;
}

void ThreeWayMergeHelper::HandleBothRemoved(Cursor& db)
{
    LogCase(kBothRemoved, "Both removed");
    // Nothing is left to transfer on either side, so only the record goes and only its cursor
    // moves.
    RemoveFromDb(GetScanPath(db->name));
    ++db;
}

void ThreeWayMergeHelper::HandleBothCreate(Cursor& local, Cursor& server)
{
    LogCase(kBothCreate, "Both Create");
    PushServerDownloadEvent(*server);
    sink_.Upload(context_.entry, GetScanPath(local->name), local->file_type);
    // scan_db is false because no record exists for the name. If one side has a file and the other
    // a folder, only the folder's side is listed.
    if (IsDir(*local) || IsDir(*server))
        QueueDir(*server, IsDir(*local), false, IsDir(*server));
    ++local, ++server;
}

void ThreeWayMergeHelper::HandleLocalEqualToServerCreate(Cursor& local, Cursor& server)
{
    LogCase(kLocalEqualServerCreate, "Server Create And Both Iterators Move On");
    // Equal content spares the upload, but the server's item still goes to the sink.
    PushServerDownloadEvent(*server);
    if (IsDir(*local) || IsDir(*server))
        QueueDir(*server, IsDir(*local), false, IsDir(*server));
    ++local, ++server;
}

void ThreeWayMergeHelper::HandleLocalCreate(Cursor& local)
{
    LogCase(kLocalCreated, "Local created");
    sink_.Upload(context_.entry, GetScanPath(local->name), local->file_type);
    // Neither the database nor the server knows the folder, so only its local contents are listed,
    // and they come out as local creations in turn.
    if (IsDir(*local))
        QueueDir(*local, true, false, false);
    ++local;
}

void ThreeWayMergeHelper::HandleServerCreate(Cursor& server)
{
    LogCase(kServerCreated, "Server created");
    PushServerDownloadEvent(*server);
    // The mirror of a local creation: only the server's side is listed below the new folder.
    if (IsDir(*server))
        QueueDir(*server, false, false, true);
    ++server;
}
