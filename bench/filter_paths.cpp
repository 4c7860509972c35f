// Path tests against a filter of 200 rules: tests per second and heap
// allocations per test (the tests must not allocate).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "lf_filter.h"

namespace {
// Two benchmarks run the same 60 paths in rotation through one filter, once with 0 and once with 1
// as the second argument of filter_test_path. The replaced global operator new bumps this counter,
// and each benchmark takes the difference between a reading just before its loop and one just
// after. Building the filter and the paths therefore has to come before the first reading, and
// publishing the results after the second.
std::atomic<unsigned long long> g_allocations(0);
}

// Replacing the global allocator: gcc cannot see that these free() calls pair
// with the malloc() in our own operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Counts the request before trying it, so a failed one counts too. Memory taken by calling malloc
// directly goes past the counter. A size of 0 becomes 1 because malloc(0) may return null, which
// would be taken here for exhausted memory.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Aborts on a failed insert, so no figure is ever reported for a filter with fewer rules than
// intended.
void Add(value_type_string_set* set, const std::string& text) {
    if (vt_string_set_insert(set, text.c_str()) != 0) std::abort();
}

// 200 rules spread over every rule kind, the way a busy system filter plus a
// few selective-sync rules look.
void Build(Filter* f) {
    filter_init(f);
    f->version.major = 1;
    f->version.minor = 1;
    vt_string_assign(&f->common.black_char, "\\:*?\"<>|");
    vt_string_assign(&f->directory.black_char, "\x01\x02");
    f->common.max_length = 255;
    f->common.max_path = 4096;
    // The ULL suffix matters: shifting a 32-bit int by 40 would be undefined.
    f->file.max_size = 1ULL << 40;
    // Starts at 5 for the two character sets and three limits assigned above, which count as
    // rules.
    int rules = 5;
    for (int i = 0; i < 30; ++i, ++rules) Add(&f->common.black_name, "name-" + std::to_string(i));
    for (int i = 0; i < 15; ++i, ++rules) Add(&f->common.black_prefix, "~pre" + std::to_string(i));
    for (int i = 0; i < 15; ++i, ++rules) Add(&f->common.black_suffix, ".suf" + std::to_string(i));
    for (int i = 0; i < 15; ++i, ++rules) Add(&f->common.black_dir_prefix, "/Excluded/Folder" + std::to_string(i));
    for (int i = 0; i < 30; ++i, ++rules) Add(&f->file.black_ext, "x" + std::to_string(i));
    for (int i = 0; i < 20; ++i, ++rules) Add(&f->file.black_name, "File-" + std::to_string(i) + ".db");
    for (int i = 0; i < 15; ++i, ++rules) Add(&f->file.black_glob, "*cache" + std::to_string(i) + "*.tmp");
    for (int i = 0; i < 10; ++i, ++rules) Add(&f->file.black_prefix, "._p" + std::to_string(i));
    for (int i = 0; i < 10; ++i, ++rules) Add(&f->file.black_suffix, "~" + std::to_string(i));
    for (int i = 0; i < 20; ++i, ++rules) Add(&f->directory.black_name, ".dir" + std::to_string(i));
    for (int i = 0; i < 5; ++i, ++rules) Add(&f->directory.black_prefix, ".hidden" + std::to_string(i));
    // Fills up to the total: 5 + 185 from the loops above gives 190, so ten suffixes are added,
    // .bundle190 to .bundle199. Changing a count above shifts this number, as long as the sum
    // stays within 200.
    for (; rules < 200; ++rules) Add(&f->directory.black_suffix, ".bundle" + std::to_string(rules));
}

std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    // Some folders and names echo rules from Build, such as /Excluded/Folder3, .dir4, File-3.db
    // and .x12; others, like notes.txt, resemble none. Rename them together with the rules.
    const char* folders[] = {"/Documents/Projects/2026/report", "/Photos/Holidays/Beach", "/Music/Artist/Album",
                             "/Excluded/Folder3/sub", "/src/app/.dir4/objects", "/Downloads"};
    const char* names[] = {"summary-final-v2.docx", "IMG_0042.JPG", "track01.mp3", "notes.txt", "File-3.db",
                           "build.x12", "web.cache7.data.tmp", "._p1resource", "Makefile", "archive.tar.gz"};
    for (const char* folder : folders) {
        for (const char* name : names) paths.push_back(std::string(folder) + "/" + name);
    }
    return paths;
}

void BM_FilterTestPath(benchmark::State& state) {
    Filter f;
    Build(&f);
    std::vector<std::string> paths = Paths();
    size_t next = 0;
    long excluded = 0;
    unsigned long long before = g_allocations.load();
    for (auto _ : state) {
        const std::string& path = paths[next];
        // Wraps by comparison, index 59 going back to 0, which spares the timed loop a division.
        next = next + 1 == paths.size() ? 0 : next + 1;
        int rc = filter_test_path(&f, 0, path.c_str());
        // Any nonzero result counts as excluded.
        excluded += rc != 0;
        benchmark::DoNotOptimize(rc);
    }
    // Read before the counters are filled in, since adding entries to that map allocates.
    unsigned long long allocations = g_allocations.load() - before;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["tests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/test"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["excluded%"] = 100.0 * static_cast<double>(excluded) / static_cast<double>(state.iterations());
    filter_destroy(&f);
}
// A million tests make 16,666 full rounds of the 60 paths plus 40 more, so the first four folders
// weigh very slightly more in the excluded share.
BENCHMARK(BM_FilterTestPath)->Iterations(1000000)->Unit(benchmark::kMillisecond);

void BM_FilterTestFolder(benchmark::State& state) {
    Filter f;
    Build(&f);
    std::vector<std::string> paths = Paths();
    size_t next = 0;
    unsigned long long before = g_allocations.load();
    for (auto _ : state) {
        const std::string& path = paths[next];
        next = next + 1 == paths.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(filter_test_path(&f, 1, path.c_str()));
    }
    unsigned long long allocations = g_allocations.load() - before;
    state.counters["tests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/test"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    filter_destroy(&f);
}
BENCHMARK(BM_FilterTestFolder)->Iterations(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
