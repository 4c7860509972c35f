// The reset of a session's event table on a connection upgrade.
#include "ConnectionUpdater.h"

#include <sqlite3.h>

#include "EngineSchema.h"
#include "FileOp.h"
#include "Logger.h"

#define CONNECTION_UPDATER "connection_updater"

namespace {

// Long enough for the engine's own transactions; the caller sees a failure
// after it.
const int kBusyMs = 5000;

// IMMEDIATE takes the write lock before anything is read, so waiting for the
// engine's transaction never ends on a read snapshot that its commit made
// stale.
const std::string kEventTableScript = std::string("BEGIN IMMEDIATE;") + engineschema::kEventTable +
                                      engineschema::kEventTableIndexes + engineschema::kEventTableInodeIndex +
                                      engineschema::kEventTableDeleteTrigger + "COMMIT;";

}  // namespace

ConnectionUpdater::~ConnectionUpdater()
{
    m_path.clear();
    if (m_handle && sqlite3_close(m_handle) != SQLITE_OK)
        LF_ERROR(CONNECTION_UPDATER, "sqlite3_close: %s", sqlite3_errmsg(m_handle));
}

int ConnectionUpdater::Open(const std::string& path)
{
    if (m_handle) {
        LF_INFO(CONNECTION_UPDATER, "database is already opened");
        return 0;
    }
    if (!IsFileExist(ustring(path.c_str()), false)) {
        LF_ERROR(CONNECTION_UPDATER, "sess db path '%s' does not exist", path.c_str());
        return -1;
    }
    sqlite3* db = nullptr;
    // Never created here: a file removed since the test above stays missing.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(CONNECTION_UPDATER, "ConnectionUpdater: Failed to open database at '%s'. [%d] %s", path.c_str(), rc,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    m_handle = db;
    m_path = path;
    return 0;
}

int ConnectionUpdater::exec(const char* sql, const char* what, const uint64_t* bindId)
{
    if (!m_handle) {
        LF_ERROR(CONNECTION_UPDATER, "database is not opened");
        return -1;
    }
    int rc;
    std::string message;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (bindId) {
            sqlite3_stmt* st = nullptr;
            const std::string id = std::to_string(*bindId);
            rc = sqlite3_prepare_v2(m_handle, sql, -1, &st, nullptr);
            if (rc == SQLITE_OK)
                rc = sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (rc == SQLITE_OK)
                rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_reset(st);
            sqlite3_finalize(st);
        } else {
            rc = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK) {
            message = sqlite3_errmsg(m_handle);
            // A script that failed half-way leaves no transaction open.
            if (!sqlite3_get_autocommit(m_handle))
                sqlite3_exec(m_handle, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
    }
    if (rc != SQLITE_OK) {
        LF_ERROR(CONNECTION_UPDATER, "%s: sqlite3_exec: [%d] %s", what, rc, message.c_str());
        return -1;
    }
    return 0;
}

int ConnectionUpdater::DropEventTable() { return exec("DROP TABLE IF EXISTS event_table;", "DropEventTable"); }

int ConnectionUpdater::InitializeEventTable() { return exec(kEventTableScript.c_str(), "InitializeEventTable"); }

int ConnectionUpdater::UpdateSyncdId(uint64_t syncId)
{
    return exec("UPDATE config_table SET value = ?1 WHERE key = 'sync_id';", "UpdateSyncdId", &syncId);
}
