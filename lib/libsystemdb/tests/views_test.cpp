// Server views, package versions, and finding the session of a local path.
#include "support/sysdb_fixture.h"

namespace {

// Covers what SystemDB keeps per connection and session: lists of server views, package versions,
// the way from a local path to its session, and a folder looked up by row id. The tests build
// their rows with SystemDB's own setters and use the ids these write back into the structs. The
// helper here derives fields from the view id so that rows can be told apart: view 2 gets node 200
// and encryption on, view 3 gets node 300 and encryption off.
ServerView View(uint64_t view, const char* name, int privilege)
{
    ServerView v;
    v.view_id = view;
    v.node_id = view * 100;
    v.conn_id = 999;  // ignored: the list's connection id is stored
    v.name = name;
    v.privilege = privilege;
    v.share_version = 3;
    v.share_priv_disabled = true;
    v.is_encryption = view % 2 == 0;
    v.is_mount = false;
    return v;
}

}  // namespace

TEST_F(SysDBTest, ServerViewListsReplacePerConnection)
{
    ASSERT_EQ(SystemDB::setServerViewList(2, {View(1, "other", 1)}), 0);
    ASSERT_EQ(SystemDB::setServerViewList(1, {View(1, "old", 1), View(9, "gone", 1)}), 0);
    // The new list replaces the old one of connection 1 as a whole, so view 9 disappears. View 2
    // occurs twice and the later entry wins, which leaves three rows from four. Connection 2 keeps
    // its view.
    ASSERT_EQ(SystemDB::setServerViewList(1, {View(1, "home", 2), View(2, "Bob's share", 1), View(3, "x'); --", 0),
                                              View(2, "later wins", 2)}),
              0);
    EXPECT_EQ(Sql("select conn_id, view_id, node_id, privilege, name, share_version, share_priv_disabled, "
                  "is_encryption, is_mount from server_view_table order by conn_id, view_id"),
              "1|1|100|2|home|3|1|0|0 1|2|200|2|later wins|3|1|1|0 1|3|300|0|x'); --|3|1|0|0 "
              "2|1|100|1|other|3|1|0|0");

    // An empty list is refused and changes nothing.
    const std::string before = Sql(".dump");
    EXPECT_EQ(SystemDB::setServerViewList(1, {}), -1);
    EXPECT_EQ(Sql(".dump"), before);

    // A failing insert leaves the previous views, and the connection usable.
    const std::string rows = Sql("select * from server_view_table order by conn_id, view_id");
    Shell("CREATE TRIGGER no_views BEFORE INSERT ON server_view_table WHEN NEW.view_id = 7 "
          "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    // View 5 comes before the refused view 7, so unchanged rows show that its insert and the
    // removal of the old list were both undone.
    EXPECT_EQ(SystemDB::setServerViewList(1, {View(5, "five", 1), View(7, "seven", 1)}), -1);
    EXPECT_EQ(Sql("select * from server_view_table order by conn_id, view_id"), rows);

    std::list<ServerView> views;
    // The getter replaces the caller's list and does not append, so this entry must be gone.
    views.push_back(View(42, "stale", 0));
    ASSERT_EQ(SystemDB::getServerViewList(1, views), 0);
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views.front().conn_id, 1u);
    EXPECT_EQ(views.front().node_id, 100u);
    EXPECT_TRUE(views.front().share_priv_disabled);
    EXPECT_FALSE(views.front().is_mount);
    std::string names;
    // Builds a string that shows order as well as content: view 2 was first stored before view 3
    // and then replaced after it, which gives 1, 3, 2.
    for (const ServerView& v : views)
        names += std::to_string(v.view_id) + "=" + v.name + ";";
    // A replaced row moves to the end of the table's order.
    EXPECT_EQ(names, "1=home;3=x'); --;2=later wins;");
    ASSERT_EQ(SystemDB::getServerViewList(5, views), 0);
    EXPECT_TRUE(views.empty());

    ASSERT_EQ(SystemDB::removeServerViewList(1), 0);
    EXPECT_EQ(Sql("select group_concat(conn_id) from server_view_table"), "2");
}

TEST_F(SysDBTest, PackageVersions)
{
    std::list<long> versions = {1, 2, 3};
    ASSERT_EQ(SystemDB::getPackageVersionList(versions), 0);
    EXPECT_TRUE(versions.empty());

    uint64_t ids[3];
    // Stored out of order, so the ascending result comes from the getter. A build number of 0 is
    // listed like any other.
    const int builds[3] = {4100, 3300, 0};
    for (int i = 0; i < 3; ++i) {
        ConnectionInfo c;
        c.version_info.build_number = builds[i];
        ASSERT_EQ(SystemDB::setConnectionEntry(c, ProxyInfo(), TunnelInfo()), 0);
        ids[i] = c.conn_id;
    }
    ASSERT_EQ(SystemDB::getPackageVersionList(versions), 0);
    EXPECT_EQ(versions, (std::list<long>{0, 3300, 4100}));

    VersionInfo v;
    v.major = 7;
    v.minor = 1;
    v.build_number = 4374;
    ASSERT_EQ(SystemDB::setPackageVersion(ids[2], v), 0);
    // Setting the version of an unknown connection returns 0 although there is no row to change;
    // only the getter reports the missing connection, with -1.
    EXPECT_EQ(SystemDB::setPackageVersion(999, v), 0);
    VersionInfo got;
    ASSERT_EQ(SystemDB::getPackageVersion(ids[2], got), 0);
    EXPECT_EQ(got.major, 7);
    EXPECT_EQ(got.minor, 1);
    EXPECT_EQ(got.build_number, 4374);
    EXPECT_EQ(SystemDB::getPackageVersion(999, got), -1);
}

TEST_F(SysDBTest, PathLookupFindsTheEnabledSessionByWholeComponents)
{
    ConnectionInfo c;
    c.hb_id = "hb-path";
    c.server_ip = "192.0.2.1";
    ProxyInfo proxy;
    proxy.password = "pp";
    ASSERT_EQ(SystemDB::setConnectionEntry(c, proxy, TunnelInfo()), 0);
    // The names contain _ and %, which are wildcards in an SQL LIKE pattern. Matched as a pattern,
    // my_docs would also accept my-docs, and 100% would accept 100x; the cases below demand a
    // literal match.
    struct {
        const char* folder;
        const char* remote;
        uint64_t view;
        bool enabled;
    } sessions[] = {
        {"/Users/a/Docs", "/docs", 11, true},
        {"/Users/a/my_docs", "/my", 12, true},
        {"/Users/a/Off", "/off", 13, false},
        {"/Users/a/100%", "/pct", 14, true},
    };
    for (const auto& s : sessions) {
        SessionInfo info;
        info.conn_id = c.conn_id;
        info.sync_folder = s.folder;
        info.remote_path = s.remote;
        info.view_id = s.view;
        info.is_daemon_enable = s.enabled;
        ASSERT_EQ(SystemDB::addNewSessionInfo(info), 0);
    }
    // The relative path is what follows the folder and its slash: /Users/a/Docs/x/y.txt without
    // /Users/a/Docs/ leaves x/y.txt. Docs2 merely begins with the same letters and must not match.
    // Where rc is -1, view and relative are not checked.
    struct {
        const char* path;
        int rc;
        uint64_t view;
        const char* relative;
    } cases[] = {
        {"/Users/a/Docs/x/y.txt", 0, 11, "x/y.txt"},
        {"/Users/a/Docs", -1, 0, ""},   // the folder itself
        {"/Users/a/Docs2/y", -1, 0, ""},
        {"/Users/a/docs/x", -1, 0, ""},  // another folder on this volume
        {"/Users/a/my-docs/x", -1, 0, ""},
        {"/Users/a/my_docs/x", 0, 12, "x"},
        {"/Users/a/100x/f", -1, 0, ""},
        {"/Users/a/100%/f'; --", 0, 14, "f'; --"},
        {"/Users/a/Off/f", -1, 0, ""},  // disabled session
    };
    for (const auto& k : cases) {
        PathInfo info;
        EXPECT_EQ(SystemDB::getPathInfoByPath(k.path, info), k.rc) << k.path;
        if (k.rc != 0)
            continue;
        EXPECT_EQ(info.view_id, k.view) << k.path;
        EXPECT_EQ(info.relative_path, ustring(k.relative)) << k.path;
        // The result also carries the connection the session belongs to, including the proxy
        // password in readable form, so a caller needs no second lookup.
        EXPECT_EQ(info.conn_entry.conn_info.conn_id, c.conn_id);
        EXPECT_EQ(info.conn_entry.conn_info.hb_id, ustring("hb-path"));
        EXPECT_EQ(info.conn_entry.proxy_info.password, "pp");
    }
    // The session was added with the remote path /docs, but it comes back with a slash at the end.
    PathInfo docs;
    ASSERT_EQ(SystemDB::getPathInfoByPath("/Users/a/Docs/x", docs), 0);
    EXPECT_EQ(docs.remote_path, ustring("/docs/"));  // as stored
}

TEST_F(SysDBTest, FolderInfoByRowId)
{
    SessionInfo s;
    s.share_name = "home";
    s.sync_folder = "/Users/a/Docs";
    ASSERT_EQ(SystemDB::addNewSessionInfo(s), 0);
    ustring share = "keep", folder = "keep";
    // An unknown row id returns 0 and leaves both strings alone, so the return code does not tell
    // found from not found; the values the caller put in do.
    ASSERT_EQ(SystemDB::getFolderInfoByRowID(999, share, folder), 0);
    EXPECT_EQ(share, ustring("keep"));
    EXPECT_EQ(folder, ustring("keep"));
    // addNewSessionInfo wrote the new row's id into s.
    ASSERT_EQ(SystemDB::getFolderInfoByRowID(s.id, share, folder), 0);
    EXPECT_EQ(share, ustring("home"));
    EXPECT_EQ(folder, ustring("/Users/a/Docs"));
}
