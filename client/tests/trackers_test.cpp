// The two observers every pool attaches: the file-status tracker (syncing
// rows, notices and counts) and the working tracker (aborts of superseded
// jobs), driven through real pushes into the event manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventManager.h"
#include "SyncerEventManager.h"
#include "support/queue_test_support.h"

namespace {

// Drives both trackers by pushing events into the process-wide event manager and comparing what
// comes out as text. A push reaches the file-status tracker, which writes rows to the fixture's
// store and sends notices to a recording function, so a test reads expected strings in order. The
// working tracker is tested on a tree of its own, with a recorder in place of the scheduler. Event
// manager, registry, notice sender and notice list are shared by the tests, so the fixture sets
// them up and clears them around each one.
const uint64_t kSession = 3;
const char* const kRoot = "/Users/me/Documents";

// Rows written and removed, as text.
class RecordingStore : public FileStatusStore {
public:
    int setFileSyncStat(const FileStatusInfo& info) override
    {
        // Recorded before the result is chosen, so a call made to fail still appears in `ops`. The
        // two numbers are file type and sync status: "set /Users/me/Documents/a/b.txt 0 2".
        ops.push_back("set " + std::string(info.path.c_str()) + " " + std::to_string(info.fileType) + " " +
                      std::to_string(info.syncStatus));
        return fail ? -1 : 0;
    }
    int rmFileStatByPath(const ustring& path) override
    {
        ops.push_back("rm " + std::string(path.c_str()));
        return fail ? -1 : 0;
    }
    std::vector<std::string> ops;
    bool fail = false;
};

// Guards `g_notices`, because a notice is recorded on whichever thread pushes. Tests that push
// from their own thread read the list without it.
std::mutex g_mutex;
std::vector<std::string> g_notices;
void RecordNotice(PendingNotices::Kind kind, const Event& event)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Any kind other than SYNCING reads as "noop". The opt part is left out when empty, so of the
    // events here only the rename shows one, its destination.
    g_notices.push_back(std::string(kind == PendingNotices::SYNCING ? "syncing " : "noop ") + event.path.c_str() +
                        " kind=" + std::to_string(event.kind) + " dir=" + std::to_string(event.file_type) +
                        " server=" + std::to_string(event.IsServer() ? 1 : 0) +
                        (event.opt.empty() ? "" : " opt=" + std::string(event.opt.c_str())));
}

// Records each abort as session, path and reason, for example "3 /a/b.txt 1".
class Aborts : public WorkerAborter {
public:
    void AbortWorker(uint64_t session, const ustring& path, int reason) override
    {
        calls.push_back(std::to_string(session) + " " + path.c_str() + " " + std::to_string(reason));
    }
    std::vector<std::string> calls;
};

class TrackersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notices.clear();
        PendingNotices::SetSender(&RecordNotice);
        SetFileStatusStore(&store_);
        queue_test::AddSession(kSession, kRoot);
    }
    void TearDown() override
    {
        // The manager singletons outlive the test, so queued events and counts are dropped here.
        // The store pointer must be withdrawn too, since `store_` dies with the fixture.
        EventManager::getInstance()->Clear();
        SyncerEventManager::GetInstance()->Clear();
        Registry::getInstance()->Clear();
        SetFileStatusStore(nullptr);
        PendingNotices::SetSender(nullptr);
    }
    // Overwrites the event's session with `kSession`, so an event for another session has to be
    // pushed by hand. Callers pass a new event and do not delete it; the handle takes the raw
    // pointer.
    static void Push(FileEvent* event, bool server = false)
    {
        event->SetSession(kSession);
        // A negative type means none was set and becomes 0. Tests that want a folder set 1 before
        // calling.
        if (event->GetFileType() < 0)
            event->SetFileType(0);
        EventHandle handle(event);
        if (server)
            EventManager::getInstance()->PushServerEvent(handle);
        else
            EventManager::getInstance()->PushLocalEvent(handle);
    }
    static EventManager::EventPool* Pool() { return EventManager::getInstance()->GetEventPool(kSession); }
    static int Count() { return EventManager::getInstance()->GetSyncingPathCount(kSession); }

    RecordingStore store_;
};

TEST_F(TrackersTest, AFirstEventOfAPathMarksItSyncingOnce)
{
    Push(new FileAddEvent("/a/b.txt"));
    EXPECT_EQ(std::vector<std::string>{"set /Users/me/Documents/a/b.txt 0 2"}, store_.ops);
    EXPECT_EQ(std::vector<std::string>{"syncing /a/b.txt kind=1 dir=0 server=0"}, g_notices);
    EXPECT_EQ(1, Count());

    Push(new FileModifyEvent("/a/b.txt"));
    EXPECT_EQ(1u, store_.ops.size());
    EXPECT_EQ(1u, g_notices.size());
    EXPECT_EQ(1, Count());

    // The done that empties the node lowers the count and leaves the row to
    // the job's own status update.
    EventHandle pulled;
    // Drains whatever the pool hands out, without assuming whether the add and the modify come as
    // one job or two.
    while (Pool()->PullEvent(pulled))
        Pool()->DoneEvent(pulled);
    EXPECT_EQ(0, Count());
    EXPECT_EQ(1u, store_.ops.size());
}

// The pushing thread sends the syncing notice after it let go of the pool,
// so a worker may finish the path first; the end of its work waits for the
// start to be out, and a wait for another path does not.
TEST_F(TrackersTest, TheEndOfAPathsWorkWaitsForItsSyncingNoticeToBeSent)
{
    // Static, so that the sender lambda below can use it without a capture and still convert to a
    // plain function pointer. Being static it is initialised only once, hence the separate reset
    // for a repeated run.
    static std::atomic<bool> release{false};
    release = false;
    PendingNotices::SetSender([](PendingNotices::Kind kind, const Event& event) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RecordNotice(kind, event);
    });
    std::thread pusher([] { Push(new FileAddEvent("/slow.txt")); });
    // Queued (the pool has the event) but not yet sent.
    while (EventManager::getInstance()->GetSyncingPathCount(kSession) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A timeout of 0 does not wait at all: another path, or the same path in another session, must
    // be reported as sent while this notice is still held back.
    EXPECT_TRUE(PendingNotices::AwaitSyncingSent(kSession, "/other.txt", 0));
    EXPECT_TRUE(PendingNotices::AwaitSyncingSent(kSession + 1, "/slow.txt", 0));
    EXPECT_FALSE(PendingNotices::AwaitSyncingSent(kSession, "/slow.txt", 50)) << "still being sent";
    // Releases the sender from a third thread, since this one is about to block in
    // AwaitSyncingSent.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    EXPECT_TRUE(PendingNotices::AwaitSyncingSent(kSession, "/slow.txt"));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EXPECT_EQ(std::vector<std::string>{"syncing /slow.txt kind=1 dir=0 server=0"}, g_notices);
    }
    releaser.join();
    pusher.join();
}

TEST_F(TrackersTest, NoticesOfEachKindAndSource)
{
    FileEvent* folder = new FileModifyEvent("/dir");
    folder->SetFileType(1);
    Push(folder, true);
    Push(new FileRemoveEvent("/gone"), true);
    // An expand-delete is announced with kind=1, the same number as an add.
    FileEvent* expand = new ExpandDeleteEvent("/exp");
    expand->SetFileType(1);
    Push(expand);
    EXPECT_EQ((std::vector<std::string>{"syncing /dir kind=3 dir=1 server=1", "syncing /gone kind=2 dir=0 server=1",
                                        "syncing /exp kind=1 dir=1 server=0"}),
              g_notices);
}

TEST_F(TrackersTest, ARenameSourceGetsTheNoticeItsDestinationTheRow)
{
    Push(new FileRenameEvent("/old.txt", "/new.txt"));
    EXPECT_EQ(std::vector<std::string>{"set /Users/me/Documents/new.txt 0 2"}, store_.ops);
    EXPECT_EQ(std::vector<std::string>{"syncing /old.txt kind=4 dir=0 server=0 opt=/new.txt"}, g_notices);
    // Source and destination both count as syncing, although there is one row and one notice.
    EXPECT_EQ(2, Count());
}

TEST_F(TrackersTest, TheRootIsTheSessionFolderItselfExceptWhenCleanedUp)
{
    FileEvent* root = new FileModifyEvent("/");
    root->SetFileType(1);
    Push(root);
    EXPECT_EQ(std::vector<std::string>{"set /Users/me/Documents 1 2"}, store_.ops);

    LFEvent::Event cleaned(LFEvent::Event::Modify, LFEvent::Event::Local);
    cleaned.SetPath("/");
    cleaned.SetSessionId(kSession);
    // Called on the tracker directly, bypassing the pool. Here the path "/" is appended to the
    // root as it stands, which gives the trailing slash that the pushed event's row does not have.
    EventManager::getInstance()->GetFileStatusTracker().MarkPathRemoved(ustring(kRoot), cleaned);
    EXPECT_EQ("rm /Users/me/Documents/", store_.ops.back());
}

TEST_F(TrackersTest, ACleanUpRemovesRowsAndSendsNoopNotices)
{
    Push(new FileAddEvent("/d/one"));
    Push(new FileAddEvent("/d/two"));
    ASSERT_EQ(2, Count());
    // Forgets the output of the two adds, so the lists below hold only what the removal causes.
    store_.ops.clear();
    g_notices.clear();
    // A local removal of the folder drops the waiting events below it.
    FileEvent* remove = new FileRemoveEvent("/d");
    remove->SetFileType(1);
    Push(remove);
    // The tree cleans the subtree up before it files the removal.
    EXPECT_EQ((std::vector<std::string>{"rm /Users/me/Documents/d/one", "rm /Users/me/Documents/d/two",
                                        "set /Users/me/Documents/d 1 2"}),
              store_.ops);
    EXPECT_EQ((std::vector<std::string>{"noop /d/one kind=1 dir=0 server=0", "noop /d/two kind=1 dir=0 server=0",
                                        "syncing /d kind=2 dir=1 server=0"}),
              g_notices);
    // Two paths cleaned up and one filed: 2 - 2 + 1 = 1.
    EXPECT_EQ(1, Count());
}

TEST_F(TrackersTest, CountsAndFailuresAreKeptPerSession)
{
    FileStatusTracker& tracker = EventManager::getInstance()->GetFileStatusTracker();
    EXPECT_EQ(0, tracker.GetSyncCount(12345));
    queue_test::AddSession(4, "/other");
    store_.fail = true;
    queue_test::LogCapture log;
    Push(new FileAddEvent("/x"));
    FileEvent* other = new FileAddEvent("/y");
    // Built by hand because `Push` would assign session 3.
    other->SetSession(4);
    other->SetFileType(0);
    EventHandle handle(other);
    EventManager::getInstance()->PushLocalEvent(handle);
    // A failed row is logged and the count still moves.
    EXPECT_EQ(2u, log.Count("Failed to set syncing event into FStatDB at path"));
    EXPECT_EQ(1, tracker.GetSyncCount(kSession));
    EXPECT_EQ(1, tracker.GetSyncCount(4));
    tracker.ClearSyncCounter(4);
    EXPECT_EQ(0, tracker.GetSyncCount(4));
    EXPECT_EQ(1, tracker.GetSyncCount(kSession));
    // Clearing session 0 resets session 3's count as well, whereas clearing session 4 above left
    // it at 1.
    tracker.ClearSyncCounter(0);
    EXPECT_EQ(0, tracker.GetSyncCount(kSession));

    // A tree of a session the Registry does not know changes no count.
    LFEvent::EventTree stray(777);
    stray.AddObserver(&tracker);
    LFEvent::Event event(LFEvent::Event::Create, LFEvent::Event::Local);
    event.SetPath("/z");
    event.SetFileType(LFEvent::Event::File);
    stray.Push(event);
    EXPECT_EQ(0, tracker.GetSyncCount(777));
    EXPECT_EQ(1u, log.Count("Can not find registry by session 777."));
}

TEST_F(TrackersTest, AnAbortedJobAbortsItsWorkerOnceAScheduleIsSet)
{
    WorkingTracker tracker;
    LFEvent::EventTree tree(kSession);
    tree.AddObserver(&tracker);
    Aborts aborts;
    // Popping the upload makes it a job in progress; removing its parent folder "/a" then
    // supersedes it, which is what triggers the abort. A failed ASSERT leaves only this lambda,
    // not the test.
    auto run = [&](const std::string& file) {
        LFEvent::Event upload(LFEvent::Event::Modify, LFEvent::Event::Local);
        upload.SetPath(file);
        upload.SetFileType(LFEvent::Event::File);
        tree.Push(upload);
        LFEvent::Event popped(LFEvent::Event::Empty, LFEvent::Event::UnknownSource);
        ASSERT_TRUE(tree.Pop(popped));
        LFEvent::Event remove(LFEvent::Event::Remove, LFEvent::Event::Local);
        remove.SetPath("/a");
        remove.SetFileType(LFEvent::Event::Dir);
        tree.Push(remove);
    };
    queue_test::LogCapture log;
    // Without a scheduler the abort is only logged.
    run("/a/b.txt");
    EXPECT_EQ(1u, log.Count("Abort worker on session 3, path '/a/b.txt'."));
    // Drops what the first run left, so the second starts from an empty tree.
    tree.Clear();
    tracker.SetEventScheduler(&aborts);
    run("/a/b.txt");
    // One call after two runs, because the first had no scheduler to tell.
    EXPECT_EQ(std::vector<std::string>{"3 /a/b.txt 1"}, aborts.calls);
    EXPECT_GT(log.Count("Receive notification: "), 2u);
}

TEST(WorkingTrackerDeathTest, ANullSchedulerEndsTheProcess)
{
    WorkingTracker tracker;
    // The statement runs in a child process, so the test itself survives; the empty pattern
    // accepts any error output.
    EXPECT_DEATH(tracker.SetEventScheduler(nullptr), "");
}

}  // namespace
