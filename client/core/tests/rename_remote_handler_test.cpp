// The remote rename handler against the model storage server: a rename
// moves the server's item and the event database's records of the whole
// subtree in one request; every reason not to send one (an old server, the
// session's options, no record, a stale event, a name the server does not
// take, a refusal) puts the event back to be split into a removal and a
// creation; the logged request masks the login session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ErrorCodes.h"
#include "FileEvent.h"
#include "handlers/RenameRemoteHandler.h"
#include "support/core_test_support.h"
#include "support/model_tree_session.h"
#include "ui-notification/UINotification.h"

namespace {

const unsigned long long kConnId = 372;
const unsigned long long kSessionId = 3721;

// Sync ids in path order from 101: /docs 101, /docs/a 102, /docs/sub 103,
// /docs/sub/b 104, /note 105, /ro/f 106 (the folder /ro takes 106 too),
// /team/t 107.
const char kTree[] = R"("protected": {"/ro": 40964},
    "tree": {"1": {"/docs": {"file_type": "dir"}, "/docs/a": {"content": "a"}, "/docs/sub": {"file_type": "dir"},
                   "/docs/sub/b": {"content": "b"}, "/note": {"content": "n"}, "/ro/f": {"content": "f"},
                   "/team/t": {"content": "t"}}})";

class RenameRemoteTest : public ModelTreeSession {
protected:
    RenameRemoteTest() : ModelTreeSession(kConnId, kSessionId, kTree) {}

    void SetUp() override
    {
        ModelTreeSession::SetUp();
        Record("/docs", DBFileInfo::TYPE_DIR, 101, 104);
        Record("/docs/a", DBFileInfo::TYPE_FILE, 102);
        Record("/docs/sub", DBFileInfo::TYPE_DIR, 103, 104);
        Record("/docs/sub/b", DBFileInfo::TYPE_FILE, 104);
        Record("/note", DBFileInfo::TYPE_FILE, 105);
        Record("/ro", DBFileInfo::TYPE_DIR, 106);
        Record("/ro/f", DBFileInfo::TYPE_FILE, 106);
        Record("/t", DBFileInfo::TYPE_FILE, 107);
    }
    // The record's sync id, 0 without one.
    uint64_t RecordedId(const std::string& path)
    {
        DBFileInfo info;
        return Recorded(path, &info) ? info.syncID : 0;
    }
    uint64_t RecordedMax(const std::string& path)
    {
        DBFileInfo info;
        return Recorded(path, &info) ? info.maxSyncID : 0;
    }

    int Rename(const std::string& from, const std::string& to, SupportedFileType type,
               const Registry::Entry* entry = nullptr, int build = 4350)
    {
        FileRenameEvent* event = new FileRenameEvent(ustring(from), ustring(to));
        event->SetSource(EventBase::SOURCE_LOCAL);
        event->SetFileType(type);
        event->SetSession(kSessionId);
        ConnectionInfo info = info_;
        info.version_info.build_number = build;
        NewContext(EventHandle(event), entry != nullptr ? *entry : SessionEntry(), info);
        RenameRemoteHandler handler;
        handler.SetContext(*context_);
        return handler.Handle();
    }
};

TEST_F(RenameRemoteTest, RequestPathsFollowTheSessionsServerFolder)
{
    const struct {
        const char* root;
        const char* src;
        const char* dst;
    } cases[] = {
        {"/", "/a/b", "/c"},
        {"/team", "/team/a/b", "/team/c"},
    };
    for (const auto& c : cases) {
        ProtocolFactory factory;
        DBFileInfo record;
        record.syncID = 5;
        record.maxSyncID = 9;
        PObject request;
        RenameRemoteHandler::BuildRequest(factory, record, ustring(c.root), ustring("/a/b"), ustring("/c"), request);
        EXPECT_EQ(std::string(request["_action"].asString().c_str()), "rename");
        EXPECT_EQ(std::string(request["src_path"].asString().c_str()), c.src) << c.root;
        EXPECT_EQ(std::string(request["dst_path"].asString().c_str()), c.dst) << c.root;
        EXPECT_EQ(request["sync_id"].asUInt64(), 5u);
        EXPECT_EQ(request["max_id"].asUInt64(), 9u);
    }
}

TEST_F(RenameRemoteTest, AFolderRenameMovesTheServerItemAndTheSubtreesRecords)
{
    CapturedLog log;
    Record("/archive", DBFileInfo::TYPE_DIR, 50);
    EXPECT_EQ(Rename("/docs", "/archive/papers", 1), 0) << server_->LogText();
    EXPECT_EQ(context_->GetUINotification()->kind, UINotify::NOTIFY_RENAME);
    const std::vector<Json::Value> sent = Requests("rename");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["src_path"].asString(), "/docs");
    EXPECT_EQ(sent[0]["dst_path"].asString(), "/archive/papers");
    EXPECT_TRUE(Stored("/archive/papers/sub/b"));
    EXPECT_FALSE(Stored("/docs"));
    // The records keep their own versions under the new path; the folders
    // above the destination learn the rename's.
    const struct {
        const char* path;
        uint64_t sync_id;
    } moved[] = {{"/archive/papers", 101}, {"/archive/papers/a", 102}, {"/archive/papers/sub", 103},
                 {"/archive/papers/sub/b", 104}, {"/docs", 0}, {"/docs/a", 0}, {"/docs/sub/b", 0}};
    for (const auto& m : moved)
        EXPECT_EQ(RecordedId(m.path), m.sync_id) << m.path;
    // The tree's seven items took 101 to 107: the rename is the eighth change.
    EXPECT_EQ(RecordedMax("/archive"), 108u);
    EXPECT_TRUE(SyncerEvents().empty()) << "no expansion after a rename the server made";

    // The logged request masks the login session.
    const std::string text = log.text();
    EXPECT_NE(text.find("Send rename request"), std::string::npos);
    EXPECT_EQ(text.find(linktest::kSession), std::string::npos);
}

TEST_F(RenameRemoteTest, EveryOtherCasePutsTheEventBackAsARemovalAndACreation)
{
    Registry::Entry oneWay = SessionEntry();
    oneWay.sync_direction = 2;
    Registry::Entry keep = SessionEntry();
    keep.ignore_local_remove = true;
    WriteFile(local_ + "/note", "still here");
    const struct {
        const char* from;
        const char* to;
        SupportedFileType type;
        const Registry::Entry* entry;
        int build;
        size_t requests;  // rename requests sent
        const char* what;
    } cases[] = {
        {"/docs/a", "/a2", 0, nullptr, 3399, 0, "a server before build 3400"},
        {"/docs/a", "/a2", 0, &oneWay, 4350, 0, "a download-only session"},
        {"/docs/a", "/a2", 0, &keep, 4350, 0, "a session keeping the server's copies"},
        {"/unknown", "/u2", 0, nullptr, 4350, 0, "no record"},
        {"/note", "/note2", 0, nullptr, 4350, 0, "the source is still on disk"},
        {"/docs/a", "/trailing.", 0, nullptr, 4350, 0, "a name ending in a full stop"},
        {"/docs/a", "/blank ", 0, nullptr, 4350, 0, "a name ending in a blank"},
        {"/docs/a", "/docs/sub/b", 0, nullptr, 4350, 1, "a taken destination: refused"},
        {"/ro/f", "/f2", 0, nullptr, 4350, 2, "a read-only source: refused with 0xA004"},
        {"/docs", "/docs2", 1, nullptr, 3399, 2, "a folder on an old server"},
    };
    for (const auto& c : cases) {
        const uint64_t source = RecordedId(c.from), destination = RecordedId(c.to);
        EXPECT_EQ(Rename(c.from, c.to, c.type, c.entry, c.build), ERR_INTERRUPTED) << c.what;
        EXPECT_EQ(context_->GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_REDO_NOW) << c.what;
        EXPECT_EQ(Requests("rename").size(), c.requests) << c.what;
        EXPECT_EQ(RecordedId(c.from), source) << c.what;
        EXPECT_EQ(RecordedId(c.to), destination) << c.what;
    }
    // Nothing moved; the folder's content is uploaded through an expansion
    // of its new path.
    EXPECT_EQ(RecordedId("/docs/a"), 102u);
    EXPECT_TRUE(Stored("/docs/a") && Stored("/ro/f"));
    EXPECT_EQ(SyncerEvents(), (std::vector<std::string>{"20 /docs2"}));
}

}  // namespace
