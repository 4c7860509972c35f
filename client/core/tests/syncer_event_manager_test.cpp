// Syncer pools: priority order, stored first passes of three-way merges and
// their count across a restart, redo, and database failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventGenerator.h"
#include "SyncerEventManager.h"
#include "support/fake_event_store.h"
#include "../../tests/support/queue_test_support.h"

namespace {

const uint64_t kSession = 11;

// Runs each test against a fake store and one registered session. The session's pool is made on
// the first Pool() call or push, so rows meant to look like leftovers of an earlier run must be in
// store_ before that.
class SyncerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSessionEventStore(&store_);
        queue_test::AddSession(kSession, "/home/u/sync");
    }
    void TearDown() override
    {
        // Pools and registry are emptied while the store is still set. The store pointer is then
        // reset because store_ dies with the fixture, while the singletons live on into the next
        // test.
        SyncerEventManager::GetInstance()->Clear();
        Registry::getInstance()->Clear();
        SetSessionEventStore(nullptr);
    }
    SyncerEventManager::EventPool* Pool() { return SyncerEventManager::GetInstance()->GetEventPool(kSession); }

    // "<kind> <priority> <content>" of every event the pool hands out now.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> out;
        EventHandle event;
        // A stored first pass is handed out repeatedly until a final pass retires it, so the limit
        // of 50 keeps the loop finite.
        for (int guard = 0; guard < 50 && Pool()->PullEvent(event); ++guard) {
            out.push_back(Text(event));
            Pool()->DoneEvent(event);
        }
        return out;
    }
    static std::string Text(const EventHandle& event)
    {
        const UserEvent& e = *static_cast<const UserEvent*>(event.GetEvent());
        return std::string(event.GetTypeName().c_str()) + " " + std::to_string(e.GetPriority()) + " " +
               e.GetContent().toString().c_str();
    }

    FakeEventStore store_;
};

// Makes the later pass of a merge. Given to DoneEvent, one marked "final" takes one count off the
// stored row of the same path; without the mark it leaves the count alone.
ThreeWayMergeEvent FollowUp(const char* path, bool final_pass)
{
    ThreeWayMergeEvent event{ustring(path)};
    event.SetSession(kSession);
    event.SetPriority(PRIORITY_THREE_WAY_MERGE_FOLLOW_UP);
    if (final_pass)
        event.GetContent()["final"] = true;
    return event;
}

std::string Kind(const std::string& text) { return text.substr(0, text.find(' ')); }

// The least urgent event is pushed first, so a pool that merely kept the order of arrival would
// fail.
TEST_F(SyncerTest, PrioritiesPushedInReverseComeOutInOrder)
{
    IssueRescanEvent(kSession, "/", false);
    IssueSyncerPullEvent(kSession, 9, false, false);
    PushThreeWayMergeEvent(kSession, FollowUp("/m", false));
    IssueSyncerUserUpdateEvent(kSession, PObject("update"));
    IssueSyncerInitEvent(kSession);
    std::vector<std::string> kinds;
    for (const std::string& text : Drain())
        kinds.push_back(Kind(text));
    EXPECT_EQ((std::vector<std::string>{"InitEvent", "UserUpdateEvent", "ThreeWayMergeEvent", "PullEvent",
                                        "RescanEvent"}),
              kinds);
}

TEST_F(SyncerTest, EqualPrioritiesComeOutInTheOrderTheirEventsWereMade)
{
    RescanEvent first(ustring("/first"), false);
    RescanEvent second(ustring("/second"), false);
    // The events are pushed in the opposite order to their construction, which shows that a tie is
    // settled by when an event was made and not by when it was queued.
    for (RescanEvent* event : {&second, &first}) {
        event->SetSession(kSession);
        event->SetPriority(PRIORITY_RESCAN);
        SyncerEventManager::GetInstance()->PushEvent(EventHandle(*event));
    }
    const std::vector<std::string> out = Drain();
    ASSERT_EQ(2u, out.size());
    EXPECT_NE(std::string::npos, out[0].find("/first"));
    EXPECT_NE(std::string::npos, out[1].find("/second"));
}

TEST_F(SyncerTest, StoredFirstPassesComeAfterUrgentEventsAndBeforePulls)
{
    IssueSyncerPullEvent(kSession, 7, false, true);
    IssueSyncerThreeWayMergeEvent(kSession, "/scan", false);
    // The first pass goes to the table and the pull stays in memory: one row and a scan count of
    // 1, while GetSize reports 1 for the pull alone.
    ASSERT_EQ(1u, store_.rows.size());
    EXPECT_EQ(1, Pool()->GetScanCount());
    EXPECT_EQ(1u, Pool()->GetSize());

    // The stored pass is handed out (again and again) while the pull waits.
    EventHandle event;
    ASSERT_TRUE(Pool()->PullEvent(event));
    EXPECT_EQ("ThreeWayMergeEvent", Kind(Text(event)));
    // This reference points into the event that the handle holds, so it must not be read once the
    // next PullEvent has refilled `event`.
    const PObject& content = static_cast<UserEvent*>(event.GetEvent())->GetContent();
    EXPECT_EQ(62, event.GetEvent()->GetPriority());
    EXPECT_TRUE(content["first"].asBool());
    EXPECT_EQ("/scan", std::string(content["path"].asString().c_str()));
    // The entry's sync_mode is true: rebuilt passes carry no merge_mode.
    EXPECT_FALSE(content.hasMember("merge_mode"));
    // Handing out the stored pass took nothing from memory: the pull is still the one event
    // waiting.
    EXPECT_EQ(1u, Pool()->GetSize());

    // A user update comes first.
    IssueSyncerUserUpdateEvent(kSession, PObject());
    ASSERT_TRUE(Pool()->PullEvent(event));
    EXPECT_EQ("UserUpdateEvent", Kind(Text(event)));

    // The final pass retires the row; then the pull comes out.
    EXPECT_TRUE(Pool()->DoneEvent(EventHandle(FollowUp("/scan", true))));
    // The final pass brought the count from 1 to 0 and removed the row, so nothing holds the pull
    // back any longer.
    EXPECT_TRUE(store_.rows.empty());
    EXPECT_EQ(0, Pool()->GetScanCount());
    ASSERT_TRUE(Pool()->PullEvent(event));
    EXPECT_EQ("PullEvent", Kind(Text(event)));
    EXPECT_FALSE(Pool()->PullEvent(event));
}

// Asking again for a path raises ref_cnt in its row instead of adding a second row. Two requests
// make 2; the first final pass leaves the row with 1, the second removes it.
TEST_F(SyncerTest, OnePathAskedTwiceNeedsTwoFinalPasses)
{
    IssueSyncerThreeWayMergeEvent(kSession, "/p", true);
    IssueSyncerThreeWayMergeEvent(kSession, "/p", true);
    ASSERT_EQ(1u, store_.rows.size());
    EXPECT_EQ(2, store_.rows[0].ref_cnt);
    EXPECT_EQ(2, Pool()->GetScanCount());
    Pool()->DoneEvent(EventHandle(FollowUp("/p", true)));
    EXPECT_EQ(1u, store_.rows.size());
    Pool()->DoneEvent(EventHandle(FollowUp("/p", true)));
    EXPECT_TRUE(store_.rows.empty());
    EXPECT_EQ(0, Pool()->GetScanCount());
    // A follow-up that is not final leaves the count alone.
    Pool()->DoneEvent(EventHandle(FollowUp("/p", false)));
    EXPECT_EQ(0, Pool()->GetScanCount());
}

TEST_F(SyncerTest, ACreatedPoolCountsTheStoredPassesWithATokenEach)
{
    // The rows are set before Pool() makes the pool, which reads them then. Their counts, 1 and 2,
    // add up to the 3 expected for both the scan count and the tokens.
    store_.rows = {{1, "/a", 1}, {2, "/b", 2}};
    queue_test::LogCapture log;
    SyncerEventManager::EventPool* pool = Pool();
    EXPECT_EQ(3, pool->GetScanCount());
    EXPECT_EQ(3, queue_test::PendingTokens(*pool));
    EXPECT_EQ(1u, log.Count("Session '11' reload three-way merge scan event count = 3"));

    // sync_mode false: passes rebuilt from the table carry merge_mode.
    Registry::Entry entry;
    // Find fills a copy, so the changed sync_mode takes effect only once Set has written it back.
    // It still reaches the pass pulled below, although the pool was made earlier.
    Registry::getInstance()->Find(kSession, entry);
    entry.sync_mode = false;
    Registry::getInstance()->Set(entry);
    EventHandle event;
    ASSERT_TRUE(pool->PullEvent(event));
    const PObject& content = static_cast<UserEvent*>(event.GetEvent())->GetContent();
    EXPECT_EQ("/a", std::string(content["path"].asString().c_str()));
    EXPECT_TRUE(content["merge_mode"].asBool());
    // One pull used one of the three tokens.
    EXPECT_EQ(2, queue_test::PendingTokens(*pool));
}

// A redone first pass is kept as an event in memory: the size becomes 1 and the table still has
// its single row. It comes out before the stored pass, which shows that memory is looked at first
// here.
TEST_F(SyncerTest, ARedoneFirstPassStaysInMemoryAheadOfStoredOnes)
{
    store_.rows = {{1, "/stored", 1}};
    SyncerEventManager::EventPool* pool = Pool();
    EventHandle redone = SyncerEventManager::EventPool::GenerateThreeWayMergeEvent(kSession, "/redone", false);
    EXPECT_TRUE(pool->RedoEvent(redone));
    EXPECT_EQ(1u, pool->GetSize());
    EXPECT_EQ(1u, store_.rows.size());
    EventHandle event;
    ASSERT_TRUE(pool->PullEvent(event));
    EXPECT_NE(std::string::npos, Text(event).find("/redone"));
    ASSERT_TRUE(pool->PullEvent(event));
    EXPECT_NE(std::string::npos, Text(event).find("/stored"));
}

TEST_F(SyncerTest, ACountThatOutlivedItsRowsFallsBackToZero)
{
    IssueSyncerThreeWayMergeEvent(kSession, "/x", false);
    // The rescan gives the pull something to fall back on when the table turns out to be empty.
    IssueRescanEvent(kSession, "/", true);
    // The pool still counts 1 while the table has no row. The next pull has to notice this, set
    // the count to 0 and go on to the rescan.
    store_.rows.clear();  // e.g. ref_cnt reset behind the pool's back
    EventHandle event;
    ASSERT_TRUE(Pool()->PullEvent(event)) << "the pull must not stall on an empty table";
    EXPECT_EQ("RescanEvent", Kind(Text(event)));
    EXPECT_EQ(0, Pool()->GetScanCount());
    EXPECT_FALSE(Pool()->PullEvent(event));
}

TEST_F(SyncerTest, DatabaseAndRegistryFailuresAreLoggedAndRefused)
{
    queue_test::LogCapture log;
    // The row is there so that the count of 0 below comes from the failing store and not from an
    // empty table.
    store_.rows = {{1, "/a", 1}};
    store_.fail = true;
    SyncerEventManager::EventPool* pool = Pool();
    EXPECT_EQ(0, pool->GetScanCount());
    EXPECT_EQ(1, store_.clears);
    EXPECT_EQ(1u, log.Count("Count three-way merge scan event failed. clear scan_path_table..."));

    IssueSyncerThreeWayMergeEvent(kSession, "/b", false);
    EXPECT_EQ(1u, log.Count("Set three-way merge scan event failed."));
    // A first pass that could not be stored is not counted either.
    EXPECT_EQ(0, pool->GetScanCount());
    // The count is raised by hand, as the failed insert left it at 0, so that the pull has a
    // stored pass to look for and meets the failing read.
    pool->IncScanCount();
    EventHandle event;
    EXPECT_FALSE(pool->PullEvent(event));
    EXPECT_EQ(1u, log.Count("Get three-way merge scan event failed."));
    EXPECT_FALSE(pool->DoneEvent(EventHandle(FollowUp("/b", true))));
    EXPECT_EQ(1u, log.Count("Decrease count or remove three-way merge scan event failed."));
    // The final pass was refused, so the count stays at 1: it drops only when the store has taken
    // the change.
    EXPECT_EQ(1, pool->GetScanCount());

    // Session 999 is not in the registry, and a first pass for it is refused. The message is
    // expected twice over making the pool and pushing together.
    ThreeWayMergeEvent first{ustring("/c")};
    first.SetSession(999);
    first.GetContent()["first"] = true;
    EXPECT_FALSE(SyncerEventManager::GetInstance()->GetEventPool(999)->PushEvent(EventHandle(first)));
    EXPECT_EQ(2u, log.Count("Can not find registry by session 999."));

    // The first call removes the pool that GetEventPool(999) made; the second finds none and logs
    // the one line expected.
    SyncerEventManager::GetInstance()->ClearSessionEventPool(999);
    SyncerEventManager::GetInstance()->ClearSessionEventPool(999);
    EXPECT_EQ(1u, log.Count("Event pool of session '999' is not exist."));
}

}  // namespace
