// Inside the settings database: statements with bound values over the one
// connection, kept prepared between calls, and transactions for writes of
// several statements. Everything here runs under SystemDB::m_dbMutex.
#ifndef LOFTRA_SYSTEMDBACCESS_H
#define LOFTRA_SYSTEMDBACCESS_H

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "SystemDB.h"
#include "ustring.h"

#define SYSTEM_DB "system_db_debug"

// One value bound to a statement parameter. Ids are bound as the signed
// 64-bit integer of the same bits, so every unsigned id reads back as it was.
struct SqlValue {
    enum Kind { INTEGER, TEXT };
    Kind kind;
    int64_t number = 0;
    const char* text = nullptr;
    size_t length = 0;

    SqlValue(bool b) : kind(INTEGER), number(b ? 1 : 0) {}
    SqlValue(int v) : kind(INTEGER), number(v) {}
    SqlValue(unsigned v) : kind(INTEGER), number(v) {}
    SqlValue(long v) : kind(INTEGER), number(v) {}
    SqlValue(unsigned long v) : kind(INTEGER), number(static_cast<int64_t>(v)) {}
    SqlValue(long long v) : kind(INTEGER), number(v) {}
    SqlValue(unsigned long long v) : kind(INTEGER), number(static_cast<int64_t>(v)) {}
    SqlValue(const ustring& s) : kind(TEXT), text(s.c_str_utf8()), length(s.length()) {}
    SqlValue(const std::string& s) : kind(TEXT), text(s.data()), length(s.size()) {}
    SqlValue(const char* s) : kind(TEXT), text(s), length(std::char_traits<char>::length(s)) {}
};

class SystemDBAccess {
public:
    // A prepared statement of the one connection, taken from the cache (or
    // prepared) with its values bound; reset when it goes out of scope.
    class Statement {
    public:
        // `op` names the operation in error lines.
        // keep false: the text is built from values; prepare it afresh.
        Statement(const char* op, const char* sql, std::initializer_list<SqlValue> values = {}, bool keep = true);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        bool ok() const { return stmt_ != nullptr; }
        // SQLITE_ROW, SQLITE_DONE, or another code after an error line.
        int step();
        sqlite3_stmt* get() const { return stmt_; }

    private:
        void release();

        const char* op_;
        sqlite3_stmt* stmt_ = nullptr;
        bool kept_ = false;
    };

    // Runs one statement to its end; 0 or -1 (logged).
    static int Exec(const char* op, const char* sql, std::initializer_list<SqlValue> values = {});
    // BEGIN IMMEDIATE, COMMIT, ROLLBACK; 0 or -1 (logged). Rollback after a
    // failed write inside the transaction, so the file stays as it was.
    static int Begin(const char* op);
    static int Commit(const char* op);
    static void Rollback(const char* op);
    // False, with an error line, while the database is closed.
    static bool IsOpen(const char* op);
    // Reads the int columns of the first row into outs, in order: 0 for a
    // row, 1 for none, -1 on failure (logged).
    static int ReadInts(const char* op, const char* sql, std::initializer_list<SqlValue> values,
                        std::initializer_list<int*> outs);
    // Runs an update and reads the id of the row it was meant for, as one
    // transaction: 0 with id set, 1 when the select finds no row (nothing
    // changed), -1 on failure (logged).
    static int UpdateAndReadId(const char* op, const char* update, std::initializer_list<SqlValue> update_values,
                               const char* select, std::initializer_list<SqlValue> select_values, uint64_t& id);
    // Finalises every kept statement (before the connection closes).
    static void DropStatements();

    static sqlite3* db() { return SystemDB::m_db; }
    static std::mutex& mutex() { return SystemDB::m_dbMutex; }
};

// Column readers: NULL text reads as the empty text.
ustring ColumnText(sqlite3_stmt* stmt, int col);
inline uint64_t ColumnId(sqlite3_stmt* stmt, int col) { return static_cast<uint64_t>(sqlite3_column_int64(stmt, col)); }
inline int ColumnInt(sqlite3_stmt* stmt, int col) { return sqlite3_column_int(stmt, col); }

// The UTF-8 bytes of a text, for the path rules.
inline std::string Bytes(const ustring& s) { return std::string(s.c_str_utf8(), s.length()); }

// Fills entry from the connection columns of the current row, in the order
// of the shared connection select list, starting at column `base`.
void ReadConnectionColumns(sqlite3_stmt* stmt, int base, ConnectionEntry& entry);

#endif  // LOFTRA_SYSTEMDBACCESS_H
