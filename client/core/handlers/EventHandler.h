// EventHandler: the base of every step of a job's handler chain (the
// preliminary filter, the transfer, sync, remove and rename handlers, the
// error and notify steps). A handler works on the job context the pipeline
// binds before calling it, and offers short forms of the context's
// operations and the arithmetic that marks where a filter verdict came from.
//
// Handlers are made by the dispatcher, owned by their PipelineHandler and
// run on the job's worker thread.
#ifndef LOFTRA_CORE_EVENT_HANDLER_H
#define LOFTRA_CORE_EVENT_HANDLER_H

#include "Connection.h"
#include "EventContext.h"
#include "ProtocolFactory.h"
#include "filter-helper.h"

class EventHandler {
public:
    static constexpr int kSystemFilterMark = 0x10000;
    static constexpr int kSessionFilterMark = 0x20000;

    EventHandler() : context_(nullptr) {}
    virtual ~EventHandler() {}
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // A new handler of the same class bound to the same context.
    virtual EventHandler* Clone() = 0;
    // 0, or a negative error code of the error table.
    virtual int Handle() = 0;
    // True when Handle is to be called for the context's event.
    virtual bool FilterEvent() { return true; }

    void SetContext(EventContext& context) { context_ = &context; }
    EventContext& GetContext() const { return *context_; }
    int GetWorkerId() const { return context_->GetId(); }
    int* GetAbortFlag() const { return context_->GetAbortFlag(); }
    void SetAbortable(bool abortable, int reasons) { context_->SetAbortable(abortable, reasons); }
    bool IsPaused() const { return context_->IsPaused(); }
    void SetUINotification(UINotify::Notification* notification) { context_->SetUINotification(notification); }
    UINotify::Notification* GetUINotification() const { return context_->GetUINotification(); }
    int GetError() const { return context_->GetError(); }
    void SetError(int error) { context_->SetError(error); }
    void SetErrorAction(EventContext::ErrorAction action) { context_->SetErrorAction(action); }
    EventContext::ErrorAction GetErrorAction() const { return context_->GetErrorAction(); }
    void SetErrorCallback(ErrorCallback* callback) { context_->SetErrorCallback(callback); }
    ErrorCallback* GetErrorCallback() const { return context_->GetErrorCallback(); }
    void SetWorkingType(EventContext::WorkingType type) { context_->SetWorkingType(type); }

    // The request step of the handlers that talk to the server: one request
    // and its reply on a client of the job's connection over the job's
    // stream. Received file bodies land in the session's working folder,
    // never beside the user's file, and the job's abort flag ends the
    // exchange in both directions. 0 when a reply arrived (callers look for
    // "error"), else a negative error code; `timeout` in seconds.
    int AbortableRequest(const PObject& request, PObject& reply, int timeout);
    // The job's connection, for a request step of its own: 0, or
    // ERR_SYSTEM (logged) when the connection is no longer linked.
    int JobConnection(Connection& connection);
    // A request factory stamping the job's server build, view, root node
    // and login session.
    ProtocolFactory JobFactory() const;
    // Gives `filter` the session's folder and its white, black and server
    // profile lists, as every filter test of a job reads them.
    void AddSessionLists(FilterContext& filter) const;

    // Filter verdicts are negative rule codes; a mark bit in the magnitude
    // tells which filter gave it. Pure arithmetic; 0 carries no mark.
    void SetSystemFilterType(int& verdict) const { verdict = -((-verdict) | kSystemFilterMark); }
    void SetSessionFilterType(int& verdict) const { verdict = -((-verdict) | kSessionFilterMark); }
    bool IsSystemFilterType(int verdict) const { return ((-verdict) & kSystemFilterMark) != 0; }
    bool IsSessionFilterType(int verdict) const { return ((-verdict) & kSessionFilterMark) != 0; }
    int GetRealFilterType(int verdict) const { return -((-verdict) & 0xFFF); }
    // A system verdict whose rule code is 0xA00 or more: the handlers keep a
    // record of the filtered item only for these.
    bool IsPreserveSystemFilterEvent(int verdict) const
    {
        return IsSystemFilterType(verdict) && verdict <= -(kSystemFilterMark | 0xA00);
    }

protected:
    EventContext* context_;
};

#endif  // LOFTRA_CORE_EVENT_HANDLER_H
