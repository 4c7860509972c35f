// loftra-sysdb as its users run it: on a real file, read back with the
// sqlite3 shell and through SystemDB.
#include <sys/stat.h>

#include "support/sysdb_fixture.h"
#include "test_paths.h"

using testsupport::ShellOutput;
using testsupport::ShellQuote;

namespace {

// Runs the tool; `out` gets its standard output, `err` its standard error.
int Tool(const std::string& args, std::string* out = nullptr, std::string* err = nullptr)
{
    // ShellOutput returns standard output only, so standard error takes a detour through a
    // temporary file. mkstemp creates it under a unique name; the descriptor is closed at once
    // because the shell reopens the file by name.
    char tmpl[] = "/tmp/sysdb_tool_err.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    int status = -1;
    // args becomes part of a shell command line, so callers must pass paths and values with spaces
    // or quotes through ShellQuote. status receives the tool's exit status.
    const std::string o = ShellOutput(loftra_test::InBuild(LOFTRA_SYSDB_TOOL_IN_BUILD) + " " + args + " 2>" + tmpl, &status);
    // Reads the file and then deletes it in one command, so no error file outlives the call.
    const std::string e = ShellOutput(std::string("cat ") + tmpl + "; rm -f " + tmpl);
    if (out)
        *out = o;
    if (err)
        *err = e;
    return status;
}

}  // namespace

TEST_F(SysDBTest, ToolInitCreatesAPrivateFileWithTheSchema)
{
    // Neither data nor data/db exists yet, so init has to create both folders as well as the file.
    // The fixture's own database is not used here.
    const std::string file = dir_ + "/data/db/sys.sqlite";
    std::string out, err;
    ASSERT_EQ(Tool("--db " + ShellQuote(file) + " init", &out, &err), 0) << err;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // alone, and for the folder below 0700, which adds the right to enter it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir_ + "/data/db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ShellOutput("sqlite3 " + ShellQuote(file) +
                          " \"select value, typeof(value) from system_table where key='release_version'\""),
              "21|text");
    // init on an existing file changes nothing in it.
    const std::string dump = ShellOutput("sqlite3 " + ShellQuote(file) + " .dump");
    ASSERT_EQ(Tool("--db " + ShellQuote(file) + " init"), 0);
    EXPECT_EQ(ShellOutput("sqlite3 " + ShellQuote(file) + " .dump"), dump);
}

// The tool runs as its own process on the file this test also has open through SystemDB. Values
// therefore cross over in the file, and the getters below must see what the tool committed.
TEST_F(SysDBTest, ToolGetsAndSetsKeys)
{
    // A session has to exist before the options are set, because three of them are also written to
    // the session rows, which are checked below.
    SessionInfo s;
    s.sync_folder = "/home/u/a";
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    const std::string db = "--db " + ShellQuote(path_) + " ";
    // The rows run in order on one database. read differs from value where the tool stores another
    // spelling: "false" for rename_conflict is printed as 0. That row comes after conflict_policy,
    // so it also shows that changing the flag keeps the policy.
    struct {
        const char* key;
        const char* value;
        const char* read;  // what get prints afterwards
    } cases[] = {
        {"backup_remote_path", "home/Bob's files", "home/Bob's files"},
        {"last_query_time", "2026-12-13", "2026-12-13"},
        {"ignore_local_remove", "0", "0"},
        {"target_client_version", "4100", "4100"},
        {"conflict_policy", "overwrite_server", "overwrite_server"},
        {"rename_conflict", "false", "0"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        ASSERT_EQ(Tool(db + "set " + c.key + " " + ShellQuote(c.value), &out, &err), 0) << c.key << ": " << err;
        ASSERT_EQ(Tool(db + "get " + c.key, &out, &err), 0) << c.key << ": " << err;
        EXPECT_EQ(out, c.read) << c.key;
    }
    // What the tool wrote is what the program reads.
    ustring path;
    ASSERT_EQ(SystemDB::getBackupRemotePath(path), 0);
    EXPECT_EQ(path, ustring("home/Bob's files"));
    EXPECT_FALSE(SystemDB::getIgnoreLocalRemove());
    ustring policy;
    // Starts true, so the false below has to come from the row the tool wrote.
    bool rename = true;
    ASSERT_EQ(SystemDB::getConflictPolicy(policy, rename), 0);
    EXPECT_EQ(policy, ustring("overwrite_server"));  // kept when rename_conflict changed
    EXPECT_FALSE(rename);
    EXPECT_EQ(Sql("select ignore_local_remove, conflict_policy, rename_conflict from session_table"),
              "0|overwrite_server|0");
    std::string out;
    ASSERT_EQ(Tool(db + "get language", &out), 0);
    EXPECT_EQ(out, "def");  // none stored: the system's
    ASSERT_EQ(Tool(db + "set language deu"), 0);
    EXPECT_EQ(Sql("select value from system_table where key = 'language'"), "deu");
    ASSERT_EQ(Tool(db + "get language", &out), 0);
    EXPECT_EQ(out, "deu");
}

TEST_F(SysDBTest, ToolListsConnectionsAndSessionsWithoutSecrets)
{
    ConnectionInfo c;
    c.hb_id = "hb-1";
    // The tool separates columns with tabs, so a tab inside a name would shift the columns after
    // it. The output is expected to show it as a backslash followed by t.
    c.server_name = "nas\tone";
    c.session = "SessionTokenXYZ";
    ProxyInfo p;
    p.proxy_ip = "proxy";
    p.proxy_port = 3128;
    p.password = "ProxySecret";
    ASSERT_EQ(SystemDB::setConnectionEntry(c, p, TunnelInfo()), 0);
    for (const char* folder : {"/home/u/a", "/home/u/b"}) {
        SessionInfo s;
        // setConnectionEntry has filled in the id. It is the first connection, hence the 1 in the
        // expected rows and in "sessions 1".
        s.conn_id = c.conn_id;
        s.share_name = "home";
        s.remote_path = "/backup";
        s.sync_folder = folder;
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    }
    std::string out, err;
    ASSERT_EQ(Tool("--db " + ShellQuote(path_) + " connections", &out, &err), 0) << err;
    EXPECT_NE(out.find("1\thb-1\tnas\\tone\t"), std::string::npos) << out;
    EXPECT_NE(out.find("proxy:3128"), std::string::npos) << out;
    // Both secrets were stored with this connection, so their absence shows that the listing
    // leaves them out.
    EXPECT_EQ(out.find("SessionTokenXYZ"), std::string::npos);
    EXPECT_EQ(out.find("ProxySecret"), std::string::npos);

    ASSERT_EQ(Tool("--db " + ShellQuote(path_) + " sessions 1", &out, &err), 0) << err;
    // ShellOutput joins lines with blanks, so the header and both rows form one string. The rows
    // end in 1, 0, 0, which are the enabled, read_only and sync_direction of a session that did
    // not set them.
    EXPECT_EQ(out,
              "id\tconn_id\tview_id\tshare_name\tremote_path\tsync_folder\tenabled\tread_only\tsync_direction "
              "1\t1\t0\thome\t/backup\t/home/u/a\t1\t0\t0 2\t1\t0\thome\t/backup\t/home/u/b\t1\t0\t0");
    // A connection without sessions is no error: the exit status is 0 and the header stands alone.
    ASSERT_EQ(Tool("--db " + ShellQuote(path_) + " sessions 2", &out, &err), 0) << err;
    EXPECT_EQ(out, "id\tconn_id\tview_id\tshare_name\tremote_path\tsync_folder\tenabled\tread_only\tsync_direction");
}

// Exit status 2 means that the arguments were refused; 1 means that the command was well formed
// but the database is missing or has no value for the key.
TEST_F(SysDBTest, ToolRefusesBadArgumentsWithOneLine)
{
    const std::string db = "--db " + ShellQuote(path_) + " ";
    struct {
        std::string args;
        int status;
        // The default lets most rows leave the text out; the exact comparison is then skipped.
        std::string says = "";  // the whole of standard error, when given
    } cases[] = {
        {"", 2},
        {"init", 2},  // no --db
        {db, 2},
        {db + "frobnicate", 2},
        {db + "get", 2},
        {db + "get no_such_key", 2},
        {db + "set backup_remote_path", 2},
        {db + "set ignore_local_remove maybe", 2},
        {db + "set target_client_version 12abc", 2},
        {db + "set linked 1", 2},
        {db + "sessions x1", 2},
        {db + "sessions 1 2", 2},
        {db + "--bogus connections", 2},
        {"--db", 2},
        {"--db " + ShellQuote(dir_ + "/none.sqlite") + " connections", 1},  // only init creates a file
        {db + "set conflict_policy compare_size", 2,
         "loftra-sysdb: conflict_policy must be one of compare_mtime, overwrite_server, overwrite_client, not "
         "'compare_size' (see --help)"},
        {db + "set conflict_policy ''", 2},
        {db + "set language fr", 2},
        {db + "set language ''", 2},
        // Keys a fresh database has no value for.
        {db + "get target_client_version", 1, "loftra-sysdb: target_client_version is not set in this database"},
        {db + "get last_query_time", 1, "loftra-sysdb: last_query_time is not set in this database"},
        {db + "get backup_remote_path", 1, "loftra-sysdb: backup_remote_path is not set in this database"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(Tool(c.args, &out, &err), c.status) << c.args;
        // Errors must not reach standard output, where a script would take them for a value.
        EXPECT_TRUE(out.empty()) << c.args << ": " << out;
        if (!c.says.empty())
            EXPECT_EQ(err, c.says) << c.args;
        // rfind with position 0 can match only at the start, so a result of 0 means that the text
        // begins with the prefix. The search from position 1 then rules out a second one.
        if (c.status == 2) {
            // One line: the program's name once, nothing before it.
            EXPECT_EQ(err.rfind("loftra-sysdb: ", 0), 0u) << c.args << ": " << err;
            EXPECT_EQ(err.find("loftra-sysdb: ", 1), std::string::npos) << c.args << ": " << err;
        } else {
            // Looser than for status 2: the tool's message has to be there, but other text may
            // come before it.
            EXPECT_NE(err.find("loftra-sysdb: "), std::string::npos) << c.args << ": " << err;
        }
    }
    // access returns nonzero when the file does not exist, so the refused "connections" call did
    // not create it.
    EXPECT_NE(access((dir_ + "/none.sqlite").c_str(), F_OK), 0);
}
