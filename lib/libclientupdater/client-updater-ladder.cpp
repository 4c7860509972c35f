// The legacy ladder: which old trees are taken, the steps from the stored
// level up to 13, and the settings-database steps of levels 10 to 12.
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "ClientUpdater.h"
#include "ClientUpdaterCore.h"
#include "DatabaseFiles.h"
#include "FileOp.h"
#include "Logger.h"
#include "client-updater-util.h"
#include "legacy-scripts.h"

// Brings the settings database and the session data of an old tree up to the level where the
// release-level steps take over. UpdateClient first decides from the files it finds whether there
// is anything to upgrade, whether the tree is too old, or whether a lone settings database is to
// be put aside. It then reads the stored level once and counts upwards from it, calling one step
// per level. The steps of levels 10 to 12 run through SettingsStep, which gives their change
// functions an open connection and afterwards writes the next level. A change function that
// returns nonzero ends its step, and the resulting -1 ends the ladder.
#define UI_MGR_DEBUG "ui_mgr_debug"

namespace {

// One script on an open connection; its failure logged as `what`.
int RunScript(sqlite3* db, const char* sql, const char* what)
{
    // sqlite3_exec stops at the first statement that fails. Statements before it stay in effect
    // unless the script holds them in a transaction, so callers must pass the -1 on and not
    // continue on the same database.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "%s fail: %s (%d).", what, sqlite3_errmsg(db), rc);
        return -1;
    }
    return 0;
}

}  // namespace

// The order of the tests matters: the settings database is checked before anything is removed or
// moved, and the layouts that are refused are told apart before the case of nothing to upgrade.
// Gives 0 when the steps succeeded, when there was nothing to do or when the database was put
// aside, and -1 otherwise.
int ClientUpdater::UpdateClient()
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater v2-v13 Starting ======");
    const ustring systemDB = SystemDBPath();
    const ustring sessions = SessionFolder();
    const ustring conf = m_oldLayoutRoot + "/conf";
    LF_DEBUG(UI_MGR_DEBUG, "old layout root: %s", m_oldLayoutRoot.c_str());
    LF_DEBUG(UI_MGR_DEBUG, "current root: %s", m_currentRoot.c_str());
    LF_INFO(UI_MGR_DEBUG, "new root: %s", m_newRoot.c_str());
    LF_DEBUG(UI_MGR_DEBUG, "working folders: %s, %s", m_v2v3WorkingPath.c_str(), m_v4WorkingPath.c_str());
    LF_DEBUG(UI_MGR_DEBUG, "system db: %s, session folder: %s", systemDB.c_str(), sessions.c_str());

    const bool hasSystemDB = IsFileExist(systemDB, false);
    const bool hasSessions = IsFileExist(sessions, false);
    if (hasSystemDB && DBIntegrityCheck(systemDB) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to DBIntegrityCheck at [%s]", systemDB.c_str());
        return -1;
    }
    bool hasConf = IsFileExist(conf, false);
    // With both the settings database and the session folder present, the conf folder is only a
    // leftover. A failed removal does not stop the upgrade: hasConf is cleared either way, so the
    // next test cannot refuse the tree because of it.
    if (hasSystemDB && hasSessions && hasConf) {
        LF_INFO(UI_MGR_DEBUG, "Remove ~/.Loftra/conf folder.");
        if (FSRemove(conf) != 0)
            LF_ERROR(UI_MGR_DEBUG, "Failed to remove [%s]", conf.c_str());
        hasConf = false;
    }
    // Both databases and at least one of the two configuration files must be there for the tree to
    // count as level 2 or 3. The test stands before the one for nothing to upgrade, since such a
    // tree may have neither a settings database nor a session folder and would otherwise be
    // reported as a success.
    if (hasConf && IsFileExist(m_oldLayoutRoot + "/db/event-db.sqlite", false) &&
        IsFileExist(m_oldLayoutRoot + "/db/file-status.sqlite", false) &&
        (IsFileExist(conf + "/client.conf", false) || IsFileExist(conf + "/client.conf.old", false))) {
        LF_ERROR(UI_MGR_DEBUG, "====== Updater v2 and v3 have been removed! ======");
        return -1;
    }
    if (!hasSystemDB && !hasSessions) {
        LF_INFO(UI_MGR_DEBUG,
                "ClientUpdater: System DB and Session folder does not exist, terminating upgrade progress.");
        return 0;
    }
    // Settings without a session folder are not upgraded but kept under another name. With process
    // id 4711 the name gets the suffix ".4711", so files put aside by different runs rarely meet.
    // MoveDatabase is used because a plain rename would leave the side files behind under the old
    // name.
    if (hasSystemDB && !hasSessions) {
        const ustring aside = systemDB + "." + std::to_string(getpid()).c_str();
        LF_INFO(UI_MGR_DEBUG, "Rename System DB from '%s' to '%s'", systemDB.c_str(), aside.c_str());
        if (dbfiles::MoveDatabase(systemDB.c_str(), aside.c_str()) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "rename from '%s' to '%s' failed", systemDB.c_str(), aside.c_str());
            return -1;
        }
        return 0;
    }
    // A session folder without a settings database also gets here. GetSystemDBVersion answers -1
    // for a missing file, so that tree is refused and its sessions are left as they are.
    const int level = GetSystemDBVersion(systemDB);
    if (level < 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to get release_version from system DB.");
        return -1;
    }
    if (level <= 4) {
        LF_ERROR(UI_MGR_DEBUG, "====== Updater v4 has been removed! ======");
        return -1;
    }
    // Each row runs because the one before it succeeded, whether or not
    // that step managed to store its new level.
    for (int row = level; row <= 13; ++row) {
        // A stored level of 11 runs rows 11, 12 and 13. A level above 13 runs no row and the
        // ladder ends with success.
        LF_INFO(UI_MGR_DEBUG, "Need to run updaterv%d", row);
        int rc = 0;
        const char* failure = nullptr;
        switch (row) {
        case 5:
            rc = UpdaterV5(sessions);
            failure = "====== Failed to Exec Client Updater UpdaterV5. ======";
            break;
        case 6:
            // No result is taken from this step, so rc stays 0 and the ladder goes on to row 7.
            // The failure text can stay null because it is printed only for a negative rc.
            UpdaterV6();
            break;
        case 7:
            rc = UpdaterV7();
            failure = "====== Failed to Exec Client Updater UpdaterV7. ======";
            break;
        case 8:
            rc = UpdaterV8(sessions);
            failure = "====== Failed to Exec Client Updater UpdaterV8. ======";
            break;
        case 9:
            rc = UpdaterV9();
            failure = "====== Failed to Exec Client Updater UpdaterV9. ======";
            break;
        case 10:
            rc = UpdaterV10();
            failure = "====== Failed to Exec Client Updater UpdaterV10. =====";
            break;
        case 11:
            rc = UpdaterV11(FilterDBPath(), sessions);
            failure = "====== Failed to Exec Client Updater UpdaterV11. =====";
            break;
        case 12:
            rc = UpdaterV12();
            failure = "====== Failed to Exec Client Updater UpdaterV12. =====";
            break;
        // Rows start at 5 or above and end at 13, so only row 13 reaches this branch. A step added
        // for a further level needs its own case and a higher loop limit.
        default:
            rc = UpdaterV13();
            failure = "====== Failed to Exec Client Updater UpdaterV13. =====";
            break;
        }
        if (rc < 0) {
            LF_ERROR(UI_MGR_DEBUG, "%s", failure);
            return -1;
        }
    }
    LF_INFO(UI_MGR_DEBUG, "====== Finished Client Update Progress ======");
    return 0;
}

// Runs `change` and then stores level + 1, so a change that fails never gets the new level
// recorded. `change` must return 0 for success; any other value ends the step with -1.
int ClientUpdater::SettingsStep(int level, const std::function<int(sqlite3*)>& change)
{
    if (!HasRoots())
        return -1;
    LF_INFO(UI_MGR_DEBUG, "====== ClientUpdater UpdaterV%d Starting. ======", level);
    const ustring systemDB = SystemDBPath();
    if (!IsDatabaseFile(systemDB)) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV%d: system db is not exist at %s", level, systemDB.c_str());
        return -1;
    }
    // For level 10 the suffix is ".v10_backup". The path in `copy` is put together from the same
    // database name and suffix that WorkingCopyEdit receives, and the two must stay alike, because
    // the level is written by path and not through `db`.
    const std::string suffix = ".v" + std::to_string(level) + "_backup";
    const ustring copy = systemDB + suffix.c_str();
    const std::string step = "UpdaterV" + std::to_string(level);
    return WorkingCopyEdit(systemDB, suffix.c_str(), step.c_str(), [&](sqlite3* db) {
        if (change(db) != 0)
            return -1;
        LF_INFO(UI_MGR_DEBUG, "Update system db release_version to %d.", level + 1);
        // A level that cannot be stored fails the step only at level 11. Steps 10 and 12 still
        // report success, and UpdateClient moves on because it counts the rows itself instead of
        // reading the level again.
        if (UpdateSysDBReleaseVer(copy, level + 1) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateSysDBReleaseVer to %d.", level + 1);
            if (level == 11)
                return -1;
        }
        LF_INFO(UI_MGR_DEBUG, "====== Execute ClientUpdater v%d Success ======", level);
        return 0;
    });
}

int ClientUpdater::UpdaterV10()
{
    return SettingsStep(10, [this](sqlite3* db) {
        if (UpdaterV10_ResolveSyncFolderPath(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to Resolve Syncfolder path to canonical path.");
            return -1;
        }
        if (UpdateV10_UpdateConnectionTable(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV10_UpdateConnectionTable.");
            return -1;
        }
        if (UpdateV10_AddTargetClientVersionKey(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV10_AddTargetClientVersionKey.");
            return -1;
        }
        return 0;
    });
}

// Rewrites each stored folder to its real path with a "/" at the end. If "/home/a/sync/" is a link
// to "/mnt/b/sync", the "/" is taken off, the link is resolved and "/mnt/b/sync/" is stored. No
// transaction is opened here, so rows written before a failure stay written on `db`; the caller
// has to give up the whole edit on -1.
int ClientUpdater::UpdaterV10_ResolveSyncFolderPath(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT id, sync_folder FROM session_table", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "Loftra: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), rc);
        return -1;
    }
    // All rows are read before the first is rewritten, so that no update
    // runs under the open SELECT.
    std::vector<std::pair<sqlite3_int64, std::string>> rows;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 1);
        // A session without a folder keeps none: "/" would make it the root.
        if (!text || !*text)
            continue;
        // The text pointer is valid only until the next sqlite3_step or the finalize, so the row
        // keeps its own copy of the string.
        rows.emplace_back(sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(text));
    }
    sqlite3_finalize(st);
    // The loop also ends on an error such as a locked or damaged database. Only SQLITE_DONE proves
    // that the list is complete; a partial list would leave some sessions with their old paths.
    if (rc != SQLITE_DONE) {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(db));
        return -1;
    }
    for (const auto& row : rows) {
        std::string folder = row.second;
        // Older releases stored the folder with one trailing "/"; a folder
        // stored without it loses nothing.
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        LF_INFO(UI_MGR_DEBUG, "Update sync folder path ..%s", folder.c_str());
        ustring real(folder.c_str());
        // A relative folder would be resolved against this process's own
        // folder, which says nothing about the session.
        if (!folder.empty() && folder[0] == '/' && FSGetRealPath(real) == 0)
            folder = real.c_str();
        // A folder that was not resolved still gets its "/" back. The root folder "/" becomes
        // empty above, skips the resolving and is stored as "/" again.
        folder += "/";
        LF_INFO(UI_MGR_DEBUG, "Update to %s", folder.c_str());
        // %Q adds the surrounding quotes and doubles those inside, so a folder named "Bob's" does
        // not end the SQL string early. sqlite3_mprintf gives null when memory runs out.
        char* sql = sqlite3_mprintf("UPDATE session_table SET sync_folder = %Q WHERE id = %lld", folder.c_str(),
                                    row.first);
        if (!sql) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV10_ResolveRealStep sqlite3_mprintf fail.");
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV10 Resolve path step fail.");
            return -1;
        }
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_free(sql);
        if (rc != SQLITE_OK) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV10_ResolveRealStep fail: %s (%d).", sqlite3_errmsg(db), rc);
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV10 Resolve path step fail.");
            return -1;
        }
    }
    return 0;
}

int ClientUpdater::UpdateV10_UpdateConnectionTable(sqlite3* db)
{
    LF_INFO(UI_MGR_DEBUG, "Starting update connection table for package_version column.");
    return RunScript(db, legacyscripts::kLevel10ConnectionScript, "UpdateV10_UpdateConnectionTable");
}

int ClientUpdater::UpdateV10_AddTargetClientVersionKey(sqlite3* db)
{
    LF_INFO(UI_MGR_DEBUG, "Starting update for target_client_version key.");
    // IGNORE keeps a value that is already stored under this key, provided the key is unique in
    // the table. Without a column list the statement needs system_table to have exactly two
    // columns.
    return RunScript(db, "INSERT or IGNORE INTO system_table VALUES ('target_client_version', 0); ",
                     "UpdateV10_AddTargetClientVersionKey");
}

// The settings changes come first and the filter work last. The last two calls get paths instead
// of `db`, so a failure in the settings tables ends the step before the filter files are touched.
int ClientUpdater::UpdaterV11(const ustring& filterDbPath, const ustring& sessionFolderPath)
{
    return SettingsStep(11, [&](sqlite3* db) {
        if (UpdateV11_UpdateConnectionTable(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_UpdateConnectionTable.");
            return -1;
        }
        if (UpdateV11_UpdateSessionTable(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_UpdateSessionTable.");
            return -1;
        }
        if (UpdateV11_AddLastQueryPackageVersionKey(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_AddLastQueryPackageVersionKey.");
            return -1;
        }
        if (UpdateV11_UpdateEventInfo(db, sessionFolderPath) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_UpdateEventInfo");
            return -1;
        }
        if (UpdateV11_UpdateFilterDB(filterDbPath, sessionFolderPath) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_UpdateFilterWhiteListDB");
            return -1;
        }
        if (UpdateV11_AddForceHashCheckFilterList(sessionFolderPath) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateV11_AddForceHashCheckFilterList.");
            return -1;
        }
        return 0;
    });
}

int ClientUpdater::UpdateV11_UpdateConnectionTable(sqlite3* db)
{
    LF_INFO(UI_MGR_DEBUG, "Starting update connection table for major/minor column.");
    return RunScript(db, legacyscripts::kLevel11ConnectionScript, "UpdateV11_UpdateConnectionTable");
}

int ClientUpdater::UpdateV11_UpdateSessionTable(sqlite3* db)
{
    LF_INFO(UI_MGR_DEBUG, "Starting update session table for perm_mode column.");
    return RunScript(db, legacyscripts::kLevel11SessionScript, "UpdateV11_UpdateSessionTable");
}

int ClientUpdater::UpdateV11_AddLastQueryPackageVersionKey(sqlite3* db)
{
    LF_INFO(UI_MGR_DEBUG, "Starting update for last_query_package_version key.");
    return RunScript(db, "INSERT or IGNORE INTO system_table VALUES ('last_query_package_version', 0); ",
                     "UpdateV11_AddLastQueryPackageVersionKey");
}

int ClientUpdater::UpdaterV12()
{
    return SettingsStep(12, [this](sqlite3* db) {
        if (UpdaterV12_UpdateConnectionTable(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV12: Failed to connection table.");
            return -1;
        }
        if (UpdaterV12_UpdateOpenSyncFolder(db) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV12: Failed to add 'open_folder' to system table.");
            return -1;
        }
        return 0;
    });
}

int ClientUpdater::UpdaterV12_UpdateConnectionTable(sqlite3* db)
{
    return RunScript(db, legacyscripts::kLevel12ConnectionScript, "UpdaterV12_UpdateConnectionTable");
}

// Stores the folder of one session under 'open_folder'. A session with the share name 'home' wins
// over the others, then the lowest conn_id, then the lowest id: 'home' on connection 3 is chosen
// before 'docs' on connection 1.
int ClientUpdater::UpdaterV12_UpdateOpenSyncFolder(sqlite3* db)
{
    char* sql = sqlite3_mprintf("SELECT sync_folder from session_table WHERE attribute & %d ORDER BY (CASE WHEN "
                                "share_name = 'home' THEN 0 ELSE 1 END) ASC, conn_id ASC,id ASC LIMIT 1;",
                                4);
    if (!sql) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV12_UpdateOpenSyncFolder: sqlite3_mprintf failed.");
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV12_UpdateOpenSyncFolder: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db),
                 rc);
        return -1;
    }
    std::string folder;
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        folder = text ? reinterpret_cast<const char*>(text) : "";
    } else if (rc == SQLITE_DONE) {
        // No session matches, which is not a failure: the folder stays empty and an empty
        // 'open_folder' is written below.
        LF_DEBUG(UI_MGR_DEBUG, "cannnot get value.");
    } else {
        LF_ERROR(UI_MGR_DEBUG, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return -1;
    }
    sqlite3_finalize(st);
    // Session folders carry a trailing "/" after step 10, while this value is stored without one:
    // "/home/a/sync/" becomes "/home/a/sync". The root folder "/" is reduced to an empty string.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    LF_DEBUG(UI_MGR_DEBUG, "get open folder '%s'", folder.c_str());
    // %q doubles quotes within the text but adds none around it, hence the quotes in the format.
    // REPLACE overwrites an earlier row with the same unique key, so running the step again stores
    // the newly chosen folder.
    sql = sqlite3_mprintf("INSERT OR REPLACE into system_table values ('open_folder', '%q');", folder.c_str());
    if (!sql) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV12_UpdateOpenSyncFolder: sqlite3_mprintf failed.");
        return -1;
    }
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV12_UpdateOpenSyncFolder: update open syncfolder fail: %s (%d).",
                 sqlite3_errmsg(db), rc);
        return -1;
    }
    return 0;
}
