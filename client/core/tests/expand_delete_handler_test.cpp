// The folder-delete expansion handlers on a real session folder and event
// database: the per-child events each queues, the folder's own follow-up,
// and what a server expansion leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "callbacks/ErrorCallback.h"
#include "handlers/ExpandDeleteHandlers.h"
#include "support/linked_session.h"
#include "support/queued_file_events.h"
#include "support/session_fixture.h"

namespace {

const unsigned long long kConnId = 362;
const unsigned long long kSessionId = 3621;

class ExpandDeleteTest : public SessionFixture<LinkedSession> {
protected:
    ExpandDeleteTest() : SessionFixture(kConnId, kSessionId) {}

    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(StartServer(R"("tree": {"1": {}})"));
        Registry::getInstance()->Set(SessionEntry());
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    }
    void TearDown() override
    {
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
        Registry::getInstance()->Clear(kSessionId);
        SessionFixture::TearDown();
    }

    static ExpandDeleteEvent* Local(const char* path)
    {
        ExpandDeleteEvent* event = new ExpandDeleteEvent(ustring(path));
        event->SetSource(EventBase::SOURCE_LOCAL);
        event->SetLocalSubDirRescan();
        return event;
    }
    static ExpandDeleteEvent* Server(const char* path, unsigned long long sync_id)
    {
        ExpandDeleteEvent* event = new ExpandDeleteEvent(ustring(path));
        event->SetSource(EventBase::SOURCE_SERVER);
        event->SetServerSubDirRescan();
        event->SetSyncId(sync_id);
        event->SetMaxSyncId(sync_id);
        return event;
    }

    // Runs the handler as the pipeline does: Handle only when FilterEvent
    // admits the event; -100 when it does not.
    template <typename Handler>
    int Run(ExpandDeleteEvent* event)
    {
        event->SetSession(kSessionId);
        NewContext(EventHandle(event), SessionEntry(), info_);
        Handler handler;
        handler.SetContext(*context_);
        if (!handler.FilterEvent())
            return -100;
        return handler.Handle();
    }

    static std::vector<std::string> FileEvents() { return TakeQueuedFileEvents(kSessionId, true); }

    void Record(const std::string& path, DBFileInfo::FileType type, uint64_t sync_id = 7, uint32_t mtime = 0,
                uint64_t size = 0)
    {
        DBFileInfo info;
        info.path = ustring(path);
        info.isExist = 1;
        info.fileType = type;
        info.syncID = info.maxSyncID = sync_id;
        info.localFileModTime = mtime;
        info.fileSize = size;
        ASSERT_EQ(db_->setEventInfo(info), 0) << path;
    }
    void Write(const std::string& relative, const std::string& content, time_t mtime)
    {
        std::ofstream(local_ + relative, std::ios::binary) << content;
        struct utimbuf times = {mtime, mtime};
        ASSERT_EQ(utime((local_ + relative).c_str(), &times), 0);
    }
    void MakeDir(const std::string& relative) { ASSERT_EQ(mkdir((local_ + relative).c_str(), 0755), 0); }
    // Runs the follow-up the handler left, as the error step does.
    void FollowUp()
    {
        ASSERT_NE(context_->GetErrorCallback(), nullptr);
        context_->GetErrorCallback()->Exec(*context_);
    }
};

// A folder gone from disk: every child the database lists becomes a local
// remove, then the folder's own event comes again.
TEST_F(ExpandDeleteTest, LocalExpansionOfAVanishedFolder)
{
    Record("/p", DBFileInfo::TYPE_DIR);
    Record("/p/a", DBFileInfo::TYPE_FILE);
    Record("/p/b", DBFileInfo::TYPE_FILE);
    Record("/p/c", DBFileInfo::TYPE_DIR);
    Record("/p/c/deep", DBFileInfo::TYPE_FILE);
    EXPECT_EQ(Run<ExpandLocalDeleteHandler>(Local("/p")), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"local_remove /p/a 0", "local_remove /p/b 0",
                                                      "local_remove /p/c 1"}));
    FollowUp();
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /p 1"}));
}

// A folder still on disk: unchanged children (a folder on both sides,
// whatever it holds) give nothing, changed and new ones are uploaded, the
// engine's working folder is never listed.
TEST_F(ExpandDeleteTest, LocalExpansionQueuesOnlyWhatDiffers)
{
    MakeDir("/p");
    MakeDir("/p/c");
    MakeDir("/p/.VazuruzAzaraviVuvuradiz");
    Write("/p/a", "same", 1600000000);
    Write("/p/b", "changed", 1600000500);
    Write("/p/new", "new", 1600000000);
    Write("/p/c/inner", "x", 1600000000);
    Record("/p/a", DBFileInfo::TYPE_FILE, 7, 1600000000, 4);
    Record("/p/b", DBFileInfo::TYPE_FILE, 7, 1600000000, 4);
    Record("/p/c", DBFileInfo::TYPE_DIR);
    EXPECT_EQ(Run<ExpandLocalDeleteHandler>(Local("/p")), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /p/b 0", "upload /p/new 0"}));

    // Stopped while listing: nothing queued and no follow-up.
    abort_ = 1;
    EXPECT_EQ(Run<ExpandLocalDeleteHandler>(Local("/p")), ERR_INTERRUPTED);
    abort_ = 0;
    EXPECT_EQ(context_->GetErrorCallback(), nullptr);
    EXPECT_TRUE(FileEvents().empty());
}

// A server expansion removes locally only what the database recorded at or
// before the delete, each with the delete's sync id: a child changed after
// it is kept.
TEST_F(ExpandDeleteTest, ServerExpansionKeepsWhatChangedAfterTheDelete)
{
    MakeDir("/p");
    Write("/p/y", "edited here", 1600000000);
    Record("/p/a", DBFileInfo::TYPE_FILE, 300);
    Record("/p/x", DBFileInfo::TYPE_FILE, 400);
    Record("/p/y", DBFileInfo::TYPE_DIR, 700);
    EXPECT_EQ(Run<ExpandServerDeleteHandler>(Server("/p", 500)), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"server_remove /p/a 0 500 500", "server_remove /p/x 0 500 500"}));
    FollowUp();
    const std::vector<std::string> follow = FileEvents();
    ASSERT_EQ(follow.size(), 1u);
    EXPECT_EQ(follow[0].substr(0, 12), "download /p ");
}

// Events without the handler's flags are not handled: nothing expanded,
// no follow-up.
TEST_F(ExpandDeleteTest, EventsWithoutTheFlagsAreSkipped)
{
    ExpandDeleteEvent* plain = new ExpandDeleteEvent(ustring("/p"));
    EXPECT_EQ(Run<ExpandLocalDeleteHandler>(plain), -100);
    EXPECT_EQ(Run<ExpandServerDeleteHandler>(Local("/p")), -100);
    EXPECT_EQ(Run<ExpandLocalDeleteHandler>(Server("/p", 5)), -100);
    EXPECT_EQ(context_->GetErrorCallback(), nullptr);
    EXPECT_TRUE(FileEvents().empty());
}

}  // namespace
