// The notify step of a finished file job: which notice reaches the desktop
// application's listener and which file-status rows are written or removed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FileEvent.h"
#include "FileStatusTracker.h"
#include "UI_IPC.h"
#include "UserEvent.h"
#include "handlers/UINotifyStep.h"
#include "support/fake_event_store.h"
#include "../../tests/support/queue_test_support.h"

namespace {

using namespace UINotify;

// Runs UINotifyStep::Handle on hand-built jobs and compares two outcomes: the notice that a local
// listener receives, and the file-status rows that were set or removed. Rows takes the place of
// the status store and turns each call into a line of text, so one comparison covers both content
// and order. NotifyStepTest::Run fills the job and calls the step, Notice waits for the message
// and flattens it, and TearDown drains the sender before the stores are taken away. The first two
// tests use none of this and check the notice kinds and the status table directly.
class Rows : public FileStatusStore {
public:
    int setFileSyncStat(const FileStatusInfo& info) override
    {
        // Path, file type and sync status, in that order: "set /Users/me/Sync/locked 1 5" is an
        // item of type 1 stored with status 5.
        ops.push_back("set " + std::string(info.path.c_str()) + " " + std::to_string(info.fileType) + " " +
                      std::to_string(info.syncStatus));
        return 0;
    }
    int rmFileStatByPath(const ustring& path) override
    {
        ops.push_back("rm " + std::string(path.c_str()));
        return 0;
    }
    std::vector<std::string> ops;
};

// Session 4 has to match the sess_id that SetUp puts into the job's entry. The source is written
// only for server events, so local cases rely on the source a new event starts with.
EventHandle Make(FileEvent* event, bool server, int file_type = 0)
{
    event->SetSession(4);
    event->SetFileType(file_type);
    if (server)
        event->SetSource(EventBase::SOURCE_SERVER);
    return EventHandle(event);
}

TEST(NotificationKinds, TypesOfEachKindAndSource)
{
    // The unique_ptr members make a Case move-only, so the rows are pushed one by one; an
    // initializer list for the vector would have to copy them.
    struct Case {
        std::unique_ptr<Notification> local, server;
        NotifyType kind;
        int event_type, local_type, server_type;
    };
    EventHandle l = Make(new FileModifyEvent("/p"), false);
    EventHandle s = Make(new FileModifyEvent("/p"), true);
    std::vector<Case> cases;
    cases.push_back({std::unique_ptr<Notification>(new NoopNotification(l, "/w")),
                     std::unique_ptr<Notification>(new NoopNotification(s, "/w")), NOTIFY_NOOP, 0, 0, 0});
    cases.push_back({std::unique_ptr<Notification>(new FilterNotification(l, "/w")),
                     std::unique_ptr<Notification>(new FilterNotification(s, "/w")), NOTIFY_FILTER, 0, 1, 1});
    // Modify, remove and rename are the kinds whose UI type depends on the source: 4 against 2, 5
    // against 3 and 8 against 9. The other kinds give the same number for both.
    cases.push_back({std::unique_ptr<Notification>(new ModifyNotification(l, "/w")),
                     std::unique_ptr<Notification>(new ModifyNotification(s, "/w")), NOTIFY_MODIFY, 3, 4, 2});
    cases.push_back({std::unique_ptr<Notification>(new RemoveNotification(l, "/w")),
                     std::unique_ptr<Notification>(new RemoveNotification(s, "/w")), NOTIFY_REMOVE, 2, 5, 3});
    cases.push_back({std::unique_ptr<Notification>(new RenameNotification(l, "/w")),
                     std::unique_ptr<Notification>(new RenameNotification(s, "/w")), NOTIFY_RENAME, 4, 8, 9});
    cases.push_back({std::unique_ptr<Notification>(new NoAccessNotification(l, "/w")),
                     std::unique_ptr<Notification>(new NoAccessNotification(s, "/w")), NOTIFY_NO_ACCESS, 0, 7, 7});
    cases.push_back({std::unique_ptr<Notification>(new ReadOnlyNotification(l, "/w")),
                     std::unique_ptr<Notification>(new ReadOnlyNotification(s, "/w")), NOTIFY_READ_ONLY, 0, 6, 6});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.kind, c.local->kind);
        EXPECT_EQ(c.event_type, c.local->event_type);
        EXPECT_EQ(c.local_type, c.local->ToUINotificationType());
        EXPECT_EQ(c.server_type, c.server->ToUINotificationType());
        EXPECT_FALSE(c.local->IsServer());
        EXPECT_TRUE(c.server->IsServer());
        EXPECT_EQ("/p", std::string(c.local->path.c_str()));
        EXPECT_EQ("/w", std::string(c.local->watch_root.c_str()));
        EXPECT_EQ(4u, c.local->session_id);
    }
    EXPECT_EQ(NOTIFY_RENAME, RenameNotification::GetTypeTraits());
    // A syncer event gives only its session.
    InitEvent init;
    init.SetSession(9);
    NoopNotification of_init(EventHandle(init), "/w");
    EXPECT_EQ(9u, of_init.session_id);
    EXPECT_TRUE(of_init.path.empty());
}

TEST(NotificationKinds, StatusTable)
{
    // The index is the UI type from the test above. Filter (1) gives 3, read-only (6) gives 4 and
    // no access (7) gives 5. Both modify types and both rename types give 1, both remove types
    // give 0.
    const int expected[] = {1, 3, 1, 0, 1, 0, 4, 5, 1, 1, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], UINotifyStep::StatusOf(i)) << i;
}

// The step reaches the stores through global setters. SetUp installs the fixture's own, and
// TearDown has to clear them before rows_ and events_ are destroyed, or the globals would point at
// dead objects.
class NotifyStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings loaded next name this port, so the listener must already have one;
        // otherwise SetUp stops here.
        ASSERT_GT(listener_.port(), 0);
        queue_test::LoadSettings("ui_port=" + std::to_string(listener_.port()) + "\n");
        SetFileStatusStore(&rows_);
        SetSessionEventStore(&events_);
        job_.entry.sess_id = 4;
        job_.entry.local_path = "/Users/me/Sync";
    }
    void TearDown() override
    {
        // Nothing of this case may reach the next one's listener.
        EXPECT_TRUE(UI_IPC::Drain(30000));
        SetFileStatusStore(nullptr);
        SetSessionEventStore(nullptr);
    }
    // Takes ownership of the notification through owned_, because the job keeps only a raw
    // pointer. A second Run in one test therefore frees the first notification, after the step has
    // returned from using it.
    void Run(Notification* notification, EventHandle event, const std::string& path)
    {
        owned_.reset(notification);
        job_.notification = notification;
        job_.event = event;
        job_.path = path.c_str();
        job_.full_path = job_.entry.local_path + job_.path;
        EXPECT_EQ(0, UINotifyStep::Handle(notifier_, job_));
    }
    // The notice received, in a short text form.
    std::string Notice()
    {
        // No message within the wait gives an empty string, so the caller's comparison fails with
        // a readable text instead of indexing an empty vector.
        std::vector<PObject> got = listener_.WaitFor(1);
        if (got.empty())
            return "";
        const PObject& m = got[0];
        return std::string(m["notify"].asString().c_str()) + " " + m["path"].asString().c_str() + " opt=" +
               m["opt"].asString().c_str() + " type=" + std::to_string(m["event_type"].asInt32()) +
               " server=" + std::to_string(m["is_server"].asBool() ? 1 : 0) +
               " dir=" + std::to_string(m["is_dir"].asBool() ? 1 : 0);
    }

    // The log is set up before the listener's thread starts.
    queue_test::LogCapture log_;
    queue_test::NoticeListener listener_;
    Rows rows_;
    FakeEventStore events_;
    DeskTopAppUINotifier notifier_;
    UINotifyStep::Job job_;
    std::unique_ptr<Notification> owned_;
};

TEST_F(NotifyStepTest, AJobThatWillBeRedoneTellsNothing)
{
    // Run leaves error_action alone, so it can be set beforehand; the other tests keep its initial
    // value.
    job_.error_action = 2;
    EventHandle event = Make(new FileModifyEvent("/a"), false);
    Run(new ModifyNotification(event, "/Users/me/Sync"), event, "/a");
    // Silence can be judged only after the sender has emptied its queue. Without the drain, a
    // notice still on its way would be missed and the test would pass.
    EXPECT_TRUE(UI_IPC::Drain(30000));
    EXPECT_TRUE(listener_.Messages().empty());
    EXPECT_TRUE(rows_.ops.empty());
}

TEST_F(NotifyStepTest, AFinishedUploadIsARecentFileAndItsRowGoes)
{
    EventHandle event = Make(new FileModifyEvent("/a.txt"), false);
    Run(new ModifyNotification(event, "/Users/me/Sync"), event, "/a.txt");
    EXPECT_EQ("recent_file /a.txt opt= type=3 server=0 dir=0", Notice());
    // A local modify has UI type 4, and StatusOf(4) is 1. That status is not stored: the row of
    // the path is removed instead.
    EXPECT_EQ(std::vector<std::string>{"rm /Users/me/Sync/a.txt"}, rows_.ops);
}

TEST_F(NotifyStepTest, ARenameReportsBothNamesAndRemovesTheNewNamesRow)
{
    EventHandle event = Make(new FileRenameEvent("/old", "/new"), true);
    // The job's path is the old name while the expected row is that of "/new", so the row's path
    // cannot come from full_path here.
    Run(new RenameNotification(event, "/Users/me/Sync"), event, "/old");
    EXPECT_EQ("recent_file /old opt=/new type=4 server=1 dir=0", Notice());
    EXPECT_EQ(std::vector<std::string>{"rm /Users/me/Sync/new"}, rows_.ops);
}

TEST_F(NotifyStepTest, AReadOnlyTargetIsStoredWithStatus4)
{
    EventHandle event = Make(new FileModifyEvent("/ro"), false);
    Run(new ReadOnlyNotification(event, "/Users/me/Sync"), event, "/ro");
    EXPECT_EQ("readonly_file /ro opt= type=0 server=0 dir=0", Notice());
    EXPECT_EQ(std::vector<std::string>{"set /Users/me/Sync/ro 0 4"}, rows_.ops);
}

TEST_F(NotifyStepTest, NoAccessToAFolderMarksItAndTheItemsHeldBackBelowIt)
{
    SessionEventStore::FilteredItem one, two, elsewhere, other_type;
    one.path = "/locked/one";
    two.path = "/locked/sub";
    two.file_type = 1;
    elsewhere.path = "/lockedness";
    other_type.path = "/locked/filtered";
    // Only the first two items qualify. "/lockedness" shares the letters but does not lie below
    // "/locked/", and the last item is entered with 2 where the others have 1.
    events_.filtered = {{1, one}, {1, two}, {1, elsewhere}, {2, other_type}};
    EventHandle event = Make(new FileAddEvent("/locked"), true, 1);
    Run(new NoAccessNotification(event, "/Users/me/Sync"), event, "/locked");
    EXPECT_EQ("no_perm_file /locked opt= type=0 server=1 dir=1", Notice());
    // The folder's row comes first, then the items. Each keeps its own file type, 0 for "one" and
    // 1 for "sub", while the 5 comes from no access (UI type 7).
    EXPECT_EQ((std::vector<std::string>{"set /Users/me/Sync/locked 1 5", "set /Users/me/Sync/locked/one 0 5",
                                        "set /Users/me/Sync/locked/sub 1 5"}),
              rows_.ops);

    // When the held-back items cannot be read, the folder's row still goes in.
    rows_.ops.clear();
    events_.fail = true;
    Run(new NoAccessNotification(event, "/Users/me/Sync"), event, "/locked");
    EXPECT_EQ(std::vector<std::string>{"set /Users/me/Sync/locked 1 5"}, rows_.ops);
    // The log covers both runs, so a count of 1 also shows that the first, successful read logged
    // no failure.
    EXPECT_EQ(1u, log_.Count("failed to dump server event for session '4'. path [/locked]..."));
}

// The path had a syncing notice when it was queued: a job that ends with
// nothing to tell (failed, refused, not carried out) still ends it.
TEST_F(NotifyStepTest, AFinishedJobWithoutNotificationIsANoopFileAndItsRowGoes)
{
    EventHandle event = Make(new FileRemoveEvent("/quiet"), true, 1);
    // With no notification to read from, source and file type come from the event: server=1 and
    // dir=1, with event type 0 as for a no-op.
    Run(nullptr, event, "/quiet");
    EXPECT_EQ("noop_file /quiet opt= type=0 server=1 dir=1", Notice());
    EXPECT_EQ(std::vector<std::string>{"rm /Users/me/Sync/quiet"}, rows_.ops);
}

TEST_F(NotifyStepTest, AJobOfNoFileEventWithoutNotificationSendsNothing)
{
    InitEvent init;
    init.SetSession(4);
    Run(nullptr, EventHandle(init), "");
    EXPECT_TRUE(UI_IPC::Drain(30000));
    EXPECT_TRUE(listener_.Messages().empty());
    EXPECT_TRUE(rows_.ops.empty());
}

TEST_F(NotifyStepTest, NoopAndFilterAreNoopFiles)
{
    EventHandle event = Make(new FileAddEvent("/same"), true);
    Run(new FilterNotification(event, "/Users/me/Sync"), event, "/same");
    EXPECT_EQ("noop_file /same opt= type=0 server=1 dir=0", Notice());
    // Status 3 is not stored: the row is removed.
    EXPECT_EQ(std::vector<std::string>{"rm /Users/me/Sync/same"}, rows_.ops);
}

}  // namespace
