// The dispatcher: turns one ready session pool into one handled event. The
// scheduler registers every session pool with the two factories below; for
// each job they make a pipeline whose only stage is an EventDispatcher, and
// a fresh EventContext. The dispatcher pulls one event, binds it with the
// session's entry and connection to the context, and appends the event's
// chain of handlers (by kind and source) to the pipeline.
//
// File-event pools are released as soon as an event is pulled, so several
// workers handle one session's file events at once; syncer-event pools stay
// held until the job ends, so a session's syncer events run one at a time.
//
// Events whose path could leave the session folder (see ConfinedPath) are
// refused here: logged and finished without any handler.
#ifndef LOFTRA_CORE_EVENT_DISPATCHER_H
#define LOFTRA_CORE_EVENT_DISPATCHER_H

#include "EventContext.h"
#include "VazeChannel.h"

class DelayedRedo;

class ClientPipelineFactory : public Vaze::ChannelPipelineFactory {
public:
    Vaze::ChannelPipeline* GetPipeline(EventLoop::EventChannel& channel) override;
};

// Contexts join the scheduler's job list while their event is handled and
// use its DelayedRedo; both may be null (then no walk sees the jobs, and
// retries wait on the worker).
class ClientHandlerContextFactory : public Vaze::ChannelHandlerContextFactory {
public:
    ClientHandlerContextFactory(EventContextList* jobs = nullptr, DelayedRedo* redo = nullptr)
        : jobs_(jobs), redo_(redo)
    {
    }
    Vaze::ChannelHandlerContext* GetContext(EventLoop::EventChannel& channel) override;

private:
    EventContextList* jobs_;
    DelayedRedo* redo_;
};

class EventDispatcher : public Vaze::ChannelHandler {
public:
    void HandleRead(Vaze::ChannelHandlerContext& context) override;
    // Binds the event; true when it is to be handled (else it was finished).
    bool PrepareContext(const EventHandle& event, Vaze::ChannelHandlerContext& context);
    // Builds the event's chain and runs it on the context.
    void ProcessEvent(const EventHandle& event, Vaze::ChannelHandlerContext& context);
};

#endif  // LOFTRA_CORE_EVENT_DISPATCHER_H
