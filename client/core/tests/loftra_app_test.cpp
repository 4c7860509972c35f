// LoftraApp: the control queue, the application thread and the action
// table, driven the way main drives them.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoftraApp.h"
#include "Registry.h"
#include "support/core_test_support.h"

namespace {

// Builds the smallest request that names an action. Callers that need parameters add keys to the
// returned object before sending it.
PObject Request(const char* action)
{
    PObject request;
    request["action"] = action;
    return request;
}

// Replies are compared as whole dumps, so an unexpected extra key fails a test just as a wrong
// value does.
std::string Text(const PObject& value) { return Dump(value); }

// Counts matches that may overlap, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Gives each test a running application thread and its own captured log. Tests talk to the thread
// through Send and then examine the reply, the log or the registry.
class LoftraAppTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_EQ(app.run(), 0); }
    void TearDown() override
    {
        // The thread is stopped before the registry is cleared, so it cannot work on sessions
        // while they go. The registry is shared by the whole process: entries left behind would
        // show up in the next test's get_status.
        app.kill();
        Registry::getInstance()->Clear();
    }

    PObject Send(PObject request)
    {
        PObject reply;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(app.send_message(request, reply), 0);
        return reply;
    }

    // Declared before the application so that it is built first and destroyed last, and capture
    // spans the application's whole life.
    CapturedLog log;
    LoftraApp app;
};

}  // namespace

TEST_F(LoftraAppTest, GetStatusOfAnUnlinkedEngine)
{
    // Lists with nothing in them are reported as null, not as empty arrays.
    EXPECT_EQ(Text(Send(Request("get_status"))),
              "{\"ack\": \"ok\", \"connection_list\": null, \"session_list\": null, \"worker_list\": null}");
}

TEST_F(LoftraAppTest, GetStatusListsRegisteredSessions)
{
    // The paused flag is left at its default, which the expected "pause" status shows to be true.
    Registry::Entry paused;
    paused.sess_id = 2;
    paused.conn_id = 9;
    Registry::Entry running = paused;
    running.sess_id = 1;
    running.paused = false;
    // Session 2 is registered before session 1, yet the reply lists 1 first: the order follows the
    // session id, not the insertion.
    Registry::getInstance()->Set(paused);
    Registry::getInstance()->Set(running);
    const PObject reply = Send(Request("get_status"));
    EXPECT_EQ(Text(reply["session_list"]),
              "[{\"connection_id\": 9, \"session_id\": 1, \"status\": \"uptodate\", \"unfinished_files\": 0}, "
              "{\"connection_id\": 9, \"session_id\": 2, \"status\": \"pause\", \"unfinished_files\": 0}]");
}

TEST_F(LoftraAppTest, UnknownAndMissingActionsAreRefused)
{
    struct Case {
        PObject request;
        const char* error;
        // Null when the case has no log line to look for.
        const char* logged;
    };
    PObject noAction;
    noAction["path"] = "/x";
    const Case cases[] = {
        {Request("frobnicate"), "Unknown action 'frobnicate'.", "<<< Unknown IPC action: frobnicate"},
        // Names are case-sensitive.
        {Request("Stop"), "Unknown action 'Stop'.", "<<< Unknown IPC action: Stop"},
        {noAction, "The request has no action.", nullptr},
    };
    for (const Case& c : cases) {
        // The acknowledgement is "ok" even for a refused request; the refusal is carried by the
        // separate "error" key.
        EXPECT_EQ(Text(Send(c.request)), std::string("{\"ack\": \"ok\", \"error\": \"") + c.error + "\"}")
            << Text(c.request);
        if (c.logged != nullptr) {
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.logged;
        }
    }
    EXPECT_TRUE(app.is_started());
    // The reply is logged before the acknowledgement is added; a request
    // without an action has no "<<<" line at all.
    EXPECT_EQ(Count(log.text(), "<<< {\"error\": \"Unknown action"), 2u);
}

TEST_F(LoftraAppTest, ActionsOfAnUnlinkedEngine)
{
    // Before a link there is no session and no task: the actions answer,
    // report what they cannot do and set nothing up.
    auto with = [](const char* action, const char* key, unsigned long long id) {
        PObject request = Request(action);
        if (key != nullptr) {
            request[key] = id;
        }
        return request;
    };
    PObject event = with("add_event", "session_id", 5);
    event["type"] = "upload";
    event["path"] = "/a";
    const std::string ok = "{\"ack\": \"ok\"}";
    auto error = [](const char* text) { return std::string("{\"ack\": \"ok\", \"error\": \"") + text + "\"}"; };
    // All cases run in order against one application. Leaving out the id differs from giving an
    // unknown one: remove_session without an id succeeds, while id 5 is refused. The texts must
    // match exactly, including whether they end in a full stop.
    const std::pair<PObject, std::string> cases[] = {
        {Request("add_session"), error("Invalid parameters.")},
        {with("link_connection", "connection_id", 1), error("Invalid parameters")},
        {Request("reload_session"), error("Invalid parameter")},
        {with("reload_session", "session_id", 5), error("Invalid session.")},
        {with("remove_session", "session_id", 5), error("Invalid session.")},
        {with("add_watch_session", "session_id", 5), error("Invalid session.")},
        {with("remove_watch_session", "session_id", 5), error("Invalid session.")},
        {Request("remove_session"), ok},
        {with("pause", "session_id", 5), error("Invalid session 5.")},
        {Request("resume"), ok},
        {with("resume", "session_id", 5), error("Invalid session 5.")},
        {event, error("Invalid session 5.")},
        {with("dump_event", "session_id", 5), ok},
        {Request("unlink_connection"), ok},
        {Request("unlink"), ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(Send(c.first)), c.second) << Text(c.first);
    }
    EXPECT_NE(log.text().find("invalid session id 5"), std::string::npos);
    EXPECT_EQ(Registry::getInstance()->Size(), 0u);
    EXPECT_EQ(Text(Send(Request("get_status"))),
              "{\"ack\": \"ok\", \"connection_list\": null, \"session_list\": null, \"worker_list\": null}");
}

TEST_F(LoftraAppTest, SecretsNeverReachTheLog)
{
    PObject request = Request("frobnicate");
    request["proxy_password"] = "hunter2-pw";
    request["session"] = "sid-0123456789";
    Send(request);
    const std::string text = log.text();
    // The application thread names the request by its action; the listener
    // logs the whole request, masked (its own test).
    EXPECT_NE(text.find(">>> frobnicate"), std::string::npos) << text;
    // The values are searched for, not their keys.
    EXPECT_EQ(text.find("hunter2-pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("sid-0123456789"), std::string::npos) << text;
}

TEST_F(LoftraAppTest, RequestsAreHandledOneAtATimeInArrivalOrder)
{
    // Several senders at once: every one is answered, and the application
    // thread logs each request's ">>>" before the next one's.
    const int kSenders = 8;
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([this, i, &answered] {
            // A distinct name per sender lets the log lines be matched to their request.
            PObject request = Request(("probe" + std::to_string(i)).c_str());
            PObject reply;
            app.send_message(request, reply);
            if (reply["ack"].asString() == ustring("ok")) {
                ++answered;
            }
        });
    }
    for (std::thread& t : senders) {
        t.join();
    }
    EXPECT_EQ(answered.load(), kSenders);
    // Each request's lines are whole: its ">>>", its error, its "<<<".
    const std::string text = log.text();
    const std::string prefix = ">>> ";
    size_t at = 0;
    for (int n = 0; n < kSenders; ++n) {
        // Names are taken in the order logged, since the scheduler decides which sender arrives
        // first. Each search starts at the previous request's "<<<".
        size_t in = text.find(prefix + "probe", at);
        ASSERT_NE(in, std::string::npos);
        const size_t start = in + prefix.size();
        const std::string name = text.substr(start, text.find('\n', start) - start);
        size_t err = text.find("Unknown IPC action: " + name, in);
        size_t out = text.find("<<< ", err);
        ASSERT_NE(err, std::string::npos);
        // Starting one past this request's own ">>>" finds the following one. The last request has
        // none, hence the npos case below.
        size_t next = text.find(">>> ", in + 1);
        EXPECT_TRUE(next == std::string::npos || next > out) << name;
        at = out;
    }
}

TEST_F(LoftraAppTest, StopEndsTheThreadAndKillReturns)
{
    Registry::Entry e;
    e.sess_id = 4;
    // Registered directly, without a link, so that the unlink done by "stop" has a session to
    // remove.
    Registry::getInstance()->Set(e);
    PObject request = Request("stop");
    PObject reply;
    app.send_message(request, reply);
    EXPECT_FALSE(app.is_started());
    // Stop unlinks: sessions exist only while linked.
    EXPECT_EQ(Registry::getInstance()->Size(), 0u);
    // The "stop" that kill queues is never handled; the join returns.
    app.kill();
    // Exactly one of each: the kill after the stop repeats neither the unlink nor the shutdown.
    EXPECT_EQ(Count(log.text(), "unlink daemon"), 1u);
    EXPECT_EQ(Count(log.text(), "main thread down"), 1u);
}

// Does without the fixture, whose SetUp would already have made the first run call.
TEST(LoftraAppLifeTest, RunTwiceAndKillStopsARunningThread)
{
    CapturedLog log;
    LoftraApp app;
    ASSERT_EQ(app.run(), 0);
    // The second run is refused while the thread lives, and the single "main thread down" below
    // shows that no second thread was started.
    EXPECT_EQ(app.run(), -1);
    app.kill();  // the queued "stop" is carried out: an unlink
    EXPECT_FALSE(app.is_started());
    EXPECT_EQ(Count(log.text(), "unlink daemon"), 1u);
    EXPECT_EQ(Count(log.text(), "main thread down"), 1u);
}

TEST(LoftraAppLifeTest, SettingsDumpInOrder)
{
    CapturedLog log;
    LoftraApp::print_settings();
    const std::string text = log.text();
    const char* const lines[] = {"======= Settings =======", "pid_file_path: /var/run/loftra-daemon.pid",
                                 "log_file_path: ", "log_level_file_path: ", "worker_count: 3", "socket_path: ",
                                 "is_foreground: false", "fstat_db_path: ", "filter_db_path: ", "cert_path: ",
                                 "pontd_port: 0"};
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        // The next search starts at this hit, so a setting printed out of order is not found.
        // Entries ending in a space check the label alone, whatever value follows.
        at = found;
    }
    // These two names must not appear anywhere in the dump.
    EXPECT_EQ(text.find("history_db_path"), std::string::npos);
    EXPECT_EQ(text.find("ui_port"), std::string::npos);
}
