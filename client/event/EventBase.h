// Sync events: the unit of work of the engine. EventBase carries what every
// event has (type ids, priority, id, session, source); file events and user
// events derive from it. Events are plain values that travel inside an
// EventHandle, which clones on every copy so no event is shared between
// threads.
#ifndef CLIENT_EVENT_EVENT_BASE_H
#define CLIENT_EVENT_EVENT_BASE_H

#include <atomic>
#include <cstdint>

#include "EventSystem.h"
#include "ustring.h"

class CustomEventChannel;

class EventBase {
public:
    typedef int Priority;
    enum EventSource { SOURCE_SERVER = 1, SOURCE_LOCAL = 2 };

    // Ids of all events of the process; the first event gets 1.
    static std::atomic<uint32_t> id_counter;

    virtual ~EventBase() {}
    // A new heap object of the same class with every field copied, id too.
    virtual EventBase* Clone() const;
    virtual void Clear();
    virtual ustring ToString() const;

    int GetType() const { return type_; }
    ustring GetTypeName() const;
    int GetTypeGroup() const { return type_group_; }
    ustring GetTypeGroupName() const;
    uint32_t GetId() const { return id_; }
    unsigned long long GetSession() const { return session_; }
    void SetSession(unsigned long long session) { session_ = session; }
    EventSource GetSource() const { return source_; }
    void SetSource(EventSource source) { source_ = source; }
    bool IsServerEvent() const { return source_ == SOURCE_SERVER; }
    bool IsLocalEvent() const { return source_ == SOURCE_LOCAL; }
    Priority GetPriority() const { return priority_; }
    void SetPriority(Priority priority) { priority_ = priority; }

protected:
    EventBase(int type, int type_group);
    EventBase(const EventBase&) = default;
    EventBase& operator=(const EventBase&) = default;

    // "Event<name>[session]", the start of every text form.
    std::string BaseString() const;

private:
    int type_;
    int type_group_;
    Priority priority_;
    uint32_t id_;
    unsigned long long session_;
    EventSource source_;
};

// The owning handle of one event. Copies and assignments clone the event;
// moves hand it over. The channel is the pool the event was pulled from and
// is not owned.
//
// The forwarding operations and Clear require a non-empty handle (a broken
// invariant ends the process); test operator bool where a handle may be
// empty.
class EventHandle {
public:
    EventHandle() : event_(nullptr), channel_(nullptr) {}
    explicit EventHandle(EventBase* event) : event_(event), channel_(nullptr) {}
    explicit EventHandle(const EventBase& event) : event_(event.Clone()), channel_(nullptr) {}
    EventHandle(const EventHandle& other);
    EventHandle(EventHandle&& other) noexcept;
    EventHandle& operator=(const EventHandle& other);
    EventHandle& operator=(EventHandle&& other) noexcept;
    ~EventHandle() { delete event_; }

    // Owns `event` from now on (the old one is deleted unless it is the same).
    void Reset(EventBase* event);
    void Reset(EventBase& event);
    void Clear();
    explicit operator bool() const { return event_ != nullptr; }

    // The owned event, for a downcast after a type check; null when empty.
    EventBase* GetEvent() const { return event_; }

    int GetType() const;
    ustring GetTypeName() const;
    int GetTypeGroup() const;
    ustring GetTypeGroupName() const;
    uint32_t GetId() const;
    unsigned long long GetSession() const;
    void SetSession(unsigned long long session);
    EventBase::EventSource GetSource() const;
    bool IsServerEvent() const;
    bool IsLocalEvent() const;
    ustring ToString() const;

    void AttachEventChannel(CustomEventChannel* channel) { channel_ = channel; }
    CustomEventChannel* GetEventChannel() const { return channel_; }

private:
    EventBase& Owned() const;

    EventBase* event_;
    CustomEventChannel* channel_;
};

#endif
