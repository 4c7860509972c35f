// The job context, the handler base, the abort and preliminary filters, the
// error step and the dispatcher's chains, on jobs built by hand around a
// pool the test owns.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AbortFilter.h"
#include "Channel.h"
#include "ConfinedPath.h"
#include "ConnectionLookup.h"
#include "CustomEventChannel.h"
#include "DelayedRedo.h"
#include "ErrorCodes.h"
#include "EventContext.h"
#include "EventDispatcher.h"
#include "EventSystem.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "FilteredEvent.h"
#include "Registry.h"
#include "UserEvent.h"
#include "VazeChannel.h"
#include "callbacks/ErrorCallback.h"
#include "support/core_test_support.h"
#include "filters/PreliminaryFilter.h"
#include "handlers/ErrorHandler.h"
#include "handlers/HandlerTable.h"
#include "handlers/PipelineHandler.h"
#include "ui-notification/UINotification.h"

namespace {

// A pool the test fills and inspects.
class FakePool : public CustomEventChannel {
public:
    // Events join at the back and PullEvent takes them from the front, so they come out in the
    // order they were pushed.
    bool PushEvent(const EventHandle& event) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        queue.push_back(event);
        return true;
    }
    // Returns false at once on an empty queue instead of waiting, and leaves the handle as it was.
    // That lets a job run against an empty pool and end by itself.
    bool PullEvent(EventHandle& event) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (queue.empty())
            return false;
        event = queue.front();
        queue.pop_front();
        return true;
    }
    // Only counts. The event left the queue when it was pulled, so there is nothing to remove
    // here.
    bool DoneEvent(const EventHandle&) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++done;
        return true;
    }
    // Counter, time and queue entry change under one lock, so a test that has seen Redo() return 1
    // can rely on redo_times[0] being there.
    bool RedoEvent(const EventHandle& event) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++redo;
        redo_times.push_back(std::chrono::steady_clock::now());
        queue.push_back(event);
        return true;
    }
    int Done()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return done;
    }
    // Locked because a DelayedRedo puts events back while the test's own thread is polling this
    // count.
    int Redo()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return redo;
    }

    // Not recursive: a method that holds it must not call another locking method of the pool, such
    // as Done or Redo.
    std::mutex mutex;
    std::deque<EventHandle> queue;
    int done = 0;
    int redo = 0;
    std::vector<std::chrono::steady_clock::time_point> redo_times;
};

// Knows a single connection. Changing info.conn_id is enough to make the connection of an existing
// entry unknown.
class FixedLookup : public ConnectionLookup {
public:
    int get(uint64_t conn_id, ConnectionInfo& out) override
    {
        // An unknown id leaves out untouched, so callers have to look at the return value first.
        if (conn_id != info.conn_id)
            return -1;
        out = info;
        return 0;
    }
    ConnectionInfo info;
};

// Sets path and source explicitly for both sides, so events can be created without a path. For a
// rename the path passed here repeats the old name. The default session 7 is the one MakeEntry
// uses.
EventHandle FileHandle(FileEvent* event, const std::string& path, bool server, int file_type = 0,
                       unsigned long long session = 7)
{
    event->SetPath(path);
    event->SetSession(session);
    event->SetSource(server ? EventBase::SOURCE_SERVER : EventBase::SOURCE_LOCAL);
    event->SetFileType(file_type);
    return EventHandle(event);
}

// The ids must agree with the other helpers: session 7 with FileHandle, connection 3 with the
// lookup in DispatcherTest. No event database is set, so a test that needs one has to add it to
// the entry.
Registry::Entry MakeEntry(const std::string& local, const std::string& remote = "/", unsigned long long session = 7)
{
    Registry::Entry entry;
    entry.sess_id = session;
    entry.conn_id = 3;
    entry.view_id = 11;
    entry.local_path = local;
    entry.remote_path = remote;
    entry.config_path = "/conf/7";
    entry.working_dir = local + "/.VazuruzAzaraviVuvuradiz";
    entry.recursive = true;
    entry.paused = false;
    return entry;
}

// A job context as the framework and the dispatcher leave it.
struct Job {
    // Update comes last, after the event, entry and connection it can draw on have been handed
    // over. The build number is a parameter because some filters decide by it.
    Job(const EventHandle& event, const Registry::Entry& entry, int build = 5000)
    {
        context.SetAbortFlag(&abort_flag);
        context.SetChannel(&pool);
        // The copy of the handle is attached to this job's pool, so that finishing or redoing the
        // event shows up in the pool's counters.
        EventHandle bound(event);
        bound.AttachEventChannel(&pool);
        context.SetEvent(bound);
        context.SetEntry(entry);
        ConnectionInfo info;
        info.conn_id = entry.conn_id;
        info.version_info.build_number = build;
        context.SetConnectionInfo(info);
        context.Update();
    }
    // The context holds pointers to the flag and the pool. It is declared after them and so
    // destroyed before them; keep that order.
    int abort_flag = 0;
    FakePool pool;
    EventContext context;
};

}  // namespace

TEST(ConfinedPathTest, OnlyPlainRelativePathsAreSafe)
{
    // A path passes when it is empty or a lone "/", or when it starts with a slash and no
    // component is empty, "." or "..". Dots within a name are fine, so "/a..b" passes. "/a/" fails
    // because its trailing slash leaves an empty last component.
    struct Case {
        std::string path;
        bool safe;
    } cases[] = {
        {"", true},          {"/", true},          {"/a", true},        {"/a/b.txt", true},   {"/a..b", true},
        {"/..", false},      {"/a/../b", false},   {"/a/..", false},    {"/./a", false},      {"/a//b", false},
        {"/a/", false},      {"a/b", false},       {"//", false},       {"/a/.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfinedPath::IsSafeRelativePath(c.path), c.safe) << c.path;
    // A ustring ends at its first NUL, so nothing past one reaches a system
    // call; the check itself is the byte test above.
}

TEST(ConfinedPathTest, LinkedParentsAreRefusedAndLeavesAreNotFollowed)
{
    TempFolder root;
    TempFolder outside;
    WriteFile(outside.file("secret"), "x");
    ASSERT_EQ(mkdir(root.file("dir").c_str(), 0755), 0);
    WriteFile(root.file("dir/f"), "y");
    ASSERT_EQ(symlink(outside.path().c_str(), root.file("link").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("secret").c_str(), root.file("leaf").c_str()), 0);
    WriteFile(root.file("file"), "z");

    // OpenParent returns a descriptor of the parent folder, which the caller has to close, and
    // hands back the last component in leaf.
    std::string leaf;
    int fd = ConfinedPath::OpenParent(root.path(), "/dir/f", leaf);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(leaf, "f");
    close(fd);

    // Three refusals, told apart by errno: a linked parent gives ELOOP, a plain file in the
    // parent's place ENOTDIR, and an unsafe path EINVAL. Clearing errno keeps an older value from
    // passing for the first one.
    errno = 0;
    EXPECT_EQ(ConfinedPath::OpenParent(root.path(), "/link/secret", leaf), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(ConfinedPath::OpenParent(root.path(), "/file/x", leaf), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(ConfinedPath::OpenParent(root.path(), "/../x", leaf), -1);
    EXPECT_EQ(errno, EINVAL);

    // A link deeper down is refused too; the session folder itself may be
    // reached through one.
    ASSERT_EQ(mkdir(root.file("dir/inner").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), root.file("dir/inner/link").c_str()), 0);
    EXPECT_EQ(ConfinedPath::OpenParent(root.path(), "/dir/inner/link/secret", leaf), -1);
    EXPECT_EQ(errno, ELOOP);
    ASSERT_EQ(symlink(root.path().c_str(), outside.file("root").c_str()), 0);
    // The base is now a link to the session folder, which is accepted. "/dir/inner/f" does not
    // exist, and that does not matter because only its parent is opened.
    fd = ConfinedPath::OpenParent(outside.file("root"), "/dir/inner/f", leaf);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(leaf, "f");
    close(fd);
    // A link in the base does not relax the check below it: the linked component further down
    // still ends in ELOOP.
    EXPECT_EQ(ConfinedPath::OpenParent(outside.file("root"), "/dir/inner/link/secret", leaf), -1);
    EXPECT_EQ(errno, ELOOP);

    struct stat st;
    // The last component is described as it stands, so the result is the link and not the regular
    // file it points to. Parents are still checked, which is why the next path fails.
    ASSERT_EQ(ConfinedPath::StatNoFollow(root.path(), "/leaf", st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ConfinedPath::StatNoFollow(root.path(), "/link/secret", st), -1);
    ASSERT_EQ(ConfinedPath::StatNoFollow(root.path(), "/", st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Event paths are NFC; names made decomposed are reached under their
// spelling on disk, parents and leaf, so nothing makes a twin beside them.
TEST(ConfinedPathTest, NamesStoredDecomposedAreReachedAsStored)
{
    // The same word in two byte forms: nfc ends in the single code point C3 A9, nfd in a plain "e"
    // followed by the combining accent CC 81. They look alike but differ as file names compared
    // byte by byte.
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    TempFolder root;
    ASSERT_EQ(mkdir(root.file(nfd).c_str(), 0755), 0);
    WriteFile(root.file(nfd + "/" + nfd + ".txt"), "decomposed");
    // Two names that differ only in their form, with different contents, so the content read later
    // tells which of them was opened.
    WriteFile(root.file("both-" + nfc), "composed");
    WriteFile(root.file("both-" + nfd), "decomposed twin");
    struct {
        std::string path;  // as events spell it
        std::string leaf;  // what the folder is asked for
        const char* content;
    } cases[] = {
        {"/" + nfc + "/" + nfc + ".txt", nfd + ".txt", "decomposed"},
        {"/" + nfd + "/" + nfd + ".txt", nfd + ".txt", "decomposed"},
        {"/" + nfc + "/new-" + nfc, "new-" + nfc, nullptr},  // missing: made as asked
        {"/both-" + nfc, "both-" + nfc, "composed"},          // the exact spelling first
        {"/" + nfc, nfd, nullptr},
    };
    for (const auto& c : cases) {
        std::string leaf;
        const int fd = ConfinedPath::OpenParent(root.path(), c.path, leaf);
        ASSERT_GE(fd, 0) << c.path;
        EXPECT_EQ(leaf, c.leaf) << c.path;
        // Null content marks the cases with no file to read, either because the name does not
        // exist yet or because it is a folder. For those only the parent and the leaf spelling
        // count.
        if (c.content != nullptr) {
            const int file = openat(fd, leaf.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_GE(file, 0) << c.path;
            // The buffer starts zeroed and one byte is held back from the read, so the content
            // always ends in a NUL for the string comparison.
            char buf[64] = {};
            EXPECT_EQ(read(file, buf, sizeof buf - 1), static_cast<ssize_t>(strlen(c.content))) << c.path;
            EXPECT_STREQ(buf, c.content) << c.path;
            close(file);
        }
        close(fd);
    }
    struct stat st;
    // StatNoFollow gets the composed spelling throughout and still has to find a folder and a file
    // that are both stored decomposed.
    EXPECT_EQ(ConfinedPath::StatNoFollow(root.path(), "/" + nfc + "/" + nfc + ".txt", st), 0);
}

TEST(EventContextTest, PathsDerivedFromEntryAndEvent)
{
    {
        // The path "/" adds nothing to either base: the local path gets no trailing slash, and a
        // remote "/" stays "/" instead of becoming "//".
        Job job(FileHandle(new FileModifyEvent(), "/", true, 1), MakeEntry("/Users/a/Sync", "/"));
        EXPECT_EQ(std::string(job.context.GetFullPath().c_str()), "/Users/a/Sync");
        EXPECT_EQ(std::string(job.context.GetRealFullPath().c_str()), "/Users/a/Sync");
        EXPECT_EQ(std::string(job.context.GetRemotePath().c_str()), "/");
    }
    {
        // Both sides append the event path to their base, so "/x/y.txt" becomes "/l/x/y.txt"
        // locally and "/home/s/x/y.txt" on the server.
        Job job(FileHandle(new FileAddEvent(), "/x/y.txt", false), MakeEntry("/l", "/home/s"));
        EXPECT_EQ(std::string(job.context.GetFullPath().c_str()), "/l/x/y.txt");
        EXPECT_EQ(std::string(job.context.GetRemotePath().c_str()), "/home/s/x/y.txt");
        // The recycle bin lies below the entry's working_dir, the signatures below its
        // config_path, so the two do not share a base.
        EXPECT_EQ(std::string(job.context.GetRecycleBinDir().c_str()), "/l/.VazuruzAzaraviVuvuradiz/#RivaVuzoroz");
        EXPECT_EQ(std::string(job.context.GetSignatureDirectory().c_str()), "/conf/7/db/sign");
        EXPECT_EQ(job.context.GetSessionId(), 7u);
        EXPECT_EQ(job.context.GetConnectionId(), 3u);
        EXPECT_EQ(job.context.GetViewId(), 11u);
    }
    {
        // A rescan is not a file event. Its "/x" yields no path at all, while the folders that
        // depend on the entry alone are still available.
        Job job(EventHandle(new RescanEvent("/x")), MakeEntry("/l", "/home/s"));
        EXPECT_TRUE(job.context.GetPath().empty());
        EXPECT_TRUE(job.context.GetFullPath().empty());
        EXPECT_TRUE(job.context.GetRemotePath().empty());
        EXPECT_EQ(std::string(job.context.GetWorkingDirectory().c_str()), "/l/.VazuruzAzaraviVuvuradiz");
        EXPECT_EQ(std::string(job.context.GetSignatureDirectory().c_str()), "/conf/7/db/sign");
    }
    Job idle(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
    TransferStatus status = idle.context.GetTransferStatus();
    EXPECT_EQ(status.GetStatus(), TransferStatus::STATUS_IDLE);
    EXPECT_EQ(status.GetSentSize(), 0u);
    EXPECT_EQ(status.GetTotalSize(), 0u);
}

// While the job's stream sends a file body, the context reports the bytes
// gone so far and the body's size (the worker list of the status action);
// the receiver here reads nothing until the test looked, so the body stalls
// part-way.
TEST(EventContextTest, TransferStatusFollowsTheFileBodyOnTheStream)
{
    TempFolder folder;
    // 8 MiB, or 8388608 bytes. It has to exceed what the socket pair can buffer; a smaller body
    // could be sent completely before the check, and the sent size would no longer be below the
    // total.
    const unsigned long long size = 8ULL << 20;
    WriteFile(folder.file("body"), std::string(size, 'x'));
    struct Case {
        const char* name;
        PObject request;
    };
    PObject plain, digest;
    // The binary and ex references point into the two requests, so filling them fills the
    // requests. This has to be complete before the loop makes its cases from them.
    PObject::binary_type& binary = plain["file"]["data"].asBinary();
    binary.path = folder.file("body").c_str();
    binary.length = size;
    PObject::binary_ex_type& ex = digest["file"]["data"].asBinaryEx();
    ex.path = folder.file("body").c_str();
    ex.length = size;
    ex.hash_algo = "md4";
    plain["path"] = "/big.bin";
    digest["path"] = "/big.bin";
    for (const Case& c : {Case{"binary", plain}, Case{"binary with digest", digest}}) {
        SCOPED_TRACE(c.name);
        Job job(FileHandle(new FileModifyEvent(), "/big.bin", false), MakeEntry("/l"));
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        Channel channel;
        ASSERT_EQ(0, channel.Open(fds[0], true));
        int sent = -1;
        // Send blocks once the socket is full, so it needs its own thread. The variable sent is
        // written there and read only after the join.
        std::thread sender([&] { sent = job.context.GetStream().Send(channel, c.request); });
        TransferStatus status;
        // Waits for the first bytes, at most 500 rounds of 10 ms, about 5 seconds. Nothing reads
        // from the other end yet, so the transfer cannot complete between the poll and the checks.
        for (int i = 0; i < 500 && status.GetSentSize() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = job.context.GetTransferStatus();
        }
        EXPECT_EQ(TransferStatus::STATUS_TRANSFERRING, status.GetStatus());
        EXPECT_GT(status.GetSentSize(), 0u);
        EXPECT_LT(status.GetSentSize(), size);
        EXPECT_EQ(size, status.GetTotalSize());
        // Started only after the checks, because reading from the socket is what lets the sender
        // finish.
        std::thread drain([&] {
            char sink[65536];
            while (read(fds[1], sink, sizeof(sink)) > 0) {
            }
        });
        sender.join();
        EXPECT_EQ(0, sent);
        // The drain loop ends when read returns 0, which happens once the writing side is shut
        // down. Without this the join below would wait forever.
        shutdown(fds[0], SHUT_WR);
        drain.join();
        close(fds[1]);
        // Between bodies there is nothing to report.
        status = job.context.GetTransferStatus();
        EXPECT_EQ(TransferStatus::STATUS_IDLE, status.GetStatus());
        EXPECT_EQ(0u, status.GetSentSize());
    }
}

TEST(EventContextTest, HostilePathsDeriveNothing)
{
    // Shapes that the path check also refuses: steps to a parent, an empty component and a single
    // dot. The derived paths are expected to be empty, not tidied up.
    const char* paths[] = {"/../etc/passwd", "/a/../../b", "/a//b", "/./a"};
    for (const char* path : paths) {
        Job job(FileHandle(new FileAddEvent(), path, true), MakeEntry("/l", "/r"));
        EXPECT_FALSE(job.context.IsPathSafe()) << path;
        EXPECT_TRUE(job.context.GetFullPath().empty()) << path;
        EXPECT_TRUE(job.context.GetRemotePath().empty()) << path;
    }
    // The event's own path is harmless here. Only the new name climbs out of the folder, and that
    // alone makes the job unsafe.
    FileRenameEvent* rename = new FileRenameEvent("/a", "/../b");
    Job job(FileHandle(rename, "/a", false), MakeEntry("/l"));
    EXPECT_FALSE(job.context.IsPathSafe());
}

TEST(EventContextTest, DatabaseRecordReadWrittenAndKeptOnFailure)
{
    // Tells the registry how to free an entry's database. The tests put raw FileEventDB pointers
    // into entries and do not delete them, so this has to come first.
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    TempFolder folder;
    Registry::Entry entry = MakeEntry(folder.path());
    entry.event_db = new FileEventDB();
    ASSERT_GE(entry.event_db->initialize(folder.file("event.db")), 0);
    {
        Job job(FileHandle(new FileAddEvent(), "/x.txt", false), entry);
        // A syncID of 0 is what a path without a row reads as; the removal further down brings the
        // record back to it.
        EXPECT_EQ(job.context.GetDatabaseInfo().syncID, 0u);
        DBFileInfo record;
        record.path = "/x.txt";
        record.syncID = 42;
        record.fileType = DBFileInfo::TYPE_FILE;
        // A successful update changes the context's copy as well as the row: the same job reads 42
        // back without loading anything by hand.
        ASSERT_EQ(job.context.UpdateDatabaseInfo(record), 0);
        EXPECT_EQ(job.context.GetDatabaseInfo().syncID, 42u);
    }
    {
        // A new job of the same path finds the row.
        Job job(FileHandle(new FileModifyEvent(), "/x.txt", true), entry);
        EXPECT_EQ(job.context.GetDatabaseInfo().syncID, 42u);
        EXPECT_EQ(job.context.CommitRemoveDatabase(), 0);
        EXPECT_EQ(job.context.GetDatabaseInfo().syncID, 0u);
    }
    {
        // A database that cannot be written keeps the record as it was.
        Registry::Entry broken = MakeEntry(folder.path());
        // This database is never initialized, so writing to it fails.
        broken.event_db = new FileEventDB();
        Job job(FileHandle(new FileAddEvent(), "/y.txt", false), broken);
        DBFileInfo before;
        before.path = "/y.txt";
        before.syncID = 7;
        // Places the record in the context without needing a working database, so there is a
        // value, 7, that the failed update can be seen to keep.
        job.context.SetDatabaseInfo(before);
        DBFileInfo after = before;
        after.syncID = 8;
        EXPECT_EQ(job.context.UpdateDatabaseInfo(after), -1);
        EXPECT_EQ(job.context.GetDatabaseInfo().syncID, 7u);
        // With no database in the entry the update fails in the same way, yet GetEventDatabaseSafe
        // still returns an object, so its callers need no null check in this case.
        Registry::Entry none = MakeEntry(folder.path());
        Job without(FileHandle(new FileAddEvent(), "/y.txt", false), none);
        EXPECT_EQ(without.context.UpdateDatabaseInfo(after), -1);
        EXPECT_NE(without.context.GetEventDatabaseSafe(), nullptr);
    }
}

TEST(EventContextTest, AbortReasonDecidesPaused)
{
    // Being aborted is not enough to count as paused: the two jobs differ only in the reason
    // given, and only the session pause makes IsPaused true.
    Job superseded(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
    superseded.context.SetAbort(true, AbortFilter::REASON_PATH_SUPERSEDED);
    EXPECT_TRUE(superseded.context.IsAborted());
    EXPECT_FALSE(superseded.context.IsPaused());
    Job paused(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
    paused.context.SetAbort(true, AbortFilter::REASON_SESSION_PAUSED);
    EXPECT_TRUE(paused.context.IsPaused());
}

TEST(EventHandlerTest, FilterVerdictMarks)
{
    PendingHandler handler("x");
    // -261 is -0x105. The system mark moves it by 0x10000 to -0x10105, which is -65797, and
    // GetRealFilterType takes the mark off again. Marking a second time changes nothing, so a
    // verdict may pass through more than once.
    int verdict = -261;
    handler.SetSystemFilterType(verdict);
    EXPECT_EQ(verdict, -65797);
    EXPECT_EQ(handler.GetRealFilterType(verdict), -261);
    EXPECT_TRUE(handler.IsSystemFilterType(verdict));
    EXPECT_FALSE(handler.IsSessionFilterType(verdict));
    handler.SetSystemFilterType(verdict);
    EXPECT_EQ(verdict, -65797);
    int session = -3;
    handler.SetSessionFilterType(session);
    EXPECT_TRUE(handler.IsSessionFilterType(session));
    // The limit applies to system-marked values. With the mark taken off, -0x9FF is not preserved
    // and -0xA00 is, while the same -0xA00 without the mark does not count.
    EXPECT_FALSE(handler.IsPreserveSystemFilterEvent(-0x109FF));
    EXPECT_TRUE(handler.IsPreserveSystemFilterEvent(-0x10A00));
    EXPECT_FALSE(handler.IsPreserveSystemFilterEvent(-0xA00));
}

TEST(AbortFilterTest, ReasonsAbortableAndCriteria)
{
    Job upload(FileHandle(new FileAddEvent(), "/a/b", false), MakeEntry("/l"));
    Job rename(FileHandle(new FileRenameEvent("/a/b", "/c"), "/a/b", false), MakeEntry("/l"));
    // This job refuses aborts for all reasons, so the pause passes it by, while the upload keeps
    // the defaults and is aborted.
    rename.context.SetAbortable(false, AbortFilter::kAllReasons);
    Job rescan(EventHandle(new RescanEvent("/")), MakeEntry("/l"));
    rescan.context.SetAbortable(true, 29);
    AbortFilter paused;
    paused.SetReason(AbortFilter::REASON_SESSION_PAUSED);
    paused.Abort(upload.context);
    paused.Abort(rename.context);
    paused.Abort(rescan.context);
    EXPECT_TRUE(upload.context.IsAborted());
    EXPECT_FALSE(rename.context.IsAborted());
    EXPECT_FALSE(rescan.context.IsAborted());

    // Criteria add up: the session must be 7 and the path exactly "/a/b". An item below that path
    // is not covered, and neither is the same path in session 8.
    AbortFilter path;
    path.SetSession(7);
    path.SetPath("/a/b");
    Job same(FileHandle(new FileAddEvent(), "/a/b", false), MakeEntry("/l"));
    Job below(FileHandle(new FileAddEvent(), "/a/b/c", false), MakeEntry("/l"));
    Job other(FileHandle(new FileAddEvent(), "/a/b", false, 0, 8), MakeEntry("/l", "/", 8));
    path.Abort(same.context);
    path.Abort(below.context);
    path.Abort(other.context);
    EXPECT_TRUE(same.context.IsAborted());
    EXPECT_FALSE(below.context.IsAborted());
    EXPECT_FALSE(other.context.IsAborted());

    // A job that holds no event is never aborted.
    EventContext empty;
    int flag = 0;
    empty.SetAbortFlag(&flag);
    AbortFilter any;
    any.Abort(empty);
    EXPECT_FALSE(empty.IsAborted());

    // The second argument decides what an empty session list means. With false the filter then
    // accepts any session; with true the session has to be listed, so 5 matches only after
    // AddSession.
    EXPECT_FALSE(any.MatchSession(5, true));
    EXPECT_TRUE(any.MatchSession(5, false));
    any.AddSession(5);
    EXPECT_TRUE(any.MatchSession(5, true));

    // The status pointer refers into the report, so the shared pointer has to stay alive as long
    // as it is used.
    qor::SharedPointer<Vaze::ChannelTaskReport> report = any.Report(same.context);
    WorkerStatus* status = dynamic_cast<WorkerStatus*>(report.Get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetSessionId(), 7u);
    EXPECT_EQ(std::string(status->GetPath().c_str()), "/a/b");
    EXPECT_EQ(status->GetSentBytes(), 0u);
    EXPECT_EQ(status->GetTotalSize(), 0u);
}

class PreliminaryFilterTest : public ::testing::Test {
protected:
    // Runs the filter on a job; returns its result.
    int Run(const EventHandle& event, const Registry::Entry& entry, int build = 5000,
            EventContext::ErrorAction* action = nullptr, int* error = nullptr)
    {
        // The job ends with this call, so the action and error a test wants are copied out through
        // the optional pointers.
        Job job(event, entry, build);
        PreliminaryFilter filter;
        filter.SetContext(job.context);
        int rc = filter.Handle();
        if (action != nullptr)
            *action = job.context.GetErrorAction();
        if (error != nullptr)
            *error = job.context.GetError();
        return rc;
    }
    TempFolder root;
};

TEST_F(PreliminaryFilterTest, RootPausedMissingAndRecursion)
{
    Registry::Entry entry = MakeEntry(root.path());
    EventContext::ErrorAction action;
    // A local change of the session folder itself, "/" with type 1, is dropped and counted as
    // done. The same path with type 0, or coming from the server, passes.
    EXPECT_EQ(Run(FileHandle(new FileModifyEvent(), "/", false, 1), entry, 5000, &action), -1);
    EXPECT_EQ(action, DaemonErrorHandler::ERROR_ACTION_DONE);
    EXPECT_EQ(Run(FileHandle(new FileModifyEvent(), "/", false, 0), entry), 0);
    EXPECT_EQ(Run(FileHandle(new FileModifyEvent(), "/", true, 1), entry), 0);

    Registry::Entry paused = entry;
    paused.paused = true;
    // A paused session stops the job but asks for a later redo, so the event is not lost.
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/a", false), paused, 5000, &action), -1);
    EXPECT_EQ(action, DaemonErrorHandler::ERROR_ACTION_REDO_LATER);

    Registry::Entry missing = MakeEntry(root.file("gone"));
    int error = 0;
    // Here the filter sets an error and leaves the action at NONE, so the choice of what happens
    // next stays with the error step.
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/a", true), missing, 5000, &action, &error), -1);
    EXPECT_EQ(error, ERR_SYNC_FOLDER_MISSING);
    EXPECT_EQ(action, DaemonErrorHandler::ERROR_ACTION_NONE);

    Registry::Entry flat = entry;
    // Without recursion only what lies directly in the session folder passes. "/a.txt" does;
    // "/d/a.txt" lies deeper and "/d" is a folder, so both are stopped, while "/" itself still
    // passes.
    flat.recursive = false;
    struct Case {
        const char* path;
        int type;
        int rc;
    } cases[] = {{"/a.txt", 0, 0}, {"/d/a.txt", 0, -1}, {"/d", 1, -1}, {"/", 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Run(FileHandle(new FileAddEvent(), c.path, true, c.type), flat), c.rc) << c.path;
}

TEST_F(PreliminaryFilterTest, SymbolicLinksByServerBuild)
{
    Registry::Entry entry = MakeEntry(root.path());
    ASSERT_EQ(symlink("target", root.file("ln").c_str()), 0);
    // Build 4150 is the first for which adding a link passes, in either direction. Removing one
    // locally passes at 4149 too, so the file type alone does not decide.
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/ln", false, 2), entry, 4149), -1);
    EXPECT_EQ(Run(FileHandle(new FileRemoveEvent(), "/ln", false, 2), entry, 4149), 0);
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/ln", false, 2), entry, 4150), 0);
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/ln", true, 2), entry, 4149), -1);
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/ln", true, 2), entry, 4150), 0);
}

TEST_F(PreliminaryFilterTest, PathsBelowALinkedFolderAreDropped)
{
    TempFolder outside;
    WriteFile(outside.file("victim"), "keep");
    ASSERT_EQ(symlink(outside.path().c_str(), root.file("out").c_str()), 0);
    Registry::Entry entry = MakeEntry(root.path());
    EventContext::ErrorAction action;
    EXPECT_EQ(Run(FileHandle(new FileRemoveEvent(), "/out/victim", true), entry, 5000, &action), -1);
    EXPECT_EQ(action, DaemonErrorHandler::ERROR_ACTION_DONE);
    // A rename is judged by its target as well: "/a" is harmless, but "/out/victim" leads through
    // the link.
    EXPECT_EQ(Run(FileHandle(new FileRenameEvent("/a", "/out/victim"), "/a", false), entry, 5000, &action), -1);
    // A missing parent is not a link: a download may still create it; nor is
    // a file where the server has a folder.
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/new/file", true), entry), 0);
    WriteFile(root.file("plain"), "p");
    EXPECT_EQ(Run(FileHandle(new FileAddEvent(), "/plain/file", true), entry), 0);
    EXPECT_EQ(ReadFile(outside.file("victim")), "keep");
}

namespace {

// A main handler whose result and filter the test chooses.
class ScriptedHandler : public EventHandler {
public:
    ScriptedHandler(int result, bool filter, int* calls, int set_error = 0)
        : result_(result), filter_(filter), calls_(calls), set_error_(set_error)
    {
    }
    // The clone gets the same calls pointer, so runs of a copy are counted in the test's own
    // counter.
    EventHandler* Clone() override { return new ScriptedHandler(result_, filter_, calls_, set_error_); }
    int Handle() override
    {
        ++*calls_;
        if (set_error_ != 0)
            SetError(set_error_);
        return result_;
    }
    bool FilterEvent() override { return filter_; }

private:
    int result_;
    bool filter_;
    int* calls_;
    int set_error_;
};

}  // namespace

TEST(PipelineHandlerTest, FirstErrorWinsAndFinallyHandlersAlwaysRun)
{
    Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
    // The first handler is skipped because its FilterEvent returns false. The second fails with
    // -17, which keeps the third from running. Both finally handlers still run, although the first
    // of them returns -5, and the job's error stays -17.
    int calls[5] = {0, 0, 0, 0, 0};
    PipelineHandler chain;
    chain.AddHandler(new ScriptedHandler(0, false, &calls[0]));
    chain.AddHandler(new ScriptedHandler(-1, true, &calls[1], -17));
    chain.AddHandler(new ScriptedHandler(0, true, &calls[2]));
    chain.AddFinallyHandler(new ScriptedHandler(-5, true, &calls[3]));
    chain.AddFinallyHandler(new ScriptedHandler(0, true, &calls[4]));
    chain.HandleRead(job.context);
    EXPECT_EQ(calls[0], 0);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[2], 0);
    EXPECT_EQ(calls[3], 1);
    EXPECT_EQ(calls[4], 1);
    EXPECT_EQ(job.context.GetError(), -17);
}

TEST(HandlerTableTest, MainHandlerByKindSourceAndBuild)
{
    ConnectionInfo old_server;
    // The two builds lie on either side of the switch: a modify from the server gets
    // DownloadRemoteHandlerV0 at 3111 and DownloadRemoteHandler at 3112.
    old_server.version_info.build_number = 3111;
    ConnectionInfo new_server;
    new_server.version_info.build_number = 3112;
    auto name = [](const EventHandle& event, const ConnectionInfo& info) {
        return std::string(HandlerTable::MainHandlerName(event, info));
    };
    EXPECT_EQ(name(FileHandle(new FileModifyEvent(), "/a", true), old_server), "DownloadRemoteHandlerV0");
    EXPECT_EQ(name(FileHandle(new FileModifyEvent(), "/a", true), new_server), "DownloadRemoteHandler");
    EXPECT_EQ(name(FileHandle(new FileAddEvent(), "/a", false), old_server), "UploadLocalHandler");
    EXPECT_EQ(name(FileHandle(new FileRemoveEvent(), "/a", true), new_server), "RemoveLocalHandler");
    EXPECT_EQ(name(FileHandle(new FileRemoveEvent(), "/a", false), new_server), "RemoveRemoteHandler");
    EXPECT_EQ(name(FileHandle(new FileRenameEvent("/a", "/b"), "/a", true), new_server), "RenameRemoteHandler");
    EXPECT_EQ(name(FileHandle(new ExpandDeleteEvent(), "/a", true, 1), new_server), "ExpandServerDeleteHandler");
    EXPECT_EQ(name(FileHandle(new ExpandDeleteEvent(), "/a", false, 1), new_server), "ExpandLocalDeleteHandler");
    EXPECT_EQ(name(EventHandle(new InitEvent()), new_server), "InitHandler");
    EXPECT_EQ(name(EventHandle(new PullEvent()), new_server), "PullEventHandler");
    EXPECT_EQ(name(EventHandle(new RescanEvent()), new_server), "RescanHandler");
    EXPECT_EQ(name(EventHandle(new ExpandEvent()), new_server), "ExpandHandler");
    EXPECT_EQ(name(EventHandle(new ThreeWayMergeEvent()), new_server), "ThreeWayMergeHandler");
    EXPECT_EQ(name(EventHandle(new UserUpdateEvent()), new_server), "UpdatePrivilegeHandler");
}

class ErrorHandlerTest : public ::testing::Test {
protected:
    // Runs the error step on a job left with `error` and `action`.
    void Step(Job& job, int error, EventContext::ErrorAction action = DaemonErrorHandler::ERROR_ACTION_NONE)
    {
        // Error and action have to be in the context before the step runs. Handle is expected to
        // return 0 whatever they are, so the outcome is read from the pool and the context.
        job.context.SetError(error);
        job.context.SetErrorAction(action);
        ErrorHandler handler;
        handler.SetContext(job.context);
        EXPECT_EQ(handler.Handle(), 0);
    }
};

TEST_F(ErrorHandlerTest, ActionsAndNotifications)
{
    {
        Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
        // No error and no action chosen beforehand: the step finishes the event and records DONE
        // in place of NONE.
        Step(job, 0);
        EXPECT_EQ(job.pool.Done(), 1);
        EXPECT_EQ(job.context.GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_DONE);
    }
    {
        Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
        auto start = std::chrono::steady_clock::now();
        // An immediate redo goes back to the pool without a pause, hence the upper limit on the
        // time taken.
        Step(job, -1, DaemonErrorHandler::ERROR_ACTION_REDO_NOW);
        EXPECT_EQ(job.pool.Redo(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    }
    {
        Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
        // Access errors end the job instead of repeating it, and the code picks the notice:
        // ERR_NO_ACCESS gives a read-only one, ERR_NO_ACCESS_PERMISSION a no-access one.
        Step(job, ERR_NO_ACCESS);
        EXPECT_EQ(job.pool.Done(), 1);
        ASSERT_NE(job.context.GetUINotification(), nullptr);
        EXPECT_NE(dynamic_cast<UINotify::ReadOnlyNotification*>(job.context.GetUINotification()), nullptr);
    }
    {
        Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
        Step(job, ERR_NO_ACCESS_PERMISSION);
        EXPECT_EQ(job.pool.Done(), 1);
        EXPECT_NE(dynamic_cast<UINotify::NoAccessNotification*>(job.context.GetUINotification()), nullptr);
    }
}

TEST_F(ErrorHandlerTest, RedoLaterFreesTheWorkerAndKeepsThePause)
{
    DelayedRedo delayed;
    delayed.Start();
    Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
    // With a scheduler in the context the step hands the event over and returns. The pool sees no
    // redo until the delay is over, so the event counts as pending and not as redone.
    job.context.SetDelayedRedo(&delayed);
    const auto start = std::chrono::steady_clock::now();
    Step(job, -1, DaemonErrorHandler::ERROR_ACTION_REDO_LATER);
    const auto returned = std::chrono::steady_clock::now();
    EXPECT_EQ(job.pool.Redo(), 0);
    EXPECT_EQ(delayed.Pending(), 1u);
    EXPECT_LT(returned - start, std::chrono::milliseconds(2500));
    // At most 3000 rounds of 10 ms, about 30 seconds; the loop ends as soon as the event is back.
    for (int i = 0; i < 3000 && job.pool.Redo() == 0; ++i)
        usleep(10000);
    ASSERT_EQ(job.pool.Redo(), 1);
    // The start was taken before the step ran, so the measured span can only be longer than the
    // real delay and a slow machine cannot break this lower bound.
    EXPECT_GE(job.pool.redo_times[0] - start, std::chrono::milliseconds(ErrorHandler::kRedoDelayMsec));

    // Flushing a pool puts its waiting events back at once.
    Step(job, -1, DaemonErrorHandler::ERROR_ACTION_REDO_LATER);
    // Flush returns how many events it put back. The one from the first round had already returned
    // by itself, so this is 1 while the pool's total reaches 2.
    EXPECT_EQ(delayed.Flush(&job.pool), 1u);
    EXPECT_EQ(job.pool.Redo(), 2);
    // The job and its pool are destroyed before the scheduler, which was declared first. Stopping
    // it here keeps it from working on a pool that is gone.
    delayed.Stop();
}

TEST_F(ErrorHandlerTest, ServerChangeThatCannotBeTakenIsSetAsideNotRetriedInItsPool)
{
    Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
    TempFolder folder;
    Registry::Entry entry = MakeEntry(folder.path());
    entry.event_db = new FileEventDB();
    ASSERT_GE(entry.event_db->initialize(folder.file("event.db")), 0);
    // aside is expected only for server changes that fail with a locked file, no access, a file
    // too big or a full local disk. A server change with ERR_IO is not set aside, nor are the
    // local changes with the same codes.
    struct Case {
        bool server;
        int code;
        bool aside;
    } cases[] = {
        {true, ERR_FILE_LOCKED, true},  {true, ERR_NO_ACCESS, true},    {true, ERR_FILE_TOO_BIG, true},
        {true, ERR_LOCAL_DISK_FULL, true}, {true, ERR_IO, false},        {false, ERR_FILE_LOCKED, false},
        {false, ERR_NO_ACCESS, false},     {false, ERR_LOCAL_DISK_FULL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.server ? " server" : " local"));
        DelayedRedo delayed;
        delayed.Start();
        Job job(FileHandle(new FileAddEvent(), "/a.txt", c.server), entry);
        job.context.SetDelayedRedo(&delayed);
        Step(job, c.code);
        std::vector<FilteredEvent> rows;
        // The query returns 0 even when it finds no rows, so the number of rows is what separates
        // the cases.
        ASSERT_EQ(entry.event_db->getServerFilteredEvent(FilteredEvent::FILTER_SET_ASIDE, "/a.txt", 0, rows), 0);
        EXPECT_EQ(rows.size(), c.aside ? 1u : 0u);
        if (c.aside) {
            // Finished in its pool, so the pull does not wait on it; its next
            // try waits out the pause as a new event.
            EXPECT_EQ(job.pool.Done(), 1);
            EXPECT_EQ(job.context.GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_DONE);
            EXPECT_EQ(delayed.Pending(), 1u);
            // One retry is pending, yet flushing this pool puts nothing back: the retry is not
            // tied to the pool in which the event was finished.
            EXPECT_EQ(delayed.Flush(&job.pool), 0u);
        }
        // Stopping also drops what is still waiting, so no retry reaches into the next case.
        delayed.Stop();
        EXPECT_EQ(delayed.Pending(), 0u);
        // The cases share one database and one path. A row left behind would be counted in the
        // next case.
        ASSERT_GE(entry.event_db->rmServerFilteredEvent(FilteredEvent::FILTER_ANY, "/a.txt", 0), 0);
    }
}

TEST_F(ErrorHandlerTest, CallbackRunsAfterTheDecision)
{
    // Copies the pool's Done count at the moment it is called. A 1 shows that the event had
    // already been finished, a 0 would mean the callback came too early, and -1 that it never ran.
    struct Recorder : public ErrorCallback {
        explicit Recorder(FakePool* pool, int* seen) : pool_(pool), seen_(seen) {}
        void Exec(EventContext&) override { *seen_ = pool_->Done(); }
        FakePool* pool_;
        int* seen_;
    };
    Job job(FileHandle(new FileAddEvent(), "/a", false), MakeEntry("/l"));
    int seen = -1;
    job.context.SetErrorCallback(new Recorder(&job.pool, &seen));
    Step(job, 0);
    EXPECT_EQ(seen, 1);
}

// The dispatcher finds entries and connections through process-wide objects, so TearDown has to
// undo both settings. The lookup is a member of the fixture, and a pointer left behind would
// outlive it.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lookup.info.conn_id = 3;
        lookup.info.version_info.build_number = 5000;
        SetConnectionLookup(&lookup);
        Registry::getInstance()->Set(MakeEntry(root.path()));
    }
    void TearDown() override
    {
        Registry::getInstance()->Remove(7);
        SetConnectionLookup(nullptr);
    }
    // One job of the framework on `pool`.
    void RunJob(FakePool& pool)
    {
        // Unlike Job, this context gets no event, entry or connection. The dispatcher has to pull
        // the event from the pool and look up the rest by the ids it finds.
        EventContext context;
        int flag = 0;
        context.SetAbortFlag(&flag);
        context.SetChannel(&pool);
        Vaze::ChannelPipeline pipeline(new EventDispatcher());
        context.SetPipeline(&pipeline);
        pipeline.HandleRead(context);
    }
    TempFolder root;
    FixedLookup lookup;
};

TEST_F(DispatcherTest, HandledRefusedAndDroppedEvents)
{
    FakePool pool;
    pool.PushEvent(FileHandle(new FileAddEvent(), "/a.txt", false));
    RunJob(pool);
    EXPECT_EQ(pool.Done(), 1);

    // Capturing starts after the first job, so the messages searched for below can only come from
    // the events that are turned away.
    CapturedLog log;
    pool.PushEvent(FileHandle(new FileRemoveEvent(), "/../outside", true));
    RunJob(pool);
    EXPECT_EQ(pool.Done(), 2);
    EXPECT_NE(log.text().find("Refuse event whose path leaves the session folder"), std::string::npos);

    // Session 99 has no entry in the registry. The event is finished and not put back, since a
    // retry would find no entry either.
    pool.PushEvent(FileHandle(new FileAddEvent(), "/a.txt", false, 0, 99));
    RunJob(pool);
    EXPECT_EQ(pool.Done(), 3);
    EXPECT_NE(log.text().find("Registry Entry (session id: 99) is removed."), std::string::npos);

    // The entry still names connection 3, which the lookup no longer knows, so this event ends the
    // same way for want of a connection.
    lookup.info.conn_id = 4;
    pool.PushEvent(FileHandle(new FileAddEvent(), "/a.txt", false));
    RunJob(pool);
    EXPECT_EQ(pool.Done(), 4);
    EXPECT_NE(log.text().find("Connection (connection id: 3) is removed."), std::string::npos);

    // Nothing pulled: no event touched.
    RunJob(pool);
    EXPECT_EQ(pool.Done(), 4);
    EXPECT_EQ(pool.Redo(), 0);
}

TEST_F(DispatcherTest, PreliminaryStopSkipsTheMainHandlerButNotTheFinallySteps)
{
    Registry::Entry paused = MakeEntry(root.path());
    paused.paused = true;
    // Uses the session id of the entry stored by SetUp, so the event of session 7 now meets a
    // paused session.
    Registry::getInstance()->Set(paused);
    FakePool pool;
    CapturedLog log;
    pool.PushEvent(FileHandle(new FileAddEvent(), "/a.txt", false));
    RunJob(pool);
    // Put back by the error step (no scheduler here: after the pause).
    EXPECT_EQ(pool.Redo(), 1);
    EXPECT_EQ(pool.Done(), 0);
    // The log text serves as the sign that a main handler was reached. Its absence, together with
    // one redo, shows that the stop led past the main handler to the error step.
    EXPECT_EQ(log.text().find("is not part of this build"), std::string::npos);
}

