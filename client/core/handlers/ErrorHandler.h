// ErrorHandler: the first finally step of every job. It turns the job's
// result into a decision on its event (finish it, put it back at once, or
// put it back after 3 seconds), tells the desktop application about errors
// it should show, and runs the job's error callback.
//
// Putting back after 3 seconds is handed to the scheduler's DelayedRedo when
// the job has one, so the worker is free at once; without one (a job run
// outside the scheduler) the event is put back and the worker sleeps out the
// pause, ended early by an abort.
//
// Connection errors: the error table re-tests a connection error against the
// server through the connection manager's record of the connection; this
// step has only the connection's parameters, so it uses the table's row of
// the code as given.
#ifndef LOFTRA_CORE_ERROR_HANDLER_H
#define LOFTRA_CORE_ERROR_HANDLER_H

#include "DaemonErrorHandler.h"
#include "handlers/EventHandler.h"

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
    void HandleErrorCallback();
    void ReportErorrToUI(int code, DaemonErrorHandler::ErrorType type);

private:
    DaemonErrorHandler error_table_;
    int notify_abort_flag_;
};

#endif  // LOFTRA_CORE_ERROR_HANDLER_H
