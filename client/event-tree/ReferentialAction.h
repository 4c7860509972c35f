// Ties between pending tree events: what happens to a partner event when the
// tied event is done or redone. The tree ties the two halves of every
// pending rename. An event is known by the address of its list element,
// which stays valid while it is in its list, also when its fields are
// overwritten.
//
// REQUIRES: external synchronisation (the owning tree's pool lock).
#ifndef CLIENT_EVENT_TREE_REFERENTIAL_ACTION_H
#define CLIENT_EVENT_TREE_REFERENTIAL_ACTION_H

#include <unordered_map>
#include <unordered_set>

#include "TreeEvent.h"

namespace LFEvent {

class ReferentialAction {
public:
    enum Action {
        NoAction = 0,        // the tie is removed on done and on redo
        DeletePartner = 1,   // done removes the partner; redo keeps the tie
        ReleasePartner = 2,  // done sets the partner waiting; redo keeps the tie
        RenamePair = 3,      // done as DeletePartner; redo splits into remove + create
    };

    // Sets the event's tie, replacing any it had.
    void AddConstraint(Event* event, Action action, Event* partner);
    void RemoveConstraint(const Event* event);
    bool GetConstraint(const Event* event, Action& action, Event*& partner) const;
    // True when the event is the partner of some tie.
    bool IsConstrainted(const Event* event) const;
    void Clear();

private:
    struct Tie {
        Action action;
        Event* partner;
    };
    std::unordered_map<const Event*, Tie> ties_;
    std::unordered_multiset<const Event*> partners_;
};

}  // namespace LFEvent

#endif
