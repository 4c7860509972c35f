// Backup chooser, offscreen on the GUI thread: the first expansion of a
// folder of 1k, 10k and 50k sub-folders (listing, real paths, the folder
// tests, the items, sorting and the column's width), a second expansion
// that finds nothing new, and a click that checks or unchecks a folder whose
// 10k sub-folders are loaded (the state pushed down and the checked-folder
// list kept). Goals: 10k expanded under 1 s, growing linearly; a toggle of
// 10k under 0.5 s. The fixture is a home folder of its own on the local
// disk, made once per size.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench_qt.h"
#include "backup-chooser.h"
#include "str-table.h"
#include "vant-tree-widget.h"

namespace {

QTemporaryDir* g_home = nullptr;

// home/big<N> with N empty sub-folders, made on first use.
QString BigFolder(int folders) {
    const QString path = g_home->path() + QStringLiteral("/big%1").arg(folders);
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
        for (int i = 0; i < folders; ++i) QDir().mkdir(path + QStringLiteral("/f%1").arg(i, 5, 10, QChar('0')));
    }
    return path;
}

FileSystemTreeWidgetItem* ItemOf(BackupChooser& chooser, const QString& path) {
    QTreeWidgetItem* home = chooser.localTree()->currentItem();
    for (int i = 0; home != nullptr && i < home->childCount(); ++i) {
        auto* child = static_cast<FileSystemTreeWidgetItem*>(home->child(i));
        if (child->path == path) return child;
    }
    return nullptr;
}

void FirstExpansion(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    QString path = BigFolder(folders);
    SHAPIGetRealPath(path);
    for (auto _ : state) {
        state.PauseTiming();
        auto chooser = std::make_unique<BackupChooser>(nullptr);
        FileSystemTreeWidgetItem* item = ItemOf(*chooser, path);
        if (item == nullptr) {
            state.SkipWithError("the big folder is not below home");
            return;
        }
        state.ResumeTiming();
        chooser->localTree()->expandItem(item);
        state.PauseTiming();
        if (item->childCount() != folders + 1) state.SkipWithError("not every sub-folder shown");
        chooser.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * folders);
}
BENCHMARK(FirstExpansion)->Arg(1000)->Arg(10000)->Arg(50000)->ArgName("folders")->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void SecondExpansion(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    QString path = BigFolder(folders);
    SHAPIGetRealPath(path);
    BackupChooser chooser(nullptr);
    FileSystemTreeWidgetItem* item = ItemOf(chooser, path);
    if (item == nullptr) {
        state.SkipWithError("the big folder is not below home");
        return;
    }
    chooser.localTree()->expandItem(item);
    for (auto _ : state) {
        chooser.localTree()->collapseItem(item);
        chooser.localTree()->expandItem(item);
    }
    if (item->childCount() != folders + 1) state.SkipWithError("a sub-folder shown twice or lost");
    state.SetItemsProcessed(state.iterations() * folders);
}
BENCHMARK(SecondExpansion)->Arg(1000)->Arg(10000)->Arg(50000)->ArgName("folders")->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A click on the folder's box, as the view passes it on: checked, then
// unchecked, alternately.
void Toggle(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    QString path = BigFolder(folders);
    SHAPIGetRealPath(path);
    BackupChooser chooser(nullptr);
    FileSystemTreeWidgetItem* item = ItemOf(chooser, path);
    if (item == nullptr) {
        state.SkipWithError("the big folder is not below home");
        return;
    }
    QTreeWidget* tree = chooser.localTree();
    tree->expandItem(item);
    const QModelIndex index = tree->indexFromItem(item);
    for (auto _ : state) {
        const Qt::CheckState next = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        tree->model()->setData(index, next, Qt::CheckStateRole);
        if ((next == Qt::Checked) != (chooser.checkedPaths == QStringList{path})) {
            state.SkipWithError("the checked-folder list does not follow");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * folders);
}
BENCHMARK(Toggle)->Arg(1000)->Arg(10000)->ArgName("folders")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "no home folder fixture\n");
        return 1;
    }
    g_home = &home;
    qputenv("HOME", home.path().toUtf8());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
