// EventBase and the owning handle EventHandle.
#include "EventBase.h"

#include <utility>

#include "Logger.h"

namespace {
// Builds events, each new one drawing its id from one shared counter, and lets handles carry them
// by value. Copying a handle clones the event through the virtual Clone, so class and id survive
// while both copies can change apart; moving hands over the pointer. The channel pointer travels
// along and is not deleted here.
const char kComponent[] = "event_debug";
}

// Atomic, so events built on different threads draw different ids.
std::atomic<uint32_t> EventBase::id_counter(1);

EventBase::EventBase(int type, int type_group)
    : type_(type),
      type_group_(type_group),
      priority_(0),
      id_(id_counter.fetch_add(1)),
      session_(0),
      source_(SOURCE_LOCAL) {}

EventBase* EventBase::Clone() const { return new EventBase(*this); }

// Only the session goes back to 0; type, id, priority and source stay.
void EventBase::Clear() { session_ = 0; }

ustring EventBase::GetTypeName() const { return ustring(EventSystem::EventTypeTrait::GetName(type_)); }

ustring EventBase::GetTypeGroupName() const {
    return ustring(EventSystem::EventTypeTrait::GetName(type_group_));
}

// The session is printed as signed: a stored 2^64 - 3 shows as [-3].
std::string EventBase::BaseString() const {
    std::string text = "Event<";
    text += EventSystem::EventTypeTrait::GetName(type_);
    text += ">[";
    text += std::to_string(static_cast<long long>(session_));
    text += "]";
    return text;
}

ustring EventBase::ToString() const { return ustring(BaseString()); }

EventHandle::EventHandle(const EventHandle& other)
    : event_(other.event_ ? other.event_->Clone() : nullptr), channel_(other.channel_) {}

// The source is left empty, so just one handle deletes the event.
EventHandle::EventHandle(EventHandle&& other) noexcept : event_(other.event_), channel_(other.channel_) {
    other.event_ = nullptr;
}

EventHandle& EventHandle::operator=(const EventHandle& other) {
    // Without this check the event would be deleted before it is cloned.
    if (this == &other)
        return *this;
    delete event_;
    event_ = other.event_ ? other.event_->Clone() : nullptr;
    channel_ = other.channel_;
    return *this;
}

EventHandle& EventHandle::operator=(EventHandle&& other) noexcept {
    if (this == &other)
        return *this;
    delete event_;
    event_ = other.event_;
    channel_ = other.channel_;
    other.event_ = nullptr;
    return *this;
}

// Takes ownership. Passing the pointer already held deletes nothing, null empties the handle, and
// the channel is kept.
void EventHandle::Reset(EventBase* event) {
    if (event_ != event)
        delete event_;
    event_ = event;
}

void EventHandle::Reset(EventBase& event) { Reset(event.Clone()); }

// The forwarding methods below all pass through here, so they need a handle that holds an event.
EventBase& EventHandle::Owned() const {
    LF_ASSERT(kComponent, event_ != nullptr, "empty event handle");
    return *event_;
}

void EventHandle::Clear() { Owned().Clear(); }
int EventHandle::GetType() const { return Owned().GetType(); }
ustring EventHandle::GetTypeName() const { return Owned().GetTypeName(); }
int EventHandle::GetTypeGroup() const { return Owned().GetTypeGroup(); }
ustring EventHandle::GetTypeGroupName() const { return Owned().GetTypeGroupName(); }
uint32_t EventHandle::GetId() const { return Owned().GetId(); }
unsigned long long EventHandle::GetSession() const { return Owned().GetSession(); }
void EventHandle::SetSession(unsigned long long session) { Owned().SetSession(session); }
EventBase::EventSource EventHandle::GetSource() const { return Owned().GetSource(); }
bool EventHandle::IsServerEvent() const { return Owned().IsServerEvent(); }
bool EventHandle::IsLocalEvent() const { return Owned().IsLocalEvent(); }
ustring EventHandle::ToString() const { return Owned().ToString(); }
