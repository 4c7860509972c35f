// The upgrade of a data tree left by old releases (levels 5 to 13), which
// keep their data in the legacy root, the home folder followed by
// "/.Loftra", a different folder from the data root of this release. The
// object holds the tree's paths and the operations the level steps share;
// each step raises the tree by one level, and UpdateClient runs them from
// the stored level up. Level 13 copies the databases and the sessions'
// filter lists into the root's "data" folder at level 14; the old tree
// stays where it is, its settings database at level 13.
//
// Results are 0 on success and -1 on failure unless said otherwise; every
// message goes to "ui_mgr_debug".
//
// Nothing here creates a database but the copies level 13 makes of existing
// ones: a missing database is a failure (or, for a session folder without
// its event database or a tree without a filter or history database, passed
// over). A change of a database is made on a working copy beside it
// (checkpointed source, side files taken along, created 0600) that replaces
// the file only when every change succeeded.
//
// Thread safety: one object, one thread, while nothing else uses the tree.
#ifndef LOFTRA_CLIENT_UPDATER_H
#define LOFTRA_CLIENT_UPDATER_H

#include <sqlite3.h>
#include <stdint.h>

#include <functional>
#include <list>
#include <string>

#include "ustring.h"

// Appends the names of the sub-folders of `folder` (not "." and "..", not
// links to folders) in listing order. 0 also when `folder` is missing or no
// folder (nothing added); -1 for an empty path or a folder that cannot be
// listed whole.
int GetSubDirList(const ustring& folder, std::list<ustring>& names);

class ClientUpdater {
public:
    // The roots from HOME, or from the password database when HOME is unset.
    // An empty home folder leaves the roots empty and every step refuses.
    ClientUpdater();
    // The same with the home folder given (tests).
    explicit ClientUpdater(const std::string& home);

    // 0: no old tree, or it was upgraded (a settings database without a
    // sessions folder is set aside as "sys.sqlite.<pid>"); -1 when the tree
    // is refused (integrity check, the leftovers of levels 2 and 3, a level
    // below 5 or none) or a step failed. A refused tree is left as it was,
    // but for the configuration folder of a tree that also has a settings
    // database and a sessions folder, which goes first.
    int UpdateClient();

    // True when the roots were set (a home folder was found).
    bool HasRoots() const { return !m_currentRoot.empty(); }
    const ustring& OldLayoutRoot() const { return m_oldLayoutRoot; }
    const ustring& CurrentRoot() const { return m_currentRoot; }
    const ustring& NewRoot() const { return m_newRoot; }
    // The settings database and the sessions folder of the current root.
    ustring SystemDBPath() const { return m_currentRoot + "/db/sys.sqlite"; }
    ustring SessionFolder() const { return m_currentRoot + "/session"; }
    ustring FilterDBPath() const { return m_currentRoot + "/db/filter.sqlite"; }
    // The force-hash-check list every session receives at level 11.
    ustring ForceHashCheckTemplate() const { return m_newRoot + "/Loftra.app/conf/force-hash-check-list.filter"; }

    // 0 only when the integrity check answers "ok"; a broken database and
    // one that could not be checked are both -1 (logged with the outcome).
    int DBIntegrityCheck(const ustring& path);
    // Store the level (system_table "release_version") or the version
    // (config_table "version") in an existing database.
    int UpdateSysDBReleaseVer(const ustring& path, int level);
    int UpdateEventDBReleaseVer(const ustring& path, int version);
    int UpdateFilterDBReleaseVer(const ustring& path, int version);
    // 1 with the session's sync folder in `folder` (NULL: empty), 0 when no
    // such session (`folder` unchanged), -1 on an SQLite error. `db` stays
    // open.
    int GetSessionSyncFolder(sqlite3* db, uint64_t id, ustring& folder);

    // The level steps: each turns a tree of its level into one of the next.
    // `sessions` is the sessions folder.
    int UpdaterV5(const ustring& sessions);
    int UpdaterV6();
    int UpdaterV7();
    int UpdaterV8(const ustring& sessions);
    int UpdaterV9();
    int UpdaterV10();
    int UpdaterV11(const ustring& filterDbPath, const ustring& sessionFolderPath);
    int UpdaterV12();
    int UpdaterV13();

    int UpdaterV5_UpdateSysDB(const ustring& systemDB);
    int UpdateEnableIconOverlayKey(const ustring& systemDB);
    int UpdaterV8_UpdateEventDBMaxSyncID(const ustring& eventDB);
    int UpdaterV8_UpdateSysDB(const ustring& systemDB);
    int UpdaterV9_UpdateScanMode(const ustring& systemDB);

    // Level 10, on the open working copy of the settings database. Each
    // stored sync folder loses one trailing "/", is resolved to its real
    // path where it can be, and ends in "/" again; NULL or empty stays.
    int UpdaterV10_ResolveSyncFolderPath(sqlite3* db);
    int UpdateV10_UpdateConnectionTable(sqlite3* db);
    int UpdateV10_AddTargetClientVersionKey(sqlite3* db);

    // Level 11, on the open working copy of the settings database.
    int UpdateV11_UpdateConnectionTable(sqlite3* db);
    int UpdateV11_UpdateSessionTable(sqlite3* db);
    int UpdateV11_AddLastQueryPackageVersionKey(sqlite3* db);
    // Every session's event database from eventinfo to event_table (version
    // 8), with even modification times for a sync folder on FAT; `db` (the
    // settings working copy) gives the sync folders. Each is converted on a
    // working copy that is renamed over it before the next is copied. An
    // event database already at version 8 without eventinfo is passed over,
    // so a level 11 that stopped half-way runs again.
    int UpdateV11_UpdateEventInfo(sqlite3* db, const ustring& sessionFolderPath);
    int UpdateV11_UpdateEventDBSchema(const ustring& file);
    int UpdateV11_UpdateMtime(const ustring& file);
    // The filter database to version 2 with one white-list row per session
    // sub-folder; a missing filter database or sessions folder is no failure.
    int UpdateV11_UpdateFilterDB(const ustring& filterDbPath, const ustring& sessionFolderPath);
    int UpdateV11_UpdateFilterDBSchema(const ustring& file);
    int UpdateV11_UpdateWhiteListTable(const ustring& file, unsigned long long sessionId);
    // The force-hash-check template into every session's existing conf
    // folder, replacing a list there; a missing template or conf folder
    // fails.
    int UpdateV11_AddForceHashCheckFilterList(const ustring& sessionFolderPath);

    // Level 12, on the open working copy of the settings database.
    int UpdaterV12_UpdateConnectionTable(sqlite3* db);
    int UpdaterV12_UpdateOpenSyncFolder(sqlite3* db);

    // Level 13: the settings, filter and history databases copied into
    // "data/db", the sessions' three filter lists into "data/session", the
    // history copy stamped 14; what the copies replace is replaced whole.
    int UpdaterV13_UpdateData();
    int UpdaterV13_ChangeDBLocation();
    int UpdaterV13_ChangeSessionLocation();
    int UpdaterV13_UpdateHistoryDB();

private:
    void SetRoots(const std::string& home);
    // Copies `db` to `db` + `suffix`, runs `change` on an open connection to
    // the copy and puts the copy in place of `db` only when both succeeded;
    // the copy is gone afterwards in every case. `step` names the caller in
    // the messages.
    int WorkingCopyEdit(const ustring& db, const char* suffix, const char* step,
                        const std::function<int(sqlite3*)>& change);
    // Levels 10 to 12: the step's changes on the ".vN_backup" copy, the next
    // level written into it (a failed write fails only level 11), then the
    // copy renamed over the settings database.
    int SettingsStep(int level, const std::function<int(sqlite3*)>& change);
    // One event database of session folder `name` converted on `copy` and
    // renamed over it; the copy may remain on failure.
    int ConvertEventDB(sqlite3* db, const ustring& name, const ustring& eventDB, const ustring& copy);
    // Stores `statement` (with the number formatted in) in an existing
    // database; `what` names the kind of database in the failure message.
    int StampVersion(const ustring& path, const char* statement, int value, const char* openWord,
                     const char* what);

    ustring m_oldLayoutRoot;
    ustring m_currentRoot;
    ustring m_v2v3WorkingPath;
    ustring m_v4WorkingPath;
    ustring m_newRoot;
};

#endif  // LOFTRA_CLIENT_UPDATER_H
