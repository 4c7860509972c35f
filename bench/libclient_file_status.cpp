// File-status database: status updates per second for 10^4 paths in work,
// opening and closing the file on every call (each call as a fresh
// connection with its pragmas and busy time-out) against FileStatusDB's one
// kept connection per thread, in the same run on the same file.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FileStatusDB.h"
#include "bench_util.h"

namespace {

const int kPaths = 10000;

std::string g_dir;
std::string g_file;

// Both benchmarks call this first. Google Benchmark may enter a benchmark function several times
// while it settles the iteration count, so a filled g_dir makes each later call return at once,
// and both sides work on the same database file.
void setUp()
{
    if (!g_dir.empty())
        return;
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/fstat_bench_XXXXXX";
    // mkdtemp replaces the X characters inside g_dir itself, so g_file must be built after this
    // call.
    if (!mkdtemp(&g_dir[0]))
        abort();
    g_file = g_dir + "/file-status.sqlite";
    if (FileStatusDB::initialize(g_file.c_str()) != 0)
        abort();
}

std::string pathOf(int i) { return "/Users/me/Documents/project/src/file" + std::to_string(i) + ".txt"; }

// One status update as a call that opens its own connection.
void openPerCall(const std::string& path, int status)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(g_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        abort();
    // WAL mode is stored in the database file, but synchronous belongs to the connection, so a
    // fresh connection has to set it again. That repeated work is part of the cost measured here.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 300000);
    char* sql = sqlite3_mprintf(
        "insert or replace into fstatinfo  (id, path, fileType, syncStatus)  values(NULL, '%q', %d, %d);",
        path.c_str(), 0, status);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    sqlite3_close(db);
}

void BM_OpenPerCall(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        for (int i = 0; i < kPaths; ++i)
            openPerCall(pathOf(i), 2);
        for (int i = 0; i < kPaths; ++i) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(g_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
            // %Q adds the surrounding quotes itself, whereas %q in openPerCall only doubles quotes
            // inside the text and needs them written in the format.
            char* sql = sqlite3_mprintf("delete from fstatinfo where path = %Q;", pathOf(i).c_str());
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_free(sql);
            sqlite3_close(db);
        }
    }
    // An iteration sets and then removes each path, so it counts 2 * 10000 = 20000 items. The
    // removals also mean that the next iteration, or the other benchmark, does not start with
    // these paths left over.
    state.SetItemsProcessed(state.iterations() * kPaths * 2);
}
BENCHMARK(BM_OpenPerCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeptConnection(benchmark::State& state)
{
    setUp();
    FileStatusInfo info;
    info.syncStatus = 2;
    for (auto _ : state) {
        for (int i = 0; i < kPaths; ++i) {
            info.path = pathOf(i).c_str();
            FileStatusDB::setFileSyncStat(info);
        }
        for (int i = 0; i < kPaths; ++i)
            FileStatusDB::rmFileStatByPath(pathOf(i).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kPaths * 2);
}
BENCHMARK(BM_KeptConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double perCall = reporter.Time("BM_OpenPerCall"), kept = reporter.Time("BM_KeptConnection");
    // The ratio is printed only when both times are positive, which also keeps zero out of the
    // divisor.
    if (perCall > 0 && kept > 0)
        std::printf("10^4 paths set and removed: open-per-call is %.1fx slower than one kept connection\n",
                    perCall / kept);
    benchmark::Shutdown();
    // g_dir is still empty when a filter selected neither benchmark, and then there is nothing to
    // remove. Otherwise the database is shut down before its files go, and SQLite's -wal and -shm
    // side files are unlinked too, because rmdir removes only an empty folder.
    if (!g_dir.empty()) {
        FileStatusDB::destroy();
        for (const char* suffix : {"", "-wal", "-shm"})
            unlink((g_file + suffix).c_str());
        rmdir(g_dir.c_str());
    }
    return 0;
}
