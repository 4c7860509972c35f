// Follow-up events of the upload handler.
#include "handlers/UploadFollowUps.h"

#include "EventGenerator.h"

namespace UploadFollowUps {

void QueueThreeWayMerge(uint64_t session, const ustring& path, bool mergeMode)
{
    IssueSyncerThreeWayMergeEvent(session, path, mergeMode);
}

bool QueueLocalRemove(const Registry::Entry& entry, const ustring& path, const EventHandle& event)
{
    const EventBase* base = event.GetEvent();
    const int type = base != nullptr ? static_cast<const FileEvent*>(base)->GetFileType() : -1;
    return PushLocalRemoveEvent(entry, path, type);
}

}  // namespace UploadFollowUps
