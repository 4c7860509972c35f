// Server views, server package versions and the lookups of a session by
// local path or by id.
#include <sqlite3.h>

#include "FilePlatform.h"
#include "Logger.h"
#include "SessionPaths.h"
#include "SystemDB.h"
#include "SystemDBAccess.h"

// Keeps the share views and package versions of each connection, and resolves a local path or a
// session id to what is stored for it. Every method works through SystemDBAccess under m_dbMutex.
// The list readers collect into a local list and swap it in only after SQLITE_DONE, so a failed
// read leaves the caller's list alone. The path lookup goes in two steps: it first picks the
// session by comparing folders in C++, then fetches that session joined with its connection.
typedef SystemDBAccess::Statement Statement;
using sessionpaths::Case;

int SystemDB::setServerViewList(uint64_t conn_id, const std::list<ServerView>& views)
{
    const char* op = "setServerViewList";
    // An empty list is refused before anything is deleted; removeServerViewList is the way to drop
    // all views of a connection.
    if (views.empty())
        return -1;
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (SystemDBAccess::Begin(op) != 0)
        return -1;
    int rc = SystemDBAccess::Exec(op, "DELETE FROM server_view_table WHERE conn_id = ?1;", {conn_id});
    // rc is part of the loop condition, so a failed DELETE skips the inserts and a failed insert
    // skips the rest. Each row gets the conn_id argument, whatever the view's own conn_id field
    // says.
    for (auto it = views.begin(); rc == 0 && it != views.end(); ++it) {
        rc = SystemDBAccess::Exec(op,
                                  "INSERT OR REPLACE INTO server_view_table (view_id, node_id, conn_id, privilege, "
                                  "name, share_version, share_priv_disabled, is_encryption, is_mount) VALUES (?1, ?2, "
                                  "?3, ?4, ?5, ?6, ?7, ?8, ?9);",
                                  {it->view_id, it->node_id, conn_id, it->privilege, it->name, it->share_version,
                                   it->share_priv_disabled, it->is_encryption, it->is_mount});
    }
    if (rc != 0) {
        // The previous views stay.
        SystemDBAccess::Rollback(op);
        return -1;
    }
    return SystemDBAccess::Commit(op);
}

int SystemDB::getServerViewList(uint64_t conn_id, std::list<ServerView>& views)
{
    const char* op = "getServerViewList";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op,
                 "SELECT view_id, conn_id, privilege, name, share_version, share_priv_disabled, is_encryption, "
                 "is_mount, node_id FROM server_view_table WHERE conn_id = ?1;",
                 {conn_id});
    if (!st.ok())
        return -1;
    std::list<ServerView> read;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        ServerView v;
        sqlite3_stmt* s = st.get();
        // The indexes follow the SELECT list, not the order of the INSERT in setServerViewList:
        // node_id comes last here, at 8. A column added in the middle shifts all the later ones.
        v.view_id = ColumnId(s, 0);
        v.conn_id = ColumnId(s, 1);
        v.privilege = ColumnInt(s, 2);
        const ustring name = ColumnText(s, 3);
        v.name.assign(name.c_str(), name.length());
        v.share_version = ColumnInt(s, 4);
        v.share_priv_disabled = ColumnInt(s, 5) != 0;
        v.is_encryption = ColumnInt(s, 6) != 0;
        v.is_mount = ColumnInt(s, 7) != 0;
        v.node_id = ColumnId(s, 8);
        read.push_back(v);
    }
    if (rc != SQLITE_DONE)
        return -1;
    views.swap(read);
    return 0;
}

int SystemDB::removeServerViewList(uint64_t conn_id)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("removeServerViewList", "DELETE FROM server_view_table where conn_id = ?1;",
                                {conn_id});
}

// Gives one entry per connection, lowest first, with repeats kept: two connections on build 4374
// give 4374 twice.
int SystemDB::getPackageVersionList(std::list<long>& versions)
{
    const char* op = "getPackageVersionList";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT package_version FROM connection_table ORDER BY package_version ASC;");
    if (!st.ok())
        return -1;
    std::list<long> read;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        read.push_back(ColumnInt(st.get(), 0));
        LF_DEBUG(SYSTEM_DB, "package build number: [%ld]", read.back());
    }
    if (rc != SQLITE_DONE)
        return -1;
    versions.swap(read);
    return 0;
}

int SystemDB::getPackageVersion(uint64_t conn_id, VersionInfo& version)
{
    const char* op = "getPackageVersion";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT package_version,major,minor from connection_table WHERE id = ?1;", {conn_id});
    if (!st.ok())
        return -1;
    // Without a row for the id the result is -1 and `version` is unchanged.
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        version.build_number = ColumnInt(st.get(), 0);
        version.major = ColumnInt(st.get(), 1);
        version.minor = ColumnInt(st.get(), 2);
        LF_DEBUG(SYSTEM_DB, "package build number: [%d] major: [%d] minor: [%d]", version.build_number,
                 version.major, version.minor);
        return 0;
    }
    if (rc == SQLITE_DONE)
        LF_ERROR(SYSTEM_DB, "cannnot get package_version for conn_id [%llu].", static_cast<unsigned long long>(conn_id));
    return -1;
}

int SystemDB::setPackageVersion(uint64_t conn_id, const VersionInfo& version)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // An id without a row matches nothing, which SQLite does not treat as an error.
    return SystemDBAccess::Exec("setPackageVersion",
                                "UPDATE connection_table SET package_version = ?1, major = ?2, minor = ?3 WHERE id = ?4;",
                                {version.build_number, version.major, version.minor, conn_id});
}

int SystemDB::getPathInfoByPath(const ustring& path, PathInfo& info)
{
    const char* op = "getPathInfoByPath";
    const std::string wanted = Bytes(path);
    LF_DEBUG(SYSTEM_DB, "getPathInfoByPath: '%s'", path.c_str());
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // The folder test is made here, by whole components and exact bytes (or
    // without ASCII case where the folder's volume folds case), not by LIKE,
    // whose "_" and "%" are wildcards.
    uint64_t session = 0;
    std::string folder;
    {
        // The inner scope destroys this statement before the second one is prepared; `session` and
        // `folder` outlive it because they are declared outside.
        Statement st(op,
                     "SELECT s.id, s.sync_folder FROM session_table AS s, connection_table AS c "
                     "WHERE c.id = s.conn_id AND s.is_daemon_enable = 1;");
        if (!st.ok())
            return -1;
        int rc;
        bool found = false;
        // `found` is tested before stepping, so the walk stops at the first folder that holds the
        // path and `folder` still has that row's value. The query sets no order, so with nested
        // sync folders it is not fixed which one wins.
        while (!found && (rc = st.step()) == SQLITE_ROW) {
            folder = sessionpaths::StoredFolder(sessionpaths::ReadLocalFolder(Bytes(ColumnText(st.get(), 1))));
            // The volume is asked about case only after a match that ignores ASCII case. For the
            // path "/home/u/docs/a.txt" and the folder "/home/u/Docs" the exact test fails, the
            // blind one passes, and FoldsCaseAt decides.
            found = sessionpaths::IsInside(wanted, folder, Case::EXACT) ||
                    (sessionpaths::IsInside(wanted, folder, Case::ASCII_BLIND) &&
                     FilePlatform::FoldsCaseAt(sessionpaths::ReadLocalFolder(folder)));
            if (found)
                session = ColumnId(st.get(), 0);
        }
        // Reached when no enabled session holds the path and also when a step failed; the caller
        // sees -1 for both and `info` is untouched.
        if (!found)
            return -1;
    }
    Statement st(op,
                 "SELECT s.view_id, s.remote_path, c.id, c.conn_mode, c.server_name, c.server_ip, c.server_port, "
                 "c.linkw_mode, c.username, c.hb_id, c.session, c.protocol_version, c.computer_name, c.use_ssl, "
                 "c.use_proxy, c.use_system_proxy, c.proxy_ip, c.proxy_port, c.proxy_username, c.proxy_password, "
                 "c.proxy_domain, c.proxy_host, c.use_tunnel, c.tunnel_ip, c.tunnel_port, c.linked, c.status, "
                 "c.error, c.package_version, c.major, c.minor, c.ssl_allow_untrust, c.user_uid, c.user_gid, "
                 "c.user_is_admin, c.ssl_signature FROM session_table AS s, connection_table AS c "
                 "WHERE s.id = ?1 AND c.id = s.conn_id;",
                 {session});
    if (!st.ok() || st.step() != SQLITE_ROW)
        return -1;
    info.view_id = ColumnId(st.get(), 0);
    info.remote_path = ColumnText(st.get(), 1);
    // Cutting by the folder's length also works after a match that ignored case, since ASCII case
    // changes no byte count. With the 12 bytes of "/home/u/Docs", "/home/u/docs/a.txt" leaves
    // "/a.txt", and the folder itself leaves an empty string.
    info.relative_path = ustring(wanted.substr(folder.size()));
    // The connection columns follow in the order the row reader takes.
    ConnectionEntry entry;
    // 2 is the index of c.id, the first column after the two taken above. The list from c.id on
    // must keep the order ReadConnectionColumns expects, so the query and that reader have to
    // change together.
    ReadConnectionColumns(st.get(), 2, entry);
    info.conn_entry = entry;
    return 0;
}

// An id without a row still returns 0 and leaves both outputs alone, as does a NULL column for its
// own output. A caller that must tell the difference has to empty them first.
int SystemDB::getFolderInfoByRowID(uint64_t id, ustring& share_name, ustring& folder)
{
    const char* op = "getFolderInfoByRowID";
    LF_DEBUG(SYSTEM_DB, "getFolderInfoByRowID: %llu", static_cast<unsigned long long>(id));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT share_name,sync_folder FROM session_table WHERE id = ?1;", {id});
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_type(st.get(), 0) != SQLITE_NULL)
            share_name = ColumnText(st.get(), 0);
        if (sqlite3_column_type(st.get(), 1) != SQLITE_NULL)
            folder = ustring(sessionpaths::ReadLocalFolder(Bytes(ColumnText(st.get(), 1))));
    }
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : -1;
}
