// The rescan of a folder tree against the event database.
#include "RescanHandler.h"

#include <chrono>
#include <deque>
#include <vector>

#include "AbortFilter.h"
#include "EventGenerator.h"
#include "LocalPass.h"
#include "Logger.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"

namespace {

const char kLog[] = "worker_debug";
// Every abort reason but the session's removal or pause.
const int kAbortReasons = AbortFilter::kAllReasons & ~AbortFilter::REASON_SESSION_PAUSED;
// How long the walk keeps the session's syncer turn while another rescan or
// expansion waits behind it. Events that rank above a rescan never wait
// more than the folder being walked.
constexpr std::chrono::milliseconds kTurn(100);

}  // namespace

EventHandler* RescanHandler::Clone()
{
    RescanHandler* copy = new RescanHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

bool RescanHandler::Yields(std::chrono::steady_clock::time_point started)
{
    CustomEventChannel* channel = GetContext().GetEvent().GetEventChannel();
    SyncerEventManager::EventPool* pool = dynamic_cast<SyncerEventManager::EventPool*>(channel);
    if (pool == nullptr)
        return false;
    const int next = pool->NextPriority();
    return next > PRIORITY_RESCAN || (next >= 0 && std::chrono::steady_clock::now() - started >= kTurn);
}

int RescanHandler::Handle()
{
    SetAbortable(true, kAbortReasons);
    const auto started = std::chrono::steady_clock::now();
    // Read through a const view: a missing key stays missing (false).
    const PObject& content = static_cast<RescanEvent*>(GetContext().GetEvent().GetEvent())->GetContent();
    const bool merge_mode = content["merge_mode"].asBool();
    const uint64_t session = GetContext().GetEntry().sess_id;
    std::deque<ustring> folders{content["path"].asString()};
    for (const PObject& folder : content["folders"].asArray())
        folders.push_back(folder.asString());

    // Breadth first, as when each folder was an event of its own: a folder's
    // events are queued before its sub-folders' are.
    LocalPass::Walker walker(*this, "rescan-handler", true, merge_mode);
    for (bool first = true; !folders.empty(); first = false) {
        const ustring& path = folders.front();
        // What is left goes back to the pool as one event behind the others.
        if (!first && Yields(started)) {
            LF_INFO(kLog, "rescan-handler(%d): Syncer (%d): %zu folders left for a later turn, from '%s'",
                    GetWorkerId(), GetWorkerId(), folders.size(), path.c_str());
            IssueRescanOfFolders(session, folders, merge_mode);
            return 0;
        }
        LF_INFO(kLog, "rescan-handler(%d): Syncer (%d): Rescan directory '%s'. (merge_mode: %d)", GetWorkerId(),
                GetWorkerId(), path.c_str(), merge_mode ? 1 : 0);
        std::vector<ustring> dirs;
        const int rc = walker.Walk(path, dirs, &folders);
        if (rc == LocalPass::Walker::kNotValid) {
            folders.pop_front();
            continue;
        }
        if (rc != 0) {
            // The event's own folder fails the event, which is retried as
            // it is. A later one starts an event of its own, which fails
            // and is retried the same way: what was walked is not walked
            // again.
            if (first)
                return rc;
            IssueRescanOfFolders(session, folders, merge_mode);
            return 0;
        }
        folders.pop_front();
        folders.insert(folders.end(), dirs.begin(), dirs.end());
    }
    return 0;
}
