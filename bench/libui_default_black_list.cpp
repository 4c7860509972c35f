// The default black list's walk of a backup folder of 10^5 folders (100
// folders of 1,000 each; none excluded, so every one is listed and judged)
// against `find DIR -type d | wc -l` over the same tree in the same run.
// Goal: at most 3x find.
//
// Size: LOFTRA_BENCH_FOLDERS folders (default 100000). The tree lives under
// TMPDIR (or /tmp) and is removed at the end.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "BlackList2.h"
#include "bench_util.h"
#include "default-black-list.h"

namespace {

QTemporaryDir* g_tree = nullptr;
int g_folders = 0;

int Folders()
{
    const char* n = std::getenv("LOFTRA_BENCH_FOLDERS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}

bool MakeTree(const QString& root, int folders)
{
    const int wide = 1000;
    for (int made = 0, top = 0; made < folders; ++top) {
        const QByteArray parent = QFile::encodeName(root + "/d" + QString::number(top));
        if (::mkdir(parent.constData(), 0755) != 0) return false;
        ++made;
        for (int i = 0; i < wide - 1 && made < folders; ++i, ++made) {
            const QByteArray child = parent + "/s" + QByteArray::number(i);
            if (::mkdir(child.constData(), 0755) != 0) return false;
        }
    }
    return true;
}

void BM_Find(benchmark::State& state)
{
    const std::string command = "find '" + g_tree->path().toStdString() + "' -type d | wc -l > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
}

void BM_DefaultBlackListWalk(benchmark::State& state)
{
    for (auto _ : state) {
        BlackList2 filter;
        DefaultBlackList rules(g_tree->path(), &filter);
        if (rules.filterOutSubTree(g_tree->path()) != 0)
            state.SkipWithError("a rule was refused");
    }
    state.counters["folders"] = g_folders;
}

BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultBlackListWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_tree = new QTemporaryDir(QDir::tempPath() + "/black-list-bench-XXXXXX");
    g_folders = Folders();
    if (!g_tree->isValid() || !MakeTree(g_tree->path(), g_folders)) {
        std::fprintf(stderr, "cannot make the tree under %s\n", qPrintable(QDir::tempPath()));
        return 1;
    }
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double find = reporter.Time("BM_Find");
    const double walk = reporter.Time("BM_DefaultBlackListWalk");
    if (find > 0 && walk > 0) std::printf("walk / find = %.2f (goal <= 3)\n", walk / find);
    delete g_tree;
    benchmark::Shutdown();
    return 0;
}
