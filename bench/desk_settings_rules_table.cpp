// The backup rules page with 2000 rules, offscreen on the GUI thread: one
// rule added through the editor, and one deleted by its row, each rebuilding
// the whole table (every row's item and delete button) and the buttons it
// drops deleted. Goal: under 100 ms per edit.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_qt.h"
#include "BlackList2.h"
#include "generalsetting.h"
#include "pref-filter.h"
#include "str-table.h"

namespace {

constexpr int kRules = 2000;

// The user filter of this bundle with kRules names.
bool WriteRules() {
    BlackList2 filter;
    Filter* f = filter.GetFilter();
    filter.ReturnFilter();
    filter.InsertFilter(&f->version, 1, 1);
    for (int i = 0; i < kRules; ++i) {
        // Zero padding to five digits makes text order equal number order, so rule i loads at row
        // i once the table is sorted: rule-01000 sits at row 1000. Delete's fixed row number
        // depends on this.
        const QByteArray name = QByteArray("rule-") + QByteArray::number(i).rightJustified(5, '0');
        if (filter.InsertFilter(&f->file, BlackList2::BLACK_NAME, ustring(name.constData())) != 0) return false;
    }
    return filter.Write(ustring(FileFilterPage::userFilterPath().toUtf8().constData())) == 0;
}

// Members are initialised before the constructor body runs, so the window exists when its page is
// added. The page pointer comes from that window and must not be used after this struct is gone.
struct Window {
    Window() {
        w.showFileFilterPage();
        w.setTabHidden(true);
        w.show();
        exposed = QTest::qWaitForWindowExposed(&w);
        page = w.fileFilterPage();
    }
    GeneralSetting w{true};
    FileFilterPage* page = nullptr;
    bool exposed = false;
};

void Add(FileFilterPage* page) {
    page->ruleField()->setText("rule-01000x");
    page->slotAddFilter();
    // No event loop runs between iterations, so objects handed to deleteLater would pile up.
    // Flushing them here also counts their destruction in the edit's time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Removes by position, not by name, so it must follow an Add: rows 0 to 1000 hold rule-00000 to
// rule-01000, and the added rule takes row 1001.
void Delete(FileFilterPage* page) {
    page->slotDeleteFilter(1001);  // "rule-01000x" sorts after "rule-01000"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AddOne(benchmark::State& state) {
    Window win;
    if (!win.exposed || win.page->ruleTable()->rowCount() != kRules) state.SkipWithError("the page did not load");
    for (auto _ : state) {
        Add(win.page);
        state.PauseTiming();
        if (win.page->ruleTable()->rowCount() != kRules + 1) state.SkipWithError("nothing added");
        // Undone with the clock stopped, so every timed Add starts from kRules rows and never
        // meets its own name.
        Delete(win.page);
        state.ResumeTiming();
    }
}
BENCHMARK(AddOne)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void DeleteOne(benchmark::State& state) {
    Window win;
    if (!win.exposed || win.page->ruleTable()->rowCount() != kRules) state.SkipWithError("the page did not load");
    for (auto _ : state) {
        state.PauseTiming();
        Add(win.page);
        state.ResumeTiming();
        Delete(win.page);
        if (win.page->ruleTable()->rowCount() != kRules) state.SkipWithError("nothing deleted");
    }
}
BENCHMARK(DeleteOne)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    // The rules must be on disk before a benchmark builds its Window, whose row count is checked
    // against kRules.
    if (!QDir().mkpath(QFileInfo(FileFilterPage::userFilterPath()).path()) || !WriteRules()) {
        std::fprintf(stderr, "cannot write the user filter %s\n", qPrintable(FileFilterPage::userFilterPath()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
