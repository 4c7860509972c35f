// The explorer window against the test storage server over loopback TLS,
// with its controller on its own thread, offscreen at 72 dpi. The server
// holds a tree four folders deep, each level with 10 sub-folders and 40
// files.
//  - OpenToFullView: the window shown and initialize() called, as the shell
//    opens it, until the table, the tree, the path bar and the time line
//    are filled and the whole window painted; then closed (not measured).
//  - FolderAtDepth4ToFullView: from the root, the folder four levels down
//    opened, until the same full view is painted.
//  - OpenCloseCycles: twenty openings and closings; the resident memory
//    after the first and after the twentieth ("rss_first_kb",
//    "rss_last_kb") and the growth between them in percent.
// Goals: a full view under 1 s; the growth within 5 %.
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_explorer.h"
#include "bench_qt.h"
#include "explorer.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "path-bar.h"
#include "restore-explorer.h"
#include "str-table.h"
#include "table-widget.h"
#include "timeline.h"
#include "tree-widget.h"

namespace {

using bench_qt::Sleep;
using bench_qt::UseOffscreenScreen;
using bench_qt::WaitFor;

using bench_explorer::kFiles;
using bench_explorer::kSubfolders;
constexpr int kDepth = 4;

struct World : bench_explorer::World {
    std::unique_ptr<RestoreExplorer> window;
};

// The shown folder's level holds sub-folders too: kDepth + 1 levels.
World& TheWorld() {
    static World w;
    if (w.server) return w;
    bench_explorer::Start(w, kDepth + 1);
    w.window = std::make_unique<RestoreExplorer>(nullptr);
    return w;
}

// Waits for the bus's next time-line reply (the last of an opening or a
// folder change) while `start` runs; false on an error or after 30 s.
bool UntilTimeLineReply(const std::function<void()>& start) {
    bool replied = false;
    bool failed = false;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    auto done = QObject::connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForTimeLine, [&] { replied = true; });
    auto error = QObject::connect(bus, &GlobalConnecter::sigRaiseError, [&](int code, QString text) {
        std::fprintf(stderr, "error %d %s\n", code, qPrintable(text));
        failed = true;
    });
    start();
    const bool ok = WaitFor([&] { return replied || failed; }, 30000, 1);
    QObject::disconnect(done);
    QObject::disconnect(error);
    return ok && !failed;
}

// The view is full: the table holds the page, the tree its root's folders,
// the path bar a button for the root and one with its arrow for each of
// `depth` folders below it; then one paint of the whole window.
bool PaintFullView(RestoreExplorer& w, int depth) {
    Explorer* view = w.explorer();
    const bool full = WaitFor(
        [&] {
            return w.pendingRequests() == 0 && view->tableWidget()->rowCount() == kSubfolders + kFiles &&
                   view->treeWidget()->topLevelItemCount() == 1 &&
                   view->pathBar()->buttonList().size() == 2 * depth + 1;
        },
        30000, 1);
    w.repaint();
    return full;
}

long ResidentKb() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

bool OpenOnce(RestoreExplorer& w) {
    // initialize() returns once the loading sheet it raised has ended.
    if (!UntilTimeLineReply([&w] {
            w.showNormal();
            w.initialize();
        }))
        return false;
    return PaintFullView(w, 0);
}

void OpenToFullView(benchmark::State& state) {
    World& world = TheWorld();
    RestoreExplorer& w = *world.window;
    for (auto _ : state) {
        if (!OpenOnce(w)) {
            state.SkipWithError("the opening failed");
            return;
        }
        state.PauseTiming();
        w.close();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenToFullView)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void FolderAtDepth4ToFullView(benchmark::State& state) {
    World& world = TheWorld();
    RestoreExplorer& w = *world.window;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    if (!OpenOnce(w)) {
        state.SkipWithError("the opening failed");
        return;
    }
    // Down once by the table's first row, as a double click goes, to learn
    // the folder's node id (and to give the tree its items).
    uint64_t deep_id = 0;
    auto learn = QObject::connect(bus, &GlobalConnecter::sigResponsePathChange,
                                  [&deep_id](ServerResponse resp) { deep_id = resp.node_id; });
    for (int level = 1; level <= kDepth; ++level) {
        TableWidget* table = w.explorer()->tableWidget();
        table->clearSelection();
        table->selectRow(0);
        std::vector<Loftra::Node> nodes;
        table->getSelectedNodes(nodes);
        if (nodes.size() != 1 || nodes.front().name != "d0") {
            state.SkipWithError("the table's first row is not d0");
            return;
        }
        if (
!UntilTimeLineReply([&] { emit bus->sigRequestPathChangeFromTable("d0", nodes.front().node_id); }) ||
            !PaintFullView(w, level)) {
            std::fprintf(stderr, "level %d: %d rows, %d path buttons\n", level, w.explorer()->tableWidget()->rowCount(),
                         static_cast<int>(w.explorer()->pathBar()->buttonList().size()));
            state.SkipWithError("the way down failed");
            return;
        }
    }
    QObject::disconnect(learn);
    for (auto _ : state) {
        state.PauseTiming();
        if (!UntilTimeLineReply([bus] { emit bus->sigRequestPathChange(QString(), 0); }) || !PaintFullView(w, 0)) {
            state.SkipWithError("back to the root failed");
            return;
        }
        state.ResumeTiming();
        if (!UntilTimeLineReply([&] { emit bus->sigRequestPathChange("d0/d0/d0/d0", deep_id); }) ||
            !PaintFullView(w, kDepth)) {
            state.SkipWithError("the folder change failed");
            return;
        }
    }
    w.close();
}
BENCHMARK(FolderAtDepth4ToFullView)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void OpenCloseCycles(benchmark::State& state) {
    World& world = TheWorld();
    RestoreExplorer& w = *world.window;
    long first = 0;
    long last = 0;
    for (auto _ : state) {
        for (int cycle = 1; cycle <= 20; ++cycle) {
            if (!OpenOnce(w)) {
                state.SkipWithError("an opening failed");
                return;
            }
            w.close();
            // Let the window's deferred deletions run before reading.
            Sleep(0);
            if (cycle == 1) first = ResidentKb();
            if (cycle == 20) last = ResidentKb();
        }
    }
    state.counters["rss_first_kb"] = benchmark::Counter(static_cast<double>(first));
    state.counters["rss_last_kb"] = benchmark::Counter(static_cast<double>(last));
    state.counters["growth_pct"] =
        benchmark::Counter(first > 0 ? 100.0 * static_cast<double>(last - first) / static_cast<double>(first) : -1);
}
BENCHMARK(OpenCloseCycles)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    RegisterExplorerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheWorld().window.reset();
    TheWorld().manager.reset();
    HBManager::getInstance()->clearHBPools();
    return 0;
}
