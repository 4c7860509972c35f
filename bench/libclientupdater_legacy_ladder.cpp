// Old data trees: the whole legacy ladder on a tree at level 5 of 3
// sessions, each with an event database of 10^5 rows in the old form, up to
// level 14, against the sqlite3 shell running the same scripts in the same
// run on a copy of the same tree (each settings change on a `cp` of the
// settings database moved back with `mv`, each event database converted at
// level 11 on its own `cp`, the copies of level 13 with `cp`). Each run
// starts from fresh copies of one staged tree; the median of the runs is
// reported, with the peak of the extra disk each side used (the tree's
// allocated blocks, sampled every millisecond) beside the size of the
// largest database. Goal: at most 1.2x the shell, with a peak extra disk no
// more than one copy of the largest database above the shell's.
// LOFTRA_BENCH_SESSIONS, LOFTRA_BENCH_ROWS and LOFTRA_BENCH_RUNS change the
// size; LOFTRA_BENCH_DIR the folder (default /var/tmp).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientUpdater.h"
#include "bench_shell.h"
#include "legacy_tree.h"
#include "legacy-scripts.h"

namespace fs = std::filesystem;

using bench_shell::EnvInt;
using bench_shell::Exec;
using bench_shell::Quote;
using bench_shell::Run;

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes a copy, so the caller's order of runs is kept. With an even count it returns the upper of
// the two middle values: four values give index 2. The vector must not be empty, which main
// ensures by doing at least one run.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The bytes allocated to the files below `top`.
long long Allocated(const std::string& top)
{
    long long total = 0;
    std::error_code ec;
    // Files are created, renamed and deleted while the sampler walks the tree. The error_code
    // forms keep a vanished folder from throwing; the walk then ends early and that one sample
    // comes out low.
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st;
        // A file that disappears between the listing and lstat is skipped. st_blocks counts units
        // of 512 bytes whatever the file system's block size, so the sum is disk really allocated
        // rather than file length.
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<long long>(st.st_blocks) * 512;
    }
    return total;
}

// The largest extra allocation below `top` while `work` runs.
template <typename Work>
long long PeakExtra(const std::string& top, Work work)
{
    // The baseline is taken before the sampler starts and is also the first value of peak, so the
    // result is never negative, even if the work only frees space.
    const long long before = Allocated(top);
    std::atomic<bool> done{false};
    std::atomic<long long> peak{before};
    std::thread sampler([&] {
        while (!done) {
            const long long now = Allocated(top);
            // Only the sampler thread writes peak, so a separate load and store is enough here. A
            // file that lives for less than the gap between two walks can be missed; the real gap
            // is 1 ms plus the time of the walk.
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    // The flag is set after the work and the thread joined before peak is read, so the last sample
    // is in.
    done = true;
    sampler.join();
    return peak - before;
}

// The same steps with the sqlite3 shell, as one sh script over the tree `t`.
std::string ShellLadder(const std::string& t, const std::string& scripts, int sessions)
{
    const std::string s = Quote(t + "/db/sys.sqlite");
    const std::string w = Quote(t + "/db/sys.sqlite.w");
    // The script runs on a copy that replaces the database only if sqlite3 succeeded, and -bail
    // makes it stop at the first SQL error. For the length of the edit the settings therefore take
    // twice their space.
    const auto edit = [&](const std::string& script) {
        return "cp " + s + " " + w + " && sqlite3 -bail " + w + " < " + Quote(scripts + "/" + script) + " && mv " +
               w + " " + s + " && ";
    };
    // Writes the level in place into whichever database it is given, which must already be quoted.
    // The steps below use this to stamp the live settings, the working copy or the copy under
    // data.
    const auto stamp = [&](const std::string& db, int level) {
        return "sqlite3 -bail " + db + " \"insert or replace into system_table values ('release_version', " +
               std::to_string(level) + ")\" && ";
    };
    std::string sh = "set -e; ";
    for (int n = 1; n <= sessions; ++n)
        sh += "sqlite3 -bail " + Quote(t + "/session/" + std::to_string(n) + "/db/event-db.sqlite") +
              " \"insert or replace into config_table values ('version', 6)\" && ";
    sh += edit("level6.sql") + stamp(s, 7) + edit("icon.sql") + stamp(s, 8);
    for (int n = 1; n <= sessions; ++n)
        sh += "sqlite3 -bail " + Quote(t + "/session/" + std::to_string(n) + "/db/event-db.sqlite") + " < " +
              Quote(scripts + "/event7.sql") + " && ";
    // No stamp follows level10.sql because that script writes release_version 11 itself, as
    // level12.sql does with 13.
    sh += edit("level9.sql") + edit("scan.sql") + stamp(s, 10) + edit("level10.sql");
    // Unlike edit, this leaves the working copy unmoved. It is stamped 12 and moved back only
    // after the event databases and the filter database are converted, so the live settings stay
    // at level 11 until that work is done.
    sh += "cp " + s + " " + w + " && sqlite3 -bail " + w + " < " + Quote(scripts + "/level11.sql") + " && ";
    for (int n = 1; n <= sessions; ++n) {
        const std::string e = Quote(t + "/session/" + std::to_string(n) + "/db/event-db.sqlite");
        const std::string ew = Quote(t + "/session/" + std::to_string(n) + "/db/event-db.sqlite.w");
        // Each converted copy replaces its original before the next session is copied, so with 3
        // sessions only one event database is duplicated at a time, not three. This keeps the
        // shell's peak disk down.
        sh += "cp " + e + " " + ew + " && sqlite3 -bail " + ew + " < " + Quote(scripts + "/event8.sql") +
              " > /dev/null && mv " + ew + " " + e + " && cp " + Quote(t + "/Loftra.app/conf/force-hash-check-list.filter") +
              " " + Quote(t + "/session/" + std::to_string(n) + "/conf/") + " && ";
    }
    const std::string f = Quote(t + "/db/filter.sqlite");
    const std::string fw = Quote(t + "/db/filter.sqlite.w");
    sh += "cp " + f + " " + fw + " && sqlite3 -bail " + fw + " < " + Quote(scripts + "/filter2.sql") +
          " > /dev/null && mv " + fw + " " + f + " && " + stamp(w, 12) + "mv " + w + " " + s + " && ";
    sh += edit("level12.sql");
    const std::string d = t + "/data/db";
    // From here on the work is on copies under data/db. The final stamp of 14 goes to the settings
    // there, while the ones in the old db folder stay at 13.
    sh += "mkdir -p " + Quote(d) + " && cp " + s + " " + f + " " + Quote(t + "/db/history.sqlite") + " " + Quote(d) +
          " && ";
    for (int n = 1; n <= sessions; ++n)
        sh += "mkdir -p " + Quote(t + "/data/session/" + std::to_string(n) + "/conf") + " && cp " +
              Quote(t + "/session/" + std::to_string(n) + "/conf/") + "*.filter " +
              Quote(t + "/data/session/" + std::to_string(n) + "/conf/") + " && ";
    const std::string h = Quote(d + "/history.sqlite");
    const std::string hw = Quote(d + "/history.sqlite.bkp");
    // The level is stamped last, once the history database has been converted and moved into
    // place. The closing "true" gives the final "&& " a command to join.
    sh += "cp " + h + " " + hw + " && sqlite3 -bail " + hw + " < " + Quote(scripts + "/history14.sql") + " && mv " +
          hw + " " + h + " && " + stamp(Quote(d + "/sys.sqlite"), 14) + "true";
    return sh;
}

// Writes the SQL files that ShellLadder names, so the file names in the two functions must agree.
// main calls this once before the runs, which keeps the writing out of the measured time.
void WriteScripts(const std::string& folder, int sessions)
{
    fs::create_directories(folder);
    const auto write = [&](const char* name, const std::string& text) { std::ofstream(folder + "/" + name) << text; };
    write("level6.sql", std::string(legacyscripts::kLevel6Script) + "ANALYZE; VACUUM;\n");
    write("icon.sql", "INSERT or IGNORE INTO system_table VALUES ('enable_iconoverlay', 1);\n");
    write("event7.sql", std::string(legacyscripts::kEventVersion7Script) + "\n");
    write("level9.sql", std::string(legacyscripts::kLevel9Script) + "ANALYZE; VACUUM;\n");
    write("scan.sql", "INSERT or IGNORE INTO system_table VALUES ('sync_mode', 0);\n");
    write("level10.sql", std::string(legacyscripts::kLevel10ConnectionScript) +
                             "INSERT or IGNORE INTO system_table VALUES ('target_client_version', 0);"
                             "insert or replace into system_table values ('release_version', 11);\n");
    write("level11.sql", std::string(legacyscripts::kLevel11ConnectionScript) + legacyscripts::kLevel11SessionScript +
                             "INSERT or IGNORE INTO system_table VALUES ('last_query_package_version', 0);\n");
    write("event8.sql", std::string(legacyscripts::kEventVersion8Script) + "\n");
    std::string filter = legacyscripts::kFilterVersion2Script;
    // Adds one white-list row for each session, with ids from 1 to sessions, the same ids main
    // gives to the rows of session_table.
    for (int n = 1; n <= sessions; ++n)
        filter += "INSERT INTO white_list_table (sess_id, sync_id, filter_type, filter_desc) VALUES (" +
                  std::to_string(n) + ", 0, -12, '*');";
    write("filter2.sql", filter + "insert or replace into config_table values ('version', 2);\n");
    write("level12.sql", std::string(legacyscripts::kLevel12ConnectionScript) +
                             "INSERT OR REPLACE into system_table values ('open_folder', '');"
                             "insert or replace into system_table values ('release_version', 13);\n");
    write("history14.sql", std::string(legacyscripts::kHistoryLevel14Script) + "\n");
}

}  // namespace

int main()
{
    const int sessions = EnvInt("LOFTRA_BENCH_SESSIONS", 3);
    const int rows = EnvInt("LOFTRA_BENCH_ROWS", 100000);
    // At least one run is forced, since Median indexes into the vectors the runs fill.
    const int runs = std::max(1, EnvInt("LOFTRA_BENCH_RUNS", 5));
    const char* dirEnv = getenv("LOFTRA_BENCH_DIR");
    std::string base = (dirEnv && *dirEnv ? dirEnv : "/var/tmp") + std::string("/legacy_ladder.XXXXXX");
    // mkdtemp fills in the X characters within base, so the paths derived from it have to come
    // after this call.
    if (!mkdtemp(base.data())) {
        perror("mkdtemp");
        return 1;
    }
    // The level 5 tree is built once and then only copied from, so each run and both sides start
    // from the same contents, random checksums included.
    const std::string staged = base + "/staged";
    fs::create_directories(staged + "/db");
    fs::create_directories(staged + "/Loftra.app/conf");
    std::ofstream(staged + "/Loftra.app/conf/force-hash-check-list.filter") << "*.pst\n";
    std::string settings = legacy_tree::SettingsSql(5, 50);
    for (int s = 1; s <= sessions; ++s)
        fs::create_directories(base + "/sync" + std::to_string(s));
    for (int s = 1; s <= sessions; ++s)
        settings += "INSERT INTO session_table (id, conn_id, share_name, session, attribute, sync_folder) VALUES (" +
                    std::to_string(s) + ", 1, 'share" + std::to_string(s) + "', 'tok', 1, '" + base + "/sync" +
                    std::to_string(s) + "/');";
    Exec(staged + "/db/sys.sqlite", settings);
    Exec(staged + "/db/filter.sqlite", "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
                                       "value VARCHAR NOT NULL); INSERT INTO config_table VALUES ('version', 1);");
    Exec(staged + "/db/history.sqlite", "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, "
                                        "value VARCHAR NOT NULL);");
    for (int s = 1; s <= sessions; ++s) {
        const std::string folder = staged + "/session/" + std::to_string(s);
        fs::create_directories(folder + "/db");
        fs::create_directories(folder + "/conf");
        std::ofstream(folder + "/conf/blacklist.filter") << "*.tmp\n";
        Exec(folder + "/db/event-db.sqlite",
             legacy_tree::EventSql(5) + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(rows) +
                 ") INSERT INTO eventinfo (fileType, isExist, syncID, pDirID, fileSize, fileModTime, fileCheckSum, "
                 "baseName, path, updateClient, macHash, inode) SELECT i % 2, 1, i, i / 10, i * 7, 1400000000 + i, "
                 "hex(randomblob(16)), 'file' || i, 'folder' || (i / 100) || '/file' || i, 'pc', "
                 "hex(randomblob(8)), i FROM n;");
    }
    const std::string scripts = base + "/scripts";
    WriteScripts(scripts, sessions);
    printf("%d sessions, %d rows each, level 5 to 14\n", sessions, rows);

    std::vector<double> ours, shell, ratios, oursDisk, shellDisk;
    long long largest = 0;
    for (int r = 0; r < runs; ++r) {
        const std::string home = base + "/home";
        const std::string copies = base + "/shell";
        // This folder must not exist when cp runs: into an existing one, cp -a would put the tree
        // at shell/staged instead of shell. That is why only home is created again below.
        fs::remove_all(home);
        fs::remove_all(copies);
        fs::create_directories(home);
        // The sync writes the fresh copies out first, so that their write-back does not fall into
        // the measured part.
        Run("cp -a " + Quote(staged) + " " + Quote(home + "/.Loftra") + " && cp -a " + Quote(staged) + " " +
            Quote(copies) + " && sync");

        double t = 0;
        // The clock is started and read inside the work, so the baseline walk and the joining of
        // the sampler are not timed; neither is the updater's constructor. The sampler runs beside
        // both sides, so its load falls on each of them.
        const long long ourPeak = PeakExtra(home, [&] {
            ClientUpdater updater(home);
            const auto start = std::chrono::steady_clock::now();
            if (updater.UpdateClient() != 0) {
                fprintf(stderr, "the ladder failed\n");
                exit(1);
            }
            t = Seconds(start);
        });
        double s = 0;
        const long long shellPeak = PeakExtra(copies, [&] {
            const auto start = std::chrono::steady_clock::now();
            // The shell's time includes starting sh and a new process for each cp, mv and sqlite3
            // call.
            Run(ShellLadder(copies, scripts, sessions));
            s = Seconds(start);
        });
        // Measured after the upgrade, on the event databases the ladder has converted, and kept as
        // the maximum over all sessions and runs. It is the file length, while the peaks count
        // allocated blocks.
        for (int n = 1; n <= sessions; ++n)
            largest = std::max<long long>(
                largest, static_cast<long long>(fs::file_size(home + "/.Loftra/session/" + std::to_string(n) +
                                                              "/db/event-db.sqlite")));
        ours.push_back(t);
        shell.push_back(s);
        // The ratio is taken within each run and the median of these is reported, which need not
        // equal the ratio of the two medians. Ladder times 1, 2, 3 against shell times 1, 1, 3
        // give ratios 1, 2, 1 with median 1, though the medians are 2 and 1.
        ratios.push_back(t / s);
        oursDisk.push_back(ourPeak / 1048576.0);
        shellDisk.push_back(shellPeak / 1048576.0);
        printf("run %d: ladder %.3f s (peak extra %.1f MiB), sqlite3 shell %.3f s (peak extra %.1f MiB), ratio %.2f\n",
               r + 1, t, ourPeak / 1048576.0, s, shellPeak / 1048576.0, t / s);
    }
    printf("median: ladder %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal at most 1.20); peak extra disk %.1f MiB "
           "against the shell's %.1f MiB, largest database %.1f MiB (goal: at most one copy above the shell's)\n",
           Median(ours), Median(shell), Median(ratios), Median(oursDisk), Median(shellDisk), largest / 1048576.0);
    fs::remove_all(base);
    return 0;
}
