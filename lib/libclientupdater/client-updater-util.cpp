// The level reader and the removal of stale session folders.
#include <sqlite3.h>

#include "ClientUpdaterCore.h"
#include "FileOp.h"
#include "Logger.h"

#define CLIENT_UPDATER_UTIL "client_updater_util"

int GetSystemDBVersion(const ustring& path)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int version = -1;
    // Read-only and never created: reading the level must not make an empty
    // settings database where there was none, nor touch a refused one.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(CLIENT_UPDATER_UTIL, "GetSystemDBVersion: Open database: %s (%d)",
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    } else if ((rc = sqlite3_prepare_v2(db, "SELECT value FROM system_table WHERE key = 'release_version';", -1, &st,
                                        nullptr)) != SQLITE_OK) {
        LF_ERROR(CLIENT_UPDATER_UTIL, "GetSystemDBVersion: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), rc);
    } else if ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        version = sqlite3_column_int(st, 0);
    } else if (rc != SQLITE_DONE) {
        LF_ERROR(CLIENT_UPDATER_UTIL, "GetSystemDBVersion: sqlite3_step: %s (%d)", sqlite3_errmsg(db), rc);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return version;
}

bool RemoveTrashedSessionEnv(const ustring& folder, const std::set<ustring>& keep)
{
    if (!IsFileExist(folder, true))
        return true;
    DIR_HANDLE dir;
    if (FSOpenDir(folder, 0, dir) != 0)
        return false;
    DIR_ENTRY entry;
    bool ok = true;
    int read = 0;
    while ((read = FSReadDir(dir, entry)) == 1) {
        const std::string name = entry.name.c_str();
        if (name == "." || name == ".." || keep.count(entry.name))
            continue;
        const ustring path = folder + "/" + entry.name;
        if (FSRemove(path) != 0) {
            LF_ERROR(CLIENT_UPDATER_UTIL, "Cannot remove path = %s", path.c_str());
            ok = false;
            break;
        }
        LF_INFO(CLIENT_UPDATER_UTIL, "Remove trashed session folder (path: %s)", path.c_str());
    }
    // An entry the listing did not reach would stay unnoticed.
    if (ok && read < 0) {
        LF_ERROR(CLIENT_UPDATER_UTIL, "Cannot list path = %s", folder.c_str());
        ok = false;
    }
    FSCloseDir(dir);
    return ok;
}
