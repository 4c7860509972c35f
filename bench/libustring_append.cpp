// Appending 10^5 single bytes to a ustring against std::string; prints the
// time ratio ustring / std::string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "ustring.h"

namespace {

const int kBytes = 100000;

void BM_UstringAppendByte(benchmark::State& state)
{
    for (auto _ : state) {
        ustring s;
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // A single run, or the median when repetitions are asked for.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const
    {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double u = reporter.Time("BM_UstringAppendByte"), s = reporter.Time("BM_StdStringAppendByte");
    if (u > 0 && s > 0)
        std::printf("ratio ustring/std::string append of %d single bytes: %.2f\n", kBytes, u / s);
    benchmark::Shutdown();
    return 0;
}
