// The per-session event database: opening with the version 15 schema (and
// the columns added since, put into older files in place), the SQL
// functions and trigger, signature names, the text functions for statements,
// event records, settings, the server's view, listings and look-ups.
#include "FileEventDB.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "FileOp.h"
#include "EngineSchema.h"
#include "event-db-statement.h"
#include "Logger.h"
#include "wal-gathering-vfs.h"

#define EVENT_DB "event_db_debug"

using eventdb::bindText;
using eventdb::columnInto;
using eventdb::columnText;
using eventdb::stepDone;

namespace {

// The version 15 schema script, run at every open; its IF NOT EXISTS and
// INSERT or IGNORE forms add only what a file lacks. Temporary storage in
// memory: a grouped commit's savepoint per record otherwise spills its
// statement journal to a temporary file past 64 KiB, and then writes every
// page a record touches there, two dozen system calls a record.
const std::string kSchemaScript = std::string(
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "BEGIN;") +
    engineschema::kEventTable +
    std::string(
    "CREATE TABLE IF NOT EXISTS config_table ("
    "key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
    "value VARCHAR NOT NULL);"
    "CREATE TABLE IF NOT EXISTS server_filter_table ("
    "id integer primary key, "
    "isExist integer NOT NULL, "
    "fileType integer NOT NULL, "
    "filterType integer NOT NULL, "
    "syncID NUMERIC NOT NULL, "
    "maxSyncID NUMERIC NOT NULL, "
    "name TEXT NOT NULL, "
    "fileSize NUMERIC NOT NULL, "
    "fileModTime NUMERIC NOT NULL, "
    "fileCheckSum text NOT NULL, "
    "path text unique NOT NULL, "
    "macHash text NOT NULL DEFAULT '', "
    "execBit INTEGER NOT NULL DEFAULT 0, "
    "unixUid INTEGER NOT NULL DEFAULT 0, "
    "unixGid INTEGER NOT NULL DEFAULT 0, "
    "unixMode INTEGER NOT NULL DEFAULT 0, "
    "inode INTEGER NOT NULL DEFAULT 0, "
    "aclAttribute TEXT NOT NULL DEFAULT '', "
    "aclHash TEXT NOT NULL DEFAULT '', "
    "sharePrivDisabled INTEGER NOT NULL DEFAULT 0, "
    "sharePrivDenyList TEXT NOT NULL DEFAULT '', "
    "sharePrivRoList TEXT NOT NULL DEFAULT '', "
    "sharePrivRwList TEXT NOT NULL DEFAULT '', "
    "sharePrivHash TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS local_filter_table ("
    "fileType INTEGER NOT NULL, "
    "isExist INTEGER NOT NULL, "
    "filterType integer NOT NULL, "
    "syncID NUMERIC NOT NULL, "
    "maxSyncID NUMERIC NOT NULL, "
    "name TEXT NOT NULL, "
    "fileSize INTEGER, "
    "fileCheckSum TEXT NOT NULL, "
    "fileModTime NUMERIC NOT NULL, "
    "path TEXT UNIQUE NOT NULL, "
    "macHash text NOT NULL DEFAULT '', "
    "execBit INTEGER, "
    "unixUid INTEGER, "
    "unixGid INTEGER, "
    "unixMode INTEGER, "
    "inode INTEGER NOT NULL DEFAULT 0, "
    "aclAttribute TEXT NOT NULL DEFAULT '', "
    "aclHash TEXT NOT NULL DEFAULT '', "
    "sharePrivDisabled INTEGER NOT NULL DEFAULT 0, "
    "sharePrivDenyList TEXT NOT NULL DEFAULT '', "
    "sharePrivRoList TEXT NOT NULL DEFAULT '', "
    "sharePrivRwList TEXT NOT NULL DEFAULT '', "
    "sharePrivHash TEXT NOT NULL DEFAULT '');"
    ) +
    engineschema::kRecycleBinTable + engineschema::kScanPathTable + engineschema::kEventTableIndexes +
    engineschema::kRecycleBinIndexes +
    std::string(
    "CREATE INDEX IF NOT EXISTS server_filter_table_path_idx ON server_filter_table(path);"
    "CREATE INDEX IF NOT EXISTS local_filter_table_path_idx ON local_filter_table(path);"
    ) +
    engineschema::kEventTableInodeIndex +
    std::string(
    "INSERT or IGNORE into scan_path_table (path, ref_cnt) SELECT '/', 1  WHERE NOT EXISTS "
    "(SELECT * FROM config_table WHERE key = 'sync_id');"
    "INSERT or IGNORE into config_table VALUES ('sync_id', '0');"
    "INSERT or IGNORE into config_table VALUES ('version', 15);"
    "INSERT or IGNORE into config_table VALUES ('uid', 0);"
    "INSERT or IGNORE into config_table VALUES ('group', '');"
    "INSERT or IGNORE into config_table VALUES ('is_admin', '');"
    "INSERT or IGNORE into config_table VALUES ('super_node', '');"
    // Marks the removal stages this session's engine writes in the working
    // folder: a stage that does not carry it is not put back at start.
    "INSERT or IGNORE into config_table VALUES ('stage_key', lower(hex(randomblob(16))));"
    // The session folder's volume when the session last started (device and
    // mount point); empty until the first start records it.
    "INSERT or IGNORE into config_table VALUES ('sync_folder_volume', '');"
    ) +
    engineschema::kEventTableDeleteTrigger + "COMMIT;";

// The written columns of a record, in statement order; isExist is always 1.
const char* const kRecordColumns[] = {
    "syncID", "maxSyncID", "fileType", "fileSize", "fileCheckSum", "fileModTime", "localFileModTime", "execBit",
    "macHash", "unixUid", "unixGid", "unixMode", "unixHash", "aclAttribute", "aclHash", "sharePrivDisabled",
    "sharePrivDenyList", "sharePrivRoList", "sharePrivRwList", "sharePrivHash", "serverExecBit", "serverUnixUid",
    "serverUnixGid", "serverUnixMode", "serverAclAttribute", "serverAclHash", "serverSharePrivDisabled",
    "serverSharePrivDenyList", "serverSharePrivRoList", "serverSharePrivRwList", "serverSharePrivHash", "inode",
    "localMtimeNs", "path"};
const int kRecordColumnCount = int(sizeof(kRecordColumns) / sizeof(kRecordColumns[0]));

const char kRecordSelect[] =
    "id, isExist, syncID, maxSyncID, fileType, fileSize, fileCheckSum, macHash, localFileModTime, fileModTime, "
    "execBit, unixUid, unixGid, unixMode, unixHash, aclAttribute, aclHash, sharePrivDisabled, sharePrivDenyList, "
    "sharePrivRoList, sharePrivRwList, sharePrivHash, inode, path, serverAclHash, serverAclAttribute, serverExecBit, "
    "serverUnixUid, serverUnixGid, serverUnixMode, serverSharePrivHash, serverSharePrivDenyList, "
    "serverSharePrivRoList, serverSharePrivRwList, serverSharePrivDisabled, localMtimeNs ";

const std::string kRecordByPath = std::string("SELECT ") + kRecordSelect + " from event_table where path = ?1";

// The statements' texts are never destroyed: a worker may still run one
// while the process exits and its static objects go.
const std::string& insertRecordSql()
{
    static const std::string& sql = *new std::string([] {
        std::string cols = "isExist", vals = "1";
        for (int i = 0; i < kRecordColumnCount; ++i) {
            cols += std::string(", ") + kRecordColumns[i];
            vals += ", ?" + std::to_string(i + 1);
        }
        return "INSERT OR IGNORE INTO event_table (" + cols + ") VALUES (" + vals + ");";
    }());
    return sql;
}

const std::string& updateRecordSql()
{
    static const std::string& sql = *new std::string([] {
        auto argOf = [](const std::string& column) {
            for (int i = 0; i < kRecordColumnCount; ++i)
                if (column == kRecordColumns[i])
                    return "?" + std::to_string(i + 1);
            return std::string();
        };
        std::string set = "isExist = 1";
        for (int i = 0; i < kRecordColumnCount; ++i) {
            const std::string col = kRecordColumns[i], arg = argOf(col);
            // A folder's max id only grows while the folder keeps its sync id:
            // a listing read before this engine's own upload into it must not
            // take the id back, or the next rename or removal of the folder is
            // refused as changed on the server and the folder is sent again.
            if (col == "maxSyncID")
                set += ", maxSyncID = CASE WHEN isExist = 1 AND fileType = 1 AND " + argOf("fileType") +
                       " = 1 AND syncID <> 0 AND syncID = " + argOf("syncID") + " THEN MAX(maxSyncID, " + arg +
                       ") ELSE " + arg + " END";
            else
                set += ", " + col + " = " + arg;
        }
        return "UPDATE event_table SET " + set + " WHERE changes() = 0 AND path = ?" +
               std::to_string(kRecordColumnCount) + ";";
    }());
    return sql;
}

sqlite3_int64 i64(uint64_t v) { return sqlite3_int64(v); }

// A file made before `column` existed gets it in place, with its default, so
// that it keeps its rows and whatever reads it by column names reads on.
int addMissingColumn(sqlite3* db, const char* table, const char* column, const char* declaration, char** err)
{
    const std::string probe = std::string("SELECT ") + column + " FROM " + table + " LIMIT 0;";
    sqlite3_stmt* st = nullptr;
    const int found = sqlite3_prepare_v2(db, probe.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    if (found == SQLITE_OK)
        return SQLITE_OK;
    LF_NOTE(EVENT_DB, "FileEventDB: adding the column %s to %s.", column, table);
    const std::string alter = std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration + ";";
    return sqlite3_exec(db, alter.c_str(), nullptr, nullptr, err);
}

// With `inode`, that is the row's inode rather than the record's.
int bindRecord(sqlite3_stmt* st, const DBFileInfo& r, const uint64_t* inode = nullptr)
{
    int i = 0, rc = SQLITE_OK;
    auto num = [&](uint64_t v) {
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(st, ++i, i64(v));
    };
    // The record outlives every statement it is bound to (each is reset and
    // unbound before its caller returns): its texts are bound in place.
    auto txt = [&](const ustring& v) {
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(st, ++i, v.c_str(), int(v.length()), SQLITE_STATIC);
    };
    num(r.syncID);
    num(r.maxSyncID);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int(st, ++i, int(r.fileType));
    num(r.fileSize);
    txt(r.fileCheckSum);
    num(r.fileModTime);
    num(r.localFileModTime);
    num(r.execBit);
    txt(r.macHash);
    num(r.unixUid);
    num(r.unixGid);
    num(r.unixMode);
    txt(r.unixHash);
    txt(r.aclAttribute);
    txt(r.aclHash);
    num(r.sharePrivDisabled);
    txt(r.sharePrivDenyList);
    txt(r.sharePrivRoList);
    txt(r.sharePrivRwList);
    txt(r.sharePrivHash);
    num(r.serverExecBit);
    num(r.serverUnixUid);
    num(r.serverUnixGid);
    num(r.serverUnixMode);
    txt(r.serverAclAttribute);
    txt(r.serverAclHash);
    num(r.serverSharePrivDisabled);
    txt(r.serverSharePrivDenyList);
    txt(r.serverSharePrivRoList);
    txt(r.serverSharePrivRwList);
    txt(r.serverSharePrivHash);
    num(inode != nullptr ? *inode : r.inode);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int64(st, ++i, sqlite3_int64(r.localMtimeNs));
    txt(r.path);
    return rc;
}

// Reading rows into records by column name: the names are resolved once per
// statement, then each row is a switch.
enum Field {
    F_NONE, F_isExist, F_syncID, F_maxSyncID, F_fileType, F_fileSize, F_fileCheckSum, F_fileModTime,
    F_localFileModTime, F_execBit, F_serverExecBit, F_macHash, F_unixUid, F_unixGid, F_unixMode, F_unixHash,
    F_serverUnixUid, F_serverUnixGid, F_serverUnixMode, F_aclAttribute, F_aclHash, F_serverAclAttribute,
    F_serverAclHash, F_sharePrivDisabled, F_sharePrivDenyList, F_sharePrivRoList, F_sharePrivRwList,
    F_sharePrivHash, F_serverSharePrivDisabled, F_serverSharePrivDenyList, F_serverSharePrivRoList,
    F_serverSharePrivRwList, F_serverSharePrivHash, F_inode, F_localMtimeNs, F_path,
};

std::vector<Field> mapColumns(sqlite3_stmt* st)
{
    static const std::pair<const char*, Field> names[] = {
        {"isExist", F_isExist}, {"syncID", F_syncID}, {"maxSyncID", F_maxSyncID}, {"fileType", F_fileType},
        {"fileSize", F_fileSize}, {"fileCheckSum", F_fileCheckSum}, {"fileModTime", F_fileModTime},
        {"localFileModTime", F_localFileModTime}, {"execBit", F_execBit}, {"serverExecBit", F_serverExecBit},
        {"macHash", F_macHash}, {"unixUid", F_unixUid}, {"unixGid", F_unixGid}, {"unixMode", F_unixMode},
        {"unixHash", F_unixHash}, {"serverUnixUid", F_serverUnixUid}, {"serverUnixGid", F_serverUnixGid},
        {"serverUnixMode", F_serverUnixMode}, {"aclAttribute", F_aclAttribute}, {"aclHash", F_aclHash},
        {"serverAclAttribute", F_serverAclAttribute}, {"serverAclHash", F_serverAclHash},
        {"sharePrivDisabled", F_sharePrivDisabled}, {"sharePrivDenyList", F_sharePrivDenyList},
        {"sharePrivRoList", F_sharePrivRoList}, {"sharePrivRwList", F_sharePrivRwList},
        {"sharePrivHash", F_sharePrivHash}, {"serverSharePrivDisabled", F_serverSharePrivDisabled},
        {"serverSharePrivDenyList", F_serverSharePrivDenyList}, {"serverSharePrivRoList", F_serverSharePrivRoList},
        {"serverSharePrivRwList", F_serverSharePrivRwList}, {"serverSharePrivHash", F_serverSharePrivHash},
        {"inode", F_inode}, {"localMtimeNs", F_localMtimeNs}, {"path", F_path},
    };
    std::vector<Field> map(size_t(sqlite3_column_count(st)), F_NONE);
    for (size_t c = 0; c < map.size(); ++c) {
        const char* name = sqlite3_column_name(st, int(c));
        for (const auto& n : names) {
            if (name && std::strcmp(name, n.first) == 0) {
                map[c] = n.second;
                break;
            }
        }
    }
    return map;
}

void fillRow(sqlite3_stmt* st, const std::vector<Field>& map, DBFileInfo& r)
{
    for (size_t i = 0; i < map.size(); ++i) {
        const int c = int(i);
        // Read as a number only where the field is one: asking a text column
        // for an integer would convert it.
        const auto num = [st, c] { return uint64_t(sqlite3_column_int64(st, c)); };
        switch (map[i]) {
        case F_NONE: break;
        case F_isExist: r.isExist = int32_t(num()); break;
        case F_syncID: r.syncID = num(); break;
        case F_maxSyncID: r.maxSyncID = num(); break;
        case F_fileType: r.fileType = DBFileInfo::FileType(int(num())); break;
        case F_fileSize: r.fileSize = num(); break;
        case F_fileCheckSum: columnInto(st, c, r.fileCheckSum); break;
        case F_fileModTime: r.fileModTime = uint32_t(num()); break;
        case F_localFileModTime: r.localFileModTime = uint32_t(num()); break;
        case F_execBit: r.execBit = uint32_t(num()); break;
        case F_serverExecBit: r.serverExecBit = uint32_t(num()); break;
        case F_macHash: columnInto(st, c, r.macHash); break;
        case F_unixUid: r.unixUid = uint32_t(num()); break;
        case F_unixGid: r.unixGid = uint32_t(num()); break;
        case F_unixMode: r.unixMode = uint32_t(num()); break;
        case F_unixHash: columnInto(st, c, r.unixHash); break;
        case F_serverUnixUid: r.serverUnixUid = uint32_t(num()); break;
        case F_serverUnixGid: r.serverUnixGid = uint32_t(num()); break;
        case F_serverUnixMode: r.serverUnixMode = uint32_t(num()); break;
        case F_aclAttribute: columnInto(st, c, r.aclAttribute); break;
        case F_aclHash: columnInto(st, c, r.aclHash); break;
        case F_serverAclAttribute: columnInto(st, c, r.serverAclAttribute); break;
        case F_serverAclHash: columnInto(st, c, r.serverAclHash); break;
        case F_sharePrivDisabled: r.sharePrivDisabled = uint32_t(num()); break;
        case F_sharePrivDenyList: columnInto(st, c, r.sharePrivDenyList); break;
        case F_sharePrivRoList: columnInto(st, c, r.sharePrivRoList); break;
        case F_sharePrivRwList: columnInto(st, c, r.sharePrivRwList); break;
        case F_sharePrivHash: columnInto(st, c, r.sharePrivHash); break;
        case F_serverSharePrivDisabled: r.serverSharePrivDisabled = uint32_t(num()); break;
        case F_serverSharePrivDenyList: columnInto(st, c, r.serverSharePrivDenyList); break;
        case F_serverSharePrivRoList: columnInto(st, c, r.serverSharePrivRoList); break;
        case F_serverSharePrivRwList: columnInto(st, c, r.serverSharePrivRwList); break;
        case F_serverSharePrivHash: columnInto(st, c, r.serverSharePrivHash); break;
        case F_inode: r.inode = num(); break;
        case F_localMtimeNs: r.localMtimeNs = int64_t(sqlite3_column_int64(st, c)); break;
        case F_path: columnInto(st, c, r.path); break;
        }
    }
}

// The ancestors of a path from its parent up to "/" (none without a "/").
std::vector<std::string> ancestors(const std::string& path)
{
    std::vector<std::string> out;
    if (path == "/")
        return out;
    std::string p = path;
    for (;;) {
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos)
            break;
        p = slash == 0 ? "/" : p.substr(0, slash);
        out.push_back(p);
        if (p == "/")
            break;
    }
    return out;
}

// The smallest text above every text that begins with `prefix` (byte
// order); false when there is none (the prefix is all 0xFF bytes).
bool prefixEnd(std::string prefix, std::string& end)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (prefix.empty())
        return false;
    prefix.back() = char(static_cast<unsigned char>(prefix.back()) + 1);
    end = prefix;
    return true;
}

void removeSignatureFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const sqlite3_int64 id = sqlite3_value_int64(argv[0]);
    if (id != 0) {
        // The name is ours, byte for byte, and always a plain file: one
        // unlink, with no spelling search for the many rows (folders) whose
        // signature never existed. A missing file or a failure is ignored.
        const ustring* signPath = static_cast<const ustring*>(sqlite3_user_data(ctx));
        const std::string file = std::string(signPath->c_str()) + "/" + FileEventDB::SignatureName(uint64_t(id));
        unlink(file.c_str());
    }
    sqlite3_result_int(ctx, 0);
}

void baseNameFunc(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    const ustring base = BaseName(ustring(reinterpret_cast<const char*>(text)));
    sqlite3_result_text(ctx, base.c_str(), int(base.length()), SQLITE_TRANSIENT);
}

}  // namespace


ustring BaseName(const ustring& path)
{
    const size_t slash = path.rfind('/');
    LF_DEBUG(EVENT_DB, "path = %s, slash = %zu", path.c_str(), slash);
    ustring base;
    if (slash == ustring::npos)
        base = path;
    else if (slash + 1 < path.length())
        base = path.substr(slash + 1);
    LF_DEBUG(EVENT_DB, "path(%s) -> base_name(%s)", path.c_str(), base.c_str());
    return base;
}

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// More spellings than this of one folder name are not worth probing for: the
// listing then reads the table as the plain statement would.
const size_t kMaxCaseVariants = 32;

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing.

FileEventDB::FileEventDB()
{
    LF_DEBUG(EVENT_DB, "event db <%p> is created", static_cast<void*>(this));
}

FileEventDB::~FileEventDB()
{
    destroy();
    LF_DEBUG(EVENT_DB, "event db <%p> is deleted", static_cast<void*>(this));
}

FileEventDB* FileEventDB::getInstance()
{
    static FileEventDB instance;
    return &instance;
}

int FileEventDB::initialize(const ustring& path)
{
    if (m_db) {
        LF_INFO(EVENT_DB, "FileEventDB has been initialized (no-op)");
        return 0;
    }
    sqlite3* db = nullptr;
    // A commit's log frames reach the kernel in one write (SQLite's own VFS,
    // should the gathering one be missing: slower, the same files).
    const char* const vfs = eventdb::GatheringVfsName();
    // The connection is used only under m_mutex, so SQLite's own per-call
    // locking is not needed.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             vfs);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "FileEventDB: Failed to open database at '%s'. [%d] %s", path.c_str(), rc,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return -1;
    }
    // A reader that catches a commit publishing the log's header takes the
    // log's write lock for a moment to read it whole: the next commit then
    // waits rather than fail its job. Every other use of the database waits
    // with it, so another process's transaction is waited for only briefly.
    sqlite3_busy_timeout(db, 1000);
    // Every later failure closes what this call opened.
    sqlite3* reader = nullptr;
    const auto fail = [&] {
        sqlite3_close(reader);
        sqlite3_close(db);
        m_signPath.clear();
        return -1;
    };
    const size_t slash = path.rfind('/');
    const ustring folder = slash == ustring::npos ? ustring() : path.substr(0, slash);
    // The delete trigger calls remove_signature, so the functions exist
    // before the script can touch the trigger.
    m_signPath = folder + "/sign";
    m_signFolderMade.clear();
    rc = sqlite3_create_function_v2(db, "remove_signature", 1, SQLITE_UTF8, &m_signPath, removeSignatureFunc,
                                    nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "base_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        baseNameFunc, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "FileEventDB: Failed to create function. %s (%d)", sqlite3_errmsg(db), rc);
        return fail();
    }
    char* err = nullptr;
    rc = sqlite3_exec(db, kSchemaScript.c_str(), nullptr, nullptr, &err);
    if (rc == SQLITE_OK)
        rc = addMissingColumn(db, "event_table", "localMtimeNs", "INTEGER NOT NULL DEFAULT 0", &err);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "FileEventDB: Failed to initialize database at '%s'. [%d] %s", path.c_str(), rc,
                 err ? err : "");
        sqlite3_free(err);
        return fail();
    }
    // With recursive triggers the delete trigger also fires for rows that a
    // REPLACE conflict resolution deletes.
    rc = sqlite3_exec(db, "PRAGMA recursive_triggers = true;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "FileEventDB: Failed to enable recursive triggers. %s (%d)", sqlite3_errmsg(db), rc);
        return fail();
    }
    rc = sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, vfs);
    // A reader can find the log busy for a moment (a writer starting it
    // over, a recovery): it waits rather than fail the job.
    if (rc == SQLITE_OK)
        rc = sqlite3_busy_timeout(reader, 5000);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v3(reader, kRecordByPath.c_str(), int(kRecordByPath.size()) + 1,
                                SQLITE_PREPARE_PERSISTENT, &m_readRecord, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "FileEventDB: Failed to open the reading connection at '%s'. [%d] %s", path.c_str(), rc,
                 reader ? sqlite3_errmsg(reader) : sqlite3_errstr(rc));
        return fail();
    }
    m_reader = reader;
    m_db = db;
    m_dbPath = path;
    m_profilePath = folder + "/profiles";
    m_onWriteProfilePath = folder + "/on-write-profile";
    FSMKDir(m_profilePath, true);
    FSMKDir(m_onWriteProfilePath, true);
    LF_INFO(EVENT_DB, "FileEventDB has been initialized with location '%s'", path.c_str());
    LF_INFO(EVENT_DB, "FileEventDB::m_signPath has been initialized with location '%s'", m_signPath.c_str());
    return 0;
}

void FileEventDB::destroy()
{
    // What is handed over is written before the database closes; the
    // callbacks of what is lost run here, the committer gone.
    stopCommitter();
    commitDeferred();
    LostList lost;
    {
        std::lock_guard<std::mutex> guard(m_deferMutex);
        lost.swap(m_lost);
    }
    for (const auto& onLost : lost)
        onLost();
    if (!m_db) {
        LF_INFO(EVENT_DB, "FileEventDB has been deinitialzed (no-op)");
        return;
    }
    for (auto& entry : m_cache)
        sqlite3_finalize(entry.second);
    m_cache.clear();
    sqlite3_finalize(m_readRecord);
    m_readRecord = nullptr;
    for (auto& entry : m_readCache)
        sqlite3_finalize(entry.second);
    m_readCache.clear();
    sqlite3_close(m_reader);
    m_reader = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_dbPath.clear();
    m_signPath.clear();
    m_profilePath.clear();
    m_onWriteProfilePath.clear();
    LF_INFO(EVENT_DB, "FileEventDB has been deinitialzed");
}

sqlite3_stmt* FileEventDB::kept(const std::string& sql, int& rc)
{
    rc = SQLITE_OK;
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return it->second;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK)
        return nullptr;
    m_cache.emplace(sql, st);
    return st;
}

uint64_t FileEventDB::keptStatementRecompiles()
{
    Held lock(*this);
    uint64_t total = 0;
    for (const auto& entry : m_cache)
        total += uint64_t(sqlite3_stmt_status(entry.second, SQLITE_STMTSTATUS_REPREPARE, 0));
    return total;
}

sqlite3_stmt* FileEventDB::cached(const char* sql)
{
    int rc;
    sqlite3_stmt* st = kept(sql, rc);
    if (!st)
        LF_ERROR(EVENT_DB, "sqlite3_prepare_v2: [%d] %s", rc, sqlite3_errmsg(m_db));
    return st;
}

int FileEventDB::rowsLocked(const std::string& sql, const std::vector<std::string>& binds, bool keep, RowsLog log,
                            const char* what, const RowFn& onRow)
{
    if (!m_db)
        return -1;
    int rc;
    sqlite3_stmt* raw = nullptr;
    if (keep)
        raw = kept(sql, rc);
    else
        rc = sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()) + 1, &raw, nullptr);
    Statement st(raw, keep);
    if (rc != SQLITE_OK || !st) {
        logRowsFailure(log, what, true, rc);
        return -1;
    }
    for (size_t i = 0; i < binds.size() && rc == SQLITE_OK; ++i)
        rc = bindText(st.get(), int(i + 1), binds[i]);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW && onRow)
            onRow(st.get());
    }
    if (rc != SQLITE_DONE) {
        logRowsFailure(log, what, false, rc);
        return -1;
    }
    return 0;
}

int FileEventDB::recordsLocked(const std::string& sql, const std::vector<std::string>& binds, bool keep,
                               std::vector<DBFileInfo>& out)
{
    std::vector<Field> map;
    return rowsLocked(sql, binds, keep, RowsLog::kRecords, nullptr, [&](sqlite3_stmt* st) {
        if (map.empty())
            map = mapColumns(st);
        out.emplace_back();
        fillRow(st, map, out.back());
    });
}

void FileEventDB::logRowsFailure(RowsLog log, const char* what, bool prepare, int rc)
{
    const char* message = sqlite3_errmsg(m_db);
    switch (log) {
    case RowsLog::kRecords:
        if (prepare)
            LF_ERROR(EVENT_DB, "sqlite3_prepare_v2: [%d]", rc);
        else
            LF_ERROR(EVENT_DB, "sqlite3_step error. rc = %d", rc);
        break;
    case RowsLog::kFileList:
        if (prepare)
            LF_ERROR(EVENT_DB, "sqlite3_prepare_v2: [%d] %s", rc, message);
        else
            LF_ERROR(EVENT_DB, "sqlite3_step: [%d] %s", rc, message);
        break;
    case RowsLog::kLookup:
        if (prepare)
            LF_ERROR(EVENT_DB, "%s failed : %s (%d).", what, message, rc);
        else
            LF_ERROR(EVENT_DB, "sqlite3_step: %s (%d)", message, rc);
        break;
    case RowsLog::kExec:
        LF_ERROR(EVENT_DB, "%s: sqlite3_exec failed: %d [%s]", what, rc, message);
        break;
    case RowsLog::kNamed:
        LF_ERROR(EVENT_DB, "%s: %s (%d)", what, message, rc);
        break;
    case RowsLog::kQuiet:
        break;
    }
}

int FileEventDB::execLocked(const char* sql)
{
    // Only transaction statements come here, one or more per write: kept
    // prepared rather than parsed again each time.
    int rc;
    sqlite3_stmt* st = kept(sql, rc);
    if (st) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "sqlite3_exec: [%d] %s", rc, sqlite3_errmsg(m_db));
        if (st)
            sqlite3_reset(st);
        return -1;
    }
    sqlite3_reset(st);
    return 0;
}

void FileEventDB::rollbackLocked()
{
    // A failed statement may already have ended the transaction.
    if (!sqlite3_get_autocommit(m_db))
        execLocked("ROLLBACK;");
}

// ---------------------------------------------------------------------------
// Text functions.

std::string FileEventDB::EscapeString(const std::string& text)
{
    char* q = sqlite3_mprintf("%q", text.c_str());
    if (!q)
        return std::string();
    std::string out(q);
    sqlite3_free(q);
    return out;
}

std::string FileEventDB::EscapeGlobString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '*')
            out += "[*]";
        else if (c == '?')
            out += "[?]";
        else if (c == '[')
            out += "[[]";
        else
            out += c;
    }
    return out;
}

std::string FileEventDB::EscapeLikeString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::list<std::string> FileEventDB::GetConditions(const ustring& path, int flags)
{
    std::list<std::string> out;
    const std::string p(path.c_str(), path.length());
    const std::string P = EscapeString(p);
    const std::string B = p == "/" ? std::string() : p;
    if (!(flags & COND_SUBTREE)) {
        out.push_back("path = '" + P + "'" + ((flags & COND_IGNORE_CASE) ? " COLLATE NOCASE" : ""));
    } else if (flags & COND_IGNORE_CASE) {
        out.push_back("(path = '" + P + "' COLLATE NOCASE OR path LIKE '" + EscapeString(EscapeLikeString(B)) +
                      "/%%' ESCAPE '\\')");
    } else {
        out.push_back("(path = '" + P + "' OR path GLOB '" + EscapeString(EscapeGlobString(B)) + "/*')");
    }
    if (flags & COND_NOT_EXIST)
        out.push_back("isExist = 0");
    return out;
}

std::string FileEventDB::GetSQL(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = sqlite3_vmprintf(format, args);
    va_end(args);
    if (!text)
        return std::string();
    std::string out(text);
    sqlite3_free(text);
    return out;
}

std::string FileEventDB::SignatureName(uint64_t id)
{
    int top = 7;
    while (top > 0 && ((id >> (8 * top)) & 0xFF) == 0)
        --top;
    std::string out;
    char hex[3];
    for (int b = top; b >= 0; --b) {
        std::snprintf(hex, sizeof(hex), "%02x", unsigned((id >> (8 * b)) & 0xFF));
        if (b == 0)
            out += '.';
        out += hex;
        if (b > 0)
            out += '/';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Event records.

int FileEventDB::setEventInfo(const DBFileInfo& info, const uint64_t* inode, const std::string* signature)
{
    Held lock(*this);
    if (!m_db)
        return -1;
    // The record, its parent folders and its signature are one unit: a
    // failure of any part leaves the database and the signature as they were.
    if (execLocked("BEGIN TRANSACTION;") < 0) {
        LF_ERROR(EVENT_DB, "failed to set record of '%s'", info.path.c_str());
        return -1;
    }
    std::string target, backup;
    int rc = writeRecordLocked(info, inode, signature, target, backup);
    if (rc == 0 && execLocked("COMMIT TRANSACTION;") < 0) {
        rc = -1;
        restoreSignature(info, signature != nullptr, target, backup);
    }
    if (rc < 0) {
        rollbackLocked();
        return -1;
    }
    if (!backup.empty())
        FSRemove(backup.c_str(), false);
    return 0;
}

int FileEventDB::writeRecordLocked(const DBFileInfo& info, const uint64_t* inode, const std::string* signature,
                                   std::string& target, std::string& backup)
{
    // The inode goes in with the row: a second statement would move the
    // row's entry in the inode index, one more page for the log.
    if (setSingleRecord(info, inode) < 0) {
        LF_ERROR(EVENT_DB, "failed to set record of '%s'", info.path.c_str());
        return -1;
    }
    if (updateParentRecord(info.path, info.maxSyncID, info.fileModTime, info.localFileModTime) < 0) {
        LF_ERROR(EVENT_DB, "failed to update parent folder");
        return -1;
    }
    if ((info.fileType == DBFileInfo::TYPE_FILE || info.fileType == DBFileInfo::TYPE_SYMLINK) &&
        (signature != nullptr || !info.signaturePath.empty()) &&
        setSignature(info.path, info.signaturePath, signature, target, backup) < 0) {
        LF_ERROR(EVENT_DB, "signature file of '%s' is not stored", info.path.c_str());
        return -1;
    }
    return 0;
}

void FileEventDB::restoreSignature(const DBFileInfo& info, bool fromBytes, const std::string& target,
                                   std::string& backup)
{
    if (target.empty())
        return;
    // Hand the new signature back (one written from memory is only
    // removed) and put the previous one in place.
    if (fromBytes)
        FSRemove(target.c_str(), false);
    else
        FSRename(target.c_str(), info.signaturePath, false);
    if (!backup.empty())
        FSRename(backup.c_str(), target.c_str(), false);
    backup.clear();
}

// ---------------------------------------------------------------------------
// Grouped record writes.

int FileEventDB::deferEventInfo(const DBFileInfo& info, uint64_t inode, const std::string* signature,
                                std::function<void()> onLost)
{
    // m_db changes only while no other thread uses the object.
    if (!m_db)
        return -1;
    Deferred d;
    d.info = info;
    d.inode = inode;
    d.withSignature = signature != nullptr;
    if (signature != nullptr)
        d.signature = *signature;
    d.onLost = std::move(onLost);
    const std::string path(info.path.c_str(), info.path.length());
    std::lock_guard<std::mutex> guard(m_deferMutex);
    if (!m_committer.joinable()) {
        m_committerStop = false;
        m_committer = std::thread([this] { runCommitter(); });
    }
    ++m_deferredPaths[path];
    for (const std::string& a : ancestors(path))
        ++m_deferredPaths[a];
    m_deferred.push_back(std::move(d));
    if (m_deferred.size() == 1 || m_deferred.size() >= kGroupMax)
        m_deferWake.notify_one();
    return 0;
}

int FileEventDB::commitDeferred()
{
    LostList lost;
    int rc;
    {
        qor::LockGuard lock(m_mutex);
        rc = drainLocked(lost);
    }
    handOverLost(lost);
    return rc;
}

void FileEventDB::handOverLost(LostList& lost)
{
    if (lost.empty())
        return;
    std::lock_guard<std::mutex> guard(m_deferMutex);
    for (auto& onLost : lost)
        if (onLost)
            m_lost.push_back(std::move(onLost));
    lost.clear();
    m_deferWake.notify_all();
}

bool FileEventDB::deferredTouches(const ustring& path)
{
    std::lock_guard<std::mutex> guard(m_deferMutex);
    return !m_deferredPaths.empty() && m_deferredPaths.count(std::string(path.c_str(), path.length())) != 0;
}

void FileEventDB::runCommitter()
{
    std::unique_lock<std::mutex> lock(m_deferMutex);
    while (true) {
        m_deferWake.wait(lock, [this] { return m_committerStop || !m_deferred.empty() || !m_lost.empty(); });
        if (!m_lost.empty()) {
            LostList lost;
            lost.swap(m_lost);
            lock.unlock();
            for (const auto& onLost : lost)
                onLost();
            lock.lock();
            continue;
        }
        if (m_committerStop)
            return;
        // The group takes what finishes within the window after its first
        // record; a full group goes at once.
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_groupWindowMs.load());
        m_deferWake.wait_until(lock, due, [this] { return m_committerStop || m_deferred.size() >= kGroupMax; });
        if (m_committerStop)
            return;
        lock.unlock();
        commitDeferred();
        lock.lock();
    }
}

void FileEventDB::stopCommitter()
{
    {
        std::lock_guard<std::mutex> guard(m_deferMutex);
        m_committerStop = true;
        m_deferWake.notify_all();
    }
    if (m_committer.joinable())
        m_committer.join();
}

int FileEventDB::drainLocked(LostList& lost)
{
    std::vector<Deferred> group;
    {
        std::lock_guard<std::mutex> guard(m_deferMutex);
        if (m_deferred.empty())
            return 0;
        group.swap(m_deferred);
    }
    const int rc = writeGroupLocked(group, lost);
    // Until now a reader of one of these paths waited for this commit.
    std::lock_guard<std::mutex> guard(m_deferMutex);
    for (const Deferred& d : group) {
        const std::string path(d.info.path.c_str(), d.info.path.length());
        std::vector<std::string> touched = ancestors(path);
        touched.push_back(path);
        for (const std::string& p : touched) {
            auto it = m_deferredPaths.find(p);
            if (it != m_deferredPaths.end() && --it->second == 0)
                m_deferredPaths.erase(it);
        }
    }
    return rc;
}

int FileEventDB::writeGroupLocked(std::vector<Deferred>& group, LostList& lost)
{
    struct Placed {
        bool written = false;
        std::string target;
        std::string backup;
    };
    std::vector<Placed> placed(group.size());
    const auto lose = [&](size_t i) {
        Deferred& d = group[i];
        LF_ERROR(EVENT_DB, "failed to set record of '%s'", d.info.path.c_str());
        // The new signature file handed over with the record goes with it.
        if (!d.withSignature && !d.info.signaturePath.empty())
            FSRemove(d.info.signaturePath, false);
        lost.push_back(std::move(d.onLost));
    };
    bool open = m_db != nullptr && execLocked("BEGIN TRANSACTION;") == 0;
    for (size_t i = 0; open && i < group.size(); ++i) {
        Deferred& d = group[i];
        // A savepoint a record: one that fails is rolled back alone.
        if (execLocked("SAVEPOINT record;") < 0)
            continue;
        const int rc = writeRecordLocked(d.info, d.inode != 0 ? &d.inode : nullptr,
                                         d.withSignature ? &d.signature : nullptr, placed[i].target,
                                         placed[i].backup);
        if (rc == 0) {
            placed[i].written = execLocked("RELEASE record;") == 0;
        } else if (sqlite3_get_autocommit(m_db)) {
            // SQLite ended the whole transaction (an I/O error, a full
            // disk): the records before this one are gone with it.
            open = false;
        } else {
            execLocked("ROLLBACK TO record;");
            execLocked("RELEASE record;");
        }
    }
    if (open && execLocked("COMMIT TRANSACTION;") < 0)
        open = false;
    int rc = 0;
    // Backwards: signatures put back in the reverse order of their placing.
    for (size_t i = group.size(); i-- > 0;) {
        if (open && placed[i].written) {
            if (!placed[i].backup.empty())
                FSRemove(placed[i].backup.c_str(), false);
            continue;
        }
        rc = -1;
        if (!open && placed[i].written)
            restoreSignature(group[i].info, group[i].withSignature, placed[i].target, placed[i].backup);
        lose(i);
    }
    if (!open && m_db != nullptr)
        rollbackLocked();
    if (group.size() > 1)
        LF_DEBUG(EVENT_DB, "%zu records in one transaction", group.size());
    return rc;
}

int FileEventDB::setSingleRecord(const DBFileInfo& info, const uint64_t* inode)
{
    const char* const steps[] = {insertRecordSql().c_str(), updateRecordSql().c_str(),
                                 "DELETE FROM local_filter_table WHERE path = ?1;",
                                 "DELETE FROM server_filter_table WHERE path = ?1;"};
    for (size_t i = 0; i < 4; ++i) {
        Statement st(cached(steps[i]), true);
        if (!st)
            return -1;
        int rc = i < 2 ? bindRecord(st.get(), info, inode) : bindText(st.get(), 1, info.path);
        if (rc == SQLITE_OK)
            rc = stepDone(st.get());
        if (rc != SQLITE_DONE) {
            LF_ERROR(EVENT_DB, "sqlite3_exec(%s) failed. Error code: %d [%s].", info.path.c_str(), rc,
                     sqlite3_errmsg(m_db));
            return -1;
        }
    }
    return 0;
}

int FileEventDB::updateParentRecord(const ustring& path, uint64_t maxSyncID, uint32_t mtime, uint32_t localMtime)
{
    // A missing folder is made; an existing one only has its maxSyncID
    // raised: one statement a folder, as every file's write runs it for each
    // of its folders.
    static const char kMakeOrRaise[] =
        "INSERT INTO event_table (isExist, syncID, maxSyncID, fileType, fileSize, fileCheckSum, inode, "
        "fileModTime, localFileModTime, execBit, serverExecBit, unixMode, serverUnixMode, path) "
        "VALUES (1, 0, ?1, 1, 0, '', 0, ?2, ?3, 1, 1, 1877, 1877, ?4) "
        "ON CONFLICT(path) DO UPDATE SET maxSyncID = excluded.maxSyncID WHERE maxSyncID < excluded.maxSyncID;";
    for (const std::string& a : ancestors(std::string(path.c_str(), path.length()))) {
        Statement st(cached(kMakeOrRaise), true);
        if (!st)
            return -1;
        sqlite3_bind_int64(st.get(), 1, i64(maxSyncID));
        sqlite3_bind_int64(st.get(), 2, mtime);
        sqlite3_bind_int64(st.get(), 3, localMtime);
        int rc = bindText(st.get(), 4, a);
        if (rc == SQLITE_OK)
            rc = stepDone(st.get());
        if (rc != SQLITE_DONE) {
            LF_ERROR(EVENT_DB, "sqlite3_exec(%s) failed. Error code: %d [%s].", a.c_str(), rc, sqlite3_errmsg(m_db));
            return -1;
        }
    }
    return 0;
}

int FileEventDB::contains(const char* path, EventInfo& info)
{
    Statement st(cached("SELECT id, syncID FROM event_table WHERE path = ?;"), true);
    if (!st)
        return -1;
    int rc = sqlite3_bind_text(st.get(), 1, path, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "sqlite3_bind_text: [%d] %s", rc, sqlite3_errmsg(m_db));
        return -1;
    }
    rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
        info.id = uint64_t(sqlite3_column_int64(st.get(), 0));
        info.syncID = uint64_t(sqlite3_column_int64(st.get(), 1));
        return 1;
    }
    if (rc == SQLITE_DONE)
        return 0;
    LF_ERROR(EVENT_DB, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(m_db));
    return -1;
}

int FileEventDB::setSignatureAside(const std::string& to, std::string& aside)
{
    aside = to + ".prev";
    if (FSRename(to.c_str(), aside.c_str(), false) == 0)
        return 0;
    LF_ERROR(EVENT_DB, "Failed to rename from [%s] to [%s]\n.", to.c_str(), aside.c_str());
    aside.clear();
    return -1;
}

int FileEventDB::writeSignature(const std::string& to, const std::string& folder, const std::string& bytes,
                                std::string& target, std::string& backup)
{
    // Made new (a previous version's signature goes aside first, as with a
    // move): a failed commit then removes this file and puts that one back.
    const auto make = [&] { return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); };
    std::string aside;
    int fd = make();
    if (fd < 0 && errno == EEXIST) {
        if (setSignatureAside(to, aside) != 0)
            return -1;
        fd = make();
    }
    if (fd < 0 && errno == ENOENT) {
        // The folder was removed since it was made.
        m_signFolderMade.clear();
        if (FSMKDir(folder.c_str(), true) == 0) {
            m_signFolderMade = folder;
            fd = make();
        }
    }
    int error = fd < 0 ? (errno != 0 ? errno : EIO) : 0;
    if (error == 0 && FSWriteAll(fd, bytes.data(), bytes.size()) != 0)
        error = errno;
    if (fd >= 0 && ::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        LF_ERROR(EVENT_DB, "Failed to write signature [%s]: %s", to.c_str(), strerror(error));
        if (fd >= 0)
            ::unlink(to.c_str());
    }
    return settleSignature(error == 0, to, aside, target, backup);
}

int FileEventDB::settleSignature(bool placed, const std::string& to, const std::string& aside, std::string& target,
                                 std::string& backup)
{
    if (!placed) {
        if (!aside.empty())
            FSRename(aside.c_str(), to.c_str(), false);
        return -1;
    }
    target = to;
    backup = aside;
    return 0;
}

int FileEventDB::setSignature(const ustring& path, const ustring& signaturePath, const std::string* bytes,
                              std::string& target, std::string& backup)
{
    EventInfo row;
    if (contains(path.c_str(), row) != 1) {
        LF_ERROR(EVENT_DB, "missing record while updating signature (%s)", path.c_str());
        return -1;
    }
    // The row keeps its id across versions, so the target is the previous
    // version's signature: keep it aside until the commit.
    const std::string to = std::string(m_signPath.c_str()) + "/" + SignatureName(row.id);
    const std::string folder = to.substr(0, to.rfind('/'));
    // Consecutive rows mostly sign into the same folder: it is made when it
    // changes; one removed meanwhile is made again by the failed move or
    // write below.
    if (folder != m_signFolderMade) {
        if (FSMKDir(folder.c_str(), true) != 0) {
            LF_ERROR(EVENT_DB, "Failed to Create folder at [%s].", folder.c_str());
            return -1;
        }
        m_signFolderMade = folder;
    }
    if (bytes != nullptr)
        return writeSignature(to, folder, *bytes, target, backup);
    // A record read back and written again names its own signature: it is
    // already in place.
    if (to == std::string(signaturePath.c_str(), signaturePath.length()))
        return 0;
    // A new record's target is not there yet: a move that will not replace
    // settles it in one call. When that move fails for another reason (no
    // such move here, another file system), a plain lstat answers whether a
    // previous signature is there: signatures are named by this database,
    // in plain ASCII.
    bool moved = renameat2(AT_FDCWD, signaturePath.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    struct stat existing;
    std::string aside;
    if (!moved && (errno == EEXIST || lstat(to.c_str(), &existing) == 0) && setSignatureAside(to, aside) != 0)
        return -1;
    // The new signature is mostly beside its target: one rename. Anything
    // else (another file system, a folder gone) takes the careful way.
    if (!moved)
        moved = ::rename(signaturePath.c_str(), to.c_str()) == 0;
    if (!moved && errno == ENOENT && ::access(signaturePath.c_str(), F_OK) == 0) {
        m_signFolderMade.clear();
        moved = FSMKDir(folder.c_str(), true) == 0;
        if (!moved)
            LF_ERROR(EVENT_DB, "Failed to Create folder at [%s].", folder.c_str());
        else
            m_signFolderMade = folder;
        moved = moved && FSRename(signaturePath, to.c_str(), false) == 0;
    } else if (!moved) {
        moved = FSRename(signaturePath, to.c_str(), false) == 0;
    }
    if (!moved)
        LF_ERROR(EVENT_DB, "Failed to rename from [%s] to [%s]\n.", signaturePath.c_str(), to.c_str());
    return settleSignature(moved, to, aside, target, backup);
}

int FileEventDB::getEventInfo(const ustring& path, DBFileInfo& info)
{
    info.path.clear();
    if (path.empty()) {
        LF_ERROR(EVENT_DB, "The strpath is empty.");
        return -1;
    }
    // The reading connection sees commits only: a record of this path, or
    // below this folder, still waiting for its group is committed first.
    if (deferredTouches(path))
        commitDeferred();
    qor::LockGuard lock(m_readMutex);
    if (!m_reader)
        return -1;
    Statement st(m_readRecord, true);
    bindText(st.get(), 1, path);
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) {
        LF_INFO(EVENT_DB, "No record for event-path: [%s]", path.c_str());
        return 0;
    }
    if (rc != SQLITE_ROW) {
        LF_ERROR(EVENT_DB, "sqlite3_step error. event-path: [%s], errmsg: [%s]", path.c_str(),
                 sqlite3_errmsg(m_reader));
        return -1;
    }
    // Every reading statement is made from the one text: its columns are
    // resolved by name once, not at each of the several reads a file takes.
    // Never destroyed, as the statements' texts.
    static const std::vector<Field>& map = *new std::vector<Field>(mapColumns(st.get()));
    fillRow(st.get(), map, info);
    const uint64_t id = uint64_t(sqlite3_column_int64(st.get(), 0));
    if (info.fileType == DBFileInfo::TYPE_FILE || info.fileType == DBFileInfo::TYPE_SYMLINK)
        info.signaturePath = m_signPath + "/" + SignatureName(id).c_str();
    else
        info.signaturePath.clear();
    LF_DEBUG(EVENT_DB, "file type = [%d], signaturePath = [%s]", int(info.fileType), info.signaturePath.c_str());
    return 1;
}

int FileEventDB::updateEventRecordLocalMtime(const ustring& path, uint32_t mtime)
{
    Held lock(*this);
    if (!m_db)
        return -1;
    // The exact stamp described the content as it was sent; a file whose
    // time alone moved since is judged by its seconds until its next upload.
    Statement st(cached("UPDATE event_table SET localFileModTime = ?1, localMtimeNs = 0 WHERE path = ?2;"), true);
    if (!st)
        return -1;
    sqlite3_bind_int64(st.get(), 1, mtime);
    int rc = bindText(st.get(), 2, path);
    if (rc == SQLITE_OK)
        rc = stepDone(st.get());
    if (rc != SQLITE_DONE) {
        LF_ERROR(EVENT_DB, "sqlite3_exec: [%d] %s", rc, sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::removeSubtree(const ustring& path, const char* const* tables, size_t count)
{
    if (path == ustring("/"))
        return 0;
    // Pending records outside the subtree are not touched by its removal
    // (every new file's download clears its path first): only one inside it
    // is committed first.
    const bool pending = deferredTouches(path);
    const eventdb::SubtreeRange below = eventdb::Subtree(std::string(path.c_str(), path.length()));
    // With nothing pending in the subtree and nothing committed there, as for
    // every new file's download, there is nothing to remove: the write, which
    // waits while a group of records is written, is left out. The look is
    // that of the reading connection, which sees the last commit.
    if (!pending && subtreeIsEmpty(path, below.first, below.end, tables, count))
        return 0;
    Held lock(*this, pending);
    if (!m_db)
        return -1;
    if (execLocked("BEGIN TRANSACTION;") < 0)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        const std::string sql =
            std::string("DELETE FROM ") + tables[i] + " WHERE (path = ?1 OR (path >= ?2 AND path < ?3));";
        Statement st(cached(sql.c_str()), true);
        int rc = st ? bindText(st.get(), 1, path) : SQLITE_ERROR;
        if (rc == SQLITE_OK)
            rc = bindText(st.get(), 2, below.first);
        if (rc == SQLITE_OK)
            rc = bindText(st.get(), 3, below.end);
        if (rc == SQLITE_OK)
            rc = stepDone(st.get());
        if (rc != SQLITE_DONE) {
            LF_ERROR(EVENT_DB, "sqlite3_exec: [%d] %s", rc, sqlite3_errmsg(m_db));
            rollbackLocked();
            return -1;
        }
    }
    if (execLocked("END TRANSACTION;") < 0) {
        rollbackLocked();
        return -1;
    }
    return 0;
}

int FileEventDB::rmLocalEventInfo(const ustring& path)
{
    static const char* const tables[] = {"event_table", "local_filter_table"};
    return removeSubtree(path, tables, 2);
}

int FileEventDB::commitRemove(const ustring& path)
{
    static const char* const tables[] = {"event_table", "local_filter_table", "server_filter_table"};
    return removeSubtree(path, tables, 3);
}

int FileEventDB::renameLocalEventInfo(const ustring& oldPath, const ustring& newPath, uint64_t /*syncID*/,
                                      uint64_t maxSyncID)
{
    const std::string o(oldPath.c_str(), oldPath.length()), n(newPath.c_str(), newPath.length());
    // Each subtree as a range of the path index (eventdb::Subtree).
    const eventdb::SubtreeRange ob = eventdb::Subtree(o), nb = eventdb::Subtree(n);
    // Each row of the old subtree gets the new prefix and keeps its id, so
    // its signature file stays valid.
    struct Step {
        const char* sql;
        std::vector<const std::string*> binds;
    };
    const Step steps[] = {
        {"UPDATE event_table SET path = ?1 || SUBSTR(path, LENGTH(?2) + 1) "
         "WHERE (path = ?2 OR (path >= ?3 AND path < ?4));",
         {&n, &o, &ob.first, &ob.end}},
        {"DELETE FROM local_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {&o, &ob.first, &ob.end}},
        {"DELETE FROM server_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {&o, &ob.first, &ob.end}},
        {"DELETE FROM local_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {&n, &nb.first, &nb.end}},
        {"DELETE FROM server_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {&n, &nb.first, &nb.end}},
    };
    Held lock(*this);
    if (!m_db)
        return -1;
    if (execLocked("BEGIN TRANSACTION;") < 0)
        return -1;
    auto fail = [&](int rc) {
        LF_ERROR(EVENT_DB, "sqlite3_exec: [%d] %s", rc, sqlite3_errmsg(m_db));
        rollbackLocked();
        return -1;
    };
    for (const Step& s : steps) {
        Statement st(cached(s.sql), true);
        if (!st)
            return fail(SQLITE_ERROR);
        int rc = SQLITE_OK;
        for (size_t i = 0; i < s.binds.size() && rc == SQLITE_OK; ++i)
            rc = bindText(st.get(), int(i + 1), *s.binds[i]);
        if (rc == SQLITE_OK)
            rc = stepDone(st.get());
        if (rc != SQLITE_DONE)
            return fail(rc);
    }
    // The server makes the folders the destination lacks (a folder made just
    // before the move and gone before it could be sent): they are recorded as
    // parents, so that their removal reaches the server too.
    if (updateParentRecord(newPath, maxSyncID, 0, 0) < 0) {
        rollbackLocked();
        return -1;
    }
    if (execLocked("COMMIT TRANSACTION;") < 0) {
        rollbackLocked();
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Settings.

sqlite3_stmt* FileEventDB::readerStatement(const std::string& sql)
{
    if (!m_reader)
        return nullptr;
    auto it = m_readCache.find(sql);
    if (it != m_readCache.end())
        return it->second;
    sqlite3_stmt* made = nullptr;
    const int rc = sqlite3_prepare_v3(m_reader, sql.c_str(), int(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT, &made,
                                      nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "sqlite3_prepare_v3: [%d] %s", rc, sqlite3_errmsg(m_reader));
        return nullptr;
    }
    m_readCache.emplace(sql, made);
    return made;
}

int FileEventDB::readerRows(const std::string& sql, const std::vector<std::string>& binds, const char* what,
                            const RowFn& onRow)
{
    qor::LockGuard lock(m_readMutex);
    Statement st(readerStatement(sql), true);
    if (!st)
        return -1;
    int rc = SQLITE_OK;
    for (size_t i = 0; i < binds.size() && rc == SQLITE_OK; ++i)
        rc = bindText(st.get(), int(i + 1), binds[i]);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            onRow(st.get());
    }
    if (rc != SQLITE_DONE) {
        LF_ERROR(EVENT_DB, "%s: sqlite3_step: %s (%d)", what, sqlite3_errmsg(m_reader), rc);
        return -1;
    }
    return 0;
}

bool FileEventDB::subtreeIsEmpty(const ustring& path, const std::string& first, const std::string& end,
                                 const char* const* tables, size_t count)
{
    qor::LockGuard lock(m_readMutex);
    for (size_t i = 0; i < count; ++i) {
        const std::string sql =
            std::string("SELECT 1 FROM ") + tables[i] + " WHERE (path = ?1 OR (path >= ?2 AND path < ?3)) LIMIT 1;";
        Statement st(readerStatement(sql), true);
        if (!st)
            return false;
        int rc = bindText(st.get(), 1, path);
        if (rc == SQLITE_OK)
            rc = bindText(st.get(), 2, first);
        if (rc == SQLITE_OK)
            rc = bindText(st.get(), 3, end);
        if (rc != SQLITE_OK || sqlite3_step(st.get()) != SQLITE_DONE)
            return false;
    }
    return true;
}

int FileEventDB::readSetting(const char* sql, const ustring* key, const RowFn& onRow)
{
    // Records change no setting, and a setting is written in a transaction
    // of its own: the reading connection sees the last one committed. A
    // job's look at one (every download asks for the user's groups) then
    // neither commits the pending group nor waits while one is written.
    qor::LockGuard lock(m_readMutex);
    Statement st(readerStatement(sql), true);
    if (!st)
        return -1;
    if (key)
        bindText(st.get(), 1, *key);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {  // a missing key is a failure too (SQLITE_DONE)
        LF_ERROR(EVENT_DB, "sqlite3_step: [%d] %s", rc, sqlite3_errmsg(m_reader));
        return -1;
    }
    onRow(st.get());
    return 0;
}

int FileEventDB::writeText(const char* sql, const std::vector<std::string>& values)
{
    Held lock(*this);
    if (!m_db)
        return -1;
    Statement st(cached(sql), true);
    if (!st)
        return -1;
    int rc = SQLITE_OK;
    for (size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i)
        rc = bindText(st.get(), int(i + 1), values[i]);
    if (rc == SQLITE_OK)
        rc = stepDone(st.get());
    if (rc != SQLITE_DONE) {
        LF_ERROR(EVENT_DB, "sqlite3_exec: [%d] %s", rc, sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::getConfigStrByKey(const ustring& key, ustring& value)
{
    return readSetting("SELECT ifnull(value, '') FROM config_table WHERE key=?1", &key,
                       [&](sqlite3_stmt* st) { value = columnText(st, 0); });
}

int FileEventDB::getConfigValueByKey(const ustring& key, int& value)
{
    return readSetting("SELECT cast(ifnull(value, '0') as integer) FROM config_table WHERE key=?1", &key,
                       [&](sqlite3_stmt* st) { value = sqlite3_column_int(st, 0); });
}

int FileEventDB::getUid(uint32_t& uid)
{
    return readSetting("SELECT value FROM config_table WHERE key='uid';", nullptr,
                       [&](sqlite3_stmt* st) { uid = uint32_t(sqlite3_column_int64(st, 0)); });
}

int FileEventDB::getSyncId(uint64_t& syncId)
{
    return readSetting("SELECT value FROM config_table WHERE key = 'sync_id';", nullptr,
                       [&](sqlite3_stmt* st) { syncId = uint64_t(sqlite3_column_int64(st, 0)); });
}

// Values are stored as decimal text, as the column's type asks.
int FileEventDB::updateConfigStrByKey(const ustring& key, const ustring& value)
{
    return writeText("UPDATE config_table SET value = ?1 WHERE key = ?2;", {value.c_str(), key.c_str()});
}

int FileEventDB::updateConfigValueByKey(const ustring& key, int value)
{
    return writeText("UPDATE config_table SET value = ?1 WHERE key = ?2;", {std::to_string(value), key.c_str()});
}

int FileEventDB::incConfigValueByKey(const ustring& key, int defaultValue)
{
    return writeText("INSERT OR REPLACE INTO config_table (key, value) VALUES (?1, CAST(ifnull((select value FROM "
                     "config_table WHERE key=?1), ?2) as integer)+1)",
                     {key.c_str(), std::to_string(defaultValue)});
}

int FileEventDB::decConfigValueByKey(const ustring& key, int defaultValue)
{
    return writeText("INSERT OR REPLACE INTO config_table (key, value) VALUES (?1, CAST(ifnull((select value FROM "
                     "config_table WHERE key=?1), ?2) as integer)-1)",
                     {key.c_str(), std::to_string(defaultValue)});
}

int FileEventDB::updateUid(uint32_t uid)
{
    return writeText("UPDATE config_table SET value = ?1 WHERE key = 'uid';", {std::to_string(uid)});
}

int FileEventDB::setSyncId(uint64_t syncId)
{
    return writeText("UPDATE config_table SET value = ?1 WHERE key = 'sync_id';", {std::to_string(syncId)});
}

int FileEventDB::raiseSyncId(uint64_t syncId)
{
    return writeText("UPDATE config_table SET value = ?1 WHERE key = 'sync_id' "
                     "AND CAST(value AS INTEGER) < CAST(?1 AS INTEGER);",
                     {std::to_string(syncId)});
}

// ---------------------------------------------------------------------------
// Index ranges for the case-blind listings.

bool FileEventDB::prefixExists(const std::string& prefix, bool withServerFilters, int& rc)
{
    static const char* const kProbe[] = {
        "SELECT 1 FROM event_table WHERE path >= ?1 AND path < ?2 LIMIT 1;",
        "SELECT 1 FROM server_filter_table WHERE path >= ?1 AND path < ?2 LIMIT 1;",
    };
    rc = 0;
    std::string end;
    if (!prefixEnd(prefix, end))
        return true;  // no upper bound: keep it, the listing's own conditions decide
    for (int i = 0; i < (withServerFilters ? 2 : 1); ++i) {
        Statement st(cached(kProbe[i]), true);
        if (!st) {
            rc = -1;
            return false;
        }
        bindText(st.get(), 1, prefix);
        bindText(st.get(), 2, end);
        const int r = sqlite3_step(st.get());
        if (r == SQLITE_ROW)
            return true;
        if (r != SQLITE_DONE) {
            LF_ERROR(EVENT_DB, "sqlite3_step: [%d] %s", r, sqlite3_errmsg(m_db));
            rc = -1;
            return false;
        }
    }
    return false;
}

int FileEventDB::caseSpellings(const std::string& prefix, bool withServerFilters, std::vector<std::string>& spellings)
{
    // LIKE and COLLATE NOCASE fold ASCII letters, which no single range of
    // the byte-ordered path index covers. The spellings of the prefix that
    // stored paths actually begin with are found by probing the index one
    // letter at a time; upper case first keeps them in byte order.
    spellings.assign(1, std::string());
    for (char c : prefix) {
        if (!isAsciiLetter(c)) {
            for (std::string& s : spellings)
                s += c;
            continue;
        }
        std::vector<std::string> next;
        for (const std::string& s : spellings) {
            for (char v : {char(c & ~0x20), char(c | 0x20)}) {
                int rc = 0;
                if (prefixExists(s + v, withServerFilters, rc))
                    next.push_back(s + v);
                else if (rc < 0)
                    return -1;
            }
        }
        spellings.swap(next);
        if (spellings.empty())
            return 0;
        if (spellings.size() > kMaxCaseVariants)
            return 1;
    }
    return 0;
}

int FileEventDB::caseRanges(const std::string& prefix, bool withServerFilters, std::string& condition,
                            std::vector<std::string>& binds)
{
    // The listing then reads only the ranges of the spellings there are, and
    // its own conditions still decide which rows it gives.
    condition.clear();
    std::vector<std::string> spellings;
    const int rc = caseSpellings(prefix, withServerFilters, spellings);
    if (rc != 0)
        return rc < 0 ? -1 : 0;
    if (spellings.empty()) {
        condition = " AND (0) ";
        return 0;
    }
    condition = " AND (";
    for (size_t i = 0; i < spellings.size(); ++i) {
        // The entry itself and everything below it: [V, V "0"), as "0"
        // follows "/" in byte order.
        binds.push_back(spellings[i]);
        binds.push_back(spellings[i] + "0");
        condition += std::string(i ? " OR " : "") + "(path >= ?" + std::to_string(binds.size() - 1) +
                     " AND path < ?" + std::to_string(binds.size()) + ")";
    }
    condition += ") ";
    return 0;
}

// ---------------------------------------------------------------------------
// The server's view.

int FileEventDB::serverEventLocked(const std::list<std::string>& conditions, const std::string& extra,
                                   const std::vector<std::string>& binds, std::vector<DBFileInfo>& out)
{
    std::string where;
    for (const std::string& c : conditions)
        where += " AND (" + c + ") ";
    const std::string sql =
        std::string("SELECT ") +
        "isExist, filterType, syncID, maxSyncID, path, name, fileType, fileSize, fileCheckSum, fileModTime, macHash, "
        "inode, execBit, unixUid, unixGid, unixMode, aclAttribute, aclHash, sharePrivDisabled, sharePrivDenyList, "
        "sharePrivRoList, sharePrivRwList, sharePrivHash" +
        " FROM server_filter_table " + "WHERE 1 " + where + extra + "UNION ALL " +
        GetSQL("SELECT isExist, %d, syncID, maxSyncID, path, base_name(path), fileType, fileSize, fileCheckSum, "
               "fileModTime, macHash, 0, serverExecBit as execBit, serverUnixUid AS unixUid, serverUnixGid AS "
               "unixGid, serverUnixMode AS unixMode, serverAclAttribute AS aclAttribute, serverAclHash AS aclHash, "
               "serverSharePrivDisabled AS sharePrivDisabled, serverSharePrivDenyList AS sharePrivDenyList, "
               "serverSharePrivRoList AS sharePrivRoList, serverSharePrivRwList AS sharePrivRwList, "
               "serverSharePrivHash AS sharePrivHash FROM event_table ",
               0) +
        "WHERE path NOT in (SELECT path FROM server_filter_table) " + where + extra + ";";
    if (!m_db)
        return -1;
    LF_DEBUG(EVENT_DB, "getServerEvent: SQL = %s", sql.c_str());
    // Without caller conditions the text is one of a few (values are bound).
    return recordsLocked(sql, binds, conditions.empty(), out);
}

int FileEventDB::getServerEvent(const std::list<std::string>& conditions, std::vector<DBFileInfo>& out)
{
    Held lock(*this);
    return serverEventLocked(conditions, std::string(), std::vector<std::string>(), out);
}

int FileEventDB::getServerEventByPath(const ustring& path, DBFileInfo& out)
{
    // The exact-path condition, with the path bound.
    std::vector<DBFileInfo> found;
    int rc;
    {
        // Only a pending record of this very path changes the answer.
        Held lock(*this, deferredTouches(path));
        rc = serverEventLocked(std::list<std::string>(), " AND (path = ?1) ", {path.c_str()}, found);
    }
    if (rc < 0)
        return -1;
    if (found.empty()) {
        LF_INFO(EVENT_DB, "getServerEventByPath: No record for server event path: [%s]", path.c_str());
        return 0;
    }
    out = found.front();
    return 1;
}

void FileEventDB::getServerEventByPrefix(const ustring& path, std::vector<DBFileInfo>& out)
{
    // The path and everything below it, ASCII case ignored, with the path bound.
    const std::string p(path.c_str(), path.length());
    const std::string b = p == "/" ? std::string() : p;
    std::vector<std::string> binds{p, EscapeLikeString(b) + "/%"};
    std::string extra = " AND ((path = ?1 COLLATE NOCASE OR path LIKE ?2 ESCAPE '\\')) ";
    Held lock(*this);
    if (!m_db)
        return;
    std::string range;
    if (!b.empty() && caseRanges(b, true, range, binds) < 0)
        return;
    serverEventLocked(std::list<std::string>(), extra + range, binds, out);
}

// ---------------------------------------------------------------------------
// Listings.

int FileEventDB::getEventWithoutRecursive(const std::list<std::string>& conditions, const ustring& folder,
                                          std::vector<DBFileInfo>& out)
{
    if (folder.empty())
        return 0;
    const std::string f(folder.c_str(), folder.length());
    std::vector<std::string> binds;
    std::string with;
    std::string body = "FROM event_table ";
    if (f == "/") {
        // Every record lies below the root: a pattern over the paths would
        // read the whole table to find its few direct children. The walk
        // goes through the path index instead, one step per child and one
        // over each child's subtree ("0" follows "/" in byte order).
        with = "WITH RECURSIVE walk(p) AS ("
               "SELECT (SELECT min(path) FROM event_table WHERE path >= '/') "
               "UNION ALL SELECT CASE WHEN instr(substr(p, 2), '/') = 0 "
               "THEN (SELECT min(path) FROM event_table WHERE path > p) "
               "ELSE (SELECT min(path) FROM event_table WHERE path >= substr(p, 1, instr(substr(p, 2), '/')) || '0') "
               "END FROM walk WHERE p IS NOT NULL AND p < '0') ";
        body += "WHERE path IN (SELECT p FROM walk WHERE p IS NOT NULL AND p < '0' AND instr(substr(p, 2), '/') = 0)";
    } else {
        binds = {EscapeLikeString(f) + "/%", EscapeLikeString(f) + "/%/%"};
        body += "WHERE path LIKE ?1 ESCAPE '\\' AND path NOT LIKE ?2 ESCAPE '\\'";
    }
    Held lock(*this);
    if (!m_db)
        return -1;
    if (f != "/") {
        std::string range;
        if (caseRanges(f, false, range, binds) < 0)
            return -1;
        body += range;
    }
    for (const std::string& c : conditions)
        body += " AND (" + c + ") ";
    // Records are costly to move (each string allocates): count the rows
    // through the index first so that the vector grows once. A failed count
    // only leaves the vector to grow as it goes. The root's walk would be
    // made twice for it.
    const bool keep = conditions.empty();
    if (with.empty())
        rowsLocked("SELECT count(*) " + body + ";", binds, keep, RowsLog::kQuiet, nullptr,
                   [&](sqlite3_stmt* st) { out.reserve(out.size() + size_t(sqlite3_column_int64(st, 0))); });
    const std::string sql = with + "SELECT " + kRecordSelect + body + "order by path DESC;";
    LF_DEBUG(EVENT_DB, "getServerEvent: SQL = %s", sql.c_str());
    return recordsLocked(sql, binds, keep, out);
}

int FileEventDB::readChildren(const ustring& folder, const std::function<void(const DBFileInfo&)>& onRecord)
{
    if (folder.empty())
        return 0;
    const std::string f(folder.c_str(), folder.length());
    {
        Held lock(*this);
        const int rc = readChildrenLocked(f, onRecord);
        if (rc != 1)
            return rc;
    }
    // Too many spellings to read range by range: the pattern's own listing,
    // whose order is the reverse of this one's.
    std::vector<DBFileInfo> records;
    if (getEventWithoutRecursive(std::list<std::string>(), folder, records) < 0)
        return -1;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        onRecord(*it);
    return 0;
}

int FileEventDB::readChildrenOfEach(const std::vector<ustring>& folders, size_t enough,
                                    const std::function<void(size_t, const DBFileInfo&)>& onRecord)
{
    size_t done = 0;
    {
        Held lock(*this);
        if (!m_db)
            return -1;
        if (execLocked("BEGIN;") < 0)
            return -1;
        size_t records = 0;
        for (; done < folders.size() && (done == 0 || records < enough); ++done) {
            if (folders[done].empty())
                continue;
            const std::string f(folders[done].c_str(), folders[done].length());
            const size_t index = done;
            const int rc = readChildrenInTransaction(f, [&](const DBFileInfo& record) {
                ++records;
                onRecord(index, record);
            });
            if (rc < 0) {
                rollbackLocked();
                return -1;
            }
            // Left to the pattern, which is read outside the lock.
            if (rc == 1)
                break;
        }
        if (execLocked("COMMIT;") < 0) {
            rollbackLocked();
            return -1;
        }
    }
    if (done > 0 || folders.empty())
        return static_cast<int>(done);
    return readChildren(folders[0], [&](const DBFileInfo& record) { onRecord(0, record); }) < 0 ? -1 : 1;
}

int FileEventDB::readChildrenLocked(const std::string& f, const std::function<void(const DBFileInfo&)>& onRecord)
{
    if (!m_db)
        return -1;
    // The probes and the reads of one listing share one read transaction:
    // each statement on its own would take and drop the file's and the
    // log's read locks again, several system calls each time, which cost
    // more than the listing's rows.
    if (execLocked("BEGIN;") < 0)
        return -1;
    const int rc = readChildrenInTransaction(f, onRecord);
    if (rc < 0) {
        rollbackLocked();
        return rc;
    }
    if (execLocked("COMMIT;") < 0) {
        rollbackLocked();
        return -1;
    }
    return rc;
}

int FileEventDB::readChildrenInTransaction(const std::string& f,
                                           const std::function<void(const DBFileInfo&)>& onRecord)
{
    // The root's children are every path of one component, the root's own
    // record ("/") among them.
    std::vector<std::string> spellings{std::string()};
    if (f != "/") {
        const int rc = caseSpellings(f, false, spellings);
        if (rc != 0)
            return rc;
    }
    static const std::string sql =
        std::string("SELECT ") + kRecordSelect + "FROM event_table WHERE path >= ?1 AND path < ?2 ORDER BY path;";
    LF_DEBUG(EVENT_DB, "readChildren: SQL = %s", sql.c_str());
    int rc;
    Statement st(kept(sql, rc), true);
    if (!st) {
        logRowsFailure(RowsLog::kRecords, nullptr, true, rc);
        return -1;
    }
    static const std::vector<Field>& map = *new std::vector<Field>(mapColumns(st.get()));
    // One record serves every row: its strings keep their buffers.
    DBFileInfo record;
    for (const std::string& spelling : spellings) {
        // Each spelling's children lie in [S "/", S "0") in path order, each
        // one's own subtree right behind it ("/" sorts below "0"): a row
        // below a child moves the range's start past that child's subtree,
        // so the walk reads each child once and steps over what lies below.
        const std::string base = spelling + "/";
        std::string from = base;
        const std::string to = spelling + "0";
        bool more = true;
        while (more) {
            sqlite3_reset(st.get());
            rc = bindText(st.get(), 1, from);
            if (rc == SQLITE_OK)
                rc = bindText(st.get(), 2, to);
            more = false;
            while (rc == SQLITE_OK && (rc = sqlite3_step(st.get())) == SQLITE_ROW) {
                rc = SQLITE_OK;
                fillRow(st.get(), map, record);
                const char* path = record.path.c_str();
                const size_t length = record.path.length();
                const void* slash =
                    length > base.size() ? std::memchr(path + base.size(), '/', length - base.size()) : nullptr;
                if (slash == nullptr) {
                    onRecord(record);
                    continue;
                }
                from.assign(path, static_cast<const char*>(slash));
                from += '0';
                more = true;
                break;
            }
            if (rc != SQLITE_OK && rc != SQLITE_DONE) {
                logRowsFailure(RowsLog::kRecords, nullptr, false, rc);
                return -1;
            }
        }
    }
    return 0;
}

int FileEventDB::listInto(FileList& list, const ustring& folder, const std::string& where,
                          const std::vector<std::string>& binds)
{
    // The listings' texts are few (values are bound): their statements are
    // kept for the next listing.
    const std::string sql =
        "SELECT fileType, localFileModTime, fileSize, aclHash, path FROM event_table WHERE " + where;
    // Paths become relative to the folder; below "/" they keep their "/".
    const size_t cut = folder == ustring("/") ? 0 : folder.length() + 1;
    // One attribute and one path buffer serve every row: the list copies
    // what it keeps.
    FileList::Attribute attr;
    ustring stored;
    // Asked once per listing, so that rows the level filters out cost nothing.
    const bool debug = Logger::Admits(Logger::LV_DEBUG, EVENT_DB);
    return rowsLocked(sql, binds, true, RowsLog::kFileList, nullptr, [&](sqlite3_stmt* st) {
        const int type = sqlite3_column_int(st, 0);
        attr.mtime = uint32_t(sqlite3_column_int64(st, 1));
        attr.size = uint64_t(sqlite3_column_int64(st, 2));
        columnInto(st, 3, attr.hash);
        columnInto(st, 4, stored);
        if (stored.length() < cut)
            return;
        const char* path = stored.c_str() + cut;
        switch (type) {
        case 0:
            if (debug)
                LF_DEBUG(EVENT_DB, "getFileList: AddFile (regular) '%s'", path);
            list.AddFile(path, attr);
            break;
        case 2:
            if (debug)
                LF_DEBUG(EVENT_DB, "getFileList: AddFile (symlink) '%s'", path);
            list.AddSymbolicLink(path, attr);
            break;
        case 1:
            if (debug)
                LF_DEBUG(EVENT_DB, "getFileList: AddDirectory '%s'", path);
            list.AddDirectory(path, attr);
            break;
        default:
            LF_ERROR(EVENT_DB, "getFileList: Unsupported file type. %d '%s'", type, path);
            break;
        }
    });
}

int FileEventDB::getFileList(FileList& list, const ustring& folder)
{
    const std::string f(folder.c_str(), folder.length());
    Held lock(*this);
    if (!m_db)
        return -1;
    if (f.empty() || f == "/")
        return listInto(list, folder, "isExist = 1", {});
    // The unary + keeps the planner on the path range (see childrenInto).
    return listInto(list, folder, "path GLOB ?1 AND +isExist = 1", {EscapeGlobString(f) + "/*"});
}

int FileEventDB::getFileListWithoutRecursive(FileList& list, const ustring& folder)
{
    return childrenInto(list, folder, nullptr);
}

int FileEventDB::getFileListWithoutRecursive(FileList& list, const ustring& folder, uint64_t syncId)
{
    return childrenInto(list, folder, &syncId);
}

int FileEventDB::childrenInto(FileList& list, const ustring& folder, const uint64_t* syncId)
{
    if (folder.empty())
        return 0;
    const std::string f(folder.c_str(), folder.length());
    // Nearly every row has isExist 1: the unary + keeps the planner off that
    // index and on the path range (or, below the root, the syncID index).
    std::string where = "+isExist = 1";
    std::vector<std::string> binds;
    if (syncId) {
        binds.push_back(std::to_string(*syncId));
        where += f == "/" ? " AND syncID <= CAST(?1 AS INTEGER)" : " AND +syncID <= CAST(?1 AS INTEGER)";
    }
    Held lock(*this);
    if (!m_db)
        return -1;
    if (f == "/") {
        where += " AND path LIKE '/%' AND path NOT LIKE '/%/%'";
    } else {
        binds.push_back(EscapeLikeString(f) + "/%");
        where += " AND path LIKE ?" + std::to_string(binds.size()) + " ESCAPE '\\'";
        binds.push_back(EscapeLikeString(f) + "/%/%");
        where += " AND path NOT LIKE ?" + std::to_string(binds.size()) + " ESCAPE '\\'";
        std::string range;
        if (caseRanges(f, false, range, binds) < 0)
            return -1;
        where += range;
    }
    return listInto(list, folder, where, binds);
}

// ---------------------------------------------------------------------------
// Inodes and hashes.

int FileEventDB::setPathInode(const ustring& path, uint64_t inode)
{
    Held lock(*this);
    if (!m_db)
        return -1;
    return setPathInodeLocked(path, inode);
}

int FileEventDB::setPathInodeLocked(const ustring& path, uint64_t inode)
{
    Statement st(cached("UPDATE event_table SET inode = ?1 WHERE path = ?2;"), true);
    if (!st)
        return -1;
    sqlite3_bind_int64(st.get(), 1, i64(inode));
    int rc = bindText(st.get(), 2, path);
    if (rc == SQLITE_OK)
        rc = stepDone(st.get());
    if (rc != SQLITE_DONE) {
        LF_ERROR(EVENT_DB, "sqlite3_exec: [%d] %s", rc, sqlite3_errmsg(m_db));
        return -1;
    }
    return 0;
}

int FileEventDB::getPathByInode(uint64_t inode, ustring& path)
{
    // 0 is the column's default for rows whose inode was never recorded.
    if (inode == 0)
        return -1;
    Held lock(*this);
    if (!m_db)
        return -1;
    Statement st(cached("SELECT path FROM event_table WHERE inode = ?"), true);
    if (!st)
        return -1;
    const int rc = sqlite3_bind_int64(st.get(), 1, i64(inode));
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "sqlite3_bind_int64: [%d] %s", rc, sqlite3_errmsg(m_db));
        return -1;
    }
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return -1;
    path = columnText(st.get(), 0);
    return 0;
}

int FileEventDB::hashLookup(const char* sql, const ustring& hash, ustring* text, DBFileInfo* info,
                            const char* what, bool drain)
{
    // Each statement reads at most one row (LIMIT 1).
    int found = 0;
    const RowFn onRow = [&](sqlite3_stmt* st) {
        if (text)
            columnInto(st, 0, *text);
        if (info)
            fillRow(st, mapColumns(st), *info);
        found = 1;
    };
    const std::string bound(hash.c_str(), hash.length());
    // Without the pending group, what is committed is all there is to see:
    // the reading connection shows it without waiting while a group is
    // written.
    if (!drain)
        return readerRows(sql, {bound}, what, onRow) < 0 ? -1 : found;
    Held lock(*this, drain);
    const int rc = rowsLocked(sql, {bound}, true, RowsLog::kLookup, what, onRow);
    return rc < 0 ? -1 : found;
}

bool FileEventDB::deferredWithHash(const ustring& hash, bool mac, ustring& path)
{
    std::lock_guard<std::mutex> guard(m_deferMutex);
    for (auto d = m_deferred.rbegin(); d != m_deferred.rend(); ++d) {
        if ((mac ? d->info.macHash : d->info.fileCheckSum) == hash) {
            path = d->info.path;
            return true;
        }
    }
    return false;
}

// The callers copy from the file found and check its hash, so a look-up may
// miss a record or find one that is no longer true: committing the pending
// group for it (on the job's thread, holding off every other job) is not
// worth it. The pending records are looked at in memory instead; one being
// committed at that moment may be missed, which costs a download, not a
// wrong file.
int FileEventDB::getFilePathByHash(const ustring& hash, ustring& path)
{
    if (deferredWithHash(hash, false, path))
        return 1;
    // "+isExist" keeps the planner on the content index: on the index of
    // isExist, which nearly every row shares, each look-up read the table.
    return hashLookup("SELECT path FROM event_table WHERE fileCheckSum = ?1  AND +isExist = 1 LIMIT 1;", hash, &path,
                      nullptr, "getFilePathByHash", false);
}

int FileEventDB::getMacAttributeByHash(const ustring& hash, ustring& path)
{
    if (deferredWithHash(hash, true, path))
        return 1;
    return hashLookup("SELECT path FROM event_table WHERE macHash = ?1  LIMIT 1;", hash, &path, nullptr,
                      "getByVantACLByHash", false);
}

int FileEventDB::getVantACLByHash(const ustring& hash, ustring& acl)
{
    return hashLookup("SELECT aclAttribute FROM event_table WHERE aclHash = ?1  LIMIT 1;", hash, &acl, nullptr,
                      "getByVantACLByHash");
}

int FileEventDB::getSharePrivilegeByHash(const ustring& hash, DBFileInfo& info)
{
    return hashLookup("SELECT sharePrivDisabled, sharePrivDenyList, sharePrivRoList, sharePrivRwList, sharePrivHash "
                      "FROM event_table WHERE sharePrivHash = ?1  LIMIT 1;",
                      hash, nullptr, &info, "getByVantACLByHash");
}

// ---------------------------------------------------------------------------
// Maintenance.

int FileEventDB::DumpEventTable()
{
    Held lock(*this);
    return rowsLocked("SELECT path FROM event_table;", {}, true, RowsLog::kLookup, "DumpEventTable",
                      [](sqlite3_stmt* st) { LF_ERROR(EVENT_DB, "**** path [%s] ******", columnText(st, 0).c_str()); });
}

int FileEventDB::clear()
{
    Held lock(*this);
    if (!m_db)
        return -1;
    const int rc = sqlite3_exec(m_db,
                                "BEGIN TRANSACTION;DELETE FROM event_table;DELETE FROM local_filter_table;DELETE FROM "
                                "server_filter_table;DELETE FROM scan_path_table;END TRANSACTION;",
                                nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(EVENT_DB, "sqlite3_exec: error code %d", rc);
        rollbackLocked();
        return -1;
    }
    return 0;
}
