// AbortFilter: selects running jobs of the scheduler, to abort them (a
// session paused or removed, a path superseded by a newer event) or to report
// on them. Also used by the session actions as a plain set of session and
// connection ids.
//
// A short-lived value built on the caller's stack; it keeps no reference to
// the jobs it saw. Abort and Report read a job's context only through its
// locked operations.
#ifndef LOFTRA_CORE_ABORT_FILTER_H
#define LOFTRA_CORE_ABORT_FILTER_H

#include <set>

#include "VazeChannel.h"
#include "ustring.h"

class AbortFilter : public Vaze::ChannelTaskFilter {
public:
    // Single bits; a job accepts a mask of them.
    enum Reason {
        REASON_NONE = 0,
        // A newer event superseded the job's path (working tracker); an
        // upload whose file is unchanged since its read began goes on.
        REASON_PATH_SUPERSEDED = 1,
        // The session was removed or paused (scheduler).
        REASON_SESSION_PAUSED = 2,
    };
    static constexpr int kAllReasons = 31;

    AbortFilter();
    ~AbortFilter() override;

    void SetSession(unsigned long long id);
    void AddSession(unsigned long long id);
    void SetConnection(unsigned long long id);
    void AddConnection(unsigned long long id);
    void SetPath(const ustring& path) { path_ = path; }
    void SetReason(Reason reason) { reason_ = reason; }
    void SetEventType(int type) { event_type_ = type; }
    void SetEventGroupType(int type) { event_group_type_ = type; }

    // An empty set matches everything unless `strict`, then nothing.
    bool MatchSession(unsigned long long id, bool strict) const;
    bool MatchConnection(unsigned long long id, bool strict) const;

    // The context is always an EventContext.
    void Abort(Vaze::ChannelHandlerContext& context) const override;
    qor::SharedPointer<Vaze::ChannelTaskReport> Report(Vaze::ChannelHandlerContext& context) const override;

private:
    std::set<unsigned long long> sessions_;
    std::set<unsigned long long> connections_;
    ustring path_;
    Reason reason_;
    int event_type_;
    int event_group_type_;
};

#endif  // LOFTRA_CORE_ABORT_FILTER_H
