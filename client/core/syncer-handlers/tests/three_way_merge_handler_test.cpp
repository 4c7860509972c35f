// The three-way merge handler against the model storage server over TLS:
// what it asks the server, the events and passes it queues, and what the
// closing event leaves in the session's database (read with sqlite3).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "EventManager.h"
#include "FileEventDB.h"
#include "SyncerEventManager.h"
#include "ThreeWayMergeHandler.h"
#include "UserEvent.h"
#include "linked_session.h"
#include "session_fixture.h"
#include "shell_output.h"

namespace {

const unsigned long long kConnId = 341;
const unsigned long long kSessionId = 3411;

// The model's items of view 1 (the session's): three changes, sync ids 101
// to 103, so the highest under "/" is 103.
const char kTree[] = R"("tree": {"1": {
    "/srv.txt": {"file_type": "file", "content": "from the server"},
    "/shared": {"file_type": "dir"},
    "/shared/x.txt": {"file_type": "file", "content": "inside"}}})";

class ThreeWayMergeHandlerTest : public SessionFixture<LinkedSession> {
protected:
    ThreeWayMergeHandlerTest() : SessionFixture(kConnId, kSessionId) {}

    void SetUp() override
    {
        SessionFixture::SetUp();
        Clear();
    }
    void TearDown() override
    {
        Clear();
        Registry::getInstance()->Clear(kSessionId);
        SessionFixture::TearDown();
    }
    // The server with `members`, the session registered as the engine's
    // pools need it.
    bool Start(const std::string& members)
    {
        if (!StartServer(members))
            return false;
        Registry::getInstance()->Set(SessionEntry());
        return true;
    }
    static void Clear()
    {
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    }

    static EventHandle Opening(const std::string& path)
    {
        ThreeWayMergeEvent* event = new ThreeWayMergeEvent(ustring(path));
        event->SetSession(kSessionId);
        event->SetPriority(62);
        event->GetContent()["first"] = true;
        return EventHandle(event);
    }

    // Runs a handler on `event` as the dispatcher does; the event (with what
    // the handler wrote into it) stays in `handled_`.
    int Run(const EventHandle& event, const Registry::Entry& entry, int build = 4350)
    {
        ConnectionInfo info = info_;
        info.version_info.build_number = build;
        info.session = linktest::kSession;
        EventContext& context = NewContext(event, entry, info);
        handler_.reset(new ThreeWayMergeHandler());
        handler_->SetContext(context);
        const int rc = handler_->Handle();
        handled_ = context.GetEvent();
        return rc;
    }
    std::string Content() const
    {
        return Dump(static_cast<const UserEvent*>(handled_.GetEvent())->GetContent());
    }

    // The session's queued syncer events in the order the worker gets them,
    // each as "<priority> <content>".
    static std::vector<std::string> Queued(std::vector<EventHandle>* events = nullptr)
    {
        std::vector<std::string> out;
        SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(kSessionId);
        EventHandle event;
        while (pool->PullEvent(event)) {
            out.push_back(std::to_string(event.GetEvent()->GetPriority()) + " " +
                          Dump(static_cast<const UserEvent*>(event.GetEvent())->GetContent()));
            if (events != nullptr)
                events->push_back(event);
        }
        return out;
    }

    std::string Sql(const std::string& statement) const
    {
        return testsupport::ShellOutput("sqlite3 " + config_ + "/db/event.db \"" + statement + "\"");
    }
    void Write(const std::string& relative, const std::string& content)
    {
        std::ofstream(local_ + relative, std::ios::binary) << content;
    }

    std::unique_ptr<ThreeWayMergeHandler> handler_;
    EventHandle handled_;
};

// A session-wide merge from its opening event to its closing event: the
// opening asks the server's maximum sync id, queues the closing event and
// compares the root itself; the follow-up pass of the root uploads what is
// only local and downloads what is only on the server; the closing event
// waits for the downloads, then stores that maximum.
TEST_F(ThreeWayMergeHandlerTest, SessionWideMergeFromOpeningToClosing)
{
    ASSERT_TRUE(Start(kTree));
    ASSERT_EQ(mkdir((local_ + "/shared").c_str(), 0755), 0);
    Write("/local.txt", "only here");
    ASSERT_EQ(db_->setSyncId(55), 0);
    const Registry::Entry entry = SessionEntry();

    ASSERT_EQ(Run(Opening("/"), entry), 0);
    EXPECT_EQ(Content(), "{\"finish_ready\": 1, \"first\": 1, \"path\": \"/\"}");
    EXPECT_EQ(Requests("get_max_sync_id").size(), 1u);
    EXPECT_EQ(Requests("get_max_sync_id")[0]["path"].asString(), "/");
    EXPECT_EQ(Requests("query_node").size(), 1u);  // the root itself; no super node at the server's root
    EXPECT_TRUE(Requests("list").empty());
    std::vector<EventHandle> passes;
    EXPECT_EQ(Queued(&passes),
              (std::vector<std::string>{"61 {\"merge_mode\": 0, \"path\": \"/\", \"root_only\": 0, \"scan_db\": 0, "
                                        "\"scan_local\": 1, \"scan_server\": 1}",
                                        "60 {\"final\": 1, \"path\": \"/\", \"sync_id\": 103}"}));
    ASSERT_EQ(passes.size(), 2u);

    // The root's content: one upload, two downloads, /shared handed on.
    EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    ASSERT_EQ(Run(passes[0], entry), 0);
    EXPECT_EQ(Requests("list").size(), 1u);
    EXPECT_EQ(EventManager::getInstance()->GetServerEventCount(kSessionId), 2);
    EXPECT_EQ(EventManager::getInstance()->GetTotalEventCount(kSessionId), 3);
    EXPECT_EQ(Queued(), (std::vector<std::string>{"61 {\"merge_mode\": 0, \"path\": \"/shared\", \"root_only\": 0, "
                                                  "\"scan_db\": 0, \"scan_local\": 1, \"scan_server\": 1}"}));

    // The closing event waits while downloads are pending...
    CapturedLog log;
    EXPECT_EQ(Run(passes[1], entry), ERR_INTERRUPTED);
    EXPECT_NE(log.text().find("still has 2 server events"), std::string::npos) << log.text();
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "55");
    // ...and stores the server's maximum once none is.
    EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    EXPECT_EQ(Run(passes[1], entry), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "103");
    EXPECT_NE(Content().find("\"final\": 1"), std::string::npos);
}

// Which requests an opening event sends, by server build, sync direction
// and folder; the stored sync id moves only for a root merge of a session
// that follows the server.
TEST_F(ThreeWayMergeHandlerTest, RequestsByBuildDirectionAndFolder)
{
    ASSERT_TRUE(Start(kTree));
    struct Row {
        const char* name;
        int build;
        int direction;
        const char* path;
        size_t max_requests, listings;
        const char* closing;
    } rows[] = {
        {"build 3999", 3999, 0, "/", 0, 0, nullptr},
        {"build 4000, two-way", 4000, 0, "/", 1, 1, "60 {\"final\": 1, \"path\": \"/\", \"sync_id\": 103}"},
        {"upload only", 4350, 1, "/", 0, 1, "60 {\"final\": 1, \"path\": \"/\"}"},
        {"download only", 4350, 2, "/", 1, 1, "60 {\"final\": 1, \"path\": \"/\", \"sync_id\": 103}"},
        {"sub-folder", 4350, 0, "/shared", 0, 1, "60 {\"final\": 1, \"path\": \"/shared\"}"},
    };
    for (const Row& row : rows) {
        Registry::Entry entry = SessionEntry();
        entry.sync_direction = row.direction;
        const size_t before_max = Requests("get_max_sync_id").size();
        const size_t before_listings = Requests("query_node").size() + Requests("list").size();
        ASSERT_EQ(Run(Opening(row.path), entry, row.build), 0) << row.name;
        EXPECT_EQ(Requests("get_max_sync_id").size() - before_max, row.max_requests) << row.name;
        EXPECT_EQ(Requests("query_node").size() + Requests("list").size() - before_listings, row.listings)
            << row.name;
        std::vector<std::string> queued = Queued();
        if (row.closing == nullptr) {
            // Finished at once as a closing event: nothing queued.
            EXPECT_TRUE(queued.empty()) << row.name;
            EXPECT_EQ(Content(), "{\"final\": 1, \"first\": 1, \"path\": \"/\"}") << row.name;
        } else {
            EXPECT_NE(std::find(queued.begin(), queued.end(), row.closing), queued.end()) << row.name;
        }
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    }

    // Upload only: the closing event leaves the stored sync id alone.
    ASSERT_EQ(db_->setSyncId(4711), 0);
    Registry::Entry upload = SessionEntry();
    upload.sync_direction = 1;
    ThreeWayMergeEvent* closing = new ThreeWayMergeEvent("/");
    closing->GetContent()["final"] = true;
    closing->GetContent()["sync_id"] = 103;
    EXPECT_EQ(Run(EventHandle(closing), upload), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "4711");

    // The change feed stored a later id while the merge ran (its own uploads
    // came back): the maximum read at the merge's start never lowers it.
    for (const char* stored : {"102", "104", "1000"}) {
        ASSERT_EQ(db_->setSyncId(std::stoull(stored)), 0);
        ThreeWayMergeEvent* late = new ThreeWayMergeEvent("/");
        late->GetContent()["final"] = true;
        late->GetContent()["sync_id"] = 103;
        EXPECT_EQ(Run(EventHandle(late), SessionEntry()), 0);
        EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"),
                  std::string(stored) == "102" ? "103" : stored);
    }

    // A sync id that cannot be stored puts the closing event back: the
    // merge is not done, and its pending-merge record stays.
    Registry::Entry broken = SessionEntry();
    broken.event_db = shared_pointer<FileEventDB>(new FileEventDB());
    ThreeWayMergeEvent* unstored = new ThreeWayMergeEvent("/");
    unstored->GetContent()["final"] = true;
    unstored->GetContent()["sync_id"] = 103;
    EXPECT_EQ(Run(EventHandle(unstored), broken), ERR_SYSTEM);
}

// A pass put back after an interruption runs again without a second closing
// event; an interrupted walk queues no follow-up pass; a server that refuses
// the listing has the database listing stand in for it.
TEST_F(ThreeWayMergeHandlerTest, RetriesAbortAndRefusedListing)
{
    ASSERT_TRUE(Start(std::string(kTree) + R"(, "actions": {"list": {"error": {"code": 12290, "reason": "no"}}})"));
    ASSERT_EQ(mkdir((local_ + "/sub").c_str(), 0755), 0);
    Write("/a.txt", "a");
    const Registry::Entry entry = SessionEntry();

    // Interrupted while it asks the server: the closing event is queued
    // once, and the opening event put back does not queue it again.
    abort_ = 1;
    EXPECT_LT(Run(Opening("/"), entry), 0);
    abort_ = 0;
    EventHandle redo = handled_;
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_EQ(Run(redo, entry), 0);
    const std::vector<std::string> after_redo = Queued();
    ASSERT_EQ(after_redo.size(), 1u);
    EXPECT_EQ(after_redo[0].substr(0, 3), "61 ");

    // Interrupted during the local walk of a pass: no follow-up pass for
    // the local sub-folder.
    ThreeWayMergeEvent* local_only = new ThreeWayMergeEvent("/");
    local_only->SetPriority(61);
    local_only->GetContent()["scan_db"] = false;
    local_only->GetContent()["scan_server"] = false;
    abort_ = 1;
    EXPECT_EQ(Run(EventHandle(local_only), entry), ERR_INTERRUPTED);
    abort_ = 0;
    EXPECT_TRUE(Queued().empty());

    // Listing refused (-19) in a pass without the database side: the
    // server side is empty, so local entries are only uploaded.
    EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    ThreeWayMergeEvent* pass = new ThreeWayMergeEvent("/");
    pass->SetPriority(61);
    pass->GetContent()["scan_db"] = false;
    EXPECT_EQ(Run(EventHandle(pass), entry), 0);
    EXPECT_EQ(EventManager::getInstance()->GetServerEventCount(kSessionId), 0);
    EXPECT_EQ(EventManager::getInstance()->GetTotalEventCount(kSessionId), 2);
    EXPECT_EQ(Queued(), (std::vector<std::string>{"61 {\"merge_mode\": 0, \"path\": \"/sub\", \"root_only\": 0, "
                                                  "\"scan_db\": 0, \"scan_local\": 1, \"scan_server\": 0}"}));
}

// A merge whose pass was dropped by the error table cannot have merged
// everything: its closing event keeps the stored sync id and the
// pending-merge row, so the merge runs again later instead of the change
// feed skipping what it missed.
TEST_F(ThreeWayMergeHandlerTest, DroppedPassKeepsSyncIdAndPendingMerge)
{
    ASSERT_TRUE(Start(std::string(kTree) + R"(, "actions": {"list": {"error": {"code": 28672, "reason": "x"}}})"));
    ASSERT_EQ(db_->setSyncId(55), 0);
    // A new database holds the pending merge of its root.
    ASSERT_EQ(Sql("SELECT path || '=' || ref_cnt FROM scan_path_table;"), "/=1");
    const Registry::Entry entry = SessionEntry();
    ASSERT_EQ(Run(Opening("/"), entry), 0);
    std::vector<EventHandle> passes;
    Queued(&passes);
    ASSERT_EQ(passes.size(), 2u);

    // The follow-up pass fails; the error step drops it (as it does codes
    // such as "no access") and runs the handler's callback.
    const int rc = Run(passes[0], entry);
    EXPECT_LT(rc, 0);
    ASSERT_NE(context_->GetErrorCallback(), nullptr);
    context_->SetError(rc);
    context_->SetErrorAction(DaemonErrorHandler::ERROR_ACTION_DONE);
    context_->GetErrorCallback()->Exec(*context_);
    EXPECT_TRUE(ThreeWayMergeHandler::IsMergeUnfinished(kSessionId));

    EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    EXPECT_EQ(Run(passes[1], entry), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "55");
    // Not done as a closing event: the pool leaves the row alone.
    EXPECT_EQ(Content().find("\"final\": 1"), std::string::npos) << Content();
    EXPECT_EQ(Sql("SELECT path || '=' || ref_cnt FROM scan_path_table;"), "/=1");
    EXPECT_FALSE(ThreeWayMergeHandler::IsMergeUnfinished(kSessionId));

    // A pass put back (a cut connection) is no drop: the next merge that
    // completes stores its sync id.
    ASSERT_EQ(Run(Opening("/"), entry), 0);
    passes.clear();
    Queued(&passes);
    const int again = Run(passes[0], entry);
    ASSERT_NE(context_->GetErrorCallback(), nullptr);
    context_->SetError(again);
    context_->SetErrorAction(DaemonErrorHandler::ERROR_ACTION_REDO_LATER);
    context_->GetErrorCallback()->Exec(*context_);
    EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    EXPECT_EQ(Run(passes[1], entry), 0);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "103");
}

// The super node of a session below the server's root: recorded the first
// time without more ado; a change re-evaluates the session's records.
TEST_F(ThreeWayMergeHandlerTest, SuperNodeRecordedThenFollowed)
{
    ASSERT_TRUE(Start(R"("tree": {"1": {"/r": {"file_type": "dir"}}}, "actions": {"query_node": [
        {"merge": {"super_node": {"node_list": [1]}}}, {}, {"merge": {"super_node": {"node_list": [2]}}}, {},
        {"merge": {"super_node": {"other": 1}}}]})"));
    Registry::Entry entry = SessionEntry();
    entry.remote_path = "/r";
    CapturedLog log;
    ASSERT_EQ(Run(Opening("/"), entry), 0);
    EXPECT_EQ(Requests("query_node")[0]["get_super_node"].asInt(), 1);
    EXPECT_EQ(Requests("query_node")[0]["path"].asString(), "/r");
    const std::string first = Sql("SELECT value FROM config_table WHERE key = 'super_node';");
    EXPECT_NE(first.find("node_list"), std::string::npos) << first;
    EXPECT_EQ(log.text().find("Super node change"), std::string::npos);
    Clear();

    ASSERT_EQ(Run(Opening("/"), entry), 0);
    EXPECT_NE(log.text().find("Super node change"), std::string::npos) << log.text();
    EXPECT_NE(Sql("SELECT value FROM config_table WHERE key = 'super_node';"), first);
    Clear();

    // A reply without a node list ends the pass before anything is listed.
    const size_t lists = Requests("query_node").size();
    EXPECT_EQ(Run(Opening("/"), entry), ERR_SYSTEM);
    EXPECT_EQ(Requests("query_node").size(), lists + 1);
}

}  // namespace
