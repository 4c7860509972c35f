// SQL texts of the engine's databases that more than one program creates.
// The engine builds its schema scripts from them, and the desktop programs
// use the same texts when they make or reset a part of an engine database,
// so both sides always create the same objects.
//
// Every text is one or more complete statements, each ending with ';', and
// creates only what is missing (IF NOT EXISTS).
#ifndef LOFTRA_ENGINE_SCHEMA_H
#define LOFTRA_ENGINE_SCHEMA_H

namespace engineschema {

// A session's event table (event-db.sqlite): one row per file the session
// knows, local and server view side by side.
inline constexpr char kEventTable[] =
    "CREATE TABLE IF NOT EXISTS event_table ("
    "id integer primary key, "
    "fileType integer NOT NULL, "
    "isExist integer NOT NULL, "
    "syncID NUMERIC NOT NULL, "
    "maxSyncID NUMERIC NOT NULL, "
    "fileSize NUMERIC NOT NULL, "
    "fileModTime NUMERIC NOT NULL, "
    "localFileModTime NUMERIC NOT NULL, "
    "fileCheckSum text NOT NULL, "
    "path text unique NOT NULL, "
    "macHash text NOT NULL DEFAULT '', "
    "inode INTEGER NOT NULL DEFAULT 0, "
    "execBit INTEGER NOT NULL DEFAULT 0, "
    "serverExecBit INTEGER NOT NULL DEFAULT 0, "
    "unixUid INTEGER NOT NULL DEFAULT 0, "
    "unixGid INTEGER NOT NULL DEFAULT 0, "
    "unixMode INTEGER NOT NULL DEFAULT 0, "
    "unixHash TEXT NOT NULL DEFAULT '', "
    "serverUnixUid INTEGER NOT NULL DEFAULT 0, "
    "serverUnixGid INTEGER NOT NULL DEFAULT 0, "
    "serverUnixMode INTEGER NOT NULL DEFAULT 0, "
    "aclAttribute TEXT NOT NULL DEFAULT '', "
    "serverAclAttribute TEXT NOT NULL DEFAULT '', "
    "aclHash TEXT NOT NULL DEFAULT '', "
    "serverAclHash TEXT NOT NULL DEFAULT '', "
    "sharePrivDisabled INTEGER NOT NULL DEFAULT 0, "
    "sharePrivDenyList TEXT NOT NULL DEFAULT '', "
    "sharePrivRoList TEXT NOT NULL DEFAULT '', "
    "sharePrivRwList TEXT NOT NULL DEFAULT '', "
    "sharePrivHash TEXT NOT NULL DEFAULT '', "
    "serverSharePrivDisabled INTEGER NOT NULL DEFAULT 0, "
    "serverSharePrivDenyList TEXT NOT NULL DEFAULT '', "
    "serverSharePrivRoList TEXT NOT NULL DEFAULT '', "
    "serverSharePrivRwList TEXT NOT NULL DEFAULT '', "
    "serverSharePrivHash TEXT NOT NULL DEFAULT '', "
    "localMtimeNs INTEGER NOT NULL DEFAULT 0);";

// The event table's indexes of the first schema version.
inline constexpr char kEventTableIndexes[] =
    "CREATE INDEX IF NOT EXISTS event_table_syncID_idx ON event_table(syncID);"
    "CREATE INDEX IF NOT EXISTS event_table_maxSyncID_idx ON event_table(maxSyncID);"
    "CREATE INDEX IF NOT EXISTS event_table_path_idx ON event_table(path);"
    "CREATE INDEX IF NOT EXISTS event_table_fileCheckSum_idx ON event_table(fileCheckSum);"
    "CREATE INDEX IF NOT EXISTS event_table_macHash_idx ON event_table(macHash);"
    "CREATE INDEX IF NOT EXISTS event_table_isExist_idx ON event_table(isExist);";

// The inode index came later; the engine's script creates it after the other
// tables' indexes, so existing files keep their order of objects.
inline constexpr char kEventTableInodeIndex[] =
    "CREATE INDEX IF NOT EXISTS event_table_inode_idx ON event_table(inode);";

// Removes a deleted row's signature file. remove_signature is registered by
// the engine on its own connections; other programs only create the trigger,
// which never fires on their connections as long as they delete no rows.
inline constexpr char kEventTableDeleteTrigger[] =
    "CREATE TRIGGER IF NOT EXISTS event_table_delete_trigger AFTER DELETE ON event_table "
    "BEGIN UPDATE config_table SET value = '' WHERE rowid = remove_signature(OLD.id); END;";

// A session's recycle bin (event-db.sqlite): one row per entry moved into the
// session's recycle folder, found again by its checksum.
inline constexpr char kRecycleBinTable[] =
    "CREATE TABLE IF NOT EXISTS recycle_bin_table ("
    "id integer primary key, "
    "path text unique NOT NULL, "
    "relPath text NOT NULL DEFAULT '', "
    "fileSize NUMERIC NOT NULL, "
    "fileCheckSum text NOT NULL, "
    "macHash text default NULL, "
    "time NUMERIC NOT NULL);";

inline constexpr char kRecycleBinIndexes[] =
    "CREATE INDEX IF NOT EXISTS recycle_bin_table_fileCheckSum_idx ON recycle_bin_table(fileCheckSum);"
    "CREATE INDEX IF NOT EXISTS recycle_bin_table_macHash_idx ON recycle_bin_table(macHash);"
    "CREATE INDEX IF NOT EXISTS recycle_bin_table_time_idx ON recycle_bin_table(time);";

// A session's pending three-way-merge scans, one row per folder.
inline constexpr char kScanPathTable[] =
    "CREATE TABLE IF NOT EXISTS scan_path_table ("
    "id INTEGER PRIMARY KEY, "
    "path TEXT UNIQUE NOT NULL, "
    "ref_cnt INTEGER DEFAULT 0);";

// The filter database's tables and indexes (filter.sqlite); the creator then
// seeds its own 'version' row, which nobody reads.
inline constexpr char kFilterTables[] =
    "CREATE TABLE IF NOT EXISTS config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
    "CREATE TABLE IF NOT EXISTS white_list_table (sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type "
    "INTEGER NOT NULL, filter_desc TEXT NOT NULL, PRIMARY KEY (sess_id, filter_type, filter_desc) ON CONFLICT "
    "IGNORE);"
    "CREATE TABLE IF NOT EXISTS filter_table (sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type "
    "INTEGER NOT NULL, filter_desc TEXT NOT NULL, PRIMARY KEY (sess_id, filter_type, filter_desc) ON CONFLICT "
    "IGNORE);"
    "CREATE TABLE IF NOT EXISTS filter_range_table (sess_id INTEGER NOT NULL, sync_id INTEGER NOT NULL, filter_type "
    "INTEGER NOT NULL, filter_desc TEXT NOT NULL, PRIMARY KEY (sess_id, filter_type, filter_desc) ON CONFLICT "
    "IGNORE);"
    "CREATE INDEX IF NOT EXISTS white_list_table_sess_id_idx ON white_list_table(sess_id);"
    "CREATE INDEX IF NOT EXISTS white_list_table_type_idx ON white_list_table(filter_type);"
    "CREATE INDEX IF NOT EXISTS white_list_table_desc_idx ON white_list_table(filter_desc);"
    "CREATE INDEX IF NOT EXISTS filter_table_sess_id_idx ON filter_table(sess_id);"
    "CREATE INDEX IF NOT EXISTS filter_table_type_idx ON filter_table(filter_type);"
    "CREATE INDEX IF NOT EXISTS filter_table_desc_idx ON filter_table(filter_desc);"
    "CREATE INDEX IF NOT EXISTS filter_range_table_sess_id_idx ON filter_range_table(sess_id);"
    "CREATE INDEX IF NOT EXISTS filter_range_table_type_idx ON filter_range_table(filter_type);"
    "CREATE INDEX IF NOT EXISTS filter_range_table_desc_idx ON filter_range_table(filter_desc);";

}  // namespace engineschema

#endif  // LOFTRA_ENGINE_SCHEMA_H
