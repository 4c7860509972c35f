// Notifications as the desktop application's listener receives them: every
// kind with exactly its keys, in the order sent, a listener that is not
// there, and one that never reads (no engine thread waits on it for long).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "EventManager.h"
#include "SyncerEventManager.h"
#include "UI_IPC.h"
#include "../../tests/support/queue_test_support.h"

namespace {

using queue_test::NoticeListener;

std::set<std::string> Keys(const PObject& message)
{
    std::set<std::string> keys;
    for (const auto& member : message.asMap())
        keys.insert(member.first.c_str());
    return keys;
}

const std::set<std::string> kFileKeys = {"notify", "session_id", "path", "opt", "is_dir", "event_type", "is_server",
                                         "report_time"};

Event Sample()
{
    Event event;
    event.kind = Event::KIND_RENAME;
    event.file_type = 1;
    event.flags = Event::kFlagServer;
    event.path = "/old";
    event.opt = "/new";
    event.session_id = 12;
    return event;
}

TEST(UIIPCTest, EveryKindArrivesWithExactlyItsKeys)
{
    NoticeListener listener;
    ASSERT_GT(listener.port(), 0);
    queue_test::LoadSettings("ui_port=" + std::to_string(listener.port()) + "\n");
    const Event event = Sample();
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    EXPECT_EQ(0, UI_IPC::ReportFileSyncingEventToUI(event));
    EXPECT_EQ(0, UI_IPC::ReportFileEventToUI(event));
    EXPECT_EQ(0, UI_IPC::ReportNoopFileEventToUI(event));
    EXPECT_EQ(0, UI_IPC::ReportFileROToUI(event));
    EXPECT_EQ(0, UI_IPC::ReportFileNoPermToUI(event));
    EXPECT_EQ(0, UI_IPC::ReportFileLockedEventToUI(event, -26));
    EXPECT_EQ(0, UI_IPC::ReportSessionErrorToUI(5, 12, -40));
    EXPECT_EQ(0, UI_IPC::ReportConnectionErrorToUI(5, 0, -41));
    const std::vector<PObject> got = listener.WaitFor(8);
    ASSERT_EQ(8u, got.size());

    const char* file_kinds[] = {"syncing_file", "recent_file", "noop_file", "readonly_file", "no_perm_file"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(file_kinds[i]);
        const PObject& m = got[i];
        EXPECT_EQ(kFileKeys, Keys(m));
        EXPECT_EQ(file_kinds[i], std::string(m["notify"].asString().c_str()));
        EXPECT_EQ(12u, m["session_id"].asUInt64());
        EXPECT_EQ("/old", std::string(m["path"].asString().c_str()));
        EXPECT_EQ("/new", std::string(m["opt"].asString().c_str()));
        EXPECT_TRUE(m["is_dir"].asBool());
        EXPECT_EQ(4, m["event_type"].asInt32());
        EXPECT_TRUE(m["is_server"].asBool());
        EXPECT_GE(m["report_time"].asUInt32(), before);
        EXPECT_LE(m["report_time"].asUInt32(), static_cast<uint32_t>(time(nullptr)));
    }
    std::set<std::string> locked_keys = kFileKeys;
    locked_keys.insert("error");
    EXPECT_EQ(locked_keys, Keys(got[5]));
    EXPECT_EQ("locked_file", std::string(got[5]["notify"].asString().c_str()));
    EXPECT_EQ((std::set<std::string>{"reason", "code"}), Keys(got[5]["error"]));
    EXPECT_EQ("file locked", std::string(got[5]["error"]["reason"].asString().c_str()));
    EXPECT_EQ(-26, got[5]["error"]["code"].asInt32());

    EXPECT_EQ((std::set<std::string>{"notify", "session_id", "error_type", "sess_id", "conn_id"}), Keys(got[6]));
    EXPECT_EQ("error", std::string(got[6]["notify"].asString().c_str()));
    EXPECT_EQ(12u, got[6]["session_id"].asUInt64());
    EXPECT_EQ(-40, got[6]["error_type"].asInt32());
    EXPECT_EQ(12u, got[6]["sess_id"].asUInt64());
    EXPECT_EQ(5u, got[6]["conn_id"].asUInt64());

    EXPECT_EQ((std::set<std::string>{"notify", "connection_id", "error_type", "sess_id", "conn_id"}), Keys(got[7]));
    EXPECT_EQ(5u, got[7]["connection_id"].asUInt64());
    EXPECT_EQ(-41, got[7]["error_type"].asInt32());
    EXPECT_EQ(0u, got[7]["sess_id"].asUInt64());
    EXPECT_EQ(5u, got[7]["conn_id"].asUInt64());
}

TEST(UIIPCTest, NoListenerLogsTwoLinesAndTheEngineCarriesOn)
{
    queue_test::LogCapture log;
    const int port = queue_test::ClosedPort();
    queue_test::LoadSettings("ui_port=" + std::to_string(port) + "\n");
    EXPECT_EQ(0, UI_IPC::ReportFileEventToUI(Sample()));
    EXPECT_TRUE(UI_IPC::Drain(30000));
    EXPECT_EQ(1u, log.Count("failed to connect to local port " + std::to_string(port)));
    EXPECT_EQ(1u, log.Count("is not sent"));
    EXPECT_EQ(-1, UI_IPC::SendNow(PObject("x")));
}

// A desktop application that accepts nothing: connections queue in the
// backlog and nobody reads. No engine thread waits on it for long: a notice
// is queued at once, a caller finding the queue full gives up at its abort
// flag, a pool hands out work while a push waits for room, and the stop
// gives up within its limit. (Last in this file: the stop closes the queue
// for good.)
TEST(UIIPCTest, AStuckListenerHoldsNoEngineThread)
{
    queue_test::LogCapture log;
    IPCListener stuck;
    const int port = stuck.prepare(0);
    ASSERT_GT(port, 0);
    queue_test::LoadSettings("ui_port=" + std::to_string(port) + "\n");
    UI_IPC::SetQueueLimit(1);

    // The first waits in the sending thread for the listener to take it,
    // the second for the first: the queue is full.
    EXPECT_EQ(0, UI_IPC::ReportFileEventToUI(Sample()));
    EXPECT_EQ(0, UI_IPC::ReportFileEventToUI(Sample()));
    int abort = 1;
    EXPECT_EQ(-1, UI_IPC::ReportFileEventToUI(Sample(), &abort));
    EXPECT_EQ(1u, log.Count("the notification queue is full: message ("));

    // A push whose "syncing_file" notice waits for room must not keep the
    // pool from another thread.
    const uint64_t session = 21;
    queue_test::AddSession(session, "/home/u/s");
    std::atomic<bool> pushed{false};
    std::thread pusher([&] {
        FileAddEvent* event = new FileAddEvent("/slow");
        event->SetSession(session);
        event->SetFileType(0);
        EventManager::getInstance()->PushLocalEvent(EventHandle(event));
        pushed = true;
    });
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(session);
    EventHandle pulled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pool->PullEvent(pulled) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(static_cast<bool>(pulled));
    EXPECT_FALSE(pushed.load());
    EXPECT_TRUE(pool->DoneEvent(pulled));

    // The stop ends the send in progress and drops the rest; later notices
    // are dropped at once, the waiting push's among them.
    EXPECT_FALSE(UI_IPC::Drain(100));
    EXPECT_EQ(1u, log.Count("not sent: the desktop application did not take them in time"));
    pusher.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(-1, UI_IPC::SendMessage(PObject("x")));
    EXPECT_EQ(1u, log.Count("the engine is stopping: message (\"x\") is not sent"));
    EventManager::getInstance()->Clear();
    SyncerEventManager::GetInstance()->Clear();
    Registry::getInstance()->Clear();
}

}  // namespace
