// Numeric type ids of the sync event classes. Every class registers its name
// once at start-up, in a fixed order, and compares GetType() and
// GetTypeGroup() against the EventTrait statics to pick a handler.
//
// Thread safety: the registry is written only by the static registration
// before main, then only read.
#ifndef CLIENT_EVENT_EVENT_SYSTEM_H
#define CLIENT_EVENT_EVENT_SYSTEM_H

#include <map>
#include <string>

namespace EventSystem {

class EventTypeTrait {
public:
    // id -> class name of every registered class.
    static std::map<int, std::string>& GetMap();
    // Gives `name` the next id (the first is 1) and returns it.
    static int Register(const char* name);
    // The registered name, or "__UNREGISTERED_EVENT_TYPE__".
    static std::string GetName(int id);
};

// One specialisation per event class, defined with the registration.
template <typename EventClass>
struct EventTrait {
    static const char* const type_name;
    static int type_id;
};

}  // namespace EventSystem

// Declares the registered specialisation of an event class (defined, in the
// registration order, in event-system.cpp).
#define LOFTRA_DECLARE_EVENT_TRAIT(cls)                          \
    namespace EventSystem {                                      \
    template <>                                                  \
    const char* const EventTrait<cls>::type_name;                \
    template <>                                                  \
    int EventTrait<cls>::type_id;                                \
    }

#endif
