// The file-event pools seen from their producers and the dispatcher: what a
// push becomes after a pull, which pushes are dropped, the cap and its one
// rescan, readable tokens, the snapshot queue, and that file notices are
// never sent while a pool's lock is held.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "EventManager.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"
#include "support/queue_test_support.h"
#include "utf8_text.h"

namespace {

using queue_test::PendingTokens;

// The session id reappears as '7' in the log lines that the tests look for.
const uint64_t kSession = 7;

std::atomic<int> g_notices{0};
void CountNotice(PendingNotices::Kind, const Event&) { ++g_notices; }

class EventManagerTest : public ::testing::Test {
protected:
    // The sender is replaced before the first push, so no test sends a real notice. The session
    // must be registered as well, because a push for an unregistered one is dropped.
    void SetUp() override
    {
        g_notices = 0;
        PendingNotices::SetSender(&CountNotice);
        entry_ = queue_test::AddSession(kSession, "/home/user/Folder");
    }
    // Both managers and the registry are singletons shared by all tests in the process; whatever
    // stays in them would show up in the next test's counts.
    void TearDown() override
    {
        EventManager::getInstance()->Clear();
        SyncerEventManager::GetInstance()->Clear();
        Registry::getInstance()->Clear();
        PendingNotices::SetSender(nullptr);
    }
    EventManager* manager() { return EventManager::getInstance(); }
    // Makes the pool if the registered session has none yet, so a test may call it before any
    // push. TakeSnapShot() and GetTotalEventCount() of the manager only log that the pool does not
    // exist.
    EventManager::EventPool* pool() { return manager()->GetEventPool(kSession); }

    Registry::Entry entry_;
};

// Returns a raw pointer that the caller wraps in an EventHandle. It fits events built from one
// path; a FileRenameEvent needs two and is set up by hand in the tests.
template <typename T>
T* Make(const std::string& path, int file_type = 0, uint64_t session = kSession)
{
    T* event = new T(ustring(path.c_str()));
    event->SetSession(session);
    event->SetFileType(file_type);
    return event;
}

// The cast is unchecked: the handle must hold a file event, neither nothing nor a user event.
// Tests therefore call it after a successful pull.
FileEvent& File(EventHandle& handle) { return *static_cast<FileEvent*>(handle.GetEvent()); }

std::string PathOf(EventHandle& handle) { return File(handle).GetPath().c_str(); }

// Every field the pool carries through its tree, as text.
std::string Fields(EventHandle& handle)
{
    FileEvent& e = File(handle);
    std::string out = std::string(handle.GetTypeName().c_str()) + " " + e.GetPath().c_str();
    // The type id is compared before the downcast, since only a rename has a destination path.
    if (handle.GetType() == EventSystem::EventTrait<FileRenameEvent>::type_id)
        out += " -> " + std::string(static_cast<FileRenameEvent&>(e).GetToPath().c_str());
    // snprintf() cuts the text at 511 characters, so test values have to stay short or the last
    // fields would drop out of the comparison.
    char buf[512];
    std::snprintf(buf, sizeof(buf),
                  " src=%d type=%d sync=%llu max=%llu mode=%x err=%d size=%llu mtime=%u hash=%s ea=%s/%llu "
                  "unix=%u/%u/%o exec=%u acl=%s/%s share=%d/%s/%s/%s/%s rr=%s",
                  static_cast<int>(e.GetSource()), e.GetFileType(), e.GetSyncId(), e.GetMaxSyncId(), e.GetMode(),
                  e.GetErrorCount(), e.GetFileSize(), e.GetFileMTime(), e.GetFileHash().c_str(), e.GetEaHash().c_str(),
                  e.GetEaSize(), e.GetUnixMode().uid, e.GetUnixMode().gid, e.GetUnixMode().mode, e.GetExecutionBit(),
                  e.GetVantAcl().acl.c_str(), e.GetVantAcl().hash.c_str(), e.GetSharePrivilege().disabled ? 1 : 0,
                  e.GetSharePrivilege().deny_list.c_str(), e.GetSharePrivilege().ro_list.c_str(),
                  e.GetSharePrivilege().rw_list.c_str(), e.GetSharePrivilege().hash.c_str(),
                  e.GetRemoteRename().GetOpt().c_str());
    return out + buf;
}

// Gives neighbouring fields different values, such as 41 and 42 for the two sync ids, so that a
// field lost or swapped on the way through the tree changes the text from Fields().
FileEvent* WithEverything(FileEvent* e)
{
    e->SetSyncId(41);
    e->SetMaxSyncId(42);
    e->SetMode(FileEvent::MODE_FORCE | FileEvent::MODE_MERGEABLE);
    e->SetErrorCount(2);
    // Larger than 4294967295, so a size squeezed into 32 bits anywhere on the way would come out
    // different.
    e->SetFileSize(123456789012ULL);
    e->SetFileMTime(1700000000);
    e->SetFileHash("0123456789abcdef0123456789abcdef");
    e->SetEaHash("eahash");
    e->SetEaSize(99);
    FileEvent::UnixMode mode;
    mode.uid = 501;
    mode.gid = 20;
    mode.mode = 0755;
    e->SetUnixMode(mode);
    e->SetExecutionBit(1);
    FileEvent::VantAcl acl;
    acl.SetAcl("acl-text", "acl-hash");
    e->SetVantAcl(acl);
    FileEvent::SharePrivilege share;
    share.disabled = true;
    share.deny_list = "d";
    share.ro_list = "r";
    share.rw_list = "w";
    share.hash = "h";
    e->SetSharePrivilege(share);
    FileEvent::RemoteRename rename;
    rename.SetOpt("rename-opt");
    e->SetRemoteRename(rename);
    return e;
}

TEST_F(EventManagerTest, APulledEventCarriesEveryFieldOfThePushedOneUnderANewId)
{
    struct Case {
        const char* name;
        FileEvent* event;
        bool server;
    };
    ExpandDeleteEvent* expand = Make<ExpandDeleteEvent>("/gone", 1);
    expand->SetLocalSubDirRescan();
    FileEvent* server_add = WithEverything(Make<FileAddEvent>("/s/add.bin", 0));
    server_add->SetSource(EventBase::SOURCE_SERVER);
    FileRenameEvent* rename = new FileRenameEvent("/old name", "/new name");
    rename->SetSession(kSession);
    rename->SetFileType(0);
    // The events are still raw pointers here; the loop wraps each in a handle just before pushing
    // it.
    const std::vector<Case> cases = {
        {"local add of a file", Make<FileAddEvent>("/a.txt", 0), false},
        {"local modify of a folder with every field", WithEverything(Make<FileModifyEvent>("/dir", 1)), false},
        {"local remove of a link", Make<FileRemoveEvent>("/link", 2), false},
        {"local rename", rename, false},
        {"local expand delete", expand, false},
        {"server add with every field", server_add, true},
        {"server remove", Make<FileRemoveEvent>("/s/rm", 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventHandle pushed(c.event);
        if (c.server)
            manager()->PushServerEvent(pushed);
        else
            manager()->PushLocalEvent(pushed);
        EventHandle pulled;
        ASSERT_TRUE(pool()->PullEvent(pulled));
        // The source of a pulled event is decided by which push method was used. Giving the pushed
        // event that same source makes the comparison below check it on the pulled one.
        File(pushed).SetSource(c.server ? EventBase::SOURCE_SERVER : EventBase::SOURCE_LOCAL);
        EXPECT_EQ(Fields(pushed), Fields(pulled));
        // A pull builds a new event from what the tree kept instead of returning the pushed one,
        // hence equal fields under different ids.
        EXPECT_NE(pushed.GetId(), pulled.GetId());
        EXPECT_EQ(kSession, pulled.GetSession());
        // Finishing the event empties the pool, so the next case's pull cannot pick up this one.
        EXPECT_TRUE(pool()->DoneEvent(pulled));
        EXPECT_TRUE(pool()->IsEmpty());
    }
}

TEST_F(EventManagerTest, PushesThatAreDroppedOrConverted)
{
    const std::string nfd = "/Cafe\xCC\x81/re\xCC\x81sume\xCC\x81.txt";  // e + combining acute
    // Each e followed by the bytes CC 81 becomes the two bytes C3 A9. With three accents the NFC
    // path is three bytes shorter than the NFD one.
    const std::string nfc = "/Caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt";
    struct Case {
        const char* name;
        EventHandle event;
        bool server;
        const char* expect_path;  // null: dropped
        const char* expect_log;
    };
    // The source path is fine and only the destination holds FF, a byte that never occurs in
    // UTF-8. One bad path is enough to drop the whole rename.
    FileRenameEvent* bad_rename = new FileRenameEvent("/ok", "/bad\xFF");
    bad_rename->SetSession(kSession);
    bad_rename->SetFileType(0);
    // The destination is the source plus "2", so the loop can derive the expected NFC destination
    // from expect_path.
    FileRenameEvent* nfd_rename = new FileRenameEvent(nfd.c_str(), (nfd + "2").c_str());
    nfd_rename->SetSession(kSession);
    nfd_rename->SetFileType(0);
    std::vector<Case> cases;
    cases.push_back({"local NFD path is queued as NFC", EventHandle(Make<FileAddEvent>(nfd)), false, nfc.c_str(), ""});
    cases.push_back({"local rename gets NFC on both paths", EventHandle(nfd_rename), false, nfc.c_str(), ""});
    // The same path that a local push converts is refused from the server: there the pool expects
    // NFC already and does not rewrite the name.
    cases.push_back({"server NFD path is dropped", EventHandle(Make<FileAddEvent>(nfd)), true, nullptr,
                     "is not NFC format, drop it."});
    cases.push_back({"server NFC path is queued", EventHandle(Make<FileAddEvent>(nfc)), true, nfc.c_str(), ""});
    // C3 opens a two-byte sequence, but "(" is not a continuation byte, so the text is malformed
    // although it does not end early.
    cases.push_back({"local path that is not UTF-8", EventHandle(Make<FileAddEvent>("/bad\xC3(")), false, nullptr,
                     "File path is not valid, drop it."});
    cases.push_back({"server path that is not UTF-8", EventHandle(Make<FileAddEvent>("/bad\xFF")), true, nullptr,
                     "File path is not valid, drop it."});
    cases.push_back({"rename whose destination is not UTF-8", EventHandle(bad_rename), false, nullptr,
                     "File path is not valid, drop it."});
    cases.push_back({"file type the pull handler could not name", EventHandle(Make<FileAddEvent>("/x", -1)), true,
                     nullptr, "is unknown, drop it."});
    // A handle without an event has to be recognised before its path or session is read. It gets
    // the same message as a handle whose event is not a file event.
    cases.push_back({"empty handle", EventHandle(), false, nullptr, "Event is not valid, drop it."});
    cases.push_back({"user event", EventHandle(new InitEvent()), false, nullptr, "Event is not valid, drop it."});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue_test::LogCapture log;
        if (c.server)
            manager()->PushServerEvent(c.event);
        else
            manager()->PushLocalEvent(c.event);
        EventHandle pulled;
        const bool got = pool()->PullEvent(pulled);
        ASSERT_EQ(c.expect_path != nullptr, got);
        if (got) {
            EXPECT_EQ(c.expect_path, PathOf(pulled));
            if (pulled.GetType() == EventSystem::EventTrait<FileRenameEvent>::type_id) {
                EXPECT_EQ(std::string(c.expect_path) + "2",
                          std::string(static_cast<FileRenameEvent&>(File(pulled)).GetToPath().c_str()));
            }
            pool()->DoneEvent(pulled);
        }
        // Checks that the message appeared, not how often. The whole captured log is printed on
        // failure.
        EXPECT_EQ(1u, log.Count(c.expect_log) > 0 ? 1u : 0u) << log.text();
    }
}

// Session 99 was never added to the registry. The push must be dropped without creating a pool,
// and later calls for that session must cope with its absence.
TEST_F(EventManagerTest, APushForASessionOutsideTheRegistryMakesNoPool)
{
    queue_test::LogCapture log;
    EventHandle event(Make<FileAddEvent>("/a", 0, 99));
    manager()->PushLocalEvent(event);
    EXPECT_EQ(1u, log.Count("Can not find registry by session 99."));
    EXPECT_EQ(0, manager()->GetTotalEventCount(99));
    EXPECT_EQ(1u, log.Count("Event pool of session '99' is not exist."));
    manager()->ClearSessionEventPool(99);
    // The capture counts over its whole lifetime: the first line came from GetTotalEventCount(),
    // the second from ClearSessionEventPool().
    EXPECT_EQ(2u, log.Count("Event pool of session '99' is not exist."));
}

// Unicode's own test data: every line whose NFC and NFD differ.
TEST_F(EventManagerTest, UnicodeNormalizationTestLocalPushesComeOutNfcServerPushesAreDropped)
{
    // popen() succeeds as soon as the shell starts, so a missing bzcat or data file is not noticed
    // here; it shows as a non-zero pclose() after the loop.
    FILE* fp = popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2", "r");
    ASSERT_NE(nullptr, fp);
    // Turns a column of space-separated hex code points into UTF-8: "0065 0301" becomes the bytes
    // 65 CC 81.
    auto utf8 = [](const std::string& field) {
        std::vector<unsigned long> cps;
        std::istringstream in(field);
        std::string hex;
        while (in >> hex)
            cps.push_back(std::strtoul(hex.c_str(), nullptr, 16));
        return testsupport::Utf8FromCodePoints(cps);
    };
    char buf[4096];
    int cases = 0, wrong_local = 0, kept_server = 0;
    while (std::fgets(buf, sizeof(buf), fp)) {
        std::string line(buf);
        // Lines with '#' are comments and those with '@' are part headings; neither holds test
        // data.
        if (line.empty() || line[0] == '#' || line[0] == '@')
            continue;
        std::vector<std::string> fields;
        size_t start = 0, semi;
        // Splits off the first three columns: source, NFC and NFD. For "1E0A;1E0A;0044 0307;..."
        // fields[1] is "1E0A" and fields[2] is "0044 0307".
        while (fields.size() < 3 && (semi = line.find(';', start)) != std::string::npos) {
            fields.push_back(line.substr(start, semi - start));
            start = semi + 1;
        }
        if (fields.size() < 3)
            continue;
        const std::string nfc = "/" + utf8(fields[1]);
        const std::string nfd = "/" + utf8(fields[2]);
        // Where both forms are the same, a push could not show whether the path was converted or
        // dropped for its form.
        if (nfc == nfd)
            continue;
        ++cases;
        EventHandle local(Make<FileModifyEvent>(nfd));
        manager()->PushLocalEvent(local);
        EventHandle pulled;
        if (!pool()->PullEvent(pulled) || PathOf(pulled) != nfc) {
            // Prints the first ten mismatches in full and merely counts the rest, which keeps a
            // broad failure readable; the total is checked at the end.
            if (++wrong_local <= 10)
                ADD_FAILURE() << "local " << line;
        }
        // Finished even when the path was wrong, because the server check below relies on an empty
        // pool.
        if (pulled)
            pool()->DoneEvent(pulled);
        EventHandle server(Make<FileModifyEvent>(nfd));
        manager()->PushServerEvent(server);
        // Any event left here is the server push that should have been dropped. It is cleared so
        // that it does not count against the next line of the data.
        if (manager()->GetTotalEventCount(kSession) != 0) {
            if (++kept_server <= 10)
                ADD_FAILURE() << "server " << line;
            pool()->Clear();
        }
    }
    ASSERT_EQ(0, pclose(fp));
    // Without this, a truncated or empty data file would pass with nothing tested.
    EXPECT_GT(cases, 10000);
    EXPECT_EQ(0, wrong_local);
    EXPECT_EQ(0, kept_server);
}

// Pushes `n` local events on distinct paths.
void Fill(EventManager::EventPool& pool, int n, const std::string& prefix = "/f")
{
    for (int i = 0; i < n; ++i) {
        EventHandle event(Make<FileAddEvent>(prefix + std::to_string(i)));
        // In a helper, ASSERT leaves Fill() and not the calling test, which goes on with a partly
        // filled pool.
        ASSERT_TRUE(pool.PushEvent(event)) << i;
    }
}

// Pulls whatever the syncer pool of the session holds and checks that each event is a rescan of
// the root without merge mode. Pulled events are not handed out again, so a second call counts
// just the rescans queued since the first.
int QueuedRescans()
{
    SyncerEventManager::EventPool* syncer = SyncerEventManager::GetInstance()->GetEventPool(kSession);
    int rescans = 0;
    EventHandle event;
    while (syncer->PullEvent(event)) {
        EXPECT_EQ(EventSystem::EventTrait<RescanEvent>::type_id, event.GetType());
        const PObject& content = static_cast<UserEvent*>(event.GetEvent())->GetContent();
        EXPECT_EQ("/", std::string(content["path"].asString().c_str()));
        EXPECT_FALSE(content["merge_mode"].asBool());
        ++rescans;
    }
    return rescans;
}

TEST_F(EventManagerTest, OverflowDropsLocalEventsAndQueuesOneRescanOnceTheBacklogIs127)
{
    const int limit = 200;
    // A pool of its own with a small cap, not the manager's. The rescan still ends up in the
    // syncer pool of session 7, since the pool was given that session.
    EventManager::EventPool capped(kSession, limit);
    // 199 events; the next push makes 200, which is exactly the cap and is still accepted without
    // raising the overflow flag.
    Fill(capped, limit - 1);
    EventHandle last(Make<FileAddEvent>("/last"));
    EXPECT_TRUE(capped.PushEvent(last));
    EXPECT_FALSE(capped.IsOverflow());

    queue_test::LogCapture log;
    EventHandle refused(Make<FileAddEvent>("/refused"));
    // The pool's own PushEvent() is used here, so the test sets the source itself. It decides the
    // outcome at the cap: local events are refused, server events are not.
    refused.GetEvent()->SetSource(EventBase::SOURCE_LOCAL);
    EXPECT_FALSE(capped.PushEvent(refused));
    EXPECT_FALSE(capped.PushEvent(refused));
    EXPECT_TRUE(capped.IsOverflow());
    EXPECT_EQ(2u, log.Count("Event overflow. Droping this local event and do rescan later."));
    EventHandle server(Make<FileAddEvent>("/from-server"));
    server.GetEvent()->SetSource(EventBase::SOURCE_SERVER);
    // Server events are taken beyond the cap, so the pool now holds 200 + 1 = 201; the two refused
    // pushes added nothing.
    EXPECT_TRUE(capped.PushEvent(server));

    // Done events keep the flag while 128 or more remain.
    int remaining = static_cast<int>(capped.GetSize());
    ASSERT_EQ(limit + 1, remaining);
    // Finishes 201 - 128 = 73 events. At 128 the flag must still be up and no rescan queued; the
    // one after that brings the size to 127 and triggers both.
    while (remaining > 128) {
        EventHandle event;
        ASSERT_TRUE(capped.PullEvent(event));
        capped.DoneEvent(event);
        remaining = static_cast<int>(capped.GetSize());
    }
    EXPECT_TRUE(capped.IsOverflow());
    EXPECT_EQ(0, QueuedRescans());
    EventHandle event;
    ASSERT_TRUE(capped.PullEvent(event));
    capped.DoneEvent(event);
    EXPECT_EQ(127u, capped.GetSize());
    EXPECT_FALSE(capped.IsOverflow());
    EXPECT_EQ(1, QueuedRescans());
    while (capped.PullEvent(event))
        capped.DoneEvent(event);
    // Draining from 127 down to 0 adds no second rescan, because the flag was already lowered.
    EXPECT_EQ(0, QueuedRescans());
}

TEST_F(EventManagerTest, TheCapIs320000PendingEventsOfTheTreeAndTheSnapshotQueue)
{
    EventManager::EventPool* p = pool();
    EventHandle snapshot(Make<FileAddEvent>("/snap"));
    ASSERT_TRUE(manager()->PushSnapShotEvent(snapshot));
    // Folders of 500 files: a flat folder of 320000 names is its own (slow)
    // case of the tree.
    for (uint32_t i = 0; i + 2 < EventManager::kLocalEventLimit; ++i) {
        // i / 500 picks the folder: files 0 to 499 go to /d0, 500 to 999 to /d1, and so on.
        EventHandle event(Make<FileAddEvent>("/d" + std::to_string(i / 500) + "/f" + std::to_string(i)));
        manager()->PushLocalEvent(event);
    }
    // The loop stops two short of the cap with 319998 pushes. The snapshot event counts too, which
    // gives 319999 and leaves room for exactly one more local event.
    EXPECT_EQ(EventManager::kLocalEventLimit - 1, p->GetSize());
    EventHandle accepted(Make<FileAddEvent>("/accepted"));
    manager()->PushLocalEvent(accepted);
    EXPECT_EQ(EventManager::kLocalEventLimit, p->GetSize());
    EXPECT_FALSE(p->IsOverflow());
    EventHandle refused(Make<FileAddEvent>("/refused"));
    manager()->PushLocalEvent(refused);
    EXPECT_EQ(EventManager::kLocalEventLimit, p->GetSize());
    EXPECT_TRUE(p->IsOverflow());
    EventHandle server(Make<FileAddEvent>("/server"));
    manager()->PushServerEvent(server);
    // The server event goes in although the pool is full, giving 320001.
    EXPECT_EQ(EventManager::kLocalEventLimit + 1, p->GetSize());
    // Every tree event has a node of its own (the snapshot is not in the tree).
    EXPECT_EQ(static_cast<int>(EventManager::kLocalEventLimit), manager()->GetSyncingPathCount(kSession));
}

TEST_F(EventManagerTest, TokensAreAHintForTheEventLoop)
{
    EventManager::EventPool* p = pool();
    EventHandle event(Make<FileAddEvent>("/a"));
    manager()->PushLocalEvent(event);
    // One accepted push leaves one token in the pipe.
    EXPECT_EQ(1, PendingTokens(*p));
    p->ProduceReadable();
    p->ProduceReadable();
    EventHandle pulled;
    ASSERT_TRUE(p->PullEvent(pulled));
    // One token from the push and two extra ones make three, of which the successful pull took
    // one. Tokens may thus outnumber the events ready to run.
    EXPECT_EQ(2, PendingTokens(*p));
    // Everything is being processed: nothing is handed out and the pipe is
    // drained, so the loop waits instead of pulling in vain until a change
    // gives a token back.
    EventHandle none;
    EXPECT_FALSE(p->PullEvent(none));
    EXPECT_EQ(0, PendingTokens(*p));
    // A redo gives one back, its pull takes it.
    EXPECT_TRUE(p->RedoEvent(pulled));
    EXPECT_EQ(1, PendingTokens(*p));
    ASSERT_TRUE(p->PullEvent(pulled));
    EXPECT_EQ(0, PendingTokens(*p));
    // A done that empties the tree gives none.
    EXPECT_TRUE(p->DoneEvent(pulled));
    EXPECT_EQ(0, PendingTokens(*p));
    // An event held back by a running one: the pull drains, the done of
    // the running one gives a token back and the held one runs.
    manager()->PushLocalEvent(EventHandle(Make<FileAddEvent>("/d")));
    ASSERT_TRUE(p->PullEvent(pulled));
    EXPECT_EQ("/d", PathOf(pulled));
    manager()->PushLocalEvent(EventHandle(Make<FileAddEvent>("/d/x")));
    // /d/x lies below /d, whose event is still processing, so it is held back although it is
    // queued.
    EXPECT_FALSE(p->PullEvent(none));
    EXPECT_EQ(0, PendingTokens(*p));
    EXPECT_TRUE(p->DoneEvent(pulled));
    EXPECT_EQ(1, PendingTokens(*p));
    ASSERT_TRUE(p->PullEvent(pulled));
    EXPECT_EQ("/d/x", PathOf(pulled));
    EXPECT_TRUE(p->DoneEvent(pulled));
    // A pull on the empty pool takes every token.
    for (int i = 0; i < 300; ++i)
        p->ProduceReadable();
    // One failed pull removes all 300 tokens rather than one, so the event loop is not woken 300
    // times for nothing.
    EXPECT_FALSE(p->PullEvent(none));
    EXPECT_EQ(0, PendingTokens(*p));
}

// The flag is what sends an event to the snapshot queue when it is pushed straight into a pool.
// The manager's PushSnapShotEvent() is given events without it.
EventHandle Snapshot(const std::string& path)
{
    FileEvent* event = Make<FileAddEvent>(path);
    event->SetSnapShot(true);
    return EventHandle(event);
}

TEST_F(EventManagerTest, SnapshotQueueAndPoolModes)
{
    queue_test::LogCapture log;
    // Separate from the manager's pool, so the mode changes below affect nothing but this object.
    EventManager::EventPool p(kSession);
    // One event per path; the second push is still accepted with a token.
    EXPECT_TRUE(p.PushEvent(Snapshot("/s1")));
    // The path is already waiting, so the queue keeps one entry, yet the push reports success and
    // adds a second token.
    EXPECT_TRUE(p.PushEvent(Snapshot("/s1")));
    EXPECT_EQ(1, p.GetSnapShotEventCount());
    EXPECT_EQ(2, PendingTokens(p));
    EXPECT_TRUE(p.PushEvent(Snapshot("/s2")));
    EXPECT_TRUE(p.PushEvent(Snapshot("/s3")));

    // Not accepted outside normal mode.
    p.TakeSnapShot();
    // After TakeSnapShot() the set of snapshot events is closed, so a new path is turned away.
    // Ordinary events are still accepted, as the push of /t shows.
    EXPECT_FALSE(p.PushEvent(Snapshot("/s4")));
    EXPECT_EQ(1u, log.Count("EventPool is not in NORMAL mode, skip this SnapShotEvent"));

    // In modes 0 and 1 only the tree is served.
    EventHandle tree_event(Make<FileModifyEvent>("/t"));
    ASSERT_TRUE(p.PushEvent(tree_event));
    EventHandle pulled;
    ASSERT_TRUE(p.PullEvent(pulled));
    EXPECT_EQ("/t", PathOf(pulled));
    EXPECT_FALSE(File(pulled).IsSnapShot());

    // Snapshot done: wait while a tree event is processing, with the pipe
    // drained; the tree event's done gives a token for the snapshots.
    p.DoneSnapShot();
    EventHandle snap;
    // Three snapshots are waiting, but /t was pulled and not yet finished, so none is handed out.
    EXPECT_FALSE(p.PullEvent(snap));
    EXPECT_EQ(1u, log.Count("In snapshot done mode, wait until all processing events are done"));
    EXPECT_EQ(0, PendingTokens(p));
    p.DoneEvent(pulled);
    EXPECT_EQ(1, PendingTokens(p));
    ASSERT_TRUE(p.PullEvent(snap));
    EXPECT_EQ("/s1", PathOf(snap));
    EXPECT_TRUE(File(snap).IsSnapShot());
    // The head is processing: nothing more until it is done or redone.
    EventHandle next;
    // /s2 and /s3 are waiting, but snapshots are served one at a time and /s1 is still out.
    EXPECT_FALSE(p.PullEvent(next));

    // A redo of another path leaves the queue but still gives a token.
    const int tokens = PendingTokens(p);
    // The handle is a fresh one that was never pulled. The call succeeds, but /s1 stays the
    // processing head, so the pull below still gets nothing.
    EXPECT_TRUE(p.RedoEvent(Snapshot("/s2")));
    EXPECT_EQ(tokens + 1, PendingTokens(p));
    EXPECT_FALSE(p.PullEvent(next));
    // A done of a snapshot event that is not the processing head changes
    // nothing.
    p.DoneEvent(Snapshot("/s3"));
    EXPECT_EQ(1u, log.Count("Can not Done SnapShotEvent"));
    // /s1, /s2 and /s3 are all still there: /s3 is queued, but it is not the head being processed.
    EXPECT_EQ(3, p.GetSnapShotEventCount());
    // Redo of the head puts it back.
    EXPECT_TRUE(p.RedoEvent(snap));
    ASSERT_TRUE(p.PullEvent(snap));
    EXPECT_EQ("/s1", PathOf(snap));
    // Finishing the head is what removes it, which takes the count from 3 to 2.
    p.DoneEvent(snap);
    EXPECT_EQ(1u, log.Count("is DONE"));
    EXPECT_EQ(2, p.GetSnapShotEventCount());

    // A finished ordinary event of a path cancels its waiting snapshot.
    EventHandle ordinary(Make<FileModifyEvent>("/s3"));
    // This event was never pushed; its path alone is matched against the snapshot queue. /s3 goes,
    // and the next pull yields /s2.
    p.DoneEvent(ordinary);
    EXPECT_EQ(1, p.GetSnapShotEventCount());
    ASSERT_TRUE(p.PullEvent(snap));
    EXPECT_EQ("/s2", PathOf(snap));
    p.DoneEvent(snap);
    EXPECT_FALSE(p.HasSnapShotEvent());
    EXPECT_FALSE(p.PullEvent(next));

    // Returns the pool to normal mode, the one in which snapshot pushes are accepted again.
    p.ReleaseSnapShot();
    EXPECT_TRUE(p.PushEvent(Snapshot("/s5")));
    EXPECT_TRUE(p.HasSnapShotEvent());
}

TEST_F(EventManagerTest, SnapshotSwitchesOfTheManager)
{
    queue_test::LogCapture log;
    manager()->TakeSnapShot(kSession);
    EXPECT_FALSE(manager()->HasSnapShotEvent(kSession));
    // One line from TakeSnapShot() and one from HasSnapShotEvent(). Neither creates the pool,
    // although session 7 is registered.
    EXPECT_EQ(2u, log.Count("Event pool of session '7' is not exist."));
    EventHandle snap(Make<FileAddEvent>("/s"));
    // Unlike the two calls before it, this push creates the pool that the following checks look
    // at.
    EXPECT_TRUE(manager()->PushSnapShotEvent(snap));
    EXPECT_TRUE(manager()->HasSnapShotEvent(kSession));
    EXPECT_EQ(1, pool()->GetSnapShotEventCount());
    manager()->TakeSnapShot(kSession);
    EXPECT_EQ(1u, log.Count("Switch event pool 7 to 'taking snapshot mode'"));
    // Through the manager too, the switch to taking mode closes the queue to new snapshot events.
    EXPECT_FALSE(manager()->PushSnapShotEvent(snap));
    manager()->DoneTakeSnapShot(kSession);
    manager()->ReleaseSnapShot(kSession);
    EXPECT_EQ(1u, log.Count("'take snapshot done mode'"));
    EXPECT_EQ(1u, log.Count("'normal mode'"));
}

// The fault to mend: notices went out inside the pools' locks, so a stuck
// desktop application stalled every push. While a notice is being sent,
// another thread must be able to use the same pool and the manager.
TEST_F(EventManagerTest, NoticesAreSentAfterThePoolAndManagerLocksAreLetGo)
{
    // Static so that the sender, a lambda without captures, can reach them. They are reset here
    // because statics keep their values when the test is repeated in one process.
    static std::atomic<int> blocked{0};
    static std::atomic<int> sent{0};
    blocked = 0;
    sent = 0;
    PendingNotices::SetSender([](PendingNotices::Kind, const Event&) {
        // launch::async forces a second thread. A deferred call would not start at all, and
        // wait_for() would report it as not ready.
        auto probe = std::async(std::launch::async, [] {
            EventManager* m = EventManager::getInstance();
            m->GetTotalEventCount(kSession);
            m->GetEventPool(kSession)->GetLocalEventCount();
            EventHandle other(Make<FileAddEvent>("/other-thread"));
            m->GetEventPool(kSession)->PushEvent(other);
        });
        // A lock held by the sending thread would keep the probe from finishing. The 20 s are
        // generous, so a slow machine is not mistaken for a blocked one.
        if (probe.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            ++blocked;
        ++sent;
    });
    EventHandle event(Make<FileAddEvent>("/first"));
    manager()->PushLocalEvent(event);
    EventHandle pulled;
    ASSERT_TRUE(pool()->PullEvent(pulled));
    pool()->DoneEvent(pulled);
    // At least one notice must have gone out; with none, the probe would never have run and a
    // blocked count of 0 would prove nothing.
    EXPECT_GE(sent.load(), 1);
    EXPECT_EQ(0, blocked.load());
    // Leave no probe behind holding a lock.
    PendingNotices::SetSender(&CountNotice);
    // The probes pushed /other-thread into the session's pool, so it is emptied here.
    manager()->Clear();
}

}  // namespace
