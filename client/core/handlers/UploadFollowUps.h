// The events an upload queues after it: a three-way merge when a path
// changed its type, a local removal when the file vanished during the
// upload; and the filtered-event row of a path the upload held back. Kept
// apart because the event headers and the file library name the file-type
// vocabulary differently.
#ifndef LOFTRA_CORE_UPLOAD_FOLLOW_UPS_H
#define LOFTRA_CORE_UPLOAD_FOLLOW_UPS_H

#include <cstdint>

#include "EventBase.h"
#include "FilteredEvent.h"
#include "Registry.h"
#include "ustring.h"

class FileEventDB;

namespace UploadFollowUps {

void QueueThreeWayMerge(uint64_t session, const ustring& path, bool mergeMode);
// A local removal of `path` with the file type of `event` (a file event).
bool QueueLocalRemove(const Registry::Entry& entry, const ustring& path, const EventHandle& event);
// Stores `event` (a local file event) in the local filter table of `db` with
// the filter type `type`: 0, or -1 when it is not stored.
int RecordLocalFiltered(FileEventDB& db, const EventHandle& event, FilteredEvent::FilterType type);

}  // namespace UploadFollowUps

#endif  // LOFTRA_CORE_UPLOAD_FOLLOW_UPS_H
