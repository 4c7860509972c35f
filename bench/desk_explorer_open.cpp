// Opening the restore explorer at a folder 1, 4 and 8 levels deep: the
// controller on its own thread answers sigInit from the test storage server
// over loopback TLS (one folders-only listing per tree level, the shown
// folder's page, the activity counts), each call on a connection of its own.
// Measured per opening, from sigInit to the time-line reply:
//  - wall time (the benchmark's time);
//  - "calls": server requests made, from the server's log;
//  - "own_ms_per_call": the controller thread's CPU time per call (its own
//    work: TLS, encoding, decoding, the tree walk; the server's time and
//    the loopback excluded);
// Each level holds 10 sub-folders and 40 files.
// Goals: depth 8 under 0.5 s a opening; own time under 15 ms a call.
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_explorer.h"
#include "controller.h"
#include "hb-manager.h"
#include "global-connecter.h"
#include "str-table.h"

namespace {

constexpr int kDepth = 8;

using bench_explorer::World;

World& TheWorld() {
    static World w;
    if (!w.server) bench_explorer::Start(w, kDepth);
    return w;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The controller thread's CPU seconds, read on that thread.
double ControllerCpu(World& w) {
    double cpu = 0;
    QMetaObject::invokeMethod(w.manager->controller(), [&cpu] { cpu = ThreadCpuSeconds(); },
                              Qt::BlockingQueuedConnection);
    return cpu;
}

// The listings the server has answered so far (each after its channel's
// "encrypt_channel", which is not counted).
size_t Listings(World& w) {
    size_t n = 0;
    for (const Json::Value& r : w.server->Requests())
        if (r["action"].asString() == "list") ++n;
    return n;
}

// Waits on the GUI thread's loop for the bus's next reply of `signal`, or
// an error; false on an error or after 30 s.
template <typename Signal>
bool WaitFor(Signal signal) {
    QEventLoop loop;
    bool ok = false;
    auto done = QObject::connect(GlobalConnecter::getInstance(), signal, &loop, [&] {
        ok = true;
        loop.quit();
    });
    auto failed = QObject::connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError, &loop,
                                   [&](int code, QString text) {
                                       std::fprintf(stderr, "error %d %s\n", code, qPrintable(text));
                                       loop.quit();
                                   });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return ok;
}

void OpenAtDepth(benchmark::State& state) {
    World& w = TheWorld();
    const int depth = static_cast<int>(state.range(0));
    QStringList parts;
    for (int i = 0; i < depth; ++i) parts << QStringLiteral("d0");
    // The shown folder: a path change there first (not measured).
    emit GlobalConnecter::getInstance()->sigRequestPathChange(parts.join('/'), 0);
    if (!WaitFor(&GlobalConnecter::sigResponseDateTimeChangeForTimeLine)) {
        state.SkipWithError("path change failed");
        return;
    }
    const size_t before = Listings(w);
    const double cpu_before = ControllerCpu(w);
    for (auto _ : state) {
        const uint64_t now = static_cast<uint64_t>(QDateTime::currentSecsSinceEpoch());
        emit GlobalConnecter::getInstance()->sigInit(now - 70 * 3600, now + 70 * 3600, 3600, false);
        if (!WaitFor(&GlobalConnecter::sigResponseDateTimeChangeForTimeLine)) {
            state.SkipWithError("opening failed");
            return;
        }
    }
    const double cpu = ControllerCpu(w) - cpu_before;
    const size_t calls = Listings(w) - before;
    const double n = static_cast<double>(state.iterations());
    state.counters["calls"] = benchmark::Counter(static_cast<double>(calls) / n);
    state.counters["own_ms_per_call"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(calls));
}
BENCHMARK(OpenAtDepth)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheWorld().manager.reset();
    HBManager::getInstance()->clearHBPools();
    return 0;
}
