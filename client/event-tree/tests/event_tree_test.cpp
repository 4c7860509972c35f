// The event tree as tables of push/pop/done/redo sequences, each with the
// dump and the observer notifications it must end with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EventTree.h"
#include "Logger.h"

using LFEvent::Event;
using LFEvent::EventStatistics;
using LFEvent::EventTree;
using LFEvent::EventTreeNotification;

namespace {

// Turns each notification into the text "code path", so that a case can compare the whole ordered
// list. In the expected lists 0 goes with a push, 1 with a pop, 2 with a done, 3 with a redo, 4
// with an event cleaned away and 5 with a request to stop a running one; 6 says that a path got
// its first event, 7 and 8 that its last one left by done or by cleanup. The cases rest on these
// numeric values, so renumbering the enum breaks them.
class Recorder : public LFEvent::EventTreeObserver {
public:
    void Update(const EventTree&, EventTreeNotification code, const Event& event) override {
        notes.push_back(std::to_string(static_cast<int>(code)) + " " + event.GetPath());
    }
    std::vector<std::string> notes;
};

// Sets neither a max id nor a session id, which is why E can print both as a fixed 0.
Event Make(Event::EventType type, Event::EventSource source, const std::string& path, uint64_t sync_id = 0,
           Event::FileType file_type = Event::File) {
    Event event(type, source);
    event.SetPath(path);
    event.SetSyncId(sync_id);
    event.SetFileType(file_type);
    return event;
}

Event L(Event::EventType type, const std::string& path, Event::FileType file_type = Event::File) {
    return Make(type, Event::Local, path, 0, file_type);
}

Event S(Event::EventType type, const std::string& path, uint64_t sync_id) {
    return Make(type, Event::Server, path, sync_id);
}

// The source goes into the path and the destination into the optional path. One push of this event
// puts two events into the tree, a Rename at the source and a RenameTo at the destination, so it
// adds 2 to the local counters.
Event Rename(const std::string& from, const std::string& to) {
    Event event = L(Event::Rename, from);
    event.SetOptPath(to);
    return event;
}

// Takes its event by value, so the attribute lands on a copy and the caller's event stays
// mergeable.
Event NonMergeable(Event event) {
    event.AddAttributes(Event::kNonMergeable);
    return event;
}

// One dump line of a node: key, own list lengths and subtree counters.
std::string N(int indent, const std::string& key, int local, int server, int tlocal, int tserver, int tlocal_p = 0,
              int tserver_p = 0, int tlocal_nr = -1, int tserver_nr = -1) {
    // A negative value means "not given" and falls back to the total. The _nr counters leave out
    // events of type Remove, so they need spelling out only where one is queued: a lone waiting
    // remove at /a has tlocal 1 and tlocal_nr 0, while an ExpandDelete counts in both.
    if (tlocal_nr < 0)
        tlocal_nr = tlocal;
    if (tserver_nr < 0)
        tserver_nr = tserver;
    // Must match the tree's ToString character for character: there is a space after "local:" but
    // none after the other counters. A change of the dump format has to be made here and in E
    // together.
    return std::string(static_cast<size_t>(indent), ' ') + "* " + key + " - event count: {local: " +
           std::to_string(local) + ", server:" + std::to_string(server) + ", tlocal:" + std::to_string(tlocal) +
           ", tserver:" + std::to_string(tserver) + ", tlocal_p:" + std::to_string(tlocal_p) +
           ", tserver_p:" + std::to_string(tserver_p) + ", tlocal_nr:" + std::to_string(tlocal_nr) +
           ", tserver_nr:" + std::to_string(tserver_nr) + "}\n";
}

// One dump line of an event below a node with the given indent.
std::string E(int indent, const char* type, const char* source, const std::string& path, const char* status,
              uint64_t sync_id = 0, const char* file_type = "File", const char* attribute = "Mergeable") {
    // An event line starts four columns right of its node, so the events of a node at indent 2
    // start at column 6, deeper than the child nodes at indent 4. The spelling of the status, as
    // in "Waitting", is part of the compared text.
    return std::string(static_cast<size_t>(indent) + 4, ' ') + "> {type: " + type + ", source: " + source +
           ", file_type: " + file_type + ", path: " + path + ", status: " + status +
           ", sync_id: " + std::to_string(sync_id) + ", max_id: 0, sess_id: 0, attribute: " + attribute + "}\n";
}

// The root's line stays in the dump when nothing is queued, so an empty tree prints this one line
// and not an empty string.
const std::string kEmptyRoot = N(0, "/", 0, 0, 0, 0);

enum Op { PUSH, POP, DONE, REDO };

// One call on the tree with the result it must give. Which fields count depends on op: a POP
// ignores event, and the other three ignore popped.
struct Step {
    Op op;
    Event event;         // PUSH, DONE, REDO: the event handed in
    bool ok;             // the result
    std::string popped;  // POP: the path of the popped event
};

Step Push(const Event& event, bool ok = true) { return Step{PUSH, event, ok, ""}; }
// Expects Pop to return false. The event here is a mere placeholder to fill the field, and the
// empty path is not compared, because RunCase looks at the popped path only when ok is true.
Step PopNone() { return Step{POP, Event(Event::Empty, Event::UnknownSource), false, ""}; }
Step Pop(const std::string& path) { return Step{POP, Event(Event::Empty, Event::UnknownSource), true, path}; }
Step Done(const Event& event, bool ok = true) { return Step{DONE, event, ok, ""}; }
Step Redo(const Event& event, bool ok = true) { return Step{REDO, event, ok, ""}; }

// An empty dump switches off both final comparisons, that of the dump and that of the notes. A
// case that wants its notes checked must therefore give a dump as well.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string dump;
    std::vector<std::string> notes;
};

// Recounts every node from its own lists and its children and compares with
// the kept statistics; also checks that no node but the root is empty.
void CheckInvariants(const EventTree::Node* node, EventStatistics* server, EventStatistics* local) {
    // Starts from the node's own two lists; the loop below then adds the children's recounts. The
    // kept statistics cover the whole subtree, so for /d/x with one event each at /d and at x, the
    // node d must show 1 + 1 = 2.
    EventStatistics s = EventStatistics::Stat(node->GetData().GetServerEventList());
    EventStatistics l = EventStatistics::Stat(node->GetData().GetLocalEventList());
    for (const EventTree::Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        EventStatistics cs, cl;
        // Children are checked before their parent because their sums are needed for it. Their
        // recount is passed up, not their kept counters, so a wrong counter in a child cannot hide
        // a wrong one in the parent.
        CheckInvariants(child, &cs, &cl);
        s += cs;
        l += cl;
    }
    EXPECT_EQ(s, node->GetData().GetServerEventStatistics()) << node->GetKey();
    EXPECT_EQ(l, node->GetData().GetLocalEventStatistics()) << node->GetKey();
    // Counts the subtree, not the node's own lists: a folder that merely leads to a deeper event
    // may have empty lists of its own, as d and e do for /d/e/f. Once nothing is left below it
    // either, the node must have been pruned. The root is exempt since it stays in an empty tree.
    if (node->GetParent()) {
        EXPECT_GT(s.GetEventCount() + l.GetEventCount(), 0) << "empty node " << node->GetKey();
    }
    *server = s;
    *local = l;
}

void CheckInvariants(const EventTree& tree) {
    EventStatistics server, local;
    CheckInvariants(tree.WalkPath("/"), &server, &local);
}

// Gives each case a fresh tree and recorder, so cases cannot influence each other and their order
// is free. Results are checked with EXPECT, so a wrong step is reported and the remaining steps
// still run.
void RunCase(const Case& c) {
    SCOPED_TRACE(c.name);
    EventTree tree(0);
    Recorder recorder;
    tree.AddObserver(&recorder);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = c.steps[i];
        switch (step.op) {
        case PUSH:
            EXPECT_EQ(step.ok, tree.Push(step.event));
            break;
        case POP: {
            Event out(Event::Empty, Event::UnknownSource);
            EXPECT_EQ(step.ok, tree.Pop(out));
            // After a refused pop there is no event to look at, so path and status are compared
            // only for an expected success. The event must come out already marked as processing.
            if (step.ok) {
                EXPECT_EQ(step.popped, out.GetPath());
                EXPECT_TRUE(out.IsProcessing());
            }
            break;
        }
        case DONE:
            EXPECT_EQ(step.ok, tree.Done(step.event));
            break;
        case REDO:
            EXPECT_EQ(step.ok, tree.Redo(step.event));
            break;
        }
        // Runs after each step and not just at the end, so counters that go wrong are reported
        // with the step that spoiled them, even if a later step would level them out again.
        CheckInvariants(tree);
    }
    if (c.dump.empty())
        return;  // a case of pop order only
    // The dump and the notes are compared once, after the last step, so a case states the end
    // state of its sequence and the notes of the whole run.
    EXPECT_EQ(c.dump, tree.ToString());
    EXPECT_EQ(c.notes, recorder.notes);
}

// Pins down when a push replaces the waiting tail of its path's list and when it queues behind it.
// Order matters: create then modify leaves one Modify, while modify then create leaves two events.
TEST(EventTreeTest, LocalMerging) {
    // The notes show that a merged push is reported like any other: two pushes on /a give "6 /a"
    // once and "0 /a" twice, whether one or two events remain. A replaced tail gives no 4, whereas
    // the second Remove does give "4 /a" for the first one, because it goes through the cleanup
    // and not through merging.
    const Case cases[] = {
        {"create then modify merge into one modify",
         {Push(L(Event::Create, "/a")), Push(L(Event::Modify, "/a"))},
         N(0, "/", 0, 0, 1, 0) + N(2, "a", 1, 0, 1, 0) + E(2, "Modify", "Local", "/a", "Waitting"),
         {"6 /a", "0 /a", "0 /a"}},
        {"modify then create stay apart",
         {Push(L(Event::Modify, "/a")), Push(L(Event::Create, "/a"))},
         N(0, "/", 0, 0, 2, 0) + N(2, "a", 2, 0, 2, 0) + E(2, "Modify", "Local", "/a", "Waitting") +
             E(2, "Create", "Local", "/a", "Waitting"),
         {"6 /a", "0 /a", "0 /a"}},
        {"another file type is not merged",
         {Push(L(Event::Create, "/a")), Push(L(Event::Create, "/a", Event::Dir))},
         N(0, "/", 0, 0, 2, 0) + N(2, "a", 2, 0, 2, 0) + E(2, "Create", "Local", "/a", "Waitting") +
             E(2, "Create", "Local", "/a", "Waitting", 0, "Dir"),
         {"6 /a", "0 /a", "0 /a"}},
        {"a second remove cleans the first away, expand-deletes merge",
         {Push(L(Event::Remove, "/a")), Push(L(Event::Remove, "/a")), Push(L(Event::ExpandDelete, "/b", Event::Dir)),
          Push(L(Event::ExpandDelete, "/b", Event::Dir))},
         N(0, "/", 0, 0, 2, 0, 0, 0, 1, 0) + N(2, "a", 1, 0, 1, 0, 0, 0, 0, 0) +
             E(2, "Remove", "Local", "/a", "Waitting") + N(2, "b", 1, 0, 1, 0) +
             E(2, "ExpandDelete", "Local", "/b", "Waitting", 0, "Dir"),
         {"6 /a", "0 /a", "4 /a", "0 /a", "6 /b", "0 /b", "0 /b"}},
        {"a non-mergeable waiting event is neither replaced nor cleaned up",
         {Push(NonMergeable(L(Event::Modify, "/d/x"))), Push(L(Event::Modify, "/d/x")), Push(L(Event::Remove, "/d"))},
         N(0, "/", 0, 0, 2, 0, 0, 0, 1, 0) + N(2, "d", 1, 0, 2, 0, 0, 0, 1, 0) +
             E(2, "Remove", "Local", "/d", "Waitting") + N(4, "x", 1, 0, 1, 0) +
             E(4, "Modify", "Local", "/d/x", "Waitting", 0, "File", "Non-mergeable"),
         {"6 /d/x", "0 /d/x", "0 /d/x", "4 /d/x", "6 /d", "0 /d"}},
    };
    // In the last case the non-mergeable Modify at /d/x makes the second Modify queue behind it.
    // The Remove of /d then takes away just that second one, hence a single "4 /d/x" and no 8,
    // since the node still holds an event.
    for (const Case& c : cases)
        RunCase(c);
}

// Covers what a push does to events that are already running. Such an event is not dropped: it
// turns to Abort, stays in its list and keeps counting in tlocal_p until Done is called for it,
// and meanwhile it blocks the events behind it.
TEST(EventTreeTest, AbortsAndCleanUp) {
    // In the first case the second push sends "5 /a" before its own "0 /a", and the counters read
    // tlocal 2 but tlocal_p 1. In the second case the third push merges into the waiting Modify,
    // so the counters stay the same, yet "5 /a" is sent once more.
    const Case cases[] = {
        {"a modify while a modify runs aborts the running one",
         {Push(L(Event::Modify, "/a")), Pop("/a"), Push(L(Event::Modify, "/a")), PopNone()},
         N(0, "/", 0, 0, 2, 0, 1, 0) + N(2, "a", 2, 0, 2, 0, 1, 0) + E(2, "Modify", "Local", "/a", "Abort") +
             E(2, "Modify", "Local", "/a", "Waitting"),
         {"6 /a", "0 /a", "1 /a", "5 /a", "0 /a"}},
        {"a modify while the aborted one still runs asks its worker again, which may have kept on",
         {Push(L(Event::Modify, "/a")), Pop("/a"), Push(L(Event::Modify, "/a")), Push(L(Event::Modify, "/a")),
          PopNone()},
         N(0, "/", 0, 0, 2, 0, 1, 0) + N(2, "a", 2, 0, 2, 0, 1, 0) + E(2, "Modify", "Local", "/a", "Abort") +
             E(2, "Modify", "Local", "/a", "Waitting"),
         {"6 /a", "0 /a", "1 /a", "5 /a", "0 /a", "5 /a", "0 /a"}},
        {"done of the aborted event lets the next one run",
         {Push(L(Event::Modify, "/a")), Pop("/a"), Push(L(Event::Modify, "/a")), PopNone(),
          Done(L(Event::Modify, "/a")), Pop("/a")},
         N(0, "/", 0, 0, 1, 0, 1, 0) + N(2, "a", 1, 0, 1, 0, 1, 0) + E(2, "Modify", "Local", "/a", "Processing"),
         {"6 /a", "0 /a", "1 /a", "5 /a", "0 /a", "2 /a", "1 /a"}},
        {"a remove cleans the waiting events below and prunes the emptied nodes",
         {Push(L(Event::Create, "/d/x")), Push(L(Event::Modify, "/d/y/z")), Push(L(Event::Remove, "/d"))},
         N(0, "/", 0, 0, 1, 0, 0, 0, 0, 0) + N(2, "d", 1, 0, 1, 0, 0, 0, 0, 0) +
             E(2, "Remove", "Local", "/d", "Waitting"),
         {"6 /d/x", "0 /d/x", "6 /d/y/z", "0 /d/y/z", "4 /d/x", "8 /d/x", "4 /d/y/z", "8 /d/y/z", "6 /d", "0 /d"}},
        {"a remove aborts a running create below and keeps it",
         {Push(L(Event::Create, "/d/x")), Pop("/d/x"), Push(L(Event::Remove, "/d"))},
         N(0, "/", 0, 0, 2, 0, 1, 0, 1, 0) + N(2, "d", 1, 0, 2, 0, 1, 0, 1, 0) +
             E(2, "Remove", "Local", "/d", "Waitting") + N(4, "x", 1, 0, 1, 0, 1, 0) +
             E(4, "Create", "Local", "/d/x", "Abort"),
         {"6 /d/x", "0 /d/x", "1 /d/x", "5 /d/x", "6 /d", "0 /d"}},
        {"a remove asks a running create below to stop again after an earlier abort",
         {Push(L(Event::Create, "/d/x")), Pop("/d/x"), Push(L(Event::Modify, "/d/x")), Push(L(Event::Remove, "/d"))},
         N(0, "/", 0, 0, 2, 0, 1, 0, 1, 0) + N(2, "d", 1, 0, 2, 0, 1, 0, 1, 0) +
             E(2, "Remove", "Local", "/d", "Waitting") + N(4, "x", 1, 0, 1, 0, 1, 0) +
             E(4, "Create", "Local", "/d/x", "Abort"),
         {"6 /d/x", "0 /d/x", "1 /d/x", "5 /d/x", "0 /d/x", "5 /d/x", "4 /d/x", "6 /d", "0 /d"}},
        {"the remove's own earlier events at the path are cleaned too, without node notices",
         {Push(L(Event::Modify, "/f")), Push(L(Event::Remove, "/f"))},
         N(0, "/", 0, 0, 1, 0, 0, 0, 0, 0) + N(2, "f", 1, 0, 1, 0, 0, 0, 0, 0) +
             E(2, "Remove", "Local", "/f", "Waitting"),
         {"6 /f", "0 /f", "4 /f", "0 /f"}},
    };
    // A Remove cleans before it queues itself, so the 4 and 8 notes of the paths below precede "6
    // /d". The folder y on the way to /d/y/z is pruned without a note, as it held no event of its
    // own. At the Remove's own path there is a 4 but no 8 and no second 6, because the node is
    // filled again within the same push.
    for (const Case& c : cases)
        RunCase(c);
}

// Server events are ordered by sync id. A push with a lower id than the waiting tail, as 9 after
// 10, still returns true but queues nothing and notifies nobody, so callers cannot tell from the
// result that the event was dropped.
TEST(EventTreeTest, ServerEvents) {
    // The Remove of /d with sync id 20 takes away the event with id 15 and leaves the one with 25,
    // which is newer than the removal, as well as the local event at /d/c. If /d itself already
    // has an event with id 30, the Remove is dropped before it cleans, so even the event with id 5
    // below stays.
    const Case cases[] = {
        {"an older server event is dropped silently",
         {Push(S(Event::Modify, "/f", 10)), Push(S(Event::Modify, "/f", 9))},
         N(0, "/", 0, 0, 0, 1) + N(2, "f", 0, 1, 0, 1) + E(2, "Modify", "Server", "/f", "Waitting", 10),
         {"6 /f", "0 /f"}},
        {"a newer one of the same type replaces the tail",
         {Push(S(Event::Modify, "/f", 9)), Push(S(Event::Modify, "/f", 10))},
         N(0, "/", 0, 0, 0, 1) + N(2, "f", 0, 1, 0, 1) + E(2, "Modify", "Server", "/f", "Waitting", 10),
         {"6 /f", "0 /f", "0 /f"}},
        {"a server remove cleans server events up to its sync id below it",
         {Push(S(Event::Create, "/d/a", 15)), Push(S(Event::Modify, "/d/b", 25)), Push(L(Event::Modify, "/d/c")),
          Push(S(Event::Remove, "/d", 20))},
         N(0, "/", 0, 0, 1, 2, 0, 0, 1, 1) + N(2, "d", 0, 1, 1, 2, 0, 0, 1, 1) +
             E(2, "Remove", "Server", "/d", "Waitting", 20) + N(4, "b", 0, 1, 0, 1) +
             E(4, "Modify", "Server", "/d/b", "Waitting", 25) + N(4, "c", 1, 0, 1, 0) +
             E(4, "Modify", "Local", "/d/c", "Waitting"),
         {"6 /d/a", "0 /d/a", "6 /d/b", "0 /d/b", "6 /d/c", "0 /d/c", "4 /d/a", "8 /d/a", "6 /d", "0 /d"}},
        {"a server remove older than the tail does not clean",
         {Push(S(Event::Create, "/d/a", 5)), Push(S(Event::Modify, "/d", 30)), Push(S(Event::Remove, "/d", 20))},
         N(0, "/", 0, 0, 0, 2) + N(2, "d", 0, 1, 0, 2) + E(2, "Modify", "Server", "/d", "Waitting", 30) +
             N(4, "a", 0, 1, 0, 1) + E(4, "Create", "Server", "/d/a", "Waitting", 5),
         {"6 /d/a", "0 /d/a", "6 /d", "0 /d"}},
        {"an event of unknown source is refused but its node stays",
         {Push(Make(Event::Modify, Event::AnySource, "/u"), false)},
         N(0, "/", 0, 0, 0, 0) + N(2, "u", 0, 0, 0, 0),
         {}},
    };
    for (const Case& c : cases) {
        // The refused push leaves its node empty on purpose.
        if (std::string(c.name).find("unknown source") != std::string::npos) {
            // This case cannot go through RunCase, because CheckInvariants reports a node without
            // events as an error. It is picked by the words "unknown source" in its name, so
            // rewording the name would send it to RunCase and make it fail.
            EventTree tree(0);
            EXPECT_FALSE(tree.Push(c.steps[0].event));
            EXPECT_EQ(c.dump, tree.ToString());
            continue;
        }
        RunCase(c);
    }
}

// Follows a rename as a pair of events: a waiting Rename at the source and a blocking RenameTo at
// the destination. Just the source is ever popped and handed to Done here; the destination goes
// along with it and meanwhile holds back the paths below it.
TEST(EventTreeTest, Renames) {
    const Event rename = Rename("/a", "/b");
    // Has the status of an event that came out of Pop. The case that redoes a rename hands this
    // one in, as a worker would.
    Event processing = rename;
    processing.SetStatus(Event::Processing);
    // Done(rename) reports "7 /b" before "2 /a" and "7 /a", with no 2 for the destination. The 7
    // speaks of the node's own list: with a create still waiting at /b/c, the node b stays in the
    // dump with local 0 and tlocal 1.
    const Case cases[] = {
        {"a rename ties a waiting source to a blocking destination",
         {Push(rename)},
         N(0, "/", 0, 0, 2, 0) + N(2, "a", 1, 0, 1, 0) + E(2, "Rename", "Local", "/a", "Waitting") +
             N(2, "b", 1, 0, 1, 0) + E(2, "RenameTo", "Local", "/b", "Blocking"),
         {"6 /a", "0 /a", "6 /b", "0 /b"}},
        {"the destination holds back what lies below it",
         {Push(rename), Push(L(Event::Create, "/b/c")), Pop("/a"), PopNone()},
         N(0, "/", 0, 0, 3, 0, 1, 0) + N(2, "a", 1, 0, 1, 0, 1, 0) + E(2, "Rename", "Local", "/a", "Processing") +
             N(2, "b", 1, 0, 2, 0) + E(2, "RenameTo", "Local", "/b", "Blocking") + N(4, "c", 1, 0, 1, 0) +
             E(4, "Create", "Local", "/b/c", "Waitting"),
         {"6 /a", "0 /a", "6 /b", "0 /b", "6 /b/c", "0 /b/c", "1 /a"}},
        {"done of the rename removes both halves and frees the destination",
         {Push(rename), Push(L(Event::Create, "/b/c")), Pop("/a"), Done(rename), Pop("/b/c")},
         N(0, "/", 0, 0, 1, 0, 1, 0) + N(2, "b", 0, 0, 1, 0, 1, 0) + N(4, "c", 1, 0, 1, 0, 1, 0) +
             E(4, "Create", "Local", "/b/c", "Processing"),
         {"6 /a", "0 /a", "6 /b", "0 /b", "6 /b/c", "0 /b/c", "1 /a", "7 /b", "2 /a", "7 /a", "1 /b/c"}},
        {"done of a lone rename prunes both nodes",
         {Push(Rename("/x/a", "/y/b")), Pop("/x/a"), Done(Rename("/x/a", "/y/b")), PopNone()},
         kEmptyRoot,
         {"6 /x/a", "0 /x/a", "6 /y/b", "0 /y/b", "1 /x/a", "7 /y/b", "2 /x/a", "7 /x/a"}},
        {"redo of a rename leaves a waiting remove and a waiting create",
         {Push(rename), Pop("/a"), Redo(processing), Pop("/a"), Pop("/b")},
         N(0, "/", 0, 0, 2, 0, 2, 0, 1, 0) + N(2, "a", 1, 0, 1, 0, 1, 0, 0, 0) +
             E(2, "Remove", "Local", "/a", "Processing") + N(2, "b", 1, 0, 1, 0, 1, 0) +
             E(2, "Create", "Local", "/b", "Processing"),
         {"6 /a", "0 /a", "6 /b", "0 /b", "1 /a", "3 /a", "1 /a", "1 /b"}},
        {"the waiting changes below a renamed folder move below its destination, behind it",
         {Push(L(Event::Modify, "/a/x")), Push(rename), Pop("/a"), PopNone(), Done(rename), Pop("/b/x")},
         N(0, "/", 0, 0, 1, 0, 1, 0) + N(2, "b", 0, 0, 1, 0, 1, 0) + N(4, "x", 1, 0, 1, 0, 1, 0) +
             E(4, "Modify", "Local", "/b/x", "Processing"),
         {"6 /a/x", "0 /a/x", "4 /a/x", "8 /a/x", "6 /a", "0 /a", "6 /b", "0 /b", "6 /b/x", "0 /b/x", "1 /a",
          "7 /b", "2 /a", "7 /a", "1 /b/x"}},
        {"the change being sent when its file is renamed is aborted and queued again at the destination",
         {Push(L(Event::Modify, "/a")), Pop("/a"), Push(rename)},
         N(0, "/", 0, 0, 4, 0, 1, 0) + N(2, "a", 2, 0, 2, 0, 1, 0) + E(2, "Modify", "Local", "/a", "Abort") +
             E(2, "Rename", "Local", "/a", "Waitting") + N(2, "b", 2, 0, 2, 0) +
             E(2, "RenameTo", "Local", "/b", "Blocking") + E(2, "Modify", "Local", "/b", "Waitting"),
         {"6 /a", "0 /a", "1 /a", "5 /a", "0 /a", "6 /b", "0 /b", "0 /b"}},
        {"a rename into its own source folder keeps the destination",
         {Push(L(Event::Modify, "/a/b/old")), Push(Rename("/a", "/a/b"))},
         N(0, "/", 0, 0, 3, 0) + N(2, "a", 1, 0, 3, 0) + E(2, "Rename", "Local", "/a", "Waitting") +
             N(4, "b", 1, 0, 2, 0) + E(4, "RenameTo", "Local", "/a/b", "Blocking") + N(6, "b", 0, 0, 1, 0) +
             N(8, "old", 1, 0, 1, 0) + E(8, "Modify", "Local", "/a/b/b/old", "Waitting"),
         {"6 /a/b/old", "0 /a/b/old", "4 /a/b/old", "8 /a/b/old", "6 /a", "0 /a", "6 /a/b", "0 /a/b",
          "6 /a/b/b/old", "0 /a/b/b/old"}},
        {"renames never merge",
         {Push(rename), Push(rename)},
         N(0, "/", 0, 0, 4, 0) + N(2, "a", 2, 0, 2, 0) + E(2, "Rename", "Local", "/a", "Waitting") +
             E(2, "Rename", "Local", "/a", "Waitting") + N(2, "b", 2, 0, 2, 0) +
             E(2, "RenameTo", "Local", "/b", "Blocking") + E(2, "RenameTo", "Local", "/b", "Blocking"),
         {"6 /a", "0 /a", "6 /b", "0 /b", "0 /a", "0 /b"}},
    };
    // A redo splits the pair: /a then holds a Remove and /b a Create, which can be popped
    // separately, so tlocal_p reaches 2. Changes below the source are moved by swapping the path
    // prefix: with /a renamed to /a/b, /a/b/old becomes /a/b/b/old. They are queued after the
    // RenameTo, which keeps them waiting until the rename is done.
    for (const Case& c : cases)
        RunCase(c);
}

// Fixes which event Pop may hand out next. An event that may not run yet is skipped and not
// refused for good: after the right Done the same Pop succeeds, which is why most cases have a
// PopNone just before a Done.
TEST(EventTreeTest, PopOrder) {
    // For one path the server list goes first: the local Modify of /p comes out only after the
    // server's is done. With the server event running, tlocal_p is still 0, as each source has its
    // own counters.
    const Case cases[] = {
        {"breadth first, children in creation order, continuing one pass",
         {Push(L(Event::Modify, "/A")), Push(L(Event::Modify, "/B")), Pop("/A"), Pop("/B"), PopNone()},
         N(0, "/", 0, 0, 2, 0, 2, 0) + N(2, "A", 1, 0, 1, 0, 1, 0) + E(2, "Modify", "Local", "/A", "Processing") +
             N(2, "B", 1, 0, 1, 0, 1, 0) + E(2, "Modify", "Local", "/B", "Processing"),
         {"6 /A", "0 /A", "6 /B", "0 /B", "1 /A", "1 /B"}},
        {"a shallow event comes before a deeper one created earlier",
         {Push(L(Event::Modify, "/d/e/f")), Push(L(Event::Modify, "/g")), Pop("/g"), Pop("/d/e/f")},
         N(0, "/", 0, 0, 2, 0, 2, 0) + N(2, "d", 0, 0, 1, 0, 1, 0) + N(4, "e", 0, 0, 1, 0, 1, 0) +
             N(6, "f", 1, 0, 1, 0, 1, 0) + E(6, "Modify", "Local", "/d/e/f", "Processing") +
             N(2, "g", 1, 0, 1, 0, 1, 0) + E(2, "Modify", "Local", "/g", "Processing"),
         {"6 /d/e/f", "0 /d/e/f", "6 /g", "0 /g", "1 /g", "1 /d/e/f"}},
        {"the server event of a path goes first, the local one waits for it",
         {Push(L(Event::Modify, "/p")), Push(S(Event::Modify, "/p", 3)), Pop("/p"), PopNone(),
          Done(S(Event::Modify, "/p", 3)), Pop("/p")},
         N(0, "/", 0, 0, 1, 0, 1, 0) + N(2, "p", 1, 0, 1, 0, 1, 0) + E(2, "Modify", "Local", "/p", "Processing"),
         {"6 /p", "0 /p", "0 /p", "1 /p", "2 /p", "1 /p"}},
        {"nothing below a running folder starts",
         {Push(L(Event::Create, "/d", Event::Dir)), Push(L(Event::Create, "/d/x")), Pop("/d"), PopNone()},
         N(0, "/", 0, 0, 2, 0, 1, 0) + N(2, "d", 1, 0, 2, 0, 1, 0) +
             E(2, "Create", "Local", "/d", "Processing", 0, "Dir") + N(4, "x", 1, 0, 1, 0) +
             E(4, "Create", "Local", "/d/x", "Waitting"),
         {"6 /d", "0 /d", "6 /d/x", "0 /d/x", "1 /d"}},
        {"a move onto the name of a folder removed just before waits until the removal is done",
         {Push(L(Event::Remove, "/d", Event::Dir)), Push(Rename("/f", "/d")), Pop("/d"), PopNone(),
          Done(L(Event::Remove, "/d", Event::Dir)), Pop("/f"), PopNone(), Done(Rename("/f", "/d")), PopNone()},
         "",
         {}},
        {"a folder removed, a file moved onto its name and moved on: the removal still goes first",
         {Push(L(Event::Remove, "/d", Event::Dir)), Push(Rename("/f", "/d")), Push(Rename("/d", "/g")), Pop("/d"),
          PopNone(), Done(L(Event::Remove, "/d", Event::Dir)), Pop("/f"), PopNone(), Done(Rename("/f", "/d")),
          Pop("/d")},
         "",
         {}},
        {"a move into a folder being moved into place waits until the folder's move is done",
         {Push(Rename("/d", "/e")), Push(Rename("/f", "/e/g")), Pop("/d"), PopNone(), Done(Rename("/d", "/e")),
          Pop("/f")},
         "",
         {}},
        {"a folder removed after a move into it waits until the move is done",
         {Push(Rename("/f", "/d/g")), Push(L(Event::Remove, "/d", Event::Dir)), Pop("/f"), PopNone(),
          Done(Rename("/f", "/d/g")), Pop("/d")},
         "",
         {}},
        {"a folder waits while something below it runs",
         {Push(L(Event::Create, "/d/x")), Pop("/d/x"), Push(L(Event::Modify, "/d", Event::Dir)), PopNone(),
          Done(L(Event::Create, "/d/x")), Pop("/d")},
         N(0, "/", 0, 0, 1, 0, 1, 0) + N(2, "d", 1, 0, 1, 0, 1, 0) +
             E(2, "Modify", "Local", "/d", "Processing", 0, "Dir"),
         {"6 /d/x", "0 /d/x", "1 /d/x", "6 /d", "0 /d", "2 /d/x", "7 /d/x", "1 /d"}},
    };
    // A rename also depends on its destination. With a Remove of /d queued ahead of the RenameTo
    // from /f, the list of /d has to lose that Remove before /f can be popped. Likewise /f to /e/g
    // waits while /e is itself the blocking destination of a rename from /d.
    for (const Case& c : cases)
        RunCase(c);
}

// A pass goes on across pushes that only add paths where it can still reach
// them, so a large folder's files queue without restarting every pop at the
// root; no push lets a path run before a folder above it that has work of
// its own.
TEST(EventTreeTest, PathsAddedDuringAPass) {
    // In the second case the Modify of /d cannot start while /d/x runs, so /e/1 is popped
    // meanwhile. Done of /d/x makes /d runnable, and the new /d/y must not overtake it: /d comes
    // next, then /e/2, and the last Pop finds nothing because the running /d holds back /d/y.
    const Case cases[] = {
        {"a path added below an opened folder joins the pass",
         {Push(L(Event::Create, "/a/x")), Push(L(Event::Create, "/a/y")), Pop("/a/x"), Push(L(Event::Create, "/a/z")),
          Pop("/a/y"), Pop("/a/z"), PopNone()},
         "",
         {}},
        {"a folder's own event goes before a path added below it once its work has ended",
         {Push(L(Event::Create, "/d/x")), Push(L(Event::Create, "/e/1")), Push(L(Event::Create, "/e/2")), Pop("/d/x"),
          Push(L(Event::Modify, "/d", Event::Dir)), Pop("/e/1"), Done(L(Event::Create, "/d/x")),
          Push(L(Event::Create, "/d/y")), Pop("/d"), Pop("/e/2"), PopNone()},
         "",
         {}},
        {"a path added below a running folder waits for it, then runs",
         {Push(L(Event::Create, "/d", Event::Dir)), Push(L(Event::Create, "/e/1")), Pop("/d"),
          Push(L(Event::Create, "/d/x")), Pop("/e/1"), PopNone(), Done(L(Event::Create, "/d", Event::Dir)),
          Pop("/d/x")},
         "",
         {}},
    };
    // These cases give no dump, so the order of the pops and the invariants after each step are
    // all they check.
    for (const Case& c : cases)
        RunCase(c);
}

// A pop costs the folders on its way and what it takes, never a walk past
// every file that waits: here each pop follows the push of a file below a
// folder whose own change waits, beside a folder of 10^4 waiting files.
TEST(EventTreeTest, APopDoesNotWalkPastEveryWaitingFile) {
    EventTree tree(0);
    Event popped(Event::Empty, Event::UnknownSource);
    // /w/x is taken here and not finished until the end of the test. As long as it runs, the
    // Modify of /w queued next cannot start, so every pop of the measured loop has to get past
    // that folder.
    ASSERT_TRUE(tree.Push(L(Event::Create, "/w/x")));
    ASSERT_TRUE(tree.Pop(popped));
    ASSERT_TRUE(tree.Push(L(Event::Modify, "/w", Event::Dir)));
    const int kWaiting = 10000;
    for (int i = 0; i < kWaiting; ++i)
        ASSERT_TRUE(tree.Push(L(Event::Create, "/d/f" + std::to_string(i))));
    const int kPops = 1000;
    std::set<std::string> ran;
    // Read after the setup, so the visits of the first pop do not enter the average.
    const uint64_t before = tree.GetPopVisits();
    for (int i = 0; i < kPops; ++i) {
        ASSERT_TRUE(tree.Pop(popped)) << i;
        // The insertion fails if a path comes out a second time, so the set checks for duplicates
        // here and gives the total later on.
        EXPECT_TRUE(ran.insert(popped.GetPath()).second) << popped.GetPath();
        ASSERT_TRUE(tree.Done(popped));
        // Queues a new file below the held folder before the next pop, which is the kind of push
        // that could throw the search back to the root.
        ASSERT_TRUE(tree.Push(L(Event::Create, "/w/y" + std::to_string(i))));
    }
    // Counts visited nodes and not time, so the bound does not depend on the machine. Walking past
    // the 10,000 waiting files would put the average in the thousands, far over the limit of 10.
    const double per_pop = static_cast<double>(tree.GetPopVisits() - before) / kPops;
    EXPECT_LT(per_pop, 10.0);
    // Every file runs once; the folder's own change waits for the file
    // still in work below it, then runs.
    while (tree.Pop(popped)) {
        EXPECT_TRUE(ran.insert(popped.GetPath()).second) << popped.GetPath();
        ASSERT_TRUE(tree.Done(popped));
    }
    // 10,000 files below /d plus 1,000 below /w make 11,000, all of them out before /w/x is done.
    // So a Modify of /w that waits and cannot start does not hold back the files below it; only a
    // running or blocking head does that.
    EXPECT_EQ(static_cast<size_t>(kWaiting + kPops), ran.size());
    // Ends the one job that kept the folder's own change waiting, so the next pop must return /w.
    ASSERT_TRUE(tree.Done(L(Event::Create, "/w/x")));
    ASSERT_TRUE(tree.Pop(popped));
    EXPECT_EQ("/w", popped.GetPath());
    CheckInvariants(tree);
}

// The same when each finished job is a rename: its destination, the next
// node of its folder, goes away under the pass, among 10^3 folders.
TEST(EventTreeTest, APopAfterARenameDoesNotWalkEveryFolder) {
    EventTree tree(0);
    const int kFolders = 1000;
    const int kRenames = 10;
    for (int d = 0; d < kFolders; ++d)
        for (int i = 0; i < kRenames; ++i) {
            const std::string folder = "/d" + std::to_string(d) + "/";
            // Source and destination lie in the same folder, so its children are created as f0,
            // g0, f1, g1 and so on. When f0 is done, g0 is pruned too, and the search has to go on
            // from a place that no longer exists.
            ASSERT_TRUE(tree.Push(Rename(folder + "f" + std::to_string(i), folder + "g" + std::to_string(i))));
        }
    Event popped(Event::Empty, Event::UnknownSource);
    int pops = 0;
    const uint64_t before = tree.GetPopVisits();
    while (tree.Pop(popped)) {
        ++pops;
        ASSERT_TRUE(tree.Done(popped));
    }
    // 1,000 folders with 10 renames each give 10,000 pops. The tree held 20,000 events, but the
    // destination halves are not popped; each leaves with the Done of its source.
    EXPECT_EQ(kFolders * kRenames, pops);
    EXPECT_LT(static_cast<double>(tree.GetPopVisits() - before) / pops, 10.0);
    EXPECT_TRUE(tree.IsEmpty());
}

// Done and Redo accept an event only if the head of the list for its source is in work. A refused
// call changes nothing: it sends no note, and asking for /nowhere does not create a node, as the
// dump shows.
TEST(EventTreeTest, DoneAndRedoRefuseWhatIsNotInWork) {
    // Used for the push, the Done and both Redo steps. The first Redo succeeds because /w has been
    // popped by then and puts the event back to waiting, so the second finds nothing in work and
    // is refused.
    Event waiting = L(Event::Modify, "/w");
    const Case cases[] = {
        {"done of a waiting head, of a blocking head, of a missing path, of the other source",
         {Push(waiting), Push(Rename("/r", "/t")), Done(waiting, false), Done(L(Event::RenameTo, "/t"), false),
          Done(L(Event::Modify, "/nowhere"), false), Pop("/w"), Done(S(Event::Modify, "/w", 0), false),
          Done(Make(Event::Modify, Event::AnySource, "/w"), false), Redo(waiting), Redo(waiting, false),
          Redo(L(Event::Modify, "/nowhere"), false)},
         N(0, "/", 0, 0, 3, 0) + N(2, "w", 1, 0, 1, 0) + E(2, "Modify", "Local", "/w", "Waitting") +
             N(2, "r", 1, 0, 1, 0) + E(2, "Rename", "Local", "/r", "Waitting") + N(2, "t", 1, 0, 1, 0) +
             E(2, "RenameTo", "Local", "/t", "Blocking"),
         {"6 /w", "0 /w", "6 /r", "0 /r", "6 /t", "0 /t", "1 /w", "3 /w"}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// Checks that Redo puts back the event it is given and not the copy the tree kept, so that a
// worker's error count, file hash and attributes survive until the next pop.
TEST(EventTreeTest, RedoKeepsWhatTheWorkerChanged) {
    EventTree tree(5);
    Event modify = L(Event::Modify, "/a");
    modify.SetSessionId(5);
    ASSERT_TRUE(tree.Push(modify));
    Event popped(Event::Empty, Event::UnknownSource);
    ASSERT_TRUE(tree.Pop(popped));
    // These changes are made on the popped copy alone. The tree learns of them through the Redo
    // below.
    popped.SetErrorCount(3);
    popped.GetMetadata().SetFileHash("after");
    popped.AddAttributes(Event::kNonMergeable);
    ASSERT_TRUE(tree.Redo(popped));
    Event again(Event::Empty, Event::UnknownSource);
    ASSERT_TRUE(tree.Pop(again));
    EXPECT_EQ(3u, again.GetErrorCount());
    EXPECT_EQ("after", again.GetMetadata().GetFileHash());
    EXPECT_FALSE(again.IsMergeable());
    EXPECT_EQ(5u, again.GetSessionId());
    // Two pops but one event in work: the Redo took the first back out of the processing count
    // before the second pop added it again.
    EXPECT_EQ(1, tree.GetProcessingEventCount());
    EXPECT_EQ(5u, tree.GetSessionId());
}

TEST(EventTreeTest, CountsAndClear) {
    EventTree tree(1);
    Recorder recorder;
    tree.AddObserver(&recorder);
    EXPECT_TRUE(tree.IsEmpty());
    tree.Push(L(Event::Create, "/a/b"));
    tree.Push(S(Event::Modify, "/c", 4));
    // Counts twice, as Rename at /d and RenameTo at /e. With the create that makes 3 local events,
    // and with the one server event a size of 4.
    tree.Push(Rename("/d", "/e"));
    EXPECT_EQ(4u, tree.GetSize());
    EXPECT_EQ(1, tree.GetServerEventCount());
    EXPECT_EQ(3, tree.GetLocalEventCount());
    Event popped(Event::Empty, Event::UnknownSource);
    ASSERT_TRUE(tree.Pop(popped));
    EXPECT_EQ(1, tree.GetProcessingEventCount());
    // Taken just before Clear to show that it is silent: the events vanish, including the one in
    // work, and observers get neither cleanup nor node notices for them.
    const size_t notes = recorder.notes.size();
    tree.Clear();
    EXPECT_EQ(notes, recorder.notes.size());
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(0, tree.GetProcessingEventCount());
    EXPECT_EQ(kEmptyRoot, tree.ToString());
    // Also shows that no position of the earlier search is left over: Pop on the cleared tree
    // returns false, and after a new push it finds the new path.
    EXPECT_FALSE(tree.Pop(popped));
    // The tree works as new after a clear.
    tree.Push(L(Event::Modify, "/z"));
    ASSERT_TRUE(tree.Pop(popped));
    EXPECT_EQ("/z", popped.GetPath());
}

TEST(EventTreeTest, PathsSplitIntoComponents) {
    EventTree tree(0);
    // A component holds at most 1,023 characters, and a longer name continues in child nodes:
    // 2,500 = 1,023 + 1,023 + 454, so this one name takes three levels.
    const std::string long_name(2500, 'n');
    // The doubled slashes and the trailing one add no nodes, so x hangs directly below the root.
    tree.Push(L(Event::Modify, "//x///" + long_name + "/"));
    const EventTree::Node* x = tree.WalkPath("/x");
    ASSERT_NE(nullptr, x);
    const EventTree::Node* first = x->GetFirstChild();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(std::string(1023, 'n'), first->GetKey());
    ASSERT_NE(nullptr, first->GetFirstChild());
    EXPECT_EQ(std::string(1023, 'n'), first->GetFirstChild()->GetKey());
    const EventTree::Node* last = first->GetFirstChild()->GetFirstChild();
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(std::string(454, 'n'), last->GetKey());
    EXPECT_EQ(1u, last->GetData().GetLocalEventList().size());
    // WalkPath cuts the name in the same way as Push, so the full name leads to the last of the
    // three nodes. Were the two to split differently, events could be queued where no lookup finds
    // them.
    EXPECT_EQ(last, tree.WalkPath("/x/" + long_name));
    EXPECT_EQ(tree.WalkPath("/"), tree.WalkPath(""));
    EXPECT_EQ(nullptr, tree.WalkPath("/x/missing"));
}

// Lists keep a path only when the node does not spell it; every event that
// leaves the tree carries the path exactly as it was pushed.
TEST(EventTreeTest, PathsComeBackAsPushed) {
    // Longer than one component, so it is cut into 1,023 + 477 characters. Joining the keys would
    // put a slash in between, which is why this path cannot be rebuilt from its nodes and has to
    // be kept. The name of 1,023 characters just fits.
    const std::string long_name(1500, 'q');
    const std::string max_name(1023, 'm');
    // Local to this test, where it hides the Case of steps and notes used by RunCase. The flag
    // implied is true where joining the keys from the root gives exactly the pushed path.
    struct Case {
        std::string path;
        bool implied;
    };
    const Case cases[] = {
        {"/a/b", true},          {"/", true},         {"", false},          {"a/b", false},
        {"/a//b", false},        {"/a/b/", false},    {"/" + max_name, true}, {"/" + long_name, false},
        {"/x/" + max_name + "/y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        EventTree tree(0);
        Recorder recorder;
        tree.AddObserver(&recorder);
        ASSERT_TRUE(tree.Push(L(Event::Modify, c.path)));
        const EventTree::Node* node = tree.WalkPath(c.path);
        ASSERT_NE(nullptr, node);
        const Event& stored = node->GetData().GetLocalEventList().front();
        // An empty stored path normally means that the node spells it. The pushed path "" is the
        // exception: it is stored empty too but belongs to the root, which spells "/", so it is
        // left out by the second condition.
        EXPECT_EQ(c.implied, stored.GetPath().empty() && !c.path.empty());
        if (c.implied) {
            EXPECT_EQ(c.path, EventTree::PathOf(node));
        }
        // The dump has to show the full path even where the list has dropped it. The text after
        // the path keeps a longer path from matching by its beginning.
        EXPECT_NE(std::string::npos, tree.ToString().find("path: " + c.path + ", status"));
        Event popped(Event::Empty, Event::UnknownSource);
        ASSERT_TRUE(tree.Pop(popped));
        EXPECT_EQ(c.path, popped.GetPath());
        // A push of a modify aborts the running one and reports it with its path.
        ASSERT_TRUE(tree.Push(L(Event::Modify, c.path)));
        ASSERT_TRUE(tree.Done(popped));
        EXPECT_EQ("1 " + c.path, recorder.notes[2]);
        EXPECT_EQ("5 " + c.path, recorder.notes[3]);
    }
}

// The tree's log in a temporary file while alive, with the tree's component
// at the given threshold.
class CapturedLog {
public:
    explicit CapturedLog(int threshold) {
        // An unset and an empty TMPDIR both lead to /tmp; without the second check the file would
        // end up in the root directory.
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/event_tree_log_XXXXXX";
        // mkstemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and path_ holds the real file name afterwards. The descriptor is closed at once,
        // since the logger and Text work with the name.
        const int fd = mkstemp(&path_[0]);
        if (fd >= 0)
            close(fd);
        Logger::Initialize(Logger::TYPE_FILE, ustring(path_), ustring(), 1);
        Logger::SetThreshold(ustring("event_tree_debug"), threshold);
    }
    // Thresholds and logger are global, so they are reset here; otherwise the next test would
    // inherit this one's level and file. The file is removed once the logger has been shut down.
    ~CapturedLog() {
        Logger::ClearThresholds();
        Logger::Destroy();
        unlink(path_.c_str());
    }
    // Opens the file anew on each call, while the logger is still running, and so returns what has
    // been written up to that moment.
    std::string Text() const {
        std::ifstream in(path_);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    std::string path_;
};

TEST(EventTreeLogTest, LinesCarryTheirTextsAtTheirLevels) {
    CapturedLog log(Logger::LV_DEBUG);
    EventTree tree(0);
    const Event modify = L(Event::Modify, "/a");
    tree.Push(modify);
    Event popped(Event::Empty, Event::UnknownSource);
    ASSERT_TRUE(tree.Pop(popped));
    // The tree's one event is already in work, so this pop fails and writes the "No available
    // event" line expected below.
    EXPECT_FALSE(tree.Pop(popped));
    EXPECT_FALSE(tree.Done(L(Event::Modify, "/nowhere")));
    tree.Print();
    const std::string text = log.Text();
    const std::string modify_text = modify.ToStdString();
    // Each text is searched for on its own, in no order. The prefixes stop at the bracket, before
    // the line number, so edits in event-tree.cpp do not break the test. The printed counters have
    // a space after every colon, unlike those of ToString, so the lines built by N would not match
    // here.
    for (const std::string& line : std::vector<std::string>{
             "[DEBUG] event-tree.cpp(",
             "Push event: " + modify_text,
             "Invalid cache, pop from root.",
             "Pop event: {type: Modify, source: Local, file_type: File, path: /a, status: Processing",
             "No available event can be pop.",
             "[CRIT] event-tree.cpp(",
             "Done an event on nonexistent path '/nowhere'.",
             "[INFO] event-tree.cpp(",
             "* / - event count: {local: 0, server: 0, tlocal: 1, tserver: 0, tlocal_p: 1, tserver_p: 0, "
             "tlocal_nr: 1, tserver_nr: 0}",
             "  * a - event count: {local: 1, server: 0, tlocal: 1,",
             "    > {type: Modify, source: Local, file_type: File, path: /a, status: Processing",
         })
        EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
}

TEST(EventTreeLogTest, DebugLinesStayOutBelowTheirThreshold) {
    CapturedLog log(Logger::kDefaultThreshold);
    EventTree tree(0);
    tree.Push(L(Event::Modify, "/a"));
    Event popped(Event::Empty, Event::UnknownSource);
    tree.Pop(popped);
    // Redo on a path without a node is refused and logged at a level that passes the default
    // threshold, which shows that the log works and is not simply empty.
    EXPECT_FALSE(tree.Redo(L(Event::Modify, "/b")));
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("[DEBUG]")) << text;
    EXPECT_NE(std::string::npos, text.find("Redo an event on nonexistent path '/b'.")) << text;
}

TEST(PathTreeTest, CreateWalkAndRemove) {
    // Uses the path tree alone, with a plain int as data, to test its structure apart from any
    // event logic.
    LFEvent::PathTree<std::string, int> tree;
    auto* c = tree.CreatePath("/a/b/c");
    c->GetData() = 7;
    tree.CreatePath("/a/z");
    tree.CreatePath("/a/m");
    // A missing leading slash and an extra trailing one make no difference: the walk ends at the
    // very node that CreatePath returned.
    EXPECT_EQ(c, tree.WalkPath("a/b/c/"));
    EXPECT_EQ(7, tree.WalkPath("/a/b/c")->GetData());
    auto* a = tree.WalkPath("/a");
    // Creation order, not key order.
    std::vector<std::string> keys;
    for (auto* child = a->GetFirstChild(); child; child = child->GetNextSibling())
        keys.emplace_back(child->GetKey());
    EXPECT_EQ((std::vector<std::string>{"b", "z", "m"}), keys);
    EXPECT_TRUE(a->RemoveChild("z"));
    EXPECT_FALSE(a->RemoveChild("z"));
    EXPECT_EQ(nullptr, tree.WalkPath("/a/z"));
    // Removing a child takes its whole subtree along, so /a/b/c is gone as well and the pointer c
    // is not used again.
    EXPECT_TRUE(a->RemoveChild("b"));
    EXPECT_EQ(nullptr, tree.WalkPath("/a/b/c"));
    // z was taken from the middle and b from the front, so m must now be the first child and also
    // the last. This checks that both removals relinked the siblings.
    EXPECT_EQ("m", a->GetFirstChild()->GetKey());
    EXPECT_EQ(nullptr, a->GetFirstChild()->GetNextSibling());
}

// Random sequences as the pool would run them: every popped event is later
// done or redone. The statistics must match a recount after every step, the
// 6/7/8 notices must pair up per path, and draining must empty the tree.
// Renames go to their own folder: a rename whose source lies below a pending
// destination waits for that destination's rename, and random pairs could
// wait for each other.
TEST(EventTreeTest, RandomSequencesKeepTheInvariants) {
    // Keeps one flag per path and demands that filled and emptied notices alternate. A path not
    // seen before reads as false from the map, so an emptied notice without an earlier filled one
    // fails too.
    class Pairing : public LFEvent::EventTreeObserver {
    public:
        void Update(const EventTree&, EventTreeNotification code, const Event& event) override {
            if (code == LFEvent::NodeFilled) {
                EXPECT_FALSE(filled[event.GetPath()]) << event.GetPath();
                filled[event.GetPath()] = true;
            } else if (code == LFEvent::NodeEmptiedByDone || code == LFEvent::NodeEmptiedByCleanup) {
                EXPECT_TRUE(filled[event.GetPath()]) << event.GetPath();
                filled[event.GetPath()] = false;
            }
        }
        std::map<std::string, bool> filled;
    };

    // 100 rounds from each seed; under 25 and 38 a pass that went on from
    // an earlier pop once answered "nothing" while work was runnable, and
    // the drain below stopped short.
    const unsigned seeds[] = {12345, 25, 38};
    // The standard fixes the sequence this engine yields for a seed, and plain remainders keep the
    // choices the same on each platform. Adding, dropping or reordering a draw changes what the
    // seeds produce, and 25 and 38 would no longer lead to the sequences they were picked for.
    std::mt19937 random;
    const char* const paths[] = {"/a", "/a/b", "/a/b/c", "/a/d", "/e", "/e/f", "/e/f/g", "/h"};
    const char* const destinations[] = {"/t", "/t/x", "/t/y"};
    const Event::EventType types[] = {Event::Create, Event::Modify, Event::Remove, Event::ExpandDelete,
                                      Event::Rename};
    for (int round = 0; round < 300; ++round) {
        // Seeds at rounds 0, 100 and 200, which gives the indices 0, 1 and 2.
        if (round % 100 == 0)
            random.seed(seeds[round / 100]);
        EventTree tree(0);
        Pairing pairing;
        tree.AddObserver(&pairing);
        std::vector<Event> in_work;
        uint64_t sync = 0;
        for (int step = 0; step < 400; ++step) {
            // Of ten values, 0 to 4 push, 5 to 7 pop, 8 finishes a job and 9 redoes one; the last
            // two do nothing while no job is in work. Pushes outnumber the rest, so a backlog
            // builds up.
            const unsigned choice = random() % 10;
            if (choice < 5) {
                const bool server = random() % 3 == 0;
                Event::EventType type = types[random() % 5];
                const std::string path = paths[random() % 8];
                if (server && type == Event::Rename)
                    type = Event::Modify;
                // The sync id grows by 0, 1 or 2 and never falls, so equal ids occur, but no
                // server event is older than one pushed before it.
                Event event = server ? S(type, path, sync += random() % 3) : L(type, path);
                if (type == Event::Rename)
                    event.SetOptPath(destinations[random() % 3]);
                if (random() % 7 == 0)
                    event.AddAttributes(Event::kNonMergeable);
                EXPECT_TRUE(tree.Push(event));
            } else if (choice < 8) {
                Event popped(Event::Empty, Event::UnknownSource);
                if (tree.Pop(popped)) {
                    // Nothing runs below a folder whose own head runs or waits for its pair.
                    const EventTree::Node* node = tree.WalkPath(popped.GetPath());
                    // Starts at the parent, because the popped node's own head is now running. A
                    // folder head that merely waits is allowed, as it may itself be held up by
                    // work below it.
                    for (const EventTree::Node* up = node ? node->GetParent() : nullptr; up; up = up->GetParent())
                        for (const auto* list : {&up->GetData().GetServerEventList(), &up->GetData().GetLocalEventList()})
                            EXPECT_TRUE(list->empty() || list->front().IsWaiting())
                                << popped.GetPath() << " ran below " << EventTree::PathOf(up);
                    in_work.push_back(popped);
                }
            } else if (!in_work.empty()) {
                // Jobs end in random order and not in the order of their pops. A push may have
                // aborted the chosen one in the meantime; Done and Redo must accept it all the
                // same.
                const size_t pick = random() % in_work.size();
                const Event event = in_work[pick];
                in_work.erase(in_work.begin() + static_cast<long>(pick));
                EXPECT_TRUE(choice == 8 ? tree.Done(event) : tree.Redo(event)) << event.ToStdString();
            }
            CheckInvariants(tree);
            // The checks before this use EXPECT and would let the run go on. Stopping here names
            // the first round and step that failed, together with the tree as it stood.
            ASSERT_FALSE(HasFailure()) << "round " << round << " step " << step << "\n" << tree.ToString();
        }
        // Draining leaves an empty tree.
        for (const Event& event : in_work)
            EXPECT_TRUE(tree.Done(event));
        // The jobs still in work were finished first, since they could hold back others and make a
        // Pop fail too early.
        Event popped(Event::Empty, Event::UnknownSource);
        int guard = 0;
        // The guard ends the loop if the tree keeps handing out events. The pop that reaches
        // 10,000 is not followed by a Done, so its event stays in the tree and the check for
        // emptiness fails.
        while (tree.Pop(popped) && ++guard < 10000)
            EXPECT_TRUE(tree.Done(popped));
        EXPECT_TRUE(tree.IsEmpty()) << tree.ToString();
        EXPECT_EQ(kEmptyRoot, tree.ToString());
    }
}

}  // namespace
