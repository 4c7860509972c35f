/*
 * Drains a session's file-event pool into sorted lines of text, naming each kind from the event's
 * source and whether it is a remove.
 */
#include "queued_file_events.h"

#include <algorithm>

#include "EventManager.h"
#include "FileEvent.h"

std::vector<std::string> TakeQueuedFileEvents(uint64_t session, bool sync_ids)
{
    std::vector<std::string> out;
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(session);
    EventHandle event;
    while (pool->PullEvent(event)) {
        const FileEvent& file = *static_cast<const FileEvent*>(event.GetEvent());
        const bool remove = event.GetType() == EventSystem::EventTrait<FileRemoveEvent>::type_id;
        const bool server = event.IsServerEvent();
        // Whatever is not a FileRemoveEvent counts as a download or upload by its source alone.
        // With sync_ids, a server event for /a of type 1 with ids 5 and 6 reads "download /a 1 5
        // 6".
        std::string text = std::string(server ? (remove ? "server_remove" : "download")
                                              : (remove ? "local_remove" : "upload")) +
                           " " + file.GetPath().c_str() + " " + std::to_string(static_cast<int>(file.GetFileType()));
        if (server && sync_ids)
            text += " " + std::to_string(file.GetSyncId()) + " " + std::to_string(file.GetMaxSyncId());
        out.push_back(text);
        pool->DoneEvent(event);
    }
    std::sort(out.begin(), out.end());
    return out;
}
