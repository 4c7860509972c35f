// Delta engine speed against librsync's rdiff on the same files in the same
// run: signature, delta against lightly edited and against unrelated content,
// the one-pass upload preparation (MD4 + new signature + delta) against
// rdiff signature + rdiff delta + openssl dgst -md4, and patch (the rebuilt
// file synced on both sides).
//
// Each benchmark reports ours_MBps, rdiff_MBps and ratio (rdiff time / our
// time over the best of the iterations; above 1 means faster than rdiff), and
// cpu_ratio (the same with CPU seconds, steadier on a busy machine), and
// prints one summary line. The content size is LOFTRA_BENCH_MIB (default
// 256). Argument: block length, 0 meaning the engine's suggested length.
// The files (about 2 GB at the default size) live in one folder under TMPDIR
// (or /tmp), removed when the program ends, whatever the benchmarks did.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "RsFileReader.h"

namespace {

using Clock = std::chrono::steady_clock;

// A private folder under TMPDIR (or /tmp) that takes its files with it when
// it is destroyed: at the end of the program, or while a failed set-up
// unwinds.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/rs_bench_XXXXXX";
        if (!mkdtemp(&templ[0]))
            throw std::runtime_error("mkdtemp " + templ + ": " + std::strerror(errno));
        dir_ = templ;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

struct Files {
    ScratchFolder folder;
    std::string dir = folder.path();
    size_t size = 0;
    std::string old, light, unrelated;
    std::string p(const std::string& name) const { return dir + "/" + name; }
};

void writeFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

void writeRandom(const std::string& path, std::string& data, size_t n, uint32_t seed) {
    std::mt19937_64 gen(seed);
    data.resize(n);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = gen();
        std::memcpy(&data[i], &v, 8);
    }
    writeFile(path, data);
}

void make(Files& f);

// Made on first use, so that a filtered run makes only what it needs;
// destroyed, with its folder, when the program ends.
const Files& files() {
    static std::unique_ptr<Files> f;
    static bool made = [] {
        try {
            f.reset(new Files);
            make(*f);
        } catch (const std::exception& e) {
            // exit, unlike an escaping exception, runs the destructor that
            // removes the folder.
            std::fprintf(stderr, "benchmark set-up failed: %s\n", e.what());
            std::exit(1);
        }
        return true;
    }();
    (void)made;
    return *f;
}

void make(Files& f) {
    const char* mib = std::getenv("LOFTRA_BENCH_MIB");
    f.size = size_t(mib ? std::atoi(mib) : 256) << 20;
    std::string data;
    f.old = f.p("old");
    writeRandom(f.old, data, f.size, 1);
    // About 1 % of the bytes edited in 1000-byte pieces spread over the
    // file; every tenth edit is an insertion, which shifts the rest.
    std::mt19937_64 gen(2);
    size_t edits = f.size / 100 / 1000;
    std::string edited;
    edited.reserve(data.size() + edits * 100);
    size_t step = data.size() / (edits + 1), from = 0;
    for (size_t e = 1; e <= edits; ++e) {
        size_t at = e * step;
        edited.append(data, from, at - from);
        std::string piece(1000, '\0');
        for (auto& c : piece)
            c = char(gen());
        edited += piece;
        from = (e % 10 == 0) ? at : at + 1000;
    }
    edited.append(data, from, std::string::npos);
    f.light = f.p("light");
    writeFile(f.light, edited);
    f.unrelated = f.p("unrelated");
    writeRandom(f.unrelated, data, f.size, 3);
}

uint32_t blockFor(const benchmark::State& st) {
    return st.range(0) ? uint32_t(st.range(0)) : FileReader::getSuggestedBlockSize(files().size);
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double cpuSeconds(int who) {
    struct rusage u;
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Best wall time and total CPU time of each side.
struct Tally {
    double ours = 1e30, theirs = 1e30, oursCpu = 0, theirsCpu = 0;
};

// Times `ours` then `theirs` (run as child processes) once.
template <class Ours, class Theirs>
void race(benchmark::State& st, Tally& t, Ours ours, Theirs theirs) {
    double c0 = cpuSeconds(RUSAGE_SELF);
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    double c1 = cpuSeconds(RUSAGE_SELF), k1 = cpuSeconds(RUSAGE_CHILDREN);
    theirs();
    auto t2 = Clock::now();
    double k2 = cpuSeconds(RUSAGE_CHILDREN);
    t.ours = std::min(t.ours, seconds(t0, t1));
    t.theirs = std::min(t.theirs, seconds(t1, t2));
    t.oursCpu += c1 - c0;
    t.theirsCpu += k2 - k1;
    st.SetIterationTime(seconds(t0, t1));
}

void shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

std::string rdiffSig(uint32_t block) {
    return "rdiff -f -H md4 -R rollsum -b " + std::to_string(block) + " -S 8 signature ";
}

// Old file's signature with this block length, made once.
std::string oldSignature(uint32_t block) {
    const Files& f = files();
    std::string sig = f.p("old." + std::to_string(block) + ".sig");
    if (access(sig.c_str(), F_OK) != 0)
        shell(rdiffSig(block) + f.old + " " + sig);
    return sig;
}

void report(benchmark::State& st, const char* what, const Tally& t) {
    const double mb = double(files().size) / 1e6;
    st.counters["ours_MBps"] = mb / t.ours;
    st.counters["rdiff_MBps"] = mb / t.theirs;
    st.counters["ratio"] = t.theirs / t.ours;
    st.counters["cpu_ratio"] = t.theirsCpu / t.oursCpu;
    std::printf("%-20s B=%-7u ours %6.0f MB/s  rdiff %6.0f MB/s  ratio %.2fx  cpu_ratio %.2fx\n", what,
                blockFor(st), mb / t.ours, mb / t.theirs, t.theirs / t.ours, t.theirsCpu / t.oursCpu);
}

void BM_Signature(benchmark::State& st) {
    const Files& f = files();
    const uint32_t B = blockFor(st);
    Tally t;
    for (auto _ : st)
        race(
            st, t,
            [&] {
                SimpleFileReader r;
                r.setFile(f.old.c_str());
                r.setSignature(f.p("ours.sig").c_str(), B, 8);
                if (r.readFile() != 0)
                    st.SkipWithError("signature failed");
            },
            [&] { shell(rdiffSig(B) + f.old + " " + f.p("rdiff.sig")); });
    report(st, "signature", t);
}

void deltaBench(benchmark::State& st, const std::string& target, const char* what) {
    const Files& f = files();
    const std::string sig = oldSignature(blockFor(st));
    Tally t;
    for (auto _ : st)
        race(
            st, t,
            [&] {
                SimpleFileReader r;
                r.setFile(target.c_str());
                r.setDelta(f.p("ours.delta").c_str(), sig.c_str());
                if (r.readFile() != 0)
                    st.SkipWithError("delta failed");
            },
            [&] { shell("rdiff -f delta " + sig + " " + target + " " + f.p("rdiff.delta")); });
    report(st, what, t);
}

void BM_DeltaLightlyEdited(benchmark::State& st) { deltaBench(st, files().light, "delta, 1% edited"); }
void BM_DeltaUnrelated(benchmark::State& st) { deltaBench(st, files().unrelated, "delta, unrelated"); }

void BM_UploadPreparation(benchmark::State& st) {
    const Files& f = files();
    const uint32_t B = blockFor(st);
    const std::string sig = oldSignature(B);
    Tally t;
    for (auto _ : st)
        race(
            st, t,
            [&] {
                ustring md4;
                SimpleFileReader r;
                r.setFile(f.light.c_str());
                r.setHashString(md4);
                r.setSignature(f.p("pass.sig").c_str(), B, 8);
                r.setDelta(f.p("pass.delta").c_str(), sig.c_str());
                if (r.readFile() != 0)
                    st.SkipWithError("one pass failed");
            },
            [&] {
                shell(rdiffSig(B) + f.light + " " + f.p("rdiff.new.sig"));
                shell("rdiff -f delta " + sig + " " + f.light + " " + f.p("rdiff.delta"));
                shell("openssl dgst -provider legacy -provider default -md4 " + f.light + " > /dev/null");
            });
    report(st, "upload preparation", t);
}

void BM_Patch(benchmark::State& st) {
    const Files& f = files();
    const std::string sig = oldSignature(blockFor(st));
    const std::string delta = f.p("patch." + std::to_string(blockFor(st)) + ".delta");
    shell("rdiff -f delta " + sig + " " + f.light + " " + delta);
    Tally t;
    for (auto _ : st)
        race(
            st, t,
            [&] {
                DeltaFileReader r;
                r.setFile(delta.c_str(), f.old.c_str());
                r.pushCopyFile(f.p("ours.out").c_str());
                if (r.readFile() != 0)
                    st.SkipWithError("patch failed");
            },
            // Our rebuilt copy is synced before it is done (it replaces the
            // user's file), so rdiff's is synced too.
            [&] {
                shell("rdiff -f patch " + f.old + " " + delta + " " + f.p("rdiff.out") + " && sync " +
                      f.p("rdiff.out"));
            });
    report(st, "patch", t);
}

#define RS_BENCH(fn) \
    BENCHMARK(fn)->Arg(2048)->Arg(0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)

RS_BENCH(BM_Signature);
RS_BENCH(BM_DeltaLightlyEdited);
RS_BENCH(BM_DeltaUnrelated);
RS_BENCH(BM_UploadPreparation);
RS_BENCH(BM_Patch);

}  // namespace

BENCHMARK_MAIN();
