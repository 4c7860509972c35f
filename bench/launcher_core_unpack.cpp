// The launcher's unpacking of a 100 MB .tar.xz package (a bundle's mix: two
// dozen large programs that xz halves, and two thousand small files) against
// `bsdtar -xf` of the same file in the same run, each into a fresh folder.
// The extractor reads the package twice (a counting pass, then the
// unpacking); the counting pass is timed on its own for its share. The
// package lives in LOFTRA_BENCH_DIR (default /var/tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extractor.h"
#include "str-table.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLargeFiles = 24;
constexpr size_t kLargeSize = 8 * 1048576;
constexpr int kSmallFiles = 2000;
constexpr size_t kSmallSize = 2500;

std::string g_dir;
std::string g_package;
int g_entries = 0;

bool WriteFile(const fs::path& path, size_t size, uint64_t& x, bool random) {
    fs::create_directories(path.parent_path());
    std::vector<char> bytes(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word;
        if (random) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x & 0x0F0F0F0F0F0F0F0FULL;  // four bits a byte: xz has work to do
        } else {
            word = (i / 64) % 97 + x;
        }
        std::memcpy(bytes.data() + i, &word, 8);
    }
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool MakePackage() {
    const fs::path src = fs::path(g_dir) / "src";
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < kLargeFiles; ++i) {
        if (!WriteFile(src / "Contents" / "MacOS" / ("program" + std::to_string(i)), kLargeSize, x, true))
            return false;
    }
    for (int i = 0; i < kSmallFiles; ++i) {
        uint64_t y = static_cast<uint64_t>(i);
        const fs::path p = src / "Contents" / "Resources" / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i));
        if (!WriteFile(p, kSmallSize, y, false)) return false;
    }
    const std::string cmd = "bsdtar -cJf '" + g_package + "' --options xz:compression-level=1 -C '" + src.string() +
                            "' Contents";
    if (std::system(cmd.c_str()) != 0) return false;
    fs::remove_all(src);
    return true;
}

std::string FreshFolder() {
    const std::string dest = g_dir + "/dest";
    fs::remove_all(dest);
    fs::create_directories(dest);
    return dest;
}

// Seconds `run` takes on a fresh destination folder; -1 when it failed.
template <typename F>
double Seconds(F run) {
    const std::string dest = FreshFolder();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(dest);
    const auto end = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

bool Extract(const std::string& dest) {
    Extractor e;
    e.archive_file = ustring(g_package.c_str());
    e.dest_folder = ustring(dest.c_str());
    return e.Extract() == 0;
}

bool CountingPass(const std::string& dest) {
    Extractor e;
    e.archive_file = ustring(g_package.c_str());
    e.dest_folder = ustring(dest.c_str());
    return e.Count() == g_entries;
}

bool Bsdtar(const std::string& dest) {
    const std::string cmd = "bsdtar -xf '" + g_package + "' -C '" + dest + "'";
    return std::system(cmd.c_str()) == 0;
}

double g_extract = 0, g_count = 0, g_bsdtar = 0;

// The three in turn in every iteration, so that a machine whose load
// changes during the run weighs on each alike. The benchmark's time is the
// extractor's; the others are counters (milliseconds, mean per iteration).
void BM_ExtractorAgainstBsdtar(benchmark::State& state) {
    for (auto _ : state) {
        const double theirs = Seconds(Bsdtar);
        const double ours = Seconds(Extract);
        const double count = Seconds(CountingPass);
        if (theirs < 0 || ours < 0 || count < 0) state.SkipWithError("failed");
        g_bsdtar += theirs;
        g_extract += ours;
        g_count += count;
        state.SetIterationTime(ours);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bsdtar_ms"] = 1000 * g_bsdtar / n;
    state.counters["counting_pass_ms"] = 1000 * g_count / n;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(g_package)));
}

}  // namespace

BENCHMARK(BM_ExtractorAgainstBsdtar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    const char* base = std::getenv("LOFTRA_BENCH_DIR");
    g_dir = std::string(base != nullptr ? base : "/var/tmp") + "/loftra-unpack-bench-" + std::to_string(getpid());
    g_package = g_dir + "/loftra.lpk";
    fs::create_directories(g_dir);
    StrTable::InitStrTable();
    if (!MakePackage()) {
        std::fprintf(stderr, "cannot make the package in %s\n", g_dir.c_str());
        fs::remove_all(g_dir);
        return 1;
    }
    {
        Extractor e;
        e.archive_file = ustring(g_package.c_str());
        e.dest_folder = ustring(g_dir.c_str());
        g_entries = e.Count();  // also brings the package into the page cache
    }
    std::printf("package: %.1f MB, %d entries\n", fs::file_size(g_package) / 1e6, g_entries);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_dir);
    if (g_extract > 0 && g_bsdtar > 0) {
        std::printf("extractor / bsdtar -xf time: %.2f (goal 2.2); counting pass %.0f %% of the extractor's time\n",
                    g_extract / g_bsdtar, 100 * g_count / g_extract);
    }
    return 0;
}
