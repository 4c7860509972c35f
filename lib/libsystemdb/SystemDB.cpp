// The settings database's file: opening with its schema and file modes,
// closing, and the statement helpers every operation goes through.
#include "SystemDB.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "Logger.h"
#include "SystemDBAccess.h"

// Opens one SQLite connection for the process, creates its tables and runs prepared statements on
// it. initialize fixes the file modes, opens the file and runs the schema before it sets m_db, so
// a failed start leaves the database closed and can be tried again. The statement helpers share a
// map of prepared statements keyed by SQL text: a Statement borrows one or prepares its own, and
// gives it up on destruction. destroy must empty that map before it closes the connection.
sqlite3* SystemDB::m_db = nullptr;
std::string SystemDB::m_system_db_path;
std::mutex SystemDB::m_dbMutex;

namespace {

const int kBusyTimeoutMs = 300000;

// The text can run again on an existing file, but a column added here does not reach a table that
// already exists. BEGIN IMMEDIATE takes the write lock first, so programs starting together run it
// one after the other. On a plain insert, a repeated view_id and conn_id replaces the row in
// server_view_table, while a repeated key in system_table keeps the old value without an error.
const char kSchema[] =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS connection_table ("
    "id INTEGER primary key autoincrement, "
    "conn_mode INTEGER DEFAULT 0, "
    "server_name TEXT DEFAULT '', "
    "server_ip TEXT DEFAULT '', "
    "server_port INTEGER DEFAULT 0, "
    "linkw_mode TEXT DEFAULT '', "
    "username TEXT COLLATE NOCASE DEFAULT '', "
    "hb_id TEXT DEFAULT '', "
    "session TEXT NOT NULL DEFAULT '', "
    "protocol_version INTEGER DEFAULT 0, "
    "computer_name TEXT DEFAULT '', "
    "use_ssl INTEGER DEFAULT 0, "
    "use_proxy INTEGER DEFAULT 0, "
    "use_system_proxy INTEGER DEFAULT 0, "
    "proxy_ip TEXT DEFAULT '', "
    "proxy_port INTEGER DEFAULT 0, "
    "proxy_username TEXT DEFAULT '', "
    "proxy_password TEXT DEFAULT '', "
    "proxy_domain TEXT DEFAULT '', "
    "proxy_host TEXT DEFAULT '', "
    "use_tunnel INTEGER DEFAULT 0, "
    "tunnel_ip TEXT DEFAULT '', "
    "tunnel_port INTEGER DEFAULT 0, "
    "linked INTEGER DEFAULT 0, "
    "status INTEGER DEFAULT 0, "
    "error INTEGER DEFAULT 0, "
    "package_version INTEGER DEFAULT 0, "
    "major INTEGER DEFAULT 0, "
    "minor INTEGER DEFAULT 0, "
    "ssl_allow_untrust INTEGER DEFAULT 0, "
    "user_uid INTEGER DEFAULT 0, "
    "user_gid INTEGER DEFAULT 0, "
    "user_is_admin INTEGER DEFAULT 1, "
    "ssl_signature TEXT DEFAULT '');"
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
    "rename_conflict INTEGER DEFAULT 1, "
    "is_encryption INTEGER DEFAULT 0, "
    "is_mounted INTEGER DEFAULT 1, "
    "attribute_check_strength INTEGER DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS server_view_table ("
    "view_id INTEGER DEFAULT 0, "
    "node_id INTEGER DEFAULT 0, "
    "conn_id INTEGER DEFAULT 0, "
    "privilege INTEGER DEFAULT 0, "
    "name TEXT COLLATE NOCASE DEFAULT '', "
    "share_version INTEGER DEFAULT 0, "
    "share_priv_disabled INTEGER DEFAULT 0, "
    "is_encryption INTEGER DEFAULT 0, "
    "is_mount INTEGER DEFAULT 1, "
    "PRIMARY KEY (view_id, conn_id) ON CONFLICT REPLACE);"
    "CREATE TABLE IF NOT EXISTS system_table ("
    "key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
    "value VARCHAR NOT NULL);"
    "CREATE INDEX IF NOT EXISTS session_table_name_idx on session_table(share_name);"
    "CREATE INDEX IF NOT EXISTS session_table_view_idx on session_table(view_id);"
    "INSERT or IGNORE into system_table values ('release_version', 21);"
    "COMMIT;";

// Kept statements by SQL text. Statements whose text is built from values
// (lists of ids) are not kept. Never destroyed: a program may close the
// database from an exit handler, after static objects are gone.
struct KeptStatement {
    sqlite3_stmt* stmt = nullptr;
    // True while a Statement uses stmt. A prepared statement has a single row position, so sharing
    // it would disturb the outer user's results.
    bool in_use = false;
};
std::map<std::string, KeptStatement>& Kept()
{
    static std::map<std::string, KeptStatement>* kept = new std::map<std::string, KeptStatement>;
    return *kept;
}

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Removes group and other access from an open file; 0 or -1 (logged).
int TightenFile(int fd, const std::string& path)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        LF_ERROR(SYSTEM_DB, "SystemDB: Failed to examine '%s': %s", path.c_str(), strerror(errno));
        return -1;
    }
    // Bits are removed and never added: 0644 has 044 set here and becomes 0600, while 0400 passes
    // unchanged.
    if ((st.st_mode & 077) == 0)
        return 0;
    if (fchmod(fd, st.st_mode & 0700) != 0) {
        LF_ERROR(SYSTEM_DB, "SystemDB: '%s' is open to other users and cannot be made private: %s", path.c_str(),
                 strerror(errno));
        return -1;
    }
    LF_WARNING(SYSTEM_DB, "SystemDB: '%s' was open to other users (mode %03o); made private", path.c_str(),
               static_cast<unsigned>(st.st_mode & 0777));
    return 0;
}

// The settings file holds scrambled passwords and login sessions: it is
// created 0600 (and tightened when it exists with wider modes), so are the
// journal files SQLite may have left beside it. Its folder, the data
// folder's "db" folder, is made 0700 when it is ours; a folder of another
// name (a user pointing the tool at a file in a folder of theirs) is left as
// it is with a warning: changing the modes of a user's own folders is not
// ours to decide, and the file's own mode keeps others out of it.
int PrepareFile(const std::string& path)
{
    const std::string folder = FolderOf(path);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        LF_ERROR(SYSTEM_DB, "SystemDB: Failed to open database at '%s'. folder: %s", path.c_str(), strerror(errno));
        return -1;
    }
    if ((st.st_mode & 077) != 0) {
        const size_t slash = folder.rfind('/');
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        // The last component must be exactly "db" and the effective user must own the folder; an
        // ordinary user's chmod on someone else's folder would fail, and the open with it.
        if (name == "db" && st.st_uid == geteuid()) {
            if (chmod(folder.c_str(), st.st_mode & 0700) != 0) {
                LF_ERROR(SYSTEM_DB, "SystemDB: Failed to make folder '%s' private: %s", folder.c_str(),
                         strerror(errno));
                return -1;
            }
        } else {
            LF_WARNING(SYSTEM_DB, "SystemDB: folder '%s' is open to other users; the settings file is kept private",
                       folder.c_str());
        }
    }
    // Creating the file before SQLite does gives it a private mode from the start. The mode
    // argument counts only for a new file, so TightenFile follows for an existing one.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        LF_ERROR(SYSTEM_DB, "SystemDB: Failed to open database at '%s'. %s", path.c_str(), strerror(errno));
        return -1;
    }
    int rc = TightenFile(fd, path);
    close(fd);
    // A side file that cannot be opened, such as a missing one, is passed over. O_NOFOLLOW keeps a
    // symbolic link of that name from causing a mode change on another file. After a failure the
    // remaining files are still handled.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string side = path + suffix;
        const int sfd = open(side.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (sfd < 0)
            continue;
        if (TightenFile(sfd, side) != 0)
            rc = -1;
        close(sfd);
    }
    return rc;
}

}  // namespace

SystemDB::SystemDB() { LF_DEBUG(SYSTEM_DB, "SystemDB constructed"); }

SystemDB::~SystemDB() { LF_DEBUG(SYSTEM_DB, "SystemDB deconstructed"); }

int SystemDB::initialize(const ustring& path)
{
    if (m_db) {
        LF_INFO(SYSTEM_DB, "SystemDB has been initialized (no-op)");
        return 0;
    }
    const std::string file(path.c_str_utf8(), path.length());
    if (file.empty() || PrepareFile(file) != 0)
        return -1;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        LF_ERROR(SYSTEM_DB, "SystemDB: Failed to open database at '%s'. [%d] %s", file.c_str(), rc,
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    char* err = nullptr;
    rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        LF_ERROR(SYSTEM_DB, "SystemDB: Failed to initialize database at '%s'. [%d] %s", file.c_str(), rc,
                 err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        // A schema text that failed half-way must not keep its write lock.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return -1;
    }
    m_db = db;
    m_system_db_path = file;
    LF_INFO(SYSTEM_DB, "SystemDB has been initialized with location '%s'", file.c_str());
    return 0;
}

void SystemDB::destroy()
{
    if (!m_db) {
        LF_INFO(SYSTEM_DB, "SystemDB has been deinitialzed (no-op)");
        return;
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so the
    // kept ones go first.
    SystemDBAccess::DropStatements();
    sqlite3_close(m_db);
    m_db = nullptr;
    m_system_db_path.clear();
    LF_INFO(SYSTEM_DB, "SystemDB has been deinitialzed");
}

// ---- statement helpers ---------------------------------------------------

ustring ColumnText(sqlite3_stmt* stmt, int col)
{
    // The text is fetched before its length because the fetch may convert the value, and the
    // length must count the converted bytes. SQL NULL reads as an empty string.
    const unsigned char* text = sqlite3_column_text(stmt, col);
    if (!text)
        return ustring();
    return ustring(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, col))));
}

bool SystemDBAccess::IsOpen(const char* op)
{
    if (db())
        return true;
    LF_ERROR(SYSTEM_DB, "%s: the settings database is not open", op);
    return false;
}

// A failure leaves stmt_ null instead of throwing, and step then answers SQLITE_MISUSE. Text is
// bound by pointer without a copy, so the caller's text must stay alive and unchanged until
// release.
SystemDBAccess::Statement::Statement(const char* op, const char* sql, std::initializer_list<SqlValue> values,
                                     bool keep)
    : op_(op)
{
    if (!IsOpen(op))
        return;
    KeptStatement* kept = nullptr;
    if (keep) {
        // The lookup adds an empty entry for new SQL, filled below or erased when preparing fails.
        // std::map does not move its elements, so the pointer stays valid.
        kept = &Kept()[sql];
        if (kept->stmt && !kept->in_use) {
            stmt_ = kept->stmt;
            kept->in_use = true;
        } else if (kept->stmt) {
            kept = nullptr;  // in use further up: this one is not kept
        }
    }
    if (!stmt_) {
        const int rc = sqlite3_prepare_v3(db(), sql, -1, kept ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            LF_ERROR(SYSTEM_DB, "%s: sqlite3_prepare_v2: %s (%d)", op, sqlite3_errmsg(db()), rc);
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            if (kept)
                Kept().erase(sql);
            return;
        }
        if (kept) {
            kept->stmt = stmt_;
            kept->in_use = true;
        }
    }
    kept_ = kept != nullptr;
    // SQLite counts parameters from 1 but result columns from 0. A null text pointer is replaced
    // by "" because binding it as it is would give SQL NULL, which a NOT NULL column refuses.
    int index = 1;
    for (const SqlValue& v : values) {
        const int rc = v.kind == SqlValue::INTEGER
                           ? sqlite3_bind_int64(stmt_, index, v.number)
                           : sqlite3_bind_text(stmt_, index, v.text ? v.text : "", static_cast<int>(v.length),
                                               SQLITE_STATIC);
        if (rc != SQLITE_OK) {
            LF_ERROR(SYSTEM_DB, "%s: sqlite3_bind: %s (%d)", op, sqlite3_errmsg(db()), rc);
            release();
            return;
        }
        ++index;
    }
}

SystemDBAccess::Statement::~Statement() { release(); }

void SystemDBAccess::Statement::release()
{
    if (!stmt_)
        return;
    // The reset ends the statement's hold on the database. Clearing the bindings drops the
    // pointers into the caller's text, which a kept statement would otherwise carry past the
    // text's lifetime.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (kept_) {
        for (auto& kv : Kept()) {
            if (kv.second.stmt == stmt_)
                kv.second.in_use = false;
        }
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
}

int SystemDBAccess::Statement::step()
{
    if (!stmt_)
        return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        LF_ERROR(SYSTEM_DB, "%s: sqlite3_step: [%d] %s", op_, rc, sqlite3_errmsg(db()));
    return rc;
}

// Runs the statement to its end and discards any rows. An UPDATE that matches no row still returns
// 0; UpdateAndReadId needs its select to notice that.
int SystemDBAccess::Exec(const char* op, const char* sql, std::initializer_list<SqlValue> values)
{
    Statement st(op, sql, values);
    if (!st.ok())
        return -1;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

// Reads the first row only, with column 0 going to the first pointer. Returns 1 when there is no
// row and -1 on failure, leaving the outputs untouched in both cases. SQL NULL reads as 0.
int SystemDBAccess::ReadInts(const char* op, const char* sql, std::initializer_list<SqlValue> values,
                             std::initializer_list<int*> outs)
{
    Statement st(op, sql, values);
    if (!st.ok())
        return -1;
    const int rc = st.step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? 1 : -1;
    int col = 0;
    for (int* out : outs)
        *out = sqlite3_column_int(st.get(), col++);
    return 0;
}

// Returns 1 when the select finds no row and -1 on failure, and either result undoes the update.
// id is set before the commit, so it may have changed even when a failed commit returns -1.
int SystemDBAccess::UpdateAndReadId(const char* op, const char* update, std::initializer_list<SqlValue> update_values,
                                    const char* select, std::initializer_list<SqlValue> select_values, uint64_t& id)
{
    if (Begin(op) != 0)
        return -1;
    int rc = Exec(op, update, update_values);
    if (rc == 0) {
        // This block's end releases the select, so it is no longer reading when Commit or Rollback
        // runs.
        Statement st(op, select, select_values);
        const int step = st.ok() ? st.step() : SQLITE_ERROR;
        if (step == SQLITE_ROW)
            id = ColumnId(st.get(), 0);
        else
            rc = step == SQLITE_DONE ? 1 : -1;
    }
    if (rc != 0) {
        Rollback(op);
        return rc;
    }
    return Commit(op);
}

// Taking the write lock at the start puts the wait for another program here, and not at a later
// write inside the transaction, where SQLite may refuse to wait.
int SystemDBAccess::Begin(const char* op)
{
    return Exec(op, "BEGIN IMMEDIATE;");
}

int SystemDBAccess::Commit(const char* op)
{
    if (Exec(op, "COMMIT;") == 0)
        return 0;
    // A COMMIT that fails, for example on a lock, can leave the transaction open, and the next
    // BEGIN would then fail.
    Rollback(op);
    return -1;
}

void SystemDBAccess::Rollback(const char* op)
{
    // Autocommit is off only inside a transaction. SQLite rolls back by itself after some errors,
    // such as a full disk, and a second ROLLBACK would then fail.
    if (db() && !sqlite3_get_autocommit(db()))
        Exec(op, "ROLLBACK;");
}

// No Statement may be alive at this point, since its release would touch a finalized handle. After
// the map is cleared, a reopened database prepares its statements afresh.
void SystemDBAccess::DropStatements()
{
    for (auto& kv : Kept())
        sqlite3_finalize(kv.second.stmt);
    Kept().clear();
}
