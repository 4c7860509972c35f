// The recent-files drain: 10^4 syncing notices, then 10^4 completions each
// written to the history (rotate count 50, as the desk sets it), beside the
// sqlite3 shell inserting the same rows, one transaction each, into the same
// kind of file; and N syncing notices while the status is 4 followed by N
// unchanged notices for them, for N = 10^4 and 10^5, with the memory the
// waiting list takes.
// Goals: history inserts at least 0.8 times the shell's rate; time and
// memory per notice the same at 10^4 and 10^5 (linear).
#include <stdlib.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "HistoryDB.h"
#include "bench_util.h"
#include "recent-lists.h"
#include "system-info-manager.h"

namespace {

const int kNotices = 10000;
std::string g_dir;

void SetUp() {
    if (!g_dir.empty()) return;
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/recent_lists_bench_XXXXXX";
    if (!mkdtemp(&g_dir[0])) abort();
}

void SetStatus(int status) {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    info->m_system_status = status;
}

int Lookup(uint64_t id, SessionInfo& out) {
    out.id = id;
    out.sync_folder = "/home/me/Documents";
    return 0;
}

FileEvent Event(int i) {
    FileEvent e;
    e.session_id = 3;
    e.path = ("/projects/new" + std::to_string(i) + ".txt").c_str();
    e.action = 0x11;
    e.report_time = 1800000000U + unsigned(i);
    return e;
}

// Bytes the allocator has handed out and not taken back.
long long Allocated() { return (long long)mallinfo2().uordblks; }

std::string OpenHistory(const char* name) {
    SetUp();
    const std::string file = g_dir + "/" + name + ".sqlite";
    HistoryDB* h = HistoryDB::getInstance();
    h->destroy();
    unlink(file.c_str());
    if (h->initialize(ustring(file.c_str())) != 0 || h->setRotateCount(50) != 0) abort();
    return file;
}

// 10^4 syncing notices drained, then 10^4 completions drained: the second
// drain is timed, with its history inserts.
void BM_Drain_Completions(benchmark::State& state) {
    OpenHistory("drain");
    SetStatus(4);
    for (auto _ : state) {
        RecentLists lists(Lookup);
        for (int i = 0; i < kNotices; ++i) SystemInfoManager::getSyncingFileList()->push(Event(i));
        lists.drain();
        for (int i = 0; i < kNotices; ++i) SystemInfoManager::getRecentFileList()->push(Event(i));
        const auto t0 = std::chrono::steady_clock::now();
        const ActivityRows rows = lists.drain();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (rows.recent.size() != 50 || !rows.waiting.isEmpty()) state.SkipWithError("wrong rows");
    }
    state.counters["inserts_per_s"] =
        benchmark::Counter(double(kNotices) * double(state.iterations()), benchmark::Counter::kIsRate);
    HistoryDB::getInstance()->destroy();
}

// The same rows by the sqlite3 shell, one transaction each, with the
// history's own rotation statement.
void BM_Shell_Inserts(benchmark::State& state) {
    const std::string file = OpenHistory("shell");
    HistoryDB::getInstance()->destroy();
    const std::string script = g_dir + "/run.sql";
    FILE* f = fopen(script.c_str(), "w");
    if (f == nullptr) abort();
    fputs("PRAGMA synchronous = NORMAL;\n", f);
    for (int i = 0; i < kNotices; ++i) {
        fprintf(f,
                "BEGIN IMMEDIATE;INSERT INTO history_table (session_id, action, update_time, is_dir, name, path, "
                "opt, sync_folder) VALUES (3, 17, %u, 0, 'new%d.txt', '/home/me/Documents/projects/new%d.txt', '', "
                "'Documents');UPDATE config_table SET value = value+1 WHERE key = 'update_cnt';DELETE FROM "
                "history_table WHERE id IN (SELECT id FROM history_table ORDER BY id LIMIT max(0, (SELECT count(*) "
                "FROM history_table) - (SELECT value FROM config_table WHERE key = 'rotate_cnt')));COMMIT;\n",
                1800000000U + unsigned(i), i, i);
    }
    fclose(f);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (system(("sqlite3 -batch " + file + " < " + script + " > /dev/null").c_str()) != 0) abort();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["inserts_per_s"] =
        benchmark::Counter(double(kNotices) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// N syncing notices (every tenth path twice) drained while the status is 4,
// then N unchanged notices for them drained: each finds its path among up to
// N waiting ones.
void BM_Waiting(benchmark::State& state) {
    const int n = int(state.range(0));
    SetStatus(4);
    double syncing_s = 0, unchanged_s = 0;
    long long bytes = 0;
    for (auto _ : state) {
        RecentLists lists(Lookup);
        // The queue's records are freed as the drain pops them: what stays
        // after it is the waiting list's.
        const long long base = Allocated();
        for (int i = 0; i < n; ++i) SystemInfoManager::getSyncingFileList()->push(Event(i % 10 == 0 ? i / 10 : i));
        auto t0 = std::chrono::steady_clock::now();
        lists.drain();
        const double a = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = Allocated() - base;
        for (int i = 0; i < n; ++i) SystemInfoManager::getNoopFileList()->push(Event(i % 10 == 0 ? i / 10 : i));
        t0 = std::chrono::steady_clock::now();
        const ActivityRows rows = lists.drain();
        const double b = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!rows.waiting.isEmpty()) state.SkipWithError("waiting files left");
        syncing_s += a;
        unchanged_s += b;
        state.SetIterationTime(a + b);
    }
    const double runs = double(state.iterations());
    state.counters["syncing_ns_each"] = syncing_s / runs / n * 1e9;
    state.counters["unchanged_ns_each"] = unchanged_s / runs / n * 1e9;
    state.counters["bytes_each"] = double(bytes) / n;
}

}  // namespace

BENCHMARK(BM_Drain_Completions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Shell_Inserts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Waiting)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_Drain_Completions");
    const double shell = reporter.Time("BM_Shell_Inserts");
    if (ours > 0 && shell > 0) std::printf("history inserts, drain vs shell rate: %.2fx (goal >= 0.8x)\n", shell / ours);
    benchmark::Shutdown();
    if (!g_dir.empty()) (void)system(("rm -rf " + g_dir).c_str());
    return 0;
}
