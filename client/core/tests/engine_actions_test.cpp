// The control actions on a linked engine in this process: connections,
// sessions set up on real folders, their options and conflict policy, and
// the folder helpers.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "LoftraApp.h"
#include "Registry.h"
#include "Settings.h"
#include "support/core_test_support.h"

namespace {

// The smallest filter text used here, a version section and nothing after it. It serves as the
// system filter as well as each session's own filter files.
const char kFilter[] = "[Version]\nmajor = 1\nminor = 0\n";
// Name of the folder the engine makes inside a session's sync folder. The tests expect exactly
// this name in the registry entry, and expect folder clean-up to spare it.
const char kWorking[] = ".VazuruzAzaraviVuvuradiz";

std::string Text(const PObject& value) { return Dump(value); }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link still counts as existing. Any lstat
    // failure reads as "not there".
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// POSIX offers no call that only reads the umask, so it is swapped for 022 and put straight back.
// The mask belongs to the whole process, so in between every thread creates files under 022.
mode_t CurrentUmask()
{
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Each test gets a fresh fixture with its own folder, log and app. Settings and Registry are
// reached through getInstance() and are not members, so they are not rebuilt along with it.
class EngineActionsTest : public ::testing::Test {
protected:
    // Order matters: the files must exist before the configuration naming them is loaded, and the
    // app must run before it can be linked. A failed ASSERT here makes the test framework skip the
    // test body but still call TearDown.
    void SetUp() override
    {
        WriteFile(folder.file("filter"), kFilter);
        WriteFile(folder.file("filter-v4150"), kFilter);
        // The databases, the filter and the socket all have paths inside the temporary folder, so
        // tests don't share them. Nothing here creates the socket file.
        WriteFile(folder.file("engine.conf"),
                  "fstat_db_path=\"" + folder.file("file-status.sqlite") + "\"\n" + "filter_db_path=\"" +
                      folder.file("filter.sqlite") + "\"\n" + "system_filter_path=\"" + folder.file("filter") +
                      "\"\n" + "watcher_socket_path=\"" + folder.file("no-watcher.sock") + "\"\n" +
                      "worker_count=\"2\"\n");
        ASSERT_EQ(Settings::getInstance()->loadConfigSettings(folder.file("engine.conf")), 0);
        ASSERT_EQ(app.run(), 0);
        // Taken just before the link request, so a later comparison shows whether linking changed
        // the mask.
        mask_before_link = CurrentUmask();
        PObject link;
        link["action"] = "link";
        link["device_uuid"] = "uuid-test";
        ASSERT_EQ(Text(Send(link)), "{\"ack\": \"ok\"}");
    }
    void TearDown() override { app.kill(); }

    // Only delivery is checked here. A refused action also returns 0 and still carries "ack":
    // "ok", with the reason under "error", so callers compare the whole reply text to tell success
    // from refusal.
    PObject Send(PObject request)
    {
        PObject reply;
        EXPECT_EQ(app.send_message(request, reply), 0);
        return reply;
    }

    // The build number travels as package_version and is a property of the connection, so a test
    // that needs another server build links another connection. A failed ASSERT leaves only this
    // helper; the calling test carries on.
    void LinkConnection(unsigned long long id, long long build)
    {
        PObject request;
        request["action"] = "link_connection";
        request["connection_id"] = id;
        request["server_ip"] = "127.0.0.1";
        request["server_port"] = 9;
        request["session"] = "sid";
        // Only the configured address: these tests need no route search.
        request["server_name"] = "127.0.0.1";
        request["find_connection"] = false;
        request["package_version"] = build;
        ASSERT_EQ(Text(Send(request)), "{\"ack\": \"ok\"}");
    }

    // A session folder with a file and a sub-folder, and its configuration
    // folder with the three filter files.
    PObject Session(unsigned long long conn, unsigned long long id)
    {
        // The folder name comes from the session id, for example "s10", so sessions with different
        // ids in one test never share files. Parents are made before children because mkdir
        // creates one level only.
        const std::string base = folder.file("s" + std::to_string(id));
        mkdir(base.c_str(), 0755);
        mkdir((base + "/sync").c_str(), 0755);
        mkdir((base + "/sync/sub").c_str(), 0755);
        WriteFile(base + "/sync/top.txt", "top\n");
        mkdir((base + "/config").c_str(), 0755);
        mkdir((base + "/config/conf").c_str(), 0755);
        for (const char* name : {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            WriteFile(base + "/config/conf/" + name, kFilter);
        }
        // The request is returned unsent, so a test can add options or damage the folders first.
        PObject request;
        request["action"] = "add_session";
        request["connection_id"] = conn;
        request["session_id"] = id;
        request["view_id"] = 3ULL;
        request["config_path"] = base + "/config";
        request["sync_folder"] = base + "/sync";
        return request;
    }

    // Returns a snapshot, so fetch it again after a reload. If the session is missing the check
    // fails without stopping the test, and a default entry comes back.
    Registry::Entry Entry(unsigned long long id)
    {
        Registry::Entry entry;
        EXPECT_EQ(Registry::getInstance()->Find(id, entry), 1) << id;
        return entry;
    }

    // Carries no options. The test adds just the one it wants changed.
    PObject Reload(unsigned long long id)
    {
        PObject request;
        request["action"] = "reload_session";
        request["session_id"] = id;
        return request;
    }

    // Members are destroyed in reverse order, so the app goes first and the folder holding its
    // files goes last.
    TempFolder folder;
    CapturedLog log;
    LoftraApp app;
    mode_t mask_before_link = 0;
};

}  // namespace

TEST_F(EngineActionsTest, LinkKeepsTheUmaskAndSessionsGetPrivateFolders)
{
    // This line was logged during SetUp; the log member already existed by then.
    EXPECT_EQ(Count(log.text(), "totally 4 tasks"), 1u);
    EXPECT_EQ(CurrentUmask(), mask_before_link);
    LinkConnection(1, 4374);
    PObject session = Session(1, 10);
    ASSERT_EQ(Text(Send(session)), "{\"ack\": \"ok\"}");
    const Registry::Entry entry = Entry(10);
    // Defaults of a session added with the required keys only.
    EXPECT_EQ(entry.node_id, 3u);
    EXPECT_TRUE(entry.recursive);
    EXPECT_EQ(entry.remote_path, ustring("/"));
    EXPECT_FALSE(entry.sync_mode);
    EXPECT_EQ(entry.perm_mode, 2);
    EXPECT_EQ(entry.conflict_policy, ustring("compare_mtime"));
    EXPECT_TRUE(entry.rename_conflict);
    EXPECT_EQ(entry.sync_direction, 0);
    EXPECT_TRUE(entry.paused);
    const std::string base = folder.file("s10");
    EXPECT_EQ(entry.working_dir, ustring(base + "/sync/" + kWorking));
    // Session() makes none of these three folders, so their mode is the engine's doing. It must be
    // exactly 0700, where a plain 0755 under a 022 mask would show up as 0755.
    for (const std::string& dir : {base + "/config/db", base + "/config/db/sign", base + "/sync/" + kWorking}) {
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    struct stat db;
    ASSERT_EQ(stat((base + "/config/db/event-db.sqlite").c_str(), &db), 0);
    // The first check holds whatever the mask is. The second wants every bit of the mask cleared:
    // with 022, a mode of 0644 passes and 0664 does not.
    EXPECT_EQ(db.st_mode & 0002, 0u);
    EXPECT_EQ(db.st_mode & mask_before_link, 0u);

    PObject second = Send(session);  // the same session again: the old working folder is made anew
    EXPECT_EQ(Text(second), "{\"ack\": \"ok\"}");
}

TEST_F(EngineActionsTest, FailedAddSessionLeavesNoEntry)
{
    LinkConnection(1, 4374);
    // Connection 1 is the only one linked, so a complete request naming connection 2 must be
    // refused.
    PObject bad_connection = Session(2, 11);
    EXPECT_EQ(Text(Send(bad_connection)), "{\"ack\": \"ok\", \"error\": \"Connection 2 is not linked.\"}");
    PObject colon = Session(1, 12);
    // The folder really exists, which leaves the colon in its path as the only difference from a
    // valid request.
    const std::string odd = folder.file("with:colon");
    mkdir(odd.c_str(), 0755);
    colon["sync_folder"] = odd;
    EXPECT_EQ(Text(Send(colon)), "{\"ack\": \"ok\", \"error\": \"Failed to create registry entry.\"}");
    PObject no_white = Session(1, 13);
    unlink(folder.file("s13/config/conf/whitelist.filter").c_str());
    EXPECT_EQ(Text(Send(no_white)), "{\"ack\": \"ok\", \"error\": \"Failed to create registry entry.\"}");
    EXPECT_NE(log.text().find("failed to reload white list filter for sesion 13"), std::string::npos);
    // The registry is shared by the process, so zero also depends on earlier tests having left no
    // entries behind.
    EXPECT_EQ(Registry::getInstance()->Size(), 0u);
}

TEST_F(EngineActionsTest, ConflictPolicyIsForcedForOneWaySessionsAndOldServers)
{
    struct Case {
        long long build;
        int direction;
        const char* policy;
        bool rename;
        const char* want_policy;
        bool want_rename;
    };
    // Direction 1 turns compare_mtime into overwrite_server, and direction 2 turns even
    // overwrite_server into overwrite_client. Direction 0 keeps the requested policy. Build 3900
    // gives overwrite_client with renaming switched on, whatever was asked.
    const Case cases[] = {
        {4200, 1, "compare_mtime", false, "overwrite_server", false},
        {3900, 1, "compare_mtime", false, "overwrite_client", true},  // the build rule wins
        {4200, 0, "compare_mtime", false, "compare_mtime", false},
        {4200, 2, "overwrite_server", false, "overwrite_client", false},
    };
    // Raised before use, so the cases get ids 21 to 24. The reload after the loop names 24, the
    // direction 2 case; adding or moving cases changes which id that is.
    unsigned long long id = 20;
    for (const Case& c : cases) {
        ++id;
        LinkConnection(id, c.build);
        PObject request = Session(id, id);
        request["sync_direction"] = c.direction;
        request["conflict_policy"] = c.policy;
        request["rename_conflict"] = c.rename;
        ASSERT_EQ(Text(Send(request)), "{\"ack\": \"ok\"}") << id;
        const Registry::Entry entry = Entry(id);
        EXPECT_EQ(entry.conflict_policy, ustring(c.want_policy)) << id;
        EXPECT_EQ(entry.rename_conflict, c.want_rename) << id;
    }
    // A one-way-download session is forced back to overwrite_client on reload.
    PObject reload = Reload(24);
    reload["conflict_policy"] = "compare_mtime";
    EXPECT_EQ(Text(Send(reload)), "{\"ack\": \"ok\"}");
    EXPECT_EQ(Entry(24).conflict_policy, ustring("overwrite_client"));
}

TEST_F(EngineActionsTest, DirectionChangesQueueTheirFollowUp)
{
    struct Case {
        long long build;
        int from;
        int to;
        const char* logged;  // null: no follow-up
    };
    // The ids 31 to 34 are written into the expected log lines, so a case's position decides its
    // id and the rows cannot be reordered freely.
    const Case cases[] = {
        {4200, 1, 0, "apply three-way merge for session '31' path [/] (merge: 1)."},
        {3000, 1, 2, "apply syncer pull event for session '32' path [/]."},
        {4200, 2, 0, "apply rescan for session '33' path [/] (merge: 1)."},
        {4200, 0, 1, nullptr},
    };
    unsigned long long id = 30;
    for (const Case& c : cases) {
        ++id;
        LinkConnection(id, c.build);
        PObject request = Session(id, id);
        request["sync_direction"] = c.from;
        ASSERT_EQ(Text(Send(request)), "{\"ack\": \"ok\"}") << id;
        PObject reload = Reload(id);
        reload["sync_direction"] = c.to;
        EXPECT_EQ(Text(Send(reload)), "{\"ack\": \"ok\"}");
        EXPECT_EQ(Entry(id).sync_direction, c.to);
        if (c.logged != nullptr) {
            EXPECT_EQ(Count(log.text(), c.logged), 1u) << c.logged;
        }
    }
    // The fourth case expects no follow-up, so no line of this form may name session 34.
    EXPECT_EQ(Count(log.text(), "session '34' path"), 0u);
    PObject same = Reload(34);
    // The last case left session 34 at direction 1, so this asks for the value it already has. A
    // count of one also proves that none of the four real changes logged the message.
    same["sync_direction"] = 1;
    Send(same);
    EXPECT_EQ(Count(log.text(), "sync direction unchanged."), 1u);
}

TEST_F(EngineActionsTest, NonRecursiveSessionKeepsOnlyTopLevelFiles)
{
    LinkConnection(1, 4374);
    ASSERT_EQ(Text(Send(Session(1, 40))), "{\"ack\": \"ok\"}");
    const std::string sync = folder.file("s40/sync");
    PObject same = Reload(40);
    // Sessions are recursive by default, so this changes nothing and must not touch the disk.
    same["recursive"] = true;
    Send(same);
    EXPECT_EQ(Count(log.text(), "switch to"), 0u);
    EXPECT_TRUE(Exists(sync + "/sub"));
    PObject flat = Reload(40);
    flat["recursive"] = false;
    Send(flat);
    EXPECT_FALSE(Entry(40).recursive);
    // Checked right after the reply, so the sub-folder must be gone by the time Send returns. The
    // working folder is a sub-folder too, yet has to survive.
    EXPECT_FALSE(Exists(sync + "/sub"));
    EXPECT_TRUE(Exists(sync + "/top.txt"));
    EXPECT_TRUE(Exists(sync + "/" + kWorking));
}

TEST_F(EngineActionsTest, PauseResumeAndRemove)
{
    LinkConnection(1, 4374);
    ASSERT_EQ(Text(Send(Session(1, 50))), "{\"ack\": \"ok\"}");
    ASSERT_EQ(Text(Send(Session(1, 51))), "{\"ack\": \"ok\"}");
    PObject resume;
    resume["action"] = "resume";
    resume["connection_id"] = 1ULL;
    // With both ids given, the connection id decides: session 51 is resumed as well, although only
    // 50 is named.
    resume["session_id"] = 50ULL;
    Send(resume);
    EXPECT_EQ(Count(log.text(), "Resume session 50 by connection id."), 1u);
    EXPECT_EQ(Count(log.text(), "Resume session 51 by connection id."), 1u);
    EXPECT_FALSE(Entry(50).paused);
    PObject pause;
    pause["action"] = "pause";
    PObject list;
    // The list limits the pause to session 51, so 50 stays resumed on the same connection.
    list.asArray().push_back(PObject(51ULL));
    pause["session_id_list"] = list;
    Send(pause);
    EXPECT_TRUE(Entry(51).paused);
    EXPECT_FALSE(Entry(50).paused);
    const std::string status = Text(Send([] {
        PObject r;
        r["action"] = "get_status";
        return r;
    }()));
    EXPECT_NE(status.find("\"session_id\": 51, \"status\": \"pause\""), std::string::npos) << status;
    PObject remove_all;
    // Without any id, the request removes every session.
    remove_all["action"] = "remove_session";
    EXPECT_EQ(Text(Send(remove_all)), "{\"ack\": \"ok\"}");
    EXPECT_EQ(Registry::getInstance()->Size(), 0u);
    // Comparing positions in the log shows that 50 was removed before 51.
    EXPECT_LT(log.text().find("session '50' is removed."), log.text().find("session '51' is removed."));
}

TEST_F(EngineActionsTest, AddEventQueuesWorkThatStatusCounts)
{
    LinkConnection(1, 4374);
    ASSERT_EQ(Text(Send(Session(1, 60))), "{\"ack\": \"ok\"}");
    PObject upload;
    upload["action"] = "add_event";
    upload["session_id"] = 60ULL;
    upload["type"] = "upload";
    upload["path"] = "/top.txt";
    upload["file_type"] = "file";
    EXPECT_EQ(Text(Send(upload)), "{\"ack\": \"ok\"}");
    // Only the type differs from the accepted request, so the refusal can come from nothing else.
    // The status below still counts one file, so the refused event queued nothing.
    PObject refused = upload;
    refused["type"] = "download";
    EXPECT_EQ(Text(Send(refused)), "{\"ack\": \"ok\", \"error\": \"Unknown event type 'download'.\"}");
    PObject status;
    status["action"] = "get_status";
    // The session is paused: its queued path is counted, and nothing runs it.
    EXPECT_EQ(Text(Send(status)["session_list"]),
              "[{\"connection_id\": 1, \"session_id\": 60, \"status\": \"pause\", \"unfinished_files\": 1}]");
    EXPECT_EQ(Count(log.text(), "add upload event '/top.txt'"), 1u);
    PObject dump;
    dump["action"] = "dump_event";
    dump["session_id"] = 60ULL;
    EXPECT_EQ(Text(Send(dump)), "{\"ack\": \"ok\"}");
}

// Needs no fixture: the helpers are called directly, with no engine running.
TEST(EngineHelpersTest, PermissionModeAndFolderCleanUp)
{
    EXPECT_EQ(GetPermissionMode("sync-all"), 2);
    EXPECT_EQ(GetPermissionMode("domain-only"), 1);
    // The match is case-sensitive, and any text it does not know, the empty one included, gives 0.
    EXPECT_EQ(GetPermissionMode("SYNC-ALL"), 0);
    EXPECT_EQ(GetPermissionMode(""), 0);

    TempFolder folder;
    WriteFile(folder.file("file"), "x");
    mkdir(folder.file("sub").c_str(), 0755);
    // Makes the sub-folder non-empty, so removing it means deleting its contents first.
    WriteFile(folder.file("sub/inner"), "y");
    mkdir(folder.file(kWorking).c_str(), 0700);
    EXPECT_TRUE(LoftraApp::is_dir(folder.path()));
    EXPECT_FALSE(LoftraApp::is_dir(folder.file("file")));
    EXPECT_FALSE(LoftraApp::is_dir(folder.file("missing")));
    // Clears out sub-folders only: the given folder itself, the files directly in it and the
    // working folder stay.
    LoftraApp::remove_all_dir(folder.path());
    EXPECT_TRUE(Exists(folder.file("file")));
    EXPECT_FALSE(Exists(folder.file("sub")));
    EXPECT_TRUE(Exists(folder.file(kWorking)));
}
