// The event side of the local remove handler: the removal's sync ids, the
// follow-ups it leaves, its filtered record.
#include "EventGenerator.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "RemoveLocalHandler.h"
#include "callbacks/ErrorCallback.h"

namespace {

// Reads the sync ids out of the handler's remove event and arranges what follows when the removal
// is not simply carried out. Upload and server expansion are not started here: each is stored as
// an error callback with the done action, while a filtered removal is written to the event
// database at once.
const FileRemoveEvent& Removal(const EventContext& context)
{
    // The cast is static and checks nothing, so the context must hold a FileRemoveEvent.
    return *static_cast<const FileRemoveEvent*>(context.GetEvent().GetEvent());
}

}  // namespace

unsigned long long RemoveLocalHandler::EventSyncId() const { return Removal(GetContext()).GetSyncId(); }

unsigned long long RemoveLocalHandler::EventMaxSyncId() const { return Removal(GetContext()).GetMaxSyncId(); }

void RemoveLocalHandler::QueueUpload(int file_type)
{
    CreateEventCallback* callback = new CreateEventCallback();
    callback->SetUploadEvent(GetContext().GetPath(), file_type);
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    SetErrorCallback(callback);
}

void RemoveLocalHandler::QueueServerExpansion()
{
    CreateEventCallback* callback = new CreateEventCallback();
    // Both ids travel with the path, so the follow-up covers the same removal as this event.
    callback->SetExpandServerDeleteEvent(GetContext().GetPath(), EventSyncId(), EventMaxSyncId());
    SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    SetErrorCallback(callback);
}

void RemoveLocalHandler::QueueExpand() { IssueExpandEvent(GetContext().GetSessionId(), GetContext().GetPath()); }

int RemoveLocalHandler::StoreFiltered()
{
    const FilteredEvent row = FileEventDB::ToFilteredEvent(Removal(GetContext()), FilteredEvent::FILTER_RULES);
    // Callers treat a negative result as failure.
    return GetContext().GetEventDatabaseSafe()->setServerFilteredEvent(row);
}
