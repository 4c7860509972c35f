// Level 11 beyond the settings database: the sessions' event databases to
// version 8, the filter database to version 2 and the force-hash-check
// lists. Each database is changed on a copy beside it that is renamed over
// it, so a stop at any moment leaves either the old or the new file.

#include "ClientUpdater.h"
#include "DatabaseFiles.h"
#include "FileOp.h"
#include "Logger.h"
#include "client-updater-util.h"
#include "legacy-scripts.h"

// Takes the sessions' event databases, the filter database and the force-hash-check lists through
// level 11. UpdateV11_UpdateEventInfo and UpdateV11_UpdateFilterDB walk the subdirectories of the
// session folder, whose names give the session ids, and have their SQL run on a working copy. The
// connections to a copy are closed before ReplaceWithCopy renames it, because by then the copy has
// to be complete in its one file. A missing session folder or database counts as nothing to do and
// gives 0; a failed database step gives -1 and its copy is removed.
#define UI_MGR_DEBUG "ui_mgr_debug"

namespace {

// Opens `file` (never creating it), runs `script` and closes; the failures
// are logged with `kind` ("event", "filter") and the file.
int RunOnFile(const ustring& file, const char* script, const char* kind)
{
    // sqlite3_exec runs the script's statements in order and stops at the first that fails, so
    // earlier ones may already be in the file. The upgrade therefore passes a working copy, which
    // it discards on -1.
    sqlite3* db = nullptr;
    int rc = OpenExistingDB(file, &db);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle with the detailed message, and that handle
        // has to be closed too; sqlite3_close does nothing on null.
        LF_ERROR(UI_MGR_DEBUG, "Failed to open %s db '%s': %s (%d)", kind, file.c_str(),
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        sqlite3_close(db);
        return -1;
    }
    int result = 0;
    rc = sqlite3_exec(db, script, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to update %s db '%s' schema: %s (%d)", kind, file.c_str(), sqlite3_errmsg(db),
                 rc);
        // No return here, so that the connection is closed after a failed script as well.
        result = -1;
    }
    // The last connection's close moves the WAL into the file; one that
    // fails would leave the change outside it.
    if (sqlite3_close(db) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to close %s db '%s'", kind, file.c_str());
        result = -1;
    }
    return result;
}

// An event database that an earlier level 11 already converted: version 8
// and no eventinfo left. Read-only; anything unreadable is not converted.
bool IsVersion8EventDB(const ustring& file)
{
    // Stays false on every way out but the full match: a failed open or a database without
    // config_table is sent on to the conversion, which reports the error.
    sqlite3* db = nullptr;
    bool converted = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // A SELECT without FROM yields exactly one row, so both answers come together. Without a
        // version row the second column is NULL. Only the pair (0, 8), no eventinfo table and
        // version 8, counts as converted.
        if (sqlite3_prepare_v2(db,
                               "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                               "'eventinfo'), (SELECT value FROM config_table WHERE key = 'version');",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            converted = sqlite3_column_int(st, 0) == 0 && sqlite3_column_type(st, 1) != SQLITE_NULL &&
                        sqlite3_column_int(st, 1) == 8;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return converted;
}

}  // namespace

int ClientUpdater::UpdateV11_UpdateEventDBSchema(const ustring& file)
{
    return RunOnFile(file, legacyscripts::kEventVersion8Script, "event");
}

int ClientUpdater::UpdateV11_UpdateMtime(const ustring& file)
{
    return RunOnFile(file, legacyscripts::kEventEvenMtimeScript, "event");
}

int ClientUpdater::UpdateV11_UpdateEventInfo(sqlite3* db, const ustring& sessionFolderPath)
{
    // db is only handed on to ConvertEventDB, which looks up the sessions' sync folders in it.
    if (!IsFileExist(sessionFolderPath, false)) {
        LF_INFO(UI_MGR_DEBUG, "session folder path '%s' does not exist, no need to upgrade eventinfo",
                sessionFolderPath.c_str());
        return 0;
    }
    std::list<ustring> names;
    if (GetSubDirList(sessionFolderPath, names) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to GetSubDirList at [%s].", sessionFolderPath.c_str());
        return -1;
    }
    // One database at a time, each renamed into place before the next is
    // copied: the disk holds one working copy at most, and a database left
    // unconverted by a failure is converted by the next run, which passes
    // over those already done.
    for (const ustring& name : names) {
        const ustring eventDB = sessionFolderPath + "/" + name + "/db/event-db.sqlite";
        // The copy lies in the database's own folder, so putting it in place is a rename within
        // one file system.
        const ustring copy = eventDB + ".v11_backup";
        if (!IsDatabaseFile(eventDB)) {
            LF_INFO(UI_MGR_DEBUG, "event db '%s' does not exist, no need to upgrade eventinfo", eventDB.c_str());
            continue;
        }
        if (IsVersion8EventDB(eventDB)) {
            LF_INFO(UI_MGR_DEBUG, "event db '%s' is at version 8 already, no need to upgrade eventinfo",
                    eventDB.c_str());
            continue;
        }
        // ConvertEventDB leaves its copy behind when it fails, so the clean-up for all its error
        // returns is here.
        if (ConvertEventDB(db, name, eventDB, copy) != 0) {
            dbfiles::RemoveDatabase(copy.c_str());
            return -1;
        }
    }
    return 0;
}

int ClientUpdater::ConvertEventDB(sqlite3* db, const ustring& name, const ustring& eventDB, const ustring& copy)
{
    // Until the rename at the end the live database is unchanged, so an error in the copying or in
    // either script costs only the copy.
    if (dbfiles::MakeWorkingCopy(eventDB.c_str(), copy.c_str()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateEventInfo: FSCopy from %s to %s fail", eventDB.c_str(), copy.c_str());
        return -1;
    }
    LF_INFO(UI_MGR_DEBUG, "UpdateV11_UpdateEventDBSchema at [%s].", copy.c_str());
    if (UpdateV11_UpdateEventDBSchema(copy) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_UpdateEventDBSchema at [%s].", copy.c_str());
        return -1;
    }
    ustring folder;
    // A session without a row or a sync folder still gets the new schema. Just the time adjustment
    // is left out, since there is no folder whose file system could be tested.
    if (GetSessionSyncFolder(db, SessionIdOfName(name), folder) != 1 || folder.empty()) {
        LF_WARNING(UI_MGR_DEBUG, "session #%s is missing, will not be updated", name.c_str());
    } else if (IsMSDOS(folder)) {
        LF_INFO(UI_MGR_DEBUG, "'%s' is FAT32 file system, update modify time", folder.c_str());
        // FAT keeps modification times in steps of two seconds, so the times recorded for such a
        // folder get a further script. If it fails, the new schema is discarded with the copy.
        if (UpdateV11_UpdateMtime(copy) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to update mtime for session #%s (%s).", name.c_str(), folder.c_str());
            return -1;
        }
    }
    if (dbfiles::ReplaceWithCopy(copy.c_str(), eventDB.c_str()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateEventInfo: FSCopy back from %s to %s fail", copy.c_str(),
                 eventDB.c_str());
        return -1;
    }
    return 0;
}

int ClientUpdater::UpdateV11_UpdateFilterDBSchema(const ustring& file)
{
    return RunOnFile(file, legacyscripts::kFilterVersion2Script, "filter");
}

int ClientUpdater::UpdateV11_UpdateWhiteListTable(const ustring& file, unsigned long long sessionId)
{
    // For session 3 the statement ends in VALUES (3, 0, -12, '*'); %Q adds the quotes and escapes
    // the text. The string is null when memory runs out, and it must be released with
    // sqlite3_free.
    char* sql = sqlite3_mprintf(
        "INSERT INTO white_list_table (sess_id, sync_id, filter_type, filter_desc) VALUES (%llu, 0, %d, %Q)",
        sessionId, -12, "*");
    if (!sql) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateWhiteListTable: Failed to sqlite3_mprintf.");
        return -1;
    }
    sqlite3* db = nullptr;
    int rc = OpenExistingDB(file, &db);
    // Turns to 0 only after the insert, so the open and insert errors share the clean-up below.
    int result = -1;
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateWhiteListTable open db fail: %s (%d).",
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    } else if ((rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateWhiteListTable insert fail: %s (%d).", sqlite3_errmsg(db), rc);
    } else {
        result = 0;
    }
    sqlite3_free(sql);
    if (sqlite3_close(db) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateWhiteListTable: cannot close %s", file.c_str());
        result = -1;
    }
    return result;
}

int ClientUpdater::UpdateV11_UpdateFilterDB(const ustring& filterDbPath, const ustring& sessionFolderPath)
{
    if (!IsFileExist(sessionFolderPath, false)) {
        LF_INFO(UI_MGR_DEBUG, "session folder path '%s' does not exist, no need to upgrade filter db",
                sessionFolderPath.c_str());
        return 0;
    }
    if (!IsDatabaseFile(filterDbPath)) {
        LF_INFO(UI_MGR_DEBUG, "filter db  '%s' does not exist, no need to upgrade filter db", filterDbPath.c_str());
        return 0;
    }
    const ustring copy = filterDbPath + ".v11_backup";
    // The error returns from here on go through this, so that a half-changed copy does not stay
    // beside the database.
    const auto fail = [&copy] {
        dbfiles::RemoveDatabase(copy.c_str());
        return -1;
    };
    if (dbfiles::MakeWorkingCopy(filterDbPath.c_str(), copy.c_str()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateFilterDB: FSCopy from %s to %s fail", filterDbPath.c_str(),
                 copy.c_str());
        return fail();
    }
    if (UpdateV11_UpdateFilterDBSchema(copy) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_UpdateFilterDBSchema at [%s].", copy.c_str());
        return fail();
    }
    std::list<ustring> names;
    if (GetSubDirList(sessionFolderPath, names) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to GetSubDirList at [%s].", sessionFolderPath.c_str());
        return fail();
    }
    // The rows of all sessions go into the same copy, so the live database gets the whole set or
    // none. After a failure they vanish with the copy, and a rerun does not add them twice.
    for (const ustring& name : names) {
        const unsigned long long id = SessionIdOfName(name);
        LF_INFO(UI_MGR_DEBUG, "UpdateV11_UpdateFilterDB for session '%s'.", name.c_str());
        if (UpdateV11_UpdateWhiteListTable(copy, id) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to update white list table for session '%llu'", id);
            return fail();
        }
    }
    // Comes after the schema and the rows, so the copy is marked as version 2 only when both are
    // in it.
    if (UpdateFilterDBReleaseVer(copy, 2) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateFilterDBReleaseVer to 2");
        return fail();
    }
    if (dbfiles::ReplaceWithCopy(copy.c_str(), filterDbPath.c_str()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdateV11_UpdateFilterDB: FSCopy back from %s to %s fail", copy.c_str(),
                 filterDbPath.c_str());
        return fail();
    }
    return 0;
}

int ClientUpdater::UpdateV11_AddForceHashCheckFilterList(const ustring& sessionFolderPath)
{
    if (!IsFileExist(sessionFolderPath, false)) {
        LF_INFO(UI_MGR_DEBUG, "session folder path '%s' does not exist, no need to add force hash check list.",
                sessionFolderPath.c_str());
        return 0;
    }
    std::list<ustring> names;
    if (GetSubDirList(sessionFolderPath, names) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to GetSubDirList at [%s].", sessionFolderPath.c_str());
        return -1;
    }
    const ustring templ = ForceHashCheckTemplate();
    for (const ustring& name : names) {
        const ustring list = sessionFolderPath + "/" + name + "/conf/force-hash-check-list.filter";
        // There is no test for a list put there earlier: a rerun starts again from the first
        // session and replaces it. On a failure the sessions already handled keep their new list.
        if (dbfiles::ReplaceFileWithCopy(templ.c_str(), list.c_str()) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "UpdateV11_AddForceHashCheckFilterList: FSCopy from %s to %s fail", templ.c_str(),
                     list.c_str());
            return -1;
        }
    }
    return 0;
}
