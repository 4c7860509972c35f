// The legacy upgrade object: its roots, the operations its level steps
// share, and the steps of levels 5 to 9.
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ClientUpdater.h"
#include "DBIntegrityCheck.h"
#include "DatabaseFiles.h"
#include "FileOp.h"
#include "Logger.h"

#define UI_MGR_DEBUG "ui_mgr_debug"

namespace {

// The home folder: HOME, or the password database's entry when HOME is
// unset. An empty result is refused by the caller.
std::string HomeFolder()
{
    if (const char* home = getenv("HOME"))
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return "";
    return found->pw_dir;
}

// A database file that is there (a link is not followed into a missing
// target). Opens below never create one.
bool IsDatabaseFile(const ustring& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenExisting(const ustring& path, sqlite3** db)
{
    return sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE, nullptr);
}

// The level-6 settings database (step 5).
const char kLevel6Script[] =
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
const char kEventVersion7Script[] =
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
const char kLevel9Script[] =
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

// A script and then "ANALYZE; VACUUM;", each failure under its own message.
int ExecScriptAndCompact(sqlite3* db, const char* script, const char* step)
{
    int rc = sqlite3_exec(db, script, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "%s: failed: %s (%d)", step, sqlite3_errmsg(db), rc);
        return -1;
    }
    rc = sqlite3_exec(db, "ANALYZE; VACUUM;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "%s: sqlite3_exec: %s (%d)", step, sqlite3_errmsg(db), rc);
        return -1;
    }
    return 0;
}

// The session folders of `sessions` that hold an event database; a folder
// without one is left out with a note, as the release-level steps do.
int SessionEventDBs(const ustring& sessions, std::vector<ustring>& eventDBs)
{
    std::list<ustring> names;
    if (GetSubDirList(sessions, names) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to GetSubDirList at [%s].", sessions.c_str());
        return -1;
    }
    for (const ustring& name : names) {
        const ustring eventDB = sessions + "/" + name + "/db/event-db.sqlite";
        if (!IsDatabaseFile(eventDB)) {
            LF_INFO(UI_MGR_DEBUG, "No event db at [%s]: session folder skipped.", eventDB.c_str());
            continue;
        }
        eventDBs.push_back(eventDB);
    }
    return 0;
}

}  // namespace

int GetSubDirList(const ustring& folder, std::list<ustring>& names)
{
    if (folder.empty())
        return -1;
    FILE_INFO info;
    if (FSStat(folder, info, false) != 0 || !info.isExist || info.type != FS_TYPE_DIR) {
        LF_DEBUG(UI_MGR_DEBUG, "TraverseDir: '%s' is not directory, stop here", folder.c_str());
        return 0;
    }
    DIR_HANDLE dir;
    if (FSOpenDir(folder, 0, dir) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to opendir [%s]", folder.c_str());
        return -1;
    }
    DIR_ENTRY entry;
    int read = 0;
    while ((read = FSReadDir(dir, entry)) == 1) {
        const std::string name = entry.name.c_str();
        if (name == "." || name == ".." || entry.type != FS_TYPE_DIR)
            continue;
        LF_DEBUG(UI_MGR_DEBUG, "got a dir named = [%s]", name.c_str());
        names.push_back(entry.name);
    }
    FSCloseDir(dir);
    // A session the listing did not reach would silently keep its old form.
    if (read < 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to read dir [%s]", folder.c_str());
        return -1;
    }
    return 0;
}

ClientUpdater::ClientUpdater()
{
    SetRoots(HomeFolder());
}

ClientUpdater::ClientUpdater(const std::string& home)
{
    SetRoots(home);
}

void ClientUpdater::SetRoots(const std::string& home)
{
    // Nothing may run under "/.Loftra".
    if (home.empty()) {
        LF_ERROR(UI_MGR_DEBUG, "No home folder (HOME is empty, or no password entry names one): the old data tree "
                               "is not looked for");
        return;
    }
    m_oldLayoutRoot = ustring(home.c_str()) + "/.Loftra";
    m_currentRoot = m_oldLayoutRoot;
    m_v2v3WorkingPath = m_currentRoot + "/UpdaterV2V3WorkingDirectory";
    m_v4WorkingPath = m_currentRoot + "/UpdaterV4WorkingDirectory";
    m_newRoot = m_currentRoot;
}

int ClientUpdater::UpdateClient()
{
    if (!HasRoots())
        return -1;
    const ustring systemDB = SystemDBPath();
    if (IsFileExist(systemDB, false))
        LF_WARNING(UI_MGR_DEBUG, "Old data tree found (%s): this release does not upgrade it; its settings and "
                                 "sessions are not carried over", systemDB.c_str());
    return 0;
}

int ClientUpdater::DBIntegrityCheck(const ustring& path)
{
    const DBIntegrity result = ::DBIntegrityCheck(path.c_str());
    if (result == DBIntegrity::kOk)
        return 0;
    LF_ERROR(UI_MGR_DEBUG, "Integrity check of db [%s]: %s.", path.c_str(), DBIntegrityName(result));
    return -1;
}

int ClientUpdater::StampVersion(const ustring& path, const char* statement, int value, const char* openWord,
                                const char* what)
{
    sqlite3* db = nullptr;
    int rc = OpenExisting(path, &db);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "%s: Open database: %s (%d)", openWord, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                 rc);
        sqlite3_close(db);
        return -1;
    }
    char* sql = sqlite3_mprintf(statement, value);
    int result = -1;
    if (!sql) {
        LF_ERROR(UI_MGR_DEBUG, "insert/replace sqlite3_mprintf failed.");
    } else if ((rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "update %s version failed: %s (%d)", what, sqlite3_errmsg(db), rc);
    } else {
        result = 0;
    }
    sqlite3_free(sql);
    if (sqlite3_close(db) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "update %s version failed: cannot close %s", what, path.c_str());
        result = -1;
    }
    return result;
}

int ClientUpdater::UpdateSysDBReleaseVer(const ustring& path, int level)
{
    return StampVersion(path, "insert or replace into system_table values ('release_version', %d)", level, "Loftra",
                        "system db");
}

int ClientUpdater::UpdateEventDBReleaseVer(const ustring& path, int version)
{
    return StampVersion(path, "insert or replace into config_table values ('version', %d)", version, "Loftra",
                        "file event db");
}

int ClientUpdater::UpdateFilterDBReleaseVer(const ustring& path, int version)
{
    return StampVersion(path, "insert or replace into config_table values ('version', %d)", version, "ClientUpdater",
                        "filter db");
}

int ClientUpdater::GetSessionSyncFolder(sqlite3* db, uint64_t id, ustring& folder)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT sync_folder FROM session_table WHERE id = ?;", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), rc);
        return -1;
    }
    int result = -1;
    rc = sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(id));
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_bind_int64: %s (%d)", sqlite3_errmsg(db), rc);
    } else if ((rc = sqlite3_step(st)) == SQLITE_DONE) {
        result = 0;
    } else if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        folder = text ? ustring(reinterpret_cast<const char*>(text)) : ustring("");
        result = 1;
    } else {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_step: %s (%d)", sqlite3_errmsg(db), rc);
    }
    sqlite3_finalize(st);
    return result;
}

int ClientUpdater::WorkingCopyEdit(const ustring& db, const char* suffix, const char* step,
                                   const std::function<int(sqlite3*)>& change)
{
    const ustring copy = db + suffix;
    const std::string source = db.c_str();
    const std::string working = copy.c_str();
    if (dbfiles::MakeWorkingCopy(source, working) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "%s: Fail to copy %s to %s", step, db.c_str(), copy.c_str());
        dbfiles::RemoveDatabase(working);
        return -1;
    }
    sqlite3* conn = nullptr;
    int result = -1;
    int rc = OpenExisting(copy, &conn);
    if (rc != SQLITE_OK)
        LF_ERROR(UI_MGR_DEBUG, "%s: Open database: %s (%d)", step, conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc),
                 rc);
    else
        result = change(conn);
    // A close that fails leaves the copy's last changes outside its file.
    if (sqlite3_close(conn) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "%s: cannot close %s", step, copy.c_str());
        result = -1;
    }
    if (result == 0 && dbfiles::ReplaceWithCopy(working, source) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "%s: Fail to rename %s to %s", step, copy.c_str(), db.c_str());
        result = -1;
    }
    if (result != 0)
        dbfiles::RemoveDatabase(working);
    return result;
}

int ClientUpdater::UpdaterV5_UpdateSysDB(const ustring& systemDB)
{
    return WorkingCopyEdit(systemDB, ".v5_backup", "UpdaterV5_UpdateSysDB", [](sqlite3* db) {
        return ExecScriptAndCompact(db, kLevel6Script, "UpdaterV5_UpdateSysDB");
    });
}

int ClientUpdater::UpdateEnableIconOverlayKey(const ustring& systemDB)
{
    return WorkingCopyEdit(systemDB, ".v6_backup", "UpdaterV7_UpdateEnableIconOverlayKey", [](sqlite3* db) {
        const int rc = sqlite3_exec(db, "INSERT or IGNORE INTO system_table VALUES ('enable_iconoverlay', 1); ",
                                    nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV7_UpdateEnableIconOverlayKey: failed: %s (%d)", sqlite3_errmsg(db), rc);
            return -1;
        }
        return 0;
    });
}

int ClientUpdater::UpdaterV8_UpdateEventDBMaxSyncID(const ustring& eventDB)
{
    sqlite3* db = nullptr;
    int rc = OpenExisting(eventDB, &db);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "Loftra: Open database: %s (%d)", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        sqlite3_close(db);
        return -1;
    }
    int result = 0;
    rc = sqlite3_exec(db, kEventVersion7Script, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV8_UpdateEventDBMaxSyncID: failed at [%s]: %s (%d)", eventDB.c_str(),
                 sqlite3_errmsg(db), rc);
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        result = -1;
    }
    if (sqlite3_close(db) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV8_UpdateEventDBMaxSyncID: cannot close [%s]", eventDB.c_str());
        result = -1;
    }
    return result;
}

int ClientUpdater::UpdaterV8_UpdateSysDB(const ustring& systemDB)
{
    return WorkingCopyEdit(systemDB, ".v8_backup", "UpdaterV8_UpdateSysDB", [](sqlite3* db) {
        return ExecScriptAndCompact(db, kLevel9Script, "UpdaterV8_UpdateSysDB");
    });
}

int ClientUpdater::UpdaterV9_UpdateScanMode(const ustring& systemDB)
{
    if (!IsDatabaseFile(systemDB)) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV9_UpdateScanModeKey: system db is not exist at '%s'.", systemDB.c_str());
        return -1;
    }
    return WorkingCopyEdit(systemDB, ".v9_backup", "UpdaterV9_UpdateScanModeKey", [](sqlite3* db) {
        char* sql = sqlite3_mprintf("INSERT or IGNORE INTO system_table VALUES ('sync_mode', %d); ", 0);
        if (!sql) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV9: Failed to sqlite3_mprintf.");
            return -1;
        }
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_free(sql);
        if (rc != SQLITE_OK) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV9_UUpdateScanModeKey fail: %s (%d).", sqlite3_errmsg(db), rc);
            return -1;
        }
        return 0;
    });
}

int ClientUpdater::UpdaterV5(const ustring& sessions)
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater UpdaterV5 Starting. ======");
    std::vector<ustring> eventDBs;
    if (SessionEventDBs(sessions, eventDBs) != 0)
        return -1;
    for (const ustring& eventDB : eventDBs) {
        LF_INFO(UI_MGR_DEBUG, "UpdateEventDBReleaseVer to 6 at [%s].", eventDB.c_str());
        if (UpdateEventDBReleaseVer(eventDB, 6) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateEventDBReleaseVer at [%s].", eventDB.c_str());
            return -1;
        }
        // Beside event-db.sqlite in the same db folder.
        const ustring fileStatus = FSParentPath(eventDB) + "/file-status.sqlite";
        LF_INFO(UI_MGR_DEBUG, "removing file status DB [%s].", fileStatus.c_str());
        if (dbfiles::RemoveDatabase(fileStatus.c_str()) != 0)
            LF_ERROR(UI_MGR_DEBUG, "Failed to Remove filestatus DB at [%s].", fileStatus.c_str());
    }
    LF_INFO(UI_MGR_DEBUG, "Update system db release_version to 6.");
    if (UpdaterV5_UpdateSysDB(SystemDBPath()) != 0)
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateSysDBReleaseVer to 6.");
    LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v5 Success ======");
    return 0;
}

int ClientUpdater::UpdaterV6()
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater UpdaterV6 Starting. ======");
    LF_INFO(UI_MGR_DEBUG, "Update system db release_version to 7.");
    if (UpdateSysDBReleaseVer(SystemDBPath(), 7) != 0)
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateSysDBReleaseVer to 7.");
    LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v6 Success ======");
    return 0;
}

int ClientUpdater::UpdaterV7()
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater UpdaterV7 Starting. ======");
    LF_INFO(UI_MGR_DEBUG, "Update system db EnableIconOverlayKey.");
    if (UpdateEnableIconOverlayKey(SystemDBPath()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateEnableIconOverlay to 7.");
        return -1;
    }
    LF_INFO(UI_MGR_DEBUG, "Update system db release_version to 8.");
    if (UpdateSysDBReleaseVer(SystemDBPath(), 8) != 0)
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateSysDBReleaseVer to 8.");
    LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v7 Success ======");
    return 0;
}

int ClientUpdater::UpdaterV8(const ustring& sessions)
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater UpdaterV8 Starting. ======");
    std::vector<ustring> eventDBs;
    if (SessionEventDBs(sessions, eventDBs) != 0)
        return -1;
    for (const ustring& eventDB : eventDBs) {
        LF_INFO(UI_MGR_DEBUG, "UpdateEventDBMaxSyncID at [%s].", eventDB.c_str());
        if (UpdaterV8_UpdateEventDBMaxSyncID(eventDB) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateEventDBReleaseVer at [%s].", eventDB.c_str());
            return -1;
        }
    }
    LF_INFO(UI_MGR_DEBUG, "Update system db to version 9.");
    if (UpdaterV8_UpdateSysDB(SystemDBPath()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV8_UpdateSysDB.");
        return -1;
    }
    LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v8 Success ======");
    return 0;
}

int ClientUpdater::UpdaterV9()
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater UpdaterV9 Starting. ======");
    LF_INFO(UI_MGR_DEBUG, "Update system db update initial folder scan mode.");
    if (UpdaterV9_UpdateScanMode(SystemDBPath()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV9_UpdateScanMode.");
        return -1;
    }
    LF_INFO(UI_MGR_DEBUG, "Update system db release_version to 10.");
    if (UpdateSysDBReleaseVer(SystemDBPath(), 10) != 0)
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateSysDBReleaseVer to 10.");
    LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v9 Success ======");
    return 0;
}
