// Logger throughput: 8 threads logging at debug level to a file (rotation
// included), reported as lines per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"

namespace {

std::string g_dir;

void Setup(const benchmark::State&)
{
    char tmpl[] = "/tmp/logger_bench.XXXXXX";
    g_dir = mkdtemp(tmpl);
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
    int i = 0;
    for (auto _ : state)
        LF_DEBUG("bench_debug", "thread %d message %d with a path /home/user/Documents/file.txt", state.thread_index(),
                 i++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerDebugToFile)->Threads(8)->UseRealTime()->Setup(Setup)->Teardown(Teardown);

void BM_LoggerFilteredOut(benchmark::State& state)
{
    for (auto _ : state)
        LF_DEBUG("silent_debug", "not written %d", 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerFilteredOut)->Threads(8)->UseRealTime()->Setup(Setup)->Teardown(Teardown);

}  // namespace

BENCHMARK_MAIN();
