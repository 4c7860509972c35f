// The session start handler against the test storage server: what it asks
// the server, what it leaves in the session's database (read back with the
// sqlite3 shell) and which first work it queues.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>

#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "InitHandler.h"
#include "ProtoCommon.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"
#include "linked_session.h"
#include "session_fixture.h"
#include "shell_output.h"

namespace {

const unsigned long long kConnId = 33;
// The syncer event manager is shared by the whole process and keeps its queues by session id, so
// the clears, the start event and the reads below must all use this one id.
const unsigned long long kSessionId = 331;

// Each test starts a server, runs the handler through RunInit, then compares the return code, the
// drained queue, the server's request log and the database.
class InitHandlerTest : public SessionFixture<LinkedSession> {
protected:
    InitHandlerTest() : SessionFixture(kConnId, kSessionId) {}

    void SetUp() override
    {
        SessionFixture::SetUp();
        // The queues outlive a test, so an event left by an earlier one would otherwise turn up in
        // this test's Queued().
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
    }
    void TearDown() override
    {
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
        SessionFixture::TearDown();
    }

    // Runs the handler on a fresh start event of the session.
    int RunInit(const Registry::Entry& entry, int build)
    {
        // Build and session are set on a copy, so one test can run several builds in turn without
        // changing the fixture's info_.
        ConnectionInfo info = info_;
        info.version_info.build_number = build;
        info.session = linktest::kSession;
        EventHandle event(new InitEvent());
        event.SetSession(kSessionId);
        EventContext& context = NewContext(event, entry, info);
        InitHandler handler;
        handler.SetContext(context);
        return handler.Handle();
    }

    // The session's queued syncer events in the order the worker gets them,
    // each as "<type> <content>".
    static std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(kSessionId);
        EventHandle event;
        // Reading takes the events out, so a second call returns just what was queued since. The
        // table test relies on this between rows, and a session without a pool gives an empty
        // list.
        while (pool != nullptr && pool->PullEvent(event)) {
            // The cast is unchecked: it holds as long as the session's syncer queue carries
            // nothing but UserEvent types.
            const UserEvent* user = static_cast<const UserEvent*>(event.GetEvent());
            out.push_back(std::string(event.GetTypeName().c_str()) + " " + Dump(user->GetContent()));
        }
        return out;
    }

    std::string Sql(const std::string& statement) const
    {
        // The statement sits inside double quotes of a shell command, so it must quote its text
        // with single quotes and contain no double quote, dollar sign or backtick.
        return testsupport::ShellOutput("sqlite3 " + config_ + "/db/event.db \"" + statement + "\"");
    }
};

TEST_F(InitHandlerTest, FirstWorkFollowsDirectionModeAndServerBuild)
{
    ASSERT_TRUE(StartServer("\"user_info\": {\"uid\": 1026, \"is_admin_group\": 1, \"group_set\": [100, 101]}"));
    const std::string update = "UserUpdateEvent {\"group_set\": [100, 101], \"is_admin\": 1, \"uid\": 1026}";
    // Direction 0 pulls and leaves a rescan for later, 1 rescans the root at once, and 2 or the
    // unknown 7 just pulls. Where a rescan is involved, merge_mode is the inverse of sync_mode:
    // false gives 1. The user update comes first, and from build 4100 on, so 4099 rows lack it.
    struct Row {
        int direction;
        bool sync_mode;
        int build;
        std::vector<std::string> queued;
    } rows[] = {
        {0, false, 4350, {update, "PullEvent {\"merge_mode\": 1, \"next_sync_id\": 0, \"rescan_later\": 1}"}},
        {0, true, 4350, {update, "PullEvent {\"merge_mode\": 0, \"next_sync_id\": 0, \"rescan_later\": 1}"}},
        {0, false, 4099, {"PullEvent {\"merge_mode\": 1, \"next_sync_id\": 0, \"rescan_later\": 1}"}},
        {1, false, 4100, {update, "RescanEvent {\"merge_mode\": 1, \"path\": \"/\"}"}},
        {1, true, 4099, {"RescanEvent {\"merge_mode\": 0, \"path\": \"/\"}"}},
        {2, false, 4350, {update, "PullEvent {\"next_sync_id\": 0, \"rescan_later\": 0}"}},
        {2, true, 4099, {"PullEvent {\"next_sync_id\": 0, \"rescan_later\": 0}"}},
        {7, false, 4099, {"PullEvent {\"next_sync_id\": 0, \"rescan_later\": 0}"}},
    };
    // The server's request log grows over the whole loop, so the expected count is a running
    // total: 1, 2, 2, 3, 3, 4, 4, 4 over the eight rows.
    size_t queries = 0;
    for (const Row& row : rows) {
        const std::string name = "direction " + std::to_string(row.direction) + ", sync_mode " +
                                 std::to_string(row.sync_mode) + ", build " + std::to_string(row.build);
        Registry::Entry entry = SessionEntry();
        entry.sync_direction = row.direction;
        entry.sync_mode = row.sync_mode;
        ASSERT_EQ(RunInit(entry, row.build), 0) << name;
        EXPECT_EQ(Queued(), row.queued) << name;
        queries += row.build >= 4100 ? 1 : 0;
        EXPECT_EQ(Requests("query_user_info").size(), queries) << name;
    }
    // The query is the account's: the login session, no view and no node.
    const Json::Value request = Requests("query_user_info").back();
    EXPECT_EQ(request["session"].asString(), linktest::kSession);
    EXPECT_FALSE(request.isMember("view_id"));
    EXPECT_FALSE(request.isMember("node_id"));
    EXPECT_EQ(request["get_profile_view_filter"].toStyledString(), "[\n\t1\n]\n");
    for (const char* flag : {"get_privilege", "get_groupset", "get_profile"})
        EXPECT_EQ(request[flag].asInt(), 1) << flag;
}

TEST_F(InitHandlerTest, StartKeepsTheSyncIdAndReadiesEveryPendingMerge)
{
    ASSERT_TRUE(StartServer(""));
    ASSERT_EQ(db_->setSyncId(4711), 0);
    // Counts above, at and again above 1 show that the start sets each to 1 rather than lowering
    // it by one: 3 and 7 both end as 1.
    Sql("INSERT OR REPLACE INTO scan_path_table (path, ref_cnt) VALUES ('/', 3), ('/a', 1), ('/b c', 7);");
    // The capture has to exist before the handler runs, as the checks below look for lines written
    // during the start.
    CapturedLog log;
    Registry::Entry entry = SessionEntry();
    ASSERT_EQ(RunInit(entry, 4350), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "4711");
    EXPECT_EQ(Sql("SELECT path || '=' || ref_cnt FROM scan_path_table ORDER BY id;"), "/=1 /a=1 /b c=1");
    EXPECT_NE(log.text().find("starts at sync id 4711"), std::string::npos);
    // The request is logged with its login session masked.
    EXPECT_NE(log.text().find("query_user_info"), std::string::npos);
    EXPECT_EQ(log.text().find(linktest::kSession), std::string::npos) << log.text();
}

TEST_F(InitHandlerTest, FailuresQueueNothingAndReturnTheirCode)
{
    ASSERT_TRUE(StartServer("\"actions\": {\"query_user_info\": {\"error\": {\"code\": 28672, \"reason\": \"busy\"}}}"));
    Registry::Entry entry = SessionEntry();
    // The reply's code 28672 is 0x7000 in hexadecimal. The handler returns its mapped form, and
    // neither the update nor the first pull is queued after the failed query.
    EXPECT_EQ(RunInit(entry, 4350), ProtoResp2ErrorCode(0x7000));
    EXPECT_TRUE(Queued().empty());

    // Aborted while it asks: interrupted, nothing queued.
    abort_ = 1;
    // The server still answers with the busy error here, so this also shows that an abort takes
    // precedence over the reply's code.
    EXPECT_EQ(RunInit(entry, 4350), ERR_INTERRUPTED);
    // The flag stays set across runs, so it is cleared before the database case, which would
    // otherwise not be told apart from an abort.
    abort_ = 0;
    EXPECT_TRUE(Queued().empty());

    // A database that cannot be read: a system error, before any request.
    const size_t asked = Requests("query_user_info").size();
    Registry::Entry broken = entry;
    // This database object was never initialized, so reading from it fails. Just the copied entry
    // gets it; the fixture's own database stays in use elsewhere.
    broken.event_db = shared_pointer<FileEventDB>(new FileEventDB());
    EXPECT_EQ(RunInit(broken, 4350), ERR_SYSTEM);
    EXPECT_EQ(Requests("query_user_info").size(), asked);
    EXPECT_TRUE(Queued().empty());
}

// JSON objects, arrays, unsigned numbers and strings as a message value.
PObject ToPObject(const Json::Value& json)
{
    // A null, a boolean or a fraction matches no branch and leaves the default value, as does an
    // object without members.
    PObject value;
    if (json.isObject()) {
        for (const std::string& key : json.getMemberNames())
            value[ustring(key)] = ToPObject(json[key]);
    } else if (json.isArray()) {
        // Asking for the array before the loop makes the value an array even when there are no
        // elements, so an empty "user_profiles" list still counts as a present key.
        value.asArray();
        for (const Json::Value& element : json)
            value.asArray().push_back(ToPObject(element));
    } else if (json.isString()) {
        value = ustring(json.asString());
    } else if (json.isIntegral()) {
        // A negative number makes asUInt64 throw, so the replies below may use unsigned numbers
        // only.
        value = static_cast<unsigned long long>(json.asUInt64());
    }
    return value;
}

// What of a user query's reply becomes the user update, by the reply's keys.
TEST(InitHandlerContent, OnlyWholeGroupsOfTheReplyAreHandedOn)
{
    auto parse = [](const std::string& json) {
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &errors)) << json;
        return ToPObject(value);
    };
    // View 2 stands first on purpose: taking the first element would give "b", while matching view
    // 1 gives "a".
    const std::string views = R"([{"view_id": 2, "profiles": ["b"]}, {"view_id": 1, "profiles": ["a"]}])";
    // A group is handed on whole or dropped: is_admin_group without uid disappears while group_set
    // stays. With all three profile lists present, one that has no element for view 1, such as the
    // list for view 9, becomes an empty array.
    struct Case {
        const char* name;
        std::string reply;
        std::string content;
    } cases[] = {
        {"privilege needs uid", R"({"is_admin_group": 1, "group_set": [5]})", R"({"group_set": [5]})"},
        {"privilege whole", R"({"is_admin_group": 0, "uid": 7})", R"({"is_admin": 0, "uid": 7})"},
        {"profiles need all three", R"({"user_profiles": [], "view_profiles": )" + views + "}", "null"},
        {"own view's profiles", R"({"user_profiles": ["u"], "view_profiles": )" + views +
                                    R"(, "session_profiles": [{"view_id": 9, "profiles": ["x"]}]})",
         R"({"session_profiles": [], "user_profiles": ["u"], "view_profiles": ["a"]})"},
        {"nothing of it", R"({"gid": 100})", "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dump(InitHandler::UserUpdateContent(parse(c.reply), 1)), c.content) << c.name;
}

}  // namespace
