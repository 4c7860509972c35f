// The local and server folder-delete expansions.
#include "ExpandDeleteHandlers.h"

#include "AbortFilter.h"
#include "ConfinedPath.h"
#include "callbacks/ErrorCallback.h"
#include "ErrorCodes.h"
#include "EventGenerator.h"
#include "ExpandDeleteListing.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "StringBuffer.h"
#include "event-helper.h"
#include "filter-helper.h"
#include "qor_abort.h"

namespace {

// Turns a folder-delete event into events for the folder's children, for a deletion seen on disk
// or one reported by the server. Both handlers begin with Start, which makes the job abortable and
// checks the folder, and both read the children the database records. The local handler compares
// them with a disk listing and generates events from the difference, while the server handler
// pushes a remove event for each recorded child outside the working folder. Each installs the same
// kind of callback once it gets through.
const char kLog[] = "worker_debug";

// The cast is unchecked, so the context must carry an ExpandDeleteEvent. The handler table picks
// these two handlers for that type alone.
const ExpandDeleteEvent& Expansion(const EventContext& context)
{
    return *static_cast<const ExpandDeleteEvent*>(context.GetEvent().GetEvent());
}

// The common start: the folder's path in the session, the job abortable for
// every reason; false when the folder is no node to expand.
bool Start(EventHandler& job, ustring& folder)
{
    folder = job.GetContext().GetPath();
    const ustring root = job.GetContext().GetEntry().local_path;
    // The root is spelt "/", and appending it would leave a trailing slash. With root "/data/s",
    // "/" gives "/data/s" and "/a" gives "/data/s/a".
    const ustring absolute = folder == ustring("/") ? root : root + folder;
    job.SetAbortable(true, AbortFilter::kAllReasons);
    return FilterHelper::IsValidNode(root, absolute) == 0;
}

}  // namespace

EventHandler* ExpandLocalDeleteHandler::Clone()
{
    ExpandLocalDeleteHandler* copy = new ExpandLocalDeleteHandler();
    // context_ is null until a context has been set, so it may be dereferenced only after this
    // test.
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

// An event of another kind is refused here, and the pipeline then passes over Handle without an
// error.
bool ExpandLocalDeleteHandler::FilterEvent()
{
    const ExpandDeleteEvent& event = Expansion(GetContext());
    return event.IsLocalSubDirRescan() || event.IsLocalSubDirRescanWithStat();
}

int ExpandLocalDeleteHandler::BuildLocalFileListWithoutResursive(const ustring& folder, FileList& list)
{
    return ExpandDeleteListing::Build(folder, list, GetAbortFlag(), GetWorkerId());
}

int ExpandLocalDeleteHandler::Handle()
{
    const ustring absolute = GetContext().GetFullPath();
    LF_INFO(kLog, "expand-local-delete-handler(%d): Worker (%d): Expand local delete event for '%s'.", GetWorkerId(),
            GetWorkerId(), absolute.c_str());
    ustring folder;
    if (!Start(*this, folder))
        return 0;
    StringBuffer pool;
    // Both lists use the one pool, which is declared before them so that it is destroyed after
    // them.
    FileList disk(pool), db(pool);
    // Negative means the abort flag was set. A folder that cannot be opened lists empty and still
    // goes on to the diff.
    if (BuildLocalFileListWithoutResursive(absolute, disk) < 0) {
        LF_NOTE(kLog, "expand-local-delete-handler(%d): Worker (%d): Interrupted while expanding local delete event "
                      "for '%s'.",
                GetWorkerId(), GetWorkerId(), folder.c_str());
        return ERR_INTERRUPTED;
    }
    // A database that cannot be read lists short: the disk's children are
    // then uploaded, which loses nothing.
    FileEventDB* events = GetContext().GetEventDatabase();
    if (events != nullptr)
        events->getFileListWithoutRecursive(db, folder);
    if (EventHelper::GenerateEventByDiff(GetContext(), folder, disk, db, false, GetAbortFlag()) < 0) {
        LF_NOTE(kLog, "expand-local-delete-handler(%d): Worker (%d): Interrupted while expanding local delete event "
                      "for '%s'.",
                GetWorkerId(), GetWorkerId(), folder.c_str());
        return ERR_INTERRUPTED;
    }
    // Reached only after the whole diff; an interrupted job returns without this callback.
    SetErrorCallback(new CreateDirSelfEventCallback());
    return 0;
}

EventHandler* ExpandServerDeleteHandler::Clone()
{
    ExpandServerDeleteHandler* copy = new ExpandServerDeleteHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

bool ExpandServerDeleteHandler::FilterEvent()
{
    const ExpandDeleteEvent& event = Expansion(GetContext());
    return event.IsServerSubDirRescan() || event.IsServerSubDirRescanWithStat();
}

int ExpandServerDeleteHandler::Handle()
{
    const ExpandDeleteEvent& event = Expansion(GetContext());
    ustring folder;
    if (!Start(*this, folder))
        return 0;
    const unsigned long long sync_id = event.GetSyncId();
    StringBuffer pool;
    FileList db(pool);
    // Children the database cannot list are not removed: the safe side.
    FileEventDB* events = GetContext().GetEventDatabase();
    if (events != nullptr)
        events->getFileListWithoutRecursive(db, folder, sync_id);
    const Registry::Entry& entry = GetContext().GetEntry();
    const int* abort_flag = GetAbortFlag();
    // The root's prefix is empty so that child "/a" stays "/a" and does not become "//a"; in
    // folder "/b" it becomes "/b/a".
    const ustring prefix = folder == ustring("/") ? ustring() : folder;
    for (FileList::reverse_iterator child = db.rbegin(); child != db.rend(); ++child) {
        // Tested before each child. Remove events pushed before an abort are not taken back.
        if (qor::AbortFlagSet(abort_flag)) {
            LF_NOTE(kLog, "expand-server-delete-handler(%d): Worker (%d): Interrupted while expanding server delete "
                          "event (%s).",
                    GetWorkerId(), GetWorkerId(), folder.c_str());
            return ERR_INTERRUPTED;
        }
        const ustring name = child.path();
        // A name listed without a leading slash gets one, so "a" and "/a" give the same path.
        const ustring path = prefix + (name.c_str()[0] == '/' ? name : ustring("/") + name);
        // The working folder is the engine's own, so a recorded child inside it gets no remove
        // event; the other children still do.
        if (ConfinedPath::RefuseWorkingFolderPath(path, "expand-server-delete-handler"))
            continue;
        PushServerRemoveEvent(entry, path, static_cast<SupportedFileType>(child.type()), sync_id, sync_id);
    }
    SetErrorCallback(new CreateDirSelfEventCallback());
    return 0;
}
