// Event kind and source -> main handler.
#include "HandlerTable.h"

#include <string>

#include "EventSystem.h"
#include "FileEvent.h"
#include "Logger.h"
#include "UserEvent.h"
#include "handlers/DownloadRemoteHandler.h"
#include "handlers/ExpandDeleteHandlers.h"
#include "handlers/RemoveLocalHandler.h"
#include "handlers/RemoveRemoteHandler.h"
#include "handlers/RenameRemoteHandler.h"
#include "handlers/UploadLocalHandler.h"
#include "InitHandler.h"
#include "PullEventHandler.h"
#include "ThreeWayMergeHandler.h"
#include "RescanHandler.h"
#include "ExpandHandler.h"
#include "UpdatePrivilegeHandler.h"

namespace {

// Chooses and creates the handler that does the main work for an event. MainHandlerName turns the
// event's type, its source and, for downloads, the server's build into a name, and MakeMainHandler
// creates the handler of that name. A name without a branch gets a PendingHandler, which logs the
// event and finishes it, while an event type without a name gives a null pointer. The new handler
// belongs to the caller.
const char* const kComponent = "worker_debug";

// Compares type ids for equality, so an event that carries a different id does not match T even if
// its class derives from T.
template <typename T>
bool Is(const EventHandle& event)
{
    return event.GetType() == EventSystem::EventTrait<T>::type_id;
}

}  // namespace

EventHandler* PendingHandler::Clone()
{
    PendingHandler* copy = new PendingHandler(name_);
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int PendingHandler::Handle()
{
    LF_NOTE(kComponent, "Worker (%d): %s is not part of this build; event finished unhandled: %s", GetWorkerId(),
            name_, GetContext().GetEvent().ToString().c_str());
    // With this action and a result of 0 the event ends as done: the pipeline records no error and
    // goes on to the next handler.
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    return 0;
}

namespace HandlerTable {

// The source matters only for add, modify, remove and expand-delete events; the other types map to
// one name for both sides. The names are string literals, so the pointer stays valid.
const char* MainHandlerName(const EventHandle& event, const ConnectionInfo& info)
{
    const bool server = event.IsServerEvent();
    if (Is<InitEvent>(event))
        return "InitHandler";
    if (Is<FileAddEvent>(event) || Is<FileModifyEvent>(event)) {
        if (!server)
            return "UploadLocalHandler";
        // The comparison is strict: a server whose build equals kOldServerBuild still gets the V0
        // handler, and the next build up gets the newer one.
        return info.version_info.build_number > kOldServerBuild ? "DownloadRemoteHandler" : "DownloadRemoteHandlerV0";
    }
    if (Is<FileRemoveEvent>(event))
        return server ? "RemoveLocalHandler" : "RemoveRemoteHandler";
    if (Is<FileRenameEvent>(event))
        return "RenameRemoteHandler";
    if (Is<ExpandEvent>(event))
        return "ExpandHandler";
    if (Is<RescanEvent>(event))
        return "RescanHandler";
    if (Is<ThreeWayMergeEvent>(event))
        return "ThreeWayMergeHandler";
    if (Is<ExpandDeleteEvent>(event))
        return server ? "ExpandServerDeleteHandler" : "ExpandLocalDeleteHandler";
    if (Is<PullEvent>(event))
        return "PullEventHandler";
    if (Is<UserUpdateEvent>(event))
        return "UpdatePrivilegeHandler";
    return nullptr;
}

// The two functions are tied together only by the spelling of the names. A name changed in one of
// them still compiles, but its events then end in PendingHandler, so change both together.
EventHandler* MakeMainHandler(const EventHandle& event, const ConnectionInfo& info)
{
    // Each row becomes `new <Handler>()` as its handler joins the build.
    const char* name = MainHandlerName(event, info);
    // A std::string must not be built from a null pointer, so this test has to come before the
    // comparisons.
    if (name == nullptr)
        return nullptr;
    if (std::string(name) == "InitHandler")
        return new InitHandler();
    if (std::string(name) == "PullEventHandler")
        return new PullEventHandler();
    if (std::string(name) == "ThreeWayMergeHandler")
        return new ThreeWayMergeHandler();
    if (std::string(name) == "RescanHandler")
        return new RescanHandler();
    if (std::string(name) == "ExpandHandler")
        return new ExpandHandler();
    if (std::string(name) == "UpdatePrivilegeHandler")
        return new UpdatePrivilegeHandler();
    if (std::string(name) == "ExpandLocalDeleteHandler")
        return new ExpandLocalDeleteHandler();
    if (std::string(name) == "ExpandServerDeleteHandler")
        return new ExpandServerDeleteHandler();
    if (std::string(name) == "RemoveLocalHandler")
        return new RemoveLocalHandler();
    if (std::string(name) == "UploadLocalHandler")
        return new UploadLocalHandler();
    if (std::string(name) == "DownloadRemoteHandler")
        return new DownloadRemoteHandler();
    if (std::string(name) == "DownloadRemoteHandlerV0")
        return new DownloadRemoteHandlerV0();
    if (std::string(name) == "RemoveRemoteHandler")
        return new RemoveRemoteHandler();
    if (std::string(name) == "RenameRemoteHandler")
        return new RenameRemoteHandler();
    // Takes a name that has no branch above, such as one added to MainHandlerName first.
    return new PendingHandler(name);
}

}  // namespace HandlerTable
