// Session records: stored path forms, the writers and readers, and the
// folder-overlap checks by whole components.
#include "FilePlatform.h"
#include "SessionPaths.h"
#include "support/sysdb_fixture.h"

namespace {

// Every record gets the same share name, so a lookup by share can match several of a test's
// sessions. Fields not set here keep the defaults of SessionInfo.
SessionInfo Session(uint64_t conn, uint64_t view, const char* remote, const char* local)
{
    SessionInfo s;
    s.conn_id = conn;
    s.view_id = view;
    s.share_name = "photos";
    s.remote_path = remote;
    s.sync_folder = local;
    return s;
}

// Takes its own copy, so the id that addNewSessionInfo writes into the record reaches the caller
// only as the return value. EXPECT is used because gtest's ASSERT macros need a function returning
// void; a failed insert is recorded and the test goes on.
uint64_t Add(SessionInfo s)
{
    EXPECT_EQ(SystemDB::addNewSessionInfo(s), 0);
    return s.id;
}

// A platform whose volumes under /Volumes/fat fold letter case, as FAT does.
class CaseBlindVolume : public FilePlatform {
public:
    int FileSystemTypeName(const std::string& path, std::string* name) override
    {
        // 12 is the length of "/Volumes/fat". The second spelling differs in case throughout, so a
        // caller that asks with either one gets the same type.
        const bool fat = path.compare(0, 12, "/Volumes/fat") == 0 || path.compare(0, 12, "/volumes/FAT") == 0;
        *name = fat ? "msdos" : "ext4";
        return 0;
    }
};

}  // namespace

// Each case is checked twice: the raw columns through the sqlite3 shell, then the record through
// the reader. The file form ends in "/", the form handed back does not, and the root is "/" in
// both.
TEST_F(SysDBTest, SessionPathFormsStoredAndReadBack)
{
    struct {
        const char* remote;
        const char* local;
        const char* stored;  // remote_path|sync_folder in the file
        const char* read_remote;
        const char* read_local;
    } cases[] = {
        {"/photos", "/Users/a/Pictures", "/photos/|/Users/a/Pictures/", "/photos", "/Users/a/Pictures"},
        {"/", "/Users/a/Bob's files", "/|/Users/a/Bob's files/", "/", "/Users/a/Bob's files"},
        // The root folder stays "/" both ways.
        {"/x", "/", "/x/|/", "/x", "/"},
        {"/x/", "/Users/a/", "/x/|/Users/a/", "/x", "/Users/a"},
    };
    for (const auto& c : cases) {
        // All cases share one connection and view, and two of them store the same remote folder
        // "/x/", so only the returned id tells the rows apart.
        const uint64_t id = Add(Session(1, 1, c.remote, c.local));
        EXPECT_EQ(Sql("select remote_path, sync_folder from session_table where id = " + std::to_string(id)),
                  c.stored);
        SessionInfo got;
        ASSERT_EQ(SystemDB::getSessionInfoBySessionID(id, got), 0);
        EXPECT_EQ(got.id, id);
        EXPECT_EQ(got.remote_path, ustring(c.read_remote)) << c.remote;
        EXPECT_EQ(got.sync_folder, ustring(c.read_local)) << c.local;
    }
    // Rows other versions wrote: the root as "//", Windows separators.
    Shell("insert into session_table (id, remote_path, sync_folder) values (100, '/a//', '//'), "
          "(101, '/', 'C:\\data\\\\/')");
    SessionInfo got;
    // Every trailing slash goes, not just one: "/a//" reads as "/a". For "//" one slash must stay,
    // or the root would read back as an empty path.
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(100, got), 0);
    EXPECT_EQ(got.sync_folder, ustring("/"));
    EXPECT_EQ(got.remote_path, ustring("/a"));
    // After C++ escaping the row holds C:\data\\/ because SQL literals do not treat backslashes
    // specially. The local reader drops the slash and both backslashes before it.
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(101, got), 0);
    EXPECT_EQ(got.sync_folder, ustring("C:\\data"));
    EXPECT_EQ(got.remote_path, ustring("/"));
    // A lookup of the root folder finds the old "//" row too.
    SessionInfo byFolder;
    // This lookup returns 1 for found and 0 for not found, unlike the calls where 0 means success.
    EXPECT_EQ(SystemDB::getSessionInfoByLocalFolder("/", byFolder), 1);
}

TEST_F(SysDBTest, SessionRecordRoundTripAndUpdateByConnectionViewAndFolder)
{
    // The apostrophes here and in the conflict policy below would end an SQL literal early if the
    // text were pasted in unescaped.
    SessionInfo s = Session(3, 9, "/a'b", "/home/u/it's");
    // This value does not fit SQLite's signed 64-bit INTEGER as a positive number, so it comes
    // back right only if writer and reader convert it the same way.
    s.node_id = 1ULL << 63;  // ids are unsigned 64-bit
    s.share_version = 4;
    s.perm_mode = static_cast<PERM_MODE>(1);
    s.is_read_only = true;
    s.is_daemon_enable = false;
    s.sync_direction = SYNC_DIRECTION_ONE_WAY_UPLOAD;
    s.ignore_local_remove = true;
    s.conflict_policy = "keep'both";
    // This flag and is_mounted are set against their column defaults of 1, so a writer that left
    // either column out would show up in the read-back.
    s.rename_conflict = false;
    s.is_mounted = false;
    s.is_encryption = true;
    s.attribute_check_strength = USER_CONFIG_LOOSE;
    s.aux = 42;
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);

    SessionInfo got;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(s.id, got), 0);
    EXPECT_EQ(got.conn_id, 3u);
    EXPECT_EQ(got.view_id, 9u);
    EXPECT_EQ(got.node_id, 1ULL << 63);
    EXPECT_EQ(got.share_version, 4);
    EXPECT_EQ(got.perm_mode, 1);
    EXPECT_TRUE(got.is_read_only);
    EXPECT_FALSE(got.is_daemon_enable);
    EXPECT_EQ(got.sync_direction, SYNC_DIRECTION_ONE_WAY_UPLOAD);
    EXPECT_TRUE(got.ignore_local_remove);
    EXPECT_EQ(got.conflict_policy, ustring("keep'both"));
    EXPECT_FALSE(got.rename_conflict);
    EXPECT_FALSE(got.is_mounted);
    EXPECT_TRUE(got.is_encryption);
    EXPECT_EQ(got.attribute_check_strength, USER_CONFIG_LOOSE);
    EXPECT_EQ(got.aux, 0);  // not stored
    // The test sets no ctime; the column default supplies the current time. The declared type
    // DATATIME has numeric affinity, so the text from strftime is stored as a number and compared
    // by value.
    EXPECT_EQ(Sql("select ctime > 1600000000 from session_table"), "1");

    // Update: found by connection, view and remote folder, not by id.
    SessionInfo upd = s;
    // A wrong id on purpose: the update must find the row by connection 3, view 9 and the remote
    // folder, then put the real id into the record.
    upd.id = 12345;
    upd.sync_folder = "/home/u/moved";
    upd.is_daemon_enable = true;
    // Set before the update to show that the update leaves the status column alone: 7 is still
    // there afterwards.
    ASSERT_EQ(SystemDB::setSessionStatus(s.id, 7), 0);
    ASSERT_EQ(SystemDB::updateSessionInfo(upd), 0);
    EXPECT_EQ(upd.id, s.id);
    EXPECT_EQ(Sql("select sync_folder, is_daemon_enable, status from session_table"), "/home/u/moved/|1|7");

    const std::string before = Sql(".dump");
    // Only the view differs from the stored row (10 instead of 9), which is enough for no match. A
    // failed update must leave both the caller's id and the whole file as they were.
    SessionInfo missing = Session(3, 10, "/a'b", "/x");
    missing.id = 77;
    EXPECT_EQ(SystemDB::updateSessionInfo(missing), -1);
    EXPECT_EQ(missing.id, 77u);
    EXPECT_EQ(Sql(".dump"), before);
}

TEST_F(SysDBTest, SessionWritersAndReaders)
{
    const uint64_t a = Add(Session(1, 1, "/a", "/home/u/a"));
    const uint64_t b = Add(Session(1, 2, "/b", "/home/u/b"));
    const uint64_t c = Add(Session(2, 1, "/c", "/home/u/c"));

    // The calls run, in order, while this array is being filled, so all the writes are done before
    // the loop makes its first check. A later write that disturbed an earlier column would
    // therefore be seen.
    struct {
        int rc;
        const char* check;  // query on session a
        const char* expected;
    } writes[] = {
        {SystemDB::setSessionErr(a, -9), "error", "-9"},
        {SystemDB::setReadOnlyBySession(a), "is_read_only", "1"},
        {SystemDB::setPermSyncModeBySession(a, static_cast<PERM_MODE>(3)), "perm_mode", "3"},
        {SystemDB::setSyncDirectionBySession(a, SYNC_DIRECTION_ONE_WAY_DOWNLOAD), "sync_direction", "2"},
        {SystemDB::setAttributeCheckStrengthBySession(a, USER_CONFIG_LOOSE), "attribute_check_strength", "1"},
        {SystemDB::updateSessionEncStatus(a, true, false), "is_encryption, is_mounted", "1|0"},
        {SystemDB::setDisableBySession(a, -9, 4), "is_daemon_enable, error, status", "0|-9|4"},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(w.rc, 0) << w.check;
        EXPECT_EQ(Sql(std::string("select ") + w.check + " from session_table where id = " + std::to_string(a)),
                  w.expected);
    }
    // Writing to a session that does not exist counts as success, since an update that matches no
    // row is not an error. The status, error and permission readers below return -1 for the same
    // id.
    EXPECT_EQ(SystemDB::setReadOnlyBySession(999), 0);

    int status = 0, error = 0, cs = 0, ce = 0;
    ASSERT_EQ(SystemDB::getSessionStatusAndErr(a, status, error), 0);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(error, -9);
    EXPECT_EQ(SystemDB::getSessionStatusAndErr(999, status, error), -1);
    // Four outputs need the session's connection row.
    EXPECT_EQ(SystemDB::getSessionStatusAndErr(a, status, error, cs, ce), -1);
    ConnectionInfo conn;
    ASSERT_EQ(SystemDB::setConnectionEntry(conn, ProxyInfo(), TunnelInfo()), 0);
    // Session a was added with connection id 1 before any connection row existed. The new row must
    // get that id for the four-output call to find it.
    ASSERT_EQ(conn.conn_id, 1u);
    ASSERT_EQ(SystemDB::setConnectionErr(1, -2), 0);
    ASSERT_EQ(SystemDB::getSessionStatusAndErr(a, status, error, cs, ce), 0);
    EXPECT_EQ(ce, -2);
    ASSERT_EQ(SystemDB::getSessionErr(a, error), 0);
    EXPECT_EQ(error, -9);
    EXPECT_EQ(SystemDB::getSessionErr(999, error), -1);
    PERM_MODE mode = PERM_MODE_DEFAULT;
    ASSERT_EQ(SystemDB::getPermSyncModeBySession(a, mode), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(SystemDB::getPermSyncModeBySession(999, mode), -1);

    SessionInfo kept = Session(9, 9, "/keep", "/keep");
    // A missing id also gives 0 here and leaves the record untouched, so the return value alone
    // does not tell whether a session was found.
    EXPECT_EQ(SystemDB::getSessionInfoBySessionID(999, kept), 0);
    EXPECT_EQ(kept.conn_id, 9u);
    EXPECT_EQ(SystemDB::getSessionInfoByLocalFolder("/home/u/nothing", kept), 0);
    EXPECT_EQ(SystemDB::getSessionInfoByLocalFolder("/home/u/b/", kept), 1);
    EXPECT_EQ(kept.id, b);

    ustring folder = "unchanged";
    // All three sessions have this share name; the folder that comes back is that of a, the first
    // one added, although it was disabled above.
    ASSERT_EQ(SystemDB::getSyncFolder("PHOTOS", folder), 0);  // share names compare without case
    EXPECT_EQ(folder, ustring("/home/u/a"));
    // If the quotes reached SQL as syntax, the OR would match every row. Taken as a plain name it
    // matches none.
    EXPECT_EQ(SystemDB::getSyncFolder("none' OR '1'='1", folder), -1);

    std::list<SessionInfo> list;
    // One stale entry goes in first: a size of 2 afterwards shows that the reader empties the list
    // before filling it.
    list.emplace_back();
    ASSERT_EQ(SystemDB::getSessionListByConnectionID(list, 1), 0);
    EXPECT_EQ(list.size(), 2u);
    // Connection 0 stands for all connections, so b of connection 1 and c of connection 2 both
    // come back. Passing 2 below leaves only c.
    ASSERT_EQ(SystemDB::getEnabledSession(list, 0), 0);  // a is disabled
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().id, b);
    EXPECT_EQ(list.back().id, c);
    ASSERT_EQ(SystemDB::getEnabledSession(list, 2), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().id, c);

    SystemDB::resetSessionPermission();
    EXPECT_EQ(Sql("select sum(is_read_only) from session_table"), "0");
    // A reset keeps the row but clears its folder to the root form "/", which reads back as "/"
    // and not as an empty path.
    ASSERT_EQ(SystemDB::resetSession(b), 0);
    EXPECT_EQ(Sql("select status, error, is_daemon_enable, sync_folder, perm_mode from session_table where id = " +
                  std::to_string(b)),
              "0|0|0|/|2");
    SessionInfo reset;
    ASSERT_EQ(SystemDB::getSessionInfoBySessionID(b, reset), 0);
    EXPECT_EQ(reset.sync_folder, ustring("/"));

    // Ids are never reused; the largest one is what remains.
    EXPECT_EQ(SystemDB::getMaxSessionId(), c);
    // Deleting the newest row is the case that matters: with ids 1, 2 and 3, removing 3 drops the
    // maximum to 2, yet the next insert must get 4, not 3 again.
    ASSERT_EQ(SystemDB::deleteSession(c), 0);
    EXPECT_EQ(SystemDB::getMaxSessionId(), b);
    EXPECT_EQ(Add(Session(1, 1, "/d", "/home/u/d")), c + 1);
    // This removes the session rows rather than clearing their enable flags, and the maximum id of
    // an empty table is 0.
    ASSERT_EQ(SystemDB::disableAllSession(), 0);
    EXPECT_EQ(Sql("select count(*) from session_table"), "0");
    EXPECT_EQ(SystemDB::getMaxSessionId(), 0u);
}

// The overlap checks compare whole components byte for byte: "_" and "%"
// are letters like any other, and case counts unless the volume folds it.
TEST_F(SysDBTest, RemotePathOverlapIsByWholeComponents)
{
    Add(Session(1, 1, "/a/b", "/l/1"));
    Add(Session(1, 1, "/my_docs", "/l/2"));
    Add(Session(1, 1, "/100%", "/l/3"));
    Add(Session(1, 2, "/other/view", "/l/4"));
    // A conflict works in both directions: "/a" contains the stored "/a/b/", and "/a/b/c" lies
    // inside it. "/a/bc" only shares letters, because "/a/bc/" does not begin with "/a/b/". View 3
    // has no sessions, so even "/" is free there.
    struct {
        uint64_t view;
        const char* path;
        bool conflict;
    } cases[] = {
        {1, "/a", true},           {1, "/a/b", true},      {1, "/a/b/c", true},   {1, "/ab", false},
        {1, "/a/bc", false},       {1, "/my-docs", false}, {1, "/my_docs/x", true}, {1, "/myXdocs", false},
        {1, "/100x", false},       {1, "/100%/y", true},   {1, "/A/B", false},    {1, "/", true},
        {2, "/a", false},          {2, "/other", true},    {3, "/", false},       {1, "/a'; --", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected answer makes a call that never sets its
        // output fail.
        bool conflict = !c.conflict;
        EXPECT_EQ(SystemDB::isRemotePathConflict(1, c.view, c.path, conflict), 0);
        EXPECT_EQ(conflict, c.conflict) << "view " << c.view << " " << c.path;
    }
    bool conflict = false;
    EXPECT_EQ(SystemDB::isRemotePathConflict(2, 1, "/a", conflict), 0);
    EXPECT_FALSE(conflict);  // another connection
}

TEST_F(SysDBTest, SyncFolderOverlapIsByWholeComponentsAndCaseOnlyWhereTheVolumeFoldsIt)
{
    const uint64_t docs = Add(Session(1, 1, "/r1", "/home/u/my_docs"));
    Add(Session(1, 1, "/r2", "/home/u/100%"));
    Add(Session(1, 1, "/r3", "/Volumes/fat/Photos"));
    struct {
        const char* folder;
        bool conflict;
    } cases[] = {
        {"/home/u/my_docs/x", true}, {"/home/u/my-docs/x", false}, {"/home/u/my-docs", false},
        {"/home/u", true},           {"/home/u/my_docsX", false},  {"/home/u/100x", false},
        {"/HOME/U/MY_DOCS", false},  {"/Volumes/fat/photos/x", true}, {"/Volumes/fat/PHOTOS", true},
        {"/Volumes/fat/Photo", false}, {"/", true},
    };
    CaseBlindVolume fat;
    // The replacement lives on this test's stack, so the previous platform must be put back before
    // the test returns. The loop uses EXPECT, which does not return early and skip that step.
    FilePlatform* previous = FilePlatform::Set(&fat);
    for (const auto& c : cases) {
        bool conflict = !c.conflict;
        EXPECT_EQ(SystemDB::isSyncFolderConflict(c.folder, conflict, {}), 0);
        EXPECT_EQ(conflict, c.conflict) << c.folder;
    }
    FilePlatform::Set(previous);
    // The session being edited does not conflict with itself.
    bool conflict = true;
    // With docs left out, the remaining folders "/home/u/100%" and "/Volumes/fat/Photos" do not
    // overlap this path.
    EXPECT_EQ(SystemDB::isSyncFolderConflict("/home/u/my_docs/sub", conflict, {docs}), 0);
    EXPECT_FALSE(conflict);
}

TEST(SessionFilter, Table)
{
    // The closing 1 is a condition that is always true, so an empty list still gives valid SQL
    // that filters nothing out, and each id simply adds its own term before it.
    struct {
        std::list<uint64_t> ids;
        const char* text;
    } cases[] = {{{}, "(1)"}, {{3, 8}, "(id <> 3 AND id <> 8 AND 1)"}};
    for (const auto& c : cases)
        EXPECT_EQ(SystemDB::sessionFiltertoSQL(c.ids), c.text);
}

TEST(SessionPaths, StoredFormsAndPrefixes)
{
    using namespace sessionpaths;
    // The last form shows where the readers differ: "/a\" is stored as "/a\/", the local reader
    // drops the backslash as a separator, and the remote reader keeps it as part of the name.
    struct {
        const char* in;
        const char* stored;
        const char* local;
        const char* remote;
    } forms[] = {
        {"", "/", "/", "/"},         {"/", "/", "/", "/"},           {"//", "/", "/", "/"},
        {"/a", "/a/", "/a", "/a"},   {"/a//", "/a/", "/a", "/a"},    {"/a\\", "/a\\/", "/a", "/a\\"},
    };
    for (const auto& f : forms) {
        EXPECT_EQ(StoredFolder(f.in), f.stored) << f.in;
        EXPECT_EQ(ReadLocalFolder(StoredFolder(f.in)), f.local) << f.in;
        EXPECT_EQ(ReadRemoteFolder(StoredFolder(f.in)), f.remote) << f.in;
    }
    // The folder is passed in stored form. Its trailing "/" is what makes a plain prefix
    // comparison stop at a whole component.
    EXPECT_TRUE(IsInside("/a/b/c", "/a/b/", Case::EXACT));
    EXPECT_FALSE(IsInside("/a/b", "/a/b/", Case::EXACT));  // the folder itself is not inside
    EXPECT_FALSE(IsInside("/A/b/c", "/a/b/", Case::EXACT));
    EXPECT_TRUE(IsInside("/A/b/c", "/a/b/", Case::ASCII_BLIND));
    // In UTF-8 these two letters differ only in bit 0x20 of the second byte (0x89 and 0xA9), the
    // same bit that separates ASCII cases, so folding every byte blindly would wrongly match them.
    EXPECT_FALSE(IsInside("/\xc3\x89/x", "/\xc3\xa9/", Case::ASCII_BLIND));  // only ASCII letters fold
}
