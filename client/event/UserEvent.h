// User events: jobs of a session's syncer (start, pull, rescan, three-way
// merge, folder expansion, user update). Their parameters live in a message
// value; a bool is stored as the integer 0 or 1. The syncer queue orders them
// by priority, then by id.
#ifndef CLIENT_EVENT_USER_EVENT_H
#define CLIENT_EVENT_USER_EVENT_H

#include "EventBase.h"
#include "PObject.h"

class UserEvent : public EventBase {
public:
    UserEvent();
    EventBase* Clone() const override;
    void Clear() override;
    // The base form, then "{content: " + the content's text + "}".
    ustring ToString() const override;

    PObject& GetContent() { return content_; }
    const PObject& GetContent() const { return content_; }
    void SetContent(const PObject& content) { content_ = content; }

protected:
    explicit UserEvent(int type);

private:
    PObject content_;
};

class InitEvent : public UserEvent {
public:
    InitEvent();
    EventBase* Clone() const override { return new InitEvent(*this); }
};

class PullEvent : public UserEvent {
public:
    PullEvent(unsigned long long next_sync_id = 0, bool rescan_later = false);
    EventBase* Clone() const override { return new PullEvent(*this); }
};

class RescanEvent : public UserEvent {
public:
    RescanEvent(const ustring& path = ustring(), bool merge_mode = false);
    EventBase* Clone() const override { return new RescanEvent(*this); }
};

class ThreeWayMergeEvent : public UserEvent {
public:
    explicit ThreeWayMergeEvent(const ustring& path = ustring());
    EventBase* Clone() const override { return new ThreeWayMergeEvent(*this); }
};

class ExpandEvent : public UserEvent {
public:
    ExpandEvent(const ustring& path = ustring(), bool sync_mode = false);
    EventBase* Clone() const override { return new ExpandEvent(*this); }
};

class UserUpdateEvent : public UserEvent {
public:
    explicit UserUpdateEvent(const PObject& info = PObject());
    EventBase* Clone() const override { return new UserUpdateEvent(*this); }
};

LOFTRA_DECLARE_EVENT_TRAIT(UserEvent)
LOFTRA_DECLARE_EVENT_TRAIT(InitEvent)
LOFTRA_DECLARE_EVENT_TRAIT(PullEvent)
LOFTRA_DECLARE_EVENT_TRAIT(RescanEvent)
LOFTRA_DECLARE_EVENT_TRAIT(ThreeWayMergeEvent)
LOFTRA_DECLARE_EVENT_TRAIT(ExpandEvent)
LOFTRA_DECLARE_EVENT_TRAIT(UserUpdateEvent)

#endif
