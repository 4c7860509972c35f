// The statement holder and the column and parameter helpers shared by the
// event database's source files.
#ifndef LOFTRA_EVENT_DB_STATEMENT_H
#define LOFTRA_EVENT_DB_STATEMENT_H

#include <sqlite3.h>

#include <string>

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

// The hold of m_mutex that every operation but getEventInfo takes: the
// records deferEventInfo holds are committed first, so that the operation
// sees them and comes after them, as it would had each been written at once.
// The callbacks of records that could not be written go to the committer
// thread, which runs them holding no lock.
class FileEventDB::Held {
public:
    explicit Held(FileEventDB& db) : Held(db, true) {}
    // Without `drain`, for a read that no pending record can change.
    Held(FileEventDB& db, bool drain) : db_(db), lock_(db.m_mutex)
    {
        if (drain)
            db_.drainLocked(lost_);
    }
    ~Held()
    {
        lock_.unlock();
        db_.handOverLost(lost_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    // qor::ThreadMutex through a lock that can be given up before the
    // callbacks run.
    class Lock {
    public:
        explicit Lock(qor::ThreadMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
        ~Lock() { unlock(); }
        void unlock()
        {
            if (held_) {
                held_ = false;
                mutex_.Unlock();
            }
        }

    private:
        qor::ThreadMutex& mutex_;
        bool held_ = true;
    };

    FileEventDB& db_;
    Lock lock_;
    FileEventDB::LostList lost_;
};

namespace eventdb {

// Everything below a folder as a range of the path index, [first, end): the
// paths that start with "folder/" ("/" for the root) sort from "folder/" up
// to "folder0", as '0' follows '/'. Bound as two parameters ("path >= ? AND
// path < ?") rather than matched by a bound GLOB pattern, which SQLite
// compiles again whenever the pattern takes another value: the removals
// and renames run with a path of their own each time.
struct SubtreeRange {
    std::string first;
    std::string end;
};
inline SubtreeRange Subtree(const std::string& folder)
{
    const std::string f = folder == "/" ? std::string() : folder;
    return {f + "/", f + "0"};
}

inline int bindText(sqlite3_stmt* st, int i, const char* text, size_t n)
{
    return sqlite3_bind_text(st, i, text, int(n), SQLITE_TRANSIENT);
}
inline int bindText(sqlite3_stmt* st, int i, const ustring& s) { return bindText(st, i, s.c_str(), s.length()); }
inline int bindText(sqlite3_stmt* st, int i, const std::string& s) { return bindText(st, i, s.data(), s.size()); }

// Steps a statement that returns no rows; SQLITE_DONE or the failing code.
inline int stepDone(sqlite3_stmt* st)
{
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    return rc;
}

// Column text into a string, reusing its buffer ('' for NULL; a text stops
// at its first NUL, as every ustring does).
inline void columnInto(sqlite3_stmt* st, int c, ustring& out)
{
    const unsigned char* t = sqlite3_column_text(st, c);
    if (t)
        out.assign(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, c)));
    else
        out.clear();
}

inline ustring columnText(sqlite3_stmt* st, int c)
{
    ustring out;
    columnInto(st, c, out);
    return out;
}

}  // namespace eventdb

#endif  // LOFTRA_EVENT_DB_STATEMENT_H
