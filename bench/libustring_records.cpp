// Making, moving and destroying records of ten string members, most of them
// empty, as the event records of the engine are: ustring against std::string.
// Prints the time ratio ustring / std::string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.h"
#include "ustring.h"

namespace {

const int kRecords = 10000;

template <typename S>
struct Record {
    S path, new_path, link, owner, group, acl, hash, mac, share, extra;
};

// The vectors are reused, so that what is measured is the strings' own
// work, not first touches of fresh pages.
template <typename S>
void Churn(benchmark::State& state)
{
    std::vector<Record<S>> records;
    std::vector<Record<S>> moved;
    records.reserve(kRecords);
    moved.reserve(kRecords);
    for (auto _ : state) {
        records.clear();
        moved.clear();
        for (int i = 0; i < kRecords; ++i) {
            Record<S> r;
            r.path = "/photos/2026/IMG_0001.JPG";
            records.push_back(std::move(r));
        }
        for (Record<S>& r : records)
            moved.push_back(std::move(r));
        benchmark::DoNotOptimize(moved.data());
    }
}

void BM_UstringRecords(benchmark::State& state) { Churn<ustring>(state); }
BENCHMARK(BM_UstringRecords);

void BM_StdStringRecords(benchmark::State& state) { Churn<std::string>(state); }
BENCHMARK(BM_StdStringRecords);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double u = reporter.Time("BM_UstringRecords"), s = reporter.Time("BM_StdStringRecords");
    if (u > 0 && s > 0)
        std::printf("ratio ustring/std::string for %d records of ten strings, made and moved: %.2f\n", kRecords,
                    u / s);
    benchmark::Shutdown();
    return 0;
}
