// Entries held back from synchronisation (server_filter_table and
// local_filter_table), the shared steps runner, and the conversions between
// file events and filtered rows.
#include <sqlite3.h>

#include <cstring>

#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "event-db-statement.h"

// Builds and runs the SQL for two twin tables with the same columns, one for server entries and
// one for local ones. A public call picks the table, boundConditions turns a path and flags into
// conditions with values, filteredSql joins them into a statement, and a row runner or runSteps
// executes it. Writes take Held before touching the connection, and those of several statements
// share one transaction that is rolled back on failure. Column order ties the parts together:
// kFilterColumns, the insert's parameters, the binds in setFilteredEvent and the indexes read in
// getFilteredEventSingleRecord must agree.
#define EVENT_DB "event_db_debug"

using eventdb::bindText;
using eventdb::columnInto;
using eventdb::stepDone;

namespace {

// 23 columns, and their order is a contract. Position n is parameter ?n of the insert and result
// index n - 1 of a read: path is fifth, so it is bound as ?5 and read at index 4. The SELECT in
// GetExpandFilteredEventSQL lists its values in this order too.
const char kFilterColumns[] =
    "isExist, filterType, syncID, maxSyncID, path, name, fileType, fileSize, fileCheckSum, fileModTime, macHash, "
    "inode, execBit, unixUid, unixGid, unixMode, aclAttribute, aclHash, sharePrivDisabled, sharePrivDenyList, "
    "sharePrivRoList, sharePrivRwList, sharePrivHash";

std::string text(const ustring& s) { return std::string(s.c_str(), s.length()); }

// The GLOB pattern of everything below a folder ("/*" below the root).
std::string belowGlob(const ustring& folder)
{
    const std::string f = text(folder);
    // Escaping makes a "*", "?" or "[" in a folder name match itself, which leaves the added star
    // as the one wildcard. In SQLite's GLOB a star also matches "/", so entries at every depth are
    // covered, not just direct children.
    return FileEventDB::EscapeGlobString(f == "/" ? std::string() : f) + "/*";
}

// Path conditions with their values as parameters ("?" in order): the bound
// form of GetConditions.
void boundConditions(const ustring& path, int flags, std::list<std::string>& conds, std::vector<std::string>& binds)
{
    // Each branch pushes exactly as many values as its text has "?", in the same order, because
    // the runners bind by position. Adding a condition with a placeholder means pushing its value
    // at the same point.
    const std::string p = text(path);
    const std::string below = p == "/" ? std::string() : p;
    if (!(flags & FileEventDB::COND_SUBTREE)) {
        conds.push_back((flags & FileEventDB::COND_IGNORE_CASE) ? "path = ? COLLATE NOCASE" : "path = ?");
        binds.push_back(p);
    } else if (flags & FileEventDB::COND_IGNORE_CASE) {
        // SQLite's NOCASE and its default LIKE fold ASCII letters only, so "/A" finds "/a" but an
        // accented capital does not find its small form. The C++ literal '\\' reaches SQL as a
        // single backslash, the escape character for the pattern.
        conds.push_back("(path = ? COLLATE NOCASE OR path LIKE ? ESCAPE '\\')");
        binds.push_back(p);
        binds.push_back(FileEventDB::EscapeLikeString(below) + "/%");
    } else {
        // The case-sensitive subtree is a half-open range of paths: first is included and end is
        // not. Plain comparison needs no escaping and lets an index on path serve the search,
        // which a pattern held in a parameter may not.
        const eventdb::SubtreeRange range = eventdb::Subtree(p);
        conds.push_back("(path = ? OR (path >= ? AND path < ?))");
        binds.push_back(p);
        binds.push_back(range.first);
        binds.push_back(range.end);
    }
    // Has no placeholder, so it can follow either form without shifting the binds.
    if (flags & FileEventDB::COND_NOT_EXIST)
        conds.push_back("isExist = 0");
}

// "<head> FROM <table> WHERE 1", the filter type unless it is FILTER_ANY,
// then the conditions.
std::string filteredSql(const std::string& head, bool server, FilteredEvent::FilterType type,
                        const std::list<std::string>& conditions)
{
    // "WHERE 1" lets each later part start with AND, whether or not there is a type. A local
    // lookup for FILTER_ANY with "path = ?" ends as "... local_filter_table WHERE 1 AND (path =
    // ?)".
    std::stringstream sql;
    sql << head << FileEventDB::GetTableName(server) << " WHERE 1 ";
    // With FILTER_ANY and an empty condition list nothing narrows the statement, so a DELETE head
    // then empties the whole table.
    if (type != FilteredEvent::FILTER_ANY)
        sql << " AND filterType = " << int(type) << " ";
    FileEventDB::AppendConditions(sql, conditions);
    sql << ";";
    return sql.str();
}

}  // namespace

// ---------------------------------------------------------------------------
// Running bound steps.

int FileEventDB::runSteps(const std::vector<BoundStep>& steps, bool transaction, const char* what)
{
    // Does not lock by itself: callers create Held first and keep it until this returns. Steps run
    // in order and the first failure ends the run with -1; 0 means that all of them completed.
    if (!m_db)
        return -1;
    if (transaction && execLocked("BEGIN TRANSACTION;") < 0) {
        LF_ERROR(EVENT_DB, "%s: [%d] %s", what, sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
        return -1;
    }
    for (const BoundStep& s : steps) {
        LF_DEBUG(EVENT_DB, "%s: SQL = %s", what, s.sql);
        // A statement that could not be prepared becomes SQLITE_ERROR, which skips the binding and
        // the step and ends in the common error branch below.
        Statement st(cached(s.sql), true);
        int rc = st ? SQLITE_OK : SQLITE_ERROR;
        // SQLite numbers parameters from 1, the vector from 0. Each value is bound as text,
        // numbers included, so the affinity of the column decides how it is stored. The loop stops
        // at the first bind that fails.
        for (size_t i = 0; i < s.binds.size() && rc == SQLITE_OK; ++i)
            rc = bindText(st.get(), int(i + 1), s.binds[i]);
        if (rc == SQLITE_OK)
            rc = stepDone(st.get());
        // Success is SQLITE_DONE, not SQLITE_OK, so a failed bind and a failed step both land
        // here. The message is logged before the rollback, which would replace the connection's
        // last error.
        if (rc != SQLITE_DONE) {
            LF_ERROR(EVENT_DB, "%s: [%d] %s", what, sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
            // Without a transaction there is nothing to undo, and steps that ran before the
            // failing one stay in effect. Callers with several dependent steps therefore pass
            // true.
            if (transaction)
                rollbackLocked();
            return -1;
        }
    }
    // SQLite can leave the transaction open when COMMIT fails, for example when the database is
    // busy. Rolling back closes it, as otherwise the next BEGIN would fail.
    if (transaction && execLocked("COMMIT TRANSACTION;") < 0) {
        LF_ERROR(EVENT_DB, "%s: [%d] %s", what, sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
        rollbackLocked();
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Text helpers.

const char* FileEventDB::GetTableName(bool server) { return server ? "server_filter_table" : "local_filter_table"; }

// The brackets keep an OR inside one condition from reaching across the others: without them "a OR
// b" would bypass the filter type before it. The text goes in as it is, so values must be bound or
// already escaped.
void FileEventDB::AppendConditions(std::stringstream& sql, const std::list<std::string>& conditions)
{
    for (const std::string& c : conditions)
        sql << " AND (" << c << ") ";
}

std::string FileEventDB::GetInsertFilteredEventSQL(bool server)
{
    // Numbered parameters ?1 to ?23, one for each name in kFilterColumns. A new column needs this
    // limit raised along with the list.
    std::string values;
    for (int i = 1; i <= 23; ++i)
        values += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return std::string(" INSERT OR REPLACE INTO ") + GetTableName(server) + "  (" + kFilterColumns + ")  VALUES  ( " +
           values + " );";
}

// Copies the rows of event_table below a folder, with ?1 as their filter type and ?2 as the GLOB
// pattern. Paths already in the filter table are skipped, so they keep their own type: if "/a/b"
// is held back and "/a/c" is not, expanding "/a" adds just "/a/c". The values come from the server
// columns for both tables, and inode is set to 0. base_name is no SQLite built-in, so the
// connection must have it registered.
std::string FileEventDB::GetExpandFilteredEventSQL(bool server)
{
    const std::string t = GetTableName(server);
    return "INSERT INTO " + t + " (" + kFilterColumns +
           ") SELECT isExist, ?1, syncID, maxSyncID, path, base_name(path), fileType, fileSize, fileCheckSum, "
           "fileModTime, macHash, 0, serverExecBit as execBit, serverUnixUid AS unixUid, serverUnixGid AS unixGid, "
           "serverUnixMode AS unixMode, serverAclAttribute AS aclAttribute, serverAclHash AS aclHash, "
           "serverSharePrivDisabled AS sharePrivDisabled, serverSharePrivDenyList AS sharePrivDenyList, "
           "serverSharePrivRoList AS sharePrivRoList, serverSharePrivRwList AS sharePrivRwList, serverSharePrivHash "
           "AS sharePrivHash from event_table WHERE path NOT IN (SELECT path FROM " +
           t + " WHERE path GLOB ?2) AND path GLOB ?2;";
}

bool FileEventDB::IsValidFilterType(int code)
{
    // Valid codes are negative, and just the low byte counts. -3 gives 3 and is accepted; 253, the
    // same code seen as an unsigned byte, also gives 3. A positive 3 gives 253 and is refused.
    switch ((-code) & 0xFF) {
    case 3:   // prefix
    case 4:   // suffix
    case 5:   // name
    case 6:   // extension, white list
    case 7:   // glob
    case 8:   // selective-sync folder
    case 11:  // file size
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Writing rows.

int FileEventDB::setServerFilteredEvent(const FilteredEvent& e)
{
    // setFilteredEvent picks the table from isServer, so a wrong flag would put the row into the
    // local table; it is refused before anything is written.
    if (!e.isServer) {
        LF_ERROR(EVENT_DB, "'%s' is not a server filtered event", e.path.c_str());
        return -1;
    }
    return setFilteredEvent(e);
}

int FileEventDB::setLocalFilteredEvent(const FilteredEvent& e)
{
    if (e.isServer) {
        LF_ERROR(EVENT_DB, "'%s' is not a local filtered event", e.path.c_str());
        return -1;
    }
    return setFilteredEvent(e);
}

// Stores one entry and, for a server entry other than a set-aside one, first holds back what
// event_table knows below its path. Both parts share a transaction, so a folder is never left
// expanded without its own row. Returns 0, or -1 with nothing changed.
int FileEventDB::setFilteredEvent(const FilteredEvent& e)
{
    LF_DEBUG(EVENT_DB, "setFilteredEvent, event = (%d, %d, %s, %s)", int(e.isServer), int(e.filterType),
             e.path.c_str(), e.name.c_str());
    // Never destroyed: a worker may still run one while the process exits.
    static const std::string* const insertSql =
        new std::string[2]{GetInsertFilteredEventSQL(false), GetInsertFilteredEventSQL(true)};
    // Only the server text is needed here, since local rows below a folder are added by
    // expandLocalFilteredEvent.
    static const std::string& expandSql = *new std::string(GetExpandFilteredEventSQL(true));
    Held lock(*this);
    if (!m_db)
        return -1;
    // Used for failures once the lock is held and the database is known to be open. It reads the
    // error code first, because the rollback would overwrite it.
    auto fail = [&] {
        LF_ERROR(EVENT_DB, "setFilteredEvent: Failed to set filtered entry '%s': [%d]", e.path.c_str(),
                 sqlite3_errcode(m_db));
        rollbackLocked();
        return -1;
    };
    if (execLocked("BEGIN TRANSACTION;") < 0)
        return fail();
    // A change set aside holds back that change alone, not what is known below it.
    if (e.isServer && e.filterType != FilteredEvent::FILTER_SET_ASIDE) {
        LF_DEBUG(EVENT_DB, "expanding filtered path '%s'", e.path.c_str());
        Statement st(cached(expandSql.c_str()), true);
        // rc carries the first error through the chain: each later call runs only while it is
        // SQLITE_OK, and the step turns it into SQLITE_DONE.
        int rc = st ? sqlite3_bind_int(st.get(), 1, int(e.filterType)) : SQLITE_ERROR;
        if (rc == SQLITE_OK)
            rc = bindText(st.get(), 2, belowGlob(e.path));
        if (rc == SQLITE_OK)
            rc = stepDone(st.get());
        if (rc != SQLITE_DONE)
            return fail();
    }
    LF_DEBUG(EVENT_DB, "insert filtered event (%d, %d, %s)", int(e.isServer), int(e.filterType), e.path.c_str());
    // The array index follows isServer: 0 is the local insert, 1 the server one. OR REPLACE makes
    // a second call for an entry with the same unique key overwrite the earlier row.
    Statement st(cached(insertSql[e.isServer ? 1 : 0].c_str()), true);
    if (!st)
        return fail();
    sqlite3_stmt* s = st.get();
    int i = 0, rc = SQLITE_OK;
    // num and txt advance the shared index themselves, so the calls below must stay in the order
    // of kFilterColumns. Moving one line would put values into the wrong columns without any SQL
    // error. After a failed bind the remaining calls do nothing.
    auto num = [&](int64_t v) {
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(s, ++i, v);
    };
    auto txt = [&](const ustring& v) {
        if (rc == SQLITE_OK)
            rc = bindText(s, ++i, v);
    };
    num(e.isExist ? 1 : 0);
    num(int32_t(e.filterType));
    // SQLite integers are signed 64-bit. An id above the signed maximum is stored as a negative
    // number and comes back unchanged through the uint64_t cast on reading.
    num(int64_t(e.syncID));
    num(int64_t(e.maxSyncID));
    txt(e.path);
    txt(e.name);
    num(e.fileType);
    num(int64_t(e.fileSize));
    txt(e.fileCheckSum);
    // Times past 2147483647 are stored as negative numbers: 3000000000 goes in as -1294967296, and
    // the uint32_t cast in getFilteredEventSingleRecord restores it.
    num(int32_t(e.fileModTime));
    txt(e.macHash);
    num(int64_t(e.inode));
    num(int32_t(e.execBit));
    num(e.unixUid);
    num(e.unixGid);
    num(e.unixMode);
    txt(e.aclAttribute);
    txt(e.aclHash);
    num(e.sharePrivDisabled);
    txt(e.sharePrivDenyList);
    txt(e.sharePrivRoList);
    txt(e.sharePrivRwList);
    txt(e.sharePrivHash);
    if (rc == SQLITE_OK)
        rc = stepDone(s);
    if (rc != SQLITE_DONE)
        return fail();
    // END TRANSACTION is SQLite's other name for COMMIT. If it fails, fail() rolls back both the
    // expansion and the entry.
    if (execLocked("END TRANSACTION;") < 0)
        return fail();
    return 0;
}

// Marks the local rows below folder as no longer existing, then adds the known entries that have
// no row yet. The order matters: swapped, the fresh copies, which take isExist from event_table,
// would be marked as gone too. The pattern covers what lies below the folder, so folder itself
// gets no row here.
int FileEventDB::expandLocalFilteredEvent(const ustring& folder)
{
    static const std::string& expandSql = *new std::string(GetExpandFilteredEventSQL(false));
    const std::string glob = belowGlob(folder);
    std::vector<BoundStep> steps;
    steps.push_back({"UPDATE local_filter_table SET isExist = 0 WHERE path GLOB ?1;", {glob}});
    steps.push_back({expandSql.c_str(), {"1", glob}});
    Held lock(*this);
    if (runSteps(steps, true, "expandLocalFilteredEvent") < 0) {
        // Without an open database there is no connection to ask for an error code, so -1 is
        // logged instead.
        LF_ERROR(EVENT_DB, "expandLocalFilteredEvent: sqlite3_exec: [%d]", m_db ? sqlite3_errcode(m_db) : -1);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Removing and reading rows.

int FileEventDB::rmServerFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags)
{
    return removeFilteredEvent(true, type, path, flags);
}

int FileEventDB::rmLocalFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags)
{
    return removeFilteredEvent(false, type, path, flags);
}

// Values travel as parameters, so paths with quotes need no treatment. With COND_SUBTREE the
// entries below path go as well, and FILTER_ANY removes them whatever their type.
int FileEventDB::removeFilteredEvent(bool server, FilteredEvent::FilterType type, const ustring& path, int flags)
{
    std::list<std::string> conds;
    std::vector<std::string> binds;
    boundConditions(path, flags, conds, binds);
    const std::string sql = filteredSql("DELETE FROM ", server, type, conds);
    Held lock(*this);
    if (!m_db)
        return -1;
    LF_DEBUG(EVENT_DB, "removeFilteredEvent: sql = %s", sql.c_str());
    // The bound conditions make one of a few texts: keep the statement.
    return rowsLocked(sql, binds, true, RowsLog::kExec, "rmFilteredEvent", nullptr);
}

// Takes finished condition text and has no parameters, so values inside it must already be quoted
// and escaped by the caller. The text can differ from call to call, which is why the statement is
// not kept.
int FileEventDB::removeFilteredEvent(bool server, FilteredEvent::FilterType type,
                                     const std::list<std::string>& conditions)
{
    const std::string sql = filteredSql("DELETE FROM ", server, type, conditions);
    Held lock(*this);
    if (!m_db)
        return -1;
    LF_DEBUG(EVENT_DB, "removeFilteredEvent: sql = %s", sql.c_str());
    return rowsLocked(sql, {}, false, RowsLog::kExec, "rmFilteredEvent", nullptr);
}

int FileEventDB::getServerFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags,
                                        std::vector<FilteredEvent>& out)
{
    return getFilteredEvent(true, type, path, flags, out);
}

int FileEventDB::getLocalFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags,
                                       std::vector<FilteredEvent>& out)
{
    return getFilteredEvent(false, type, path, flags, out);
}

// binds fills the "?" marks in the order in which the conditions are listed, counted across the
// whole list.
int FileEventDB::getServerFilteredEvent(FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                                        std::vector<FilteredEvent>& out, const std::vector<std::string>& binds)
{
    return getFilteredEvent(true, type, conditions, out, binds);
}

int FileEventDB::getLocalFilteredEvent(FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                                       std::vector<FilteredEvent>& out, const std::vector<std::string>& binds)
{
    return getFilteredEvent(false, type, conditions, out, binds);
}

int FileEventDB::getFilteredEvent(bool server, FilteredEvent::FilterType type, const ustring& path, int flags,
                                  std::vector<FilteredEvent>& out)
{
    std::list<std::string> conds;
    std::vector<std::string> binds;
    boundConditions(path, flags, conds, binds);
    // A pending record's commit removes the filtered rows of its own path
    // (and nothing else of these tables): the group is committed first only
    // when one is at the path or below it. Another spelling of the path is
    // not told apart here, so a look that ignores case still commits it.
    const bool drain = (flags & COND_IGNORE_CASE) || deferredTouches(path);
    // The bound conditions make one of a few texts: keep the statement.
    return readFiltered(server, type, conds, binds, true, drain, out);
}

int FileEventDB::getFilteredEvent(bool server, FilteredEvent::FilterType type,
                                  const std::list<std::string>& conditions, std::vector<FilteredEvent>& out,
                                  const std::vector<std::string>& binds)
{
    // Conditions of any shape: which paths they reach is not known here.
    return readFiltered(server, type, conditions, binds, false, true, out);
}

// Rows are appended to out, so entries from an earlier call stay in front. keep tells whether the
// statement is worth caching, drain whether the pending group must be written before the look.
int FileEventDB::readFiltered(bool server, FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                              const std::vector<std::string>& binds, bool keep, bool drain,
                              std::vector<FilteredEvent>& out)
{
    const std::string sql = filteredSql(std::string("SELECT ") + kFilterColumns + " FROM ", server, type, conditions);
    LF_DEBUG(EVENT_DB, "getFilteredEvent: SQL = %s", sql.c_str());
    const RowFn onRow = [&](sqlite3_stmt* st) {
        out.emplace_back();
        getFilteredEventSingleRecord(st, server, out.back());
    };
    // Every write of these tables commits before it returns: without the
    // pending group the reading connection's last commit is what there is
    // to see, and the look neither commits the group nor waits while one is
    // written (the engine looks at each of its own changes the server
    // reports back).
    if (!drain && keep)
        return readerRows(sql, binds, "getFilteredEvent", onRow);
    // Passing drain on to the lock is what has the pending group committed first; without that,
    // rows which its commit removes would still be returned.
    Held lock(*this, drain);
    if (!m_db)
        return -1;
    return rowsLocked(sql, binds, keep, RowsLog::kLookup, "getFilteredEvent", onRow);
}

// Indexes count from 0 in the order of kFilterColumns, one less than the insert's parameter
// numbers: fileType is ?7 there and 6 here. The table has no column for the side, so server has to
// come from the caller.
void FileEventDB::getFilteredEventSingleRecord(sqlite3_stmt* st, bool server, FilteredEvent& e)
{
    // Every field is set, so the record needs no clearing first.
    e.isServer = server;
    e.isExist = sqlite3_column_int(st, 0) != 0;
    e.filterType = FilteredEvent::FilterType(sqlite3_column_int(st, 1));
    e.syncID = uint64_t(sqlite3_column_int64(st, 2));
    e.maxSyncID = uint64_t(sqlite3_column_int64(st, 3));
    columnInto(st, 4, e.path);
    columnInto(st, 5, e.name);
    e.fileType = sqlite3_column_int(st, 6);
    e.fileSize = uint64_t(sqlite3_column_int64(st, 7));
    columnInto(st, 8, e.fileCheckSum);
    e.fileModTime = uint32_t(sqlite3_column_int64(st, 9));
    columnInto(st, 10, e.macHash);
    e.inode = uint64_t(sqlite3_column_int64(st, 11));
    e.execBit = uint32_t(sqlite3_column_int64(st, 12));
    e.unixUid = sqlite3_column_int(st, 13);
    e.unixGid = sqlite3_column_int(st, 14);
    e.unixMode = sqlite3_column_int(st, 15);
    columnInto(st, 16, e.aclAttribute);
    columnInto(st, 17, e.aclHash);
    e.sharePrivDisabled = sqlite3_column_int(st, 18);
    columnInto(st, 19, e.sharePrivDenyList);
    columnInto(st, 20, e.sharePrivRoList);
    columnInto(st, 21, e.sharePrivRwList);
    columnInto(st, 22, e.sharePrivHash);
}

// Returns true when path or one of its ancestors has a row of exactly this type. FILTER_ANY has no
// special meaning here, as the type is compared as a plain number. False also covers a closed
// database and a failed query.
bool FileEventDB::HasParentServerFiltered(FilteredEvent::FilterType type, const ustring& path)
{
    // A parent is the path itself or a prefix followed by "/": each ancestor
    // is looked up exactly, so "/a" is no parent of "/ab".
    std::vector<std::string> candidates{text(path)};
    std::string p = text(path);
    // Cuts one level at a time: "/a/b/c" gives "/a/b", "/a" and "/", in addition to itself. The
    // comparison with the last candidate keeps "/" from being added twice when path is the root.
    for (size_t slash = p.rfind('/'); slash != std::string::npos && !p.empty(); slash = p.rfind('/')) {
        p = slash == 0 ? "/" : p.substr(0, slash);
        if (p != candidates.back())
            candidates.push_back(p);
        // The root yields itself again when cut, so without this the loop would not end.
        if (p == "/")
            break;
    }
    Held lock(*this);
    if (!m_db)
        return false;
    Statement st(cached("SELECT 1 FROM server_filter_table WHERE filterType = ?1 AND path = ?2 LIMIT 1;"), true);
    if (!st) {
        LF_ERROR(EVENT_DB, "HasParentServerFiltered on '%s' failed : %s (%d).", path.c_str(), sqlite3_errmsg(m_db),
                 sqlite3_errcode(m_db));
        return false;
    }
    for (const std::string& c : candidates) {
        // A statement that has been stepped must be reset before new values can be bound;
        // otherwise SQLite refuses the bind and the previous path would be searched again.
        sqlite3_reset(st.get());
        sqlite3_bind_int(st.get(), 1, int(type));
        bindText(st.get(), 2, c);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE) {
            LF_ERROR(EVENT_DB, "sqlite3_step: %s (%d)", sqlite3_errmsg(m_db), rc);
            return false;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Conversions.

FilteredEvent FileEventDB::ToFilteredEvent(const FileEvent& event, FilteredEvent::FilterType type)
{
    LF_DEBUG(EVENT_DB, "ConvertToLocalFilteredEvent: event = %s", event.ToString().c_str());
    FilteredEvent e;
    e.isServer = event.IsServerEvent();
    // Anything but a remove event counts as existing. ToEvent can therefore rebuild just two
    // kinds, modify and remove.
    e.isExist = event.GetType() != EventSystem::EventTrait<FileRemoveEvent>::type_id;
    e.filterType = type;
    e.syncID = event.GetSyncId();
    e.maxSyncID = event.GetMaxSyncId();
    e.path = event.GetPath();
    e.name = BaseName(e.path);
    const int ft = event.GetFileType();
    // Types outside 0 to 2 become -1, for which ToEvent sets neither type, size nor hash.
    e.fileType = (ft == 0 || ft == 1 || ft == 2) ? ft : -1;
    e.fileSize = event.GetFileSize();
    e.fileCheckSum = event.GetFileHash();
    e.fileModTime = event.GetFileMTime();
    e.execBit = event.GetExecutionBit();
    e.macHash = event.GetEaHash();
    e.inode = 0;
    const FileEvent::UnixMode mode = event.GetUnixMode();
    // Ids are kept as signed numbers: 4294967294 becomes -2, and the uint32_t cast in ToEvent
    // turns it back.
    e.unixUid = int32_t(mode.uid);
    e.unixGid = int32_t(mode.gid);
    e.unixMode = int32_t(mode.mode);
    const FileEvent::VantAcl acl = event.GetVantAcl();
    e.aclAttribute = acl.acl;
    e.aclHash = acl.hash;
    const FileEvent::SharePrivilege priv = event.GetSharePrivilege();
    e.sharePrivDisabled = priv.disabled ? 1 : 0;
    e.sharePrivDenyList = priv.deny_list;
    e.sharePrivRoList = priv.ro_list;
    e.sharePrivRwList = priv.rw_list;
    e.sharePrivHash = priv.hash;
    return e;
}

// Rebuilds an event from a row. The filter type, name and inode are not carried over, and the
// session comes from the caller because rows do not hold one.
EventHandle FileEventDB::ToEvent(const FilteredEvent& r, unsigned long long sessionId)
{
    FileEvent* ev = r.isExist ? static_cast<FileEvent*>(new FileModifyEvent(r.path))
                              : static_cast<FileEvent*>(new FileRemoveEvent(r.path));
    ev->SetSession(sessionId);
    ev->SetSyncId(r.syncID);
    ev->SetMaxSyncId(r.maxSyncID);
    ev->SetSource(r.isServer ? EventBase::SOURCE_SERVER : EventBase::SOURCE_LOCAL);
    // Type 1 gets no size or hash, even if the row has values there.
    if (r.fileType == 0 || r.fileType == 2) {
        ev->SetFileType(r.fileType);
        ev->SetFileSize(r.fileSize);
        ev->SetFileHash(r.fileCheckSum);
    } else if (r.fileType == 1) {
        ev->SetFileType(1);
    }
    ev->SetFileMTime(r.fileModTime);
    ev->SetEaHash(r.macHash);
    ev->SetExecutionBit(r.execBit);
    FileEvent::UnixMode mode;
    mode.uid = uint32_t(r.unixUid);
    mode.gid = uint32_t(r.unixGid);
    mode.mode = uint32_t(r.unixMode);
    ev->SetUnixMode(mode);
    FileEvent::VantAcl acl;
    acl.SetAcl(r.aclAttribute, r.aclHash);
    ev->SetVantAcl(acl);
    FileEvent::SharePrivilege priv;
    priv.disabled = r.sharePrivDisabled != 0;
    priv.deny_list = r.sharePrivDenyList;
    priv.ro_list = r.sharePrivRoList;
    priv.rw_list = r.sharePrivRwList;
    priv.hash = r.sharePrivHash;
    ev->SetSharePrivilege(priv);
    return EventHandle(ev);
}
