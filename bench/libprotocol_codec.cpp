// Stream encoding throughput: encode and decode a message of 10^5 small map
// members and one holding a single 64 MiB buffer, over memory, against a
// plain memcpy of the same bytes as the ceiling. Prints values/s, MB/s and
// the ratio of each coding step to memcpy.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PStream.h"
#include "bench_util.h"

namespace {

const int kMembers = 100000;
const uint32_t kBufferBytes = 64u * 1024 * 1024;

// Built on the first call and never deleted, so the address stays the same for the whole run;
// Encoded relies on that.
const PObject& SmallMembers()
{
    static PObject* value = [] {
        PObject* v = new PObject();
        char key[16];
        // The multiplier scatters the values below 100000 yet gives the same ones in every run: i
        // = 1 gives 35761, i = 2 gives 71522. The largest product is about 2.7e14, well within 64
        // bits.
        for (int i = 0; i < kMembers; ++i) {
            // Seven characters and the null fit the 16 bytes. The zero padding makes text order
            // match numeric order, from k000000 to k099999.
            std::snprintf(key, sizeof(key), "k%06d", i);
            (*v)[ustring(key)] = static_cast<unsigned long long>(i) * 2654435761ULL % 100000;
        }
        return v;
    }();
    return *value;
}

// Like SmallMembers, one object kept for the whole run at a fixed address.
const PObject& BigBuffer()
{
    static PObject* value = [] {
        PObject* v = new PObject();
        std::vector<char> bytes(kBufferBytes);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Only the low byte is kept, so i = 2 gives 262 - 256 = 6. As 131 is odd, each run of
            // 256 bytes holds every byte value once.
            bytes[i] = static_cast<char>(i * 131);
        }
        v->asBuffer().assign(bytes.data(), kBufferBytes);
        return v;
    }();
    return *value;
}

// Keyed by the object's address, not its content: a value must outlive the cache's use and stay
// unchanged after its first call. The returned reference stays valid when other values are added,
// since a std::map does not move its entries.
const std::string& Encoded(const PObject& value)
{
    static std::map<const PObject*, std::string> cache;
    std::string& bytes = cache[&value];
    // An empty string marks a value not yet encoded, as cache[&value] has just created it.
    if (bytes.empty()) {
        PStream stream;
        stream.Encode(value, bytes);
    }
    return bytes;
}

// Call it after the timed loop, when iterations() is the full count. Both arguments are amounts
// for one iteration.
void Count(benchmark::State& state, size_t values, size_t bytes)
{
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void Encode(benchmark::State& state, const PObject& value, size_t values)
{
    // The first call encodes the whole value, so it is made before the timed loop; the reserve
    // below likewise keeps the growth of the output out of the timing.
    const size_t size = Encoded(value).size();
    std::string out;
    out.reserve(size);
    for (auto _ : state) {
        // Drops the last iteration's bytes but keeps the reserved block.
        out.clear();
        PStream stream;
        if (stream.Encode(value, out) != 0) {
            state.SkipWithError("encode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, values, size);
}

void Decode(benchmark::State& state, const PObject& value, size_t values)
{
    const std::string& bytes = Encoded(value);
    for (auto _ : state) {
        // Declared inside the loop, so building and destroying the decoded value are both part of
        // the time.
        PObject target;
        PStream stream;
        if (stream.Decode(bytes.data(), bytes.size(), target) != 0) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(&target);
    }
    Count(state, values, bytes.size());
}

void Memcpy(benchmark::State& state, const PObject& value, size_t values)
{
    const std::string& bytes = Encoded(value);
    // Allocated and zeroed before the loop, so its pages are already in place and only the copy is
    // timed.
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat memory as observed here, so it can't drop the copy as unused.
        benchmark::ClobberMemory();
    }
    Count(state, values, bytes.size());
}

// The ceiling for decoding into new memory: the copy into a fresh block,
// whose pages the system must first provide.
void MemcpyFresh(benchmark::State& state, const PObject& value, size_t values)
{
    const std::string& bytes = Encoded(value);
    for (auto _ : state) {
        // Allocating and freeing inside the loop charges each iteration for its block; Memcpy
        // reuses one block and pays for it before timing starts.
        char* copy = static_cast<char*>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        std::free(copy);
    }
    Count(state, values, bytes.size());
}

// The part of the name after the verb must match the strings in main, which joins the two to look
// up the times.
void BM_EncodeSmallMembers(benchmark::State& s) { Encode(s, SmallMembers(), kMembers); }
void BM_DecodeSmallMembers(benchmark::State& s) { Decode(s, SmallMembers(), kMembers); }
void BM_MemcpySmallMembers(benchmark::State& s) { Memcpy(s, SmallMembers(), kMembers); }
void BM_EncodeBuffer64M(benchmark::State& s) { Encode(s, BigBuffer(), 1); }
void BM_DecodeBuffer64M(benchmark::State& s) { Decode(s, BigBuffer(), 1); }
void BM_MemcpyBuffer64M(benchmark::State& s) { Memcpy(s, BigBuffer(), 1); }
void BM_MemcpyFreshBuffer64M(benchmark::State& s) { MemcpyFresh(s, BigBuffer(), 1); }

BENCHMARK(BM_EncodeSmallMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmallMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySmallMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBuffer64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBuffer64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBuffer64M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFreshBuffer64M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* what : {"SmallMembers", "Buffer64M"}) {
        // Both coding steps are divided by the same copy time: 30 ms to decode against 10 ms to
        // copy prints 3.0.
        double copy = reporter.Time(std::string("BM_Memcpy") + what);
        if (copy > 0) {
            std::printf("%s: encode / memcpy = %.1f, decode / memcpy = %.1f\n", what,
                        reporter.Time(std::string("BM_Encode") + what) / copy,
                        reporter.Time(std::string("BM_Decode") + what) / copy);
        }
        // Only the buffer has a BM_MemcpyFresh benchmark, so the check below keeps this line from
        // being printed for the small members.
        double fresh = reporter.Time(std::string("BM_MemcpyFresh") + what);
        if (fresh > 0) {
            std::printf("%s: decode / memcpy into a fresh block = %.1f\n", what,
                        reporter.Time(std::string("BM_Decode") + what) / fresh);
        }
    }
    benchmark::Shutdown();
    return 0;
}
