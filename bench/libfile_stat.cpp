// FSStat over a 100 000-entry tree against `find -printf '%s %T@\n'` over the
// same tree. Both walk the tree and examine every entry; the ratio of their
// times is printed at the end (FSStat also resolves the stored spelling and
// normalises every path, which find does not).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "FileLib.h"
#include "Logger.h"

namespace {

const int kDirs = 100;
const int kFilesPerDir = 999;  // 100 folders + 99 900 files = 100 000 entries

std::string g_root;

// Builds the tree once, outside the timed loops. mkdtemp fills in the X characters in place, so
// the root is taken from templ only afterwards.
void MakeTree() {
    const char* tmp_base = getenv("TMPDIR");
    std::string templ = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/loftra-bench-stat-XXXXXX";
    if (!mkdtemp(&templ[0])) abort();
    g_root = templ;
    for (int d = 0; d < kDirs; ++d) {
        std::string dir = g_root + "/dir" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int f = 0; f < kFilesPerDir; ++f) {
            std::string p = dir + "/file-" + std::to_string(f) + ".dat";
            int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) abort();
            // Files 0, 7, 14 and so on up to 994 get seven bytes, 143 per folder; the rest stay
            // empty.
            if (f % 7 == 0 && write(fd, "content", 7) != 7) abort();
            close(fd);
        }
    }
}

// Recurses depth first, holding one directory handle open per level. The sum of sizes and times
// gives the caller a result that depends on every stat, and a folder that cannot be opened adds 0.
uint64_t WalkWithFSStat(const ustring& dir) {
    uint64_t total = 0;
    DIR_HANDLE h;
    if (FSOpenDir(dir, 0, h) != 0) return 0;
    DIR_ENTRY e;
    while (FSReadDir(h, e) == 1) {
        // Following these two would recurse into the same folder again or climb out of the tree.
        if (e.name == "." || e.name == "..") continue;
        ustring path = dir + "/" + e.name;
        _FILE_INFO_tag info;
        FSStat(path, info, true);
        total += info.size + static_cast<uint64_t>(info.mtime);
        if (info.type == FS_TYPE_DIR) total += WalkWithFSStat(path);
    }
    FSCloseDir(h);
    return total;
}

void BM_FSStatTree(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(WalkWithFSStat(g_root.c_str()));
    // 100 * (999 + 1) = 100000 items per pass: each folder counts itself and its files, while the
    // root is left out.
    state.SetItemsProcessed(state.iterations() * kDirs * (kFilesPerDir + 1));
}
BENCHMARK(BM_FSStatTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_FindPrintf(benchmark::State& state) {
    // The doubled backslash leaves \n for find itself to expand; the single quotes keep the shell
    // from touching it.
    std::string cmd = "find '" + g_root + "' -printf '%s %T@\\n' > /dev/null";
    for (auto _ : state)
        if (system(cmd.c_str()) != 0) state.SkipWithError("find failed");
    state.SetItemsProcessed(state.iterations() * kDirs * (kFilesPerDir + 1));
}
// Real time is needed because find runs in a child process, whose processor time is not charged to
// this thread.
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Keeps each benchmark's real time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The accumulated time covers all iterations of a run, so 3.2 s over 8 iterations is stored as
    // 0.4 s. Aggregate rows are skipped, and the base class still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeTree();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0, theirs = 0;
    for (const auto& t : reporter.times) {
        // Compared by prefix, because the reported name also carries suffixes for options such as
        // the minimum time.
        if (t.first.rfind("BM_FSStatTree", 0) == 0) ours = t.second;
        if (t.first.rfind("BM_FindPrintf", 0) == 0) theirs = t.second;
    }
    // Either value stays 0 when its benchmark was filtered out or gave no timing, and then no
    // ratio is printed.
    if (ours > 0 && theirs > 0)
        printf("FSStat tree walk / find -printf: %.2f (%.1f ms vs %.1f ms per 100000 entries)\n", ours / theirs,
               ours * 1e3, theirs * 1e3);
    std::string cleanup = "rm -rf '" + g_root + "'";
    if (system(cleanup.c_str()) != 0) return 1;
    benchmark::Shutdown();
    return 0;
}
