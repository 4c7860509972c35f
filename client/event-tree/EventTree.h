// The event tree: the pending file work of one session, as tree events filed
// under their path. It decides which pending events of a path are merged or
// dropped, which event a worker may take next (never a folder and something
// inside it at the same time, server changes before local ones at a path,
// breadth-first over the tree), and how a rename holds its destination back
// until the rename is done. Every change of its content is reported to the
// observers.
//
// REQUIRES: external synchronisation. The owning pool holds its mutex around
// every call, the registration of observers included; observers run inside
// that lock on the calling thread and must not call back into the tree.
#ifndef CLIENT_EVENT_TREE_EVENT_TREE_H
#define CLIENT_EVENT_TREE_EVENT_TREE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Observable.h"
#include "PathTree.h"
#include "ReferentialAction.h"
#include "TreeEvent.h"

namespace LFEvent {

enum EventTreeNotification {
    Pushed = 0,                // a pushed event was taken in (event as pushed)
    Popped = 1,                // Pop found an event (the copy, Processing)
    EventDone = 2,             // Done removed a head event
    EventRedone = 3,           // Redo put a head event back
    Removed = 4,               // the subtree clean-up removed a waiting event
    Aborted = 5,               // a running create or modify became (or stays) Abort
    NodeFilled = 6,            // a node with both lists empty got an event
    NodeEmptiedByDone = 7,     // Done (or a partner's removal) emptied a node
    NodeEmptiedByCleanup = 8,  // the clean-up emptied a node below its start
};

class EventTree;
typedef Observer<EventTree, EventTreeNotification, Event> EventTreeObserver;

class EventTree : public EventPool, public Observable<EventTree, EventTreeNotification, Event> {
    struct Opened;

public:
    // The events of a node's lists carry an empty path when it is the one
    // the node spells (PathOf); every event the tree hands out or reports
    // carries its path.
    class NodeData {
    public:
        NodeData() : pass_(0), stage_(0), cursor_(nullptr) {}
        EventList& GetServerEventList() { return server_; }
        EventList& GetLocalEventList() { return local_; }
        const EventList& GetServerEventList() const { return server_; }
        const EventList& GetLocalEventList() const { return local_; }
        // Counters of this node and every node below it.
        EventStatistics& GetServerEventStatistics() { return server_stat_; }
        EventStatistics& GetLocalEventStatistics() { return local_stat_; }
        const EventStatistics& GetServerEventStatistics() const { return server_stat_; }
        const EventStatistics& GetLocalEventStatistics() const { return local_stat_; }
        void Clear() {
            server_.clear();
            local_.clear();
            server_stat_.Clear();
            local_stat_.Clear();
        }

    private:
        friend class EventTree;
        EventList server_;
        EventList local_;
        EventStatistics server_stat_;
        EventStatistics local_stat_;
        // The last pop pass that looked at this node, and how far that pass
        // went with it (a Stage); the stage means nothing for an older pass.
        uint32_t pass_;
        uint8_t stage_;
        // While the pass's next look in a folder is at this node: that
        // folder's entry, which a removal of the node moves on.
        Opened* cursor_;
    };

    typedef PathTree<std::string, NodeData> Tree;
    typedef Tree::Node Node;

    explicit EventTree(unsigned long long session_id);
    ~EventTree() override;
    EventTree(const EventTree&) = delete;
    EventTree& operator=(const EventTree&) = delete;

    // True when the event was taken in, merged or dropped; false only for a
    // non-rename event whose source is neither Server nor Local.
    bool Push(const Event& event) override;
    // The next runnable event, now Processing; false when nothing can run.
    bool Pop(Event& event) override;
    // Removes the Processing/Abort head of the event's path and source.
    bool Done(const Event& event) override;
    // Puts the event in place of that head, Waiting again.
    bool Redo(const Event& event) override;
    // Drops everything; sends no notification.
    void Clear() override;
    bool IsEmpty() const override { return GetSize() == 0; }
    unsigned int GetSize() const override;
    int GetServerEventCount() const override;
    int GetLocalEventCount() const override;
    int GetProcessingEventCount() const;
    // How many nodes the pops have looked at since the tree was made: a pop
    // should cost the folders on its way and what it takes, not every path
    // that waits.
    uint64_t GetPopVisits() const { return visits_; }

    // The dump, to the log at INFO level and as text.
    void Print() const;
    std::string ToString() const;

    Node* WalkPath(const std::string& path) const { return tree_.WalkPath(path); }
    Node* CreatePath(const std::string& path) { return tree_.CreatePath(path); }
    // "/" for the root, else "/" and the keys down to the node joined by "/".
    static std::string PathOf(const Node* node);

private:
    // The copy to keep in a list: without its path when PathOf gives it
    // back. The destination half of a rename keeps its path, through which
    // its tie finds it.
    static Event Stored(const Event& event);
    // The stored event with its path, as the tree hands it out.
    static Event Materialize(const Event& stored, const Node* node);
    void NotifyStored(EventTreeNotification code, const Event& stored, const Node* node) const;
    void LocalPush(const Event& event, Node* node);
    void ServerPush(const Event& event, Node* node);
    void RenamePush(const Event& event, Node* node);
    // The local creations and changes of the node and its subtree that are
    // waiting or being processed, with their paths.
    void CollectChanges(const Node* node, std::vector<Event>* out) const;
    // True when the node's next event is a local removal and a rename's
    // destination below it still waits for its source.
    bool RemovalWaitsForRename(const Node* node) const;
    // When the node's next event is a local rename (and no server event
    // comes first), the node of its destination half, that half in
    // `partner`; else null.
    const Node* NextRenameDestination(const Node* node, const Event** partner) const;
    // True when the node's next event is a local rename whose destination
    // still has a removal of what stood there ahead of it.
    bool RenameWaitsForRemoval(const Node* node) const;
    // True when the node's next event is a local rename whose destination
    // lies in a folder that a rename under way is moving into place.
    bool RenameWaitsForFolderMove(const Node* node) const;
    void CleanupSubtree(Node* node, Event::EventSource source, uint64_t sync_id, bool is_start);
    EventList* ListOf(Node* node, Event::EventSource source) const;
    // Adds the change of `list` since `before` to the node and its ancestors.
    void UpdateStatistics(Node* node, Event::EventSource source, const EventStatistics& before);
    void PruneUpward(Node* node);
    void RemoveNode(Node* node);
    void InvalidateCache();
    // True when the node has events of its own and one of them may start:
    // nothing below it runs and no rename or removal waits.
    bool HeadMayStart(const Node* node) const;
    // How far the current pop pass went with the node (a Stage, 0 when it
    // has not looked at it yet).
    uint8_t StageOf(const Node* node) const {
        return node->GetData().pass_ == pass_ ? node->GetData().stage_ : 0;
    }
    // After a done or redone event left the node runnable where its head was
    // busy: a pass that opened its folder before leaves it to the next pass,
    // as it would have left a node busy when the folder was opened.
    void PassBy(Node* node, bool was_busy);
    // After a push that made `made` (the first new node of the path): keeps
    // the pass when it reaches the new path in time, else restarts it.
    void KeepPassFor(Node* made);
    void Notify(EventTreeNotification code, const Event& event) const;
    void Dump(const Node* node, int indent, std::string* out) const;

    Tree tree_;
    ReferentialAction refs_;
    // The pop pass, breadth first: one entry per opened folder, whose
    // children are looked at in place, `next` being the first one not yet
    // looked at (null once all were). A pop thus costs the folders on its
    // way and what it takes, whatever the number of paths that wait. The
    // entries stay where they are in the deque while others come and go, so
    // a node can point back at the entry that looks at it next.
    struct Opened {
        Node* folder;  // null for the entry that starts a pass at the root
        Node* next;
    };
    // Sets the entry's next node to `next` or the first sibling after it
    // that is not left for the next pass; the folder counts as stepped
    // through when none is left.
    void Aim(Opened* entry, Node* next);
    bool cache_valid_;
    std::deque<Opened> cache_;
    uint32_t pass_;
    uint64_t visits_;
};

}  // namespace LFEvent

#endif
