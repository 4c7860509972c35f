// Recycled entries (recycle_bin_table), pending three-way-merge scans
// (scan_path_table) and the removal of every record below the first folder
// level.
#include <sqlite3.h>

#include <ctime>

#include "FileEventDB.h"
#include "Logger.h"
#include "event-db-statement.h"

// Keeps the recycle bin's records in step with the event and filter tables, and a queue of paths
// with reference counts. Changes take Held and pass their statements to runSteps, with a
// transaction where several must succeed together. Most reads run through rowsLocked under the
// same lock, while the lookup by checksum uses the reading connection without it. Recycling copies
// from event_table before deleting there, so the order of the steps must stay.
#define EVENT_DB "event_db_debug"

using eventdb::columnText;

namespace {

std::string text(const ustring& s) { return std::string(s.c_str(), s.length()); }
// Seconds since 1970 as text, since runSteps binds strings.
std::string now() { return std::to_string(uint64_t(time(nullptr))); }

}  // namespace

ustring FileEventDB::RotateRecord::toString() const
{
    return ustring("{ path : ") + path + ", relative_path : " + relPath + " }";
}

// ---------------------------------------------------------------------------
// Recycle bin.

int FileEventDB::dumpFileToRecycleBin(const ustring& recyclePath, const ustring& path)
{
    const std::string R = text(recyclePath), P = text(path);
    const eventdb::SubtreeRange G = eventdb::Subtree(P);
    // The copy must come first, because it takes size and hashes from the row that the next step
    // deletes. If event_table has no such row, nothing enters the bin but the deletes still run.
    // Filtered entries go for the path and all below it, event_table loses just the path itself.
    const std::vector<BoundStep> steps = {
        {"INSERT INTO recycle_bin_table (path, relPath, fileSize, fileCheckSum, macHash, time) SELECT ?1, ?2, "
         "fileSize, fileCheckSum, macHash, strftime('%s','now') FROM event_table WHERE path = ?2;",
         {R, P}},
        {"DELETE FROM event_table WHERE path = ?1;", {P}},
        {"DELETE FROM local_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {P, G.first, G.end}},
        {"DELETE FROM server_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {P, G.first, G.end}},
    };
    Held lock(*this);
    return runSteps(steps, true, "FileEventDB dumpFileToRecycleBin fail");
}

int FileEventDB::dumpDirToRecycleBin(const ustring& recyclePath, const ustring& path)
{
    // The time is taken once, so the folder and all its files carry the same stamp and expire
    // together in rmRotateRecords.
    const std::string R = text(recyclePath), P = text(path), N = now();
    const eventdb::SubtreeRange G = eventdb::Subtree(P);
    // The folder gets its own row with size 0, whether or not event_table knows it. Files swap the
    // old prefix for the new one: recycling "/x/a" to "/bin/a" turns "/x/a/b.txt" into "/bin" +
    // "/a" + "/b.txt", as substr starts at character 4 + 1. The deletes follow because the copy
    // reads the same rows.
    const std::vector<BoundStep> steps = {
        {"INSERT INTO recycle_bin_table (path, relPath, fileSize, fileCheckSum, macHash, time) VALUES (?1, ?2, 0, "
         "'', '', ?3);",
         {R, P, N}},
        // Every regular file below keeps its place below the recycled
        // folder's location; subfolders and links get no row.
        {"INSERT INTO recycle_bin_table (path, relPath, fileSize, fileCheckSum, macHash, time) SELECT (?1 || "
         "substr(path, length(?2)+1)), path, fileSize, fileCheckSum, macHash, ?3 FROM event_table WHERE fileType = "
         "0 AND (path >= ?4 AND path < ?5);",
         {R, P, N, G.first, G.end}},
        {"DELETE FROM event_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {P, G.first, G.end}},
        {"DELETE FROM local_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {P, G.first, G.end}},
        {"DELETE FROM server_filter_table WHERE (path = ?1 OR (path >= ?2 AND path < ?3));", {P, G.first, G.end}},
    };
    Held lock(*this);
    return runSteps(steps, true, "FileEventDB dumpDirToRecycleBin fail");
}

int FileEventDB::addFileToRecycleBin(const ustring& recyclePath, const ustring& path, unsigned long long fileSize,
                                     const ustring& fileCheckSum, const ustring& macHash)
{
    const std::vector<BoundStep> steps = {
        {"INSERT INTO recycle_bin_table (path, relPath, fileSize, fileCheckSum, macHash, time) VALUES (?1, ?2, ?3, "
         "?4, ?5, ?6);",
         {text(recyclePath), text(path), std::to_string(fileSize), text(fileCheckSum), text(macHash), now()}},
    };
    Held lock(*this);
    // A single statement is atomic in SQLite, so no transaction is asked for.
    return runSteps(steps, false, "FileEventDB addFileToRecycleBin fail");
}

int FileEventDB::getFilePathByHashFromRecycle(const ustring& fileCheckSum, ustring& recyclePath)
{
    // Records change nothing of the recycle bin: the reading connection's
    // last commit is all there is to see, without waiting while a group of
    // records is written (every download looks).
    int found = 0;
    // Returns 1 when found, 0 when not and -1 on failure; recyclePath is written only when there
    // is a row. If several share the checksum, which one is returned is not defined.
    if (readerRows("SELECT path FROM recycle_bin_table WHERE fileCheckSum = ?1 LIMIT 1;", {text(fileCheckSum)},
                   "getFilePathByHash failed", [&](sqlite3_stmt* s) {
                       recyclePath = columnText(s, 0);
                       found = 1;
                   }) < 0)
        return -1;
    return found;
}

int FileEventDB::rmRecycleByPath(const ustring& recyclePath)
{
    Held lock(*this);
    // Removes the row of this exact path; rows of files below a recycled folder stay.
    return runSteps({{"DELETE FROM recycle_bin_table WHERE path = ?1;", {text(recyclePath)}}}, false,
                    "rmRecycleByPath sql");
}

int FileEventDB::resetRecycleBin()
{
    Held lock(*this);
    return runSteps({{"DELETE FROM recycle_bin_table;", {}}}, false, "FileEventDB resetRecycleBin fail");
}

// Lists top-level entries up to and including the given time: "/a" qualifies, "/a/b" does not.
// Call it before rmRotateRecords with the same time, which deletes the deeper rows too and leaves
// nothing to list.
int FileEventDB::getRotateList(unsigned int time, std::set<RotateRecord>& out)
{
    Held lock(*this);
    // Top-level locations have no second "/".
    return rowsLocked("SELECT path, relPath FROM recycle_bin_table WHERE path NOT LIKE '/%/%' AND time <= ?1;",
                      {std::to_string(time)}, true, RowsLog::kNamed, "rotateRecycleBin failed",
                      [&](sqlite3_stmt* s) { out.insert(RotateRecord{columnText(s, 0), columnText(s, 1)}); });
}

int FileEventDB::rmRotateRecords(unsigned int time)
{
    Held lock(*this);
    return runSteps({{"DELETE FROM recycle_bin_table WHERE time <= ?1;", {std::to_string(time)}}}, false,
                    "FileEventDB : rmRotateRecords fail");
}

int FileEventDB::getOldestRecyleTime(unsigned int& time)
{
    Held lock(*this);
    if (!m_db)
        return -1;
    time = 0;
    // MIN over an empty table still yields one row, holding NULL, which SQLite reads as 0. A time
    // of 0 thus means an empty bin.
    return rowsLocked("SELECT MIN(time) FROM recycle_bin_table;", {}, true, RowsLog::kNamed, "rotateRecycleBin failed",
                      [&](sqlite3_stmt* s) { time = unsigned(sqlite3_column_int64(s, 0)); });
}

// ---------------------------------------------------------------------------
// Three-way-merge scans.

int FileEventDB::setThreeWayMergeEvent(const ustring& path)
{
    const std::string P = text(path);
    Held lock(*this);
    // changes() reports the rows touched by the statement just before, so nothing may be put
    // between these two. First call: the insert adds the path with 1, changes() is 1 and the
    // update does nothing. Second call: the insert is ignored, changes() is 0 and the count
    // becomes 2. This relies on path being unique in the table.
    return runSteps({{"INSERT OR IGNORE INTO scan_path_table (path, ref_cnt) VALUES (?1, 1);", {P}},
                     {"UPDATE scan_path_table SET ref_cnt = ref_cnt + 1 WHERE changes() = 0 AND path = ?1;", {P}}},
                    true, "failed to add scan event");
}

int FileEventDB::getThreeWayMergeEvent(ScanEvent& out)
{
    Held lock(*this);
    int found = 0;
    // The lowest id is the earliest path added. The row stays in the queue until
    // rmThreeWayMergeEvent brings its count to 0. Returns 1, 0 for an empty queue, or -1.
    if (rowsLocked("SELECT path FROM scan_path_table ORDER BY id ASC LIMIT 1;", {}, true, RowsLog::kNamed,
                   "failed to get 3-way merge event", [&](sqlite3_stmt* s) {
                       out.path = columnText(s, 0);
                       found = 1;
                   }) < 0)
        return -1;
    return found;
}

int FileEventDB::rmThreeWayMergeEvent(const ustring& path)
{
    Held lock(*this);
    // Takes back one request: a path added twice has count 2 and needs two calls to disappear. The
    // delete looks at the whole table, not just at this path.
    return runSteps({{"UPDATE scan_path_table SET ref_cnt = ref_cnt - 1 WHERE path = ?1;", {text(path)}},
                     {"DELETE FROM scan_path_table WHERE ref_cnt = 0;", {}}},
                    true, "failed to remove scan event");
}

int FileEventDB::resetThreeWayMergeEventRefCnt(int count)
{
    Held lock(*this);
    // Gives every queued path the same count. After a reset to 1, one removal is enough for a
    // path, however often it had been added.
    return runSteps({{"UPDATE scan_path_table SET ref_cnt = ?1;", {std::to_string(count)}}}, true,
                    "failed to reset three-way merge event ref_cnt");
}

int FileEventDB::countThreeWayMergeEvent(int& total)
{
    Held lock(*this);
    if (!m_db)
        return -1;
    total = 0;
    // Adds up requests, not paths: counts of 1 and 2 give 3. For an empty table SUM is NULL, which
    // is read as 0.
    return rowsLocked("SELECT SUM(ref_cnt) FROM scan_path_table;", {}, true, RowsLog::kNamed,
                      "failed to get 3-way merge event", [&](sqlite3_stmt* s) { total = sqlite3_column_int(s, 0); });
}

int FileEventDB::clearThreeWayMergeEvent()
{
    Held lock(*this);
    return runSteps({{"DELETE FROM scan_path_table;", {}}}, false, "failed to clear three-way merge scan table");
}

int FileEventDB::rmAllFolders()
{
    Held lock(*this);
    // A star in GLOB also matches "/", so all deeper levels are covered: "/a" stays, "/a/b" and
    // "/a/b/c" go. One transaction keeps the three tables in agreement if a delete fails.
    return runSteps({{"DELETE FROM event_table WHERE path GLOB '/*/*';", {}},
                     {"DELETE FROM local_filter_table WHERE path GLOB '/*/*';", {}},
                     {"DELETE FROM server_filter_table WHERE path GLOB '/*/*';", {}}},
                    true, "sqlite3_exec");
}
