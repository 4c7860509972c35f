// The rescan of one folder level against the event database.
#include "RescanHandler.h"

#include <vector>

#include "AbortFilter.h"
#include "EventGenerator.h"
#include "LocalPass.h"
#include "Logger.h"
#include "UserEvent.h"

namespace {

const char kLog[] = "worker_debug";
// Every abort reason but the session's removal or pause.
const int kAbortReasons = AbortFilter::kAllReasons & ~AbortFilter::REASON_SESSION_PAUSED;

}  // namespace

EventHandler* RescanHandler::Clone()
{
    RescanHandler* copy = new RescanHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int RescanHandler::Handle()
{
    SetAbortable(true, kAbortReasons);
    // Read through a const view: a missing key stays missing (false).
    const PObject& content = static_cast<RescanEvent*>(GetContext().GetEvent().GetEvent())->GetContent();
    const ustring path = content["path"].asString();
    const bool merge_mode = content["merge_mode"].asBool();
    LF_INFO(kLog, "rescan-handler(%d): Syncer (%d): Rescan directory '%s'. (merge_mode: %d)", GetWorkerId(),
            GetWorkerId(), path.c_str(), merge_mode ? 1 : 0);
    if (!LocalPass::IsValidFolder(*this, path))
        return 0;

    std::vector<ustring> dirs;
    const int rc = LocalPass::Walk(*this, "rescan-handler", path, true, merge_mode, dirs);
    if (rc != 0)
        return rc;
    const uint64_t session = GetContext().GetEntry().sess_id;
    for (const ustring& dir : dirs)
        IssueRescanEvent(session, dir, merge_mode);
    return 0;
}
