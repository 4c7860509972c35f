// Shared by the benchmarks that stage their files with the shell and SQLite
// and compare a step with the sqlite3 shell's. Header-only; a benchmark that
// includes it links SQLite.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench_shell {

// The integer in the environment variable `name`, or `fallback` when unset.
inline int EnvInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

// Runs `command` with sh; a failure ends the benchmark: its figures would
// mean nothing.
inline void Run(const std::string& command)
{
    if (system(command.c_str()) != 0) {
        fprintf(stderr, "failed: %s\n", command.c_str());
        exit(1);
    }
}

// `s` as one word for sh.
inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs `sql` on the database `db` (made when missing); a failure ends the benchmark.
inline void Exec(const std::string& db, const std::string& sql)
{
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK ||
        sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", db.c_str(), sqlite3_errmsg(h));
        exit(1);
    }
    sqlite3_close(h);
}

}  // namespace bench_shell
