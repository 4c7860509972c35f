// Upload preparation of a big edited file (one read for MD4, the new
// signature and the delta against the recorded signature, through the
// upload request builder) against rdiff signature + rdiff delta + openssl
// dgst -md4 of the same file in the same run; of a new file (MD4, signature
// and the copy it is sent from) against rdiff signature + openssl + cp;
// and the weak check: 10^4
// unchanged files re-queued, with the bytes this process read meanwhile
// (/proc/self/io rchar) as a counter.
//
// Size: LOFTRA_BENCH_MIB (default 1024). Files live in one folder under
// TMPDIR (or /tmp), removed at the end.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "DBFileInfo.h"
#include "FileLib.h"
#include "RsFileReader.h"
#include "TempFile.h"
#include "bench_util.h"
#include "handlers/UploadRequest.h"
#include "pobject-helper.h"

namespace {

class Scratch {
public:
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/upload_bench_XXXXXX";
        if (mkdtemp(&t[0]))
            dir_ = t;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string p(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

Scratch* g_scratch = nullptr;
size_t g_size = 0;
DBFileInfo g_record;
std::string g_block;

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

unsigned long long ReadBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

void WriteRandom(const std::string& path, size_t n, uint32_t seed, size_t editAt)
{
    std::mt19937_64 gen(seed);
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t done = 0; done < n; done += block.size()) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            const uint64_t v = gen();
            memcpy(&block[i], &v, 8);
        }
        if (editAt >= done && editAt < done + block.size())
            memcpy(&block[editAt - done], "an edit", 7);
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), n - done)));
    }
}

void SetUp()
{
    if (g_scratch)
        return;
    g_scratch = new Scratch();
    const char* mib = std::getenv("LOFTRA_BENCH_MIB");
    g_size = static_cast<size_t>(mib ? std::atol(mib) : 1024) << 20;
    mkdir(g_scratch->p("work").c_str(), 0700);
    mkdir(g_scratch->p("sign").c_str(), 0700);
    WriteRandom(g_scratch->p("old"), g_size, 1, g_size + 1);
    WriteRandom(g_scratch->p("new"), g_size, 1, g_size / 2);
    // The recorded signature is the one the engine kept of the old version:
    // its block length for that size, which rdiff's own signature below
    // also uses, so both sides write the same file.
    g_block = std::to_string(FileReader::getSuggestedBlockSize(g_size));
    Run("rdiff -H md4 -R rollsum -S 8 -b " + g_block + " signature " + g_scratch->p("old") + " " +
        g_scratch->p("old.sig"));
    g_record.syncID = 5;
    g_record.fileType = DBFileInfo::TYPE_FILE;
    g_record.fileSize = g_size;
    g_record.fileCheckSum = "not the new one";
    g_record.signaturePath = g_scratch->p("old.sig");
}

// The engine's preparation of the new version against `record`, which
// must come out as a delta or not as `delta` says.
void PrepareNew(benchmark::State& state, const DBFileInfo& record, bool delta)
{
    SetUp();
    UploadJob job;
    job.full_path = job.real_full_path = g_scratch->p("new");
    job.relative_path = "/new";
    job.local_watch = g_scratch->p("");
    job.remote_watch = "/";
    job.working_dir = g_scratch->p("work");
    for (auto _ : state) {
        TempFile signature{ustring(g_scratch->p("sign"))};
        PObject request;
        const File file(job.full_path, true);
        if (UploadRequest::PrepareUploadRequest(job, true, file, record, request, signature) != 0 ||
            request["file"]["is_delta"].asBool() != delta)
            state.SkipWithError("preparation failed");
        PObjectHelper::ClearPObject(request, job.working_dir);
    }
    state.counters["MBps"] =
        benchmark::Counter(static_cast<double>(g_size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EnginePrepare(benchmark::State& state)
{
    PrepareNew(state, g_record, true);
}

// A new file: no record, so it goes whole, from a copy made in the working
// folder by the same read that hashes it and writes its signature.
void BM_EnginePrepareWhole(benchmark::State& state)
{
    PrepareNew(state, DBFileInfo(), false);
}

// The same work by the peers: rdiff's signature, openssl's MD4 and a copy.
void BM_RdiffOpensslAndCp(benchmark::State& state)
{
    SetUp();
    const std::string n = g_scratch->p("new");
    for (auto _ : state) {
        if (Run("rdiff -f -H md4 -R rollsum -S 8 -b " + g_block + " signature " + n + " " + g_scratch->p("r.sig") +
                " && openssl dgst -provider legacy -provider default -md4 " + n + " > /dev/null && cp " + n + " " +
                g_scratch->p("r.copy")) != 0)
            state.SkipWithError("rdiff, openssl or cp failed");
    }
    state.counters["MBps"] =
        benchmark::Counter(static_cast<double>(g_size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RdiffAndOpenssl(benchmark::State& state)
{
    SetUp();
    const std::string n = g_scratch->p("new");
    for (auto _ : state) {
        if (Run("rdiff -f -H md4 -R rollsum -S 8 -b " + g_block + " signature " + n + " " + g_scratch->p("r.sig") +
                " && rdiff -f delta " + g_scratch->p("old.sig") + " " + n + " " + g_scratch->p("r.delta") +
                " && openssl dgst -provider legacy -provider default -md4 " + n + " > /dev/null") != 0)
            state.SkipWithError("rdiff or openssl failed");
    }
    state.counters["MBps"] =
        benchmark::Counter(static_cast<double>(g_size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_UnchangedFilesRequeued(benchmark::State& state)
{
    SetUp();
    const int kFiles = 10000;
    const std::string folder = g_scratch->p("many");
    mkdir(folder.c_str(), 0700);
    std::vector<DBFileInfo> records(kFiles);
    const std::string content(8192, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = folder + "/f" + std::to_string(i);
        std::ofstream(path, std::ios::binary) << content;
        struct stat st;
        stat(path.c_str(), &st);
        DBFileInfo& r = records[i];
        r.syncID = 1 + i;
        r.fileType = DBFileInfo::TYPE_FILE;
        r.fileSize = content.size();
        r.fileCheckSum = "0123456789abcdef0123456789abcdef";
        r.fileModTime = r.localFileModTime = static_cast<uint32_t>(st.st_mtime);
    }
    UploadJob job;
    job.local_watch = folder;
    job.remote_watch = "/";
    job.working_dir = g_scratch->p("work");
    unsigned long long read = 0;
    for (auto _ : state) {
        const unsigned long long before = ReadBytes();
        for (int i = 0; i < kFiles; ++i) {
            job.relative_path = "/f" + std::to_string(i);
            job.full_path = job.real_full_path = folder + job.relative_path.c_str();
            TempFile signature{ustring(g_scratch->p("sign"))};
            PObject request;
            const File file(job.full_path, true);
            UploadRequest::PrepareUploadRequest(job, false, file, records[i], request, signature);
            if (!UploadRequest::IsFakeUploadRequest(job, records[i], request))
                state.SkipWithError("an unchanged file was to be sent");
            PObjectHelper::ClearPObject(request, job.working_dir);
        }
        read = ReadBytes() - before;
    }
    state.counters["files"] = kFiles;
    state.counters["content_bytes"] = static_cast<double>(kFiles) * content.size();
    state.counters["read_bytes"] = static_cast<double>(read);
}

BENCHMARK(BM_EnginePrepare)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RdiffAndOpenssl)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EnginePrepareWhole)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RdiffOpensslAndCp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UnchangedFilesRequeued)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Time("BM_EnginePrepare"), theirs = reporter.Time("BM_RdiffAndOpenssl");
    if (ours > 0 && theirs > 0)
        std::printf("upload preparation of %zu MiB: rdiff+openssl / engine = %.2fx\n", g_size >> 20, theirs / ours);
    const double whole = reporter.Time("BM_EnginePrepareWhole"), peers = reporter.Time("BM_RdiffOpensslAndCp");
    if (whole > 0 && peers > 0)
        std::printf("whole-file preparation of %zu MiB: rdiff+openssl+cp / engine = %.2fx\n", g_size >> 20,
                    peers / whole);
    delete g_scratch;
    return 0;
}
