// The statement holder shared by the event database's source files.
#ifndef LOFTRA_EVENT_DB_STATEMENT_H
#define LOFTRA_EVENT_DB_STATEMENT_H

#include <sqlite3.h>

#include "FileEventDB.h"

// A prepared statement: a cached one is reset and unbound when done, a
// one-off one finalised.
class FileEventDB::Statement {
public:
    Statement(sqlite3_stmt* st, bool cached) : st_(st), cached_(cached) {}
    ~Statement()
    {
        if (!st_)
            return;
        if (cached_) {
            sqlite3_reset(st_);
            sqlite3_clear_bindings(st_);
        } else {
            sqlite3_finalize(st_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return st_; }
    explicit operator bool() const { return st_ != nullptr; }

private:
    sqlite3_stmt* st_;
    bool cached_;
};

#endif  // LOFTRA_EVENT_DB_STATEMENT_H
