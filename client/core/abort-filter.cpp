// Selecting running jobs to abort or report.
#include "AbortFilter.h"

#include "EventContext.h"
#include "Logger.h"

namespace {
// Applies one filter to one running job at a time, either asking the job to abort or building its
// status report. The setters fill the filter's criteria; Abort then tests them in turn and the
// first mismatch leaves the job running, while a criterion left empty or zero matches any job.
// Report reads the job's context and consults none of the criteria.
const char* const kComponent = "worker_debug";
}

AbortFilter::AbortFilter() : reason_(REASON_NONE), event_type_(0), event_group_type_(0) {}

AbortFilter::~AbortFilter() {}

void AbortFilter::SetSession(unsigned long long id)
{
    sessions_.clear();
    sessions_.insert(id);
}

void AbortFilter::AddSession(unsigned long long id) { sessions_.insert(id); }

void AbortFilter::SetConnection(unsigned long long id)
{
    connections_.clear();
    connections_.insert(id);
}

void AbortFilter::AddConnection(unsigned long long id) { connections_.insert(id); }

// An empty set names no session, so it matches every id when not strict and none when strict. With
// 5 in the set, id 5 matches and id 7 does not, in either mode.
bool AbortFilter::MatchSession(unsigned long long id, bool strict) const
{
    if (sessions_.empty())
        return !strict;
    return sessions_.count(id) != 0;
}

bool AbortFilter::MatchConnection(unsigned long long id, bool strict) const
{
    if (connections_.empty())
        return !strict;
    return connections_.count(id) != 0;
}

void AbortFilter::Abort(Vaze::ChannelHandlerContext& base) const
{
    EventContext& context = static_cast<EventContext&>(base);
    if (!context.IsAbortable())
        return;
    // Reasons are compared as bits: the job is spared unless its accepted mask shares one with
    // reason_. With no reason set, the mask is not asked.
    if (reason_ != REASON_NONE && (context.GetAcceptedAbortReason() & reason_) == 0)
        return;
    if (!MatchSession(context.GetSessionId(), false) || !MatchConnection(context.GetConnectionId(), false))
        return;
    if (!path_.empty() && !(context.GetPath() == path_))
        return;
    int type = 0;
    int group = 0;
    // A job that cannot give its event type is left running, even when the filter names no type.
    if (!context.GetEventType(type, group))
        return;
    if (event_type_ != 0 && event_type_ != type)
        return;
    if (event_group_type_ != 0 && event_group_type_ != group)
        return;
    // A newer event of the path that finds the file as the running upload
    // read it adds nothing: aborting would send the same bytes again from
    // the start. The newer event waits in the queue for this job's end.
    if (reason_ == REASON_PATH_SUPERSEDED && context.IsSourceUnchanged()) {
        LF_INFO(kComponent, "Keep job context %p: '%s' is unchanged since its upload read it.",
                static_cast<void*>(&context), context.GetPath().c_str());
        return;
    }
    LF_DEBUG(kComponent, "Abort job context %p", static_cast<void*>(&context));
    context.SetAbort(true, reason_);
}

qor::SharedPointer<Vaze::ChannelTaskReport> AbortFilter::Report(Vaze::ChannelHandlerContext& base) const
{
    EventContext& context = static_cast<EventContext&>(base);
    TransferStatus status = context.GetTransferStatus();
    // The trailing 0 is the bit rate, which is not measured here.
    return qor::SharedPointer<Vaze::ChannelTaskReport>(
        new WorkerStatus(context.GetSessionId(), context.GetWorkingType(), context.GetPath(), status.GetSentSize(),
                         status.GetTotalSize(), 0));
}
