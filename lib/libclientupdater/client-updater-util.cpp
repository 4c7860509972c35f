// The level reader, the listing of a folder and the removal of stale
// session folders.
#include <sqlite3.h>
#include <sys/stat.h>

#include "ClientUpdaterCore.h"
#include "client-updater-util.h"
#include "FileOp.h"
#include "Logger.h"

#define CLIENT_UPDATER_UTIL "client_updater_util"

namespace {

// The level through a connection opened with `flags`; -1 (logged, unless
// `quietReadOnly` and SQLite could only have read it by writing) without one.
int ReadLevel(const ustring& path, int flags, bool quietReadOnly, bool& readOnly)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int version = -1;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    const char* step = "Open database";
    if (rc == SQLITE_OK)
        sqlite3_busy_timeout(db, kUpgradeBusyMs);
    if (rc == SQLITE_OK) {
        step = "sqlite3_prepare_v2";
        rc = sqlite3_prepare_v2(db, "SELECT value FROM system_table WHERE key = 'release_version';", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        step = "sqlite3_step";
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    readOnly = (rc & 0xff) == SQLITE_READONLY;
    if (rc != SQLITE_OK && !(readOnly && quietReadOnly))
        LF_ERROR(CLIENT_UPDATER_UTIL, "GetSystemDBVersion: %s: %s (%d)", step,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return version;
}

}  // namespace

int GetSystemDBVersion(const ustring& path)
{
    // Read-only and never created: reading the level must not make an empty
    // settings database where there was none, nor touch a refused one.
    bool readOnly = false;
    const int version = ReadLevel(path, SQLITE_OPEN_READONLY, true, readOnly);
    if (!readOnly)
        return version;
    // A hot journal (the program stopped inside a transaction) can only be
    // undone by a connection that may write; reading through one restores the
    // last committed state, as the settings database's next open would.
    LF_WARNING(CLIENT_UPDATER_UTIL, "GetSystemDBVersion: undoing the unfinished transaction of %s", path.c_str());
    return ReadLevel(path, SQLITE_OPEN_READWRITE, false, readOnly);
}

bool IsDatabaseFile(const ustring& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenExistingDB(const ustring& path, sqlite3** db)
{
    const int rc = sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_busy_timeout(*db, kUpgradeBusyMs);
    return rc;
}

uint64_t SessionIdOfName(const ustring& name)
{
    uint64_t id = 0;
    for (const char* c = name.c_str(); *c >= '0' && *c <= '9'; ++c) {
        const uint64_t digit = static_cast<uint64_t>(*c - '0');
        if (id > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        id = id * 10 + digit;
    }
    return id;
}

bool ForEachEntry(const ustring& folder, const std::function<bool(const ustring& name)>& visit)
{
    if (!IsFileExist(folder, true))
        return true;
    DIR_HANDLE dir;
    if (FSOpenDir(folder, 0, dir) != 0) {
        LF_ERROR(CLIENT_UPDATER_UTIL, "Cannot list path = %s", folder.c_str());
        return false;
    }
    DIR_ENTRY entry;
    bool ok = true;
    int read = 0;
    while ((read = FSReadDir(dir, entry)) == 1) {
        const std::string name = entry.name.c_str();
        if (name == "." || name == "..")
            continue;
        if (!visit(entry.name)) {
            ok = false;
            break;
        }
    }
    // An entry the listing did not reach would stay unnoticed.
    if (ok && read < 0) {
        LF_ERROR(CLIENT_UPDATER_UTIL, "Cannot list path = %s", folder.c_str());
        ok = false;
    }
    FSCloseDir(dir);
    return ok;
}

bool IsSessionFolder(const ustring& folder, const ustring& name)
{
    const std::string text(name.c_str());
    if (text.empty() || text.size() > 20 || text[0] == '0' || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    struct stat st;
    return lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveTrashedSessionEnv(const ustring& folder, const std::set<ustring>& keep)
{
    return ForEachEntry(folder, [&](const ustring& name) {
        if (keep.count(name))
            return true;
        const ustring path = folder + "/" + name;
        // Only a session's own folder goes; what else stands there is not
        // ours to remove.
        if (!IsSessionFolder(folder, name)) {
            LF_NOTE(CLIENT_UPDATER_UTIL, "Kept %s: not a session folder", path.c_str());
            return true;
        }
        if (FSRemove(path) != 0) {
            LF_ERROR(CLIENT_UPDATER_UTIL, "Cannot remove path = %s", path.c_str());
            return false;
        }
        LF_WARNING(CLIENT_UPDATER_UTIL, "Remove trashed session folder (path: %s)", path.c_str());
        return true;
    });
}
