// The restore explorer's browse widgets taking one page of 1000 nodes, as the
// path-change reply reaches them on the bus: the file table fills its rows
// (texts, size, date, file-type or folder icon) and the folder tree adds the
// page's folders under the shown folder, which has none yet. Then the
// events the fill queued (layout, the repaint of both views) are handled.
// Offscreen, on the GUI thread; the argument is how many of the 1000 nodes
// are folders (the files' names cycle over 24 extensions, known and not).
// Goal: the whole fill under 150 ms. Runs from a bundle of its own.
#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "bench_qt.h"
#include "DPIinfo.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"
#include "table-widget.h"
#include "tree-widget.h"

namespace {

TableWidget* g_table = nullptr;
TreeWidget* g_tree = nullptr;

const char* const kExtensions[] = {"txt", "pdf", "doc", "xls", "jpg", "png", "mp3", "avi", "zip", "gz", "js", "psd",
                                   "iso", "exe", "ttf", "htm", "ppt", "swf", "ai", "fla", "md", "cpp", "", "data"};

std::vector<Loftra::Node> Page(int folders) {
    std::vector<Loftra::Node> nodes;
    for (int i = 0; i < 1000; ++i) {
        Loftra::Node n;
        n.node_id = 100 + static_cast<uint64_t>(i);
        n.sync_id = n.node_id;
        n.is_dir = i < folders;
        n.file_type = n.is_dir ? 1 : 0;
        n.is_removed = i % 10 == 9;
        n.file_size = static_cast<uint64_t>(i) * 7919 * 1024;
        n.mtime = 1500000000 + static_cast<uint32_t>(i);
        const char* ext = kExtensions[static_cast<size_t>(i) % std::size(kExtensions)];
        n.name = n.is_dir ? "Folder " + std::to_string(i) : "file " + std::to_string(i) + "." + ext;
        nodes.push_back(std::move(n));
    }
    return nodes;
}

// The tree at the root, its one folder "F" shown and still without children.
ServerResponse Rebuild() {
    Loftra::Node f;
    f.node_id = 5;
    f.name = "F";
    f.is_dir = true;
    f.file_type = 1;
    NodeList root;
    root.nodes = {f};
    NodeList shown;
    shown.name = "F";
    shown.path = "F";
    shown.node_id = 5;
    ServerResponse r;
    r.path = "F";
    r.tree = {root, shown};
    return r;
}

void FillPage(benchmark::State& state) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    ServerResponse page;
    page.node_list = Page(static_cast<int>(state.range(0)));
    page.path = "F";
    page.total_count = 1000;
    const ServerResponse rebuild = Rebuild();
    for (auto _ : state) {
        state.PauseTiming();
        emit bus->sigResponseDateTimeChangeForExplorer(rebuild);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        emit bus->sigResponsePathChange(page);
        QCoreApplication::processEvents();
    }
    if (g_table->rowCount() != 1000 || g_tree->currentItem()->childCount() != state.range(0)) {
        state.SkipWithError("the page did not arrive whole");
    }
}
BENCHMARK(FillPage)->Arg(0)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    DPIinfo* info = DPIinfo::getInstance();
    if (info->getScaledPixmap(62).isNull()) {
        std::fprintf(stderr, "catalogue images not found under %s\n", qPrintable(DPIinfo::imageFolder()));
        return 1;
    }
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    RegisterExplorerMetaTypes();
    ConnectionEntry entry;
    entry.conn_info.conn_id = 1;
    entry.conn_info.computer_name = ustring("studio");
    HBManager::getInstance()->addConnectionMember(entry);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    g_tree = new TreeWidget(nullptr);
    g_table = new TableWidget(nullptr);
    layout->addWidget(g_tree);
    layout->addWidget(g_table);
    window.resize(1200, 700);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HBManager::getInstance()->clearHBPools();
    return 0;
}
