// One share-monitor pass after the listing (the server call apart): 1,000
// views stored, 500 sessions of the connection read and compared, against a
// settings database in a temporary folder. Measured:
//  - Unchanged: nothing to write back, the pass of nearly every minute;
//  - AllRenamed: every session's share renamed and read-only, so all 500 are
//    written back (the destination path follows once).
// Goal: the unchanged pass under 20 ms.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "Logger.h"
#include "SystemDB.h"
#include "share-monitor-thread.h"

namespace {

constexpr int kViews = 1000;
constexpr int kSessions = 500;

struct World {
    QTemporaryDir dir;
    uint64_t conn_id = 0;
    std::vector<View> views;
    std::vector<View> renamed;
};

World& TheWorld()
{
    static World* w = nullptr;
    if (w)
        return *w;
    w = new World;
    const std::string db = w->dir.filePath("sys.sqlite").toStdString();
    if (SystemDB::initialize(ustring(db)) != 0)
        abort();
    ConnectionInfo info;
    info.server_name = "127.0.0.1";
    SystemDB::setConnectionEntry(info, ProxyInfo(), TunnelInfo());
    w->conn_id = info.conn_id;
    for (int i = 1; i <= kViews; ++i) {
        View v;
        v.view_id = static_cast<uint64_t>(i);
        v.node_id = v.view_id * 10;
        v.name = ustring(("share-" + std::to_string(i)).c_str());
        w->views.push_back(v);
        v.name = ustring(("renamed-" + std::to_string(i)).c_str());
        v.is_read_only = true;
        w->renamed.push_back(v);
    }
    for (int i = 1; i <= kSessions; ++i) {
        SessionInfo s;
        s.conn_id = w->conn_id;
        s.view_id = static_cast<uint64_t>(i * 2);
        s.share_name = ustring(("share-" + std::to_string(i * 2)).c_str());
        s.remote_path = "/backup";
        s.sync_folder = ustring(("/home/u/folder-" + std::to_string(i)).c_str());
        SystemDB::addNewSessionInfo(s);
    }
    SystemDB::setBackupRemotePath("share-2/backup/mac1");
    return *w;
}

void Unchanged(benchmark::State& state)
{
    World& w = TheWorld();
    ApplyShareViews(w.conn_id, w.views, "share-2");
    for (auto _ : state) {
        const SharePass pass = ApplyShareViews(w.conn_id, w.views, "share-2");
        if (pass.result != 0 || !pass.changed.isEmpty())
            state.SkipWithError("the unchanged pass changed something");
    }
}
BENCHMARK(Unchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration renames every share and the next one renames it back.
void AllRenamed(benchmark::State& state)
{
    World& w = TheWorld();
    ApplyShareViews(w.conn_id, w.views, "share-2");
    bool there = true;
    for (auto _ : state) {
        const SharePass pass = ApplyShareViews(w.conn_id, there ? w.renamed : w.views, there ? "share-2" : "renamed-2");
        if (pass.result != 0 || pass.changed.size() != kSessions)
            state.SkipWithError("not every session changed");
        there = !there;
    }
}
BENCHMARK(AllRenamed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    Logger::Destroy();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SystemDB::destroy();
    return 0;
}
