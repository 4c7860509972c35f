// One refresh of the status window, offscreen on the GUI thread, the window
// shown expanded: the headline in its backing-up view and the activity
// table with 60 transfers and 150 updater rows handed in, then the repaint.
// Goal: under 16 ms, at the design size (QT_FONT_DPI=72) and at 4/3 of it
// (QT_FONT_DPI=96).
#include <QApplication>
#include <QTest>
#include <mutex>
#include <set>

#include <benchmark/benchmark.h>

#include "bench_qt.h"
#include "control-center-dialog.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"
#include "system-info-manager.h"

namespace {

// Everything goes into process-wide singletons, so it outlives the call and is written again each
// time the benchmark function runs.
void Seed() {
    for (uint64_t id = 1; id <= 3; ++id) {
        SessionInfo s;
        s.id = id;
        s.conn_id = 1;
        s.sync_folder = ustring(("/home/user/Documents/folder-" + std::to_string(id)).c_str());
        HBManager::getInstance()->addSessionMember(s);
    }
    std::set<WorkerInfoManager::process_file_t> files;
    for (int i = 0; i < 60; ++i) {
        WorkerInfoManager::process_file_t f;
        // Cycles through the three session ids registered above: i = 59 gives 1 + 59 % 3 = 3.
        f.session_id = 1 + i % 3;
        f.path = ustring(("/projects/2026/reports/quarterly-summary-" + std::to_string(i) + ".xlsx").c_str());
        f.total_bytes = 3145728 + i;
        // Tops out at 59 * 1.5 = 88.5, so no transfer reaches 100.
        f.progress = i * 1.5;
        f.bit_rate = 1000.0 * i;
        files.insert(f);
    }
    SystemInfoManager::getWorkerInfoList()->replace(files);
    SystemInfoManager* info = SystemInfoManager::getInstance();
    {
        // The inner block releases this lock before the count lock is taken, so the two are not
        // held together here.
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        info->m_system_status = 4;
    }
    std::lock_guard<std::mutex> lock(info->m_count_lock);
    info->m_processing_count = 1234;
}

void Refresh(benchmark::State& state) {
    Seed();
    QVector<FileEventItem> items;
    for (int i = 0; i < 150; ++i) {
        FileEventItem item;
        item.path = QStringLiteral("/home/user/Documents/folder-1/photos/holiday-%1.jpg").arg(i);
        // Of 150 rows, 0 to 9 are locked, 10 to 59 waiting and 60 to 149 completed: 10, 50 and 90.
        item.type = i < 10 ? FileEventItem::kLocked : (i < 60 ? FileEventItem::kWaiting : FileEventItem::kCompleted);
        items.append(item);
    }
    ControlCenterDialog w;
    w.slotExpandBtnClicked();
    w.show();
    // SkipWithError does not return; it makes the loop below run no iterations, and control still
    // reaches hide().
    if (!QTest::qWaitForWindowExposed(&w)) state.SkipWithError("the window was not exposed");
    for (auto _ : state) {
        w.slotUpdateRecentActivities(items);
        // repaint() paints before returning, whereas update() would only queue the painting
        // outside the measured time.
        w.repaint();
    }
    w.hide();
}
BENCHMARK(Refresh)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction.
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so leftovers are mistakes.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HBManager::getInstance()->clearHBPools();
    return 0;
}
