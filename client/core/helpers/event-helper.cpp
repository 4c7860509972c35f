// The event diff helper.
#include "event-helper.h"

#include "BlackList2.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "qor_abort.h"

namespace {

// Turns differences and stored records into sync events. The diff walks two listings from the last
// path to the first, collects records in memory and pushes them only once the walk has finished,
// asking the black-list test about each entry that only the database has. The two reload paths
// skip the comparison: they read rows from the session's event database, rebuild an event from
// each and push it. Nothing is kept between calls; the state lives in the context, the registry
// entry and that database.
const char kLog[] = "worker_debug";

// Narrows a stored type to the three known values; anything else becomes -1, so 2 stays 2 while 7
// gives -1.
SupportedFileType TypeOf(int type)
{
    return (type == 0 || type == 1 || type == 2) ? type : -1;
}

// For the debug log only: mtime 100, size 5 and hash "ab" read as "(100, 5, ab)".
ustring AttrText(const FileList::Attribute& a)
{
    return ustring("(") + ustring(std::to_string(a.mtime)) + ", " + ustring(std::to_string(a.size)) + ", " +
           a.hash + ")";
}

}  // namespace

// Appends to `records` without clearing it, and after -1 the records found so far are still there,
// so a caller must discard them.
int EventHelper::DiffRecords(EventContext& context, const ustring& folder, const FileList& fs_list,
                             const FileList& db_list, bool download_missing, const int* abort_flag,
                             std::vector<EventRecord>& records)
{
    const Registry::Entry entry = context.GetEntry();
    // Listing paths bring their own leading slash: "/a" under "/docs" becomes "/docs/a", while
    // keeping "/" as the prefix would give "//a".
    const ustring prefix = folder == ustring("/") ? ustring() : folder;
    auto add = [&](const ustring& path, int type, EventRecord::event_type kind) {
        records.push_back(EventRecord{entry, prefix + path, TypeOf(type), kind});
    };
    // A database-only entry: removed locally, unless the black list keeps it.
    auto missing = [&](const FileList::reverse_iterator& d) {
        // This test can write a filtered record to the event database at once, during the walk, so
        // such a record remains even if the walk is aborted later.
        if (TestFilteredDeleteEvent(context, prefix + d.path(), TypeOf(d.type())) == 1)
            return;
        add(d.path(), d.type(), download_missing ? EventRecord::Download : EventRecord::LocalRemove);
    };
    FileList::reverse_iterator f = fs_list.rbegin();
    FileList::reverse_iterator d = db_list.rbegin();
    const FileList::reverse_iterator f_end = fs_list.rend();
    const FileList::reverse_iterator d_end = db_list.rend();
    // A merge from the back: the greater path cannot occur in the other listing any more, so it
    // belongs to one side only. With "/a", "/c" on disk and "/b", "/c" in the database, "/c" is
    // compared first, then "/b" is handled as missing, and "/a" is left for the loop below.
    while (f != f_end && d != d_end) {
        if (qor::AbortFlagSet(abort_flag))
            return -1;
        if (f.path() > d.path()) {
            add(f.path(), f.type(), EventRecord::Upload);
            ++f;
        } else if (f.path() < d.path()) {
            missing(d);
            ++d;
        } else {
            if (f.type() == d.type()) {
                const FileList::Attribute& fa = f.attribute();
                const FileList::Attribute& da = d.attribute();
                // Folders match on type alone; for other types one differing field is enough, so
                // an equal size and hash with mtime 100 against 101 still gives an upload.
                if (f.type() == 1 || (fa.mtime == da.mtime && fa.size == da.size && fa.hash == da.hash)) {
                    LF_DEBUG(kLog, "event-helper: skipping '%s'", (prefix + f.path()).c_str());
                } else {
                    LF_DEBUG(kLog, "event-helper: '%s' modified: fs %s, db %s", (prefix + f.path()).c_str(),
                             AttrText(fa).c_str(), AttrText(da).c_str());
                    add(f.path(), f.type(), EventRecord::Upload);
                }
            } else {
                // A changed type gives no local remove. With `download_missing` the second record
                // is the one pushed first, because the queueing runs backwards.
                add(f.path(), f.type(), EventRecord::Upload);
                if (download_missing)
                    add(d.path(), d.type(), EventRecord::Download);
            }
            ++f;
            ++d;
        }
    }
    // At most one of the two loops below has work, since the merge ends when either listing runs
    // out.
    for (; f != f_end; ++f) {
        if (qor::AbortFlagSet(abort_flag))
            return -1;
        add(f.path(), f.type(), EventRecord::Upload);
    }
    for (; d != d_end; ++d) {
        if (qor::AbortFlagSet(abort_flag))
            return -1;
        missing(d);
    }
    return 0;
}

int EventHelper::GenerateEventByDiff(EventContext& context, const ustring& folder, const FileList& fs_list,
                                     const FileList& db_list, bool download_missing, const int* abort_flag)
{
    // Local to this call, so leaving early drops the partial result.
    std::vector<EventRecord> records;
    if (DiffRecords(context, folder, fs_list, db_list, download_missing, abort_flag, records) != 0)
        return -1;
    // The walks go from the greatest path down: queued backwards, the events
    // reach the pool in ascending order, each folder before its content.
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        switch (r->type) {
        case EventRecord::Download:
            PushDownloadEvent(r->entry, r->path, r->file_type);
            break;
        case EventRecord::LocalRemove:
            PushLocalRemoveEvent(r->entry, r->path, r->file_type);
            break;
        case EventRecord::Upload:
            PushUploadEvent(r->entry, r->path, r->file_type);
            break;
        }
    }
    return 0;
}

int EventHelper::TestFilteredDeleteEvent(EventContext& context, const ustring& path, SupportedFileType type)
{
    BlackList2* list = context.GetBlackList();
    if (list == nullptr)
        return 0;
    // Only type 1 is tested as a folder; links and the unknown type -1 go through the file rules.
    const int code = type == 1 ? list->TestDirectoryPath(path) : list->TestFilePath(path);
    if (code == 0)
        return 0;
    // A blocking code that is no filter type still excludes the path, but leaves no record to
    // reload later.
    if (!FileEventDB::IsValidFilterType(code))
        return 1;
    FileRemoveEvent event(path);
    event.SetSession(context.GetEntry().sess_id);
    event.SetSource(EventBase::SOURCE_LOCAL);
    event.SetFileType(type);
    // Not checked: the entry stays excluded either way, so no delete goes out.
    context.GetEventDatabaseSafe()->setLocalFilteredEvent(
        FileEventDB::ToFilteredEvent(event, FilteredEvent::FILTER_RULES));
    LF_DEBUG(kLog, "event-helper: '%s' kept as filtered (blocked code %d)", path.c_str(), code);
    return 1;
}

// Sets neither path, session, file type nor source; the caller must supply those.
void EventHelper::FillFromServerView(const DBFileInfo& row, FileEvent& event)
{
    event.SetSyncId(row.syncID);
    event.SetMaxSyncId(row.maxSyncID);
    event.SetFileMTime(row.fileModTime);
    event.SetFileSize(row.fileSize);
    event.SetFileHash(row.fileCheckSum);
    event.SetEaHash(row.macHash);
    event.SetExecutionBit(row.execBit);
    FileEvent::UnixMode mode;
    mode.SetUid(row.unixUid);
    mode.SetGid(row.unixGid);
    mode.SetMode(row.unixMode);
    event.SetUnixMode(mode);
    FileEvent::VantAcl acl;
    acl.SetAcl(row.aclAttribute, row.aclHash);
    event.SetVantAcl(acl);
    FileEvent::SharePrivilege privilege;
    // The column is a number; any non-zero value means disabled.
    privilege.SetDisabled(row.sharePrivDisabled != 0);
    privilege.SetDenyList(row.sharePrivDenyList);
    privilege.SetRoList(row.sharePrivRoList);
    privilege.SetRwList(row.sharePrivRwList);
    privilege.SetHash(row.sharePrivHash);
    event.SetSharePrivilege(privilege);
}

// Does nothing for an entry without an open event database.
void EventHelper::RescanACLEventDB(Registry::Entry& entry)
{
    LF_INFO(kLog, "event-helper: RescanEventDB...");
    if (entry.event_db.get() == nullptr)
        return;
    std::vector<DBFileInfo> records;
    // Recorded paths start with "/", so this prefix selects them all.
    entry.event_db->getServerEventByPrefix("/", records);
    for (const DBFileInfo& r : records) {
        FileModifyEvent event(r.path);
        event.SetSession(entry.sess_id);
        FillFromServerView(r, event);
        // Set here because the fill above leaves the type alone; an unknown stored type is passed
        // on as -1.
        event.SetFileType(TypeOf(r.fileType));
        event.SetSource(EventBase::SOURCE_SERVER);
        EventManager::getInstance()->PushServerEvent(EventHandle(event));
    }
}

void EventHelper::ReloadLocalFilteredEvent(Registry::Entry& entry, const ustring& path,
                                           FilteredEvent::FilterType type)
{
    LF_INFO(kLog, "event-helper: reload local filtered records of type %d under '%s'",
            static_cast<int>(type), path.c_str());
    std::vector<FilteredEvent> records;
    // The null test must come first, as the query goes through the same pointer; both failures end
    // in the one warning, with nothing queued.
    if (entry.event_db.get() == nullptr ||
        entry.event_db->getLocalFilteredEvent(type, path, FileEventDB::COND_SUBTREE | FileEventDB::COND_IGNORE_CASE,
                                              records) < 0) {
        LF_WARNING(kLog, "event-helper: failed to dump acl local filered records for prefix '%s' ",
                   path.c_str());
        return;
    }
    for (const FilteredEvent& record : records) {
        const EventHandle event = FileEventDB::ToEvent(record, entry.sess_id);
        // A record that yields no event is skipped and the rest still go out. The cast relies on
        // filtered records being turned into file events only.
        if (event.GetEvent() != nullptr)
            PushEvent(entry, *static_cast<const FileEvent*>(event.GetEvent()));
    }
}
