// A whole merge of a tree of 10^5 files in 10^4 folders, pass by pass as
// the merge handler runs them (listings, sort, the case table, the folder
// queue), against `find DIR -printf '%P %s %T@\n' | LC_ALL=C sort` over the
// same tree in the same run:
//  - first merge: an empty database and server, every entry queued for
//    upload;
//  - agreeing merge: the database records every entry as it is on disk, as
//    the engine records an upload (the file's nanosecond time and inode
//    beside its second), and the server side agrees (the database listing stands in for it, as when
//    the server refuses a listing), nothing queued; with the event table at
//    10^5 rows and again at 10^6 (9 * 10^5 more rows in a folder the walk
//    does not enter), to show the time per folder does not grow with it.
// The server's own listing time is not included: the model server lists by
// scanning its whole tree, which would measure the peer. Counters: time per
// side (local, database, walk) in ms, events queued, and resident memory
// (VmRSS after, VmHWM peak) in MB.
//
// Size: LOFTRA_BENCH_ENTRIES files (default 100000), ten a folder. Files
// live under TMPDIR (or /tmp) and are removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "FileEventDB.h"
#include "bench_util.h"
#include "three-way-merge-helper.h"

namespace {

using FileInfo = ThreeWayMergeHelper::FileInfo;
using Clock = std::chrono::steady_clock;

const char kExtra[] = "/zz-extra";
const uint32_t kMtime = 1600000000;
// A file's time as a file system keeps it, with nanoseconds: the case table
// compares a record's exact stamp with it.
const long kMtimeNs = 123456789;

size_t Entries()
{
    const char* n = std::getenv("LOFTRA_BENCH_ENTRIES");
    return n != nullptr && std::atol(n) > 0 ? static_cast<size_t>(std::atol(n)) : 100000;
}

double StatusMb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::string(key).size(), key) == 0)
            return std::atof(line.c_str() + std::string(key).size() + 1) / 1024.0;
    return 0;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

class Counter : public SyncEventSink {
public:
    void Download(const Registry::Entry&, const SyncDownloadItem&) override { ++events; }
    void Upload(const Registry::Entry&, const ustring&, int) override { ++events; }
    void LocalRemove(const Registry::Entry&, const ustring&, int) override { ++events; }
    void ServerRemove(const Registry::Entry&, const ustring&, int, uint64_t, uint64_t) override { ++events; }
    size_t events = 0;
};

struct Fixture {
    Fixture()
    {
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/merge-walk-XXXXXX";
        dir = mkdtemp(&pattern[0]) ? pattern : "";
        local = dir + "/local";
        mkdir(local.c_str(), 0700);
        mkdir((local + kExtra).c_str(), 0700);
        const size_t n = Entries();
        for (size_t i = 0; i < n; ++i) {
            char folder[32], file[48];
            std::snprintf(folder, sizeof(folder), "/d%05zu", i / 10);
            std::snprintf(file, sizeof(file), "%s/f%zu.txt", folder, i % 10);
            if (i % 10 == 0)
                mkdir((local + folder).c_str(), 0700);
            std::ofstream(local + file) << 'x';
            const struct timespec times[2] = {{kMtime, kMtimeNs}, {kMtime, kMtimeNs}};
            utimensat(AT_FDCWD, (local + file).c_str(), times, AT_SYMLINK_NOFOLLOW);
            struct stat st;
            inodes.push_back(stat((local + file).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0);
        }
        empty = Open("empty.db");
        agreeing = Open("agreeing.db");
        big = Open("big.db");
        const std::string rows = dir + "/rows.sql";
        std::ofstream(rows) << Rows(n, inodes);
        std::ofstream(dir + "/extra.sql") << Extra(9 * n);
        if (Shell("sqlite3 '" + dir + "/agreeing.db' < '" + rows + "'") != 0 ||
            Shell("sqlite3 '" + dir + "/big.db' < '" + rows + "'") != 0 ||
            Shell("sqlite3 '" + dir + "/big.db' < '" + dir + "/extra.sql'") != 0) {
            std::fprintf(stderr, "the event tables could not be filled\n");
            std::exit(1);
        }
    }
    ~Fixture()
    {
        empty->destroy();
        agreeing->destroy();
        big->destroy();
        if (!dir.empty())
            Shell("rm -rf '" + dir + "'");
    }

    shared_pointer<FileEventDB> Open(const char* name)
    {
        shared_pointer<FileEventDB> db(new FileEventDB());
        db->initialize(ustring(dir + "/" + name));
        return db;
    }
    // Every folder and file as the last synchronisation left it: each file
    // with the exact stamp and the inode the upload recorded.
    static std::string Rows(size_t n, const std::vector<uint64_t>& inodes)
    {
        const char columns[] =
            "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
            "localFileModTime, fileCheckSum, localMtimeNs, inode, path) VALUES ";
        std::string sql = "BEGIN;\n";
        char row[512];
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(row, sizeof(row), "%s(0, 1, %zu, %zu, 1, %u, %u, 'h', %lld, %llu, '/d%05zu/f%zu.txt');\n",
                          columns, 100 + i, 100 + i, kMtime, kMtime,
                          static_cast<long long>(kMtime) * 1000000000 + kMtimeNs,
                          static_cast<unsigned long long>(inodes[i]), i / 10, i % 10);
            sql += row;
        }
        for (size_t i = 0; i < n / 10; ++i) {
            std::snprintf(row, sizeof(row), "%s(1, 1, 50, 50, 0, 0, 0, '', 0, 0, '/d%05zu');\n", columns, i);
            sql += row;
        }
        return sql + columns + "(1, 1, 50, 50, 0, 0, 0, '', 0, 0, '/zz-extra');\nCOMMIT;\n";
    }
    static std::string Extra(size_t n)
    {
        return "BEGIN; WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
               std::to_string(n) +
               ") INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, "
               "localFileModTime, fileCheckSum, path) SELECT 0, 1, 7, 7, 1, 0, 0, 'h', printf('/zz-extra/e%07d', "
               "i) FROM k; COMMIT;";
    }

    std::string dir, local;
    std::vector<uint64_t> inodes;  // of the i-th file
    shared_pointer<FileEventDB> empty, agreeing, big;
};

Fixture* g_fixture = nullptr;

struct Totals {
    double local_ms = 0, db_ms = 0, walk_ms = 0;
    size_t passes = 0, events = 0;
};

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// Every pass of one merge from the root's content down; `agree` makes the
// server side the database's listing, else the server is empty.
Totals Merge(const shared_pointer<FileEventDB>& db, bool agree)
{
    Totals totals;
    Counter counter;
    std::list<ThreeWayMergeHelper::DirInfo> queue{{ustring("/"), true, true, true, false}};
    while (!queue.empty()) {
        const ThreeWayMergeHelper::DirInfo pass = queue.front();
        queue.pop_front();
        if (pass.path == ustring(kExtra))
            continue;
        ThreeWayMergeHelper::Context context;
        context.entry.local_path = ustring(g_fixture->local);
        context.entry.remote_path = "/";
        context.entry.event_db = db;
        context.path = pass.path;
        context.scan_local = pass.scan_local;
        context.scan_db = pass.scan_db;
        context.scan_server = pass.scan_server;
        ThreeWayMergeHelper helper(context, &counter);
        std::list<FileInfo> local, records, server;
        Clock::time_point t = Clock::now();
        if (pass.scan_local) {
            helper.GetLocalFileList(local);
            ThreeWayMergeHelper::SortByName(local);
        }
        totals.local_ms += Ms(t);
        t = Clock::now();
        if (pass.scan_db) {
            helper.GetDBFileList(records);
            ThreeWayMergeHelper::SortByName(records);
        }
        totals.db_ms += Ms(t);
        t = Clock::now();
        if (pass.scan_server && agree)
            server = records;
        ThreeWayMergeHelper::Cursor l = local.begin(), d = records.begin(), s = server.begin();
        while (helper.FindSyncCase(l, d, s, false, l == local.end(), d == records.end(), s == server.end())) {
        }
        for (const ThreeWayMergeHelper::DirInfo& next : context.dir_queue)
            queue.push_back(next);
        totals.walk_ms += Ms(t);
        ++totals.passes;
    }
    totals.events = counter.events;
    return totals;
}

void Report(benchmark::State& state, const Totals& t, size_t want_events)
{
    if (t.events != want_events)
        state.SkipWithError("unexpected number of queued events");
    state.counters["local_ms"] = t.local_ms;
    state.counters["db_ms"] = t.db_ms;
    state.counters["walk_ms"] = t.walk_ms;
    state.counters["passes"] = static_cast<double>(t.passes);
    state.counters["events"] = static_cast<double>(t.events);
    state.counters["us_per_folder"] = 1000.0 * (t.local_ms + t.db_ms + t.walk_ms) / static_cast<double>(t.passes);
    state.counters["rss_mb"] = StatusMb("VmRSS:");
    state.counters["peak_rss_mb"] = StatusMb("VmHWM:");
}

void BM_Find(benchmark::State& state)
{
    const std::string command = "find " + g_fixture->local + " -printf '%P %s %T@\\n' | LC_ALL=C sort > /dev/null";
    for (auto _ : state)
        if (Shell(command) != 0)
            state.SkipWithError("find failed");
}

void BM_FirstMerge(benchmark::State& state)
{
    Totals t;
    for (auto _ : state)
        t = Merge(g_fixture->empty, false);
    // Every file and folder, the extra folder too, goes up.
    Report(state, t, Entries() + Entries() / 10 + 1);
}

void BM_AgreeingMerge(benchmark::State& state)
{
    Totals t;
    for (auto _ : state)
        t = Merge(g_fixture->agreeing, true);
    Report(state, t, 0);
}

void BM_AgreeingMergeBigTable(benchmark::State& state)
{
    Totals t;
    for (auto _ : state)
        t = Merge(g_fixture->big, true);
    Report(state, t, 0);
}

BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstMerge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgreeingMerge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgreeingMergeBigTable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_fixture = new Fixture();
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double find = reporter.Time("BM_Find");
    for (const char* merge : {"BM_FirstMerge", "BM_AgreeingMerge", "BM_AgreeingMergeBigTable"})
        if (find > 0 && reporter.Time(merge) > 0)
            std::printf("%s / find|sort = %.2f (goal for the agreeing merge <= 2)\n", merge,
                        reporter.Time(merge) / find);
    delete g_fixture;
    benchmark::Shutdown();
    return 0;
}
