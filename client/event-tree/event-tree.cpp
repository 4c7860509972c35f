// The event tree: merging, clean-up, ordered Pop with its cache, Done/Redo
// with the rename ties, notifications and the dump.
#include "EventTree.h"

#include <utility>
#include <vector>

#include "Logger.h"

namespace LFEvent {

namespace {

const char kComponent[] = "event_tree_debug";

// Debug lines carry the event's text; building it for every push and pop
// would cost more than the tree's own work, so it is built only when the
// component's threshold lets the line through.
bool DebugEnabled() { return Logger::Admits(Logger::LV_DEBUG, kComponent); }

bool BusyHead(const EventList& list) { return !list.empty() && !list.front().IsWaiting(); }

bool IsBusy(const EventTree::Node* node) {
    return BusyHead(node->GetData().GetServerEventList()) || BusyHead(node->GetData().GetLocalEventList());
}

bool IsCreateOrModify(const Event& event) { return event.IsAddEvent() || event.IsModifyEvent(); }

// A worker runs the event: Processing, or Abort once a newer event asked it
// to stop. A worker may decline that (what it sends is still current), so
// every later event asks again.
bool IsRunning(const Event& event) { return event.IsProcessing() || event.IsAbort(); }

// The tail may take the new event's place: it is mergeable and waiting, of
// the same file type, and of the same type (or a create that the modify
// turns into a modify); the halves of a rename never merge.
bool CanMerge(const Event& tail, const Event& event) {
    return tail.IsMergeable() && tail.IsWaiting() && tail.GetFileType() == event.GetFileType() &&
           (tail.GetType() == event.GetType() || (tail.IsAddEvent() && event.IsModifyEvent())) &&
           !tail.IsRenameEvent();
}

}  // namespace

namespace {

// How far a pop pass went with a node.
enum Stage : uint8_t {
    kSeen = 1,      // looked at: taken, or passed by (nothing to run, or held)
    kStepping = 2,  // opened: its children are being looked at in place
    kOpened = 3,    // opened, and every child it had was looked at
    kPassedBy = 4,  // left for the next pass without being looked at
    kNext = 5,      // not looked at yet, next in its opened folder
};

// True when the pass has looked at a node of this stage, or will not.
bool Looked(uint8_t stage) { return stage != 0 && stage != kNext; }

}  // namespace

EventTree::EventTree(unsigned long long session_id)
    : EventPool(session_id), cache_valid_(false), pass_(1), visits_(0) {}

EventTree::~EventTree() {}

void EventTree::Notify(EventTreeNotification code, const Event& event) const {
    if (HasObservers())
        NotifyObservers(*this, code, event);
}

void EventTree::NotifyStored(EventTreeNotification code, const Event& stored, const Node* node) const {
    if (HasObservers())
        NotifyObservers(*this, code, Materialize(stored, node));
}

namespace {

// True when `path` is exactly what PathOf gives for its node: a leading
// "/", no empty component, no trailing "/", no component longer than a key.
bool IsCanonicalPath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    if (path.size() == 1)
        return true;
    size_t start = 1;
    while (true) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const size_t length = end - start;
        if (length == 0 || length > EventTree::Tree::kMaxComponent)
            return false;
        if (end == path.size())
            return true;
        start = end + 1;
    }
}

}  // namespace

std::string EventTree::PathOf(const Node* node) {
    if (!node->GetParent())
        return "/";
    size_t length = 0;
    for (const Node* n = node; n->GetParent(); n = n->GetParent())
        length += 1 + n->GetKey().size();
    std::string path(length, '/');
    for (const Node* n = node; n->GetParent(); n = n->GetParent()) {
        const std::string_view key = n->GetKey();
        length -= key.size();
        path.replace(length, key.size(), key.data(), key.size());
        --length;
    }
    return path;
}

Event EventTree::Stored(const Event& event) {
    if (event.IsRenameToEvent() || !IsCanonicalPath(event.path_))
        return event;
    Event stored(event, false);
    stored.path_implied_ = true;
    return stored;
}

Event EventTree::Materialize(const Event& stored, const Node* node) {
    Event event(stored);
    if (stored.path_implied_) {
        event.path_ = PathOf(node);
        event.path_implied_ = false;
    }
    return event;
}

EventList* EventTree::ListOf(Node* node, Event::EventSource source) const {
    NodeData& data = node->GetData();
    if (source == Event::Server)
        return &data.server_;
    if (source == Event::Local)
        return &data.local_;
    return nullptr;
}

namespace {

int SubtreeCount(const EventTree::Node* node) {
    const EventTree::NodeData& data = node->GetData();
    return data.GetServerEventStatistics().GetEventCount() + data.GetLocalEventStatistics().GetEventCount();
}

}  // namespace

void EventTree::UpdateStatistics(Node* node, Event::EventSource source, const EventStatistics& before) {
    const EventStatistics diff = EventStatistics::Stat(*ListOf(node, source)) - before;
    if (diff.IsEmpty())
        return;
    for (Node* n = node; n; n = n->GetParent()) {
        NodeData& data = n->GetData();
        (source == Event::Server ? data.server_stat_ : data.local_stat_) += diff;
    }
}

void EventTree::InvalidateCache() {
    cache_valid_ = false;
    cache_.clear();
    // A new pass number forgets which nodes the old queue held.
    if (++pass_ == 0)
        pass_ = 1;
}

void EventTree::Aim(Opened* entry, Node* next) {
    while (next && StageOf(next) == kPassedBy) {
        next->GetData().stage_ = kSeen;
        next = next->GetNextSibling();
    }
    entry->next = next;
    if (next) {
        NodeData& data = next->GetData();
        data.pass_ = pass_;
        data.stage_ = kNext;
        data.cursor_ = entry;
    } else if (entry->folder) {
        entry->folder->GetData().stage_ = kOpened;
    }
}

void EventTree::PassBy(Node* node, bool was_busy) {
    if (!was_busy || IsBusy(node))
        return;
    const uint8_t stage = StageOf(node);
    if (stage == kNext) {
        node->GetData().stage_ = kSeen;
        Aim(node->GetData().cursor_, node->GetNextSibling());
        return;
    }
    if (stage != 0 || !node->GetParent())
        return;
    const uint8_t folder = StageOf(node->GetParent());
    if (folder == kStepping || folder == kOpened) {
        node->GetData().pass_ = pass_;
        node->GetData().stage_ = kPassedBy;
    }
}

void EventTree::RemoveNode(Node* node) {
    // The pop cache must not be left pointing at the node: the entry that
    // looks at it next moves on; a folder still stepped through (which
    // keeps a child, so is not removed but in a clean-up's midst) ends the
    // pass.
    const uint8_t stage = StageOf(node);
    if (stage == kNext)
        Aim(node->GetData().cursor_, node->GetNextSibling());
    else if (stage == kStepping)
        InvalidateCache();
    node->GetParent()->RemoveChildNode(node);
}

// The pass goes on after a pruning unless a pruned node sat in the pop cache
// (RemoveNode drops the cache then). Restarting at the root whenever a
// pruning took two nodes, i.e. whenever a folder's last event is done, would
// walk the upper levels of the tree again for every emptied folder and make
// draining a large tree quadratic; the exact check keeps the cache as safe.
void EventTree::PruneUpward(Node* node) {
    while (node->GetParent() && SubtreeCount(node) == 0) {
        Node* parent = node->GetParent();
        RemoveNode(node);
        node = parent;
    }
}

bool EventTree::Push(const Event& event) {
    if (DebugEnabled())
        LF_DEBUG(kComponent, "Push event: %s", event.ToStdString().c_str());
    Node* made = nullptr;
    Node* node = tree_.CreatePath(event.GetPath(), &made);
    if (event.IsRenameFromEvent()) {
        RenamePush(event, node);
        InvalidateCache();
    } else if (event.GetSource() == Event::Server) {
        ServerPush(event, node);
        KeepPassFor(made);
    } else if (event.GetSource() == Event::Local) {
        LocalPush(event, node);
        KeepPassFor(made);
    } else {
        LF_CRIT(kComponent, "Push an event from unknown source.");
        InvalidateCache();
        return false;
    }
    return true;
}

// A push may change what the pass should pop next, so the pass restarts at
// the root; but restarting for every push made each pop walk the whole tree
// while a folder's files were queued, quadratic in a large first backup.
// A push that only adds a new path needs no restart where it changes no
// decision already taken and the pass still reaches the path. Decisions
// stand when no folder above it that the pass opened despite work of its own
// could now start that work (the new path must then wait for it), which the
// pass, going on, would not see. The path is reached when a folder above it
// holds its subtree back (the path cannot run yet; a later pass finds it),
// or when the nearest folder above it that the pass looked at is still being
// stepped through (its children are looked at in order, and a new child
// comes last), or was stepped through before the path came (the folder is
// opened again for its new children).
void EventTree::KeepPassFor(Node* made) {
    if (!made || !cache_valid_) {
        InvalidateCache();
        return;
    }
    for (Node* up = made->GetParent(); up; up = up->GetParent()) {
        const NodeData& data = up->GetData();
        if (BusyHead(data.server_) || BusyHead(data.local_))
            return;
        if (Looked(StageOf(up)) && HeadMayStart(up)) {
            InvalidateCache();
            return;
        }
    }
    Node* child = made;
    for (Node* up = made->GetParent(); up; child = up, up = up->GetParent()) {
        const uint8_t stage = StageOf(up);
        if (!Looked(stage))
            continue;
        if (stage == kStepping)
            return;
        if (stage == kOpened && child == made) {
            up->GetData().stage_ = kStepping;
            cache_.push_back(Opened{up, nullptr});
            Aim(&cache_.back(), made);
            return;
        }
        break;
    }
    InvalidateCache();
}

void EventTree::LocalPush(const Event& event, Node* node) {
    NodeData& data = node->GetData();
    EventList& list = data.local_;
    const bool was_empty = list.empty();
    if (event.IsRemoveEvent() || event.IsRenameFromEvent())
        CleanupSubtree(node, Event::Local, event.GetSyncId(), true);
    const EventStatistics before = EventStatistics::Stat(list);
    if (list.empty()) {
        list.push_back(Stored(event));
        if (was_empty && data.server_.empty())
            Notify(NodeFilled, event);
    } else {
        Event& tail = list.back();
        if (CanMerge(tail, event))
            tail = Stored(event);
        else
            list.push_back(Stored(event));
        Event& head = list.front();
        if (IsRunning(head) && IsCreateOrModify(head) && IsCreateOrModify(event)) {
            head.SetStatus(Event::Abort);
            NotifyStored(Aborted, head, node);
        }
    }
    UpdateStatistics(node, Event::Local, before);
    Notify(Pushed, event);
}

void EventTree::ServerPush(const Event& event, Node* node) {
    NodeData& data = node->GetData();
    EventList& list = data.server_;
    const bool was_empty = list.empty();
    if (event.IsRemoveEvent() && (list.empty() || list.back().GetSyncId() < event.GetSyncId()))
        CleanupSubtree(node, Event::Server, event.GetSyncId(), true);
    const EventStatistics before = EventStatistics::Stat(list);
    if (list.empty()) {
        list.push_back(Stored(event));
        if (was_empty && data.local_.empty())
            Notify(NodeFilled, event);
    } else {
        Event& tail = list.back();
        // An older server change than the one already queued is stale.
        if (event.GetSyncId() < tail.GetSyncId())
            return;
        if (CanMerge(tail, event))
            tail = Stored(event);
        else
            list.push_back(Stored(event));
    }
    UpdateStatistics(node, Event::Server, before);
    Notify(Pushed, event);
}

void EventTree::CollectChanges(const Node* node, std::vector<Event>* out) const {
    for (const Event& pending : node->GetData().local_)
        if (IsCreateOrModify(pending) && (pending.IsWaiting() || pending.IsProcessing()))
            out->push_back(Materialize(pending, node));
    for (const Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
        CollectChanges(child, out);
}

void EventTree::RenamePush(const Event& event, Node* source_node) {
    Event destination(event);
    destination.SetType(Event::RenameTo);
    destination.SetPath(event.GetOptPath());
    destination.SetOptPath(event.GetPath());
    destination.SetStatus(Event::Blocking);

    // The rename's clean-up drops the changes still waiting in the source and
    // aborts the one being sent; the content they stand for moves with the
    // file, so each is queued again at its new path, behind the destination.
    std::vector<Event> changes;
    CollectChanges(source_node, &changes);
    const size_t source_length = PathOf(source_node).size();
    LocalPush(event, source_node);
    Event* from = &source_node->GetData().local_.back();
    // The destination's node is found only after the source's clean-up: a
    // destination inside the source would otherwise be a fresh empty node
    // that the clean-up prunes away under us.
    Node* destination_node = tree_.CreatePath(event.GetOptPath());
    LocalPush(destination, destination_node);
    Event* to = &destination_node->GetData().local_.back();
    refs_.AddConstraint(from, ReferentialAction::RenamePair, to);

    for (Event& change : changes) {
        change.SetPath(event.GetOptPath() + change.GetPath().substr(source_length));
        change.SetStatus(Event::Waiting);
        LocalPush(change, tree_.CreatePath(change.GetPath()));
    }
}

namespace {

bool HoldsRenameDestination(const EventTree::Node* node) {
    for (const EventTree::Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        for (const Event& pending : child->GetData().GetLocalEventList())
            if (pending.IsRenameToEvent() && pending.IsBlocking())
                return true;
        if (HoldsRenameDestination(child))
            return true;
    }
    return false;
}

}  // namespace

// A folder removed right after something was moved into it (`mv f d/g;
// rm -r d`) goes after that move, or the move would bring the folder back
// on the server. The removal's clean-up left little below it to walk.
bool EventTree::RemovalWaitsForRename(const Node* node) const {
    const NodeData& data = node->GetData();
    return data.server_.empty() && !data.local_.empty() && data.local_.front().IsRemoveEvent() &&
           HoldsRenameDestination(node);
}

const EventTree::Node* EventTree::NextRenameDestination(const Node* node, const Event** partner) const {
    const NodeData& data = node->GetData();
    if (!data.server_.empty() || data.local_.empty() || !data.local_.front().IsRenameFromEvent())
        return nullptr;
    ReferentialAction::Action action;
    Event* to = nullptr;
    if (!refs_.GetConstraint(&data.local_.front(), action, to) || action != ReferentialAction::RenamePair)
        return nullptr;
    *partner = to;
    return tree_.WalkPath(to->GetPath());
}

// A move onto the name of an item removed just before (`rm -r d; mv f d`)
// goes after that removal: run beside it, the removal's end dropped the
// moved item's record, and the feed's report of the removal then took the
// moved file away.
bool EventTree::RenameWaitsForRemoval(const Node* node) const {
    const Event* partner = nullptr;
    const Node* destination = NextRenameDestination(node, &partner);
    if (destination == nullptr)
        return false;
    for (const Event& ahead : destination->GetData().GetLocalEventList()) {
        if (&ahead == partner)
            return false;
        if (ahead.IsRemoveEvent())
            return true;
    }
    return false;
}

// A move into a folder that is itself being moved into place (`mv d e; mv
// f e/g`) goes after that move: sent beside it, it met no folder e on the
// server yet, and a removal of e right after went with the folder's old ids
// and was refused.
bool EventTree::RenameWaitsForFolderMove(const Node* node) const {
    const Event* partner = nullptr;
    const Node* destination = NextRenameDestination(node, &partner);
    if (destination == nullptr)
        return false;
    ReferentialAction::Action action;
    // Only a move already under way is waited for: one still queued may sit
    // behind this very rename in its source's list.
    for (const Node* up = destination->GetParent(); up != nullptr; up = up->GetParent()) {
        const EventList& list = up->GetData().GetLocalEventList();
        if (list.empty() || !list.front().IsRenameToEvent())
            continue;
        const Node* source = tree_.WalkPath(list.front().GetOptPath());
        if (source == nullptr || source->GetData().GetLocalEventList().empty())
            continue;
        const Event& moving = source->GetData().GetLocalEventList().front();
        Event* to = nullptr;
        if (moving.IsRenameFromEvent() && IsRunning(moving) && refs_.GetConstraint(&moving, action, to) &&
            to == &list.front())
            return true;
    }
    return false;
}

void EventTree::CleanupSubtree(Node* node, Event::EventSource source, uint64_t sync_id, bool is_start) {
    if (source != Event::Server && source != Event::Local) {
        LF_CRIT(kComponent, "Remove sub node events on unknown source.");
        return;
    }
    for (Node* child = node->GetFirstChild(); child;) {
        Node* next = child->GetNextSibling();
        CleanupSubtree(child, source, sync_id, false);
        child = next;
    }
    NodeData& data = node->GetData();
    EventList& list = *ListOf(node, source);
    const EventStatistics before = EventStatistics::Stat(list);
    const bool held = !list.empty();
    std::unique_ptr<Event> first;
    if (held && !is_start && HasObservers())
        first.reset(new Event(Materialize(list.front(), node)));
    // At the path itself, what waits ahead of a rename's destination half is
    // the work of the item that stood here before the move (`rm -r d; mv f
    // d; mv d g`: the folder's removal); the new event is about the moved
    // item alone, so that work stays.
    auto own = list.begin();
    if (is_start)
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->IsRenameToEvent())
                own = std::next(it);
    bool before_own = own != list.begin();
    for (auto it = list.begin(); it != list.end();) {
        if (it == own)
            before_own = false;
        if (IsRunning(*it) && IsCreateOrModify(*it)) {
            it->SetStatus(Event::Abort);
            NotifyStored(Aborted, *it, node);
            ++it;
        } else if (!before_own && it->IsWaiting() && it->IsMergeable() && !it->IsRenameEvent() &&
                   it->GetSyncId() <= sync_id) {
            NotifyStored(Removed, *it, node);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    UpdateStatistics(node, source, before);
    if (is_start)
        return;
    if (first && data.server_.empty() && data.local_.empty())
        Notify(NodeEmptiedByCleanup, *first);
    if (SubtreeCount(node) == 0)
        RemoveNode(node);
}

bool EventTree::HeadMayStart(const Node* node) const {
    const NodeData& data = node->GetData();
    return (!data.server_.empty() || !data.local_.empty()) && data.server_stat_.GetProcessingEventCount() == 0 &&
           data.local_stat_.GetProcessingEventCount() == 0 && !RemovalWaitsForRename(node) &&
           !RenameWaitsForRemoval(node) && !RenameWaitsForFolderMove(node);
}

bool EventTree::Pop(Event& event) {
    const bool debug = DebugEnabled();
    // A pass that goes on from an earlier pop may have passed by what has
    // become runnable since (a folder whose work ended, a path added below
    // a held one): when it ends with nothing, a fresh pass from the root
    // looks once more before the answer is "nothing".
    auto start_pass = [this] {
        InvalidateCache();
        cache_.push_back(Opened{nullptr, nullptr});
        Aim(&cache_.back(), tree_.GetRoot());
    };
    bool fresh = !(cache_valid_ && !cache_.empty());
    if (!fresh) {
        if (debug)
            LF_DEBUG(kComponent, "Cache is valid, still %zd folders in cache.", static_cast<ssize_t>(cache_.size()));
    } else {
        start_pass();
        if (debug)
            LF_DEBUG(kComponent, "Invalid cache, pop from root.");
    }
    Event* taken = nullptr;
    Node* taken_node = nullptr;
    for (;;) {
        if (cache_.empty()) {
            if (fresh)
                break;
            fresh = true;
            start_pass();
        }
        Opened& front = cache_.front();
        Node* node = front.next;
        if (!node) {
            cache_.pop_front();
            continue;
        }
        // The folder is marked stepped through at once, while it is sure to
        // exist: an entry left behind may outlive it.
        Aim(&front, node->GetNextSibling());
        ++visits_;
        NodeData& data = node->GetData();
        data.pass_ = pass_;
        data.stage_ = kSeen;
        if (data.server_stat_.GetEventCount() == 0 && data.local_stat_.GetEventCount() == 0)
            continue;
        // A busy or blocked head holds back the node's whole subtree.
        if (BusyHead(data.server_) || BusyHead(data.local_))
            continue;
        if (HeadMayStart(node)) {
            const Event::EventSource source = data.server_.empty() ? Event::Local : Event::Server;
            EventList& list = *ListOf(node, source);
            const EventStatistics before = EventStatistics::Stat(list);
            list.front().SetStatus(Event::Processing);
            UpdateStatistics(node, source, before);
            taken = &list.front();
            taken_node = node;
            break;
        }
        data.stage_ = kStepping;
        cache_.push_back(Opened{node, nullptr});
        Aim(&cache_.back(), node->GetFirstChild());
    }
    if (!taken) {
        if (debug)
            LF_DEBUG(kComponent, "No available event can be pop.");
        InvalidateCache();
        return false;
    }
    Event popped = Materialize(*taken, taken_node);
    if (debug)
        LF_DEBUG(kComponent, "Pop event: %s", popped.ToStdString().c_str());
    Notify(Popped, popped);
    event = std::move(popped);
    cache_valid_ = true;
    return true;
}

bool EventTree::Done(const Event& event) {
    if (DebugEnabled())
        LF_DEBUG(kComponent, "Done event: %s", event.ToStdString().c_str());
    Node* node = tree_.WalkPath(event.GetPath());
    if (!node) {
        LF_CRIT(kComponent, "Done an event on nonexistent path '%s'.", event.GetPath().c_str());
        return false;
    }
    const Event::EventSource source = event.GetSource();
    EventList* list = ListOf(node, source);
    if (!list) {
        LF_CRIT(kComponent, "Done an event from unknown source.");
        return false;
    }
    if (list->empty() || !(list->front().IsProcessing() || list->front().IsAbort())) {
        LF_CRIT(kComponent, "Done an event not in processing/abort state.");
        return false;
    }
    Event* head = &list->front();
    ReferentialAction::Action action;
    Event* partner = nullptr;
    if (refs_.GetConstraint(head, action, partner)) {
        if (action == ReferentialAction::DeletePartner || action == ReferentialAction::RenamePair) {
            refs_.RemoveConstraint(head);
            refs_.RemoveConstraint(partner);
            // Partners are destination halves, which keep their path.
            Node* partner_node = tree_.WalkPath(partner->GetPath());
            EventList* partner_list = partner_node ? ListOf(partner_node, source) : nullptr;
            if (!partner_node) {
                LF_WARNING(kComponent, "Done a ref event on a nonexistent path.");
            } else if (!partner_list) {
                LF_CRIT(kComponent, "Done a  ref event from unknown source.");
            } else {
                for (auto it = partner_list->begin(); it != partner_list->end(); ++it) {
                    if (&*it != partner)
                        continue;
                    const EventStatistics before = EventStatistics::Stat(*partner_list);
                    const bool was_busy = IsBusy(partner_node);
                    Event removed = Materialize(*it, partner_node);
                    partner_list->erase(it);
                    UpdateStatistics(partner_node, source, before);
                    const NodeData& data = partner_node->GetData();
                    if (data.server_.empty() && data.local_.empty())
                        Notify(NodeEmptiedByDone, removed);
                    PassBy(partner_node, was_busy);
                    PruneUpward(partner_node);
                    break;
                }
            }
        } else if (action == ReferentialAction::ReleasePartner) {
            Node* partner_node = tree_.WalkPath(partner->GetPath());
            if (!partner_node) {
                LF_WARNING(kComponent, "Done a ref event on a nonexistent path.");
            } else {
                const bool was_busy = IsBusy(partner_node);
                partner->SetStatus(Event::Waiting);
                PassBy(partner_node, was_busy);
            }
            refs_.RemoveConstraint(head);
        } else {
            refs_.RemoveConstraint(head);
        }
    }
    const EventStatistics before = EventStatistics::Stat(*list);
    list->pop_front();
    UpdateStatistics(node, source, before);
    Notify(EventDone, event);
    const NodeData& data = node->GetData();
    if (data.server_.empty() && data.local_.empty())
        Notify(NodeEmptiedByDone, event);
    PassBy(node, true);
    PruneUpward(node);
    return true;
}

bool EventTree::Redo(const Event& event) {
    if (DebugEnabled())
        LF_DEBUG(kComponent, "Redo event: %s", event.ToStdString().c_str());
    Node* node = tree_.WalkPath(event.GetPath());
    if (!node) {
        LF_CRIT(kComponent, "Redo an event on nonexistent path '%s'.", event.GetPath().c_str());
        return false;
    }
    const Event::EventSource source = event.GetSource();
    EventList* list = ListOf(node, source);
    if (!list) {
        LF_CRIT(kComponent, "Redo an event from unknown source.");
        return false;
    }
    if (list->empty() || !(list->front().IsProcessing() || list->front().IsAbort())) {
        LF_CRIT(kComponent, "Redo an event not in processing/abort state.");
        return false;
    }
    const EventStatistics before = EventStatistics::Stat(*list);
    Event* head = &list->front();
    // Keeps what the worker changed (error count and the rest) for the retry.
    *head = Stored(event);
    head->SetStatus(Event::Waiting);
    ReferentialAction::Action action;
    Event* partner = nullptr;
    if (refs_.GetConstraint(head, action, partner)) {
        if (action == ReferentialAction::RenamePair) {
            refs_.RemoveConstraint(head);
            Node* partner_node = tree_.WalkPath(partner->GetPath());
            if (!partner_node) {
                LF_WARNING(kComponent, "Redo a ref event on a nonexistent path.");
            } else if (!ListOf(partner_node, source)) {
                LF_CRIT(kComponent, "Redo a ref event from unknown source.");
            } else {
                // A failed rename is retried as the removal of its source and
                // the creation of its destination, both free to run.
                const bool was_busy = IsBusy(partner_node);
                partner->SetType(Event::Create);
                partner->SetOptPath(std::string());
                partner->SetStatus(Event::Waiting);
                head->SetType(Event::Remove);
                head->SetOptPath(std::string());
                PassBy(partner_node, was_busy);
            }
        } else if (action == ReferentialAction::NoAction) {
            refs_.RemoveConstraint(head);
        }
    }
    UpdateStatistics(node, source, before);
    PassBy(node, true);
    Notify(EventRedone, event);
    return true;
}

void EventTree::Clear() {
    refs_.Clear();
    tree_.Clear();
    tree_.GetRoot()->GetData().Clear();
    InvalidateCache();
}

unsigned int EventTree::GetSize() const {
    return static_cast<unsigned int>(GetServerEventCount() + GetLocalEventCount());
}

int EventTree::GetServerEventCount() const {
    return tree_.GetRoot()->GetData().GetServerEventStatistics().GetEventCount();
}

int EventTree::GetLocalEventCount() const {
    return tree_.GetRoot()->GetData().GetLocalEventStatistics().GetEventCount();
}

int EventTree::GetProcessingEventCount() const {
    const NodeData& data = tree_.GetRoot()->GetData();
    return data.GetServerEventStatistics().GetProcessingEventCount() +
           data.GetLocalEventStatistics().GetProcessingEventCount();
}

void EventTree::Dump(const Node* node, int indent, std::string* out) const {
    const NodeData& data = node->GetData();
    const EventStatistics& local = data.GetLocalEventStatistics();
    const EventStatistics& server = data.GetServerEventStatistics();
    const std::string pad(static_cast<size_t>(indent), ' ');
    const std::string event_pad(static_cast<size_t>(indent) + 4, ' ');
    if (out) {
        *out += pad + "* ";
        out->append(node->GetKey().data(), node->GetKey().size());
        *out += " - event count: {local: " + std::to_string(data.local_.size()) +
                ", server:" + std::to_string(data.server_.size()) +
                ", tlocal:" + std::to_string(local.GetEventCount()) +
                ", tserver:" + std::to_string(server.GetEventCount()) +
                ", tlocal_p:" + std::to_string(local.GetProcessingEventCount()) +
                ", tserver_p:" + std::to_string(server.GetProcessingEventCount()) +
                ", tlocal_nr:" + std::to_string(local.GetNonRemoveEventCount()) +
                ", tserver_nr:" + std::to_string(server.GetNonRemoveEventCount()) + "}\n";
        for (const EventList* list : {&data.server_, &data.local_})
            for (const Event& event : *list)
                *out += event_pad + "> " + Materialize(event, node).ToStdString() + "\n";
    } else {
        LF_INFO(kComponent,
                "%s* %.*s - event count: {local: %zd, server: %zd, tlocal: %d, tserver: %d, tlocal_p: %d, "
                "tserver_p: %d, tlocal_nr: %d, tserver_nr: %d}",
                pad.c_str(), static_cast<int>(node->GetKey().size()), node->GetKey().data(),
                static_cast<ssize_t>(data.local_.size()),
                static_cast<ssize_t>(data.server_.size()), local.GetEventCount(), server.GetEventCount(),
                local.GetProcessingEventCount(), server.GetProcessingEventCount(), local.GetNonRemoveEventCount(),
                server.GetNonRemoveEventCount());
        for (const EventList* list : {&data.server_, &data.local_})
            for (const Event& event : *list)
                LF_INFO(kComponent, "%s> %s", event_pad.c_str(), Materialize(event, node).ToStdString().c_str());
    }
    for (const Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
        Dump(child, indent + 2, out);
}

void EventTree::Print() const { Dump(tree_.GetRoot(), 0, nullptr); }

std::string EventTree::ToString() const {
    std::string out;
    Dump(tree_.GetRoot(), 0, &out);
    return out;
}

}  // namespace LFEvent
