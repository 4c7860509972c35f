// Server folder tree: expanding a share of 1k, 5k and 20k sub-folders with 50
// registered backup tasks (50 stored ones for the folder check), the check
// on and off. Measured: the GUI thread's own CPU time for the expansion (the
// listing's wait in the busy sheet's loop costs it nothing), so the figure
// is the tree's filling, greying and checking plus the sheet. Goal: 20k
// folders under 1 s, growing linearly. Against it, the same listing made
// directly on the GUI thread's behalf (wall time of ProHBGetNodeListBySession
// over TLS), what the server and the wire cost apart from the tree.
// Runs from a bundle of its own, against the test storage server.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench_qt.h"
#include "DPIinfo.h"
#include "SystemDB.h"
#include "hb-manager.h"
#include "io_peers.h"
#include "protocol-ui.h"
#include "str-table.h"
#include "support/StorageServer.h"
#include "server_peers.h"
#include "treedialog/remote-tree-helper.h"
#include "vant-tree-widget.h"

namespace {

constexpr uint64_t kConn = 4;
constexpr uint64_t kView = 2;
constexpr int kSessions = 50;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string FolderName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    return name;
}

// One server per folder count, started on first use.
struct World {
    std::unique_ptr<prototest::StorageServer> server;
    ConnectionEntry entry;
};

World& WorldOf(int folders) {
    static std::map<int, World> worlds;
    World& w = worlds[folders];
    if (w.server) return w;
    const iotest::Certs* certs = iotest::TestCerts();
    std::string tree;
    for (int i = 0; i < folders; ++i) tree += (i ? ", \"/" : "\"/") + FolderName(i) + "\": {\"file_type\": \"dir\"}";
    w.server.reset(new prototest::StorageServer(
        R"({"sessions": ["bench"], "tree": {"2": {)" + tree + "}}}", certs->self_cert, certs->self_key));
    w.entry = desktest::PinnedEntry(w.server->port(), "bench", certs->self_cert, 4350, kConn);
    return w;
}

void ExpandShare(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    const bool check = state.range(1) != 0;
    World& world = WorldOf(folders);
    if (world.server->port() == 0) {
        state.SkipWithError("the test storage server did not start");
        return;
    }
    HBManager::getInstance()->addConnectionMember(world.entry);
    ServerInfo info;
    info.conn_id = kConn;
    View view;
    view.view_id = kView;
    view.node_id = 200;
    view.name = "photo";
    info.views = {view};
    int children = 0;
    for (auto _ : state) {
        RemoteTreeHelper helper;
        helper.setServerInfo(info);
        helper.setConnectionEntry(world.entry);
        helper.skipConflictCheck = !check;
        VantTreeDialog dialog(TreeDialogWithComputerName, nullptr);
        dialog.setHelper(&helper);
        dialog.initialize();
        dialog.show();
        QTreeWidgetItem* share = dialog.getContext()->treeWidget->topLevelItem(0);
        const double before = ThreadCpuSeconds();
        share->setExpanded(true);
        state.SetIterationTime(ThreadCpuSeconds() - before);
        children = share->childCount();
    }
    if (children != folders) state.SkipWithError("the share did not list every folder");
}
BENCHMARK(ExpandShare)
    ->ArgsProduct({{1000, 5000, 20000}, {0, 1}})
    ->ArgNames({"folders", "check"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void ListingAlone(benchmark::State& state) {
    World& world = WorldOf(static_cast<int>(state.range(0)));
    std::vector<Loftra::Node> nodes;
    for (auto _ : state) {
        if (ProHBGetNodeListBySession(&nodes, world.entry, kView, "/", true) != 0) {
            state.SkipWithError("listing failed");
            return;
        }
    }
}
BENCHMARK(ListingAlone)->Arg(1000)->Arg(5000)->Arg(20000)->ArgName("folders")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    QTemporaryDir dir;
    if (!dir.isValid() || SystemDB::initialize(ustring(dir.filePath("sys.sqlite").toUtf8().constData())) != 0) {
        std::fprintf(stderr, "no settings database\n");
        return 1;
    }
    if (iotest::TestCerts() == nullptr) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return 1;
    }
    // 50 tasks registered and stored: ten on listed folders (greyed), the
    // rest elsewhere in the share.
    for (int i = 0; i < kSessions; ++i) {
        SessionInfo s;
        s.conn_id = kConn;
        s.view_id = kView;
        s.share_name = "photo";
        s.remote_path = ustring(("/" + (i < 10 ? FolderName(i * 97) : "elsewhere/" + std::to_string(i))).c_str());
        s.sync_folder = ustring(("/Users/me/task" + std::to_string(i)).c_str());
        SystemDB::addNewSessionInfo(s);
        HBManager::getInstance()->addSessionMember(s);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SystemDB::destroy();
    return 0;
}
