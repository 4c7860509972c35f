// Arbitrary paths through the condition texts: whatever the bytes, the
// condition of a path is one well-formed expression that finds that path's
// own row (and, for a subtree, nothing outside it), never more SQL.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FileEventDB.h"

namespace {

sqlite3* openTable()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db,
                     "CREATE TABLE event_table (path TEXT UNIQUE NOT NULL, isExist INTEGER NOT NULL);"
                     "INSERT INTO event_table VALUES ('/sentinel', 1), ('/', 1);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

int count(sqlite3* db, const std::string& where)
{
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT count(*) FROM event_table WHERE " + where;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, &tail) != SQLITE_OK)
        std::abort();  // a condition that does not parse
    if (tail && *tail)
        std::abort();  // more than one statement
    int n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path(reinterpret_cast<const char*>(data), size);
    // SQLite refuses GLOB and LIKE patterns beyond 50000 bytes.
    if (path.find('\0') != std::string::npos || path.size() > 20000)
        return 0;
    path = "/" + path;
    static sqlite3* db = openTable();
    sqlite3_exec(db, "DELETE FROM event_table WHERE path NOT IN ('/sentinel', '/');", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO event_table VALUES (?1, 1), (?1 || '/child', 0);", -1, &ins, nullptr);
    sqlite3_bind_text(ins, 1, path.data(), int(path.size()), SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_finalize(ins);

    for (int flags = 0; flags < 8; ++flags) {
        std::string where;
        for (const std::string& c : FileEventDB::GetConditions(path.c_str(), flags))
            where += (where.empty() ? "(" : " AND (") + c + ")";
        const int n = count(db, where);
        const bool subtree = flags & FileEventDB::COND_SUBTREE, gone = flags & FileEventDB::COND_NOT_EXIST;
        const bool root = path == "/";
        // Exact and case-sensitive forms: the row itself (and its child for a subtree).
        if (!(flags & FileEventDB::COND_IGNORE_CASE) && !root) {
            const int expected = gone ? (subtree ? 1 : 0) : (subtree ? 2 : 1);
            if (n != expected)
                std::abort();
        }
        if (n < 0 || n > 4)
            std::abort();
    }
    if (count(db, "path = '" + FileEventDB::EscapeString(path) + "'") != 1)
        std::abort();
    return 0;
}
