// The event type registry and the registration of the thirteen event classes.
#include "EventSystem.h"

#include "FileEvent.h"
#include "UserEvent.h"

namespace EventSystem {

std::map<int, std::string>& EventTypeTrait::GetMap() {
    static std::map<int, std::string> map;
    return map;
}

int EventTypeTrait::Register(const char* name) {
    static int next_id = 1;
    const int id = next_id++;
    GetMap()[id] = name;
    return id;
}

std::string EventTypeTrait::GetName(int id) {
    const std::map<int, std::string>& map = GetMap();
    auto it = map.find(id);
    return it == map.end() ? std::string("__UNREGISTERED_EVENT_TYPE__") : it->second;
}

// Explicit specialisations in one file are initialised in the order written,
// so the ids follow this order: 1 ExpandDeleteEvent ... 13 UserUpdateEvent.
#define LOFTRA_REGISTER_EVENT(cls)                              \
    template <>                                                 \
    const char* const EventTrait<cls>::type_name = #cls;        \
    template <>                                                 \
    int EventTrait<cls>::type_id = EventTypeTrait::Register(#cls)

LOFTRA_REGISTER_EVENT(ExpandDeleteEvent);
LOFTRA_REGISTER_EVENT(ExpandEvent);
LOFTRA_REGISTER_EVENT(FileAddEvent);
LOFTRA_REGISTER_EVENT(FileEvent);
LOFTRA_REGISTER_EVENT(FileModifyEvent);
LOFTRA_REGISTER_EVENT(FileRemoveEvent);
LOFTRA_REGISTER_EVENT(FileRenameEvent);
LOFTRA_REGISTER_EVENT(InitEvent);
LOFTRA_REGISTER_EVENT(PullEvent);
LOFTRA_REGISTER_EVENT(RescanEvent);
LOFTRA_REGISTER_EVENT(ThreeWayMergeEvent);
LOFTRA_REGISTER_EVENT(UserEvent);
LOFTRA_REGISTER_EVENT(UserUpdateEvent);

#undef LOFTRA_REGISTER_EVENT

}  // namespace EventSystem
