// Event generators: the functions through which every part of the engine asks
// for file or syncer work. They fix the kind, flags and priority of each
// request and hand the event to the file-event manager or the syncer event
// manager; they decide nothing about merging or order.
//
// File-event generators take the session's registry entry and answer true
// (PushEvent: 0 or 1) whatever the pool decided; a dropped event only leaves
// a log line. Syncer generators take the session id.
//
// Thread safety: they run on the caller's thread and take no lock of their
// own. IssueRescanEvent is also called from inside a file pool's lock.
#ifndef LOFTRA_CORE_EVENT_GENERATOR_H
#define LOFTRA_CORE_EVENT_GENERATOR_H

#include <cstdint>
#include <deque>

#include "FileEvent.h"
#include "PObject.h"
#include "Registry.h"
#include "UserEvent.h"
#include "ustring.h"

// Priorities of syncer events: higher comes out first.
enum SyncerPriority {
    PRIORITY_INIT = 100,
    PRIORITY_USER_UPDATE = 80,
    PRIORITY_THREE_WAY_MERGE_FIRST = 62,
    // A pass of a merge's sub-folder; the closing pass of a session-wide
    // merge comes after every follow-up.
    PRIORITY_THREE_WAY_MERGE_FOLLOW_UP = 61,
    PRIORITY_THREE_WAY_MERGE_FINAL = 60,
    PRIORITY_PULL = 40,
    PRIORITY_RESCAN = 20,
    PRIORITY_EXPAND = 20,
};

bool PushServerRemoveEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type,
                           unsigned long long sync_id, unsigned long long max_sync_id);
bool PushLocalRemoveEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type);
bool PushUploadEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type);
// The same by the session's id alone (dropped when the session is gone).
bool PushSessionUploadEvent(unsigned long long session, const ustring& path, SupportedFileType file_type);
// A forced server add: the server's copy is fetched even if it looks unchanged.
bool PushDownloadEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type);
bool PushExpandLocalDeleteEvent(const Registry::Entry& entry, const ustring& path);
bool PushExpandServerDeleteEvent(const Registry::Entry& entry, const ustring& path, unsigned long long sync_id,
                                 unsigned long long max_sync_id);
// A copy of the event for the entry's session, pushed by its source.
int PushEvent(const Registry::Entry& entry, const FileEvent& event);

// Fills `event` as a server event to download even when unchanged, with the
// server's record of the path from the session's event database when it has
// one.
void CreateForceDownloadEvent(const Registry::Entry& entry, const ustring& path, SupportedFileType file_type,
                              FileEvent& event);

void IssueSyncerInitEvent(uint64_t session);
void IssueSyncerUserUpdateEvent(uint64_t session, const PObject& content);
// A first pass, stored in the session's event database until a final pass
// of the path is done: the way to ask for a merge that survives a restart.
void IssueSyncerThreeWayMergeEvent(uint64_t session, const ustring& path, bool merge_mode);
void IssueSyncerPullEvent(uint64_t session, unsigned long long next_sync_id, bool rescan_later, bool merge_mode);
void IssueRescanEvent(uint64_t session, const ustring& path, bool merge_mode);
// One rescan job of several folders, walked in this order: the first is the
// event's path, the others follow it in its content's "folders".
void IssueRescanOfFolders(uint64_t session, const std::deque<ustring>& folders, bool merge_mode);
void IssueExpandEvent(uint64_t session, const ustring& path);
// Queues a follow-up pass as it is (priority and id unchanged).
void PushThreeWayMergeEvent(uint64_t session, const ThreeWayMergeEvent& event);

#endif  // LOFTRA_CORE_EVENT_GENERATOR_H
