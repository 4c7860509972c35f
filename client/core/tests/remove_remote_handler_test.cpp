// The remote remove handler against the model storage server: a removed
// file or folder is removed on the server and from the event database; the
// server's refusals become what they mean (a removal committed anyway, a
// rescan, filtered records of the right type); and the decisions before
// anything is sent keep the server's copy where they must.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "FileEvent.h"
#include "handlers/RemoveRemoteHandler.h"
#include "support/model_tree_session.h"
#include "ui-notification/UINotification.h"

namespace {

const unsigned long long kConnId = 371;
const unsigned long long kSessionId = 3711;

// The server's items, made as another client in path order: sync ids 101
// and on. "/ro" is read-only (0xA004) and "/rules" excluded by the
// server's rules (0xA005) for this account.
const char kTree[] = R"("protected": {"/ro": 40964, "/rules": 40965},
    "tree": {"1": {"/a.txt": {"content": "a"}, "/dir": {"file_type": "dir"}, "/dir/x": {"content": "x"},
                   "/dir/y/z": {"content": "z"}, "/ro/f": {"content": "f"}, "/rules/f": {"content": "r"},
                   "/ro/d": {"file_type": "dir"}, "/ro/d/in": {"content": "i"}, "/team/b": {"content": "b"}}})";

class RemoveRemoteTest : public ModelTreeSession {
protected:
    RemoveRemoteTest() : ModelTreeSession(kConnId, kSessionId, kTree) {}

    // The sync id the server gave `path` (tree order above).
    static uint64_t ServerId(const std::string& path)
    {
        const char* order[] = {"/a.txt", "/dir", "/dir/x", "/dir/y/z", "/ro/d", "/ro/d/in", "/ro/f", "/rules/f",
                               "/team/b"};
        for (size_t i = 0; i < sizeof order / sizeof *order; ++i)
            if (path == order[i])
                return 101 + i;
        return 0;
    }

    std::vector<FilteredEvent> Filtered(const std::string& path, FilteredEvent::FilterType type, int flags = 0)
    {
        std::vector<FilteredEvent> rows;
        EXPECT_EQ(db_->getLocalFilteredEvent(type, ustring(path), flags, rows), 0);
        return rows;
    }

    // Runs the handler on a local removal of `path` as the pipeline does.
    int Remove(const std::string& path, SupportedFileType type, const Registry::Entry* entry = nullptr)
    {
        FileRemoveEvent* event = new FileRemoveEvent(ustring(path));
        event->SetSource(EventBase::SOURCE_LOCAL);
        event->SetFileType(type);
        event->SetSession(kSessionId);
        NewContext(EventHandle(event), entry != nullptr ? *entry : SessionEntry(), info_);
        RemoveRemoteHandler handler;
        handler.SetContext(*context_);
        return handler.Handle();
    }
    int Notice() const
    {
        const UINotify::Notification* notice = context_->GetUINotification();
        return notice != nullptr ? notice->kind : -1;
    }
    std::vector<std::string> RemovedPaths() const
    {
        std::vector<std::string> paths;
        for (const Json::Value& r : Requests("remove"))
            paths.push_back(r["path"].asString());
        return paths;
    }
};

TEST_F(RemoveRemoteTest, RemovedFilesAndFoldersGoOnTheServerAndFromTheDatabase)
{
    Record("/a.txt", DBFileInfo::TYPE_FILE, ServerId("/a.txt"));
    Record("/dir", DBFileInfo::TYPE_DIR, ServerId("/dir"), ServerId("/dir/y/z"));
    Record("/dir/x", DBFileInfo::TYPE_FILE, ServerId("/dir/x"));
    Record("/dir/y", DBFileInfo::TYPE_DIR, ServerId("/dir/y/z"));
    Record("/dir/y/z", DBFileInfo::TYPE_FILE, ServerId("/dir/y/z"));
    ASSERT_TRUE(Stored("/a.txt") && Stored("/dir/y/z"));

    EXPECT_EQ(Remove("/a.txt", 0), 0) << server_->LogText();
    EXPECT_EQ(Notice(), UINotify::NOTIFY_REMOVE);
    EXPECT_EQ(Remove("/dir", 1), 0) << server_->LogText();
    EXPECT_EQ(RemovedPaths(), (std::vector<std::string>{"/a.txt", "/dir"}));
    const std::vector<Json::Value> sent = Requests("remove");
    EXPECT_EQ(sent[0]["sync_id"].asUInt64(), ServerId("/a.txt"));
    EXPECT_EQ(sent[1]["max_id"].asUInt64(), ServerId("/dir/y/z"));
    EXPECT_FALSE(Stored("/a.txt"));
    EXPECT_FALSE(Stored("/dir"));
    for (const char* path : {"/a.txt", "/dir", "/dir/x", "/dir/y", "/dir/y/z"})
        EXPECT_FALSE(Recorded(path)) << path;

    // A session kept in a server folder names the server's path.
    Registry::Entry team = SessionEntry();
    team.remote_path = "/team";
    Record("/b", DBFileInfo::TYPE_FILE, ServerId("/team/b"));
    EXPECT_EQ(Remove("/b", 0, &team), 0);
    EXPECT_EQ(RemovedPaths().back(), "/team/b");
    EXPECT_FALSE(Stored("/team/b"));
}

TEST_F(RemoveRemoteTest, ServerRefusalsBecomeWhatTheyMean)
{
    // Another client's change after the recorded version: 0xA002.
    Record("/a.txt", DBFileInfo::TYPE_FILE, ServerId("/a.txt") - 1);
    Record("/dir", DBFileInfo::TYPE_DIR, ServerId("/dir"), ServerId("/dir/x"));
    Record("/ghost", DBFileInfo::TYPE_FILE, 90);
    Record("/ro/f", DBFileInfo::TYPE_FILE, ServerId("/ro/f"));
    Record("/rules/f", DBFileInfo::TYPE_FILE, ServerId("/rules/f"));
    Record("/ro/d", DBFileInfo::TYPE_DIR, ServerId("/ro/d"), ServerId("/ro/d/in"));
    Record("/ro/d/in", DBFileInfo::TYPE_FILE, ServerId("/ro/d/in"));
    const struct {
        const char* path;
        SupportedFileType type;
        int result;
        bool done;          // the error action was set to done
        bool recorded;      // the record is kept
        bool stored;        // the server keeps its item
        int filter_type;    // the local filter row's type, -1 for none
        const char* what;
    } cases[] = {
        {"/ghost", 0, 0, false, false, false, -1, "0xA001: nothing on the server, the removal is committed"},
        {"/a.txt", 0, 0, false, false, true, -1, "0xA002 on a file: committed, the server's newer copy stays"},
        {"/dir", 1, ERR_INTERRUPTED, true, true, true, -1, "0xA002 on a folder: rescanned, nothing committed"},
        {"/ro/f", 0, ERR_INTERRUPTED, true, true, true, FilteredEvent::FILTER_NO_PERMISSION, "0xA004"},
        {"/rules/f", 0, ERR_INTERRUPTED, true, true, true, FilteredEvent::FILTER_RULES, "0xA005"},
        {"/ro/d", 1, ERR_INTERRUPTED, true, true, true, FilteredEvent::FILTER_NO_PERMISSION, "0xA004 on a folder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Remove(c.path, c.type), c.result) << c.what;
        EXPECT_EQ(context_->GetErrorAction() == DaemonErrorHandler::ERROR_ACTION_DONE, c.done) << c.what;
        EXPECT_EQ(Recorded(c.path), c.recorded) << c.what;
        EXPECT_EQ(Stored(c.path), c.stored) << c.what;
        const std::vector<FilteredEvent> rows = Filtered(c.path, FilteredEvent::FILTER_ANY);
        if (c.filter_type < 0) {
            EXPECT_TRUE(rows.empty()) << c.what;
        } else {
            ASSERT_EQ(rows.size(), 1u) << c.what;
            EXPECT_EQ(rows[0].filterType, c.filter_type) << c.what;
        }
    }
    EXPECT_EQ(RemovedPaths().size(), sizeof cases / sizeof *cases);
    EXPECT_EQ(SyncerEvents(), (std::vector<std::string>{"20 /dir merge"}));
    // A refused folder's entries are held back with it.
    const std::vector<FilteredEvent> below = Filtered("/ro/d/in", FilteredEvent::FILTER_NO_PERMISSION);
    ASSERT_EQ(below.size(), 1u);
}

TEST_F(RemoveRemoteTest, DecisionsBeforeAnythingIsSent)
{
    Record("/a.txt", DBFileInfo::TYPE_FILE, ServerId("/a.txt"));
    Record("/dir", DBFileInfo::TYPE_DIR, ServerId("/dir"), ServerId("/dir/y/z"));
    Record("/dir/x", DBFileInfo::TYPE_FILE, ServerId("/dir/x"));

    Registry::Entry oneWay = SessionEntry();
    oneWay.sync_direction = 2;
    EXPECT_EQ(Remove("/a.txt", 0, &oneWay), 0);
    EXPECT_TRUE(Recorded("/a.txt"));

    // Back on disk: nothing to remove; a folder is compared entry by entry
    // once the event is done.
    WriteFile(local_ + "/a.txt", "again");
    EXPECT_EQ(Remove("/a.txt", 0), 0);
    EXPECT_TRUE(Recorded("/a.txt"));
    EXPECT_EQ(context_->GetErrorCallback(), nullptr);
    ASSERT_EQ(mkdir((local_ + "/dir").c_str(), 0755), 0);
    EXPECT_EQ(Remove("/dir", 1), 0);
    EXPECT_TRUE(Recorded("/dir"));
    EXPECT_NE(context_->GetErrorCallback(), nullptr);
    EXPECT_EQ(context_->GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_DONE);

    // No record: the path's parked rows and those below it go.
    FileRemoveEvent parked{ustring("/new/f")};
    parked.SetSource(EventBase::SOURCE_LOCAL);
    ASSERT_EQ(db_->setLocalFilteredEvent(FileEventDB::ToFilteredEvent(parked, FilteredEvent::FILTER_RULES)), 0);
    EXPECT_EQ(Remove("/new", 1), 0);
    EXPECT_TRUE(Filtered("/new", FilteredEvent::FILTER_ANY, FileEventDB::COND_SUBTREE).empty());

    // The session keeps the server's copies: only the records go.
    Registry::Entry keep = SessionEntry();
    keep.ignore_local_remove = true;
    EXPECT_EQ(Remove("/dir", 1, &keep), 0);
    EXPECT_FALSE(Recorded("/dir"));
    EXPECT_FALSE(Recorded("/dir/x"));
    EXPECT_TRUE(Stored("/dir/x"));

    EXPECT_TRUE(RemovedPaths().empty());
}

}  // namespace
