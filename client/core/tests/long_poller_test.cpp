// Long polling against the test storage server: subscribed sessions are
// listed with their sync ids, changed views become pull events (and user
// updates on newer servers), old servers get fallback pulls, bad replies
// fail the cycle, and interrupts and removals end a held poll promptly.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FileEventDB.h"
#include "LongPollManager.h"
#include "Registry.h"
#include "support/server_link_support.h"

using linktest::LinkedInfo;
using linktest::Scenario;
using linktest::StorageServer;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

namespace {

// Records what the pollers issue.
class RecordingEvents : public LongPollEvents {
public:
    struct UserUpdate {
        uint64_t session;
        PObject content;
    };
    void IssueSyncerPullEvent(uint64_t session, unsigned long long nextSyncId, bool rescanLater,
                              bool mergeMode) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(0u, nextSyncId);
        EXPECT_FALSE(rescanLater);
        EXPECT_FALSE(mergeMode);
        pulls_.push_back(session);
        changed_.notify_all();
    }
    void IssueSyncerUserUpdateEvent(uint64_t session, const PObject& content) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        updates_.push_back({session, content});
        changed_.notify_all();
    }
    int ReportConnectionErrorToUI(uint64_t, uint64_t, int code, const int*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(code);
        return 0;
    }
    // True once `n` pulls of `session` were issued, within `limit`.
    bool WaitForPulls(uint64_t session, size_t n, seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return CountLocked(session) >= n; });
    }
    size_t Pulls(uint64_t session)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return CountLocked(session);
    }
    std::vector<UserUpdate> Updates()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }

private:
    size_t CountLocked(uint64_t session) const
    {
        size_t n = 0;
        for (uint64_t s : pulls_) {
            n += s == session ? 1 : 0;
        }
        return n;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint64_t> pulls_;
    std::vector<UserUpdate> updates_;
    std::vector<int> errors_;
};

void DeleteEventDB(FileEventDB* db)
{
    db->destroy();
    delete db;
}

class LongPollerTest : public ::testing::Test {
protected:
    static constexpr uint64_t kConn = 8100;
    static constexpr uint64_t kSession = 501;
    static constexpr uint64_t kView = 33;

    void SetUp() override
    {
        Registry::SetEventDBDeleter(&DeleteEventDB);
        LongPoller::SetEvents(&events_);
    }
    void TearDown() override
    {
        manager_.RemoveAll();
        Registry::getInstance()->Clear();
        ConnectionManager::getInstance()->remove(kConn);
        LongPoller::SetEvents(nullptr);
    }

    // A linked connection with a found route to a server running `scenario`.
    void Link(const std::string& scenario, int build = 4350)
    {
        server_.reset(linktest::StartTlsServer(scenario));
        ASSERT_TRUE(server_ != nullptr);
        ASSERT_NE(0, server_->port());
        ConnectionInfo info = LinkedInfo(kConn, server_->port());
        info.version_info.build_number = build;
        ConnectionManager* m = ConnectionManager::getInstance();
        ASSERT_EQ(0, m->add(info, ProxyInfo(), TunnelInfo()));
        Connection c;
        ASSERT_EQ(0, m->get(kConn, c));
        ConnectionInfo found;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        ASSERT_EQ(0, m->findConnection(c, found, proxy, tunnel, nullptr, true));
    }

    // A registered, unpaused session of the connection at sync id 42.
    void AddSession(uint64_t session, uint64_t view)
    {
        Registry::Entry entry;
        entry.conn_id = kConn;
        entry.sess_id = session;
        entry.view_id = view;
        entry.node_id = 9;
        entry.recursive = true;
        entry.remote_path = ustring("/photos");
        entry.paused = false;
        FileEventDB* db = new FileEventDB;
        ASSERT_EQ(0, db->initialize(ustring(dir_.file("event-db-" + std::to_string(session) + ".sqlite").c_str())));
        ASSERT_EQ(0, db->setSyncId(42));
        entry.event_db = db;
        Registry::getInstance()->Set(entry);
    }

    std::vector<Json::Value> LongPolls() const
    {
        std::vector<Json::Value> polls;
        for (const Json::Value& r : server_->Requests()) {
            if (r["action"].asString() == "long_poll") {
                polls.push_back(r["request"]);
            }
        }
        return polls;
    }

    prototest::TempDir dir_;
    RecordingEvents events_;
    LongPollManager manager_;
    std::unique_ptr<StorageServer> server_;
};

// A changed view on a build-4350 server: a user update and a pull event; the
// session leaves the poll until it is subscribed again. Removing the
// connection while the next poll is held returns promptly.
TEST_F(LongPollerTest, ChangedViewBecomesPullAndUserUpdateAndRemovalEndsAHeldPoll)
{
    Link(Scenario("\"changes\": \"subscribed\", \"idle_hold\": 60, \"profile_changed\": false, "
                  "\"actions\": {\"long_poll\": {\"keep_alive\": 2}}, "
                  "\"user_info\": {\"uid\": 1026, \"is_admin_group\": 1, \"group_set\": [100], "
                  "\"user_profiles\": [\"u\"], \"view_profiles\": [{\"view_id\": 33, \"profiles\": [\"v\"]}], "
                  "\"session_profiles\": []}"));
    AddSession(kSession, kView);
    ASSERT_EQ(0, manager_.Register(kConn, kSession));
    ASSERT_EQ(0, manager_.Subscribe(kConn, kSession));

    // Keep-alives before the reply: the reply is handled at once.
    ASSERT_TRUE(events_.WaitForPulls(kSession, 1, seconds(60)));
    const std::vector<RecordingEvents::UserUpdate> updates = events_.Updates();
    ASSERT_EQ(1u, updates.size());
    EXPECT_EQ(kSession, updates[0].session);
    EXPECT_EQ(1026u, updates[0].content["uid"].asUInt32());
    EXPECT_EQ(1u, updates[0].content["is_admin"].asUInt32());
    EXPECT_EQ(ustring("v"), updates[0].content["view_profiles"][0].asString());
    EXPECT_TRUE(updates[0].content["session_profiles"].isArray());

    // The subscribed poll listed the session with its sync id.
    bool listed = false;
    for (const Json::Value& poll : LongPolls()) {
        EXPECT_EQ(400, poll["timeout"].asInt());
        EXPECT_TRUE(poll["subscribe"].isArray());
        if (poll["subscribe"].size() == 1) {
            const Json::Value& s = poll["subscribe"][0];
            EXPECT_EQ(42, s["sync_id"].asInt());
            EXPECT_EQ(33, s["view_id"].asInt());
            EXPECT_EQ(9, s["node_id"].asInt());
            EXPECT_EQ("/photos", s["path"].asString());
            listed = true;
        }
    }
    EXPECT_TRUE(listed);
    bool queried = false;
    for (const Json::Value& r : server_->Requests()) {
        if (r["action"].asString() == "query_user_info") {
            queried = true;
            EXPECT_EQ(1, r["request"]["get_privilege"].asInt());
            ASSERT_EQ(1u, r["request"]["get_profile_view_filter"].size());
            EXPECT_EQ(33, r["request"]["get_profile_view_filter"][0].asInt());
        }
    }
    EXPECT_TRUE(queried);

    // Unsubscribed now: the next poll lists nothing and is held.
    const auto until = steady_clock::now() + seconds(60);
    while (steady_clock::now() < until) {
        const std::vector<Json::Value> polls = LongPolls();
        if (!polls.empty() && polls.back()["subscribe"].size() == 0 && events_.Pulls(kSession) == 1) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(1u, events_.Pulls(kSession));
    const auto start = steady_clock::now();
    manager_.Remove(kConn, 0);
    const auto took = steady_clock::now() - start;
    EXPECT_LT(took, seconds(10)) << "a held poll ends at the removal, not at the server's reply";
    EXPECT_FALSE(manager_.HasPoller(kConn));
    RecordProperty("removal_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(LongPollerTest, InterruptReturnsOnceTheHeldPollRestarted)
{
    Link(Scenario("\"changes\": \"subscribed\", \"idle_hold\": 60"));
    AddSession(kSession, kView);
    ASSERT_EQ(0, manager_.Register(kConn, kSession));
    const auto until = steady_clock::now() + seconds(60);
    while (LongPolls().empty() && steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(1u, LongPolls().size());
    const auto start = steady_clock::now();
    EXPECT_EQ(0, manager_.Interrupt(kConn));
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    EXPECT_EQ(0, manager_.Interrupt(kConn + 1)) << "no poller: at once";
    EXPECT_EQ(0u, events_.Pulls(kSession)) << "an interrupted poll is no failure";
}

TEST_F(LongPollerTest, ReplyWithoutAChangesArrayFailsTheCycleWithFallbackPulls)
{
    Link(Scenario("\"actions\": {\"long_poll\": {\"reply\": {\"changes\": 5}}}"));
    AddSession(kSession, kView);
    linktest::LinkLog log;
    ASSERT_EQ(0, manager_.Register(kConn, kSession));
    ASSERT_EQ(0, manager_.Subscribe(kConn, kSession));
    ASSERT_TRUE(events_.WaitForPulls(kSession, 1, seconds(60)));
    // A first cycle may fall back to a pull before its poll is made; the
    // failed poll's line (logged once a minute while it repeats) comes later.
    const auto until = steady_clock::now() + seconds(30);
    while (log.text().find("Invalid long poll response.") == std::string::npos && steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(std::string::npos, log.text().find("Invalid long poll response."));
    EXPECT_NE(std::string::npos, log.text().find(", fallback to pull event. (code: "));
    EXPECT_TRUE(events_.Updates().empty());
    // The poller ends before the captured log does: it logs until it ends.
    manager_.Remove(kConn, 0);
}

// While every poll fails, the poller pauses 3 s between cycles; a pause or
// reload of a session interrupts it and must not wait that pause out each
// time (five interrupts would take 15 s).
TEST_F(LongPollerTest, InterruptsDoNotWaitOutThePauseAfterAFailedPoll)
{
    Link(Scenario("\"actions\": {\"long_poll\": {\"reply\": {\"changes\": 5}}}"));
    AddSession(kSession, kView);
    ASSERT_EQ(0, manager_.Register(kConn, kSession));
    ASSERT_EQ(0, manager_.Subscribe(kConn, kSession));
    ASSERT_TRUE(events_.WaitForPulls(kSession, 1, seconds(60)));
    const auto start = steady_clock::now();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0, manager_.Interrupt(kConn));
    EXPECT_LT(steady_clock::now() - start, milliseconds(7500));
}

TEST_F(LongPollerTest, OldServersGetFallbackPullsWithoutLongPolls)
{
    Link(Scenario("\"server_info\": {\"package_version\": {\"major\": 5, \"minor\": 0, \"build\": 3300}}"), 3300);
    AddSession(kSession, kView);
    AddSession(kSession + 1, kView);
    ASSERT_EQ(0, manager_.Register(kConn, kSession));
    ASSERT_EQ(0, manager_.Register(kConn, kSession + 1));
    ASSERT_EQ(0, manager_.Subscribe(kConn, kSession));
    ASSERT_TRUE(events_.WaitForPulls(kSession, 1, seconds(60)));
    EXPECT_EQ(0u, events_.Pulls(kSession + 1)) << "never subscribed";
    EXPECT_TRUE(LongPolls().empty());
    EXPECT_EQ(-1, manager_.Subscribe(kConn + 5, kSession));
}

// The pull handler subscribes a session again once a pull finds it up to
// date. On a server without long polls that pull is the poller's own, and
// the next one must still wait the 5 s pause: an idle session was pulled
// about ten times a second.
TEST_F(LongPollerTest, OldServersKeepTheirPaceWhenEachPullSubscribesAgain)
{
    Link(Scenario("\"server_info\": {\"package_version\": {\"major\": 5, \"minor\": 0, \"build\": 3399}}"), 3399);
    AddSession(kSession, kView);
    ASSERT_EQ(0, manager_.Register(kConn, kSession));
    ASSERT_EQ(0, manager_.Subscribe(kConn, kSession));
    ASSERT_TRUE(events_.WaitForPulls(kSession, 1, seconds(60)));
    size_t answered = 0;
    for (const auto end = steady_clock::now() + seconds(7); steady_clock::now() < end;) {
        const size_t pulls = events_.Pulls(kSession);
        if (pulls > answered) {
            answered = pulls;
            EXPECT_EQ(0, manager_.Subscribe(kConn, kSession));
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    // At 0 s and 5 s; one more only if the machine is very slow.
    EXPECT_LE(events_.Pulls(kSession), 3u);
    EXPECT_GE(events_.Pulls(kSession), 2u);
    EXPECT_TRUE(LongPolls().empty());
}

TEST(LongPollerUserUpdate, ContentTakesOnlyTheKeysThatApply)
{
    auto reply = [](const char* keys) {
        PObject r;
        const std::string k = keys;
        if (k.find('a') != std::string::npos) r["is_admin_group"] = 1;
        if (k.find('u') != std::string::npos) r["uid"] = 1026;
        if (k.find('g') != std::string::npos) r["group_set"] = "g";
        if (k.find('p') != std::string::npos) r["user_profiles"] = "up";
        if (k.find('v') != std::string::npos) {
            PObject first;
            first["view_id"] = 33ULL;
            first["profiles"].asArray().push_back(PObject("first"));
            PObject second = first;
            second["profiles"][0] = "second";
            r["view_profiles"].asArray().push_back(first);
            r["view_profiles"].asArray().push_back(second);
        }
        if (k.find('s') != std::string::npos) {
            PObject other;
            other["view_id"] = 34ULL;
            other["profiles"].asArray().push_back(PObject("other"));
            r["session_profiles"].asArray().push_back(other);
        }
        return r;
    };
    struct Case {
        const char* keys;
        const char* expected;  // content keys present, in map order
    } cases[] = {
        {"a", ""},
        {"au", "is_admin uid"},
        {"g", "group_set"},
        {"pv", ""},
        {"pvs", "session_profiles user_profiles view_profiles"},
        {"aupvsg", "group_set is_admin session_profiles uid user_profiles view_profiles"},
    };
    for (const Case& c : cases) {
        const PObject content = LongPoller::BuildUserUpdate(33, reply(c.keys));
        std::string keys;
        if (content.isMap()) {
            for (const auto& m : content.asMap()) {
                keys += (keys.empty() ? "" : " ") + std::string(m.first.c_str());
            }
        }
        EXPECT_EQ(c.expected, keys) << c.keys;
    }
    const PObject all = LongPoller::BuildUserUpdate(33, reply("pvs"));
    EXPECT_EQ(ustring("first"), all["view_profiles"][0].asString()) << "the first element of a view wins";
    EXPECT_TRUE(all["session_profiles"].isArray());
    EXPECT_TRUE(all["session_profiles"].asArray().empty()) << "no element for the view: empty";
    EXPECT_TRUE(LongPoller::BuildUserUpdate(33, PObject()).isNull());
}

}  // namespace
