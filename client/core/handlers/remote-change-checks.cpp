// Filters, on-write profiles and server paths of the remove and rename
// handlers.
#include "handlers/RemoteChangeChecks.h"

#include <cstring>

#include "BlackList2.h"
#include "EventGenerator.h"
#include "FileEvent.h"
#include "callbacks/ErrorCallback.h"
#include "Logger.h"
#include "ProfileManager.h"
#include "filter-helper.h"

namespace {

// Supplies the checks and paths that remove and rename jobs share. PassesFilters judges an item by
// path and recorded size against the system, session and server lists, and PassesOnWrite judges it
// against the server's on-write profiles. Both return false for a blocked item and leave the
// reason in type, which is 0 when the item passes. The rest reads item facts from the event,
// builds server paths and queues follow-up events.
const char kLog[] = "worker_debug";

}  // namespace

namespace RemoteChangeChecks {

Item EventItem(const EventContext& ctx)
{
    Item item;
    const EventBase* base = ctx.GetEvent().GetEvent();
    // Without an event object the item keeps the defaults of Item. The cast below is unchecked, so
    // any event present must be a FileEvent.
    if (base != nullptr) {
        const FileEvent* event = static_cast<const FileEvent*>(base);
        item.folder = event->IsDirectory();
        item.link = event->IsSymbolicLink();
    }
    return item;
}

// An empty result means that the event is not a rename.
ustring RenameDestination(const EventContext& ctx)
{
    const EventHandle& event = ctx.GetEvent();
    if (event.GetEvent() == nullptr || event.GetType() != EventSystem::EventTrait<FileRenameEvent>::type_id)
        return ustring();
    return static_cast<const FileRenameEvent*>(event.GetEvent())->GetToPath();
}

void QueueRescan(uint64_t session, const ustring& path, bool mergeMode)
{
    IssueRescanEvent(session, path, mergeMode);
}

void QueueExpand(uint64_t session, const ustring& path)
{
    IssueExpandEvent(session, path);
}

// Nothing is queued at this point: the path travels in the callback, which is handed to the job.
void ExpandLocalDeleteWhenDone(EventHandler& job, const ustring& path)
{
    CreateEventCallback* expand = new CreateEventCallback();
    expand->SetExpandLocalDeleteEvent(path);
    job.SetErrorCallback(expand);
}

// Differs from JoinServerPath only for the root path: with watch "/team" and path "/", this gives
// "/team/" and the other gives "/team".
ustring RequestPath(const ustring& remoteWatch, const ustring& path)
{
    if (remoteWatch.empty() || remoteWatch == "/")
        return path;
    return remoteWatch + path;
}

ustring JoinServerPath(const ustring& remoteWatch, const ustring& path)
{
    if (remoteWatch.empty() || remoteWatch == "/")
        return path;
    if (path == "/")
        return remoteWatch;
    return remoteWatch + path;
}

bool PassesFilters(const EventHandler& job, const Item& item, const Place& place, const DBFileInfo& record,
                   bool systemSize, const char* who, int& type)
{
    EventContext& ctx = job.GetContext();
    const int build = ctx.GetConnectionInfo().version_info.build_number;
    FilterContext filter(item.folder, place.path, place.full_path, place.remote_path, build);
    // The session's lists must be in the filter before the tests below use it.
    job.AddSessionLists(filter);
    BlackList2* black = ctx.GetBlackList();
    ProfileSet* profiles = ctx.ServerBlackLists();

    type = FilterHelper::TestSystemFilter(filter);
    if (type != 0) {
        LF_WARNING(kLog, "%s(%d): Worker(%d): Filtered Event (system): '%s' (blocked: %d).", who, job.GetWorkerId(),
                   job.GetWorkerId(), place.path.c_str(), type);
        // Only a system block is noted on the job; a block by a session or server list is reported
        // through type alone.
        job.SetSystemFilterType(type);
        return false;
    }
    type = FilterHelper::TestCommonFilter(filter);
    if (type != 0) {
        LF_WARNING(kLog, "%s(%d): Worker(%d): Filtered Event (session): '%s' (blocked: %d).", who, job.GetWorkerId(),
                   job.GetWorkerId(), place.path.c_str(), type);
        return false;
    }
    // The item is gone from disk: only its record tells its size.
    if (item.folder || item.link || record.syncID == 0)
        return true;
    // The assignment sits behind systemSize, so with that off type keeps the 0 left by the common
    // filter. The two list checks below rely on the same order.
    if (systemSize && (type = BlackList2::getInstance(build, 0)->TestFileSize(record.fileSize)) != 0) {
        LF_WARNING(kLog, "%s(%d): Worker(%d): Filtered Event (system): '%s' (blocked: %d).", who, job.GetWorkerId(),
                   job.GetWorkerId(), place.path.c_str(), type);
        job.SetSystemFilterType(type);
        return false;
    }
    if (black != nullptr && (type = black->TestFileSize(record.fileSize)) != 0) {
        LF_WARNING(kLog, "%s(%d): Worker(%d): Filtered Event (session): '%s' (blocked: %d).", who, job.GetWorkerId(),
                   job.GetWorkerId(), place.path.c_str(), type);
        return false;
    }
    if (profiles != nullptr && (type = profiles->TestFileSize(record.fileSize)) != 0) {
        LF_WARNING(kLog, "%s(%d): Worker(%d): Filtered Event (server): '%s' (blocked: %d).", who, job.GetWorkerId(),
                   job.GetWorkerId(), place.path.c_str(), type);
        return false;
    }
    return true;
}

bool PassesOnWrite(const EventContext& ctx, bool folder, const ustring& remotePath, bool sizeKnown,
                   unsigned long long size, int& type)
{
    // Cleared first because the return for missing profiles would otherwise leave the caller's old
    // value in place.
    type = 0;
    ProfileSet* profiles = ctx.ServerOnWriteProfileLists();
    if (profiles == nullptr)
        return true;
    // Counts bytes and not characters: "/ab" is 3, and "/é" in UTF-8 is also 3.
    const unsigned long long bytes = strlen(remotePath.c_str());
    if (folder) {
        type = FilterHelper::TestDirectoryRemote(*profiles, remotePath, bytes);
        return type == 0;
    }
    type = FilterHelper::TestFileRemote(*profiles, remotePath, bytes);
    if (type != 0)
        return false;
    // An unknown size is not tested, so such a file passes once its path does. Folders have
    // returned before this point.
    if (sizeKnown)
        type = profiles->TestFileSize(size);
    return type == 0;
}

}  // namespace RemoteChangeChecks
