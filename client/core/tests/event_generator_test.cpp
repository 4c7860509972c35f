// What each generator queues: kind, source, fields, flags and priority, and
// the paths they refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EventGenerator.h"
#include "EventManager.h"
#include "SyncerEventManager.h"
#include "support/fake_event_store.h"
#include "../../tests/support/queue_test_support.h"

namespace {

// Calls each generator with fixed arguments, pulls the queued event back out of its manager's pool
// and compares it, written as one line of text, with an expected string. File events come from
// EventManager and syncer events from SyncerEventManager. The managers, the registry, the notice
// sender and the session store are shared by the whole process, so SetUp installs what a test
// needs and TearDown clears it again. The table tests rely on each pull emptying the pool before
// the next case runs.
const uint64_t kSession = 5;

void NoNotice(PendingNotices::Kind, const Event&) {}

class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PendingNotices::SetSender(&NoNotice);
        SetSessionEventStore(&store_);
        entry_ = queue_test::AddSession(kSession, "/home/u/g");
        // Nearly every field gets its own value, so one that is dropped or copied to the wrong
        // place shows up in the text. The same record is stored under two paths, one for the
        // download case and one for the server expansion.
        FileAddEvent record;
        record.SetSyncId(70);
        record.SetMaxSyncId(71);
        record.SetFileMTime(1600000000);
        record.SetFileSize(4096);
        record.SetFileHash("hash");
        record.SetEaHash("ea");
        record.SetExecutionBit(1);
        FileEvent::UnixMode mode;
        mode.uid = 1;
        mode.gid = 2;
        // Octal, and printed with %o, so it reads as 640 in the expected text.
        mode.mode = 0640;
        record.SetUnixMode(mode);
        FileEvent::VantAcl acl;
        acl.SetAcl("acl", "aclh");
        record.SetVantAcl(acl);
        FileEvent::SharePrivilege share;
        share.disabled = true;
        share.deny_list = "deny";
        share.ro_list = "ro";
        share.rw_list = "rw";
        share.hash = "sh";
        record.SetSharePrivilege(share);
        store_.records["/known"] = record;
        store_.records["/folder"] = record;
    }
    void TearDown() override
    {
        EventManager::getInstance()->Clear();
        SyncerEventManager::GetInstance()->Clear();
        Registry::getInstance()->Clear();
        // The store is a member of the fixture and is destroyed after TearDown, so the shared
        // pointer to it must be dropped here.
        SetSessionEventStore(nullptr);
        PendingNotices::SetSender(nullptr);
    }

    // The one file event queued, as text; empty when none.
    static std::string PullFile()
    {
        EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(kSession);
        EventHandle event;
        // An empty pool gives an empty string, which no real event can produce, so a generator
        // that queued nothing fails the comparison instead of stopping the test.
        if (!pool->PullEvent(event))
            return "";
        const FileEvent& e = *static_cast<const FileEvent*>(event.GetEvent());
        char buf[256];
        // The mode is printed in hex without a prefix, so 0x4000 reads as mode=4000. The buffer
        // holds 256 bytes and snprintf cuts off longer text, so longer test values need a larger
        // buffer.
        std::snprintf(buf, sizeof(buf), " src=%d type=%d sync=%llu/%llu mode=%x mtime=%u size=%llu hash=%s ea=%s x=%u "
                                        "unix=%u/%u/%o acl=%s/%s share=%d/%s/%s/%s/%s",
                      static_cast<int>(e.GetSource()), e.GetFileType(), e.GetSyncId(), e.GetMaxSyncId(), e.GetMode(),
                      e.GetFileMTime(), e.GetFileSize(), e.GetFileHash().c_str(), e.GetEaHash().c_str(),
                      e.GetExecutionBit(), e.GetUnixMode().uid, e.GetUnixMode().gid, e.GetUnixMode().mode,
                      e.GetVantAcl().acl.c_str(), e.GetVantAcl().hash.c_str(), e.GetSharePrivilege().disabled,
                      e.GetSharePrivilege().deny_list.c_str(), e.GetSharePrivilege().ro_list.c_str(),
                      e.GetSharePrivilege().rw_list.c_str(), e.GetSharePrivilege().hash.c_str());
        pool->DoneEvent(event);
        return std::string(event.GetTypeName().c_str()) + " " + e.GetPath().c_str() + buf;
    }

    static std::string PullSyncer()
    {
        SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(kSession);
        EventHandle event;
        if (!pool->PullEvent(event))
            return "";
        const UserEvent& e = *static_cast<const UserEvent*>(event.GetEvent());
        // Type name, priority, session and content, in that order. The content is compared as
        // text, so the order of its keys and the spacing count as well.
        return std::string(event.GetTypeName().c_str()) + " " + std::to_string(e.GetPriority()) + " s" +
               std::to_string(e.GetSession()) + " " + e.GetContent().toString().c_str();
    }

    FakeEventStore store_;
    Registry::Entry entry_;
};

// New file events are mergeable (mode bit 0x4000).
const char* const kEmpty = " sync=0/0 mode=4000 mtime=0 size=0 hash= ea= x=0 unix=0/0/0 acl=/ share=0////";
// The values of the record from SetUp, except for the mode, which the record never sets. Bit 0x800
// also appears when a download finds no record.
const char* const kKnown =
    " sync=70/71 mode=4800 mtime=1600000000 size=4096 hash=hash ea=ea x=1 unix=1/2/640 acl=acl/aclh "
    "share=1/deny/ro/rw/sh";

TEST_F(GeneratorTest, FileGeneratorsTable)
{
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::string expect;
    };
    // In the results src=1 is the server side and src=2 the local side. The server expansion takes
    // its fields from the stored record but its ids from the arguments, so it shows 3/4 where the
    // plain download of the same record shows 70/71. Both expansions come out as type 1 although
    // the caller passes no type.
    const std::vector<Case> cases = {
        {"server remove", [&] { return PushServerRemoveEvent(entry_, "/r", 0, 8, 9); },
         "FileRemoveEvent /r src=1 type=0 sync=8/9 mode=4000 mtime=0 size=0 hash= ea= x=0 unix=0/0/0 acl=/ share=0////"},
        {"local remove", [&] { return PushLocalRemoveEvent(entry_, "/l", 2); },
         std::string("FileRemoveEvent /l src=2 type=2") + kEmpty},
        {"upload", [&] { return PushUploadEvent(entry_, "/u", 0); },
         std::string("FileModifyEvent /u src=2 type=0") + kEmpty},
        {"download of a known path", [&] { return PushDownloadEvent(entry_, "/known", 0); },
         std::string("FileAddEvent /known src=1 type=0") + kKnown},
        {"expand local delete", [&] { return PushExpandLocalDeleteEvent(entry_, "/gone"); },
         "ExpandDeleteEvent /gone src=2 type=1 sync=0/0 mode=4040 mtime=0 size=0 hash= ea= x=0 unix=0/0/0 acl=/ "
         "share=0////"},
        {"expand server delete keeps the given ids", [&] { return PushExpandServerDeleteEvent(entry_, "/folder", 3, 4); },
         "ExpandDeleteEvent /folder src=1 type=1 sync=3/4 mode=4880 mtime=1600000000 size=4096 hash=hash ea=ea x=1 "
         "unix=1/2/640 acl=acl/aclh share=1/deny/ro/rw/sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.run());
        EXPECT_EQ(c.expect, PullFile());
    }
}

TEST_F(GeneratorTest, AForcedDownloadOfAnUnknownPathCarriesOnlyWhatItWasGiven)
{
    queue_test::LogCapture log;
    // The missing record does not stop the event: it is queued with zero ids and empty hashes, and
    // the log line is the only other trace.
    EXPECT_TRUE(PushDownloadEvent(entry_, "/unknown", 1));
    EXPECT_EQ("FileAddEvent /unknown src=1 type=1 sync=0/0 mode=4800 mtime=0 size=0 hash= ea= x=0 unix=0/0/0 acl=/ "
              "share=0////",
              PullFile());
    EXPECT_EQ(1u, log.Count("force download event (/unknown) missing required info"));
}

TEST_F(GeneratorTest, PushEventTakesTheEntrysSessionAndTheEventsSource)
{
    Registry::Entry other = queue_test::AddSession(6, "/other");
    FileModifyEvent local{ustring("/mine")};
    // Deliberately at odds with the entry passed to PushEvent, which belongs to session 6.
    local.SetSession(kSession);
    local.SetFileType(0);
    EXPECT_EQ(1, PushEvent(other, local));
    FileModifyEvent server{ustring("/theirs")};
    server.SetFileType(0);
    server.SetSource(EventBase::SOURCE_SERVER);
    EXPECT_EQ(0, PushEvent(entry_, server));
    // The event is counted under 6, so the entry's session replaced the 5 set on the event. The
    // next line finds the other event among the server events of 5, so its source was kept.
    EXPECT_EQ(1, EventManager::getInstance()->GetTotalEventCount(6));
    EXPECT_EQ(1, EventManager::getInstance()->GetServerEventCount(kSession));
}

TEST_F(GeneratorTest, SyncerGeneratorsTable)
{
    // These generators return nothing, so the queued event is the only result to check.
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* expect;
    };
    // Declared before the table because its lambda captures it by reference. Its priority of 60
    // differs from the 62 that a first pass gets, so a generator that set its own priority would
    // be noticed.
    ThreeWayMergeEvent follow{ustring("/f")};
    follow.SetPriority(60);
    // Both pull cases pass true as the last argument, yet merge_mode appears only when the third
    // argument asks for a later rescan.
    const std::vector<Case> cases = {
        {"init", [] { IssueSyncerInitEvent(kSession); }, "InitEvent 100 s5 null"},
        {"user update", [] { IssueSyncerUserUpdateEvent(kSession, PObject("info")); },
         "UserUpdateEvent 80 s5 \"info\""},
        {"pull now", [] { IssueSyncerPullEvent(kSession, 7, false, true); },
         R"(PullEvent 40 s5 {"next_sync_id": 7, "rescan_later": 0})"},
        {"pull with a rescan later", [] { IssueSyncerPullEvent(kSession, 7, true, true); },
         R"(PullEvent 40 s5 {"merge_mode": 1, "next_sync_id": 7, "rescan_later": 1})"},
        {"rescan", [] { IssueRescanEvent(kSession, "/dir", true); }, R"(RescanEvent 20 s5 {"merge_mode": 1, "path": "/dir"})"},
        {"expand", [] { IssueExpandEvent(kSession, "/e"); }, R"(ExpandEvent 20 s5 {"path": "/e", "sync_mode": 0})"},
        {"follow-up merge keeps its priority", [&] { PushThreeWayMergeEvent(kSession, follow); },
         R"(ThreeWayMergeEvent 60 s5 {"path": "/f"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_EQ(c.expect, PullSyncer());
    }
}

TEST_F(GeneratorTest, AFirstPassIsStoredWithoutMergeModeUnlessAsked)
{
    IssueSyncerThreeWayMergeEvent(kSession, "/m", false);
    // Checked before the pull, so the row is known to be stored as soon as the event is issued.
    ASSERT_EQ(1u, store_.rows.size());
    // A first pass carries "first": 1, which the follow-up merge in the table above lacks.
    EXPECT_EQ(R"(ThreeWayMergeEvent 62 s5 {"first": 1, "path": "/m"})", PullSyncer());
}

TEST_F(GeneratorTest, PathsThatAreNotUtf8QueueNothing)
{
    queue_test::LogCapture log;
    // The four paths break UTF-8 in different places: 0xFF can never occur in it, 0xC3 needs one
    // more byte, and 0xE2 0x82 is a three-byte character cut short. The last one arrives inside a
    // ready-made event instead of as a plain string.
    IssueRescanEvent(kSession, "/bad\xFF", false);
    IssueExpandEvent(kSession, "/bad\xC3");
    IssueSyncerThreeWayMergeEvent(kSession, "/bad\xE2\x82", true);
    ThreeWayMergeEvent bad{ustring("/bad\xFF")};
    PushThreeWayMergeEvent(kSession, bad);
    // One pull is enough for all four calls, since a single queued event would make the text
    // non-empty.
    EXPECT_EQ("", PullSyncer());
    // A first pass is normally stored as well as queued, so the empty store shows that the path is
    // refused before anything is written.
    EXPECT_TRUE(store_.rows.empty());
    EXPECT_EQ(4u, log.Count("Invalid character in event path"));
}

}  // namespace
