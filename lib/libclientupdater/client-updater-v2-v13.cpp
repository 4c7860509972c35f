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
#include "client-updater-util.h"
#include "legacy-scripts.h"

// Carries the old data tree through levels 5 to 9, one method per level, and holds the helpers
// those steps share. SetRoots derives the paths from the home folder, and each level step first
// asks HasRoots before it uses them. Changes to the system database that go beyond a version stamp
// are made in a working copy that replaces the original only when everything succeeded; event
// databases and plain stamps are written in place. Where a step handles sessions, it does so
// before the system database, so an error in a session returns while the recorded level is still
// the old one.
#define UI_MGR_DEBUG "ui_mgr_debug"

using legacyscripts::kEventVersion7Script;
using legacyscripts::kLevel6Script;
using legacyscripts::kLevel9Script;

namespace {

// The home folder: HOME, or the password database's entry when HOME is
// unset. An empty result is refused by the caller.
std::string HomeFolder()
{
    // HOME set to an empty string counts as set: it is returned as it is and the password database
    // is not asked.
    if (const char* home = getenv("HOME"))
        return home;
    // getpwuid_r puts the entry's strings into this buffer and pw_dir points into it, so the path
    // must become a std::string before the function returns.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user without an entry is no error for getpwuid_r: it answers 0 and leaves `found` null,
    // which is why both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return "";
    return found->pw_dir;
}

// A script and then "ANALYZE; VACUUM;", each failure under its own message.
int ExecScriptAndCompact(sqlite3* db, const char* script, const char* step)
{
    int rc = sqlite3_exec(db, script, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "%s: failed: %s (%d)", step, sqlite3_errmsg(db), rc);
        return -1;
    }
    // VACUUM cannot run inside an open transaction, so a script passed in here must have ended any
    // transaction it began.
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
    // A missing sessions folder is not a failure: GetSubDirList then answers 0 with no names, and
    // the caller has no event databases to change.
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

// Appends the names of the direct subfolders of `folder` to `names` without clearing it. A path
// that is missing or is not a folder gives 0 and no names; -1 is kept for an empty path and for a
// listing that could not be opened or finished. In the last case `names` may already hold some
// entries, so callers must check the result before using them.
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
    // Closed before the read result is judged, so the handle is released on both ways out.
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

// Takes the home folder from the caller instead of looking it up; an empty one is refused in the
// same way.
ClientUpdater::ClientUpdater(const std::string& home)
{
    SetRoots(home);
}

// Derives every path from the home folder. With "/home/u" the root is "/home/u/.Loftra" and the
// working folders lie directly below it. With an empty home nothing is assigned.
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
    // Old and new root are the same folder, so level 13 copies within one tree, from "db" to
    // "data/db".
    m_newRoot = m_currentRoot;
}

int ClientUpdater::DBIntegrityCheck(const ustring& path)
{
    // The leading :: picks the free function. Without it the name would be looked up in the class
    // first and find this method.
    const DBIntegrity result = ::DBIntegrityCheck(path.c_str());
    if (result == DBIntegrity::kOk)
        return 0;
    LF_ERROR(UI_MGR_DEBUG, "Integrity check of db [%s]: %s.", path.c_str(), DBIntegrityName(result));
    return -1;
}

// Shared by the three stamping methods below. `statement` must hold exactly one %d, which receives
// `value`; `openWord` and `what` only shape the log messages. The statement runs directly on the
// database at `path`, which must already exist.
int ClientUpdater::StampVersion(const ustring& path, const char* statement, int value, const char* openWord,
                                const char* what)
{
    sqlite3* db = nullptr;
    int rc = OpenExistingDB(path, &db);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "%s: Open database: %s (%d)", openWord, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
                 rc);
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return -1;
    }
    char* sql = sqlite3_mprintf(statement, value);
    int result = -1;
    // sqlite3_mprintf gives null when memory runs out. Freeing that null below is harmless, so all
    // branches share one clean-up.
    if (!sql) {
        LF_ERROR(UI_MGR_DEBUG, "insert/replace sqlite3_mprintf failed.");
    } else if ((rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "update %s version failed: %s (%d)", what, sqlite3_errmsg(db), rc);
    } else {
        result = 0;
    }
    sqlite3_free(sql);
    // An earlier error keeps its own message; a failed close is reported only when the statement
    // itself had succeeded.
    if (sqlite3_close(db) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "update %s version failed: cannot close %s", what, path.c_str());
        result = -1;
    }
    return result;
}

// For level 7 the statement becomes: insert or replace into system_table values
// ('release_version', 7). This is the row GetSystemDBVersion reads back.
int ClientUpdater::UpdateSysDBReleaseVer(const ustring& path, int level)
{
    return StampVersion(path, "insert or replace into system_table values ('release_version', %d)", level, "Loftra",
                        "system db");
}

// Event and filter databases keep their version under the same key of a config_table, apart from
// the system database's release level.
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

// Answers 1 when the session has a row, 0 when it has none and -1 on an SQLite error. `folder` is
// written only for 1, so callers must not read it otherwise.
int ClientUpdater::GetSessionSyncFolder(sqlite3* db, uint64_t id, ustring& folder)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT sync_folder FROM session_table WHERE id = ?;", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), rc);
        return -1;
    }
    int result = -1;
    // SQLite integers are signed 64-bit, so an id above 9223372036854775807 is bound as a negative
    // number; the largest unsigned value becomes -1.
    rc = sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(id));
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_bind_int64: %s (%d)", sqlite3_errmsg(db), rc);
    } else if ((rc = sqlite3_step(st)) == SQLITE_DONE) {
        result = 0;
    } else if (rc == SQLITE_ROW) {
        // The text belongs to the statement and is valid only until it is finalized, so `folder`
        // is filled first. A NULL column becomes an empty folder and still counts as found.
        const unsigned char* text = sqlite3_column_text(st, 0);
        folder = text ? ustring(reinterpret_cast<const char*>(text)) : ustring("");
        result = 1;
    } else {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_step: %s (%d)", sqlite3_errmsg(db), rc);
    }
    sqlite3_finalize(st);
    return result;
}

// Runs `change` on a copy of `db` named with `suffix`, then puts the copy in the original's place.
// `change` must answer 0 for success and must leave the connection open, since it is closed here.
// On any failure the copy is removed and -1, or the non-zero answer of `change`, is returned.
// Until the replacement, the original is only a source for the copy.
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
    int rc = OpenExistingDB(copy, &conn);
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
    // Also reached when opening or changing the copy failed, so a later run does not meet this
    // one's leftover.
    if (result != 0)
        dbfiles::RemoveDatabase(working);
    return result;
}

int ClientUpdater::UpdaterV5_UpdateSysDB(const ustring& systemDB)
{
    // The script and the compacting both run in the copy. If only the VACUUM fails, the whole edit
    // is dropped and the system database stays as it was.
    return WorkingCopyEdit(systemDB, ".v5_backup", "UpdaterV5_UpdateSysDB", [](sqlite3* db) {
        return ExecScriptAndCompact(db, kLevel6Script, "UpdaterV5_UpdateSysDB");
    });
}

int ClientUpdater::UpdateEnableIconOverlayKey(const ustring& systemDB)
{
    return WorkingCopyEdit(systemDB, ".v6_backup", "UpdaterV7_UpdateEnableIconOverlayKey", [](sqlite3* db) {
        // OR IGNORE skips a row that would break the table's uniqueness rule, so a value already
        // stored for this key is kept and 1 is only the default.
        const int rc = sqlite3_exec(db, "INSERT or IGNORE INTO system_table VALUES ('enable_iconoverlay', 1); ",
                                    nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV7_UpdateEnableIconOverlayKey: failed: %s (%d)", sqlite3_errmsg(db), rc);
            return -1;
        }
        return 0;
    });
}

// Changes the event database in place, without a working copy, so undoing a half-run script rests
// on the rollback below.
int ClientUpdater::UpdaterV8_UpdateEventDBMaxSyncID(const ustring& eventDB)
{
    sqlite3* db = nullptr;
    int rc = OpenExistingDB(eventDB, &db);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "Loftra: Open database: %s (%d)", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        sqlite3_close(db);
        return -1;
    }
    int result = 0;
    rc = sqlite3_exec(db, kEventVersion7Script, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Logged before the rollback, because the next call on the connection would replace the
        // error message.
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV8_UpdateEventDBMaxSyncID: failed at [%s]: %s (%d)", eventDB.c_str(),
                 sqlite3_errmsg(db), rc);
        // Autocommit is off only while a transaction is open, that is, when the script stopped
        // between its BEGIN and its COMMIT. Outside one, ROLLBACK would itself be an error.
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
    // Tested first so that a missing system database gets its own message instead of a failed
    // copy.
    if (!IsDatabaseFile(systemDB)) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV9_UpdateScanModeKey: system db is not exist at '%s'.", systemDB.c_str());
        return -1;
    }
    return WorkingCopyEdit(systemDB, ".v9_backup", "UpdaterV9_UpdateScanModeKey", [](sqlite3* db) {
        // The default for sync_mode is 0. As with the icon overlay key, a value that is already
        // stored wins.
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

// `sessions` is the folder whose subfolders are the sessions. Their databases are handled first
// and the system database last; a failed event stamp ends the step, while a file status database
// that cannot be removed is only logged.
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

// This level changes no data and only moves the recorded level from 6 to 7.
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
    // The key has to be in place before level 8 is recorded; otherwise the database would claim a
    // level whose setting it lacks.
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

// Changes each session's event database and then the system database. The first failure ends the
// step, and event databases already changed by then are not put back.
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
    // Unlike levels 7 and 9, no separate UpdateSysDBReleaseVer call follows: the script is the
    // only change made to the system database here.
    if (UpdaterV8_UpdateSysDB(SystemDBPath()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV8_UpdateSysDB.");
        return -1;
    }
    LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v8 Success ======");
    return 0;
}

// Makes two separate edits, first the setting and then the level. If the second fails, running the
// step again does no harm, since the insert leaves an existing sync_mode alone.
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
