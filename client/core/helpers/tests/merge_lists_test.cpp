// The three listings of one folder level of a merge pass: the local disk
// (filtered, NFC, byte order as `LC_ALL=C sort` gives it), the session's
// event database (read through the path index) and the model storage
// server, whose hostile names never reach a listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BlackList2.h"
#include "ErrorCodes.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "ProfileManager.h"
#include "ProtoCommon.h"
#include "lf_filter.h"
#include "linked_session.h"
#include "session_fixture.h"
#include "shell_output.h"
#include "three-way-merge-helper.h"
#include "utf8_text.h"
#include "test_paths.h"

namespace {

using FileInfo = ThreeWayMergeHelper::FileInfo;
using Context = ThreeWayMergeHelper::Context;

// The ServerListing fixture registers its session under this id and its List looks the connection
// up by the same id, so the two must stay equal.
const unsigned long long kConnId = 34;

// "<name>:<type>:<size>" of each entry, in listing order.
std::vector<std::string> Summary(const std::list<FileInfo>& list)
{
    // The type prints as its number: 0 for a file, 1 for a folder, 2 for a link and -1 for an
    // entry without a type. A folder's own entry has an empty name, so it reads ":1:0".
    std::vector<std::string> out;
    for (const FileInfo& f : list)
        out.push_back(std::string(f.name.c_str()) + ":" + std::to_string(static_cast<int>(f.file_type)) + ":" +
                      std::to_string(f.file_size));
    return out;
}

// Copies each name by its length, not up to the first zero byte as Summary does, so a name with a
// zero byte inside would not pass for its shorter form.
std::vector<std::string> Names(const std::list<FileInfo>& list)
{
    std::vector<std::string> out;
    for (const FileInfo& f : list)
        out.push_back(std::string(f.name.c_str(), f.name.length()));
    return out;
}

// The stream is a temporary, destroyed at the end of its own statement, so the content is flushed
// and the file closed before utime runs. A stream still open would write later and replace the
// chosen time. utime sets whole seconds, so the nanosecond part is zero.
void Touch(const std::string& path, const std::string& content, time_t mtime)
{
    std::ofstream(path, std::ios::binary) << content;
    struct utimbuf times = {mtime, mtime};
    utime(path.c_str(), &times);
}

// The prefix of the root is empty, so that "/" plus a name joins with one slash. The server folder
// is the remote root followed by the path, where a "/" on either side adds nothing: "/r" with "/"
// gives "/r", and "/r" with "/x" gives "/r/x".
TEST(MergePaths, PrefixScanPathAndServerFolderFollowTheSessionRoot)
{
    struct Case {
        const char* remote;
        const char* path;
        const char* name;
        const char* prefix;
        const char* scan;
        const char* server;
    } cases[] = {
        {"/", "/", "a", "", "/a", "/"},   {"/", "/", "", "", "/", "/"},
        {"/r", "/", "a", "", "/a", "/r"}, {"/", "/x", "a", "/x", "/x/a", "/x"},
        {"/", "/x", "", "/x", "/x", "/x"}, {"/r", "/x", "", "/x", "/x", "/r/x"},
    };
    for (const Case& c : cases) {
        Context context;
        context.entry.remote_path = c.remote;
        context.path = c.path;
        ThreeWayMergeHelper helper(context);
        const std::string row = std::string(c.remote) + " " + c.path + " " + c.name;
        EXPECT_EQ(helper.GetPrefix(), ustring(c.prefix)) << row;
        EXPECT_EQ(helper.GetScanPath(c.name), ustring(c.scan)) << row;
        EXPECT_EQ(helper.GetServerPath(), ustring(c.server)) << row;
    }
    // Each field gets a value other than its default before Clear, so the checks tell what it
    // resets (worker id, queue) from what has to survive it (path, root_only).
    Context context;
    context.path = "/kept";
    context.root_only = true;
    context.worker_id = 4;
    context.dir_queue.push_back(ThreeWayMergeHelper::DirInfo{"/sub", true, true, true, false});
    context.Clear();
    EXPECT_EQ(context.path, ustring("/kept"));
    EXPECT_TRUE(context.root_only);
    EXPECT_EQ(context.worker_id, 0);
    EXPECT_TRUE(context.dir_queue.empty());
}

// The temporary folder acts as the session root, tied to the server's root. Tests change context_
// between calls, and List builds a new helper each time, so a listing follows the context as it
// stands at that call.
class LocalListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_.entry.local_path = dir_.path();
        context_.entry.remote_path = "/";
        context_.path = "/";
    }
    int List(std::list<FileInfo>& out)
    {
        ThreeWayMergeHelper helper(context_);
        const int rc = helper.GetLocalFileList(out);
        // Directory order is whatever the file system gives, so the entries are sorted before a
        // test compares them. The sort also runs after a failed listing, and the listing's own
        // result is what is returned.
        ThreeWayMergeHelper::SortByName(out);
        return rc;
    }

    TempFolder dir_;
    Context context_;
};

// The engine's working folder (with its recycle bin) lies in the session
// folder: it is never listed, so no merge sends it.
TEST_F(LocalListing, TheWorkingFolderIsNeverListed)
{
    context_.entry.working_dir = dir_.file(".VazuruzAzaraviVuvuradiz");
    mkdir(dir_.file(".VazuruzAzaraviVuvuradiz").c_str(), 0700);
    // This sibling starts with the whole name of the working folder, so an exclusion that compared
    // bare string prefixes would wrongly drop it too.
    mkdir(dir_.file(".VazuruzAzaraviVuvuradiz-not").c_str(), 0700);
    Touch(dir_.file("kept"), "k", 1600000000);
    std::list<FileInfo> out;
    ASSERT_EQ(List(out), 0);
    EXPECT_EQ(Names(out), (std::vector<std::string>{".VazuruzAzaraviVuvuradiz-not", "kept"}));
}

// Byte order puts "B" (0x42) before "a" (0x61). The pipe and the socket are neither file, folder
// nor link and must be missing from the result, as must dir/deep, which lies one level too low.
// The link is listed as itself: its size 1 is the length of its target "b".
TEST_F(LocalListing, OneLevelOfFilesFoldersAndLinksInByteOrder)
{
    Touch(dir_.file("b"), "bb", 1600000000);
    Touch(dir_.file("B"), "BBB", 1600000000);
    Touch(dir_.file("a"), "", 1600000000);
    mkdir(dir_.file("dir").c_str(), 0700);
    Touch(dir_.file("dir/deep"), "x", 1600000000);
    symlink("b", dir_.file("link").c_str());
    mkfifo(dir_.file("pipe").c_str(), 0600);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", dir_.file("sock").c_str());
    // bind is what creates the socket's node in the folder, and closing the descriptor later does
    // not remove it. Without this assertion, a failed bind would let the test pass with no socket
    // there to filter.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    std::list<FileInfo> out;
    ASSERT_EQ(List(out), 0);
    close(sock);
    EXPECT_EQ(Summary(out), (std::vector<std::string>{"B:0:3", "a:0:0", "b:0:2", "dir:1:0", "link:2:1"}));
    EXPECT_EQ(out.front().local_attr.mtime, 1600000000u);
    // The listing leaves the hash empty.
    EXPECT_TRUE(out.front().file_hash.empty());

    // The folder's own entry in root-only mode, nothing for a missing one.
    std::list<FileInfo> self;
    // root_only stays set for the "/gone" listing below as well, so a missing folder is checked in
    // the mode that asks for the folder's own entry. It succeeds with no entries instead of
    // failing.
    context_.root_only = true;
    context_.path = "/dir";
    ASSERT_EQ(List(self), 0);
    EXPECT_EQ(Summary(self), (std::vector<std::string>{":1:0"}));
    std::list<FileInfo> none;
    context_.path = "/gone";
    ASSERT_EQ(List(none), 0);
    EXPECT_TRUE(none.empty());
}

// The session's black list and its selective-sync profile (tested on the
// server path: no doubled slash for a session at the server's root) leave
// entries out; so does an entry of another kind.
TEST_F(LocalListing, FilteredEntriesAreLeftOut)
{
    // The filter pointer is used only between GetFilter and ReturnFilter. These two rules drop
    // "private" and "drop.tmp"; the profile below drops "secret.txt", "cache" and "outside".
    shared_pointer<BlackList2> black(new BlackList2());
    Filter* f = black->GetFilter();
    black->InsertFilter(&f->common, BlackList2::BLACK_DIR_PREFIX, ustring("/private"));
    black->InsertFilter(&f->file, BlackList2::BLACK_EXT, ustring("tmp"));
    black->ReturnFilter();
    // The profile is written into the listed folder itself, which is why "profile.filter" shows up
    // among the expected names.
    std::ofstream(dir_.file("profile.filter")) << "[File]\nblack_name = \"secret.txt\"\n"
                                                  "[Directory]\nblack_name = \"cache\"\n"
                                                  "[Common]\nblack_dir_prefix = \"/outside\"\n";
    std::unique_ptr<Profile> profile(new Profile);
    ASSERT_EQ(profile->LoadFromFile(dir_.file("profile.filter")), 0);
    shared_pointer<ProfileSet> profiles(new ProfileSet());
    // Ownership passes from the unique_ptr to the shared pointer only here, so the assertion on
    // loading can return early without leaking the profile.
    profiles->push_back(shared_pointer<Profile>(profile.release()));
    context_.entry.black_list = black;
    context_.entry.server_black_lists = profiles;
    mkdir(dir_.file("private").c_str(), 0700);
    mkdir(dir_.file("cache").c_str(), 0700);
    mkdir(dir_.file("kept").c_str(), 0700);
    mkdir(dir_.file("outside").c_str(), 0700);
    for (const char* name : {"keep.txt", "drop.tmp", "secret.txt"})
        Touch(dir_.file(name), "x", 1600000000);
    std::list<FileInfo> out;
    ASSERT_EQ(List(out), 0);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"keep.txt", "kept", "profile.filter"}));
}

// A volume mounted in the session folder is another device: neither it nor
// what it holds is listed, while the folder's own entries are.
TEST_F(LocalListing, AVolumeMountedInTheFolderIsLeftOut)
{
    Touch(dir_.file("kept"), "k", 1600000000);
    mkdir(dir_.file("volume").c_str(), 0700);
    // Mounting needs privileges that a test run may lack, so a refusal skips the test instead of
    // failing it.
    if (mount("tmpfs", dir_.file("volume").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    // Written after the mount, so the file lands on the tmpfs and not in the folder beneath it.
    Touch(dir_.file("volume/inside"), "x", 1600000000);
    std::list<FileInfo> out;
    const int rc = List(out);
    // The volume is detached before anything is asserted, since a failed assertion returns at once
    // and would leave the mount inside the temporary folder. MNT_DETACH works even while the
    // volume is busy.
    umount2(dir_.file("volume").c_str(), MNT_DETACH);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"kept"}));
}

// FAT keeps modification times in steps of two seconds, so with is_msdos set 1001 is listed as
// 1000. Both ways of producing an entry are covered: as a child of "/" and as the path's own entry
// in root-only mode.
TEST_F(LocalListing, FatVolumesRoundTimesDownAndAnAbortStopsTheWalk)
{
    Touch(dir_.file("odd"), "x", 1001);
    for (bool msdos : {false, true}) {
        for (bool root_only : {false, true}) {
            context_.entry.is_msdos = msdos;
            context_.root_only = root_only;
            context_.path = root_only ? "/odd" : "/";
            std::list<FileInfo> out;
            ASSERT_EQ(List(out), 0);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out.front().local_attr.mtime, msdos ? 1000u : 1001u) << msdos << root_only;
        }
    }
    // The context holds a pointer to the flag, so the variable has to live until List returns. The
    // loop above leaves root_only set and the path at "/odd", hence the reset of both. An aborted
    // walk returns -1 and hands back no partial list.
    const int abort = 1;
    context_.abort_flag = &abort;
    context_.root_only = false;
    context_.path = "/";
    std::list<FileInfo> out;
    EXPECT_EQ(List(out), -1);
    EXPECT_TRUE(out.empty());
}

// A folder whose content cannot be read fails the pass instead of listing
// as empty (its files would count as removed); a folder that is gone, or is
// a file now, has no entries.
TEST_F(LocalListing, AFolderThatCannotBeReadIsNoEmptyFolder)
{
    mkdir(dir_.file("full").c_str(), 0700);
    Touch(dir_.file("full/a"), "x", 1600000000);
    Touch(dir_.file("plain"), "x", 1600000000);
    // Both cases return 0 with no entries, which sets them apart from the ERR_SYSTEM expected
    // further down for a folder that exists but cannot be opened.
    for (const char* gone : {"/missing", "/plain"}) {
        context_.path = gone;
        std::list<FileInfo> out;
        EXPECT_EQ(List(out), 0) << gone;
        EXPECT_TRUE(out.empty()) << gone;
    }
    // No descriptor left for the listing: opendir fails with EMFILE.
    context_.path = "/full";
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> held;
    struct rlimit low = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be
    // put back without privileges, and 64 keeps the loop that uses up the descriptors short.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Opens until open fails, at which point no descriptor below the limit is left for the
    // listing.
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        held.push_back(fd);
    std::list<FileInfo> out;
    const int rc = List(out);
    // Descriptors and limit are restored before the result is checked, so a failing check or the
    // code after it does not run short of them.
    for (int fd : held)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(rc, ERR_SYSTEM);
    EXPECT_TRUE(out.empty());
    // The same folder lists normally once descriptors are free again, which shows that the error
    // came from the shortage and not from the folder.
    std::list<FileInfo> again;
    EXPECT_EQ(List(again), 0);
    EXPECT_EQ(Names(again), std::vector<std::string>{"a"});
}

// A regular file carries what its listing read of it (nanosecond time and
// inode), which the case table compares with the record's exact stamp; the
// folder is reached from the session root without following a link, so a
// folder that is a link now (or lies below one) lists nothing, as one that
// is gone: its entries are not the session's.
TEST_F(LocalListing, FilesCarryTheirStampAndFoldersAreNotReachedThroughLinks)
{
    mkdir(dir_.file("real").c_str(), 0700);
    mkdir(dir_.file("real/sub").c_str(), 0700);
    Touch(dir_.file("real/a"), "abc", 1600000000);
    Touch(dir_.file("real/sub/b"), "b", 1600000000);
    // The nanosecond part is not zero, so a stamp built from whole seconds alone would fail the
    // comparison below. It has to be set after Touch, whose writing and utime call would replace
    // it.
    const struct timespec times[2] = {{1600000000, 987654321}, {1600000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.file("real/a").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(symlink("real", dir_.file("link").c_str()), 0);
    TempFolder outside;
    Touch(outside.file("x"), "x", 1600000000);
    ASSERT_EQ(symlink(outside.path().c_str(), dir_.file("real/away").c_str()), 0);

    context_.path = "/real";
    std::list<FileInfo> out;
    ASSERT_EQ(List(out), 0);
    // A link's size is the length of its target text, here the path of the outside folder.
    ASSERT_EQ(Summary(out), (std::vector<std::string>{"a:0:3", "away:2:" + std::to_string(outside.path().size()),
                                                      "sub:1:0"}));
    struct stat st;
    ASSERT_EQ(lstat(dir_.file("real/a").c_str(), &st), 0);
    EXPECT_TRUE(out.front().local_examined);
    // The LL suffix makes the product 64 bits wide; in 32-bit arithmetic 1600000000 times
    // 1000000000 would overflow. The expected stamp is 1600000000987654321.
    EXPECT_EQ(out.front().local_mtime_ns, 1600000000LL * 1000000000 + 987654321);
    EXPECT_EQ(out.front().inode, static_cast<uint64_t>(st.st_ino));
    for (const FileInfo& other : out)
        if (other.name != ustring("a"))
            EXPECT_FALSE(other.local_examined) << other.name.c_str();

    // Three positions of a link: as the last component, in the middle of the path, and leading out
    // of the session folder. The first two point at real folders with entries, so following the
    // link would produce a list that is not empty.
    for (const char* path : {"/link", "/link/sub", "/real/away"}) {
        context_.path = path;
        std::list<FileInfo> none;
        EXPECT_EQ(List(none), 0) << path;
        EXPECT_TRUE(none.empty()) << path;
    }
}

// Decomposed names from Unicode's normalisation tests list as their NFC
// forms, in the order `LC_ALL=C sort` gives the NFC forms (which Python's
// unicodedata makes).
TEST_F(LocalListing, DecomposedNamesListInTheByteOrderOfTheirNfcForms)
{
    const std::string data = "/usr/share/unicode/NormalizationTest.txt.bz2";
    if (access(data.c_str(), R_OK) != 0)
        GTEST_SKIP() << data << " (package unicode-data) is not installed";
    // Keeps the NFC and NFD columns, turns the spaces between code points into dots and the line
    // ends into spaces, so that each row is read as one word. A row such as 00C5;0041.030A then
    // yields the decomposed name 0x41, 0x30A.
    std::istringstream lines(testsupport::ShellOutput("bzip2 -dc " + data + " | grep -v '^[#@]' | cut -d';' -f2,3 "
                                                      "| tr ' ' '.' | tr '\\n' ' '"));
    std::set<std::string> seen;
    std::ofstream hex(dir_.file("names.hex"));
    std::string line;
    size_t made = 0;
    while (lines >> line && made < 400) {
        const size_t semi = line.find(';');
        if (semi == std::string::npos || line.compare(0, semi, line, semi + 1, std::string::npos) == 0)
            continue;  // NFC and NFD are the same: nothing to show
        std::vector<unsigned long> nfd;
        std::istringstream cps(line.substr(semi + 1));
        std::string cp;
        while (std::getline(cps, cp, '.'))
            nfd.push_back(std::stoul(cp, nullptr, 16));
        const std::string name = testsupport::Utf8FromCodePoints(nfd);
        // Rows can share an NFC form; U+212B and U+00C5, for one, both compose to U+00C5. Such a
        // row is skipped, so `made` counts distinct files and can be compared with the size of the
        // listing.
        if (!seen.insert(ustring(name).normalize(ustring::NFC).c_str()).second)
            continue;
        // Succeeds on the first pass only; later calls find the folder there and their result is
        // ignored.
        mkdir(dir_.file("nfd").c_str(), 0700);
        Touch(dir_.file("nfd/" + name), "", 1600000000);
        // The names travel to Python as hex, so no shell quoting or locale touches their bytes.
        // The loop variable is unsigned because UTF-8 bytes above 0x7f would otherwise give a
        // negative index.
        for (unsigned char c : name)
            hex << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        hex << "\n";
        ++made;
    }
    // Closing flushes the stream; without it Python could read a file that lacks the last names.
    hex.close();
    // Guards against passing on next to nothing, should the pipeline above yield few or no usable
    // rows.
    ASSERT_GT(made, 100u);

    context_.path = "/nfd";
    std::list<FileInfo> out;
    ASSERT_EQ(List(out), 0);
    std::string listed;
    for (const std::string& n : Names(out))
        listed += n + "\n";
    const std::string expected = testsupport::ShellOutput(
        std::string(::loftra_test::Python()) + " -c 'import sys, unicodedata\n"
        "for l in open(sys.argv[1]): sys.stdout.buffer.write(unicodedata.normalize(\"NFC\", "
        "bytes.fromhex(l.strip()).decode()).encode() + b\"\\n\")' " +
        dir_.file("names.hex") + " | LC_ALL=C sort");
    // The comparison is made on names joined by single spaces without a trailing newline, so the
    // listing is brought into that form.
    std::string mine = listed;
    while (!mine.empty() && mine.back() == '\n')
        mine.pop_back();
    for (char& c : mine)
        if (c == '\n')
            c = ' ';
    EXPECT_EQ(out.size(), made);
    EXPECT_EQ(mine, expected);
}

// Runs the database listing against a real event database in a temporary folder. Put writes
// records, and List reads one folder back in byte order through a new helper.
class DatabaseListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        db_ = new FileEventDB();
        ASSERT_EQ(db_->initialize(ustring(dir_.file("event.db"))), 0);
        context_.entry.event_db = db_;
        context_.entry.remote_path = "/";
    }
    void TearDown() override { db_->destroy(); }

    // Nearly every number is derived from the sync id with its own offset, so a mixed-up column
    // shows. Sync id 3 gives hash md4-3, highest id 4, size 13, server time 1003 and local time
    // 2003; a folder has size 0.
    void Put(const std::string& path, DBFileInfo::FileType type, uint64_t sync_id)
    {
        DBFileInfo r;
        r.path = path;
        r.isExist = 1;
        r.fileType = type;
        r.syncID = sync_id;
        r.maxSyncID = sync_id + 1;
        r.fileSize = type == DBFileInfo::TYPE_DIR ? 0 : 10 + sync_id;
        r.fileCheckSum = "md4-" + std::to_string(sync_id);
        r.fileModTime = 1000 + sync_id;
        r.localFileModTime = 2000 + sync_id;
        r.serverExecBit = 1;
        r.unixMode = 0644;
        r.serverUnixMode = 0755;
        r.serverAclHash = "acl";
        r.sharePrivHash = "share";
        ASSERT_EQ(db_->setEventInfo(r), 0) << path;
    }
    std::list<FileInfo> List(const char* path, bool root_only, int expect_rc = 0)
    {
        context_.path = path;
        context_.root_only = root_only;
        ThreeWayMergeHelper helper(context_);
        std::list<FileInfo> out;
        // An EXPECT is used because ASSERT macros return without a value and so do not compile in
        // a function that returns a list.
        EXPECT_EQ(helper.GetDBFileList(out), expect_rc) << path;
        ThreeWayMergeHelper::SortByName(out);
        return out;
    }

    TempFolder dir_;
    shared_pointer<FileEventDB> db_;
    Context context_;
};

TEST_F(DatabaseListing, DirectChildrenOrTheFolderItselfWithBothSidesAttributes)
{
    Put("/", DBFileInfo::TYPE_DIR, 1);
    Put("/b", DBFileInfo::TYPE_DIR, 2);
    Put("/b/c", DBFileInfo::TYPE_FILE, 3);
    Put("/b/c2/d", DBFileInfo::TYPE_FILE, 4);
    Put("/a_b", DBFileInfo::TYPE_SYMLINK, 5);
    Put("/B%", DBFileInfo::TYPE_FILE, 6);
    // Around the subtree of /b in byte order: " " and "." before "/", "0"
    // just after it.
    Put("/b c", DBFileInfo::TYPE_FILE, 7);
    Put("/b.x", DBFileInfo::TYPE_FILE, 8);
    Put("/b0", DBFileInfo::TYPE_FILE, 9);

    EXPECT_EQ(Summary(List("/", false)),
              (std::vector<std::string>{"B%:0:16", "a_b:2:15", "b:1:0", "b c:0:17", "b.x:0:18", "b0:0:19"}));
    // Only /b/c2/d is put, not /b/c2, yet c2 has to appear as a folder of size 0. /b0, "/b c" and
    // /b.x share the leading "/b" but are not below it and must stay out.
    EXPECT_EQ(Summary(List("/b", false)), (std::vector<std::string>{"c:0:13", "c2:1:0"}));
    EXPECT_EQ(Summary(List("/", true)), (std::vector<std::string>{":1:0"}));
    // Only the root's children pattern holds the folder itself.
    EXPECT_TRUE(List("/b", true).empty());

    // Taken as a copy, since the list returned by List is gone at the end of this statement.
    const FileInfo c = List("/b", false).front();
    EXPECT_EQ(c.file_hash, ustring("md4-3"));
    EXPECT_EQ(c.sync_id, 3u);
    EXPECT_EQ(c.max_sync_id, 4u);
    EXPECT_EQ(c.server_attr.mtime, 1003u);
    EXPECT_EQ(c.local_attr.mtime, 2003u);
    // The record sets the execute bit for the server alone and gives the two sides different
    // modes, so swapped sides would be noticed.
    EXPECT_EQ(c.server_attr.exec_bit, 1u);
    EXPECT_EQ(c.local_attr.exec_bit, 0u);
    EXPECT_EQ(c.server_attr.mode, 0755u);
    EXPECT_EQ(c.local_attr.mode, 0644u);
    EXPECT_EQ(c.server_attr.acl_hash, ustring("acl"));
    EXPECT_EQ(c.local_attr.share_priv_hash, ustring("share"));

    // This database was never initialized. The listing must report an error here, as an empty list
    // returned with success would read as a folder without records.
    shared_pointer<FileEventDB> closed(new FileEventDB());
    context_.entry.event_db = closed;
    EXPECT_TRUE(List("/", false, ERR_SYSTEM).empty());
}

// The database side of a pass reads through the path index, for the root
// (whose records are the whole table) as for a sub-folder: the statement the
// listing runs, planned by the sqlite3 shell, scans no table.
TEST_F(DatabaseListing, EveryFolderIsReadThroughThePathIndex)
{
    Put("/docs/a", DBFileInfo::TYPE_FILE, 1);
    Put("/top", DBFileInfo::TYPE_FILE, 2);
    TempFolder logs;
    WriteFile(logs.file("levels"), "event_db_debug=7\n");
    // The statement can only be seen in the log, so logging at the debug level for the event
    // database has to be on before the first listing.
    Logger::Initialize(Logger::TYPE_FILE, ustring(logs.file("log")), ustring(logs.file("levels")), 1);
    for (const char* folder : {"/docs", "/"}) {
        List(folder, false);
        const std::string log = ReadFile(logs.file("log"));
        // The log grows over both rounds of the loop, so the last statement in it belongs to the
        // folder just listed. The offset of 6 below is the length of "SQL = ".
        const size_t at = log.rfind("SQL = ");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string sql = log.substr(at + 6, log.find('\n', at) - at - 6);
        std::string quoted;
        // The statement is placed inside a double-quoted shell argument, so its own double quotes
        // need a backslash.
        for (char ch : sql)
            quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        const std::string plan =
            testsupport::ShellOutput("sqlite3 " + dir_.file("event.db") + " \"EXPLAIN QUERY PLAN " + quoted + "\"");
        EXPECT_NE(plan.find("INDEX event_table_path_idx"), std::string::npos) << folder << ": " << plan;
        // Checked besides the index, because a plan can use the index in one step and still scan
        // the table in another.
        EXPECT_EQ(plan.find("SCAN event_table"), std::string::npos) << folder << ": " << plan;
    }
    // The logger is shut down before the folder that holds its log file goes out of scope.
    Logger::Destroy();
}

// Drives the listing over a linked session with the model server. A test starts the server first;
// List then takes that session's entry and connection, so the requests it causes can be read back
// with Requests.
class ServerListing : public SessionFixture<LinkedSession> {
protected:
    ServerListing() : SessionFixture(kConnId, 341) {}

    int List(const char* path, bool root_only, std::list<FileInfo>& out)
    {
        Context context;
        context.entry = SessionEntry();
        ConnectionManager::getInstance()->get(kConnId, context.connection);
        context.path = path;
        context.root_only = root_only;
        ThreeWayMergeHelper helper(context);
        const int rc = helper.GetServerFileList(out);
        ThreeWayMergeHelper::SortByName(out);
        return rc;
    }
};

TEST_F(ServerListing, TheModelServersTreeListsOneLevel)
{
    ASSERT_TRUE(StartServer(R"("tree": {"1": {"/docs": {"file_type": "dir"}, "/docs/b": {"content": "hello",
        "mtime": 1700000000, "exec_bit": 1, "unix_perm_mode": 493, "vant_acl_hash": "h1"},
        "/docs/A": {"file_type": "symlink", "content": "b"}, "/docs/sub/x": {"content": "x"}}})"));
    std::list<FileInfo> out;
    ASSERT_EQ(List("/docs", false, out), 0);
    // A link is kept on the server as its link file, {"path": "b"}: 13 bytes.
    EXPECT_EQ(Summary(out), (std::vector<std::string>{"A:2:13", "b:0:5", "sub:1:0"}));
    // Byte order puts "A" before "b", so the second entry is the file whose attributes were given
    // in the tree.
    const FileInfo& b = *std::next(out.begin());
    // The expected hash comes from openssl and not from the code under test; OpenSSL 3 offers MD4
    // only through its legacy provider, so both providers are named.
    const std::string md4 = testsupport::ShellOutput(
        "printf hello | openssl dgst -md4 -provider legacy -provider default -r | cut -d' ' -f1");
    EXPECT_EQ(std::string(b.file_hash.c_str()), md4);
    EXPECT_EQ(b.server_attr.mtime, 1700000000u);
    EXPECT_EQ(b.server_attr.exec_bit, 1u);
    // 493 is octal 0755, written in decimal because JSON has no octal numbers.
    EXPECT_EQ(b.server_attr.mode, 493u);
    EXPECT_EQ(b.server_attr.acl_hash, ustring("h1"));
    EXPECT_GT(b.sync_id, 100u);
    EXPECT_EQ(out.back().max_sync_id, 104u);  // the folder's newest change below it
    const Json::Value request = Requests("list").back();
    EXPECT_EQ(request["path"].asString(), "/docs");
    EXPECT_EQ(request["view_id"].asUInt64(), 1u);
    EXPECT_EQ(request["list_dir_only"].asInt(), 0);
    EXPECT_EQ(request["merge_local"].asInt(), 0);

    std::list<FileInfo> self;
    ASSERT_EQ(List("/docs", true, self), 0);
    EXPECT_EQ(Summary(self), (std::vector<std::string>{":1:0"}));
    // A root-only listing asks with "query_node", where the listing of children above asked with
    // "list".
    EXPECT_EQ(Requests("query_node").back()["path"].asString(), "/docs");

    std::list<FileInfo> missing;
    // The server's refusal comes back translated into a client error code, so a missing folder on
    // the server is a failure here, unlike one missing on the local disk.
    EXPECT_EQ(List("/nothing", false, missing), ProtoResp2ErrorCode(0x8001));
    EXPECT_TRUE(missing.empty());
}

// Bad entries are dropped one by one and the listing still succeeds. The entry named "fine" goes
// because its path climbs, and the one with an empty name because its path is not the listed
// folder. "typeless" has no is_dir, so it is kept with type -1.
TEST_F(ServerListing, HostileNamesAndPathsAreRefusedAndNeverListed)
{
    ASSERT_TRUE(StartServer(R"("actions": {"list": {"reply": {"node_list": [
        {"name": "..", "path": "/..", "is_dir": 1},
        {"name": ".", "path": "/."},
        {"name": "a/b", "path": "/a/b"},
        {"name": "fine", "path": "/../etc/fine"},
        {"name": "", "path": "/empty"},
        {"name": "ok", "path": "/ok", "is_dir": 0},
        {"name": "typeless", "path": "/typeless"}]}}})"));
    std::list<FileInfo> out;
    ASSERT_EQ(List("/", false, out), 0);
    EXPECT_EQ(Summary(out), (std::vector<std::string>{"ok:0:0", "typeless:-1:0"}));
}

TEST_F(ServerListing, ANameHoldingAZeroByteFailsTheListing)
{
    // Cut at its zero byte, x<NUL>/../y would stand for x: the decoder
    // refuses the reply instead, and nothing of it is listed.
    ASSERT_TRUE(StartServer(R"("actions": {"list": {"reply": {"node_list": [
        {"name": "ok", "path": "/ok", "is_dir": 0},
        {"name": "x\u0000/../y", "path": "/x\u0000/../y"}]}}})"));
    std::list<FileInfo> out;
    EXPECT_NE(List("/", false, out), 0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
