// Level 13: the tree's databases and the sessions' filter lists copied into
// the root's "data" folder, which is the layout of level 14. The old files
// stay; each copy is written beside its place and renamed into it, so a
// copy is never seen half-written, and a database is taken with what its
// WAL holds.
#include "ClientUpdater.h"
#include "DatabaseFiles.h"
#include "FileOp.h"
#include "Logger.h"
#include "client-updater-util.h"
#include "legacy-scripts.h"

// Runs in three stages that must keep their order: databases and filter lists are copied, a script
// changes the copied history database, and the copied system database gets its new level last. The
// second and third stages work on files the first one wrote, not on the old ones. Methods answer 0
// or -1 and log what failed, and a source file that is missing counts as nothing to do. If the
// copying stage fails, the new database and session folders are removed again.
#define UI_MGR_DEBUG "ui_mgr_debug"

namespace {

// A database copied to `to`, replacing what stands there.
int CopyDatabase(const ustring& from, const ustring& to)
{
    // The working name is the target's own path with a suffix, so both lie in one folder and the
    // final step needs no move across file systems.
    const std::string part = std::string(to.c_str()) + ".v13_backup";
    if (dbfiles::MakeWorkingCopy(from.c_str(), part) != 0 || dbfiles::ReplaceWithCopy(part, to.c_str()) != 0) {
        dbfiles::RemoveDatabase(part);
        return -1;
    }
    return 0;
}

}  // namespace

// The result is -1 when a copy or the history change fails. A failed level stamp is only logged.
int ClientUpdater::UpdaterV13()
{
    // With an empty root the paths below would start at "/data", outside any home folder.
    if (!HasRoots())
        return -1;
    if (UpdaterV13_UpdateData() != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV13_UpdateWinMacData");
        return -1;
    }
    // Works on the copy under data/db, so the data must have been moved over first.
    if (UpdaterV13_UpdateHistoryDB() != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV13_UpdateHistoryDB");
        return -1;
    }
    LF_INFO(UI_MGR_DEBUG, "Update system db release_version to 14.");
    // Stamped last, and in the new copy: a failure above returns before this, so level 14 is not
    // recorded for a half-done layout.
    if (UpdateSysDBReleaseVer(m_newRoot + "/data/db/sys.sqlite", 14) != 0)
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdateSysDBReleaseVer to 14.");
    return 0;
}

int ClientUpdater::UpdaterV13_UpdateData()
{
    // Removes both folders, because a failure with the sessions comes after the databases were
    // already copied. It returns -1 so that callers can pass its result straight on.
    const auto cleanUp = [this] {
        FSRemove(m_newRoot + "/data/db");
        FSRemove(m_newRoot + "/data/session");
        return -1;
    };
    if (UpdaterV13_ChangeDBLocation() != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV13_ChangeDBLocation");
        return cleanUp();
    }
    if (UpdaterV13_ChangeSessionLocation() != 0) {
        LF_ERROR(UI_MGR_DEBUG, "Failed to UpdaterV13_ChangeSessionLocation");
        return cleanUp();
    }
    return 0;
}

int ClientUpdater::UpdaterV13_ChangeDBLocation()
{
    const ustring oldFolder = m_currentRoot + "/db";
    const ustring newFolder = m_newRoot + "/data/db";
    // Parent before child: "data" has to be there before "data/db" can be made in it.
    for (const ustring& folder : {m_newRoot + "/data", newFolder}) {
        if (FSMKDir(folder, true) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_ChangeDBLocation: Failed to Create folder at [%s].", folder.c_str());
            FSRemove(newFolder);
            return -1;
        }
    }
    // A database that the old tree lacks is passed over. Without history.sqlite, for example, the
    // other two are copied and UpdaterV13_UpdateHistoryDB later finds nothing to change and
    // answers 0.
    for (const char* name : {"sys.sqlite", "filter.sqlite", "history.sqlite"}) {
        const ustring from = oldFolder + "/" + name;
        const ustring to = newFolder + "/" + name;
        if (!IsFileExist(from, false))
            continue;
        if (CopyDatabase(from, to) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_ChangeDBLocation: Failed to copy [%s] -> [%s]", from.c_str(),
                     to.c_str());
            FSRemove(newFolder);
            return -1;
        }
    }
    return 0;
}

int ClientUpdater::UpdaterV13_ChangeSessionLocation()
{
    const ustring oldFolder = m_currentRoot + "/session";
    const ustring newFolder = m_newRoot + "/data/session";
    // Checked before any folder is made, so a tree without sessions gets no empty data/session.
    if (!IsFileExist(oldFolder, false)) {
        LF_INFO(UI_MGR_DEBUG,
                "UpdaterV13_ChangeSessionLocation: session folder path '%s' does not exist, no need to upgrade Event "
                "db",
                oldFolder.c_str());
        return 0;
    }
    std::list<ustring> names;
    if (GetSubDirList(oldFolder, names) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_ChangeSessionLocation: Failed to GetSubDirList at [%s].",
                 oldFolder.c_str());
        return -1;
    }
    // Drops the whole new session folder, including sessions copied earlier in this run; the old
    // folder is not touched.
    const auto fail = [&newFolder] {
        FSRemove(newFolder);
        return -1;
    };
    for (const ustring& folder : {m_newRoot + "/data", newFolder}) {
        if (FSMKDir(folder, true) != 0) {
            LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_ChangeSessionLocation: Failed to Create folder at [%s].",
                     folder.c_str());
            return fail();
        }
    }
    for (const ustring& name : names) {
        const ustring oldConf = oldFolder + "/" + name + "/conf";
        const ustring newSession = newFolder + "/" + name;
        const ustring newConf = newSession + "/conf";
        // This one list decides whether a session is carried over. Without it no folder is made
        // for the session and the other two lists are not looked at.
        if (!IsFileExist(oldConf + "/blacklist.filter", false)) {
            LF_INFO(UI_MGR_DEBUG, "black list '%s' does not exist", (oldConf + "/blacklist.filter").c_str());
            continue;
        }
        for (const ustring& folder : {newSession, newConf}) {
            if (FSMKDir(folder, true) != 0) {
                LF_ERROR(UI_MGR_DEBUG, "Failed to Create folder at [%s].", folder.c_str());
                return fail();
            }
        }
        // Past the check above, each list is optional by itself. A session "7" with a blacklist
        // and a whitelist ends up with exactly those two copied into data/session/7/conf.
        for (const char* list : {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            const ustring from = oldConf + "/" + list;
            const ustring to = newConf + "/" + list;
            if (!IsFileExist(from, false))
                continue;
            if (dbfiles::ReplaceFileWithCopy(from.c_str(), to.c_str()) != 0) {
                LF_ERROR(UI_MGR_DEBUG, "Failed to copy [%s] -> [%s]", from.c_str(), to.c_str());
                return fail();
            }
        }
    }
    return 0;
}

// Changes the history database through a working copy, so that a script failing halfway leaves
// history.sqlite as it was copied. Without a history database there is nothing to do and the
// answer is 0.
int ClientUpdater::UpdaterV13_UpdateHistoryDB()
{
    const ustring history = m_newRoot + "/data/db/history.sqlite";
    const ustring copy = history + ".bkp";
    if (!IsFileExist(history, false)) {
        LF_INFO(UI_MGR_DEBUG, "UpdaterV13_UpdateHistoryDB: history  db is not exist at %s, finish update",
                history.c_str());
        return 0;
    }
    if (dbfiles::MakeWorkingCopy(history.c_str(), copy.c_str()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_UpdateHistoryDB: FSCopy from %s to %s fail", history.c_str(),
                 copy.c_str());
        dbfiles::RemoveDatabase(copy.c_str());
        return -1;
    }
    sqlite3* db = nullptr;
    int result = -1;
    int rc = OpenExistingDB(copy, &db);
    if (rc != SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "Loftra: Open database: %s (%d)", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
    } else if ((rc = sqlite3_exec(db, legacyscripts::kHistoryLevel14Script, nullptr, nullptr, nullptr)) !=
               SQLITE_OK) {
        LF_ERROR(UI_MGR_DEBUG, "update history db update_cnt failed: %s (%d)", sqlite3_errmsg(db), rc);
    } else {
        result = 0;
    }
    // Closed before the copy takes the original's place, since the connection may still have to
    // write its last changes into the file. A failed close therefore turns a good result into -1.
    if (sqlite3_close(db) != SQLITE_OK && result == 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_UpdateHistoryDB: cannot close %s", copy.c_str());
        result = -1;
    }
    if (result == 0 && dbfiles::ReplaceWithCopy(copy.c_str(), history.c_str()) != 0) {
        LF_ERROR(UI_MGR_DEBUG, "UpdaterV13_UpdateHistoryDB: Fail to rename %s to %s", copy.c_str(), history.c_str());
        result = -1;
    }
    // Runs after success and failure alike, so no ".bkp" database is left beside the real one.
    dbfiles::RemoveDatabase(copy.c_str());
    return result;
}
