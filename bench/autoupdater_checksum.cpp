// The downloader's checksum test on a 512 MiB file against `md5sum` on the
// same file in the same run: time (mean of five runs, file in the page cache
// for both) and the growth of the process's peak resident memory. A
// whole-file read into memory, the way a file used to be digested, runs last
// for comparison. The file lives in LOFTRA_BENCH_DIR (default /var/tmp).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "update-downloader.h"

namespace {

const qint64 kFileSize = 512LL * 1048576;

QString g_path;
QString g_md5;
double g_growth_mib = -1;        // peak resident growth of the checksum test
double g_whole_growth_mib = -1;  // the same of the whole-file read

long PeakRssKiB() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the file in 1 MiB pieces (not one buffer of the file's size, which
// would raise the peak before anything is measured).
bool MakeFile() {
    QFile f(g_path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray piece(1048576, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ULL;
    for (qint64 done = 0; done < kFileSize; done += piece.size()) {
        for (int i = 0; i < piece.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(piece.data() + i, &x, 8);
        }
        if (f.write(piece) != piece.size()) return false;
    }
    return true;
}

QString Md5sum() {
    const std::string cmd = "md5sum '" + g_path.toStdString() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    const size_t n = p != nullptr ? fread(buf, 1, 32, p) : 0;
    if (p != nullptr) pclose(p);
    return QString::fromLatin1(buf, static_cast<int>(n));
}

void BM_ChecksumTest(benchmark::State& state) {
    for (auto _ : state) {
        const long before = PeakRssKiB();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = UpdateDownloader::isChecksumMatched(g_path, g_md5);
        const auto end = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("digest differs from md5sum's");
        if (g_growth_mib < 0) g_growth_mib = (PeakRssKiB() - before) / 1024.0;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_rss_growth_MiB"] = g_growth_mib;
}

void BM_Md5sum(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString digest = Md5sum();
        const auto end = std::chrono::steady_clock::now();
        if (digest != g_md5) state.SkipWithError("md5sum failed");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_WholeFileRead(benchmark::State& state) {
    for (auto _ : state) {
        const long before = PeakRssKiB();
        const auto start = std::chrono::steady_clock::now();
        QFile f(g_path);
        if (!f.open(QIODevice::ReadOnly)) state.SkipWithError("cannot open");
        const QByteArray all = f.readAll();
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
        const auto end = std::chrono::steady_clock::now();
        if (digest != g_md5) state.SkipWithError("digest differs");
        if (g_whole_growth_mib < 0) g_whole_growth_mib = (PeakRssKiB() - before) / 1024.0;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["peak_rss_growth_MiB"] = g_whole_growth_mib;
}

}  // namespace

// The checksum test first: the peak it reaches is measured before anything
// else has raised it.
BENCHMARK(BM_ChecksumTest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Md5sum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeFileRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    const char* dir = std::getenv("LOFTRA_BENCH_DIR");
    g_path = QString::fromLocal8Bit(dir != nullptr ? dir : "/var/tmp") + "/loftra-checksum-bench-" +
             QString::number(getpid());
    if (!MakeFile()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(g_path));
        QFile::remove(g_path);
        return 1;
    }
    g_md5 = Md5sum();  // also brings the file into the page cache
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    QFile::remove(g_path);
    const double ours = reporter.Time("BM_ChecksumTest"), theirs = reporter.Time("BM_Md5sum");
    if (ours > 0 && theirs > 0) {
        std::printf("checksum test / md5sum time: %.2f; peak resident growth %.1f MiB (whole-file read %.1f MiB)\n",
                    ours / theirs, g_growth_mib, g_whole_growth_mib);
    }
    return 0;
}
