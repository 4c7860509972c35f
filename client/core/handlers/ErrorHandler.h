// ErrorHandler: the first finally step of every job. It turns the job's
// result into a decision on its event (finish it, put it back at once, or
// put it back after 3 seconds), tells the desktop application about errors
// it should show, and runs the job's error callback.
//
// While the session's server cannot be reached, "after 3 seconds" becomes
// the next round of tries of its outage (ServerBackOff): the pause grows to
// half a minute instead of waking the engine every 3 s.
//
// Putting back after the pause is handed to the scheduler's DelayedRedo when
// the job has one, so the worker is free at once; without one (a job run
// outside the scheduler) the event is put back and the worker sleeps out the
// pause, ended early by an abort.
//
// A server change this side cannot take (a file it may not write, or a code
// the table ends for good) is set aside: kept in the session's database,
// the event finished so that the change feed goes on, and pushed again
// after the pause (and at the session's next start). Only what is kept so
// lets the pull move the session's sync id past it.
//
// Connection errors: the error table re-tests a connection error against the
// server through the connection manager's record of the connection; this
// step has only the connection's parameters, so it uses the table's row of
// the code as given.
#ifndef LOFTRA_CORE_ERROR_HANDLER_H
#define LOFTRA_CORE_ERROR_HANDLER_H

#include "DaemonErrorHandler.h"
#include "handlers/EventHandler.h"

// In a namespace of its own: the desktop's error policy (libclientcontrol)
// is a class of the same name, and a program holding both (the engine
// link's benchmark sends with the engine's sender and listens with the
// desk's) had two definitions of one class.
namespace pipeline {

class ErrorHandler : public EventHandler {
public:
    static constexpr int kRedoDelayMsec = 3000;

    ErrorHandler();
    EventHandler* Clone() override;
    // Always 0.
    int Handle() override;

    EventContext::ErrorAction HandleError(int code);
    // 0, or -1 when the pool refused.
    int DoneEvent();
    void RedoEvent();
    // Puts the event back after the retry pause.
    void RedoEventLater();
    // Whether the failed event is a server change to set aside, given the
    // code and the table's decision.
    bool ShouldSetAside(int code, EventContext::ErrorAction action) const;
    // Keeps the change and schedules its next try; false (logged) when it
    // cannot be kept, the event then waits in its pool.
    bool SetAside(int code);
    // Whether the event's path has a change set aside already.
    bool IsSetAside() const;
    void HandleErrorCallback();
    void ReportErorrToUI(int code, DaemonErrorHandler::ErrorType type);

private:
    DaemonErrorHandler error_table_;
    int notify_abort_flag_;
};

}  // namespace pipeline

using pipeline::ErrorHandler;

#endif  // LOFTRA_CORE_ERROR_HANDLER_H
