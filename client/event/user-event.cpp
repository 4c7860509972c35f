// User events: the content of each kind and the text form.
#include "UserEvent.h"

#include <string>

// Gives each kind of user event its content. A derived constructor passes its own type id up to
// UserEvent, which starts from a cleared object, and then fills its keys in the content; ToString
// renders the base text and that content as one string.
UserEvent::UserEvent() : UserEvent(EventSystem::EventTrait<UserEvent>::type_id) {}

// Clearing happens here, before a derived constructor's body runs, so the keys it sets afterwards
// are kept.
UserEvent::UserEvent(int type) : EventBase(type, EventSystem::EventTrait<UserEvent>::type_id) { Clear(); }

EventBase* UserEvent::Clone() const { return new UserEvent(*this); }

void UserEvent::Clear() {
    content_.clear();
    EventBase::Clear();
}

ustring UserEvent::ToString() const {
    std::string out = BaseString();
    out += "{content: ";
    const ustring content = content_.toString();
    // Appended by length, so a NUL byte inside the content would not cut the text short.
    out.append(content.c_str(), content.length());
    out += "}";
    return ustring(out);
}

InitEvent::InitEvent() : UserEvent(EventSystem::EventTrait<InitEvent>::type_id) {}

PullEvent::PullEvent(unsigned long long next_sync_id, bool rescan_later)
    : UserEvent(EventSystem::EventTrait<PullEvent>::type_id) {
    GetContent()["next_sync_id"] = next_sync_id;
    // The flag goes into the content as the number 1 or 0, not as a bool.
    GetContent()["rescan_later"] = rescan_later ? 1 : 0;
}

RescanEvent::RescanEvent(const ustring& path, bool merge_mode)
    : UserEvent(EventSystem::EventTrait<RescanEvent>::type_id) {
    GetContent()["path"] = path;
    GetContent()["merge_mode"] = merge_mode ? 1 : 0;
}

ThreeWayMergeEvent::ThreeWayMergeEvent(const ustring& path)
    : UserEvent(EventSystem::EventTrait<ThreeWayMergeEvent>::type_id) {
    GetContent()["path"] = path;
}

ExpandEvent::ExpandEvent(const ustring& path, bool sync_mode)
    : UserEvent(EventSystem::EventTrait<ExpandEvent>::type_id) {
    GetContent()["path"] = path;
    GetContent()["sync_mode"] = sync_mode ? 1 : 0;
}

UserUpdateEvent::UserUpdateEvent(const PObject& info)
    : UserEvent(EventSystem::EventTrait<UserUpdateEvent>::type_id) {
    SetContent(info);
}
