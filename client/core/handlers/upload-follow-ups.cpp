// Follow-up events of the upload handler.
#include "handlers/UploadFollowUps.h"

#include "EventGenerator.h"
#include "FileEventDB.h"

namespace UploadFollowUps {

// The upload handler calls this only after CommitRemoveDatabase succeeds, with mergeMode as the
// negated sync_mode.
void QueueThreeWayMerge(uint64_t session, const ustring& path, bool mergeMode)
{
    IssueSyncerThreeWayMergeEvent(session, path, mergeMode);
}

bool QueueLocalRemove(const Registry::Entry& entry, const ustring& path, const EventHandle& event)
{
    const EventBase* base = event.GetEvent();
    // Without an event the type is -1 and the removal is still pushed; a non-null event must be a
    // FileEvent, as the cast is unchecked.
    const int type = base != nullptr ? static_cast<const FileEvent*>(base)->GetFileType() : -1;
    return PushLocalRemoveEvent(entry, path, type);
}

int RecordLocalFiltered(FileEventDB& db, const EventHandle& event, FilteredEvent::FilterType type)
{
    const EventBase* base = event.GetEvent();
    // The upload handler turns this -1, like any nonzero result, into ERR_SYSTEM.
    if (base == nullptr)
        return -1;
    return db.setLocalFilteredEvent(FileEventDB::ToFilteredEvent(*static_cast<const FileEvent*>(base), type));
}

}  // namespace UploadFollowUps
