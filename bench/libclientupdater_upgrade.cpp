// Local data upgrade: 10 sessions, each with an event database of 10^5 rows
// (the engine's event table with its indexes, a recycle bin of 10^3 rows and
// the old three-way-merge flag), from level 15 to 21 (level 14 removes the
// sessions' databases, so 15 is where the event databases are worked on),
// against `cp` of the same files in the same run. Measured: the time of
// ClientUpdaterCore::Update and of `cp`, and the peak of the extra disk the
// upgrade takes (blocks under the data folder, sampled every 0.2 ms) against
// the largest single database. Goals: at most 1.5x the time of `cp`; peak
// extra disk no more than the largest database. For comparison, the same
// two changes made the other way, on a copy of each database renamed back
// (the working copy of DatabaseFiles.h), with its time and peak.
// LOFTRA_BENCH_SESSIONS and LOFTRA_BENCH_ROWS change the size; LOFTRA_BENCH_DIR
// the folder (default /var/tmp).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_shell.h"
#include "ClientUpdaterCore.h"
#include "ClientUpdaterSteps.h"
#include "DatabaseFiles.h"
#include "EngineSchema.h"
#include "SystemDB.h"

namespace fs = std::filesystem;

using bench_shell::EnvInt;
using bench_shell::Exec;
using bench_shell::Run;

namespace {

// An event database in WAL mode as the engine keeps it, with `rows` records.
void MakeEventDB(const std::string& path, int rows)
{
    Exec(path, std::string("PRAGMA journal_mode = WAL; BEGIN;") + engineschema::kEventTable +
                   "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
                   "CREATE TABLE recycle_bin_table (id integer primary key, path text unique NOT NULL, relPath text "
                   "NOT NULL DEFAULT '', fileSize NUMERIC NOT NULL, fileCheckSum text NOT NULL, macHash text default "
                   "NULL, time NUMERIC NOT NULL);" +
                   engineschema::kEventTableIndexes + engineschema::kEventTableInodeIndex +
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                   ") INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
                   "localFileModTime, fileCheckSum, path, macHash, inode) SELECT i % 10 = 0, 1, i, i, i * 37, "
                   "1700000000 + i, 1700000000 + i, lower(hex(randomblob(16))), "
                   "'/Documents/projects/folder' || (i / 10) || '/file' || i || '.txt', "
                   "lower(hex(randomblob(16))), 100000 + i FROM n;"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                   "INSERT INTO recycle_bin_table (path, relPath, fileSize, fileCheckSum, time) "
                   "SELECT '/recycle/' || i, '/old/' || i, i, lower(hex(randomblob(16))), 1700000000 + i FROM n;"
                   "INSERT INTO config_table VALUES ('sync_id', '5');"
                   "INSERT INTO config_table VALUES ('do_three_way_merge', '1');"
                   "COMMIT;");
}

uint64_t BlocksUnder(const std::string& folder)
{
    uint64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main()
{
    const int sessions = EnvInt("LOFTRA_BENCH_SESSIONS", 10);
    const int rows = EnvInt("LOFTRA_BENCH_ROWS", 100000);
    const char* base = getenv("LOFTRA_BENCH_DIR");
    std::string dir = std::string(base && *base ? base : "/var/tmp") + "/clientupdater_bench_XXXXXX";
    if (!mkdtemp(&dir[0]))
        return 1;
    const std::string templ = dir + "/template";
    const std::string root = dir + "/root";
    const std::string data = root + "/data";

    // The template: the settings database at level 15 and the sessions.
    Run("mkdir -p " + templ + "/data/db");
    Exec(templ + "/data/db/sys.sqlite", "");
    if (SystemDB::initialize(ustring((templ + "/data/db/sys.sqlite").c_str())) != 0)
        return 1;
    SystemDB::destroy();
    std::string sessionRows;
    for (int s = 1; s <= sessions; ++s) {
        sessionRows += "INSERT INTO session_table (id, conn_id, share_name) VALUES (" + std::to_string(s) +
                       ", 1, 'share');";
        const std::string db = templ + "/data/session/" + std::to_string(s) + "/db";
        Run("mkdir -p " + db);
        MakeEventDB(db + "/event-db.sqlite", rows);
    }
    // The settings at level 15: the current schema with its tables turned
    // back into the forms level 14 leaves.
    Exec(templ + "/data/db/sys.sqlite", "DROP TABLE session_table; DROP TABLE server_view_table;"
                                        "ALTER TABLE connection_table DROP COLUMN ssl_signature;"
                                        "CREATE TABLE session_table (id INTEGER primary key autoincrement, conn_id "
                                        "INTEGER DEFAULT 0, share_name TEXT COLLATE NOCASE DEFAULT '', ctime DATATIME "
                                        "DEFAULT (strftime('%s','now')), view_id INTEGER DEFAULT 0, status INTEGER "
                                        "DEFAULT 0, error INTEGER DEFAULT 0, share_version INTEGER DEFAULT 0, "
                                        "sync_folder TEXT DEFAULT '', perm_mode INTEGER DEFAULT 0, is_read_only "
                                        "INTEGER DEFAULT 0, is_daemon_enable INTEGER DEFAULT 0);"
                                        "CREATE TABLE server_view_table (view_id INTEGER DEFAULT 0, conn_id INTEGER "
                                        "DEFAULT 0, privilege INTEGER DEFAULT 0, name TEXT COLLATE NOCASE DEFAULT '', "
                                        "share_version INTEGER DEFAULT 0, share_priv_disabled INTEGER DEFAULT 0, "
                                        "is_encryption INTEGER DEFAULT 0, is_mount INTEGER DEFAULT 1, PRIMARY KEY "
                                        "(view_id, conn_id) ON CONFLICT REPLACE);"
                                        "INSERT INTO connection_table (id) VALUES (1);"
                                        "UPDATE system_table SET value = '15' WHERE key = 'release_version';");
    Exec(templ + "/data/db/sys.sqlite", sessionRows);

    uint64_t largest = 0;
    for (int s = 1; s <= sessions; ++s) {
        struct stat st;
        stat((templ + "/data/session/" + std::to_string(s) + "/db/event-db.sqlite").c_str(), &st);
        largest = std::max<uint64_t>(largest, static_cast<uint64_t>(st.st_blocks) * 512);
    }
    printf("%d sessions, %d rows each; largest database %.1f MB\n", sessions, rows, largest / 1e6);

    const int runs = EnvInt("LOFTRA_BENCH_RUNS", 3);
    for (int r = 0; r < runs; ++r) {
        Run("rm -rf " + root + " && mkdir -p " + root + " && cp -a " + templ + "/data " + root + "/");
        Run("sync");
        // cp of the same files, in the same state of the page cache.
        std::string cp = "true";
        for (int s = 1; s <= sessions; ++s)
            cp += " && cp " + data + "/session/" + std::to_string(s) + "/db/event-db.sqlite " + dir + "/cp/" +
                  std::to_string(s);
        Run("mkdir -p " + dir + "/cp");
        const auto c0 = std::chrono::steady_clock::now();
        Run(cp);
        const double cpTime = Seconds(std::chrono::steady_clock::now() - c0);
        Run("rm -rf " + dir + "/cp");

        const uint64_t baseline = BlocksUnder(data);
        std::atomic<bool> done{false};
        uint64_t peak = baseline;
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak, BlocksUnder(data));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        ClientUpdaterCore core(ustring(root.c_str()), [] { return 0; });
        const auto u0 = std::chrono::steady_clock::now();
        const int rc = core.Update();
        const double upTime = Seconds(std::chrono::steady_clock::now() - u0);
        done = true;
        sampler.join();
        if (rc != 0 || GetSystemDBVersion(ustring((data + "/db/sys.sqlite").c_str())) != 21) {
            fprintf(stderr, "the upgrade failed\n");
            return 1;
        }
        printf("run %d: upgrade %.3f s, cp %.3f s, ratio %.2f; peak extra disk %.2f MB (%.3f of the largest)\n", r + 1,
               upTime, cpTime, upTime / cpTime, (peak - baseline) / 1e6,
               static_cast<double>(peak - baseline) / static_cast<double>(largest));

        // The copy-and-rename way on the same files: level 15's and 20's
        // changes each on a copy of every database.
        Run("rm -rf " + root + " && mkdir -p " + root + " && cp -a " + templ + "/data " + root + "/");
        Run("sync");
        done = false;
        peak = baseline;
        std::thread copySampler([&] {
            while (!done.load()) {
                peak = std::max(peak, BlocksUnder(data));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto k0 = std::chrono::steady_clock::now();
        for (const char* change : {"DELETE FROM recycle_bin_table;", "DELETE FROM config_table WHERE key = 'x';"}) {
            for (int s = 1; s <= sessions; ++s) {
                const std::string db = data + "/session/" + std::to_string(s) + "/db/event-db.sqlite";
                if (dbfiles::MakeWorkingCopy(db, db + ".bak") != 0)
                    return 1;
                Exec(db + ".bak", change);
                if (dbfiles::ReplaceWithCopy(db + ".bak", db) != 0)
                    return 1;
            }
        }
        const double copyTime = Seconds(std::chrono::steady_clock::now() - k0);
        done = true;
        copySampler.join();
        printf("       on copies: %.3f s, ratio %.2f to cp; peak extra disk %.2f MB (%.3f of the largest)\n", copyTime,
               copyTime / cpTime, (peak - baseline) / 1e6,
               static_cast<double>(peak - baseline) / static_cast<double>(largest));
    }
    Run("rm -rf " + dir);
    return 0;
}
