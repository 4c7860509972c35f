// The walk over a folder's three listings: each of the fifteen sync cases
// with what it queues, which sub-folders it hands on, what it removes from
// the event database, and the names it refuses before anything is hashed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "FileEventDB.h"
#include "shell_output.h"
#include "three-way-merge-helper.h"
#include "remove_tree.h"

namespace {

using FileInfo = ThreeWayMergeHelper::FileInfo;

// Every queued event as one line: "<kind> <path> <type>", a download with
// its sync id and hash, a server remove with the database's sync ids.
class Recorder : public SyncEventSink {
public:
    void Download(const Registry::Entry&, const SyncDownloadItem& item) override
    {
        events.push_back("download " + Text(item.path) + " " + std::to_string(item.file_type) + " " +
                         std::to_string(item.sync_id) + (item.file_hash.empty() ? "" : " " + Text(item.file_hash)));
    }
    void Upload(const Registry::Entry&, const ustring& path, int type) override
    {
        events.push_back("upload " + Text(path) + " " + std::to_string(type));
    }
    void LocalRemove(const Registry::Entry&, const ustring& path, int type) override
    {
        events.push_back("local_remove " + Text(path) + " " + std::to_string(type));
    }
    void ServerRemove(const Registry::Entry&, const ustring& path, int type, uint64_t sync_id,
                      uint64_t max_sync_id) override
    {
        events.push_back("server_remove " + Text(path) + " " + std::to_string(type) + " " + std::to_string(sync_id) +
                         " " + std::to_string(max_sync_id));
    }
    static std::string Text(const ustring& s) { return std::string(s.c_str(), s.length()); }

    std::vector<std::string> events;
};

enum Kind { F = 0, D = 1, L = 2 };

// An entry: name, kind, size, local time, sync id, content hash.
FileInfo E(const char* name, Kind kind, uint64_t size = 5, uint32_t mtime = 100, uint64_t sync_id = 7,
           const char* hash = "")
{
    FileInfo f;
    f.name = name;
    f.file_type = static_cast<SupportedFileType>(kind);
    f.file_size = kind == D ? 0 : size;
    f.local_attr.mtime = mtime;
    f.sync_id = sync_id;
    f.max_sync_id = sync_id + 1;
    f.file_hash = hash;
    return f;
}

std::string Md4ByOpenssl(const std::string& path)
{
    const std::string out =
        testsupport::ShellOutput("openssl dgst -provider legacy -provider default -md4 -r '" + path + "'");
    return out.substr(0, out.find(' '));
}

class SyncCaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sync-case-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
        ASSERT_EQ(mkdir((dir_ + "/local").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir_ + "/local/docs").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir_ + "/db").c_str(), 0755), 0);
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        db_ = shared_pointer<FileEventDB>(new FileEventDB());
        ASSERT_EQ(db_->initialize(ustring(dir_ + "/db/event.db")), 0);
    }
    void TearDown() override
    {
        db_->destroy();
        if (!testsupport::RemoveTree(dir_))
            ADD_FAILURE() << "could not remove " << dir_;
    }

    // Walks the listings of `folder` (unsorted as given: each row lists in
    // byte order) until the step says the walk is over; the events, the
    // queued sub-folders as "<path> <local><db><server>", and how many steps
    // it took.
    struct Outcome {
        std::vector<std::string> events;
        std::vector<std::string> dirs;
        int steps = 0;
    };
    Outcome Walk(const std::string& folder, std::list<FileInfo> local, std::list<FileInfo> db,
                 std::list<FileInfo> server, bool merge, int strength = 0)
    {
        ThreeWayMergeHelper::Context context;
        context.entry.sess_id = 34;
        context.entry.local_path = ustring(dir_ + "/local");
        context.entry.attribute_check_strength = strength;
        context.entry.event_db = db_;
        context.path = ustring(folder);
        Recorder recorder;
        ThreeWayMergeHelper helper(context, &recorder);
        for (std::list<FileInfo>* list : {&local, &db, &server})
            ThreeWayMergeHelper::SortByName(*list);
        ThreeWayMergeHelper::Cursor l = local.begin(), d = db.begin(), s = server.begin();
        Outcome out;
        while (helper.FindSyncCase(l, d, s, merge, l == local.end(), d == db.end(), s == server.end())) {
            if (++out.steps > 100)
                break;
        }
        out.events = recorder.events;
        for (const ThreeWayMergeHelper::DirInfo& dir : context.dir_queue)
            out.dirs.push_back(Recorder::Text(dir.path) + " " + std::to_string(dir.scan_local) +
                               std::to_string(dir.scan_db) + std::to_string(dir.scan_server) +
                               (dir.root_only ? " root_only" : ""));
        return out;
    }

    void Record(const std::string& path, int type)
    {
        DBFileInfo info;
        info.path = ustring(path);
        info.fileType = static_cast<DBFileInfo::FileType>(type);
        info.syncID = 7;
        info.maxSyncID = 7;
        ASSERT_EQ(db_->setEventInfo(info), 0) << path;
    }
    bool Recorded(const std::string& path)
    {
        DBFileInfo info;
        return db_->getEventInfo(ustring(path), info) == 1;
    }

    void Write(const std::string& relative, const std::string& content)
    {
        std::ofstream(dir_ + "/local" + relative, std::ios::binary) << content;
    }

    std::string dir_;
    shared_pointer<FileEventDB> db_;
};

TEST_F(SyncCaseTest, EveryCaseQueuesItsEventsAndSubFolders)
{
    struct Row {
        const char* name;
        std::list<FileInfo> local, db, server;
        bool merge;
        std::vector<std::string> events;
        std::vector<std::string> dirs;
    } rows[] = {
        {"1 no change", {E("a", F)}, {E("a", F)}, {E("a", F)}, false, {}, {}},
        {"1 folder everywhere", {E("a", D)}, {E("a", D)}, {E("a", D)}, false, {}, {"/docs/a 111"}},
        {"1 database newer than server", {E("a", F)}, {E("a", F, 5, 100, 9)}, {E("a", F, 5, 100, 7)}, false, {}, {}},
        {"2 local size", {E("a", F, 6)}, {E("a", F)}, {E("a", F)}, false, {"upload /docs/a 0"}, {}},
        {"2 local time", {E("a", F, 5, 101)}, {E("a", F)}, {E("a", F)}, false, {"upload /docs/a 0"}, {}},
        {"4 file became folder", {E("a", D)}, {E("a", F)}, {E("a", F)}, false, {"upload /docs/a 1"},
         {"/docs/a 100"}},
        {"3 server newer", {E("a", F)}, {E("a", F)}, {E("a", F, 5, 100, 9, "h9")}, false,
         {"download /docs/a 0 9 h9"}, {}},
        {"5 both changed", {E("a", F, 6)}, {E("a", F)}, {E("a", F, 8, 100, 9)}, false,
         {"download /docs/a 0 9", "upload /docs/a 0"}, {}},
        {"5 folder both changed", {E("a", D)}, {E("a", F)}, {E("a", D, 0, 100, 9)}, false,
         {"download /docs/a 1 9", "upload /docs/a 1"}, {"/docs/a 101"}},
        {"6 server removed", {E("a", F)}, {E("a", F)}, {}, false, {"server_remove /docs/a 0 7 8"}, {}},
        {"6 server removed folder", {E("a", D)}, {E("a", D)}, {}, false, {"server_remove /docs/a 1 7 8"}, {}},
        {"7 server removed, local changed", {E("a", F, 6)}, {E("a", F)}, {}, false, {"upload /docs/a 0"}, {}},
        {"7 folder", {E("a", D)}, {E("a", F)}, {}, false, {"upload /docs/a 1"}, {"/docs/a 100"}},
        {"8 local removed, merge", {}, {E("a", F)}, {E("a", F)}, true, {"download /docs/a 0 7"}, {}},
        {"8 local removed, no merge", {}, {E("a", F)}, {E("a", F)}, false, {"local_remove /docs/a 0"}, {}},
        {"8 folder, merge", {}, {E("a", D)}, {E("a", D)}, true, {"download /docs/a 1 7"}, {"/docs/a 011"}},
        {"8 folder, no merge", {}, {E("a", D)}, {E("a", D)}, false, {"local_remove /docs/a 1"}, {}},
        {"9 local removed, server changed", {}, {E("a", D)}, {E("a", D, 0, 100, 9)}, false,
         {"download /docs/a 1 9"}, {"/docs/a 011"}},
        {"10 both removed", {}, {E("a", D)}, {}, false, {}, {}},
        {"11 both created", {E("a", F, 6)}, {}, {E("a", F, 5)}, false, {"download /docs/a 0 7", "upload /docs/a 0"},
         {}},
        {"12 folder and file created", {E("a", D)}, {}, {E("a", F)}, false,
         {"download /docs/a 0 7", "upload /docs/a 1"}, {"/docs/a 100"}},
        {"13 local created", {E("a", F)}, {}, {}, false, {"upload /docs/a 0"}, {}},
        {"13 local folder", {E("a", D)}, {}, {}, false, {"upload /docs/a 1"}, {"/docs/a 100"}},
        {"14 server created", {}, {}, {E("a", L)}, false, {"download /docs/a 2 7"}, {}},
        {"14 server folder", {}, {}, {E("a", D)}, false, {"download /docs/a 1 7"}, {"/docs/a 001"}},
        {"15 folder on both", {E("a", D)}, {}, {E("a", D)}, false, {"download /docs/a 1 7"}, {"/docs/a 101"}},
        {"names differing in case", {E("Readme", F)}, {}, {E("README", F)}, false,
         {"download /docs/README 0 7", "upload /docs/Readme 0"}, {}},
        {"three sides out of step", {E("a", F), E("c", F)}, {E("b", F), E("c", F)}, {E("b", F), E("d", F)}, false,
         {"upload /docs/a 0", "local_remove /docs/b 0", "server_remove /docs/c 0 7 8", "download /docs/d 0 7"}, {}},
    };
    for (Row& row : rows) {
        const Outcome out = Walk("/docs", row.local, row.db, row.server, row.merge);
        EXPECT_EQ(out.events, row.events) << row.name;
        EXPECT_EQ(out.dirs, row.dirs) << row.name;
    }
}

TEST_F(SyncCaseTest, RootPathsAndTheEndOfTheWalk)
{
    const Outcome empty = Walk("/", {}, {}, {}, false);
    EXPECT_EQ(empty.steps, 0);
    EXPECT_TRUE(empty.events.empty());
    // Only a local listing: every entry is created locally, every folder
    // handed on with the local side alone; one step per entry.
    const Outcome local = Walk("/", {E("a", F), E("b", D), E("c", L)}, {}, {}, false);
    EXPECT_EQ(local.events, (std::vector<std::string>{"upload /a 0", "upload /b 1", "upload /c 2"}));
    EXPECT_EQ(local.dirs, (std::vector<std::string>{"/b 100"}));
    EXPECT_EQ(local.steps, 3);
    // The folder's own entry of a root-only pass names the folder itself.
    const Outcome self = Walk("/docs", {E("", D)}, {}, {E("", D)}, false);
    EXPECT_EQ(self.events, (std::vector<std::string>{"download /docs 1 7"}));
    EXPECT_EQ(self.dirs, (std::vector<std::string>{"/docs 101"}));
    const Outcome root = Walk("/", {E("", D)}, {}, {E("", D)}, false);
    EXPECT_EQ(root.events, (std::vector<std::string>{"download / 1 7"}));
}

TEST_F(SyncCaseTest, DatabaseOnlyEntriesLeaveTheDatabaseWithTheirSubtree)
{
    Record("/docs/gone", 1);
    Record("/docs/gone/deep.txt", 0);
    Record("/docs/changed", 0);
    Record("/docs/kept", 0);
    const Outcome out = Walk("/docs", {E("changed", F, 9), E("kept", F)}, {E("changed", F), E("gone", D), E("kept", F)},
                             {E("kept", F)}, false);
    EXPECT_EQ(out.events, (std::vector<std::string>{"upload /docs/changed 0"}));
    EXPECT_FALSE(Recorded("/docs/gone"));
    EXPECT_FALSE(Recorded("/docs/gone/deep.txt"));
    // Case 7: the record goes before the upload makes a new one.
    EXPECT_FALSE(Recorded("/docs/changed"));
    EXPECT_TRUE(Recorded("/docs/kept"));
}

// Same-named local and server files of one size without a record: the
// local MD4 (as openssl makes it) against the server's hash decides.
TEST_F(SyncCaseTest, SameSizedFilesAreComparedByTheirMd4)
{
    Write("/docs/same.bin", "twelve bytes");
    const std::string md4 = Md4ByOpenssl(dir_ + "/local/docs/same.bin");
    ASSERT_EQ(md4.size(), 32u) << "openssl with the legacy provider is needed";
    struct Row {
        const char* name;
        std::string server_hash;
        int strength;
        const char* file;
        std::vector<std::string> events;
    } rows[] = {
        {"15 equal MD4", md4, 0, "same.bin", {"download /docs/same.bin 0 7 " + md4}},
        {"11 other MD4", "0123456789abcdef0123456789abcdef", 0, "same.bin",
         {"download /docs/same.bin 0 7 0123456789abcdef0123456789abcdef", "upload /docs/same.bin 0"}},
        {"unreadable local file differs", md4, 0, "missing.bin",
         {"download /docs/missing.bin 0 7 " + md4, "upload /docs/missing.bin 0"}},
        // The loose setting compares sizes alone: nothing is hashed.
        {"15 by size, loose", "0123456789abcdef0123456789abcdef", 1, "missing.bin",
         {"download /docs/missing.bin 0 7 0123456789abcdef0123456789abcdef"}},
    };
    for (const Row& row : rows) {
        const Outcome out = Walk("/docs", {E(row.file, F, 12)}, {}, {E(row.file, F, 12, 100, 7, row.server_hash.c_str())},
                                 false, row.strength);
        EXPECT_EQ(out.events, row.events) << row.name;
    }
}

// A file sent right after its last write is recorded with no local time but
// with the exact stamp of what was sent: while the file is still that, a
// server removal is carried out, and any write is a local change.
TEST_F(SyncCaseTest, ARecordWithTheExactStampOfTheContentSentJudgesTheFile)
{
    Write("/docs/a", "hello");
    struct stat st;
    ASSERT_EQ(lstat((dir_ + "/local/docs/a").c_str(), &st), 0);
    const int64_t stamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    struct Row {
        const char* name;
        int64_t stamp;
        uint64_t inode;
        std::vector<std::string> events;
    } rows[] = {
        {"6 the content sent", stamp, static_cast<uint64_t>(st.st_ino), {"server_remove /docs/a 0 7 8"}},
        {"7 written since", stamp + 1, static_cast<uint64_t>(st.st_ino), {"upload /docs/a 0"}},
        {"7 another file", stamp, static_cast<uint64_t>(st.st_ino) + 1, {"upload /docs/a 0"}},
        {"7 no stamp, no local time", 0, static_cast<uint64_t>(st.st_ino), {"upload /docs/a 0"}},
    };
    // The local entry as a listing that examined it gives it (its own
    // stamp and inode, no second look), and as one that did not.
    for (bool examined : {false, true}) {
        for (const Row& row : rows) {
            FileInfo recorded = E("a", F, 5, 0);
            recorded.local_mtime_ns = row.stamp;
            recorded.inode = row.inode;
            FileInfo local = E("a", F, 5, static_cast<uint32_t>(st.st_mtim.tv_sec));
            if (examined) {
                local.local_examined = true;
                local.local_mtime_ns = stamp;
                local.inode = static_cast<uint64_t>(st.st_ino);
            }
            const Outcome out = Walk("/docs", {local}, {recorded}, {}, false);
            EXPECT_EQ(out.events, row.events) << row.name << (examined ? ", examined" : "");
        }
    }
}

// A name that is not one plain component of the folder never reaches a
// path: nothing is hashed, queued or removed for it, and the walk goes on.
TEST_F(SyncCaseTest, NamesLeavingTheFolderAreRefusedBeforeAnythingElse)
{
    Write("/secret", "twelve bytes");
    const std::string md4 = Md4ByOpenssl(dir_ + "/local/secret");
    Record("/keep", 0);
    for (const char* name : {"..", ".", "../secret", "a/b"}) {
        const Outcome server = Walk("/docs", {E(name, F, 12)}, {}, {E(name, F, 12, 100, 7, md4.c_str()), E("z", F)},
                                    false);
        EXPECT_EQ(server.events, (std::vector<std::string>{"download /docs/z 0 7"})) << name;
        const Outcome db = Walk("/", {}, {E(name, D)}, {E(name, D)}, false);
        EXPECT_TRUE(db.events.empty()) << name;
        EXPECT_TRUE(db.dirs.empty()) << name;
    }
    EXPECT_TRUE(Recorded("/keep"));
}

}  // namespace
