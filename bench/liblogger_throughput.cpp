// Logger throughput: 8 threads logging at debug level to a file (rotation
// included), reported as lines per second, against the same lines written by
// 8 threads as time stamp + fwrite + fflush under a plain mutex; prints the
// time ratio. Lines dropped by their component's threshold are timed too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "bench_util.h"

namespace {

// Folder of the benchmark now running. The setup callbacks fill it before the threads start and
// the teardown callbacks delete it after they end, so the threads never see it change.
std::string g_dir;

// Names a threshold for bench_debug alone. The silent_debug component of BM_LoggerFilteredOut has
// no entry in the levels file.
void Setup(const benchmark::State&)
{
    const char* tmp_base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/logger_bench.XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    g_dir = mkdtemp(&tmpl[0]);
    // The temporary stream is flushed and closed at the end of this statement, so the levels are
    // on file before Initialize is given their path.
    std::ofstream(g_dir + "/levels") << "bench_debug=7\n";
    Logger::Initialize(Logger::TYPE_FILE, ustring((g_dir + "/bench.log").c_str()),
                       ustring((g_dir + "/levels").c_str()), 50);
}

void Teardown(const benchmark::State&)
{
    Logger::Destroy();
    std::system(("rm -rf '" + g_dir + "'").c_str());
}

void BM_LoggerDebugToFile(benchmark::State& state)
{
    // Each thread runs this function itself and so counts its own messages; the thread index tells
    // equal numbers apart.
    int i = 0;
    for (auto _ : state)
        LF_DEBUG("bench_debug", "thread %d message %d with a path /home/user/Documents/file.txt", state.thread_index(),
                 i++);
    // The library adds up the threads' counts, so the rate covers the lines of all 8 threads.
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time includes waiting for locks and for the file, which CPU time would leave out.
BENCHMARK(BM_LoggerDebugToFile)->Threads(8)->UseRealTime()->Setup(Setup)->Teardown(Teardown);

// The floor: the same line text, one fwrite and fflush per line under a
// mutex, the file restarted past 1 MiB.
std::mutex g_plain_lock;
// Guarded, like the size below, by g_plain_lock while the threads run; setup and teardown use both
// when no benchmark thread is running.
FILE* g_plain_fp = nullptr;
long g_plain_size = 0;

void PlainSetup(const benchmark::State&)
{
    const char* tmp_base = getenv("TMPDIR");
    std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/logger_bench.XXXXXX";
    g_dir = mkdtemp(&tmpl[0]);
    g_plain_fp = std::fopen((g_dir + "/plain.log").c_str(), "a");
    g_plain_size = 0;
}

void PlainTeardown(const benchmark::State&)
{
    if (g_plain_fp)
        std::fclose(g_plain_fp);
    g_plain_fp = nullptr;
    std::system(("rm -rf '" + g_dir + "'").c_str());
}

void BM_PlainLockedWriteToFile(benchmark::State& state)
{
    int i = 0;
    char line[512];
    for (auto _ : state) {
        time_t now = time(nullptr);
        struct tm tm_now;
        localtime_r(&now, &tm_now);
        // The return value leaves out the terminating null, so the message overwrites it: "Jan 05
        // 12:34:56 " gives n = 16, with 496 bytes left.
        size_t n = strftime(line, sizeof(line), "%b %d %H:%M:%S ", &tm_now);
        n += static_cast<size_t>(std::snprintf(line + n, sizeof(line) - n,
                                               "[DEBUG] liblogger_throughput.cpp(%d): thread %d message %d with a "
                                               "path /home/user/Documents/file.txt\n",
                                               __LINE__, state.thread_index(), i++));
        // Taken after the formatting, so threads wait for each other only over the write, the
        // flush and the size count.
        std::lock_guard<std::mutex> guard(g_plain_lock);
        std::fwrite(line, 1, n, g_plain_fp);
        std::fflush(g_plain_fp);
        g_plain_size += static_cast<long>(n);
        if (g_plain_size > Logger::kRotateSize) {
            // A null name reopens the same file, and mode "w" empties it, so the count restarts at
            // 0 with it.
            g_plain_fp = std::freopen(nullptr, "w", g_plain_fp);
            g_plain_size = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLockedWriteToFile)->Threads(8)->UseRealTime()->Setup(PlainSetup)->Teardown(PlainTeardown);

void BM_LoggerFilteredOut(benchmark::State& state)
{
    for (auto _ : state)
        LF_DEBUG("silent_debug", "not written %d", 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerFilteredOut)->Threads(8)->UseRealTime()->Setup(Setup)->Teardown(Teardown);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double l = reporter.Time("BM_LoggerDebugToFile"), p = reporter.Time("BM_PlainLockedWriteToFile");
    // Above 1 the logger is the slower side: 2.00 means twice the time per line.
    if (l > 0 && p > 0)
        std::printf("ratio Logger/plain locked fwrite, 8 threads at debug level to a file: %.2f\n", l / p);
    benchmark::Shutdown();
    return 0;
}
