// Appending 10^5 single bytes to a ustring against std::string; prints the
// time ratio ustring / std::string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ustring.h"
#include "bench_util.h"

namespace {

// Two benchmarks run the same append loop on different string types, and main finds their times by
// the names under which they were registered, so a renamed function needs its lookup changed too.
// Each iteration starts from an empty string, so the growth of the buffer is timed with the
// appends.
const int kBytes = 100000;

void BM_UstringAppendByte(benchmark::State& state)
{
    for (auto _ : state) {
        ustring s;
        // The mask cycles through 'a' to 'p': i = 17 gives 1, so 'b'.
        for (int i = 0; i < kBytes; ++i)
            s += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_UstringAppendByte);

void BM_StdStringAppendByte(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kBytes; ++i)
            s += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StdStringAppendByte);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double u = reporter.Time("BM_UstringAppendByte"), s = reporter.Time("BM_StdStringAppendByte");
    if (u > 0 && s > 0)
        std::printf("ratio ustring/std::string append of %d single bytes: %.2f\n", kBytes, u / s);
    benchmark::Shutdown();
    return 0;
}
