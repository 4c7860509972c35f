// System settings: the keys as stored, the readers' defaults, writes of
// several keys as one, and what reaches the log.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Logger.h"
#include "support/sysdb_fixture.h"

// Drives SystemDB's setters and getters on the database the fixture opens for each test, and
// compares what the getters return with the rows the sqlite3 shell prints. The shell is a separate
// process, so it sees only what SystemDB has committed. Failures are provoked by triggers planted
// from the shell, which stop a write partway so that its rollback can be observed. Getters are
// mostly called with arguments already filled with other values, which tells a field that was
// assigned from one that was skipped. One test points the shared Logger at a file and has to put
// it back.
TEST_F(SysDBTest, GeneralOptionsStoredAndReadBack)
{
    // A missing row is not an error for this getter: it returns 0 and keeps the field, so a caller
    // supplies its defaults by filling the struct first. The odd values here would expose a getter
    // that reset them.
    GeneralOptions fresh;
    fresh.enable_startup = true;
    fresh.sync_mode = 9;
    fresh.open_folder = "caller default";
    ASSERT_EQ(SystemDB::getGeneralOptions(fresh), 0);  // nothing stored: untouched
    EXPECT_TRUE(fresh.enable_startup);
    EXPECT_EQ(fresh.sync_mode, 9);
    EXPECT_EQ(fresh.open_folder, ustring("caller default"));

    GeneralOptions o;
    o.enable_desktop_notification = true;
    o.enable_context_menu = true;
    o.enable_startup = true;
    o.use_black_white_icon = true;
    o.sync_mode = 2;
    o.open_folder = "/Users/a/Bob's files";
    ASSERT_EQ(SystemDB::setGeneralOptions(o), 0);
    // typeof shows that flags and numbers alike are stored as text. enable_iconoverlay was not
    // assigned above, yet it has a row with 0: the setter writes false flags out too, instead of
    // leaving the key absent.
    EXPECT_EQ(Sql("select key, value, typeof(value) from system_table where key in "
                  "('enable_startup', 'enable_iconoverlay', 'sync_mode', 'open_folder') order by key"),
              "enable_iconoverlay|0|text enable_startup|1|text open_folder|/Users/a/Bob's files|text "
              "sync_mode|2|text");
    GeneralOptions got;
    // Both start as true while the stored value is 0, so a false result proves that the row
    // overwrote the caller's value.
    got.enable_iconoverlay = true;
    got.show_tutorial = true;
    ASSERT_EQ(SystemDB::getGeneralOptions(got), 0);
    EXPECT_TRUE(got.enable_desktop_notification);
    EXPECT_FALSE(got.enable_iconoverlay);
    EXPECT_FALSE(got.enable_filtered_iconoverlay);
    EXPECT_TRUE(got.enable_context_menu);
    EXPECT_TRUE(got.enable_startup);
    EXPECT_TRUE(got.use_black_white_icon);
    EXPECT_FALSE(got.show_tutorial);
    EXPECT_EQ(got.sync_mode, 2);
    EXPECT_EQ(got.open_folder, o.open_folder);
    // A flag is true only for 1; key names compare with case.
    Shell("update system_table set value = '2' where key = 'enable_context_menu';"
          "insert into system_table values ('Show_Tutorial', 1);");
    // got still holds enable_context_menu as true from the read before, so false must come from
    // the stored '2'. The row 'Show_Tutorial' holds 1 beside the 0 of 'show_tutorial'; a lookup
    // that ignored case could pick it up.
    ASSERT_EQ(SystemDB::getGeneralOptions(got), 0);
    EXPECT_FALSE(got.enable_context_menu);
    EXPECT_FALSE(got.show_tutorial);
}

// Each refused setter must return -1 and leave the rows of system_table as they were. The table is
// compared once, after all the refusals, so a remnant of any one of them would show there.
TEST_F(SysDBTest, SeveralKeysAreWrittenAsOneOrNotAtAll)
{
    GeneralOptions o;
    o.sync_mode = 1;
    o.open_folder = "first";
    ASSERT_EQ(SystemDB::setGeneralOptions(o), 0);
    ASSERT_EQ(SystemDB::setConflictPolicy("compare_size", false), 0);
    const std::string before = Sql("select * from system_table");

    // The eighth of nine statements fails: the seven before it are undone.
    FailInsertsOfKey("sync_mode");
    GeneralOptions changed;
    // Differs from the stored 0, so a flag left behind by a half-finished write would show in the
    // comparison with the earlier rows.
    changed.enable_iconoverlay = true;
    changed.sync_mode = 5;
    changed.open_folder = "second";
    EXPECT_EQ(SystemDB::setGeneralOptions(changed), -1);
    // The earlier triggers can stay: each refuses one key only and is named after it, so neither
    // their effects nor their names collide.
    FailInsertsOfKey("user_proxy_pass");
    ProxyInfo proxy;
    proxy.proxy_ip = "proxy.example";
    proxy.password = "secret";
    EXPECT_EQ(SystemDB::setUserProxyInfo(proxy), -1);
    FailInsertsOfKey("rename_conflict");
    EXPECT_EQ(SystemDB::setConflictPolicy("compare_mtime", true), -1);
    FailInsertsOfKey("ignore_local_remove");
    EXPECT_EQ(SystemDB::setIgnoreLocalRemove(false), -1);
    // A row trigger fires only when there is a row to delete, hence the session. The connection
    // row is there to show that a clear which fails on the sessions leaves the connections in
    // place as well.
    Shell("CREATE TRIGGER keep_sessions BEFORE DELETE ON session_table BEGIN SELECT RAISE(ABORT, 'no'); END;"
          "INSERT INTO session_table (sync_folder) VALUES ('/x/'); INSERT INTO connection_table (hb_id) VALUES ('c');");
    // The count comes first and the rows are glued on behind it, so the first character is the
    // number of connections. Checking that it is "1" also rules out two equal error messages,
    // since Sql() returns the shell's error text as well.
    const std::string withSession = Sql("select count(*) from connection_table") + Sql("select * from system_table");
    EXPECT_EQ(SystemDB::clearSystemDB(), -1);
    EXPECT_EQ(Sql("select count(*) from connection_table") + Sql("select * from system_table"), withSession);
    EXPECT_EQ(withSession.substr(0, 1), "1");

    // The trigger has to go first, or it would abort the delete of the session row. After this
    // only rows written through SystemDB remain, and they must equal the first snapshot.
    Shell("DROP TRIGGER keep_sessions; DELETE FROM session_table; DELETE FROM connection_table;");
    EXPECT_EQ(Sql("select * from system_table"), before);
    // Without this the write below would still be refused by fail_sync_mode.
    for (const char* key : {"sync_mode", "user_proxy_pass", "rename_conflict", "ignore_local_remove"})
        Shell(std::string("DROP TRIGGER fail_") + key);
    // The connection is usable after every rollback.
    EXPECT_EQ(SystemDB::setGeneralOptions(changed), 0);
    EXPECT_EQ(Sql("select value from system_table where key = 'open_folder'"), "second");
}

TEST_F(SysDBTest, UserProxyRoundTripWithoutThePasswordInTheLog)
{
    const std::string log = dir_ + "/log.txt";
    // From here to Destroy() log output goes to the file. The debug threshold lets the wordiest
    // messages through, so the search below covers them too.
    ASSERT_EQ(Logger::Initialize(Logger::TYPE_FILE, ustring(log), ustring(), 0), 0);
    Logger::SetThreshold(ustring("system_db_debug"), Logger::LV_DEBUG);

    ProxyInfo p;
    p.use_proxy = true;
    p.use_sys_proxy = true;
    p.proxy_ip = "10.0.0.1";
    p.proxy_port = 8080;
    // The apostrophes here and in the password would end an SQL literal early if the values were
    // pasted into a statement unescaped.
    p.user_name = "proxy'user";
    p.password = "Hunter2'sSecret";
    p.domain = "CORP";
    p.host = "ws1";
    ASSERT_EQ(SystemDB::setUserProxyInfo(p), 0);
    ProxyInfo got;
    got.auth_type = 3;
    ASSERT_EQ(SystemDB::getUserProxyInfo(got), 0);
    // A login session passes through the connection writers too.
    ConnectionInfo conn;
    conn.session = "SessionTokenXYZ";
    ASSERT_EQ(SystemDB::setConnectionEntry(conn, p, TunnelInfo()), 0);
    ASSERT_EQ(SystemDB::updateConnectionEntry(conn, p, TunnelInfo()), 0);
    // The log is closed before it is read below. Output and threshold are put back because
    // Logger's state is static: later tests would otherwise inherit a log file in a folder that
    // TearDown removes.
    Logger::Destroy();
    Logger::DropThreshold(ustring("system_db_debug"));
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);

    EXPECT_EQ(got.use_proxy, true);
    EXPECT_EQ(got.use_sys_proxy, true);
    EXPECT_EQ(got.proxy_ip, p.proxy_ip);
    EXPECT_EQ(got.proxy_port, 8080);
    EXPECT_EQ(got.user_name, p.user_name);
    EXPECT_EQ(got.password, p.password);
    EXPECT_EQ(got.domain, p.domain);
    EXPECT_EQ(got.host, p.host);
    EXPECT_EQ(got.auth_type, 3);  // not stored, left as it was
    // The getter returned the password intact, yet the row does not contain it, so the setter
    // stores a converted form that the getter turns back. It must not be empty: find() of an empty
    // string returns 0 and would fail the log check below.
    const std::string stored = Sql("select value from system_table where key = 'user_proxy_pass'");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("Hunter2"), std::string::npos);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("setUserProxyInfo"), std::string::npos);  // the log did run
    EXPECT_EQ(text.str().find("Hunter2"), std::string::npos);
    // The stored form can be turned back into the password, so it has to stay out of the log just
    // like the clear text.
    EXPECT_EQ(text.str().find(stored), std::string::npos);
    EXPECT_EQ(text.str().find("SessionTokenXYZ"), std::string::npos);

    // An empty password is stored empty and reads back empty.
    p.password.clear();
    ASSERT_EQ(SystemDB::setUserProxyInfo(p), 0);
    EXPECT_EQ(Sql("select value from system_table where key = 'user_proxy_pass'"), "");
    // got still holds the first password, so an empty one here was assigned by the getter.
    ASSERT_EQ(SystemDB::getUserProxyInfo(got), 0);
    EXPECT_TRUE(got.password.empty());
}

// The getters treat a missing key in three ways: the version getter returns -1 and keeps the
// argument, the text getters return 0 and clear it, and the Explorer flag returns 0 with the
// default its caller passes.
TEST_F(SysDBTest, KeyedSettingsAndTheirDefaults)
{
    long version = 5;
    EXPECT_EQ(SystemDB::getTargetClientVersion(version), -1);
    EXPECT_EQ(version, 5);
    ASSERT_EQ(SystemDB::setTargetClientVersion(4100L), 0);
    ASSERT_EQ(SystemDB::getTargetClientVersion(version), 0);
    EXPECT_EQ(version, 4100);

    ustring text = "x";
    ASSERT_EQ(SystemDB::getLastUpdateQueryTime(text), 0);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(SystemDB::setLastUpdateQueryTime("2026-12-13 10:00'00"), 0);
    ASSERT_EQ(SystemDB::getLastUpdateQueryTime(text), 0);
    EXPECT_EQ(text, ustring("2026-12-13 10:00'00"));

    text = "x";
    ASSERT_EQ(SystemDB::getBackupRemotePath(text), 0);
    EXPECT_TRUE(text.empty());
    // Pasted into a statement, this value would close the literal and run the DELETE. It has to
    // come back character for character.
    ASSERT_EQ(SystemDB::setBackupRemotePath("home/Bob's files'); DELETE FROM system_table; --"), 0);
    ASSERT_EQ(SystemDB::getBackupRemotePath(text), 0);
    EXPECT_EQ(text, ustring("home/Bob's files'); DELETE FROM system_table; --"));
    // Four rows: release_version, which a fresh database already has, and the three keys set so
    // far. A DELETE that ran would have left fewer.
    EXPECT_EQ(Sql("select count(*) from system_table"), "4");

    ASSERT_EQ(SystemDB::setLanguageOptions("pt_BR"), 0);
    EXPECT_EQ(Sql("select value from system_table where key = 'language'"), "pt_BR");

    bool explorer = false;
    // The variable starts false and becomes the default true, as nothing is stored. After false is
    // stored, the same default no longer counts.
    ASSERT_EQ(SystemDB::getWinRestartedExplorer(explorer, true), 0);
    EXPECT_TRUE(explorer);
    ASSERT_EQ(SystemDB::setWinRestartedExplorer(false), 0);
    ASSERT_EQ(SystemDB::getWinRestartedExplorer(explorer, true), 0);
    EXPECT_FALSE(explorer);
}

// These options live in two places, a system key and a column of every session row. The setters
// update both, so the shell checks the sessions while the getters check the value read back.
TEST_F(SysDBTest, OptionsSetOnEverySession)
{
    for (int i = 0; i < 3; ++i) {
        SessionInfo s;
        s.sync_folder = ustring("/home/u/" + std::to_string(i));
        ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    }
    EXPECT_TRUE(SystemDB::getIgnoreLocalRemove());  // absent
    ASSERT_EQ(SystemDB::setIgnoreLocalRemove(false), 0);
    EXPECT_FALSE(SystemDB::getIgnoreLocalRemove());
    ASSERT_EQ(SystemDB::setIgnoreLocalRemove(true), 0);
    EXPECT_EQ(Sql("select group_concat(ignore_local_remove) from session_table"), "1,1,1");
    EXPECT_TRUE(SystemDB::getIgnoreLocalRemove());
    // Stored as false just before the clean, so that true afterwards is the default for an absent
    // key and not a leftover.
    ASSERT_EQ(SystemDB::setIgnoreLocalRemove(false), 0);
    ASSERT_EQ(SystemDB::cleanIgnoreLocalRemove(), 0);
    EXPECT_TRUE(SystemDB::getIgnoreLocalRemove());

    ustring policy = "x";
    bool rename = false;
    // Both arguments start different from the defaults, compare_mtime and true, so the getter must
    // have filled them in.
    ASSERT_EQ(SystemDB::getConflictPolicy(policy, rename), 0);
    EXPECT_EQ(policy, ustring("compare_mtime"));
    EXPECT_TRUE(rename);
    // The setter takes any text as a policy; the list of permitted names is enforced by the
    // command-line tool, not here.
    ASSERT_EQ(SystemDB::setConflictPolicy("keep'newer", false), 0);
    // Each session shows its policy and rename flag joined without a separator: "keep'newer" and 0
    // give "keep'newer0".
    EXPECT_EQ(Sql("select group_concat(conflict_policy || rename_conflict) from session_table"),
              "keep'newer0,keep'newer0,keep'newer0");
    ASSERT_EQ(SystemDB::getConflictPolicy(policy, rename), 0);
    EXPECT_EQ(policy, ustring("keep'newer"));
    EXPECT_FALSE(rename);
    // 7 reads as true here, unlike the general options, where only 1 does.
    Shell("update system_table set value = '7' where key = 'rename_conflict'");
    ASSERT_EQ(SystemDB::getConflictPolicy(policy, rename), 0);
    EXPECT_TRUE(rename);
}

TEST_F(SysDBTest, ClearLeavesTheLevelAndTheServerViews)
{
    ConnectionInfo conn;
    ASSERT_EQ(SystemDB::setConnectionEntry(conn, ProxyInfo(), TunnelInfo()), 0);
    SessionInfo s;
    s.sync_folder = "/x";
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    // Uses the id that setConnectionEntry wrote into conn.
    ASSERT_EQ(SystemDB::setServerViewList(conn.conn_id, {ServerView()}), 0);
    ASSERT_EQ(SystemDB::setBackupRemotePath("home"), 0);
    ASSERT_EQ(SystemDB::clearSystemDB(), 0);
    // One row with four results: no connections, no sessions, the one server view still there, and
    // release_version as the only key left, so backup_remote_path is gone.
    EXPECT_EQ(Sql("select (select count(*) from connection_table), (select count(*) from session_table), "
                  "(select count(*) from server_view_table), (select group_concat(key) from system_table)"),
              "0|0|1|release_version");
}
