// The settings database of the desktop programs: one SQLite file
// ("sys.sqlite" in the data folder's db folder) with the linked servers
// (connection_table), the backup tasks (session_table), the server views each
// connection may use (server_view_table) and key/value settings
// (system_table, schema level "release_version" 21).
//
// SystemDB has static members only: one process-wide connection, opened by
// initialize and closed by destroy, and one process-wide mutex that every
// operation holds while it touches the file. Every value reaches SQLite as a
// bound parameter. Writes of more than one statement run in one transaction,
// so a failure leaves the file as it was. Between processes SQLite's file
// locks apply; a statement waits up to five minutes for another program's
// lock before it fails.
//
// The file holds scrambled passwords and login sessions: it is kept 0600 and
// its "db" folder 0700. No operation logs a password or a login session.
//
// Results: 0 on success, -1 on failure (logged under "system_db_debug"),
// unless an operation says otherwise.
//
// Thread safety: every operation may be called from any thread, except
// initialize and destroy, which run while no other thread uses the database
// (program start and end). The row readers GetConnectionEntry and
// GetSessionInfo run inside the caller's hold of the lock.
#ifndef LOFTRA_SYSTEMDB_H
#define LOFTRA_SYSTEMDB_H

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "ConnectionInfo.h"
#include "ustring.h"

struct sqlite3;
struct sqlite3_stmt;

// Session options stored as integers; their meanings belong to the programs
// that set them.
enum PERM_MODE : int32_t { PERM_MODE_DEFAULT = 2 };  // what new sessions get
enum SyncDirection : int32_t {
    SYNC_DIRECTION_TWO_WAY = 0,
    SYNC_DIRECTION_ONE_WAY_UPLOAD = 1,
    SYNC_DIRECTION_ONE_WAY_DOWNLOAD = 2,
};
enum UserConfig : int32_t { USER_CONFIG_STRICT = 0, USER_CONFIG_LOOSE = 1 };

// One linked server: one full row of connection_table. The account password
// of conn_info is never stored; a row read back has it empty.
struct ConnectionEntry {
    ConnectionInfo conn_info;
    ProxyInfo proxy_info;
    TunnelInfo tunnel_info;  // default: tunnel off, no address, port 0
};

// One backup task: one row of session_table. Paths are held without their
// trailing "/" (the file stores them with one); the root folder is "/".
struct SessionInfo {
    uint64_t id = 0;
    ustring share_name;
    ustring remote_path;  // folder inside the share; "/" for the share itself
    uint64_t view_id = 0;
    uint64_t node_id = 0;
    int32_t aux = 0;  // belongs to callers; copied with the record, never stored
    int32_t share_version = 0;
    ustring sync_folder;  // the local folder
    uint64_t conn_id = 0;
    PERM_MODE perm_mode = PERM_MODE_DEFAULT;
    bool is_read_only = false;
    bool is_daemon_enable = true;
    SyncDirection sync_direction = SYNC_DIRECTION_TWO_WAY;
    bool ignore_local_remove = false;
    ustring conflict_policy = "compare_mtime";
    bool rename_conflict = true;
    bool is_mounted = true;
    bool is_encryption = false;
    UserConfig attribute_check_strength = USER_CONFIG_STRICT;
};

// One row of server_view_table: a shared folder a connection may back up into.
struct ServerView {
    uint64_t view_id = 0;
    uint64_t node_id = 0;
    uint64_t conn_id = 0;
    std::string name;
    int privilege = 0;  // 0 none, 1 read-only, 2 read-write
    int share_version = 0;
    bool share_priv_disabled = false;
    bool is_encryption = false;
    bool is_mount = true;
};

// The server package version of a connection (columns major, minor,
// package_version).
typedef ConnectionInfo::VersionInfo VersionInfo;

// Answer of getPathInfoByPath: the enabled session holding a local path.
struct PathInfo {
    ConnectionEntry conn_entry;
    uint64_t view_id = 0;
    ustring remote_path;    // as stored, with its trailing "/"
    ustring relative_path;  // the rest of the path after the session's folder
};

// The general options of the desktop programs. getGeneralOptions overwrites
// only the fields whose keys are stored, so callers fill in their defaults.
struct GeneralOptions {
    bool enable_desktop_notification = false;
    bool enable_iconoverlay = false;
    bool enable_filtered_iconoverlay = false;
    bool enable_context_menu = false;
    bool enable_startup = false;
    bool use_black_white_icon = false;
    bool show_tutorial = false;
    int sync_mode = 0;
    ustring open_folder;
};

class SystemDB {
public:
    SystemDB();
    ~SystemDB();
    SystemDB(const SystemDB&) = delete;
    SystemDB& operator=(const SystemDB&) = delete;

    // ---- schema and access ---------------------------------------------
    // Opens (creating when missing) the file at path and makes sure its
    // tables exist; a no-op returning 0 while a database is open. The file
    // (and any journal beside it) is made 0600; its folder is made 0700 when
    // it is the data folder's "db" folder and ours, else left as it is with
    // a warning. A missing folder fails.
    static int initialize(const ustring& path);
    static void destroy();

    // ---- connections ---------------------------------------------------
    // Inserts a new row (every call adds one) and sets info.conn_id to it.
    static int setConnectionEntry(ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel);
    // Rewrites every row whose hb_id is info.hb_id (not username, linked,
    // status, error or the account ids) and sets info.conn_id to the first;
    // -1 when no row has that hb_id.
    static int updateConnectionEntry(ConnectionInfo& info, const ProxyInfo& proxy, const TunnelInfo& tunnel);
    static int setConnectionStatus(uint64_t id, int status);
    static int setConnectionErr(uint64_t id, int error);
    static int setLinkByConnection(uint64_t id, int linked);
    static int setSSLEnableByConnID(uint64_t id, bool use_ssl);
    static int updateUserInfo(uint64_t id, unsigned uid, unsigned gid, bool is_admin);
    // The system key computer_name and the connection row's column, together.
    static int setComputername(const ustring& name, uint64_t id);
    // The row only: the caller removes the sessions and server views.
    static int deleteConnection(uint64_t id);
    // Row reader over the shared connection select list; always 0.
    static int GetConnectionEntry(sqlite3_stmt* stmt, ConnectionEntry& entry);
    // -1 when the id has no row (the record untouched).
    static int getConnectionEntryByConnID(uint64_t id, ConnectionEntry& entry);
    static int getConnectionInfoById(uint64_t id, ConnectionInfo& info);
    static int getConnectionInfoByHBID(const ustring& hb_id, ConnectionInfo& info);
    // The list is emptied first; rows read before a failure stay in it.
    static int getLinkedConnectionEntryList(std::list<ConnectionEntry>& list);
    static int getConnectionEntryList(std::list<ConnectionEntry>& list);
    static int getConnectionStatusAndErr(uint64_t id, int& status, int& error);
    static int getConnectionErr(uint64_t id, int& error);
    // The system key "linked", 0 when absent.
    static int checkLinked(int& linked);
    // "(error <> c1 AND error <> c2 AND 1)"; touches no database.
    static std::string connectionErrConditiontoSQL(const std::list<int>& codes);

    // ---- sessions --------------------------------------------------------
    // Inserts a new row and sets info.id to it.
    static int addNewSessionInfo(SessionInfo& info);
    // Updates the row of the record's connection, view and remote folder and
    // sets info.id to it; -1 when there is none.
    static int updateSessionInfo(SessionInfo& info);
    static int setSessionStatus(uint64_t id, int status);
    static int setSessionErr(uint64_t id, int error);
    static int setReadOnlyBySession(uint64_t id);
    static int setReadWriteBySession(uint64_t id);
    static void resetSessionPermission();
    static int setDisableBySession(uint64_t id, int error, int status);
    // What the engine's taking of a session changes and nothing else (the
    // share monitor may have stored the share's new name or read-only mark
    // meanwhile): is_daemon_enable 1 and the local folder. -1 when no row
    // has the id.
    static int setDaemonEnableBySession(uint64_t id, const ustring& sync_folder);
    static int setPermSyncModeBySession(uint64_t id, PERM_MODE mode);
    static int setSyncDirectionBySession(uint64_t id, SyncDirection direction);
    static int setAttributeCheckStrengthBySession(uint64_t id, UserConfig strength);
    static int updateSessionEncStatus(uint64_t id, bool encryption, bool mounted);
    static int resetSession(uint64_t id);
    static int deleteSession(uint64_t id);
    static int disableAllSession();  // deletes every session row
    // Row reader over the shared session select list; always 0.
    static int GetSessionInfo(sqlite3_stmt* stmt, SessionInfo& info);
    static int getSessionListByConnectionID(std::list<SessionInfo>& list, uint64_t conn_id);
    static int getUsedSession(std::list<SessionInfo>& list);
    // conn_id 0: every connection.
    static int getEnabledSession(std::list<SessionInfo>& list, uint64_t conn_id);
    // 0 also when the id has no row (the record untouched).
    static int getSessionInfoBySessionID(uint64_t id, SessionInfo& info);
    // 1 found, 0 not found, -1 failure.
    static int getSessionInfoByLocalFolder(const ustring& folder, SessionInfo& info);
    static int getSyncFolder(const ustring& share_name, ustring& folder);
    static int getSessionStatusAndErr(uint64_t id, int& status, int& error);
    static int getSessionStatusAndErr(uint64_t id, int& status, int& error, int& conn_status, int& conn_error);
    static int getSessionErr(uint64_t id, int& error);
    static int getPermSyncModeBySession(uint64_t id, PERM_MODE& mode);
    // The largest session id; 0 for an empty table or a failure.
    static uint64_t getMaxSessionId();
    // Whether a session of the connection and view has a remote folder that
    // holds path or lies inside it (whole components, exact bytes).
    static int isRemotePathConflict(uint64_t conn_id, uint64_t view_id, const ustring& path, bool& conflict);
    // The same for local folders, among the sessions not in excluded; where
    // the volume holding them is case-blind, letter case is ignored.
    static int isSyncFolderConflict(const ustring& folder, bool& conflict, const std::list<uint64_t>& excluded);
    // "(id <> i1 AND id <> i2 AND 1)"; touches no database.
    static std::string sessionFiltertoSQL(const std::list<uint64_t>& ids);

    // ---- system settings -------------------------------------------------
    static int setGeneralOptions(const GeneralOptions& options);
    static int getGeneralOptions(GeneralOptions& options);
    static int setUserProxyInfo(const ProxyInfo& proxy);
    static int getUserProxyInfo(ProxyInfo& proxy);
    static int setLanguageOptions(const ustring& code);
    // One row of system_table as text: `stored` false (value emptied) when
    // the key has no row.
    static int getSystemValue(const ustring& key, ustring& value, bool& stored);
    static int setTargetClientVersion(long version);
    static int getTargetClientVersion(long& version);
    static int setLastUpdateQueryTime(const ustring& time);
    static int getLastUpdateQueryTime(ustring& time);
    static int setBackupRemotePath(const ustring& path);
    static int getBackupRemotePath(ustring& path);
    // Sets the key and the column of every session.
    static int setIgnoreLocalRemove(bool value);
    // True when absent, on failure, or stored as 1.
    static bool getIgnoreLocalRemove();
    static int cleanIgnoreLocalRemove();
    // Sets both keys and the columns of every session.
    static int setConflictPolicy(const ustring& policy, bool rename);
    static int getConflictPolicy(ustring& policy, bool& rename);
    static int setWinRestartedExplorer(bool value);
    static int getWinRestartedExplorer(bool& value, bool default_value);
    // Deletes every connection, every session and every key but
    // release_version; the server views stay.
    static int clearSystemDB();

    // ---- server views and package versions -----------------------------
    // Replaces the connection's views by the list (each stored with conn_id);
    // an empty list is refused with -1 and the stored views stay.
    static int setServerViewList(uint64_t conn_id, const std::list<ServerView>& views);
    static int getServerViewList(uint64_t conn_id, std::list<ServerView>& views);
    static int removeServerViewList(uint64_t conn_id);
    // Build numbers of every connection, ascending.
    static int getPackageVersionList(std::list<long>& versions);
    static int getPackageVersion(uint64_t conn_id, VersionInfo& version);
    static int setPackageVersion(uint64_t conn_id, const VersionInfo& version);
    // The enabled session whose folder holds path (a path inside it, not the
    // folder itself) and its connection; -1 when there is none.
    static int getPathInfoByPath(const ustring& path, PathInfo& info);
    // Share name and local folder of a session; 0 with both untouched when
    // the id has no row.
    static int getFolderInfoByRowID(uint64_t id, ustring& share_name, ustring& folder);

private:
    friend class SystemDBAccess;
    static sqlite3* m_db;
    static std::string m_system_db_path;
    static std::mutex m_dbMutex;
};

// One row of system_table as text, read from the file at `path` through a
// read-only connection of its own: nothing is created or written (no file,
// folder, table or journal), and the process-wide connection need not be
// open. 0 with `stored` true and `value` set when the key has a row, 0 with
// `stored` false and `value` emptied when it has none, -1 (logged, `value`
// emptied) when the file cannot be opened or read, a missing file included.
// Safe from any thread.
int ReadSystemValue(const ustring& path, const ustring& key, ustring& value, bool& stored);

#endif  // LOFTRA_SYSTEMDB_H
