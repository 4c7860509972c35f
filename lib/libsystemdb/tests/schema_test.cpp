// Opening the settings database: the schema as the sqlite3 shell sees it,
// reopening, file modes, another process's lock and the process-wide lock.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/sysdb_fixture.h"

using testsupport::ShellOutput;
using testsupport::ShellQuote;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 07777;
    return st.st_mode & 0777;
}

}  // namespace

TEST_F(SysDBTest, NewFileHasTheFourTablesBothIndexesAndLevel21)
{
    struct {
        const char* query;
        const char* expected;
    } cases[] = {
        {"select count(*) from pragma_table_info('connection_table')", "34"},
        {"select count(*) from pragma_table_info('session_table')", "21"},
        {"select count(*) from pragma_table_info('server_view_table')", "9"},
        {"select count(*) from pragma_table_info('system_table')", "2"},
        {"select value, typeof(value) from system_table where key='release_version'", "21|text"},
        {"select count(*) from system_table", "1"},
        {"select name from sqlite_master where type='index' and name like 'session_table_%' order by name",
         "session_table_name_idx session_table_view_idx"},
        {"PRAGMA integrity_check", "ok"},
        // Defaults that are not 0 or '' and the declarations callers rely on.
        {"select dflt_value from pragma_table_info('connection_table') where name='user_is_admin'", "1"},
        {"select type, pk from pragma_table_info('connection_table') where name='id'", "INTEGER|1"},
        {"select dflt_value from pragma_table_info('session_table') where name='conflict_policy'", "'compare_mtime'"},
        {"select dflt_value from pragma_table_info('session_table') where name='rename_conflict'", "1"},
        {"select dflt_value from pragma_table_info('session_table') where name='is_mounted'", "1"},
        {"select type, dflt_value from pragma_table_info('session_table') where name='ctime'",
         "DATATIME|strftime('%s','now')"},
        {"select dflt_value from pragma_table_info('server_view_table') where name='is_mount'", "1"},
        {"select group_concat(name) from pragma_table_info('server_view_table') where pk > 0", "view_id,conn_id"},
        {"select sql like '%username TEXT COLLATE NOCASE%' from sqlite_master where name='connection_table'", "1"},
        {"select sql like '%session TEXT NOT NULL DEFAULT%' from sqlite_master where name='connection_table'", "1"},
        {"select sql like '%ON CONFLICT REPLACE%' from sqlite_master where name='server_view_table'", "1"},
        {"select sql like '%key VARCHAR PRIMARY KEY ON CONFLICT IGNORE%' from sqlite_master "
         "where name='system_table'",
         "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sql(c.query), c.expected) << c.query;
}

TEST_F(SysDBTest, ReopeningChangesNothingAndKeepsAnOlderLevel)
{
    SessionInfo s;
    s.sync_folder = "/home/u/Docs";
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    SystemDB::destroy();
    Shell("update system_table set value = '17' where key = 'release_version'");
    const std::string before = Sql(".dump");

    ASSERT_EQ(SystemDB::initialize(ustring(path_)), 0);
    EXPECT_EQ(Sql(".dump"), before);
    EXPECT_EQ(Sql("select value from system_table where key = 'release_version'"), "17");
}

TEST_F(SysDBTest, OpenAndCloseStates)
{
    // A second open with another path is a no-op: the first file stays open.
    const std::string other = dir_ + "/other.sqlite";
    EXPECT_EQ(SystemDB::initialize(ustring(other)), 0);
    EXPECT_NE(access(other.c_str(), F_OK), 0);
    EXPECT_EQ(SystemDB::setBackupRemotePath("share/x"), 0);
    EXPECT_EQ(Sql("select value from system_table where key = 'backup_remote_path'"), "share/x");

    SystemDB::destroy();
    SystemDB::destroy();  // a no-op
    // Closed: operations fail instead of touching anything.
    ustring path;
    EXPECT_EQ(SystemDB::getBackupRemotePath(path), -1);
    EXPECT_EQ(SystemDB::setBackupRemotePath("y"), -1);
    std::list<SessionInfo> sessions;
    EXPECT_EQ(SystemDB::getUsedSession(sessions), -1);

    // A folder that does not exist: -1, still closed.
    EXPECT_EQ(SystemDB::initialize(ustring(dir_ + "/missing/sys.sqlite")), -1);
    EXPECT_EQ(SystemDB::getBackupRemotePath(path), -1);

    // Open again, the other file this time.
    ASSERT_EQ(SystemDB::initialize(ustring(other)), 0);
    EXPECT_EQ(SystemDB::getBackupRemotePath(path), 0);
    EXPECT_EQ(path, ustring(""));
}

TEST_F(SysDBTest, FileIsPrivateAndAnOpenFileIsTightened)
{
    EXPECT_EQ(ModeOf(path_), 0600u);

    // A file left open to others (an older version, a copy) in a folder of
    // the user's own: the file is tightened, the folder left as it is.
    SystemDB::destroy();
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(SystemDB::initialize(ustring(path_)), 0);
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(ModeOf(dir_), 0755u);

    // The data folder's db folder, open to others: made private, the new
    // file in it 0600.
    SystemDB::destroy();
    const std::string db = dir_ + "/db";
    ASSERT_EQ(mkdir(db.c_str(), 0777), 0);
    ASSERT_EQ(chmod(db.c_str(), 0777), 0);
    ASSERT_EQ(SystemDB::initialize(ustring(db + "/sys.sqlite")), 0);
    EXPECT_EQ(ModeOf(db + "/sys.sqlite"), 0600u);
    EXPECT_EQ(ModeOf(db), 0700u);
    // A journal left behind open to others is tightened too.
    SystemDB::destroy();
    const std::string journal = db + "/sys.sqlite-journal";
    ASSERT_EQ(testsupport::ShellOutput("touch " + ShellQuote(journal) + " && chmod 644 " + ShellQuote(journal)), "");
    ASSERT_EQ(SystemDB::initialize(ustring(db + "/sys.sqlite")), 0);
    EXPECT_EQ(ModeOf(journal), 0600u);
}

// Another program (the auto-updater, the upgrader, the sqlite3 shell) holds
// the file's exclusive lock for a while: a write waits for it and then
// succeeds, and the file stays sound.
TEST_F(SysDBTest, WriteWaitsForAnotherProcessHoldingTheLock)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        // The shell prints "locked" once it holds the lock, then keeps it
        // for 1.5 s.
        const std::string script = "BEGIN EXCLUSIVE;\n.print locked\n.shell sleep 1.5\nCOMMIT;\n";
        execlp("sh", "sh", "-c", ("printf '%s' " + ShellQuote(script) + " | sqlite3 -batch " + ShellQuote(path_)).c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {0};
    ASSERT_GT(read(fds[0], buf, sizeof(buf) - 1), 0);
    EXPECT_STREQ(buf, "locked\n");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SystemDB::setBackupRemotePath("after the lock"), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(500));

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fds[0]);
    EXPECT_EQ(Sql("select value from system_table where key = 'backup_remote_path'"), "after the lock");
    EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
}

// Many threads on the one connection: the process-wide lock keeps every
// statement whole (run under ThreadSanitizer too).
TEST_F(SysDBTest, ThreadsShareTheOneConnection)
{
    ConnectionInfo conn;
    conn.hb_id = "hb";
    ASSERT_EQ(SystemDB::setConnectionEntry(conn, ProxyInfo(), TunnelInfo()), 0);
    const int kThreads = 6, kRounds = 40;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &conn] {
            for (int i = 0; i < kRounds; ++i) {
                SessionInfo s;
                s.conn_id = conn.conn_id;
                s.view_id = static_cast<uint64_t>(t + 1);
                s.remote_path = ustring("/t" + std::to_string(t) + "/" + std::to_string(i));
                s.sync_folder = ustring("/home/u/t" + std::to_string(t) + "/" + std::to_string(i));
                std::list<SessionInfo> list;
                std::list<ConnectionEntry> conns;
                if (SystemDB::addNewSessionInfo(s) != 0 || s.id == 0 ||
                    SystemDB::setSessionStatus(s.id, i) != 0 ||
                    SystemDB::getSessionListByConnectionID(list, conn.conn_id) != 0 ||
                    SystemDB::getConnectionEntryList(conns) != 0 || conns.size() != 1 ||
                    SystemDB::setIgnoreLocalRemove(i % 2 == 0) != 0)
                    ++failures[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    EXPECT_EQ(Sql("select count(*), count(distinct id) from session_table"),
              std::to_string(kThreads * kRounds) + "|" + std::to_string(kThreads * kRounds));
    EXPECT_EQ(Sql("PRAGMA integrity_check"), "ok");
}
