// The pull handler against the test storage server: which records of a
// batch become server events, when the stored sync id moves (read back
// with the sqlite3 shell), and what a record turns into.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DaemonErrorHandler.h"
#include "ErrorCodes.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "PullEventHandler.h"
#include "Registry.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"
#include "linked_session.h"
#include "session_fixture.h"
#include "shell_output.h"

namespace {

const unsigned long long kConnId = 351;
const unsigned long long kSessionId = 3511;

class PullEventHandlerTest : public SessionFixture<LinkedSession> {
protected:
    PullEventHandlerTest() : SessionFixture(kConnId, kSessionId) {}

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

    int Pull(unsigned long long next_sync_id)
    {
        ConnectionInfo info = info_;
        info.version_info.build_number = 4350;
        info.session = linktest::kSession;
        EventHandle event(new PullEvent(next_sync_id, false));
        event.SetSession(kSessionId);
        Registry::Entry entry = SessionEntry();
        entry.paused = false;
        EventContext& context = NewContext(event, entry, info);
        PullEventHandler handler;
        handler.SetContext(context);
        return handler.Handle();
    }

    // The session's queued server events as "<kind> <path>", then the
    // queued syncer events' contents; both queues are emptied.
    static std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        EventHandle event;
        EventManager::EventPool* files = EventManager::getInstance()->GetEventPool(kSessionId);
        while (files->PullEvent(event))
            out.push_back(std::string(event.GetTypeName().c_str()) + " " +
                          static_cast<const FileEvent*>(event.GetEvent())->GetPath().c_str());
        SyncerEventManager::EventPool* syncer = SyncerEventManager::GetInstance()->GetEventPool(kSessionId);
        while (syncer != nullptr && syncer->PullEvent(event))
            out.push_back(Dump(static_cast<const UserEvent*>(event.GetEvent())->GetContent()));
        Clear();
        return out;
    }

    std::string Sql(const std::string& statement) const
    {
        return testsupport::ShellOutput("sqlite3 " + config_ + "/db/event.db \"" + statement + "\"");
    }
};

// One batch with every kind of record: new, newer and already applied
// paths, an unknown removal, this client's own echoes (a put; a removal, and
// a folder's creation, at a path where a file is recorded since, older by
// its sync id), another client's removal of a recorded path, and paths that
// leave the session folder. Then the chain: the next pull waits for the
// batch, commits its sync id, and an equal reply ends the chain.
TEST_F(PullEventHandlerTest, BatchIsQueuedOnceAndTheSyncIdMovesOneLate)
{
    const std::string add = R"({"is_removed": 0, "file_type": "file", "sync_id": 9, "path": )";
    const std::string removed = R"({"is_removed": 1, "file_type": "file", "sync_id": 9, "path": )";
    ASSERT_TRUE(Start(std::string(R"("actions": {"pull_event": [{"reply": {"next_sync_id": 10, "event_list": [)") +
                      add + R"("/new.txt"}, )" + add + R"("/newer.txt"}, )" + add + R"("/same.txt"}, )" +
                      R"({"is_removed": 1, "sync_id": 9, "path": "/gone"}, )" + add +
                      R"("/mine.txt", "committer": {"session_id": ")" + linktest::kSession + R"("}}, )" +
                      removed + R"("/moved-in", "committer": {"session_id": ")" + linktest::kSession + R"("}}, )" +
                      removed + R"("/theirs"}, )" +
                      R"({"is_removed": 0, "file_type": "dir", "sync_id": 9, "path": "/now-a-file", "committer": )" +
                      R"({"session_id": ")" + linktest::kSession + R"("}}, )" + add +
                      R"("/../outside"}, )" + add + R"("/a//b"}, )" + add + R"("relative"}, )" + add +
                      R"("/a/./b"}]}}, {"reply": {"next_sync_id": 10, "event_list": []}}]})"));
    for (const auto& known : {std::make_pair("/newer.txt", 8), std::make_pair("/same.txt", 9),
                              std::make_pair("/moved-in", 3), std::make_pair("/theirs", 3),
                              std::make_pair("/now-a-file", 3)}) {
        DBFileInfo info;
        info.path = known.first;
        info.syncID = known.second;
        info.fileType = DBFileInfo::TYPE_FILE;
        ASSERT_EQ(db_->setEventInfo(info), 0) << known.first;
    }

    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Requests("pull_event").at(0)["sync_id"].asUInt64(), 0u);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "0");
    // Only the batch's unknown or newer paths, and no echo of a change to
    // an item no longer there; the next pull carries 10.
    const std::vector<std::string> first = {"FileAddEvent /new.txt", "FileAddEvent /newer.txt",
                                            "FileRemoveEvent /theirs",
                                            "{\"next_sync_id\": 10, \"rescan_later\": 0}"};
    EXPECT_EQ(Queued(), first);

    // A server event of the batch still queued: no request, nothing stored.
    // Past the retry pause the pull goes back at once to wait again; a
    // job aborted meanwhile (its session paused) leaves it to the table.
    FileAddEvent* queued = new FileAddEvent("/new.txt");
    queued->SetFileType(0);
    EventHandle pending(queued);
    pending.SetSession(kSessionId);
    EventManager::EventPool* pool = EventManager::getInstance()->GetEventPool(kSessionId);
    EventManager::getInstance()->PushServerEvent(pending);
    for (const int aborted : {0, 1}) {
        abort_ = aborted;
        EXPECT_EQ(Pull(10), ERR_INTERRUPTED) << aborted;
        EXPECT_EQ(context_->GetErrorAction(), aborted ? DaemonErrorHandler::ERROR_ACTION_NONE
                                                      : DaemonErrorHandler::ERROR_ACTION_REDO_NOW)
            << aborted;
        EXPECT_EQ(Requests("pull_event").size(), 1u);
        EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "0");
    }
    abort_ = 0;

    // The batch's last event done while the pull waits: the pull goes on
    // without the retry, stores 10, and the equal reply ends the chain.
    EventHandle running;
    ASSERT_TRUE(pool->PullEvent(running));
    int pulled = -100;
    std::thread pull([this, &pulled] { pulled = Pull(10); });
    pool->DoneEvent(running);
    pull.join();
    ASSERT_EQ(pulled, 0);
    EXPECT_EQ(Requests("pull_event").at(1)["sync_id"].asUInt64(), 10u);
    EXPECT_EQ(Sql("SELECT value FROM config_table WHERE key = 'sync_id';"), "10");
    EXPECT_TRUE(Queued().empty());
}

// An already applied path's server-filtered record goes once the local
// file is there, and stays while it is not; a path without one is left alone.
TEST_F(PullEventHandlerTest, AnAppliedPathsFilteredRecordGoesWhenTheLocalFileIsThere)
{
    const std::string same = R"({"is_removed": 0, "file_type": "file", "sync_id": 9, "path": )";
    ASSERT_TRUE(Start(std::string(R"("actions": {"pull_event": [{"reply": {"next_sync_id": 10, "event_list": [)") +
                      same + R"("/here.txt"}, )" + same + R"("/away.txt"}, )" + same + R"("/plain.txt"}]}}]})"));
    for (const char* path : {"/here.txt", "/away.txt", "/plain.txt"}) {
        DBFileInfo info;
        info.path = path;
        info.syncID = 9;
        info.fileType = DBFileInfo::TYPE_FILE;
        ASSERT_EQ(db_->setEventInfo(info), 0) << path;
    }
    for (const char* path : {"/here.txt", "/away.txt"}) {
        FilteredEvent filtered;
        filtered.isServer = true;
        filtered.path = path;
        filtered.name = path + 1;
        filtered.fileType = 0;
        ASSERT_EQ(db_->setServerFilteredEvent(filtered), 0) << path;
    }
    WriteFile(local_ + "/here.txt", "here");
    WriteFile(local_ + "/plain.txt", "plain");

    ASSERT_EQ(Pull(0), 0);
    EXPECT_EQ(Sql("SELECT group_concat(path, ' ') FROM server_filter_table;"), "/away.txt");
    EXPECT_EQ(Queued(), std::vector<std::string>{"{\"next_sync_id\": 10, \"rescan_later\": 0}"});
}

TEST(PullEventRecord, PathsThatLeaveTheSessionFolderAreRefused)
{
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"/", true}, {"/a", true}, {"/a b/c.txt", true}, {"/..x/x..", true},
        {"", false}, {"a", false}, {"/..", false}, {"/a/../b", false}, {"/.", false},
        {"/a/", false}, {"//a", false}, {"/\xff", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PullEventHandler::IsSafeEventPath(ustring(c.path)), c.safe) << c.path;
}

// The server's numbers are 64-bit: an owner, group or mode that does not fit
// 32 bits refuses the record instead of becoming another owner (2^32 would
// be root's 0).
TEST(PullEventRecord, OwnersAndModesOutOfRangeAreRefused)
{
    const struct {
        const char* key;
        PObject value;
        bool taken;
    } cases[] = {
        {"uid", PObject(4294967295ULL), true},   {"gid", PObject(0ULL), true},
        {"mode", PObject(0x1FFULL), true},       {"uid", PObject(4294967296ULL), false},
        {"gid", PObject(4294967296ULL), false},  {"mode", PObject(1ULL << 32), false},
        {"uid", PObject(~0ULL), false},          {"uid", PObject(ustring("0")), false},
        {"mode", PObject::empty_map, false},
    };
    for (const auto& c : cases) {
        PObject record;
        record["path"] = ustring("/f");
        record["unix_perm"][c.key] = c.value;
        EventHandle handle = PullEventHandler::BuildEvent(record, 9);
        EXPECT_EQ(handle.GetEvent() != nullptr, c.taken) << c.key << " " << c.value.toString().c_str();
    }
}

TEST(PullEventRecord, RecordKeysBecomeTheEventsFields)
{
    PObject record;
    record["path"] = ustring("/d/f");
    record["is_removed"] = 0;
    record["file_type"] = ustring("symlink");
    record["sync_id"] = 12ULL;
    record["max_id"] = 14ULL;
    record["file"]["hash"] = ustring("h1");
    record["file"]["size"] = 5ULL;
    record["mtime"]["mtime"] = 1600000000ULL;
    record["exec_bit"]["exec_bit"] = 1ULL;
    record["unix_perm"]["mode"] = 0644ULL;
    record["share_priv"]["disabled"] = 2ULL;
    record["share_priv"]["ro_list"] = ustring("bob");
    EventHandle handle = PullEventHandler::BuildEvent(record, 9);
    ASSERT_NE(handle.GetEvent(), nullptr);
    const FileEvent& e = *static_cast<const FileEvent*>(handle.GetEvent());
    EXPECT_EQ(std::string(handle.GetTypeName().c_str()), "FileAddEvent");
    EXPECT_EQ(e.GetSession(), 9u);
    EXPECT_EQ(e.GetFileType(), 2);
    EXPECT_EQ(e.GetSyncId(), 12u);
    EXPECT_EQ(e.GetMaxSyncId(), 14u);
    EXPECT_EQ(std::string(e.GetFileHash().c_str()), "h1");
    EXPECT_EQ(e.GetFileSize(), 5u);
    EXPECT_EQ(e.GetFileMTime(), 1600000000u);
    EXPECT_EQ(e.GetExecutionBit(), 1u);
    EXPECT_EQ(e.GetUnixMode().mode, 0644u);
    EXPECT_TRUE(e.GetSharePrivilege().disabled);
    EXPECT_EQ(std::string(e.GetSharePrivilege().ro_list.c_str()), "bob");

    record["is_removed"] = 1;
    EXPECT_EQ(std::string(PullEventHandler::BuildEvent(record, 9).GetTypeName().c_str()), "FileRemoveEvent");
    record["path"] = ustring("/d/../../etc");
    EXPECT_EQ(PullEventHandler::BuildEvent(record, 9).GetEvent(), nullptr);
}

}  // namespace
