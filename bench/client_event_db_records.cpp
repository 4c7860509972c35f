// Event database speed against the sqlite3 shell running the equivalent SQL
// in one transaction, in the same run:
//   - setEventInfo of 10^5 records at depth 10 (each its own transaction,
//     with the parent folders), against the shell's single transaction of
//     the same statements;
//   - subtree rename and subtree removal of 200k rows (the shell's copy has
//     no delete trigger: it cannot run the engine's remove_signature, so it
//     deletes rows only, while the engine also removes each row's signature);
//   - the child listing of a folder of 10^4 entries in a table of 200k rows,
//     against the shell running the engine's plan: the same LIKE conditions
//     with the same path range on the index (the engine finds the range by
//     probing the index for the folder's spellings; here there is one).
// Each reports records per second; main prints ours/shell for each pair
// (above 1: faster than the shell).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FileEventDB.h"
#include "bench_util.h"

namespace {

// Times FileEventDB operations and the sqlite3 shell on databases that the engine itself creates,
// so both sides work on the same schema. Helpers build the inputs: recordOf feeds the engine and,
// through appendShellRecord, the shell's SQL text, while bigDb generates the large table for the
// subtree and listing cases. The write benchmarks rebuild their database outside the timed part in
// each iteration; the listing benchmarks only read, and share one database built on first use.
// Main then looks the times up by benchmark name and prints one ratio per pair.
const int kRecords = 100000;
const int kBigRows = 200000;

std::string tempDir()
{
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so templ ends
    // up as the real folder name.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/evdb_bench_XXXXXX";
    if (!mkdtemp(&templ[0]))
        std::abort();
    return templ;
}

int sh(const std::string& command)
{
    const int rc = std::system(command.c_str());
    // A command that was killed by a signal, or that could not be started at all, gives -1, so
    // callers only need to compare with 0.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A fresh session database made by the engine, closed again.
std::string freshDb(const std::string& dir)
{
    // The whole db folder goes, not just the database file, so that no journal left beside it can
    // be applied to the new database.
    sh("rm -rf '" + dir + "/db' && mkdir -p '" + dir + "/db'");
    const std::string path = dir + "/db/event-db.sqlite";
    FileEventDB db;
    if (db.initialize(path.c_str()) != 0)
        std::abort();
    return path;
}

// Depth 10: nine folders (three-way fan-out, about five files per leaf) and the file.
std::string recordPath(int i)
{
    std::string p;
    // Five consecutive records share f, and its base-3 digits, lowest first, name the folders. For
    // i = 17, f is 3, which gives /d0_0/d1_1/d2_0 and so on down to /d8_0/f17. Nine digits hold
    // 19683 values while f reaches 19999, so the last 317 values fall into the first folders
    // again.
    int f = i / 5;
    for (int level = 0; level < 9; ++level, f /= 3)
        p += "/d" + std::to_string(level) + "_" + std::to_string(f % 3);
    return p + "/f" + std::to_string(i);
}

DBFileInfo recordOf(int i)
{
    DBFileInfo r;
    r.path = recordPath(i).c_str();
    r.fileType = DBFileInfo::TYPE_FILE;
    // Starts at 1 and rises with i, so each record carries a higher number than any ancestor row
    // has seen, and the ancestors' maxSyncID has to be raised every time.
    r.syncID = r.maxSyncID = uint64_t(i + 1);
    r.fileSize = uint64_t(i) * 7;
    r.fileCheckSum = ("0123456789abcdef0123456789abcdef" + std::to_string(i)).c_str();
    r.fileModTime = r.localFileModTime = 1700000000u + unsigned(i);
    r.macHash = ("mac" + std::to_string(i)).c_str();
    // The shell's SQL writes this mode in decimal, as 420; change both together.
    r.unixMode = r.serverUnixMode = 0644;
    return r;
}

// The statements setEventInfo runs for record i, as literal SQL.
void appendShellRecord(std::string& sql, int i)
{
    const DBFileInfo r = recordOf(i);
    const std::string p = r.path.c_str(), s = std::to_string(r.syncID), t = std::to_string(r.fileModTime);
    // The order must match cols below, value for value, with the path last. Fields that recordOf
    // leaves alone are written as 0 or an empty string.
    const std::string values =
        s + ", " + s + ", 0, " + std::to_string(r.fileSize) + ", '" + r.fileCheckSum.c_str() + "', " + t + ", " + t +
        ", 0, '" + r.macHash.c_str() +
        "', 0, 0, 420, '', '', '', 0, '', '', '', '', 0, 0, 0, 420, '', '', 0, '', '', '', '', 0, '" + p + "'";
    static const char* cols =
        "syncID, maxSyncID, fileType, fileSize, fileCheckSum, fileModTime, localFileModTime, execBit, macHash, "
        "unixUid, unixGid, unixMode, unixHash, aclAttribute, aclHash, sharePrivDisabled, sharePrivDenyList, "
        "sharePrivRoList, sharePrivRwList, sharePrivHash, serverExecBit, serverUnixUid, serverUnixGid, "
        "serverUnixMode, serverAclAttribute, serverAclHash, serverSharePrivDisabled, serverSharePrivDenyList, "
        "serverSharePrivRoList, serverSharePrivRwList, serverSharePrivHash, inode, path";
    // An upsert in two statements. If the insert adds the row, changes() is 1 and the update
    // matches nothing; if the insert is ignored because the row exists, changes() is 0 and the
    // update runs. No other writing statement may come between the two.
    sql += std::string("INSERT OR IGNORE INTO event_table (isExist, ") + cols + ") VALUES (1, " + values + ");\n";
    sql += "UPDATE event_table SET isExist = 1, syncID = " + s + ", maxSyncID = " + s + ", fileType = 0, fileSize = " +
           std::to_string(r.fileSize) + ", fileCheckSum = '" + r.fileCheckSum.c_str() + "', fileModTime = " + t +
           ", localFileModTime = " + t + ", macHash = '" + r.macHash.c_str() +
           "', unixMode = 420, serverUnixMode = 420 WHERE changes() = 0 AND path = '" + p + "';\n";
    sql += "DELETE FROM local_filter_table WHERE path = '" + p + "';\n";
    sql += "DELETE FROM server_filter_table WHERE path = '" + p + "';\n";
    std::string a = p;
    // Walks from the parent up to the root. The root is written in the last pass, because the test
    // sees the path before it is shortened. A record at depth 10 has ten ancestors, so it costs 20
    // statements here plus the 4 above.
    while (a != "/") {
        const size_t slash = a.rfind('/');
        a = slash == 0 ? "/" : a.substr(0, slash);
        sql += "INSERT OR IGNORE INTO event_table (isExist, syncID, maxSyncID, fileType, fileSize, fileCheckSum, "
               "inode, fileModTime, localFileModTime, execBit, serverExecBit, unixMode, serverUnixMode, path) VALUES "
               "(1, 0, " + s + ", 1, 0, '', 0, " + t + ", " + t + ", 1, 1, 1877, 1877, '" + a + "');\n";
        // Same changes() pairing as above, but the value may only grow: when record 17 (syncID 18)
        // arrives, the root stands at 17 and is raised to 18.
        sql += "UPDATE event_table SET maxSyncID = " + s + " WHERE changes() = 0 AND path = '" + a +
               "' AND maxSyncID < " + s + ";\n";
    }
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before a
    // shell command reads it.
    std::ofstream(path, std::ios::binary) << text;
}

void BM_SetEventInfo(benchmark::State& state)
{
    const std::string dir = tempDir();
    for (auto _ : state) {
        // Creating and opening the database is not timed; building each DBFileInfo in the loop
        // below is.
        state.PauseTiming();
        const std::string path = freshDb(dir);
        FileEventDB db;
        db.initialize(path.c_str());
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i)
            if (db.setEventInfo(recordOf(i)) != 0)
                state.SkipWithError("setEventInfo failed");
    }
    // A rate counter is divided by the elapsed time: 100000 records in 2.5 s show as 40000 per
    // second.
    state.counters["records_per_s"] = benchmark::Counter(double(kRecords) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    sh("rm -rf '" + dir + "'");
}
BENCHMARK(BM_SetEventInfo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellSetEventInfo(benchmark::State& state)
{
    const std::string dir = tempDir();
    // The SQL text is the same for each iteration, so it is built once, outside the timed loop.
    // The time measured is the shell's process start, parsing and execution.
    std::string sql = "BEGIN;\n";
    for (int i = 0; i < kRecords; ++i)
        appendShellRecord(sql, i);
    sql += "COMMIT;\n";
    writeText(dir + "/records.sql", sql);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = freshDb(dir);
        state.ResumeTiming();
        if (sh("sqlite3 '" + path + "' < '" + dir + "/records.sql'") != 0)
            state.SkipWithError("sqlite3 failed");
    }
    state.counters["records_per_s"] = benchmark::Counter(double(kRecords) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    sh("rm -rf '" + dir + "'");
}
BENCHMARK(BM_ShellSetEventInfo)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200k rows below /root (200 folders of 999 files), made by the shell.
std::string bigDb(const std::string& dir, bool withTrigger)
{
    const std::string path = freshDb(dir);
    // The recursive part counts i from 0 to 199997, which with / and /root makes exactly 200000
    // rows. Multiples of 1000 become folders and the rest files in them: i = 1000 gives /root/d1
    // and i = 1001 gives /root/d1/f1001.
    std::string sql =
        "BEGIN;"
        "INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, localFileModTime, "
        "fileCheckSum, path) VALUES (1, 1, 0, 0, 0, 0, 0, '', '/'), (1, 1, 0, 0, 0, 0, 0, '', '/root');"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kBigRows - 3) +
        ") INSERT INTO event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, localFileModTime, "
        "fileCheckSum, path, macHash) SELECT CASE WHEN i % 1000 = 0 THEN 1 ELSE 0 END, 1, i, i, i, 1, 1, 'sum' || i, "
        "'/root/d' || (i / 1000) || CASE WHEN i % 1000 = 0 THEN '' ELSE '/f' || i END, 'mac' || i FROM n;" +
        std::string(withTrigger ? "" : "DROP TRIGGER event_table_delete_trigger;") + "COMMIT;";
    writeText(dir + "/big.sql", sql);
    if (sh("sqlite3 '" + path + "' < '" + dir + "/big.sql'") != 0)
        std::abort();
    return path;
}

enum Subtree { kRename, kRemove };

void subtreeBench(benchmark::State& state, Subtree what, bool shell)
{
    const std::string dir = tempDir();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration consumes /root, by moving or deleting it, so the table has to be built
        // anew every time, with the timer paused.
        const std::string path = bigDb(dir, !shell);
        FileEventDB db;
        if (!shell)
            db.initialize(path.c_str());
        state.ResumeTiming();
        int rc;
        if (!shell) {
            rc = what == kRename ? db.renameLocalEventInfo("/root", "/moved", 0, 5) : db.commitRemove("/root");
        } else {
            // SUBSTR keeps what follows the old prefix: /root/d1/f1001 becomes /moved/d1/f1001,
            // and /root itself becomes /moved. The GLOB needs the slash, so a sibling such as
            // /rooted would not match, while its star also crosses slashes and takes in all
            // depths.
            const std::string sql =
                what == kRename
                    ? "BEGIN; UPDATE event_table SET path = '/moved' || SUBSTR(path, LENGTH('/root') + 1) WHERE (path "
                      "= '/root' OR path GLOB '/root/*'); DELETE FROM local_filter_table WHERE (path = '/root' OR "
                      "path GLOB '/root/*'); DELETE FROM server_filter_table WHERE (path = '/root' OR path GLOB "
                      "'/root/*'); DELETE FROM local_filter_table WHERE (path = '/moved' OR path GLOB '/moved/*'); "
                      "DELETE FROM server_filter_table WHERE (path = '/moved' OR path GLOB '/moved/*'); UPDATE "
                      "event_table SET maxSyncID = 5 WHERE path = '/' AND maxSyncID < 5; COMMIT;"
                    : "BEGIN; DELETE FROM event_table WHERE (path = '/root' OR path GLOB '/root/*'); DELETE FROM "
                      "local_filter_table WHERE (path = '/root' OR path GLOB '/root/*'); DELETE FROM "
                      "server_filter_table WHERE (path = '/root' OR path GLOB '/root/*'); COMMIT;";
            // The SQL sits inside double quotes on the command line, so it may use single quotes
            // but no double quotes, dollar signs or backticks.
            rc = sh("sqlite3 '" + path + "' \"" + sql + "\"");
        }
        if (rc != 0)
            state.SkipWithError("subtree operation failed");
        state.PauseTiming();
        // Close the database before the next iteration deletes its folder. In the shell case db
        // was never initialized, and destroy is called on it all the same.
        db.destroy();
        state.ResumeTiming();
    }
    // All rows except / lie in the subtree, hence 199999 records per iteration.
    state.counters["records_per_s"] = benchmark::Counter(double(kBigRows - 1) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    sh("rm -rf '" + dir + "'");
}

void BM_RenameSubtree(benchmark::State& s) { subtreeBench(s, kRename, false); }
void BM_ShellRenameSubtree(benchmark::State& s) { subtreeBench(s, kRename, true); }
void BM_RemoveSubtree(benchmark::State& s) { subtreeBench(s, kRemove, false); }
void BM_ShellRemoveSubtree(benchmark::State& s) { subtreeBench(s, kRemove, true); }
// The iteration count is fixed for these four because every iteration also rebuilds 200k rows; the
// paused timer hides that work from the result but not from the run's length.
BENCHMARK(BM_RenameSubtree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellRenameSubtree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveSubtree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShellRemoveSubtree)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A table of 200k rows whose /root/d7 folder has 10^4 children (made once).
struct ListingDb {
    std::string dir, path;
    ListingDb()
    {
        dir = tempDir();
        path = bigDb(dir, false);  // no trigger: the shell trims the table below
        // Folder d7 already holds 999 files; g0 to g8999 bring it to 9999 direct children.
        sh("sqlite3 '" + path +
           "' \"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 8999) INSERT INTO "
           "event_table (fileType, isExist, syncID, maxSyncID, fileSize, fileModTime, localFileModTime, "
           "fileCheckSum, path) SELECT 0, 1, 1, 1, 1, 1, 1, '', '/root/d7/g' || i FROM n;"
           "DELETE FROM event_table WHERE rowid IN (SELECT rowid FROM event_table WHERE path GLOB '/root/d199/*' "
           "LIMIT 9000);\"");
    }
    ~ListingDb() { sh("rm -rf '" + dir + "'"); }
};
ListingDb& listingDb()
{
    // Built on the first call, so a run that filters out the listings does not pay for it. The
    // destructor removes the folder at program exit. Code that uses this database must not change
    // it, or the later listings would measure something else.
    static ListingDb db;
    return db;
}

void BM_ChildListing(benchmark::State& state)
{
    FileEventDB db;
    // Opened once per call, outside the timed loop, whereas the shell benchmark starts a process
    // and opens the file in each iteration.
    db.initialize(listingDb().path.c_str());
    size_t n = 0;
    for (auto _ : state) {
        // The list is constructed on the pool, so the pool is declared first and is destroyed
        // last. Both are new in each iteration, so that entries do not pile up across listings.
        StringBuffer pool;
        FileList list(pool);
        if (db.getFileListWithoutRecursive(list, "/root/d7") != 0)
            state.SkipWithError("listing failed");
        // The rate below is computed from the last listing's size, not from a fixed number.
        n = size_t(list.GetRoot()->files.size());
    }
    state.counters["entries"] = double(n);
    state.counters["records_per_s"] = benchmark::Counter(double(n) * double(state.iterations()),
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChildListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same folder read into full DBFileInfo records instead of a FileList. It has no shell
// counterpart, so main prints no ratio for it.
void BM_ChildListingRecords(benchmark::State& state)
{
    FileEventDB db;
    db.initialize(listingDb().path.c_str());
    for (auto _ : state) {
        std::vector<DBFileInfo> out;
        if (db.getEventWithoutRecursive({}, "/root/d7", out) != 0)
            state.SkipWithError("listing failed");
        // Keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ChildListingRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellChildListing(benchmark::State& state)
{
    const std::string& path = listingDb().path;
    // The character 0 directly follows the slash in ASCII, so the range from /root/d7 up to
    // /root/d70 holds every path below d7. NOT LIKE then drops deeper levels. The unary plus keeps
    // SQLite from choosing an index on isExist. Output goes to /dev/null, but the shell still
    // formats each row.
    for (auto _ : state)
        sh("sqlite3 '" + path +
           "' \"SELECT fileType, localFileModTime, fileSize, aclHash, path FROM event_table WHERE +isExist = 1 AND "
           "path LIKE '/root/d7/%' AND path NOT LIKE '/root/d7/%/%' AND (path >= '/root/d7' AND "
           "path < '/root/d70');\" > /dev/null");
}
BENCHMARK(BM_ShellChildListing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The first two names in each entry must be spelled like the registered functions, as they are
    // the keys for looking up the times.
    const char* pairs[][3] = {
        {"BM_SetEventInfo", "BM_ShellSetEventInfo", "setEventInfo, 10^5 records at depth 10"},
        {"BM_RenameSubtree", "BM_ShellRenameSubtree", "subtree rename, 200k rows"},
        {"BM_RemoveSubtree", "BM_ShellRemoveSubtree", "subtree removal, 200k rows"},
        {"BM_ChildListing", "BM_ShellChildListing", "child listing of 10^4 in 200k rows"},
    };
    for (const auto& p : pairs) {
        const double ours = reporter.Time(p[0]), shell = reporter.Time(p[1]);
        // Times are the inverse of speeds, so the shell's time goes on top: 2 ms for the engine
        // and 5 ms for the shell print 2.50. A pair without two positive times is left out, which
        // also avoids dividing by zero.
        if (ours > 0 && shell > 0)
            std::printf("%s: ours/shell speed %.2f\n", p[2], shell / ours);
    }
    benchmark::Shutdown();
    return 0;
}
