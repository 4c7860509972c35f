// The explorer's time line on the GUI thread (offscreen, shown 1160 pixels
// wide at the Day scale, 139 buckets built on a fixed clock):
//  - ScrollStep: the scroll bar moves one pixel inside its range; the time
//    line moves its four decorations (centre line, panel, two borders);
//  - ScrollStepPainted: the same and the view's repaint that follows;
//  - GrowBy30: the view reaches the left end, 30 buckets come in front and
//    the request for the new window goes out;
//  - Rebuild139: a calendar reply with a record for every bucket rebuilds
//    the axis and places the centre line.
// Goals: a scroll step under 2 ms, an extension by 30 and a rebuild of 139
// each under 20 ms.
#include <QApplication>
#include <QScrollBar>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "str-table.h"
#include "timeline.h"

namespace {

const QDateTime& Now() {
    static const QDateTime now(QDate(2024, 5, 15), QTime(12, 0));
    return now;
}

std::unique_ptr<TimeLine> ShownTimeLine() {
    auto tl = std::make_unique<TimeLine>(nullptr);
    tl->resize(static_cast<int>(1160 * DPIinfo::getInstance()->getDPI()), tl->height());
    tl->show();
    QApplication::processEvents();
    tl->initialize();
    QApplication::processEvents();
    return tl;
}

void ScrollStep(benchmark::State& state, bool painted) {
    auto tl = ShownTimeLine();
    QScrollBar* bar = tl->view()->horizontalScrollBar();
    const int middle = (bar->minimum() + bar->maximum()) / 2;
    bar->setValue(middle);
    int step = 1;
    for (auto _ : state) {
        bar->setValue(bar->value() + step);
        step = -step;
        if (painted) tl->view()->viewport()->repaint();
    }
    if (tl->items().size() != 139) state.SkipWithError("the axis grew while scrolling");
}

void ScrollStepOnly(benchmark::State& state) { ScrollStep(state, false); }
void ScrollStepPainted(benchmark::State& state) { ScrollStep(state, true); }
BENCHMARK(ScrollStepOnly)->Name("ScrollStep")->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollStepPainted)->Name("ScrollStepPainted")->Unit(benchmark::kMicrosecond);

void GrowBy30(benchmark::State& state) {
    auto tl = ShownTimeLine();
    QScrollBar* bar = tl->view()->horizontalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        tl->initialize();
        QApplication::processEvents();
        state.ResumeTiming();
        bar->setValue(bar->minimum());
    }
    if (tl->items().size() != 169) state.SkipWithError("the axis did not grow by 30");
}
BENCHMARK(GrowBy30)->Unit(benchmark::kMillisecond);

void Rebuild139(benchmark::State& state) {
    auto tl = ShownTimeLine();
    ServerResponse resp;
    resp.rebuild_timeline = true;
    resp.datetime = Now().addDays(-10);
    // One record per bucket, keyed by the local digits as the server keys them.
    QDateTime day = resp.datetime.date().addDays(-70).startOfDay();
    for (int i = 0; i < 139; ++i, day = day.addDays(1)) {
        Loftra::NodeActivity a;
        a.timestamp = static_cast<int32_t>(QDateTime(day.date(), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
        a.activity_count = 1 + i % 60;
        resp.activity_list.push_back(a);
    }
    for (auto _ : state) tl->slotHandleDateTimeChangeResponse(resp);
    if (tl->items().size() != 139 || tl->items().first()->activityCount() != 1)
        state.SkipWithError("the rebuild did not match its records");
}
BENCHMARK(Rebuild139)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    SetTimeLineClock([] { return Now(); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
