// Connection records: connection_table rows and the system keys that belong
// to connections (computer_name, linked).
#include <sqlite3.h>

#include "Logger.h"
#include "SyncPass.h"
#include "SystemDB.h"
#include "SystemDBAccess.h"

// Stores, updates and reads the rows of connection_table, with the proxy and tunnel settings
// flattened into the same row as the connection itself. Writers bind numbered values and run
// through SystemDBAccess. Readers step a Statement over one shared column list, and
// ReadConnectionColumns turns the current row into a ConnectionEntry. Public operations take
// m_dbMutex before they touch the database, so the helpers that prepare or are handed a statement
// expect it to be held. The proxy password passes through SyncPassEnc on the way in and
// SyncPassDec on the way out.
typedef SystemDBAccess::Statement Statement;

namespace {

// The column order is a contract with ReadConnectionColumns, which reads by position: id is 0,
// linkw_mode is 5, ssl_signature is 33. A column put in the middle would shift every read after
// it. This is a macro so that a WHERE clause can be joined to it as a string literal.
#define CONNECTION_SELECT                                                                                        \
    "SELECT id, conn_mode, server_name, server_ip, server_port, linkw_mode, username, hb_id, session, "         \
    "protocol_version, computer_name, use_ssl, use_proxy, use_system_proxy, proxy_ip, proxy_port, "             \
    "proxy_username, proxy_password, proxy_domain, proxy_host, use_tunnel, tunnel_ip, tunnel_port, linked, "    \
    "status, error, package_version, major, minor, ssl_allow_untrust, user_uid, user_gid, user_is_admin, "      \
    "ssl_signature FROM connection_table"

// linkw_mode is a literal, so 27 columns take 26 values. If a unique key collides, REPLACE removes
// the old row and inserts a new one; columns not named here, such as linked, status and error,
// then get their defaults instead of keeping their values.
const char kInsert[] =
    "insert or replace into connection_table ( conn_mode, server_name, server_ip, server_port, linkw_mode, "
    "username, hb_id, session, protocol_version, computer_name, use_ssl, package_version, major, minor, "
    "ssl_allow_untrust, ssl_signature, use_proxy, use_system_proxy, proxy_ip, proxy_port, proxy_username, "
    "proxy_password, proxy_domain, proxy_host, use_tunnel, tunnel_ip, tunnel_port ) values (?1, ?2, ?3, ?4, '', "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26);";

// The row is found by hb_id, not by id. username, linked, status, error and the user_ columns are
// not in the SET list, so they keep what the row had.
const char kUpdate[] =
    "UPDATE connection_table SET conn_mode = ?1, server_name = ?2, server_ip = ?3, server_port = ?4, "
    "linkw_mode = '', session = ?5, protocol_version = ?6, computer_name = ?7, use_ssl = ?8, "
    "package_version = ?9, major = ?10, minor = ?11, ssl_allow_untrust = ?12, ssl_signature = ?13, "
    "use_proxy = ?14, use_system_proxy = ?15, proxy_ip = ?16, proxy_port = ?17, proxy_username = ?18, "
    "proxy_password = ?19, proxy_domain = ?20, proxy_host = ?21, use_tunnel = ?22, tunnel_ip = ?23, "
    "tunnel_port = ?24 WHERE hb_id = ?25;";

// Reads the whole rows of a select over the shared list into a list that
// was emptied first; rows read before a failure stay.
int ReadConnectionList(const char* op, const char* sql, std::list<ConnectionEntry>& list)
{
    LF_DEBUG(SYSTEM_DB, "%s", op);
    // Emptied before the statement is prepared, so a failed prepare also leaves no stale entries
    // with the caller.
    list.clear();
    Statement st(op, sql);
    if (!st.ok())
        return -1;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        // The entry is built inside the list and filled there, which saves copying its many
        // strings.
        list.emplace_back();
        SystemDB::GetConnectionEntry(st.get(), list.back());
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

}  // namespace

// Inserts the connection and hands the new row id back in info.conn_id, which stays as it was on
// failure.
int SystemDB::setConnectionEntry(ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel)
{
    ustring scrambled;
    // This needs no database, so it runs before the lock. scrambled must outlive the call below,
    // because SqlValue keeps a pointer to the text and not a copy.
    SyncPassEnc(ustring(proxy.password), scrambled);
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // The position in this list is the parameter number: scrambled is the 21st value and so lands
    // in ?21, proxy_password.
    const int rc = SystemDBAccess::Exec(
        "setConnectionEntry", kInsert,
        {info.mode, info.server_name, info.server_ip, info.server_port, info.username, info.hb_id, info.session,
         info.protocol_ver, info.computer_name, info.use_ssl, info.version_info.build_number, info.version_info.major,
         info.version_info.minor, info.ssl_allow_untrust, info.ssl_signature, proxy.use_proxy, proxy.use_sys_proxy,
         proxy.proxy_ip, static_cast<int>(proxy.proxy_port), proxy.user_name, scrambled, proxy.domain, proxy.host,
         tunnel.use_tunnel, tunnel.tunnel_ip, static_cast<int>(tunnel.tunnel_port)});
    if (rc != 0)
        return -1;
    // SQLite keeps the last row id per connection, so it has to be read under the same lock as the
    // insert; another insert in between would replace it.
    info.conn_id = static_cast<uint64_t>(sqlite3_last_insert_rowid(m_db));
    return 0;
}

// Rewrites the settings of the row with this hb_id and sets info.conn_id to its id, whatever
// conn_id held before.
int SystemDB::updateConnectionEntry(ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel)
{
    const char* op = "updateConnectionEntry";
    ustring scrambled;
    SyncPassEnc(ustring(proxy.password), scrambled);
    std::lock_guard<std::mutex> lock(m_dbMutex);
    uint64_t id = 0;
    // Numbered differently from the insert: username and hb_id are missing after the port, so
    // session is ?5 instead of ?7 and the proxy password ?19 instead of ?21. hb_id comes last, for
    // the WHERE clause.
    const int rc = SystemDBAccess::UpdateAndReadId(
        op, kUpdate,
        {info.mode, info.server_name, info.server_ip, info.server_port, info.session, info.protocol_ver,
         info.computer_name, info.use_ssl, info.version_info.build_number, info.version_info.major,
         info.version_info.minor, info.ssl_allow_untrust, info.ssl_signature, proxy.use_proxy, proxy.use_sys_proxy,
         proxy.proxy_ip, static_cast<int>(proxy.proxy_port), proxy.user_name, scrambled, proxy.domain, proxy.host,
         tunnel.use_tunnel, tunnel.tunnel_ip, static_cast<int>(tunnel.tunnel_port), info.hb_id},
        "select id from connection_table WHERE hb_id = ?1 ;", {info.hb_id}, id);
    // 1 means that no row has this hb_id and nothing was changed. Failures were logged further
    // down, so just this case needs a line here; both end as -1.
    if (rc == 1)
        LF_ERROR(SYSTEM_DB, "cannnot get id for last update connection");
    if (rc != 0)
        return -1;
    info.conn_id = id;
    LF_DEBUG(SYSTEM_DB, "update conn id %llu", static_cast<unsigned long long>(id));
    return 0;
}

// A result of 0 says that the statement ran, not that a row matched: in SQLite an update of no
// rows is no error. The same goes for the setters by id that follow.
int SystemDB::setConnectionStatus(uint64_t id, int status)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setConnectionStatus", "update connection_table SET status = ?1 WHERE id = ?2;",
                                {status, id});
}

int SystemDB::setConnectionErr(uint64_t id, int error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setConnectionErr", "update connection_table SET error = ?1 WHERE id = ?2;",
                                {error, id});
}

// Sets the column that getLinkedConnectionEntryList filters on. checkLinked reads a separate key
// in system_table, which this leaves alone.
int SystemDB::setLinkByConnection(uint64_t id, int linked)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setLinkByConnection", "UPDATE connection_table SET linked = ?1 WHERE id = ?2;",
                                {linked, id});
}

int SystemDB::setSSLEnableByConnID(uint64_t id, bool use_ssl)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("setSSLEnableByConnID", "UPDATE connection_table SET use_ssl=?1 WHERE id = ?2;",
                                {use_ssl, id});
}

// uid and gid are unsigned and bind as non-negative 64-bit integers, so 4294967294 is stored as
// that number and not as -2.
int SystemDB::updateUserInfo(uint64_t id, unsigned uid, unsigned gid, bool is_admin)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec(
        "updateUserInfo", "UPDATE connection_table SET user_uid = ?1, user_gid = ?2, user_is_admin = ?3 WHERE id = ?4",
        {uid, gid, is_admin, id});
}

// Writes the name both to the system key and to the connection row, in one transaction, so that
// the two cannot end up different after a failed write.
int SystemDB::setComputername(const ustring& name, uint64_t id)
{
    const char* op = "setComputername";
    LF_DEBUG(SYSTEM_DB, "setComputername: %s", name.c_str());
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (SystemDBAccess::Begin(op) != 0)
        return -1;
    // The second write is skipped if the first fails. The first names no columns, so it relies on
    // system_table having exactly two, key and value.
    if (SystemDBAccess::Exec(op, "insert or replace into system_table values ('computer_name', ?1);", {name}) != 0 ||
        SystemDBAccess::Exec(op, "update connection_table set computer_name = ?1 where id = ?2;", {name, id}) != 0) {
        SystemDBAccess::Rollback(op);
        return -1;
    }
    return SystemDBAccess::Commit(op);
}

// The statement names connection_table alone. Sessions refer to a connection by conn_id, and
// deleteSession removes those one at a time.
int SystemDB::deleteConnection(uint64_t id)
{
    LF_DEBUG(SYSTEM_DB, "deleteConnection. id:[%llu]", static_cast<unsigned long long>(id));
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return SystemDBAccess::Exec("deleteConnection", "delete from connection_table WHERE id = ?1;", {id});
}

// `base` lets a select put columns of its own in front of the shared list. With base 3, the id is
// read from column 3 and the signature from column 36.
void ReadConnectionColumns(sqlite3_stmt* stmt, int base, ConnectionEntry& entry)
{
    ConnectionInfo& c = entry.conn_info;
    ProxyInfo& p = entry.proxy_info;
    TunnelInfo& t = entry.tunnel_info;
    c.conn_id = ColumnId(stmt, base + 0);
    c.mode = ColumnInt(stmt, base + 1);
    c.server_name = ColumnText(stmt, base + 2);
    c.server_ip = ColumnText(stmt, base + 3);
    c.server_port = ColumnInt(stmt, base + 4);
    // Column 5, linkw_mode, is skipped; it has no field here.
    c.username = ColumnText(stmt, base + 6);
    c.hb_id = ColumnText(stmt, base + 7);
    c.session = ColumnText(stmt, base + 8);
    c.protocol_ver = ColumnInt(stmt, base + 9);
    c.computer_name = ColumnText(stmt, base + 10);
    c.use_ssl = ColumnInt(stmt, base + 11) != 0;
    p.use_proxy = ColumnInt(stmt, base + 12) != 0;
    p.use_sys_proxy = ColumnInt(stmt, base + 13) != 0;
    p.proxy_ip = ColumnText(stmt, base + 14).c_str();
    // The cast keeps the low 16 bits, so a stored 65537 would read as 1.
    p.proxy_port = static_cast<uint16_t>(ColumnInt(stmt, base + 15));
    p.user_name = ColumnText(stmt, base + 16).c_str();
    ustring password;
    SyncPassDec(ColumnText(stmt, base + 17), password);
    // Copied by length, so a zero byte inside the password does not cut it short.
    p.password.assign(password.c_str(), password.length());
    p.domain = ColumnText(stmt, base + 18).c_str();
    p.host = ColumnText(stmt, base + 19).c_str();
    t.use_tunnel = ColumnInt(stmt, base + 20) != 0;
    t.tunnel_ip = ColumnText(stmt, base + 21).c_str();
    t.tunnel_port = static_cast<uint16_t>(ColumnInt(stmt, base + 22));
    c.linked = ColumnInt(stmt, base + 23);
    c.status = ColumnInt(stmt, base + 24);
    c.error = ColumnInt(stmt, base + 25);
    c.version_info.build_number = ColumnInt(stmt, base + 26);
    c.version_info.major = ColumnInt(stmt, base + 27);
    c.version_info.minor = ColumnInt(stmt, base + 28);
    c.ssl_allow_untrust = ColumnInt(stmt, base + 29) != 0;
    // Read as 64 bits and then narrowed, which gives back the unsigned value updateUserInfo bound.
    c.user_uid = static_cast<uint32_t>(sqlite3_column_int64(stmt, base + 30));
    c.user_gid = static_cast<uint32_t>(sqlite3_column_int64(stmt, base + 31));
    c.user_is_admin = ColumnInt(stmt, base + 32) != 0;
    c.ssl_signature = ColumnText(stmt, base + 33);
    // The select has no column for this password; clearing it keeps a reused entry from carrying
    // an earlier one.
    c.password.clear();
}

int SystemDB::GetConnectionEntry(sqlite3_stmt* stmt, ConnectionEntry& entry)
{
    ReadConnectionColumns(stmt, 0, entry);
    return 0;
}

int SystemDB::getConnectionEntryByConnID(uint64_t id, ConnectionEntry& entry)
{
    const char* op = "getConnectionEntryByConnID";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    // Declared after the lock, so it is destroyed first and the statement is reset while the mutex
    // is still held.
    Statement st(op, CONNECTION_SELECT " WHERE id = ?1;", {id});
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        return GetConnectionEntry(st.get(), entry);
    // A missing row and a failure both return -1; this line tells them apart in the log. entry is
    // not written in either case.
    if (rc == SQLITE_DONE)
        LF_INFO(SYSTEM_DB, "connection %llu does not exit", static_cast<unsigned long long>(id));
    return -1;
}

int SystemDB::getConnectionInfoById(uint64_t id, ConnectionInfo& info)
{
    ConnectionEntry entry;
    // The callee takes m_dbMutex itself. Locking here as well would deadlock, since std::mutex is
    // not recursive.
    if (getConnectionEntryByConnID(id, entry) != 0)
        return -1;
    info = entry.conn_info;
    return 0;
}

int SystemDB::getConnectionInfoByHBID(const ustring& hb_id, ConnectionInfo& info)
{
    const char* op = "getConnectionInfoByHBID";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, CONNECTION_SELECT " WHERE hb_id=?1;", {hb_id});
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        ConnectionEntry entry;
        GetConnectionEntry(st.get(), entry);
        // info is replaced as a whole, its password becoming empty; the proxy and tunnel parts are
        // dropped with the local entry.
        info = entry.conn_info;
        return 0;
    }
    if (rc == SQLITE_DONE)
        LF_INFO(SYSTEM_DB, "hb_id %s is not found", hb_id.c_str());
    return -1;
}

int SystemDB::getLinkedConnectionEntryList(std::list<ConnectionEntry>& list)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return ReadConnectionList("getLinkedConnectionEntryList", CONNECTION_SELECT " WHERE linked = 1;", list);
}

int SystemDB::getConnectionEntryList(std::list<ConnectionEntry>& list)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return ReadConnectionList("getConnectionEntryList", CONNECTION_SELECT " ;", list);
}

// Callers get -1 both for an unknown id and for a failed read; the warning marks the first.
int SystemDB::getConnectionStatusAndErr(uint64_t id, int& status, int& error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    const int rc = SystemDBAccess::ReadInts("getConnectionStatusAndErr",
                                            "SELECT status, error from connection_table WHERE id = ?1;", {id},
                                            {&status, &error});
    if (rc == 1)
        LF_WARNING(SYSTEM_DB, "cannnot get status for connection %llu", static_cast<unsigned long long>(id));
    return rc == 0 ? 0 : -1;
}

int SystemDB::getConnectionErr(uint64_t id, int& error)
{
    std::lock_guard<std::mutex> lock(m_dbMutex);
    const int rc = SystemDBAccess::ReadInts("getConnectionErr", "SELECT error from connection_table WHERE id = ?1;",
                                            {id}, {&error});
    if (rc == 1)
        LF_WARNING(SYSTEM_DB, "cannnot get error code for connection %llu", static_cast<unsigned long long>(id));
    return rc == 0 ? 0 : -1;
}

// Reads the system-wide key, not the linked column of a connection.
int SystemDB::checkLinked(int& linked)
{
    const char* op = "checkLinked";
    std::lock_guard<std::mutex> lock(m_dbMutex);
    Statement st(op, "SELECT value FROM system_table WHERE key = 'linked';");
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        linked = ColumnInt(st.get(), 0);
        return 0;
    }
    // A key that was not written yet counts as not linked, and is no failure.
    if (rc == SQLITE_DONE) {
        linked = 0;
        return 0;
    }
    return -1;
}

// Builds a condition that leaves out the listed error codes: 1 and 2 give "(error <> 1 AND error
// <> 2 AND 1)". The closing 1 takes up the last AND and makes an empty list give "(1)", which is
// true for each row.
std::string SystemDB::connectionErrConditiontoSQL(const std::list<int>& codes)
{
    std::string text = "(";
    for (int code : codes)
        text += "error <> " + std::to_string(code) + " AND ";
    return text + "1)";
}
