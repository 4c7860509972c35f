// Old data trees: the step of level 8 on a tree of 3 sessions, each with an
// event database of 10^5 rows in the old form (the eventinfo table without
// maxSyncID and execBit, with its seven old indexes), against the sqlite3
// shell running the same scripts in the same run: the event script on a
// copy of each event database, and the level-9 script with "ANALYZE;
// VACUUM;" on a copy of the settings database made by `cp`. Each run starts
// from fresh copies of one staged tree; the median of the runs is reported.
// Goal: at most 1.2x the shell. LOFTRA_BENCH_SESSIONS, LOFTRA_BENCH_ROWS and
// LOFTRA_BENCH_RUNS change the size; LOFTRA_BENCH_DIR the folder (default
// /var/tmp).
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_shell.h"
#include "ClientUpdater.h"
#include "legacy-scripts.h"
#include "legacy_tree.h"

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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    const int sessions = EnvInt("LOFTRA_BENCH_SESSIONS", 3);
    const int rows = EnvInt("LOFTRA_BENCH_ROWS", 100000);
    const int runs = std::max(1, EnvInt("LOFTRA_BENCH_RUNS", 5));
    const char* dirEnv = getenv("LOFTRA_BENCH_DIR");
    std::string base = (dirEnv && *dirEnv ? dirEnv : "/var/tmp") + std::string("/legacy_level8.XXXXXX");
    if (!mkdtemp(base.data())) {
        perror("mkdtemp");
        return 1;
    }
    const std::string staged = base + "/staged";
    fs::create_directories(staged + "/db");
    Exec(staged + "/db/sys.sqlite", legacy_tree::SettingsSql(8, 60));
    for (int s = 1; s <= sessions; ++s) {
        const std::string folder = staged + "/session/" + std::to_string(s) + "/db";
        fs::create_directories(folder);
        Exec(folder + "/event-db.sqlite",
             legacy_tree::EventSql(6) + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(rows) +
                 ") INSERT INTO eventinfo (fileType, isExist, syncID, pDirID, fileSize, fileModTime, fileCheckSum, "
                 "baseName, path, updateClient, macHash, inode) SELECT i % 2, 1, i, i / 10, i * 7, 1400000000 + i, "
                 "hex(randomblob(16)), 'file' || i, '/folder' || (i / 100) || '/file' || i, 'pc', "
                 "hex(randomblob(8)), i FROM n;");
    }
    const std::string eventScript = base + "/event.sql";
    const std::string settingsScript = base + "/settings.sql";
    std::ofstream(eventScript) << legacyscripts::kEventVersion7Script << "\n";
    std::ofstream(settingsScript) << legacyscripts::kLevel9Script << "ANALYZE; VACUUM;\n";
    printf("%d sessions, %d rows each\n", sessions, rows);

    std::vector<double> ours, shell, ratios;
    for (int r = 0; r < runs; ++r) {
        const std::string home = base + "/home";
        const std::string copies = base + "/shell";
        fs::remove_all(home);
        fs::remove_all(copies);
        fs::create_directories(home);
        Run("cp -a " + Quote(staged) + " " + Quote(home + "/.Loftra") + " && cp -a " + Quote(staged) + " " +
            Quote(copies) + " && sync");

        ClientUpdater updater(home);
        auto start = std::chrono::steady_clock::now();
        if (updater.UpdaterV8(updater.SessionFolder()) != 0) {
            fprintf(stderr, "the step failed\n");
            return 1;
        }
        const double t = Seconds(start);

        start = std::chrono::steady_clock::now();
        std::string command;
        for (int s = 1; s <= sessions; ++s)
            command += "sqlite3 -bail " + Quote(copies + "/session/" + std::to_string(s) + "/db/event-db.sqlite") +
                       " < " + Quote(eventScript) + " && ";
        command += "cp " + Quote(copies + "/db/sys.sqlite") + " " + Quote(copies + "/db/sys.sqlite.w") +
                   " && sqlite3 -bail " + Quote(copies + "/db/sys.sqlite.w") + " < " + Quote(settingsScript);
        Run(command);
        const double s = Seconds(start);
        ours.push_back(t);
        shell.push_back(s);
        ratios.push_back(t / s);
        printf("run %d: step 8 %.3f s, sqlite3 shell %.3f s, ratio %.2f\n", r + 1, t, s, t / s);
    }
    printf("median: step 8 %.3f s, sqlite3 shell %.3f s, ratio %.2f (goal at most 1.20)\n", Median(ours),
           Median(shell), Median(ratios));
    fs::remove_all(base);
    return 0;
}
