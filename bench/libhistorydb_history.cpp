// History database: an insert at the rotate count the desktop uses (50) and
// at the default 100,000 with a full table, and the status window's kind of
// dump (one row per path, files only, a name filter) on 10^5 rows. Each
// against the sqlite3 shell running the same statements on the same file in
// the same run (N copies in one shell run, minus a run with none). The
// insert at 100,000 is also timed in the shell with the delete that skips
// the kept rows (OFFSET rotate_cnt), to show what that statement costs.
// Goals: the library at least as fast as the shell; an insert under 1 ms at
// p99 at rotate count 50.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "HistoryDB.h"
#include "bench_util.h"

namespace {

const int kFullRows = 100000;

std::string g_dir;

std::string FileOf(const char* name) { return g_dir + "/" + name + ".sqlite"; }

void Shell(const std::string& file, const std::string& sql)
{
    const std::string script = g_dir + "/setup.sql";
    FILE* f = fopen(script.c_str(), "w");
    if (!f)
        abort();
    fputs(sql.c_str(), f);
    fclose(f);
    if (system(("sqlite3 -batch " + file + " < " + script + " > /dev/null").c_str()) != 0)
        abort();
}

// A history file at `rotate` holding `rows` rows: 20,000 paths, each
// changed several times, names file<n>.txt; every tenth row a folder.
void MakeFile(const char* name, unsigned rotate, int rows)
{
    HistoryDB* h = HistoryDB::getInstance();
    h->destroy();
    if (h->initialize(ustring(FileOf(name).c_str())) != 0 || h->setRotateCount(rotate) != 0)
        abort();
    h->destroy();
    Shell(FileOf(name),
          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
              ") INSERT INTO history_table (session_id, action, update_time, is_dir, name, path, opt, sync_folder) "
              "SELECT i % 7, 0x11, 1700000000 + i, i % 10 = 0, 'file' || (i % 20000) || '.txt', "
              "'/Users/me/Documents/projects/file' || (i % 20000) || '.txt', '', 'Documents' FROM n; COMMIT;");
}

void Open(const char* name)
{
    HistoryDB* h = HistoryDB::getInstance();
    h->destroy();
    if (h->initialize(ustring(FileOf(name).c_str())) != 0)
        abort();
}

void SetUp()
{
    if (!g_dir.empty())
        return;
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/historydb_bench_XXXXXX";
    if (!mkdtemp(&g_dir[0]))
        abort();
    MakeFile("rotate50", 50, 50);
    MakeFile("full", kFullRows, kFullRows);
    MakeFile("dump", kFullRows, kFullRows);
}

HistoryDB::Entry Row(int i)
{
    HistoryDB::Entry e;
    e.name = ("new" + std::to_string(i) + ".txt").c_str();
    e.path = ("/Users/me/Documents/new" + std::to_string(i) + ".txt").c_str();
    e.sync_folder = "Documents";
    e.session_id = 3;
    e.action = 0x11;
    e.update_time = 1800000000U + unsigned(i);
    return e;
}

// Times every call; reports p50, p99 and the slowest call in microseconds.
template <typename Call>
void Timed(benchmark::State& state, Call call)
{
    std::vector<double> us;
    us.reserve(1 << 16);
    int i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (call(i++) != 0)
            state.SkipWithError("operation failed");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

void BM_Insert_Rotate50(benchmark::State& state)
{
    SetUp();
    Open("rotate50");
    Timed(state, [](int i) { return HistoryDB::getInstance()->updateEntry(Row(i)); });
}

void BM_Insert_Full100000(benchmark::State& state)
{
    SetUp();
    Open("full");
    Timed(state, [](int i) { return HistoryDB::getInstance()->updateEntry(Row(i)); });
}

HistoryDB::Filter DumpFilter()
{
    HistoryDB::Filter f;
    f.group_by_path = true;
    f.files_only = true;
    f.name = "12";
    f.limit = 50;
    return f;
}

void BM_Dump_GroupedByName(benchmark::State& state)
{
    SetUp();
    Open("dump");
    Timed(state, [](int) {
        std::list<HistoryDB::Entry> out;
        const int rc = HistoryDB::getInstance()->dumpEntries(DumpFilter(), out);
        return rc == 0 && out.size() == 50 ? 0 : -1;
    });
}

// The statements as the library runs them, values written in.
const char kDumpSql[] =
    "SELECT session_id, action, update_time, is_dir, name, path, opt, sync_folder, max(id) AS newest FROM "
    "history_table WHERE 1 AND is_dir = 0 AND name LIKE '%' || '12' || '%' GROUP BY path ORDER BY newest DESC "
    "LIMIT 50 OFFSET 0;";
const char kRotateSql[] =
    "DELETE FROM history_table WHERE id IN (SELECT id FROM history_table ORDER BY id LIMIT max(0, (SELECT count(*) "
    "FROM history_table) - (SELECT value FROM config_table WHERE key = 'rotate_cnt')));";
const char kOffsetRotateSql[] =
    "DELETE FROM history_table WHERE id IN (SELECT id FROM history_table ORDER BY id DESC LIMIT -1 OFFSET (SELECT "
    "value FROM config_table where key = 'rotate_cnt'));";

std::string InsertSql(int i, const char* rotate)
{
    return "BEGIN IMMEDIATE;INSERT INTO history_table (session_id, action, update_time, is_dir, name, path, opt, "
           "sync_folder) VALUES (3, 17, " +
           std::to_string(1800000000 + i) + ", 0, 'new" + std::to_string(i) + ".txt', '/Users/me/Documents/new" +
           std::to_string(i) + ".txt', '', 'Documents');UPDATE config_table SET value = value+1 WHERE key = "
                               "'update_cnt';" +
           rotate + "COMMIT;";
}

// One shell run of `count` statements made by `make`, minus a run with
// none: seconds per statement.
template <typename Make>
double ShellSecondsEach(const std::string& file, int count, Make make)
{
    const std::string script = g_dir + "/run.sql";
    auto run = [&](int n) {
        FILE* f = fopen(script.c_str(), "w");
        if (!f)
            abort();
        fputs("PRAGMA synchronous = NORMAL;\n", f);
        for (int i = 0; i < n; ++i)
            fprintf(f, "%s\n", make(i).c_str());
        fclose(f);
        const auto t0 = std::chrono::steady_clock::now();
        if (system(("sqlite3 -batch " + file + " < " + script + " > /dev/null").c_str()) != 0)
            abort();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    return (run(count) - run(0)) / count;
}

template <typename Make>
void ShellRuns(benchmark::State& state, const char* name, int count, Make make)
{
    SetUp();
    HistoryDB::getInstance()->destroy();
    for (auto _ : state)
        state.SetIterationTime(ShellSecondsEach(FileOf(name), count, make));
}

void BM_Shell_Insert_Rotate50(benchmark::State& state)
{
    ShellRuns(state, "rotate50", 2000, [](int i) { return InsertSql(i, kRotateSql); });
}

void BM_Shell_Insert_Full100000(benchmark::State& state)
{
    ShellRuns(state, "full", 2000, [](int i) { return InsertSql(i, kRotateSql); });
}

void BM_Shell_OffsetInsert_Full100000(benchmark::State& state)
{
    ShellRuns(state, "full", 200, [](int i) { return InsertSql(i, kOffsetRotateSql); });
}

void BM_Shell_Dump_GroupedByName(benchmark::State& state)
{
    ShellRuns(state, "dump", 50, [](int) { return std::string(kDumpSql); });
}

}  // namespace

// Long enough that the p99 includes the log's checkpoints (one in a few
// hundred inserts), which fsync the files.
BENCHMARK(BM_Insert_Rotate50)->MinTime(3);
BENCHMARK(BM_Insert_Full100000)->MinTime(3);
BENCHMARK(BM_Dump_GroupedByName);
BENCHMARK(BM_Shell_Insert_Rotate50)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Shell_Insert_Full100000)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Shell_OffsetInsert_Full100000)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Shell_Dump_GroupedByName)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    HistoryDB::getInstance()->destroy();
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_Insert_Rotate50", "BM_Shell_Insert_Rotate50"},
        {"BM_Insert_Full100000", "BM_Shell_Insert_Full100000"},
        {"BM_Dump_GroupedByName", "BM_Shell_Dump_GroupedByName"},
    };
    for (const auto& p : pairs) {
        const double ours = reporter.Time(p.first), shell = reporter.Time(p.second);
        if (ours > 0 && shell > 0)
            printf("%-24s %.2fx the sqlite3 shell\n", p.first, shell / ours);
    }
    if (!g_dir.empty() && system(("rm -rf " + g_dir).c_str()) != 0)
        return 1;
    return 0;
}
