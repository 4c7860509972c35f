// The preferences' backup source tab with 50 sessions of 100 excluded
// sub-folders each, offscreen on the GUI thread, from a bundle of its own
// (its settings database and session filter files below the data root; the
// folders in a temporary home). Show: the window built with the tab and
// shown until exposed, every session restored into the chooser. Goal:
// median under 1 s. Apply with no change (the tab shown once, then Apply
// pressed each round; nothing is written, only the bus is told). Goal:
// median under 100 ms.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_qt.h"
#include "DPIinfo.h"
#include "Places.h"
#include "SystemDB.h"
#include "generalsetting.h"
#include "pref-folder.h"
#include "str-table.h"
#include "vant-button.h"
#include "wizard.h"

namespace {

constexpr int kSessions = 50;
constexpr int kExclusions = 100;

QTemporaryDir* g_home = nullptr;

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// The link: one connection, the share home, and the sessions with their
// folders, sub-folders and filter files.
bool Seed() {
    const std::string data = DataFolderPath();
    if (data.empty() || !QDir().mkpath(QString::fromStdString(data + "/db"))) return false;
    QDir(QString::fromStdString(data + "/session")).removeRecursively();
    QFile::remove(QString::fromStdString(data + "/db/sys.sqlite"));
    if (SystemDB::initialize(ustring(data + "/db/sys.sqlite")) != 0) return false;
    ConnectionInfo info;
    info.server_name = "127.0.0.1";
    info.username = "ann";
    info.hb_id = "hb-1";
    info.linked = 1;
    if (SystemDB::setConnectionEntry(info, ProxyInfo(), TunnelInfo()) != 0) return false;
    ServerView view;
    view.view_id = 7;
    view.node_id = 17;
    view.name = "home";
    view.privilege = 2;
    if (SystemDB::setServerViewList(info.conn_id, {view}) != 0) return false;
    if (SystemDB::setBackupRemotePath("home/Backup/MyMac") != 0) return false;
    for (int s = 0; s < kSessions; ++s) {
        const QString folder = g_home->path() + QString("/S%1").arg(s);
        BackupSessionInfo source;
        source.path = folder;
        for (int e = 0; e < kExclusions; ++e) {
            const QString sub = QString("/E%1").arg(e, 3, 10, QChar('0'));
            if (!QDir().mkpath(folder + sub)) return false;
            source.unchecked.append(sub);
        }
        SessionInfo session;
        session.sync_folder = ustring((folder + "/").toUtf8().constData());
        session.share_name = "home";
        session.remote_path = ustring(("/Backup/MyMac" + folder).toUtf8().constData());
        session.view_id = 7;
        session.node_id = 17;
        session.conn_id = info.conn_id;
        if (SystemDB::addNewSessionInfo(session) != 0) return false;
        if (Wizard::updateSessionFilter(session.id, source) != 0) return false;
    }
    return true;
}

void ShowTab(benchmark::State& state) {
    for (auto _ : state) {
        GeneralSetting w(false);
        w.showFolderPage();
        w.setFixedSize(Scaled(620), Scaled(420));
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) state.SkipWithError("the window was not exposed");
        QCoreApplication::processEvents();
        if (w.folderPage()->loadedSources().size() != kSessions) state.SkipWithError("sessions not restored");
    }
}
BENCHMARK(ShowTab)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void ApplyNoChange(benchmark::State& state) {
    GeneralSetting w(false);
    w.showFolderPage();
    w.setFixedSize(Scaled(620), Scaled(420));
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) state.SkipWithError("the window was not exposed");
    for (auto _ : state) w.folderPage()->save();
}
BENCHMARK(ApplyNoChange)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    QTemporaryDir home;
    g_home = &home;
    if (!home.isValid() || !Seed()) {
        std::fprintf(stderr, "cannot seed the link below the data root\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SystemDB::destroy();
    return 0;
}
