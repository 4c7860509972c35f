// The rescan and expand handlers on a real session folder and event
// database: the file events each pass queues, the follow-up passes of its
// sub-folders, and that neither asks the server anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "EventGenerator.h"
#include "EventSystem.h"
#include "EventManager.h"
#include "ExpandHandler.h"
#include "FileEventDB.h"
#include "RescanHandler.h"
#include "SyncerEventManager.h"
#include "UserEvent.h"
#include "linked_session.h"
#include "queued_file_events.h"
#include "session_fixture.h"

namespace {

const unsigned long long kConnId = 361;
const unsigned long long kSessionId = 3611;

class LocalPassTest : public SessionFixture<LinkedSession> {
protected:
    LocalPassTest() : SessionFixture(kConnId, kSessionId) {}

    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(StartServer(R"("tree": {"1": {}})"));
        Registry::getInstance()->Set(SessionEntry());
        Clear();
    }
    void TearDown() override
    {
        Clear();
        Registry::getInstance()->Clear(kSessionId);
        SessionFixture::TearDown();
    }
    static void Clear()
    {
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
    }

    template <typename Handler>
    int Run(UserEvent* event)
    {
        event->SetSession(kSessionId);
        // Pulled from the session's syncer pool, as the dispatcher does.
        EventHandle handle(event);
        handle.AttachEventChannel(SyncerEventManager::GetInstance()->GetEventPool(kSessionId));
        EventContext& context = NewContext(handle, SessionEntry(), info_);
        Handler handler;
        handler.SetContext(context);
        return handler.Handle();
    }

    static std::vector<std::string> FileEvents() { return TakeQueuedFileEvents(kSessionId); }
    // The session's queued syncer events, each as "<priority> <content>".
    static std::vector<std::string> SyncerEvents()
    {
        std::vector<std::string> out;
        SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(kSessionId);
        EventHandle event;
        while (pool->PullEvent(event))
            out.push_back(std::to_string(event.GetEvent()->GetPriority()) + " " +
                          Dump(static_cast<const UserEvent*>(event.GetEvent())->GetContent()));
        return out;
    }

    void Record(const std::string& path, DBFileInfo::FileType type)
    {
        DBFileInfo info;
        info.path = ustring(path);
        info.isExist = 1;
        info.fileType = type;
        info.syncID = 7;
        info.maxSyncID = 7;
        info.fileSize = type == DBFileInfo::TYPE_DIR ? 0 : 3;
        info.fileCheckSum = "h";
        ASSERT_EQ(db_->setEventInfo(info), 0) << path;
    }
    void Write(const std::string& relative, const std::string& content)
    {
        std::ofstream(local_ + relative, std::ios::binary) << content;
    }
    void MakeDir(const std::string& relative) { ASSERT_EQ(mkdir((local_ + relative).c_str(), 0755), 0); }
    size_t ServerRequests() const
    {
        size_t n = 0;
        for (const char* action : {"list", "query_node", "get_max_sync_id", "pull_event"})
            n += Requests(action).size();
        return n;
    }
};

RescanEvent* Rescan(const char* path, int merge_mode)
{
    RescanEvent* event = new RescanEvent(ustring(path));
    if (merge_mode < 0) {
        PObject only_path;
        only_path["path"] = ustring(path);
        event->SetContent(only_path);
    } else {
        event->GetContent()["merge_mode"] = merge_mode != 0;
    }
    return event;
}

// A folder emptied on disk while the database records three files and a
// sub-folder: the merge mode decides between fetching them again (the
// sub-folder's content too) and removing them on the server; a missing
// flag is false. A file new on disk is uploaded either way.
TEST_F(LocalPassTest, RescanOfAnEmptiedFolderByMergeMode)
{
    MakeDir("/docs");
    for (const char* name : {"/docs/a.txt", "/docs/b.txt", "/docs/c.txt"})
        Record(name, DBFileInfo::TYPE_FILE);
    Record("/docs/sub", DBFileInfo::TYPE_DIR);
    Record("/docs/sub/deep.txt", DBFileInfo::TYPE_FILE);
    struct Row {
        const char* name;
        int merge_mode;  // -1: the key is missing
        bool new_file;
        std::vector<std::string> events;  // the sub-folder's included: one job walks the tree
    } rows[] = {
        {"merge mode on", 1, false,
         {"download /docs/a.txt 0", "download /docs/b.txt 0", "download /docs/c.txt 0", "download /docs/sub 1",
          "download /docs/sub/deep.txt 0"}},
        {"merge mode off", 0, false,
         {"local_remove /docs/a.txt 0", "local_remove /docs/b.txt 0", "local_remove /docs/c.txt 0",
          "local_remove /docs/sub 1"}},
        {"merge mode missing", -1, false,
         {"local_remove /docs/a.txt 0", "local_remove /docs/b.txt 0", "local_remove /docs/c.txt 0",
          "local_remove /docs/sub 1"}},
        {"new file, merge mode on", 1, true,
         {"download /docs/a.txt 0", "download /docs/b.txt 0", "download /docs/c.txt 0", "download /docs/sub 1",
          "download /docs/sub/deep.txt 0", "upload /docs/new.txt 0"}},
        {"new file, merge mode off", 0, true,
         {"local_remove /docs/a.txt 0", "local_remove /docs/b.txt 0", "local_remove /docs/c.txt 0",
          "local_remove /docs/sub 1", "upload /docs/new.txt 0"}},
    };
    for (const Row& row : rows) {
        if (row.new_file)
            Write("/docs/new.txt", "new");
        EXPECT_EQ(Run<RescanHandler>(Rescan("/docs", row.merge_mode)), 0) << row.name;
        EXPECT_EQ(FileEvents(), row.events) << row.name;
        EXPECT_TRUE(SyncerEvents().empty()) << row.name;
        unlink((local_ + "/docs/new.txt").c_str());
    }
    EXPECT_EQ(ServerRequests(), 0u);
}

// What matches the database queues nothing; a file changed in content, or
// only in its exec bit (a chmod leaves the time alone), is uploaded; a
// sub-folder on both sides is rescanned in the same job.
TEST_F(LocalPassTest, RescanQueuesOnlyLocalChanges)
{
    MakeDir("/sub");
    Write("/same.txt", "abc");
    Write("/changed.txt", "abc");
    Write("/run.sh", "echo");
    Write("/tool.sh", "echo");
    ASSERT_EQ(chmod((local_ + "/tool.sh").c_str(), 0755), 0);
    struct stat st;
    for (const char* name : {"/same.txt", "/changed.txt", "/run.sh", "/tool.sh", "/sub"}) {
        ASSERT_EQ(lstat((local_ + name).c_str(), &st), 0);
        DBFileInfo info;
        info.path = ustring(name);
        info.isExist = 1;
        info.fileType = S_ISDIR(st.st_mode) ? DBFileInfo::TYPE_DIR : DBFileInfo::TYPE_FILE;
        info.syncID = info.maxSyncID = 7;
        info.fileSize = S_ISDIR(st.st_mode) ? 0 : st.st_size;
        info.localFileModTime = static_cast<uint32_t>(st.st_mtime);
        info.execBit = S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0 ? 1 : 0;
        ASSERT_EQ(db_->setEventInfo(info), 0);
    }
    Write("/changed.txt", "abcd");
    ASSERT_EQ(chmod((local_ + "/run.sh").c_str(), 0755), 0);
    EXPECT_EQ(Run<RescanHandler>(Rescan("/", 0)), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /changed.txt 0", "upload /run.sh 0"}));
    EXPECT_TRUE(SyncerEvents().empty());
}

// A tree is rescanned in one job, every level of it: nothing is left to a
// later event.
TEST_F(LocalPassTest, RescanWalksTheWholeTreeInOneJob)
{
    for (const char* dir : {"/a", "/a/b", "/a/b/c", "/z"}) {
        MakeDir(dir);
        Record(dir, DBFileInfo::TYPE_DIR);
    }
    Write("/a/mid.txt", "m");
    Write("/a/b/c/deep.txt", "d");
    Write("/z/top.txt", "t");
    MakeDir("/z/new");
    Write("/z/new/in.txt", "i");
    EXPECT_EQ(Run<RescanHandler>(Rescan("/", 0)), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /a/b/c/deep.txt 0", "upload /a/mid.txt 0",
                                                      "upload /z/new 1", "upload /z/new/in.txt 0",
                                                      "upload /z/top.txt 0"}));
    EXPECT_TRUE(SyncerEvents().empty());
    EXPECT_EQ(ServerRequests(), 0u);
}

// Folders are listed in batches, on disk and from the database ahead of
// their walks: across many of them (a wide level, then a deep one below a
// late folder) each change is still found once, in its own folder, and
// nothing else is queued.
TEST_F(LocalPassTest, ChangesAcrossManyBatchesOfFolders)
{
    std::vector<std::string> dirs;
    for (int i = 0; i < 300; ++i)
        dirs.push_back("/d" + std::to_string(1000 + i));
    for (int depth = 0; depth < 70; ++depth)
        dirs.push_back(dirs.back() + "/n");
    for (const std::string& dir : dirs) {
        MakeDir(dir);
        Record(dir, DBFileInfo::TYPE_DIR);
        Write(dir + "/same.txt", "abc");
        struct stat st;
        ASSERT_EQ(lstat((local_ + dir + "/same.txt").c_str(), &st), 0);
        DBFileInfo info;
        info.path = ustring(dir + "/same.txt");
        info.isExist = 1;
        info.fileType = DBFileInfo::TYPE_FILE;
        info.syncID = info.maxSyncID = 7;
        info.fileSize = 3;
        info.localFileModTime = static_cast<uint32_t>(st.st_mtime);
        ASSERT_EQ(db_->setEventInfo(info), 0);
    }
    Write("/d1005/new.txt", "n");
    Record("/d1150/gone.txt", DBFileInfo::TYPE_FILE);
    Write("/d1299/same.txt", "abcd");
    const std::string deep = dirs.back();
    Write(deep + "/new.txt", "n");
    EXPECT_EQ(Run<RescanHandler>(Rescan("/", 0)), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"local_remove /d1150/gone.txt 0", "upload /d1005/new.txt 0",
                                                      "upload " + deep + "/new.txt 0", "upload /d1299/same.txt 0"}));
    EXPECT_TRUE(SyncerEvents().empty());
}

// A syncer event that ranks above a rescan (a pull here) waits no longer
// than the folder being walked: the folders left go back to the pool as one
// event behind it, which walks them and their sub-folders with the same
// merge mode.
TEST_F(LocalPassTest, AWaitingPullGoesBeforeTheRestOfTheWalk)
{
    MakeDir("/a");
    MakeDir("/a/c");
    MakeDir("/b");
    Write("/a/c/x.txt", "x");
    Write("/b/y.txt", "y");
    Write("/top.txt", "t");
    IssueSyncerPullEvent(kSessionId, 5, false, false);
    EXPECT_EQ(Run<RescanHandler>(Rescan("/", 1)), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /a 1", "upload /b 1", "upload /top.txt 0"}));

    SyncerEventManager::EventPool* pool = SyncerEventManager::GetInstance()->GetEventPool(kSessionId);
    EventHandle pull, rest, none;
    ASSERT_TRUE(pool->PullEvent(pull));
    EXPECT_EQ(pull.GetType(), EventSystem::EventTrait<PullEvent>::type_id);
    ASSERT_TRUE(pool->PullEvent(rest));
    EXPECT_FALSE(pool->PullEvent(none));
    EXPECT_EQ(rest.GetEvent()->GetPriority(), PRIORITY_RESCAN);
    EXPECT_EQ(Dump(static_cast<const UserEvent*>(rest.GetEvent())->GetContent()),
              "{\"folders\": [\"/b\"], \"merge_mode\": 1, \"path\": \"/a\"}");

    EXPECT_EQ(Run<RescanHandler>(static_cast<UserEvent*>(rest.GetEvent()->Clone())), 0);
    EXPECT_EQ(FileEvents(),
              (std::vector<std::string>{"upload /a/c 1", "upload /a/c/x.txt 0", "upload /b/y.txt 0"}));
    EXPECT_TRUE(SyncerEvents().empty());
}

// An interrupted pass queues nothing, not even its sub-folders; the event
// run again later does the whole folder.
TEST_F(LocalPassTest, AbortedPassQueuesNothing)
{
    MakeDir("/sub");
    Write("/a.txt", "a");
    abort_ = 1;
    EXPECT_EQ(Run<RescanHandler>(Rescan("/", 1)), ERR_INTERRUPTED);
    EXPECT_EQ(Run<ExpandHandler>(new ExpandEvent(ustring("/"))), ERR_INTERRUPTED);
    EXPECT_TRUE(FileEvents().empty());
    EXPECT_TRUE(SyncerEvents().empty());
    abort_ = 0;
    EXPECT_EQ(Run<RescanHandler>(Rescan("/", 1)), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /a.txt 0", "upload /sub 1"}));
}

// An expansion uploads every entry of the folder, those the database
// already records included, and expands each sub-folder; an empty folder
// gives nothing.
TEST_F(LocalPassTest, ExpandUploadsEveryEntryAndExpandsSubFolders)
{
    MakeDir("/new");
    MakeDir("/new/sub");
    Write("/new/a.txt", "a");
    Write("/new/b.txt", "b");
    Write("/new/sub/deep.txt", "d");
    Record("/new/a.txt", DBFileInfo::TYPE_FILE);
    EXPECT_EQ(Run<ExpandHandler>(new ExpandEvent(ustring("/new"))), 0);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"upload /new/a.txt 0", "upload /new/b.txt 0",
                                                      "upload /new/sub 1"}));
    EXPECT_EQ(SyncerEvents(), (std::vector<std::string>{"20 {\"path\": \"/new/sub\", \"sync_mode\": 0}"}));

    MakeDir("/empty");
    EXPECT_EQ(Run<ExpandHandler>(new ExpandEvent(ustring("/empty"))), 0);
    EXPECT_TRUE(FileEvents().empty());
    EXPECT_TRUE(SyncerEvents().empty());
    EXPECT_EQ(ServerRequests(), 0u);
}

}  // namespace
