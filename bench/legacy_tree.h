// Shared by the old-tree upgrade benchmarks: the schemas of an old
// release's settings database and event database, as the tests' fixtures
// hold them. Header-only.
#pragma once

#include <string>

namespace legacy_tree {

// The settings database of a tree at release `level`, with one connection
// of protocol `protocol` and the proxy and SSL settings of the time.
inline std::string SettingsSql(int level, int protocol)
{
    return "CREATE TABLE connection_table ( id INTEGER primary key autoincrement, conn_mode INTEGER, "
           "server_name TEXT, "
           "server_ip TEXT, server_port INTEGER, linkw_mode TEXT, username TEXT COLLATE NOCASE, hb_id TEXT, "
           "session TEXT NOT NULL DEFAULT '' , protocol_version INTEGER, linked INTEGER, use_tunnel INTEGER, "
           "tunnel_ip TEXT, tunnel_port INTEGER );"
           "CREATE TABLE session_table ( id INTEGER primary key autoincrement, conn_id INTEGER, share_name TEXT COLLATE "
           "NOCASE, session TEXT, attribute INTEGER, ctime DATATIME DEFAULT (strftime('%s','now')), view_id INTEGER, "
           "status INTEGER, error INTEGER, sync_folder TEXT, computer_name TEXT );"
           "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
           "INSERT INTO connection_table (id, server_name, session, protocol_version) VALUES (1, 'nas', 'tok', " +
           std::to_string(protocol) +
           ");"
           "INSERT INTO system_table VALUES ('release_version', " +
           std::to_string(level) +
           "), ('use_proxy', 1), ('proxy_ip', 'proxy.lan'), ('proxy_pass', 'secret'), ('enable_ssl', 1), "
           "('computer_name', 'pc');";
}

// An event database of schema `version`, before any row.
inline std::string EventSql(int version)
{
    return "CREATE TABLE config_table (key TEXT PRIMARY KEY, value TEXT);"
           "INSERT INTO config_table VALUES ('version', " +
           std::to_string(version) +
           ");"
           "CREATE TABLE eventinfo ( id integer primary key, fileType integer NOT NULL, isExist integer NOT NULL, "
           "syncID NUMERIC NOT NULL, pDirID NUMERIC default NULL, fileSize NUMERIC NOT NULL, fileModTime NUMERIC NOT "
           "NULL, fileCheckSum text NOT NULL, baseName text NOT NULL, path text unique NOT NULL, filePrivilege text "
           "default NULL, updateClient text NOT NULL, signPath text default NULL, macHash text default NULL, windowsHash "
           "text default NULL, linuxHash text default NULL, vantHash text default NULL, inode INTEGER );"
           "CREATE INDEX eventinfo_syncID_idx on eventinfo(syncID);"
           "CREATE INDEX eventinfo_baseName_idx on eventinfo(baseName);"
           "CREATE INDEX eventinfo_path_idx on eventinfo(path);"
           "CREATE INDEX eventinfo_updateClient_idx on eventinfo(updateClient);"
           "CREATE INDEX eventinfo_fileCheckSum_idx on eventinfo(fileCheckSum);"
           "CREATE INDEX eventinfo_macHash_idx on eventinfo(macHash);"
           "CREATE INDEX eventinfo_isExist_idx on eventinfo(isExist);";
}

}  // namespace legacy_tree
