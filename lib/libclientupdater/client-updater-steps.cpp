// The release-level steps 14 to 21 and the frame they share.
#include <sqlite3.h>

#include <memory>

#include "BlackList2.h"
#include "ClientUpdaterSteps.h"
#include "DatabaseFiles.h"
#include "EngineSchema.h"
#include "FileOp.h"
#include "Logger.h"
#include "client-updater-util.h"

// Raises the client's data one release level per step, from 14 up to 21.
// ClientUpdaterStep::getClientStatus decides from the level stored in sys.sqlite whether a step
// applies; update() then copies that database, lets the step's changes() work, writes the next
// level into the copy and renames it over the original. runScript changes only that copy, whereas
// the event databases, and the files that steps 14 and 15 delete, are changed in place before the
// rename. A stop in between leaves the old level stored, so the same step runs again and its
// changes in place have to bear repeating.
#define CLIENT_UPDATER_CORE "client_updater_core"

// A step's lines carry the step's own name where other code has its file's.
#define STEP_LOG(source, level, word, fmt, ...)                                                              \
    do {                                                                                                     \
        if (Logger::Enabled(level, CLIENT_UPDATER_CORE))                                                     \
            Logger::LogMsg(level, CLIENT_UPDATER_CORE, word " %s(%d): " fmt, source, __LINE__, ##__VA_ARGS__); \
    } while (0)
// This macro and the next read m_source, so they work only in a step's members and in lambdas
// there that capture this.
#define STEP_ERROR(fmt, ...) STEP_LOG(m_source, Logger::LV_ERROR, "[ERROR]", fmt, ##__VA_ARGS__)
#define STEP_INFO(fmt, ...) STEP_LOG(m_source, Logger::LV_INFO, "[INFO]", fmt, ##__VA_ARGS__)
// The event-database changes are no members: their step's name is `source`.
#define EVENT_DB_ERROR(fmt, ...) STEP_LOG(source, Logger::LV_ERROR, "[ERROR]", fmt, ##__VA_ARGS__)

namespace {

// session_table as level 14 leaves it (twelve columns).
#define SESSION_COLUMNS_15_HEAD                                        \
    "id INTEGER primary key autoincrement, "                           \
    "conn_id INTEGER DEFAULT 0, "                                      \
    "share_name TEXT COLLATE NOCASE DEFAULT '', "                      \
    "ctime DATATIME DEFAULT (strftime('%s','now')), "                  \
    "view_id INTEGER DEFAULT 0, "
// Kept apart from the head so that script 15 can put node_id between view_id and status, while
// script 14 joins the two parts directly.
#define SESSION_COLUMNS_15_TAIL                                        \
    "status INTEGER DEFAULT 0, "                                       \
    "error INTEGER DEFAULT 0, "                                        \
    "share_version INTEGER DEFAULT 0, "                                \
    "sync_folder TEXT DEFAULT '', "                                    \
    "perm_mode INTEGER DEFAULT 0, "                                    \
    "is_read_only INTEGER DEFAULT 0, "                                 \
    "is_daemon_enable INTEGER DEFAULT 0"

// Begins after view_id, which lets script 15 put node_id in front of it. A second row with the
// same view_id and conn_id replaces the first instead of failing the insert.
#define SERVER_VIEW_COLUMNS_TAIL                                       \
    "conn_id INTEGER DEFAULT 0, "                                      \
    "privilege INTEGER DEFAULT 0, "                                    \
    "name TEXT COLLATE NOCASE DEFAULT '', "                            \
    "share_version INTEGER DEFAULT 0, "                                \
    "share_priv_disabled INTEGER DEFAULT 0, "                          \
    "is_encryption INTEGER DEFAULT 0, "                                \
    "is_mount INTEGER DEFAULT 1, "                                     \
    "PRIMARY KEY (view_id, conn_id) ON CONFLICT REPLACE"

// Keeps the sessions whose connection exists and that were backup sessions
// (attribute bit 2), read-only where bit 16 was set; drops connections left
// without sessions.
const char kSettingsScript14[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE session_table RENAME TO session_table_old;"
    "CREATE TABLE IF NOT EXISTS session_table (" SESSION_COLUMNS_15_HEAD SESSION_COLUMNS_15_TAIL ");"
    "INSERT INTO session_table (id, conn_id, share_name, ctime, view_id, status, error, share_version, "
    "sync_folder, perm_mode, is_read_only, is_daemon_enable) "
    "SELECT s.id, s.conn_id, s.share_name, s.ctime, s.view_id, s.status, s.error, s.share_version, "
    "s.sync_folder, s.perm_mode, (s.attribute & 16) != 0, 1 "
    "FROM session_table_old as s, connection_table as c "
    "WHERE s.conn_id = c.id AND (s.attribute & 2);"
    "DELETE FROM connection_table WHERE id NOT IN "
    "(SELECT s.conn_id FROM session_table as s, connection_table as c WHERE s.conn_id = c.id);"
    "UPDATE connection_table SET linked = 1;"
    "UPDATE connection_table SET conn_mode = 0;"
    "CREATE TABLE IF NOT EXISTS server_view_table (view_id INTEGER DEFAULT 0, " SERVER_VIEW_COLUMNS_TAIL ");"
    "INSERT OR REPLACE INTO system_table VALUES ('enable_filtered_iconoverlay', 1);"
    "DROP TABLE IF EXISTS session_table_old;"
    "END TRANSACTION;";

// node_id beside view_id, taking its value, in both tables.
const char kSettingsScript15[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE session_table RENAME TO session_table_old;"
    "CREATE TABLE IF NOT EXISTS session_table (" SESSION_COLUMNS_15_HEAD
    "node_id INTEGER DEFAULT 0, " SESSION_COLUMNS_15_TAIL ");"
    "INSERT INTO session_table (id, conn_id, share_name, ctime, view_id, node_id, status, error, share_version, "
    "sync_folder, perm_mode, is_read_only, is_daemon_enable) "
    "SELECT id, conn_id, share_name, ctime, view_id, view_id, status, error, share_version, "
    "sync_folder, perm_mode, is_read_only, is_daemon_enable FROM session_table_old;"
    "DROP TABLE IF EXISTS session_table_old;"
    "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);"
    "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);"
    "CREATE INDEX IF NOT EXISTS session_table_node_idx on session_table(node_id);"
    "ALTER TABLE server_view_table RENAME TO server_view_table_old;"
    "CREATE TABLE IF NOT EXISTS server_view_table (view_id INTEGER DEFAULT 0, node_id INTEGER DEFAULT 0, "
    SERVER_VIEW_COLUMNS_TAIL ");"
    "INSERT INTO server_view_table (view_id, node_id, conn_id, privilege, name, share_version, "
    "share_priv_disabled, is_encryption, is_mount) "
    "SELECT view_id, view_id, conn_id, privilege, name, share_version, "
    "share_priv_disabled, is_encryption, is_mount FROM server_view_table_old;"
    "DROP TABLE IF EXISTS server_view_table_old;"
    "END TRANSACTION;";

// The new column goes at the end, so the table need not be rebuilt, and existing rows read as ''.
// A second run on the same database would fail on the duplicate column; a retry works because
// update() begins with a copy of the original, which a failed step leaves unchanged.
const char kSettingsScript16[] =
    "BEGIN TRANSACTION;ALTER TABLE connection_table ADD COLUMN ssl_signature TEXT DEFAULT '';END TRANSACTION;";

// The sessions' remote path and sync options; the indexes go with the old
// table (the settings database's own schema makes them again when opened).
const char kSettingsScript17[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE session_table RENAME TO session_table_old;"
    "CREATE TABLE IF NOT EXISTS session_table ("
    "id INTEGER primary key autoincrement, "
    "conn_id INTEGER DEFAULT 0, "
    "share_name TEXT COLLATE NOCASE DEFAULT '', "
    "remote_path TEXT DEFAULT '', "
    "ctime DATATIME DEFAULT (strftime('%s','now')), "
    "view_id INTEGER DEFAULT 0, "
    "node_id INTEGER DEFAULT 0, "
    "status INTEGER DEFAULT 0, "
    "error INTEGER DEFAULT 0, "
    "share_version INTEGER DEFAULT 0, "
    "sync_folder TEXT DEFAULT '', "
    "perm_mode INTEGER DEFAULT 0, "
    "is_read_only INTEGER DEFAULT 0, "
    "is_daemon_enable INTEGER DEFAULT 0, "
    "sync_direction INTEGER DEFAULT 0, "
    "ignore_local_remove INTEGER DEFAULT 0, "
    "conflict_policy TEXT DEFAULT 'compare_mtime', "
    "rename_conflict INTEGER DEFAULT 1);"
    "INSERT INTO session_table (id, conn_id, share_name, ctime, view_id, node_id, status, error, share_version, "
    "sync_folder, perm_mode, is_read_only, is_daemon_enable) "
    "SELECT s.id, s.conn_id, s.share_name, s.ctime, s.view_id, s.node_id, s.status, s.error, s.share_version, "
    "s.sync_folder, s.perm_mode, s.is_read_only, s.is_daemon_enable "
    "FROM session_table_old as s;"
    "UPDATE session_table SET remote_path = '/';"
    "UPDATE session_table SET sync_direction = '2' where is_read_only = '1';"
    "DROP TABLE IF EXISTS session_table_old;"
    "END TRANSACTION;";

// The transaction brings in the three columns together or not at all. Existing sessions take the
// defaults: is_encryption 0, is_mounted 1, attribute_check_strength 0.
const char kSettingsScript19[] =
    "BEGIN TRANSACTION;"
    "ALTER TABLE session_table ADD COLUMN is_encryption INTEGER DEFAULT 0;"
    "ALTER TABLE session_table ADD COLUMN is_mounted INTEGER DEFAULT 1;"
    "ALTER TABLE session_table ADD COLUMN attribute_check_strength INTEGER DEFAULT 0;"
    "END TRANSACTION;";

// The recycle bin rebuilt empty, as the engine's current schema has it. The
// event databases are changed in place inside one transaction, which keeps
// each of them whole or unchanged as a copy renamed back would, without
// copying every database whole (they reach hundreds of megabytes).
const std::string kEventDBScript15 = std::string("BEGIN IMMEDIATE;DROP TABLE IF EXISTS recycle_bin_table;") +
                                      engineschema::kRecycleBinTable + engineschema::kRecycleBinIndexes + "COMMIT;";

// The deleter behind DBHandle: the early returns in the functions below need no clean-up of their
// own, since leaving the scope rolls back and closes. unique_ptr does not call it for an empty
// handle, so db is not null here.
struct DBCloser {
    void operator()(sqlite3* db) const
    {
        // A transaction a failure left open goes with the connection.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};
using DBHandle = std::unique_ptr<sqlite3, DBCloser>;

// An existing database, never created.
int OpenExisting(const std::string& path, DBHandle& handle, std::string& error)
{
    // Held as a raw pointer until the open has succeeded, so on failure the caller's handle stays
    // as it was and the connection is closed here.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // The message text belongs to the connection, so it is copied into the string before the
        // close.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return -1;
    }
    // Lets later statements wait up to kUpgradeBusyMs for a lock held by another connection
    // instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, kUpgradeBusyMs);
    handle.reset(db);
    return 0;
}

// Closes the connection and reports a close that did not complete (the WAL
// not written back into the file).
int Close(DBHandle& handle, std::string& error)
{
    // Released first, because the handle would otherwise close the same connection a second time.
    // Callers must not use the handle after a successful Close: it is empty.
    sqlite3* db = handle.release();
    // When sqlite3_close refuses, the connection is still open. That is why its message can be
    // read, and why the handle takes it back for the deleter to try again.
    if (sqlite3_close(db) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        handle.reset(db);
        return -1;
    }
    return 0;
}

// ---- event databases ----------------------------------------------------------

// Level 15: the recycle bin rebuilt empty.
bool EventDBChange15(const std::string& path, const char* source)
{
    // If a statement fails, sqlite3_exec stops before the script's COMMIT and DBCloser rolls the
    // transaction back. Running the change again on a finished database drops and rebuilds the
    // table once more, with the same empty result.
    DBHandle db;
    std::string error;
    if (OpenExisting(path, db, error) != 0) {
        EVENT_DB_ERROR("Fail to open db '%s': %s", path.c_str(), error.c_str());
        return false;
    }
    if (sqlite3_exec(db.get(), kEventDBScript15.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        EVENT_DB_ERROR("Fail to update event db '%s': %s", path.c_str(), sqlite3_errmsg(db.get()));
        return false;
    }
    if (Close(db, error) != 0) {
        EVENT_DB_ERROR("Fail to close event db '%s': %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// The old flag do_three_way_merge becomes a pending scan of the root in
// scan_path_table; so does a session that never synchronised (sync id 0).
bool EventDBChange20(const std::string& path, const char* source)
{
    // Reads and writes share one transaction. Each early return after BEGIN leaves it open for
    // DBCloser to roll back, so a database that fails here keeps its old contents.
    DBHandle db;
    std::string error;
    if (OpenExisting(path, db, error) != 0) {
        EVENT_DB_ERROR("sqlite open Failed (%s)", error.c_str());
        return false;
    }
    sqlite3* h = db.get();
    // IMMEDIATE takes the write lock before the values are read, so no other connection can change
    // sync_id or the flag between the reads and the script that depends on them.
    if (sqlite3_exec(h, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        EVENT_DB_ERROR("sqlite exec Failed (%s)", sqlite3_errmsg(h));
        return false;
    }
    // One config_table value as a 64-bit integer; `found` false without a row.
    const auto readValue = [&](const char* sql, const char* key, int64_t& value, bool& found) {
        // False means an SQL error, while a missing row is true with found false, and value then
        // keeps what the caller put in it.
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            EVENT_DB_ERROR("sqlite prepare Failed (%s)", sqlite3_errmsg(h));
            return false;
        }
        // SQLITE_STATIC makes SQLite use the pointer without copying it; the keys passed below are
        // string literals, which outlive the statement.
        rc = sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st);
        // A failed bind skips the step and arrives here with its own code, so it is logged and
        // returned as an error like a failed step.
        found = rc == SQLITE_ROW;
        if (found)
            value = sqlite3_column_int64(st, 0);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            EVENT_DB_ERROR("sqlite step Failed (%s)", sqlite3_errmsg(h));
        // Has to happen on the error path too: sqlite3_close refuses a connection that still has
        // an open statement.
        sqlite3_finalize(st);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    int64_t syncId = 0;
    int64_t flag = 0;
    bool found = false;
    if (!readValue("SELECT value FROM config_table WHERE key = ?1;", "sync_id", syncId, found))
        return false;
    // A missing sync_id row is an error and not the same as sync id 0, which means a session that
    // has not synchronised yet.
    if (!found) {
        EVENT_DB_ERROR("sqlite step Failed (%s)", "no sync_id");
        return false;
    }
    // found is not tested: without a row the flag stays 0, and a NULL value is read as 0 too. A
    // rerun depends on this, since the first run has deleted the row.
    if (!readValue("SELECT cast(ifnull(value, '0') as integer) FROM config_table WHERE key = ?1;",
                   "do_three_way_merge", flag, found))
        return false;
    // With sync_id 57 and flag 1, or with sync_id 0 and no flag, the root row is added; with
    // sync_id 57 and flag 0 only the table's own SQL and the delete are run.
    std::string script = engineschema::kScanPathTable;
    // OR IGNORE: a rerun after a stop half-way finds the row already there.
    if (syncId == 0 || flag >= 1)
        script += "INSERT OR IGNORE INTO scan_path_table (path, ref_cnt) VALUES ('/', '1');";
    // Deleting the flag and adding the root row are committed together, so a stop cannot lose the
    // request for a scan between the two.
    script += "DELETE FROM config_table WHERE key = 'do_three_way_merge';COMMIT;";
    if (sqlite3_exec(h, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        EVENT_DB_ERROR("sqlite exec Failed (%s)", sqlite3_errmsg(h));
        return false;
    }
    if (Close(db, error) != 0) {
        EVENT_DB_ERROR("sqlite close Failed (%s)", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

// ---- the frame --------------------------------------------------------------

ClientUpdaterStep::ClientUpdaterStep(const ustring& dataPath, int level, const char* source)
    : m_dataPath(dataPath.c_str()),
      m_systemDB(m_dataPath + "/db/sys.sqlite"),
      m_systemDBBackup(m_dataPath + "/db/sys.sqlite.bak"),
      m_sessionRoot(m_dataPath + "/session"),
      m_level(level),
      m_source(source)
{
}

// For step 16, a stored 16 gives RUN and a stored 17 gives SKIP. A stored 15 gives UNEXPECTED,
// because the step before should already have raised it; negative numbers end there as well.
int ClientUpdaterStep::getClientStatus() const
{
    const int version = GetSystemDBVersion(ustring(m_systemDB.c_str()));
    if (version == m_level)
        return CLIENT_STATUS_RUN;
    return version < m_level ? CLIENT_STATUS_UNEXPECTED : CLIENT_STATUS_SKIP;
}

// The order carries the guarantee: copy, changes, new level, rename. An error in one of the first
// three leaves sys.sqlite with its old contents and level, and getClientStatus picks the same step
// again on the next run.
bool ClientUpdaterStep::update()
{
    if (m_level > 14)
        STEP_INFO("===== start Updater V%d =====", m_level);
    if (dbfiles::MakeWorkingCopy(m_systemDB, m_systemDBBackup) != 0) {
        STEP_ERROR("backup from %s to %s failed.", m_systemDB.c_str(), m_systemDBBackup.c_str());
        return false;
    }
    if (!changes())
        return false;
    // Step 15 writes '16', the level that the next step looks for. It is written after changes()
    // has succeeded, so a copy with the new level also has the step's changes.
    const std::string level = std::to_string(m_level + 1);
    if (!runScript("insert or replace into system_table values ('release_version', '" + level + "');"))
        return false;
    // The step counts as done from this rename on. Each runScript call has closed its connection
    // before this, so nothing still holds the copy open.
    if (dbfiles::ReplaceWithCopy(m_systemDBBackup, m_systemDB) != 0) {
        STEP_ERROR("rename from %s to %s failed.", m_systemDBBackup.c_str(), m_systemDB.c_str());
        return false;
    }
    if (m_level > 14)
        STEP_INFO("===== finish Updater V%d =====", m_level);
    return true;
}

// Works on the backup path, not on the live database, and opens a connection for this one script.
// Scripts of several statements bring their own transaction; if one fails half-way, DBCloser rolls
// it back when the function returns.
bool ClientUpdaterStep::runScript(const std::string& script) const
{
    DBHandle db;
    std::string error;
    if (OpenExisting(m_systemDBBackup, db, error) != 0) {
        STEP_ERROR("sqlite open Failed (%s)", error.c_str());
        return false;
    }
    if (sqlite3_exec(db.get(), script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        STEP_ERROR("sqlite exec Failed (%s)", sqlite3_errmsg(db.get()));
        return false;
    }
    if (Close(db, error) != 0) {
        STEP_ERROR("sqlite close Failed (%s)", error.c_str());
        return false;
    }
    return true;
}

// Hands the live event databases to `change`, not copies. Those done before a failure stay changed
// while the stored level stays old, so the next run passes them to `change` again, and it must
// accept a database it has already handled.
bool ClientUpdaterStep::forEachEventDB(const std::function<bool(const std::string& path)>& change) const
{
    return ForEachEntry(ustring(m_sessionRoot.c_str()), [&](const ustring& name) {
        const std::string path = m_sessionRoot + "/" + name.c_str() + "/db/event-db.sqlite";
        // An entry without an event database counts as done and does not end the walk.
        if (!IsFileExist(ustring(path.c_str()), true))
            return true;
        if (!change(path)) {
            STEP_ERROR("Fail to update session db '%s'", path.c_str());
            return false;
        }
        return true;
    });
}

// ---- the steps --------------------------------------------------------------

ClientUpdaterV14::ClientUpdaterV14(const ustring& dataPath)
    : ClientUpdaterStep(dataPath, 14, "client-updater-v14"), m_filterDB(m_dataPath + "/db/filter.sqlite")
{
}

// The script comes first because it touches only the copy: if it fails, no session file has been
// deleted yet. The removals after it act on live files and are not undone by a later failure.
bool ClientUpdaterV14::changes()
{
    // By its attribute bits, a session with 18 (16 + 2) is kept as read-only, one with 2 is kept
    // as writable, and one with 16 alone is dropped.
    if (!runScript(kSettingsScript14))
        return false;
    if (!removeAllDaemonSessionEnv()) {
        STEP_ERROR("removeAllDaemonSessionEnv failed.");
        return false;
    }
    // The engine makes the filter database afresh.
    if (dbfiles::RemoveDatabase(m_filterDB) != 0) {
        STEP_ERROR("Cannot remove filter db(%s)", m_filterDB.c_str());
        return false;
    }
    return true;
}

// Goes by the folders on disk and not by session_table, so the folders of sessions that the script
// has just dropped are emptied of these items as well. An item already gone is passed over, which
// lets a rerun get past folders it has cleared.
bool ClientUpdaterV14::removeAllDaemonSessionEnv() const
{
    return ForEachEntry(ustring(m_sessionRoot.c_str()), [&](const ustring& name) {
        const std::string folder = m_sessionRoot + "/" + name.c_str();
        const struct {
            const char* name;
            const char* what;
        } subs[] = {{"db", "session db"}, {"sign", "sign folder"}};
        for (const auto& sub : subs) {
            const ustring path((folder + "/" + sub.name).c_str());
            // The test, not FSRemove alone: below an entry that is a file,
            // FSRemove fails on the path instead of finding nothing.
            if (IsFileExist(path, true) && FSRemove(path) != 0) {
                STEP_ERROR("Cannot remove %s, path = %s", sub.what, path.c_str());
                return false;
            }
        }
        // The conf folder is kept, unlike db and sign; a session without its own filter file needs
        // no change.
        const ustring filter((folder + "/conf/blacklist.filter").c_str());
        if (!IsFileExist(filter, true))
            return true;
        // Everything whose name starts with "." stays out of the backup.
        BlackList2 blackList;
        if (blackList.Load(filter) != 0) {
            STEP_ERROR("Fail to load session black filter (%s).", filter.c_str());
            return false;
        }
        // GetFilter is paired with ReturnFilter. The result of the insert is stored first, so the
        // rules are given back after a failed insert too, and before Write is called.
        Filter* rules = blackList.GetFilter();
        const int inserted = blackList.InsertFilter(&rules->common, BlackList2::BLACK_PREFIX, ustring("."));
        blackList.ReturnFilter();
        // The file is written only if the insert succeeded; otherwise it keeps its old rules and
        // the step fails.
        if (inserted != 0 || blackList.Write(filter) != 0) {
            STEP_ERROR("Fail to write session black filter (%s).", filter.c_str());
            return false;
        }
        return true;
    });
}

ClientUpdaterV15::ClientUpdaterV15(const ustring& dataPath) : ClientUpdaterStep(dataPath, 15, "client-updater-v15") {}

bool ClientUpdaterV15::changes()
{
    // The history database is made afresh by its owner.
    const std::string history = m_dataPath + "/db/history.sqlite";
    // Removed from the live folder before anything else, so a later failure in this step does not
    // bring it back.
    if (dbfiles::RemoveDatabase(history) != 0) {
        STEP_ERROR("Cannot remove history db(%s)", history.c_str());
        return false;
    }
    // && keeps the order: the live event databases are touched only after the settings script has
    // succeeded on the copy. The lambda passes m_source because EventDBChange15 is a free function
    // and needs the step's name for its log lines.
    return runScript(kSettingsScript15) &&
           forEachEventDB([this](const std::string& path) { return EventDBChange15(path, m_source); });
}

ClientUpdaterV16::ClientUpdaterV16(const ustring& dataPath) : ClientUpdaterStep(dataPath, 16, "client-updater-v16") {}

// Only the settings copy is changed, so a failure here leaves the live data as it was.
bool ClientUpdaterV16::changes() { return runScript(kSettingsScript16); }

ClientUpdaterV17::ClientUpdaterV17(const ustring& dataPath) : ClientUpdaterStep(dataPath, 17, "client-updater-v17") {}

// After this, existing sessions have remote_path '/', though the column's default is ''. Those
// with is_read_only 1 get sync_direction 2 and the others keep 0; the quoted '2' is stored as a
// number because the column is INTEGER.
bool ClientUpdaterV17::changes() { return runScript(kSettingsScript17); }

ClientUpdaterV18::ClientUpdaterV18(const ustring& dataPath) : ClientUpdaterStep(dataPath, 18, "client-updater-v18") {}

ClientUpdaterV19::ClientUpdaterV19(const ustring& dataPath) : ClientUpdaterStep(dataPath, 19, "client-updater-v19") {}

// Adds its columns to the session_table that script 17 rebuilt, again on the copy alone.
bool ClientUpdaterV19::changes() { return runScript(kSettingsScript19); }

ClientUpdaterV20::ClientUpdaterV20(const ustring& dataPath) : ClientUpdaterStep(dataPath, 20, "client-updater-v20") {}

// Runs no settings script: the copy of sys.sqlite gets just the new level from update(). Event
// databases finished before a failure go through EventDBChange20 again on the next run.
bool ClientUpdaterV20::changes()
{
    return forEachEventDB([this](const std::string& path) { return EventDBChange20(path, m_source); });
}
