// The preferences window of the status window's settings button, offscreen
// on the GUI thread: built with its three pages (backup source, connection,
// options), sized, shown until the platform exposes it (the first tab's page
// loaded and the buttons set), then destroyed. Goal: median of 20 under
// 150 ms.
#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include "bench_qt.h"
#include "DPIinfo.h"
#include "generalsetting.h"
#include "str-table.h"

namespace {

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

void StatusForm(benchmark::State& state) {
    for (auto _ : state) {
        GeneralSetting w(false);
        w.showFolderPage();
        w.showEditConnectionPage();
        w.showOptionPage();
        w.setFixedSize(Scaled(620), Scaled(420));
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) state.SkipWithError("the window was not exposed");
        QCoreApplication::processEvents();
    }
}
BENCHMARK(StatusForm)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
