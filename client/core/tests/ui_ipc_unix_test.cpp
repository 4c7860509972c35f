// With "ui_socket_path" set, notifications go to that unix socket and
// "ui_port" is not used. (A program of its own: the setting cannot be
// cleared again once loaded.)
#include <gtest/gtest.h>

#include "UI_IPC.h"
#include "../../tests/support/queue_test_support.h"

namespace {

TEST(UIIPCUnixTest, TheUnixSocketTakesTheNotification)
{
    queue_test::TempDir dir;
    const std::string path = dir.file("ui/notify.sock");
    queue_test::NoticeListener listener(path);
    ASSERT_EQ(0, listener.port());
    queue_test::NoticeListener tcp;
    queue_test::LoadSettings("ui_port=" + std::to_string(tcp.port()) + "\nui_socket_path=" + path + "\n");

    Event event;
    event.path = "/a";
    event.session_id = 1;
    EXPECT_EQ(0, UI_IPC::ReportNoopFileEventToUI(event));
    const std::vector<PObject> got = listener.WaitFor(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("noop_file", std::string(got[0]["notify"].asString().c_str()));
    EXPECT_FALSE(got[0]["is_dir"].asBool());
    EXPECT_EQ(0, got[0]["event_type"].asInt32());
    EXPECT_TRUE(tcp.Messages().empty());
}

TEST(UIIPCUnixTest, NoSocketLogsTheSocketPath)
{
    queue_test::TempDir dir;
    queue_test::LogCapture log;
    queue_test::LoadSettings("ui_socket_path=" + dir.file("none.sock") + "\n");
    EXPECT_EQ(-1, UI_IPC::SendNow(PObject("x")));
    EXPECT_EQ(1u, log.Count("failed to connect to domain socket " + dir.file("none.sock")));
    EXPECT_EQ(1u, log.Count(") is not sent"));
}

}  // namespace
