// The notify step: the job's notice and its file-status row.
#include "UINotifyStep.h"

#include <vector>

#include "FileEvent.h"
#include "FileStatusTracker.h"
#include "Logger.h"
#include "SessionEventStore.h"

namespace UINotifyStep {

namespace {

const char* const kComponent = "worker_debug";

const int kStatusTable[] = {1, 3, 1, 0, 1, 0, 4, 5, 1, 1, 0, 0};
const int kStatusReadOnly = 4;
const int kStatusNoAccess = 5;
const int kFilterNoAccess = 1;

bool IsFileEvent(const EventHandle& event)
{
    return event && event.GetTypeGroup() == EventSystem::EventTrait<FileEvent>::type_id;
}

bool IsFolder(const EventHandle& event)
{
    return IsFileEvent(event) && static_cast<const FileEvent*>(event.GetEvent())->IsDirectory();
}

}  // namespace

int StatusOf(int type)
{
    if (type < 0 || type >= static_cast<int>(sizeof(kStatusTable) / sizeof(kStatusTable[0])))
        return 0;
    return kStatusTable[type];
}

int Handle(UINotify::Notifier& notifier, const Job& job)
{
    if (job.error_action != kErrorActionDone)
        return 0;
    notifier.SetAbortFlag(job.abort_flag);
    // The path's syncing notice is sent by the thread that queued the
    // event, once it let go of the pool's locks: it goes first.
    if (IsFileEvent(job.event))
        PendingNotices::AwaitSyncingSent(job.event.GetSession(), job.path);
    if (job.notification == nullptr && IsFileEvent(job.event)) {
        // The path had a syncing notice when it was queued; a job that ends
        // with nothing to tell (failed, refused, or a kind this build does
        // not carry out) still says that the path left the queue, or the
        // application would show it as syncing for ever.
        const UINotify::NoopNotification left(job.event, job.entry.local_path);
        notifier.Notify(&left);
    } else {
        notifier.Notify(job.notification);
    }
    UpdateFileStatus(job);
    return 0;
}

void UpdateFileStatus(const Job& job)
{
    const int status = StatusOf(job.notification != nullptr ? job.notification->ToUINotificationType() : 0);
    FileStatusStore* store = GetFileStatusStore();
    std::vector<FileStatusInfo> rows;
    if (status == kStatusNoAccess || status == kStatusReadOnly) {
        FileStatusInfo row;
        row.fileType = IsFolder(job.event) ? 1 : 0;
        row.syncStatus = status;
        row.path = job.full_path;
        rows.push_back(row);
    }
    if (status == kStatusNoAccess) {
        // Items held back below an unreachable folder are just as unreachable.
        std::vector<SessionEventStore::FilteredItem> items;
        SessionEventStore* events = GetSessionEventStore();
        if (events == nullptr || events->getServerFilteredEvent(job.entry, kFilterNoAccess, job.path, items) < 0) {
            LF_WARNING(kComponent, "failed to dump server event for session '%llu'. path [%s]... ",
                       static_cast<unsigned long long>(job.entry.sess_id), job.path.c_str());
        } else {
            for (const SessionEventStore::FilteredItem& item : items) {
                FileStatusInfo row;
                row.fileType = item.file_type == 1 ? 1 : 0;
                row.syncStatus = kStatusNoAccess;
                row.path = job.entry.local_path + item.path;
                rows.push_back(row);
            }
        }
    }
    if (status == kStatusNoAccess || status == kStatusReadOnly) {
        for (const FileStatusInfo& row : rows) {
            if (store == nullptr || store->setFileSyncStat(row) != 0)
                LF_ERROR(kComponent, "Failed to set event into FStatDB at path [%s], status %d", row.path.c_str(),
                         row.syncStatus);
        }
        return;
    }
    if (!IsFileEvent(job.event))
        return;
    ustring path = job.full_path;
    if (job.event.GetType() == EventSystem::EventTrait<FileRenameEvent>::type_id)
        path = job.entry.local_path + static_cast<const FileRenameEvent*>(job.event.GetEvent())->GetToPath();
    if (store != nullptr)
        store->rmFileStatByPath(path);
}

}  // namespace UINotifyStep
