// The first step of every file-event chain.
#include "PreliminaryFilter.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ConfinedPath.h"
#include "ErrorCodes.h"
#include "EventSystem.h"
#include "FileEvent.h"
#include "FileOp.h"
#include "Logger.h"

namespace {

const char* const kComponent = "worker_debug";

const FileEvent& AsFile(const EventHandle& event) { return *static_cast<const FileEvent*>(event.GetEvent()); }

bool IsType(const EventHandle& event, int type_id) { return event.GetType() == type_id; }

bool IsRoot(const ustring& path) { return path.empty() || path == "/"; }

int CountSlashes(const ustring& path)
{
    int count = 0;
    const char* text = path.c_str();
    for (size_t i = 0; i < path.size(); ++i)
        count += text[i] == '/';
    return count;
}

// ELOOP when a parent of `path` below `root` is a link, EINVAL for a path
// that is not plain; else 0. A missing parent (a download may create it) or
// a file where a folder is expected (a type change the handlers resolve)
// leads nowhere outside the folder.
int ParentRefusal(const ustring& root, const ustring& path)
{
    std::string leaf;
    int fd = ConfinedPath::OpenParent(root, path, leaf);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    return errno == ELOOP || errno == EINVAL ? errno : 0;
}

}  // namespace

EventHandler* PreliminaryFilter::Clone()
{
    PreliminaryFilter* copy = new PreliminaryFilter();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int PreliminaryFilter::Handle()
{
    EventContext& context = GetContext();
    const EventHandle& event = context.GetEvent();
    const Registry::Entry& entry = context.GetEntry();
    if (!context.IsPathSafe()) {
        // The dispatcher refuses these; never let one past this step either.
        SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
        return -1;
    }
    if (FilterLocalRootEvent(event, entry) || FilterPauseSession(event, entry) ||
        FilterLocalWatchNotExist(event, entry) || FilterEventForNoRecursive(event, entry) ||
        FilterUnconfinedPath(event, entry) ||
        FilterSymbolicLink(event, context.GetRealFullPath(), context.GetConnectionInfo()))
        return -1;
    return 0;
}

bool PreliminaryFilter::FilterLocalRootEvent(const EventHandle& event, const Registry::Entry&)
{
    if (IsType(event, EventSystem::EventTrait<ExpandDeleteEvent>::type_id) || !AsFile(event).IsDirectory())
        return false;
    if (!(AsFile(event).GetPath() == "/") || !event.IsLocalEvent())
        return false;
    LF_INFO(kComponent, "Worker (%d): Ignore local root folder event: %s", GetWorkerId(), event.ToString().c_str());
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return true;
}

bool PreliminaryFilter::FilterPauseSession(const EventHandle& event, const Registry::Entry& entry)
{
    if (!entry.paused)
        return false;
    LF_INFO(kComponent, "Worker (%d): session %llu is paused, process this later. %s", GetWorkerId(),
            static_cast<unsigned long long>(entry.sess_id), event.ToString().c_str());
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_REDO_LATER);
    return true;
}

bool PreliminaryFilter::FilterLocalWatchNotExist(const EventHandle&, const Registry::Entry& entry)
{
    if (!IsFileExist(entry.local_path, true)) {
        LF_ERROR(kComponent, "Worker (%d): Local path (%s) does not exist.", GetWorkerId(), entry.local_path.c_str());
    } else if (isFileLocked(entry.local_path, R_OK)) {
        LF_ERROR(kComponent, "Worker (%d): Local path (%s) has no permission.", GetWorkerId(),
                 entry.local_path.c_str());
    } else {
        return false;
    }
    // Set before returning, so the pipeline keeps this code over the -1.
    SetError(ERR_SYNC_FOLDER_MISSING);
    return true;
}

bool PreliminaryFilter::FilterEventForNoRecursive(const EventHandle& event, const Registry::Entry& entry)
{
    if (entry.recursive)
        return false;
    const FileEvent& file = AsFile(event);
    const ustring& path = file.GetPath();
    const bool stop = file.IsDirectory() ? !IsRoot(path) : CountSlashes(path) > 1;
    if (!stop)
        return false;
    LF_INFO(kComponent, "Worker (%d): Filter out recursive events. (path: %s, type: %s)", GetWorkerId(), path.c_str(),
            file.IsDirectory() ? "dir" : "file");
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return true;
}

bool PreliminaryFilter::FilterUnconfinedPath(const EventHandle& event, const Registry::Entry& entry)
{
    const FileEvent& file = AsFile(event);
    ustring refused;
    int code = ParentRefusal(entry.local_path, file.GetPath());
    if (code != 0) {
        refused = file.GetPath();
    } else if (IsType(event, EventSystem::EventTrait<FileRenameEvent>::type_id)) {
        const ustring& to = static_cast<const FileRenameEvent&>(file).GetToPath();
        code = ParentRefusal(entry.local_path, to);
        refused = to;
    }
    if (code == 0)
        return false;
    LF_ERROR(kComponent, "Worker (%d): Refuse path that leaves the session folder through a link: %s (%s)",
             GetWorkerId(), refused.c_str(), strerror(code));
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return true;
}

bool PreliminaryFilter::FilterSymbolicLink(const EventHandle& event, const ustring& real_full_path,
                                           const ConnectionInfo& info)
{
    const FileEvent& file = AsFile(event);
    if (event.IsServerEvent() && !file.IsSymbolicLink())
        return false;
    if (event.IsLocalEvent() && (IsType(event, EventSystem::EventTrait<FileRemoveEvent>::type_id) ||
                                 IsType(event, EventSystem::EventTrait<FileRenameEvent>::type_id)))
        return false;
    // A server that stores links takes every event: asked first, it spares
    // each local event the look at its file below.
    if (info.version_info.build_number >= kSymbolicLinkBuild)
        return false;
    if (event.IsLocalEvent()) {
        // Reached below the session folder without following links, so that
        // a linked parent cannot make us look outside it.
        struct stat st;
        const ustring root = GetContext().GetLocalWatch();
        if (ConfinedPath::StatNoFollow(root, file.GetPath(), st) != 0 || !S_ISLNK(st.st_mode))
            return false;
    }
    LF_INFO(kComponent, "Worker (%d): Filter out symlink events since server doesn't support it. (path: %s)",
            GetWorkerId(), real_full_path.c_str());
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return true;
}
