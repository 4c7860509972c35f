// Server removals applied to a real session folder and event database: what
// goes to the recycle folder (and its rows), what stays or goes back, and
// what a failure at each move leaves. Moves go through the conflict-naming
// platform, so a test can make one fail, or change the tree at the worst
// moment, and then check that nothing the user had is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ConflictRename.h"
#include "ErrorCodes.h"
#include "EventManager.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "FileOp.h"
#include "SyncerEventManager.h"
#include "handlers/RemovalStaging.h"
#include "handlers/RemoveLocalHandler.h"
#include "support/linked_session.h"
#include "support/queued_file_events.h"
#include "support/session_fixture.h"
#include "shell_output.h"

namespace {

const unsigned long long kConnId = 371;
const unsigned long long kSessionId = 3711;
const time_t kSynced = 1600000000;  // the time every synchronised fixture file has

// Moves through the real rename, with a test's hooks around it.
class HookedPlatform : public ConflictPlatform {
public:
    // Runs before the move; a non-zero errno fails it without moving.
    std::function<int(const std::string& from, const std::string& to)> before;
    // Runs after a successful move.
    std::function<void(const std::string& from, const std::string& to)> after;

    int RenameNoReplace(const ustring& from, const ustring& to) override
    {
        if (before) {
            const int err = before(from.c_str(), to.c_str());
            if (err != 0)
                return err;
        }
        const int err = ConflictPlatform::RenameNoReplace(from, to);
        if (err == 0 && after)
            after(from.c_str(), to.c_str());
        return err;
    }
};

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file and link below `root` with its content ("->target" for a link),
// and every folder as "<dir>".
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        for (const std::string& name : LinkedSession::Files(root + folder)) {
            const std::string rel = folder + "/" + name;
            struct stat st;
            if (lstat((root + rel).c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                out[rel] = "<dir>";
                folders.push_back(rel);
            } else if (S_ISLNK(st.st_mode)) {
                char target[256] = {};
                out[rel] = "->" + std::string(target, readlink((root + rel).c_str(), target, sizeof target - 1));
            } else {
                out[rel] = Read(root + rel);
            }
        }
    }
    return out;
}

class RemoveLocalTest : public SessionFixture<LinkedSession> {
public:
    RemoveLocalTest() : SessionFixture(kConnId, kSessionId) {}

    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(StartServer(R"("tree": {"1": {}})"));
        Registry::getInstance()->Set(SessionEntry());
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
        previous_ = ConflictPlatform::Set(&platform_);
        recycle_ = work_ + "/#RivaVuzoroz";
    }
    void TearDown() override
    {
        ConflictPlatform::Set(previous_);
        EventManager::getInstance()->ClearSessionEventPool(kSessionId);
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
        Registry::getInstance()->Clear(kSessionId);
        SessionFixture::TearDown();
    }

    // Runs the handler on a server removal of `path` as the pipeline does,
    // with the record the dispatcher would read.
    int Remove(const char* path, unsigned long long max_sync_id = 50, const Registry::Entry* entry = nullptr)
    {
        FileRemoveEvent* event = new FileRemoveEvent();
        event->SetPath(ustring(path));
        event->SetSource(EventBase::SOURCE_SERVER);
        event->SetSyncId(max_sync_id);
        event->SetMaxSyncId(max_sync_id);
        event->SetSession(kSessionId);
        NewContext(EventHandle(event), entry != nullptr ? *entry : SessionEntry(), info_);
        RemoveLocalHandler handler;
        handler.SetContext(*context_);
        return handler.Handle();
    }

    // The session's stage key, as the handler reads it.
    ustring Key()
    {
        ustring key;
        EXPECT_EQ(RemovalStaging::Key(db_.get(), key), 0);
        return key;
    }

    // A synchronised file: on disk with time kSynced, recorded with sync id 7.
    void Synced(const std::string& rel, const std::string& content)
    {
        Write(rel, content, kSynced);
        Record(rel, DBFileInfo::TYPE_FILE, 7, kSynced, content.size());
    }
    void SyncedDir(const std::string& rel)
    {
        ASSERT_EQ(mkdir((local_ + rel).c_str(), 0750), 0) << rel;
        Record(rel, DBFileInfo::TYPE_DIR, 7);
    }
    void Record(const std::string& rel, DBFileInfo::FileType type, uint64_t sync_id, uint32_t mtime = 0,
                uint64_t size = 0)
    {
        DBFileInfo info;
        info.path = ustring(rel);
        info.isExist = 1;
        info.fileType = type;
        info.syncID = info.maxSyncID = sync_id;
        info.localFileModTime = info.fileModTime = mtime;
        info.fileSize = size;
        ASSERT_EQ(db_->setEventInfo(info), 0) << rel;
    }
    void Write(const std::string& rel, const std::string& content, time_t mtime)
    {
        std::ofstream(local_ + rel, std::ios::binary) << content;
        struct utimbuf times = {mtime, mtime};
        ASSERT_EQ(utime((local_ + rel).c_str(), &times), 0);
    }
    bool Recorded(const std::string& rel)
    {
        DBFileInfo info;
        return db_->getEventInfo(ustring(rel), info) == 1;
    }
    // recycle_bin_table as {relPath: path}.
    std::map<std::string, std::string> RecycleRows()
    {
        std::map<std::string, std::string> rows;
        std::set<FileEventDB::RotateRecord> tops;
        db_->getRotateList(0xFFFFFFFFu, tops);
        for (const FileEventDB::RotateRecord& r : tops)
            rows[r.relPath.c_str()] = r.path.c_str();
        return rows;
    }
    // The content of the one entry of the recycle folder.
    std::map<std::string, std::string> Recycled()
    {
        const std::vector<std::string> names = LinkedSession::Files(recycle_);
        if (names.size() != 1)
            return {{"entries", std::to_string(names.size())}};
        struct stat st;
        lstat((recycle_ + "/" + names[0]).c_str(), &st);
        if (!S_ISDIR(st.st_mode))
            return {{"", Read(recycle_ + "/" + names[0])}};
        return Tree(recycle_ + "/" + names[0]);
    }
    // Every row's relPath, as the sqlite3 shell lists them.
    std::string RowPaths()
    {
        return testsupport::ShellOutput("sqlite3 '" + config_ + "/db/event.db' 'SELECT relPath FROM "
                                        "recycle_bin_table ORDER BY relPath;'");
    }
    std::vector<std::string> Stages()
    {
        std::vector<std::string> out;
        for (const std::string& name : LinkedSession::Files(work_))
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".rm") == 0)
                out.push_back(name);
        return out;
    }
    size_t QueuedExpands() { return SyncerEventManager::GetInstance()->GetEventPool(kSessionId)->GetSize(); }
    void FollowUp()
    {
        ASSERT_NE(context_->GetErrorCallback(), nullptr);
        context_->GetErrorCallback()->Exec(*context_);
    }
    static bool InStage(const std::string& to) { return Contains(to, ".rm/item"); }
    bool InRecycle(const std::string& to) const { return Contains(to, "#RivaVuzoroz/"); }

    HookedPlatform platform_;
    ConflictPlatform* previous_ = nullptr;
    std::string recycle_;
};

// An unchanged file goes to the recycle folder with one row; an unchanged
// folder goes whole, with a row for it and one per known file below it, and
// nothing goes back.
TEST_F(RemoveLocalTest, UnchangedItemsAreRecycledWithTheirRows)
{
    Synced("/gone.txt", "file content");
    EXPECT_EQ(Remove("/gone.txt"), 0);
    EXPECT_FALSE(Exists(local_ + "/gone.txt"));
    EXPECT_EQ(Recycled(), (std::map<std::string, std::string>{{"", "file content"}}));
    EXPECT_EQ(RecycleRows().size(), 1u);
    EXPECT_EQ(RecycleRows().count("/gone.txt"), 1u);
    EXPECT_FALSE(Recorded("/gone.txt"));

    ASSERT_EQ(FSRemove(ustring(recycle_)), 0);
    ASSERT_EQ(db_->resetRecycleBin(), 0);
    SyncedDir("/album");
    SyncedDir("/album/deep");
    Synced("/album/a.txt", "a");
    Synced("/album/deep/b.txt", "b");
    EXPECT_EQ(Remove("/album"), 0);
    EXPECT_FALSE(Exists(local_ + "/album"));
    EXPECT_EQ(Recycled(), (std::map<std::string, std::string>{
                              {"/a.txt", "a"}, {"/deep", "<dir>"}, {"/deep/b.txt", "b"}}));
    EXPECT_EQ(RowPaths(), "/album /album/a.txt /album/deep/b.txt");
    EXPECT_EQ(QueuedExpands(), 0u);
    EXPECT_TRUE(Stages().empty());
    struct stat st;
    ASSERT_EQ(stat(recycle_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Removals that must not touch the local item, one row each.
TEST_F(RemoveLocalTest, RemovalsThatKeepTheLocalItem)
{
    struct Case {
        const char* name;
        std::function<void(RemoveLocalTest&, Registry::Entry&)> arrange;
        unsigned long long event_max;
        int result;
        bool record_kept;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {"no record", [](RemoveLocalTest& t, Registry::Entry&) { t.Write("/k", "new here", kSynced); }, 50, -1,
         false, {"upload /k 0"}},
        {"changed since synchronised",
         [](RemoveLocalTest& t, Registry::Entry&) {
             t.Synced("/k", "old");
             t.Write("/k", "edited", kSynced + 60);
         },
         50, -1, false, {"upload /k 0"}},
        {"record newer than the removal", [](RemoveLocalTest& t, Registry::Entry&) { t.Synced("/k", "x"); }, 6, 0,
         true, {}},
        {"ignore server removals",
         [](RemoveLocalTest& t, Registry::Entry& e) {
             t.Synced("/k", "x");
             e.ignore_server_remove = true;
         },
         50, 0, false, {}},
        {"one-way upload",
         [](RemoveLocalTest& t, Registry::Entry& e) {
             t.Synced("/k", "x");
             e.sync_direction = 1;
         },
         50, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry::Entry entry = SessionEntry();
        c.arrange(*this, entry);
        const std::string before = Read(local_ + "/k");
        EXPECT_EQ(Remove("/k", c.event_max, &entry), c.result);
        if (c.result == -1)
            FollowUp();
        EXPECT_EQ(Read(local_ + "/k"), before);
        EXPECT_EQ(Recorded("/k"), c.record_kept);
        EXPECT_EQ(TakeQueuedFileEvents(kSessionId), c.queued);
        EXPECT_TRUE(LinkedSession::Files(recycle_).empty());
        EXPECT_TRUE(Stages().empty());
        FSRemove(ustring(local_ + "/k"));
        db_->commitRemove(ustring("/k"));
    }
}

// A file rewritten between the check in its place and the move is caught
// after the move: it goes back, is uploaded, and nothing is recycled.
TEST_F(RemoveLocalTest, FileRewrittenDuringTheMoveGoesBack)
{
    Synced("/doc.txt", "synchronised");
    platform_.before = [&](const std::string& from, const std::string& to) {
        if (InStage(to))
            Write("/doc.txt", "rewritten by the user", kSynced + 1);
        (void)from;
        return 0;
    };
    EXPECT_EQ(Remove("/doc.txt"), -1);
    FollowUp();
    EXPECT_EQ(Read(local_ + "/doc.txt"), "rewritten by the user");
    EXPECT_EQ(TakeQueuedFileEvents(kSessionId), (std::vector<std::string>{"upload /doc.txt 0"}));
    EXPECT_TRUE(LinkedSession::Files(recycle_).empty());
    EXPECT_TRUE(RecycleRows().empty());
    EXPECT_TRUE(Stages().empty());
}

// A recycle name that is taken draws a new one: the earlier recycled item
// is never replaced.
TEST_F(RemoveLocalTest, RecycleNameClashDrawsANewName)
{
    Synced("/second.txt", "second");
    ASSERT_EQ(mkdir(work_.c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir(recycle_.c_str(), 0700) == 0 || errno == EEXIST, true);
    int clashes = 0;
    platform_.before = [&](const std::string&, const std::string& to) {
        if (InRecycle(to) && clashes++ == 0)
            std::ofstream(to, std::ios::binary) << "recycled earlier";  // the name is taken just now
        return 0;
    };
    EXPECT_EQ(Remove("/second.txt"), 0);
    EXPECT_EQ(clashes, 2);
    std::map<std::string, std::string> contents;
    for (const std::string& name : LinkedSession::Files(recycle_))
        contents[Read(recycle_ + "/" + name)] = name;
    EXPECT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents.count("recycled earlier"), 1u);
    ASSERT_EQ(contents.count("second"), 1u);
    EXPECT_EQ(RecycleRows()["/second.txt"], "/" + contents["second"]);
}

// In a removed folder, new and changed entries go back (new folders with
// the staged folders' modes), matched ones are recycled, an expand is
// queued, and the rows name only what was recycled. When the folder's
// place is taken by a file meanwhile, what goes back is kept beside it
// under a conflict name, never only in the recycle folder.
TEST_F(RemoveLocalTest, RemovedFolderKeepsLocalChanges)
{
    for (bool place_taken : {false, true}) {
        SCOPED_TRACE(place_taken ? "place taken by a file" : "place free");
        SyncedDir("/p");
        SyncedDir("/p/sub");
        Synced("/p/same.txt", "same");
        Synced("/p/edited.txt", "old");
        Write("/p/edited.txt", "edited here", kSynced + 30);
        Synced("/p/sub/same.txt", "same too");
        ASSERT_EQ(mkdir((local_ + "/p/sub/newdir").c_str(), 0701), 0);
        Write("/p/sub/newdir/new.txt", "new here", kSynced);
        platform_.after = [&](const std::string&, const std::string& to) {
            if (place_taken && InStage(to))
                std::ofstream(local_ + "/p", std::ios::binary) << "a file the user made";
        };
        EXPECT_EQ(Remove("/p"), 0);
        platform_.after = nullptr;
        EXPECT_EQ(Recycled(), (std::map<std::string, std::string>{
                                  {"/same.txt", "same"}, {"/sub", "<dir>"}, {"/sub/same.txt", "same too"}}));
        std::string kept = local_ + "/p";
        if (place_taken) {
            EXPECT_EQ(Read(kept), "a file the user made");
            std::vector<std::string> copies;
            for (const std::string& name : LinkedSession::Files(local_))
                if (Contains(name, "_Conflict"))
                    copies.push_back(name);
            ASSERT_EQ(copies.size(), 1u);
            kept = local_ + "/" + copies[0];
        }
        EXPECT_EQ(Tree(kept), (std::map<std::string, std::string>{{"/edited.txt", "edited here"},
                                                                 {"/sub", "<dir>"},
                                                                 {"/sub/newdir", "<dir>"},
                                                                 {"/sub/newdir/new.txt", "new here"}}));
        struct stat st;
        ASSERT_EQ(stat((kept + "/sub/newdir").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0701u);
        EXPECT_EQ(QueuedExpands(), 1u);
        // No rows for what went back.
        EXPECT_EQ(RowPaths(), "/p /p/same.txt /p/sub/same.txt");
        EXPECT_TRUE(Stages().empty());

        FSRemove(ustring(local_ + "/p"));
        FSRemove(ustring(kept));
        FSRemove(ustring(recycle_));
        db_->resetRecycleBin();
        SyncerEventManager::GetInstance()->ClearSessionEventPool(kSessionId);
    }
}

// A removal that cannot complete (the job aborted while the folder is
// checked, an entry that cannot go back, the move into the recycle folder
// failing) returns an error for a retry and leaves the folder exactly where
// and as it was, its records too.
TEST_F(RemoveLocalTest, RemovalThatCannotCompleteIsUndone)
{
    SyncedDir("/p");
    SyncedDir("/p/sub");
    Synced("/p/same.txt", "same");
    Synced("/p/sub/same.txt", "same too");
    Write("/p/sub/new.txt", "new here", kSynced);
    const std::map<std::string, std::string> before = Tree(local_ + "/p");
    // The folder back is the one the records know, not a new one made in
    // its place (a retry would take a new folder for a local change).
    struct stat folder;
    ASSERT_EQ(stat((local_ + "/p").c_str(), &folder), 0);

    struct Case {
        const char* name;
        int result;
        std::function<int(const std::string& from, const std::string& to)> before;
    };
    bool once = true;
    const std::vector<Case> cases = {
        {"aborted while checked", ERR_INTERRUPTED,
         [&](const std::string&, const std::string& to) {
             if (InStage(to))
                 abort_ = 1;
             return 0;
         }},
        {"an entry cannot go back", ERR_SYSTEM,
         [&](const std::string& from, const std::string&) {
             return Contains(from, ".rm/item/sub/new.txt") && std::exchange(once, false) ? EACCES : 0;
         }},
        {"the recycle folder refuses", ERR_SYSTEM,
         [&](const std::string&, const std::string& to) { return InRecycle(to) ? EIO : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        abort_ = 0;
        platform_.before = c.before;
        EXPECT_EQ(Remove("/p"), c.result);
        EXPECT_EQ(Tree(local_ + "/p"), before);
        struct stat now;
        ASSERT_EQ(stat((local_ + "/p").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, folder.st_ino);
        EXPECT_TRUE(Recorded("/p/sub/same.txt"));
        EXPECT_TRUE(LinkedSession::Files(recycle_).empty());
        EXPECT_TRUE(RecycleRows().empty());
        EXPECT_TRUE(Stages().empty());
    }
    abort_ = 0;
}

// A removal cut short (a crash) leaves a stage: the next try of the event
// puts a staged item back and decides again, and writes the rows of an item
// that already reached the recycle folder.
TEST_F(RemoveLocalTest, RetryFinishesOrUndoesALeftStage)
{
    SyncedDir("/p");
    Synced("/p/same.txt", "same");
    Synced("/p/changed.txt", "old");
    Write("/p/changed.txt", "changed here", kSynced + 40);
    // Cut short right after the first move.
    RemovalStaging::Stage stage;
    ASSERT_EQ(mkdir(work_.c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(RemovalStaging::Open(ustring(work_), Key(), ustring("/p"), stage), 0);
    ASSERT_EQ(rename((local_ + "/p").c_str(), stage.Item().c_str()), 0);
    EXPECT_EQ(Remove("/p"), 0);
    EXPECT_EQ(Read(local_ + "/p/changed.txt"), "changed here");
    EXPECT_EQ(Recycled(), (std::map<std::string, std::string>{{"/same.txt", "same"}}));
    EXPECT_TRUE(Stages().empty());

    // Cut short after the move into the recycle folder, before the rows.
    FSRemove(ustring(recycle_));
    db_->resetRecycleBin();
    Synced("/q.txt", "q");
    ASSERT_EQ(RemovalStaging::Open(ustring(work_), Key(), ustring("/q.txt"), stage), 0);
    ASSERT_EQ(mkdir(recycle_.c_str(), 0700), 0);
    ASSERT_EQ(RemovalStaging::NoteRecycleName(stage, ustring("/ABCDEFGH")), 0);
    ASSERT_EQ(rename((local_ + "/q.txt").c_str(), (recycle_ + "/ABCDEFGH").c_str()), 0);
    EXPECT_EQ(Remove("/q.txt"), 0);
    EXPECT_EQ(RecycleRows(), (std::map<std::string, std::string>{{"/q.txt", "/ABCDEFGH"}}));
    EXPECT_FALSE(Recorded("/q.txt"));
    EXPECT_TRUE(Stages().empty());
}

// At session start every stage left in the working folder is undone before
// the folder is emptied: the item goes back, beside its place under a
// conflict name when the place is taken; a stage without an item goes. A
// folder that only looks like a stage (not marked with the session's key,
// or naming a place outside the session folder or in the working folder)
// puts nothing anywhere.
TEST_F(RemoveLocalTest, StartSweepPutsStagedItemsBack)
{
    ASSERT_EQ(mkdir(work_.c_str(), 0700) == 0 || errno == EEXIST, true);
    const struct {
        const char* name;
        std::string path_file;
    } foreign[] = {
        {"/other.rm", "0123456789abcdef0123456789abcdef\n/planted.txt"},
        {"/keyless.rm", "/planted.txt"},
        {"/climbs.rm", std::string(Key().c_str()) + "\n/../../../planted.txt"},
        {"/dotted.rm", std::string(Key().c_str()) + "\n/a/./planted.txt"},
        {"/working.rm", std::string(Key().c_str()) + "\n/.VazuruzAzaraviVuvuradiz/planted.txt"},
    };
    for (const auto& f : foreign) {
        ASSERT_EQ(mkdir((work_ + f.name).c_str(), 0700), 0);
        std::ofstream(work_ + f.name + "/path", std::ios::binary) << f.path_file;
        std::ofstream(work_ + f.name + "/item", std::ios::binary) << "planted";
    }
    Write("/free.txt", "free", kSynced);
    Write("/taken.txt", "staged", kSynced);
    RemovalStaging::Stage free_stage, taken_stage, empty_stage;
    ASSERT_EQ(RemovalStaging::Open(ustring(work_), Key(), ustring("/free.txt"), free_stage), 0);
    ASSERT_EQ(rename((local_ + "/free.txt").c_str(), free_stage.Item().c_str()), 0);
    ASSERT_EQ(RemovalStaging::Open(ustring(work_), Key(), ustring("/taken.txt"), taken_stage), 0);
    ASSERT_EQ(rename((local_ + "/taken.txt").c_str(), taken_stage.Item().c_str()), 0);
    Write("/taken.txt", "made since", kSynced);
    ASSERT_EQ(RemovalStaging::Open(ustring(work_), Key(), ustring("/never-moved"), empty_stage), 0);

    EXPECT_EQ(RemoveLocalHandler::SweepStages(ustring(local_), ustring(work_), ustring("desk"), db_.get()), 0);
    std::map<std::string, std::string> tree = Tree(local_);
    EXPECT_EQ(tree["/free.txt"], "free");
    EXPECT_EQ(tree["/taken.txt"], "made since");
    tree.erase("/free.txt");
    tree.erase("/taken.txt");
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(Contains(tree.begin()->first, "taken_desk_"));
    EXPECT_EQ(tree.begin()->second, "staged");
    EXPECT_EQ(Stages().size(), sizeof foreign / sizeof foreign[0]) << "left to go with the working folder";
    struct stat st;
    for (const std::string& outside : {local_ + "/../../../planted.txt", local_ + "/../planted.txt"})
        EXPECT_NE(lstat(outside.c_str(), &st), 0) << outside;
}

}  // namespace
