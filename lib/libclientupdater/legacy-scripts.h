// The SQL scripts of the old data tree's levels 6 and 9 to 14 and of the
// version-7 and version-8 event tables, shared by the steps and the
// benchmarks that run them in the sqlite3 shell.
#ifndef LOFTRA_LEGACY_SCRIPTS_H
#define LOFTRA_LEGACY_SCRIPTS_H

namespace legacyscripts {

// The level-6 settings database (step 5).
inline constexpr char kLevel6Script[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE connection_table RENAME TO connection_table_old;"
    "ALTER TABLE session_table RENAME TO session_table_old;"
    "CREATE TABLE IF NOT EXISTS connection_table ( \tid INTEGER primary key autoincrement, \tconn_mode INTEGER, "
    "\tserver_name TEXT, \tserver_ip TEXT, \tserver_port INTEGER, \tlinkw_mode TEXT, \tusername TEXT COLLATE NOCASE, "
    "\thb_id TEXT, \tsession TEXT NOT NULL DEFAULT '' , \tprotocol_version INTEGER, \tlinked INTEGER, "
    "\tuse_tunnel INTEGER, \ttunnel_ip TEXT, \ttunnel_port INTEGER );"
    "CREATE TABLE IF NOT EXISTS session_table ( \tid INTEGER primary key autoincrement, \tconn_id INTEGER, "
    "\tshare_name TEXT COLLATE NOCASE, \tsession TEXT, \tattribute INTEGER, "
    "\tctime DATATIME DEFAULT (strftime('%s','now')), \tview_id INTEGER, \tstatus INTEGER, \terror INTEGER, "
    "\tsync_folder TEXT, \tcomputer_name TEXT );"
    "CREATE INDEX IF NOT EXISTS session_table_session_idx on session_table(session);"
    "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);"
    "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);"
    "CREATE INDEX IF NOT EXISTS session_table_attr_idx on session_table(attribute);"
    "INSERT INTO connection_table SELECT id, conn_mode, server_name, server_ip, server_port, linkw_mode, username, "
    "hb_id, session, protocol_version, linked, use_tunnel, tunnel_ip, tunnel_port FROM connection_table_old;"
    "INSERT INTO session_table SELECT id, conn_id, share_name, session, attribute, ctime ,view_id, status, error, "
    "sync_folder, computer_name FROM session_table_old;"
    "UPDATE connection_table SET protocol_version = 60;"
    "DROP TABLE IF EXISTS connection_table_old;"
    "DROP TABLE IF EXISTS session_table_old;"
    "INSERT OR REPLACE INTO system_table VALUES ('release_version', 6);"
    "END TRANSACTION;";

// The version-7 event database (step 8).
inline constexpr char kEventVersion7Script[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE eventinfo RENAME TO eventinfo_old;"
    "CREATE TABLE IF NOT EXISTS eventinfo ( \tid integer primary key, \tfileType integer NOT NULL, "
    "\tisExist integer NOT NULL, \tsyncID NUMERIC NOT NULL, \tmaxSyncID NUMERIC NOT NULL, "
    "\tpDirID NUMERIC default NULL, \tfileSize NUMERIC NOT NULL, \tfileModTime NUMERIC NOT NULL, "
    "\tfileCheckSum text NOT NULL, \tbaseName text NOT NULL, \tpath text unique NOT NULL, "
    "\tfilePrivilege text default NULL, \tupdateClient text NOT NULL, \tsignPath text default NULL, "
    "\tmacHash text default NULL, \twindowsHash text default NULL, \tlinuxHash text default NULL, "
    "\tvantHash text default NULL, \tinode INTEGER, \texecBit INTEGER DEFAULT 0 );"
    "CREATE INDEX IF NOT EXISTS eventinfo_syncID_idx on eventinfo(syncID);"
    "CREATE INDEX IF NOT EXISTS eventinfo_maxSyncID_idx on eventinfo(maxSyncID);"
    "CREATE INDEX IF NOT EXISTS eventinfo_baseName_idx on eventinfo(baseName);"
    "CREATE INDEX IF NOT EXISTS eventinfo_path_idx on eventinfo(path);"
    "CREATE INDEX IF NOT EXISTS eventinfo_updateClient_idx on eventinfo(updateClient);"
    "CREATE INDEX IF NOT EXISTS eventinfo_fileCheckSum_idx on eventinfo(fileCheckSum);"
    "CREATE INDEX IF NOT EXISTS eventinfo_macHash_idx on eventinfo(macHash);"
    "CREATE INDEX IF NOT EXISTS eventinfo_isExist_idx on eventinfo(isExist);"
    "INSERT INTO eventinfo (id, fileType, isExist, syncID, maxSyncID, pDirID, fileSize, fileModTime, fileCheckSum, "
    "baseName, path, filePrivilege, updateClient, signPath , macHash, windowsHash, linuxHash, vantHash, inode, "
    "execBit )  SELECT id, fileType, isExist, syncID, syncID, pDirID, fileSize, fileModTime, fileCheckSum, baseName, "
    "path, filePrivilege, updateClient, signPath , macHash, windowsHash, linuxHash, vantHash, inode, fileType FROM "
    "eventinfo_old;"
    "INSERT OR REPLACE INTO config_table VALUES ('version', 7);"
    "DROP TABLE IF EXISTS eventinfo_old;"
    "END TRANSACTION;";

// The level-9 settings database (step 8); run as it stands, so the LIKE
// pattern keeps both percent signs.
inline constexpr char kLevel9Script[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE connection_table RENAME TO connection_table_old;"
    "ALTER TABLE session_table RENAME TO session_table_old;"
    "ALTER TABLE system_table RENAME TO system_table_old;"
    "CREATE TABLE IF NOT EXISTS connection_table ( \tid INTEGER primary key autoincrement, "
    "\tconn_mode INTEGER DEFAULT 0, \tserver_name TEXT DEFAULT '', \tserver_ip TEXT DEFAULT '', "
    "\tserver_port INTEGER DEFAULT 0, \tlinkw_mode TEXT DEFAULT '', \tusername TEXT COLLATE NOCASE DEFAULT '', "
    "\thb_id TEXT DEFAULT '', \tsession TEXT NOT NULL DEFAULT '' , \tprotocol_version INTEGER DEFAULT 0, "
    "\tcomputer_name TEXT DEFAULT '', \tuse_ssl INTEGER DEFAULT 0, \tuse_proxy INTEGER DEFAULT 0, "
    "\tuse_system_proxy INTEGER DEFAULT 0, \tproxy_ip TEXT DEFAULT '', \tproxy_port INTEGER DEFAULT 0, "
    "\tproxy_username TEXT DEFAULT '', \tproxy_password TEXT DEFAULT '', \tproxy_domain TEXT DEFAULT '', "
    "\tproxy_host TEXT DEFAULT '', \tuse_tunnel INTEGER DEFAULT 0, \ttunnel_ip TEXT DEFAULT '', "
    "\ttunnel_port INTEGER DEFAULT 0, \tlinked INTEGER DEFAULT 0, \tstatus INTEGER DEFAULT 0, "
    "\terror INTEGER DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS session_table ( \tid INTEGER primary key autoincrement, \tconn_id INTEGER DEFAULT 0, "
    "\tshare_name TEXT COLLATE NOCASE DEFAULT '', \tattribute INTEGER DEFAULT 0, "
    "\tctime DATATIME DEFAULT (strftime('%s','now')), \tview_id INTEGER DEFAULT 0, \tstatus INTEGER DEFAULT 0, "
    "\terror INTEGER DEFAULT 0, \tsync_folder TEXT DEFAULT '' );"
    "CREATE TABLE IF NOT EXISTS system_table ( \tkey    VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
    "\tvalue  VARCHAR NOT NULL );"
    "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);"
    "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);"
    "CREATE INDEX IF NOT EXISTS session_table_attr_idx on session_table(attribute);"
    "INSERT or IGNORE INTO system_table_old VALUES ('enable_iconoverlay', 1);"
    "INSERT or IGNORE INTO system_table_old VALUES ('enable_ssl', 1);"
    "INSERT or IGNORE INTO system_table_old VALUES ('enable_startup', 1);"
    "INSERT or IGNORE INTO system_table_old VALUES ('enable_desktop_notification', 1);"
    "INSERT or IGNORE INTO system_table_old VALUES ('use_black_white_icon', 0);"
    "INSERT or IGNORE INTO system_table_old VALUES ('language', 'def');"
    "INSERT INTO connection_table ( id, conn_mode, server_name, server_ip, server_port, linkw_mode, username, hb_id, "
    "session, protocol_version, linked, use_tunnel, tunnel_ip, tunnel_port ) SELECT id, conn_mode, server_name, "
    "server_ip, server_port, linkw_mode, username, hb_id, session, protocol_version, linked, use_tunnel, "
    "ifnull(tunnel_ip, ''), ifnull(tunnel_port, 0) FROM connection_table_old;"
    "UPDATE connection_table SET use_proxy = ifnull((SELECT value from system_table_old WHERE key = 'use_proxy'), 0);"
    "UPDATE connection_table SET use_system_proxy = ifnull((SELECT value from system_table_old WHERE key = "
    "'use_sys_proxy'), 0);"
    "UPDATE connection_table SET proxy_ip = ifnull((SELECT value from system_table_old WHERE key = 'proxy_ip'), '');"
    "UPDATE connection_table SET proxy_port = ifnull((SELECT value from system_table_old WHERE key = 'proxy_port'), "
    "0);"
    "UPDATE connection_table SET proxy_username = ifnull((SELECT value from system_table_old WHERE key = "
    "'proxy_user'), '');"
    "UPDATE connection_table SET proxy_password = ifnull((SELECT value from system_table_old WHERE key = "
    "'proxy_pass'), '');"
    "UPDATE connection_table SET proxy_domain = ifnull((SELECT value from system_table_old WHERE key = "
    "'proxy_domain'), '');"
    "UPDATE connection_table SET proxy_host = ifnull((SELECT value from system_table_old WHERE key = 'proxy_host'), "
    "'');"
    "UPDATE connection_table SET use_ssl = ifnull((SELECT value from system_table_old WHERE key = 'enable_ssl'), 1);"
    "UPDATE connection_table SET computer_name = ifnull((SELECT value from system_table_old WHERE key = "
    "'computer_name'), '');"
    "UPDATE session_table_old SET attribute = attribute | 2 WHERE session NOTNULL AND session != '';"
    "UPDATE session_table_old SET status = 0;"
    "UPDATE session_table_old SET error = 0;"
    "INSERT INTO session_table (id, conn_id, share_name, attribute, ctime ,view_id, status, error, sync_folder ) "
    "SELECT id, conn_id, share_name, attribute, ctime ,view_id, status, error, sync_folder FROM session_table_old;"
    "INSERT INTO system_table SELECT key, value FROM system_table_old WHERE key NOT LIKE 'proxy_%%' AND key != "
    "'use_proxy' AND key != 'use_sys_proxy';"
    "DROP TABLE IF EXISTS connection_table_old;"
    "DROP TABLE IF EXISTS session_table_old;"
    "DROP TABLE IF EXISTS system_table_old;"
    "INSERT OR REPLACE INTO system_table VALUES ('release_version', 9);"
    "END TRANSACTION;";

// The connection table's columns as levels 9 to 12 add them: the first 26
// are those of level 9, then package_version (10), major, minor and
// ssl_allow_untrust (11), user_uid, user_gid and user_is_admin (12).
#define LOFTRA_CONNECTION_COLUMNS_9_DECL                                                                              \
    "id INTEGER primary key autoincrement, conn_mode INTEGER DEFAULT 0, server_name TEXT DEFAULT '', "               \
    "server_ip TEXT DEFAULT '', server_port INTEGER DEFAULT 0, linkw_mode TEXT DEFAULT '', "                          \
    "username TEXT COLLATE NOCASE DEFAULT '', hb_id TEXT DEFAULT '', session TEXT NOT NULL DEFAULT '', "             \
    "protocol_version INTEGER DEFAULT 0, computer_name TEXT DEFAULT '', use_ssl INTEGER DEFAULT 0, "                  \
    "use_proxy INTEGER DEFAULT 0, use_system_proxy INTEGER DEFAULT 0, proxy_ip TEXT DEFAULT '', "                    \
    "proxy_port INTEGER DEFAULT 0, proxy_username TEXT DEFAULT '', proxy_password TEXT DEFAULT '', "                 \
    "proxy_domain TEXT DEFAULT '', proxy_host TEXT DEFAULT '', use_tunnel INTEGER DEFAULT 0, "                       \
    "tunnel_ip TEXT DEFAULT '', tunnel_port INTEGER DEFAULT 0, linked INTEGER DEFAULT 0, status INTEGER DEFAULT 0, " \
    "error INTEGER DEFAULT 0"
// Adjacent string literals join at compile time, so this is the 26 columns of level 9 with one
// more behind them, 27 in all. The new text has to begin with a comma, because the list it extends
// ends without one. kLevel10ConnectionScript creates its table from this list but fills it through
// LOFTRA_CONNECTION_COLUMNS_9, which does not name package_version; every copied row therefore
// gets the default 0 there. A column added without a default would come out as NULL instead, or
// make the INSERT fail if it were NOT NULL.
#define LOFTRA_CONNECTION_COLUMNS_10_DECL LOFTRA_CONNECTION_COLUMNS_9_DECL ", package_version INTEGER DEFAULT 0"
// Builds on the list above, so a change to an earlier list also changes the tables of the later
// steps: 27 columns and three more make 30. The number in the name is the step whose script
// creates the table, so kLevel11ConnectionScript uses this one for the table of level 12. That
// script copies only the 26 columns of level 9, which leaves major and minor at 0. The default of
// ssl_allow_untrust is 0 as well, and the script's UPDATE then sets it to 1 in the copied rows
// only; a connection inserted later without a value gets 0.
#define LOFTRA_CONNECTION_COLUMNS_11_DECL                                                                             \
    LOFTRA_CONNECTION_COLUMNS_10_DECL ", major INTEGER DEFAULT 0, minor INTEGER DEFAULT 0, "                          \
                                      "ssl_allow_untrust INTEGER DEFAULT 0"
// Three more columns make 33. kLevel12ConnectionScript copies the 30 columns of
// LOFTRA_CONNECTION_COLUMNS_11 into this table, so user_uid, user_gid and user_is_admin start at 0
// in every copied row. A 0 in user_uid or user_gid may thus mean that nothing was recorded yet,
// and cannot be told apart from a stored 0 by the value alone.
#define LOFTRA_CONNECTION_COLUMNS_12_DECL                                                                             \
    LOFTRA_CONNECTION_COLUMNS_11_DECL ", user_uid INTEGER DEFAULT 0, user_gid INTEGER DEFAULT 0, "                    \
                                      "user_is_admin INTEGER DEFAULT 0"
// The bare names of the same 26 columns, without types or defaults, for the copying statements.
// The scripts put the list on both sides of INSERT ... SELECT, so each value goes to the column of
// its own name even if the two tables order their columns differently. It has to agree with
// LOFTRA_CONNECTION_COLUMNS_9_DECL: a column declared there but left out here loses its old values
// and falls back to its default, with no error. A name that the old table lacks makes the INSERT
// fail. Copying id keeps the connections' numbers instead of letting autoincrement hand out new
// ones.
#define LOFTRA_CONNECTION_COLUMNS_9                                                                                   \
    "id, conn_mode, server_name, server_ip, server_port, linkw_mode, username, hb_id, session, protocol_version, "   \
    "computer_name, use_ssl, use_proxy, use_system_proxy, proxy_ip, proxy_port, proxy_username, proxy_password, "    \
    "proxy_domain, proxy_host, use_tunnel, tunnel_ip, tunnel_port, linked, status, error"
// The 30 names of the level-12 table, in which step 12 carries over package_version and
// ssl_allow_untrust with the values they have by then. Its source must already have the layout
// that step 11 creates: on the 27-column table of step 10 the SELECT would fail, since major,
// minor and ssl_allow_untrust do not exist there. There is no matching list for 10, because step
// 11 copies with the list of 9 and so leaves package_version out.
#define LOFTRA_CONNECTION_COLUMNS_11 LOFTRA_CONNECTION_COLUMNS_9 ", package_version, major, minor, ssl_allow_untrust"

// The connection table of level 11 (step 10).
inline constexpr char kLevel10ConnectionScript[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE connection_table RENAME TO connection_table_old;"
    "CREATE TABLE IF NOT EXISTS connection_table (" LOFTRA_CONNECTION_COLUMNS_10_DECL ");"
    "INSERT INTO connection_table (" LOFTRA_CONNECTION_COLUMNS_9 ") SELECT " LOFTRA_CONNECTION_COLUMNS_9
    " FROM connection_table_old;"
    "DROP TABLE IF EXISTS connection_table_old;"
    "END TRANSACTION;";

// The connection table of level 12 (step 11): package_version starts again
// at 0, and every connection takes a certificate it does not trust until
// the pin of its next log-in.
inline constexpr char kLevel11ConnectionScript[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE connection_table RENAME TO connection_table_old;"
    "CREATE TABLE IF NOT EXISTS connection_table (" LOFTRA_CONNECTION_COLUMNS_11_DECL ");"
    "INSERT INTO connection_table (" LOFTRA_CONNECTION_COLUMNS_9 ") SELECT " LOFTRA_CONNECTION_COLUMNS_9
    " FROM connection_table_old;"
    "UPDATE connection_table set ssl_allow_untrust = 1;"
    "DROP TABLE IF EXISTS connection_table_old;"
    "END TRANSACTION;";

// The connection table of level 13 (step 12).
inline constexpr char kLevel12ConnectionScript[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE connection_table RENAME TO connection_table_old;"
    "CREATE TABLE IF NOT EXISTS connection_table (" LOFTRA_CONNECTION_COLUMNS_12_DECL ");"
    "INSERT INTO connection_table (" LOFTRA_CONNECTION_COLUMNS_11 ") SELECT " LOFTRA_CONNECTION_COLUMNS_11
    " FROM connection_table_old;"
    "DROP TABLE IF EXISTS connection_table_old;"
    "END TRANSACTION;";

// The session table of level 12 (step 11).
inline constexpr char kLevel11SessionScript[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE session_table RENAME TO session_table_old;"
    "CREATE TABLE IF NOT EXISTS session_table ( id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0, "
    "share_name TEXT COLLATE NOCASE DEFAULT '', attribute INTEGER DEFAULT 0, "
    "ctime DATATIME DEFAULT (strftime('%s','now')), view_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0, "
    "error INTEGER DEFAULT 0, share_version INTEGER DEFAULT 0, sync_folder TEXT DEFAULT '', "
    "perm_mode INTEGER DEFAULT 0 );"
    "INSERT INTO session_table (id, conn_id, share_name, attribute, ctime, view_id, status, error, sync_folder) "
    "SELECT id, conn_id, share_name, attribute, ctime, view_id, status, error, sync_folder FROM session_table_old;"
    "DROP TABLE IF EXISTS session_table_old;"
    "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);"
    "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);"
    "CREATE INDEX IF NOT EXISTS session_table_attr_idx on session_table(attribute);"
    "END TRANSACTION;";

// The version-8 event database (step 11): eventinfo copied into event_table
// with every path rooted at "/", then dropped.
inline constexpr char kEventVersion8Script[] =
    "PRAGMA journal_mode = WAL;PRAGMA synchronous = NORMAL;BEGIN;"
    "CREATE TABLE IF NOT EXISTS event_table ( id integer primary key, fileType integer NOT NULL, "
    "isExist integer NOT NULL, syncID NUMERIC NOT NULL, maxSyncID NUMERIC NOT NULL, fileSize NUMERIC NOT NULL, "
    "fileModTime NUMERIC NOT NULL, fileCheckSum text NOT NULL, path text unique NOT NULL, "
    "macHash text NOT NULL DEFAULT '', inode INTEGER NOT NULL DEFAULT 0, execBit INTEGER NOT NULL DEFAULT 0, "
    "unixUid INTEGER NOT NULL DEFAULT 0, unixGid INTEGER NOT NULL DEFAULT 0, unixMode INTEGER NOT NULL DEFAULT 0, "
    "unixHash TEXT NOT NULL DEFAULT '', aclAttribute TEXT NOT NULL DEFAULT '', aclHash TEXT NOT NULL DEFAULT '', "
    "sharePrivDisabled INTERGER NOT NULL DEFAULT 0, sharePrivDenyList TEXT NOT NULL DEFAULT '', "
    "sharePrivRoList TEXT NOT NULL DEFAULT '', sharePrivRwList TEXT NOT NULL DEFAULT '', "
    "sharePrivHash TEXT NOT NULL DEFAULT '' );"
    "CREATE INDEX IF NOT EXISTS event_table_syncID_idx on event_table(syncID);"
    "CREATE INDEX IF NOT EXISTS event_table_maxSyncID_idx on event_table(maxSyncID);"
    "CREATE INDEX IF NOT EXISTS event_table_path_idx on event_table(path);"
    "CREATE INDEX IF NOT EXISTS event_table_fileCheckSum_idx on event_table(fileCheckSum);"
    "CREATE INDEX IF NOT EXISTS event_table_macHash_idx on event_table(macHash);"
    "CREATE INDEX IF NOT EXISTS event_table_isExist_idx on event_table(isExist);"
    "CREATE INDEX IF NOT EXISTS event_table_inode_idx on event_table(inode);"
    "INSERT INTO event_table (id, fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, fileCheckSum, path, "
    "macHash, inode, execBit) SELECT id, ifnull(fileType,0), ifnull(isExist,0), ifnull(syncID,0), "
    "ifnull(maxSyncID,0), ifnull(fileSize,0), ifnull(fileModTime,0), ifnull(fileCheckSum,''), '/'||ifnull(path,''), "
    "ifnull(macHash,''), ifnull(inode,0), ifnull(execBit,0) FROM eventinfo;"
    "CREATE TRIGGER IF NOT EXISTS event_table_delete_trigger AFTER DELETE ON event_table BEGIN "
    "UPDATE config_table SET value = '' WHERE rowid = remove_signature(OLD.id); END;"
    "INSERT or REPLACE into config_table VALUES ('version', 8);"
    "DROP TABLE IF EXISTS eventinfo;"
    "COMMIT;";

// Even modification times, for a session on a FAT volume (step 11).
inline constexpr char kEventEvenMtimeScript[] =
    "BEGIN;UPDATE event_table SET fileModTime = (fileModTime & (~1));COMMIT;";

// The version-2 filter database (step 11).
#define LOFTRA_FILTER_LIST_TABLE(name)                                                                                \
    "CREATE TABLE IF NOT EXISTS " name " ( sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, "                     \
    "filter_type INTEGER NOT NULL, filter_desc TEXT NOT NULL, "                                                       \
    "primary key (sess_id, filter_type, filter_desc) ON CONFLICT IGNORE );"
// The argument must be a string literal, as it is joined with the text around it: "filter_table"
// gives the index filter_table_sess_id_idx on filter_table(sess_id). Index names are shared by the
// whole database in SQLite, so the table name in front is needed; with equal names, IF NOT EXISTS
// would silently skip the index of the second table. The primary key of these tables begins with
// sess_id and cannot serve a search by filter_type or filter_desc alone, which is what the other
// two indexes add. The table must be created before this text runs.
#define LOFTRA_FILTER_INDEXES(name)                                                                                   \
    "CREATE INDEX IF NOT EXISTS " name "_sess_id_idx on " name "(sess_id);"                                           \
    "CREATE INDEX IF NOT EXISTS " name "_type_idx on " name "(filter_type);"                                          \
    "CREATE INDEX IF NOT EXISTS " name "_desc_idx on " name "(filter_desc);"
inline constexpr char kFilterVersion2Script[] =
    "PRAGMA journal_mode = WAL;PRAGMA synchronous = NORMAL;BEGIN;"
    "CREATE TABLE IF NOT EXISTS config_table ( key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL );"
    LOFTRA_FILTER_LIST_TABLE("white_list_table") LOFTRA_FILTER_LIST_TABLE("filter_table")
    LOFTRA_FILTER_LIST_TABLE("filter_range_table")
    "CREATE TABLE IF NOT EXISTS filter_resume_table ( id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type INTEGER NOT NULL, filter_desc TEXT NOT NULL );"
    "CREATE TABLE IF NOT EXISTS filtered_local_event_table ( sess_id INTEGER NOT NULL, file_type INTEGER NOT NULL, "
    "is_exist INTEGER NOT NULL, path TEXT NOT NULL, sync_id NUMERIC NOT NULL, file_size NUMERIC NOT NULL, "
    "file_mod_time NUMERIC NOT NULL, file_checksum TEXT NOT NULL, base_name TEXT NOT NULL, "
    "win_hash TEXT DEFAULT NULL, mac_hash TEXT DEFAULT NULL, linux_hash TEXT DEFAULT NULL, "
    "vant_hash TEXT DEFAULT NULL, inode INTEGER, filtered_type NUMERIC NOT NULL, primary key (sess_id, path) );"
    LOFTRA_FILTER_INDEXES("white_list_table") LOFTRA_FILTER_INDEXES("filter_table")
    LOFTRA_FILTER_INDEXES("filter_range_table")
    "CREATE INDEX IF NOT EXISTS filter_resume_table_sess_id_idx on filter_resume_table(sess_id);"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_sess_id_idx on filtered_local_event_table(sess_id);"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_path_idx on filtered_local_event_table(path);"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_filtered_type_idx on "
    "filtered_local_event_table(filtered_type);"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_file_size_idx on filtered_local_event_table(file_size);"
    "CREATE INDEX IF NOT EXISTS filtered_local_event_table_base_name_idx on filtered_local_event_table(base_name);"
    "INSERT or IGNORE into config_table values ('version', 2);"
    "COMMIT;";

// The history database's stamp of level 14 (step 13).
inline constexpr char kHistoryLevel14Script[] =
    "BEGIN TRANSACTION;INSERT OR IGNORE INTO config_table (key, value) VALUES ('update_cnt', '0');"
    "INSERT OR REPLACE INTO config_table VALUES ('release_version', 14);END TRANSACTION;";

}  // namespace legacyscripts

#endif  // LOFTRA_LEGACY_SCRIPTS_H
