// The help window's fall-back to its offline page when the help host
// accepts the connection and never answers (socat on loopback): the time
// from the window's construction, which sends the query, to the offline
// page. Goal: 10 s after the request, not later (the time-out is 10,000
// ms; what comes after it is the abort and the page's load).
#include <benchmark/benchmark.h>

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "DPIinfo.h"
#include "help-window.h"
#include "str-table.h"

namespace {

quint16 g_port = 0;

void BM_OfflineAfterSilence(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        HelpWindow window(HelpWindow::Source{QStringLiteral("127.0.0.1:%1").arg(g_port), "enu",
                                             DPIinfo::resourceFolder() + "/help/enu"},
                          nullptr);
        if (window.page() == HelpWindow::Page::None) {
            QEventLoop loop;
            QObject::connect(&window, &HelpWindow::sigContentShown, &loop, &QEventLoop::quit);
            QTimer::singleShot(HelpWindow::kTimeoutMs + 20000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (window.page() != HelpWindow::Page::Offline) state.SkipWithError("no offline page");
        worst = ms > worst ? ms : worst;
        state.counters["late_ms"] = ms - HelpWindow::kTimeoutMs;
    }
    state.counters["worst_ms"] = worst;
}

BENCHMARK(BM_OfflineAfterSilence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    StrTable::InitStrTable();
    {
        QTcpServer free_port;
        if (!free_port.listen(QHostAddress::LocalHost, 0)) return 1;
        g_port = free_port.serverPort();
    }
    QProcess silent;
    silent.start(QStringLiteral("socat"),
                 {"-u", QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(g_port), "OPEN:/dev/null"});
    bool listening = silent.waitForStarted();
    for (int i = 0; listening && i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, g_port);
        if (probe.waitForConnected(200)) break;
        QThread::msleep(50);
        if (i == 99) listening = false;
    }
    if (!listening) {
        std::fprintf(stderr, "socat did not listen\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    silent.terminate();
    silent.waitForFinished(10000);
    benchmark::Shutdown();
    return 0;
}
