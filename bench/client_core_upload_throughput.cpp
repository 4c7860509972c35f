// Upload of a big new file by the upload handler, in this process, to the
// test storage server over TLS on loopback: the whole job (MD4, signature,
// token, dry run and the resumable transfer), its wall-clock throughput and
// the engine's CPU time per GiB (getrusage of this process; the server is a
// child process and not counted). The server keeps the file, so each
// iteration is checked by size.
//
// Size: LOFTRA_BENCH_MIB (default 1024). Files live in one folder under
// TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace {

std::string SourceDir()
{
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/bench/"));
}

}  // namespace

#define LOFTRA_SOURCE_DIR SourceDir()
#include "support/core_test_support.cpp"
#include "support/server_link_support.cpp"
#include "support/upload_session.h"

namespace {

double CpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void WriteRandom(const std::string& path, size_t n)
{
    std::mt19937_64 gen(7);
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t done = 0; done < n; done += block.size()) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            const uint64_t v = gen();
            memcpy(&block[i], &v, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), n - done)));
    }
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void BM_UploadOverTls(benchmark::State& state)
{
    const char* mib = std::getenv("LOFTRA_BENCH_MIB");
    const size_t size = static_cast<size_t>(mib ? std::atol(mib) : 1024) << 20;
    uploadtest::UploadSession session;
    if (!session.Prepare() || !session.Start()) {
        state.SkipWithError("the storage server did not start");
        return;
    }
    WriteRandom(session.local_ + "/big.bin", size);
    double cpu = 0;
    int round = 0;
    for (auto _ : state) {
        // A new path each time: an unchanged file would not be sent again.
        const std::string path = "/big" + std::to_string(round++) + ".bin";
        if (rename((session.local_ + (round == 1 ? "/big.bin" : "/big" + std::to_string(round - 2) + ".bin")).c_str(),
                   (session.local_ + path).c_str()) != 0) {
            state.SkipWithError("rename failed");
            break;
        }
        const double before = CpuSeconds();
        const int result = session.Upload(path);
        cpu += CpuSeconds() - before;
        state.PauseTiming();
        const bool whole = result == 0 && FileSize(session.store_ + path) == static_cast<long long>(size);
        // The server's copy is not needed again; it only takes disk.
        unlink((session.store_ + path).c_str());
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError(("upload failed: " + std::to_string(result)).c_str());
            break;
        }
    }
    const double gib = static_cast<double>(size) / (1 << 30);
    state.counters["MBps"] =
        benchmark::Counter(static_cast<double>(size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_s_per_GiB"] = round > 0 ? cpu / round / gib : 0;
    session.Finish();
}

BENCHMARK(BM_UploadOverTls)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
