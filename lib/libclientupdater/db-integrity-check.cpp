// The integrity check of one SQLite database file.
#include "DBIntegrityCheck.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Logger.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

// SQLite's own word that the bytes are not a sound database.
bool SaysDamaged(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

DBIntegrity FromCode(int rc) { return SaysDamaged(rc) ? DBIntegrity::kBroken : DBIntegrity::kNotChecked; }

DBIntegrity Check(sqlite3* db, const std::string& path, int busy_ms)
{
    sqlite3_busy_timeout(db, busy_ms);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Reading the schema is the first read: a damaged header or a held
        // lock shows here.
        LF_ERROR(kComponent, "Loftra: sqlite3_prepare_v2: %s (%d)", sqlite3_errmsg(db), sqlite3_extended_errcode(db));
        return FromCode(sqlite3_extended_errcode(db));
    }
    DBIntegrity result = DBIntegrity::kNotChecked;
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        if (text == nullptr) {
            // Only out of memory gives no text for the check's row.
            LF_ERROR(kComponent, "stmt get NULL ptr");
        } else if (std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0) {
            result = DBIntegrity::kOk;
        } else {
            LF_ERROR(kComponent, "Found prombles on integrity_check in db [%s].", path.c_str());
            LF_ERROR(kComponent, "integrity_check: %s", reinterpret_cast<const char*>(text));
            result = DBIntegrity::kBroken;
        }
    } else if (rc == SQLITE_DONE) {
        // The check always answers a row; no row says nothing of the file.
        LF_ERROR(kComponent, "integrity_check gave no row for [%s]", path.c_str());
    } else {
        LF_ERROR(kComponent, "sqlite3_step: [%d] %s", sqlite3_extended_errcode(db), sqlite3_errmsg(db));
        result = FromCode(sqlite3_extended_errcode(db));
    }
    sqlite3_finalize(stmt);
    return result;
}

}  // namespace

const char* DBIntegrityName(DBIntegrity result)
{
    switch (result) {
    case DBIntegrity::kOk:
        return "ok";
    case DBIntegrity::kBroken:
        return "broken";
    case DBIntegrity::kNotChecked:
        break;
    }
    return "not checked";
}

DBIntegrity DBIntegrityCheck(const std::string& path, int busy_ms)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        LF_ERROR(kComponent, "Failed to FSStat [%s] ", path.c_str());
        // A missing file holds nothing; any other failure says nothing.
        return error == ENOENT ? DBIntegrity::kBroken : DBIntegrity::kNotChecked;
    }
    if (!S_ISREG(st.st_mode)) {
        LF_ERROR(kComponent, "[%s] is not a file", path.c_str());
        return DBIntegrity::kNotChecked;
    }
    if (st.st_size == 0) {
        LF_ERROR(kComponent, "DB size = 0.");
        return DBIntegrity::kBroken;
    }
    sqlite3* db = nullptr;
    // Read-only and never created: the check leaves the file as it found it.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    DBIntegrity result;
    if (rc != SQLITE_OK) {
        LF_ERROR(kComponent, "Failed to open system database : %s (%d)",
                 db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc);
        result = FromCode(rc);
    } else {
        result = Check(db, path, busy_ms);
    }
    sqlite3_close(db);
    return result;
}
