// The upload of one folder level of a newly appeared folder.
#include "ExpandHandler.h"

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

EventHandler* ExpandHandler::Clone()
{
    ExpandHandler* copy = new ExpandHandler();
    if (context_ != nullptr)
        copy->SetContext(*context_);
    return copy;
}

int ExpandHandler::Handle()
{
    SetAbortable(true, kAbortReasons);
    const PObject& content = static_cast<ExpandEvent*>(GetContext().GetEvent().GetEvent())->GetContent();
    const ustring path = content["path"].asString();
    LF_INFO(kLog, "expand-handler(%d): Worker (%d): Expand directory '%s'.", GetWorkerId(), GetWorkerId(),
            path.c_str());
    // With nothing to compare against, every entry is a local creation:
    // the merge mode changes nothing.
    std::vector<ustring> dirs;
    const int rc = LocalPass::Walk(*this, "expand-handler", path, false, true, dirs);
    if (rc == LocalPass::Walker::kNotValid)
        return 0;
    if (rc != 0)
        return rc;
    const uint64_t session = GetContext().GetEntry().sess_id;
    for (const ustring& dir : dirs)
        IssueExpandEvent(session, dir);
    return 0;
}
