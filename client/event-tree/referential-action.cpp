// The table of ties between pending tree events.
#include "ReferentialAction.h"

namespace LFEvent {

// Drops the event's earlier tie first: overwriting only the ties_ entry would leave the old
// partner's entry behind in partners_, and IsConstrainted would go on answering true for it.
void ReferentialAction::AddConstraint(Event* event, Action action, Event* partner) {
    RemoveConstraint(event);
    ties_[event] = Tie{action, partner};
    partners_.insert(partner);
}

void ReferentialAction::RemoveConstraint(const Event* event) {
    auto it = ties_.find(event);
    if (it == ties_.end())
        return;
    auto partner = partners_.find(it->second.partner);
    if (partner != partners_.end())
        partners_.erase(partner);
    ties_.erase(it);
}

bool ReferentialAction::GetConstraint(const Event* event, Action& action, Event*& partner) const {
    auto it = ties_.find(event);
    if (it == ties_.end())
        return false;
    action = it->second.action;
    partner = it->second.partner;
    return true;
}

// Asks from the partner's side: true for an event that a tie points to, not for the event that
// AddConstraint took as the key.
bool ReferentialAction::IsConstrainted(const Event* event) const { return partners_.count(event) != 0; }

void ReferentialAction::Clear() {
    ties_.clear();
    partners_.clear();
}

}  // namespace LFEvent
