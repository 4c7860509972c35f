// The engine supervisor with the real engine of this build, from a data root
// staged in a temporary folder (the engine copied into its bundle):
//  - start: from the start request to the engine's exec (client.conf built,
//    its ten real-path lookups, the bridge's port file read, the file
//    written and synced, the process started and waited for); goal 20 ms;
//  - quit with an idle engine: the quit request until the supervisor's
//    thread has ended (monitor stopped, the four stop requests, the engine's
//    exit); goal 2 s. Beside it, the engine's own time from "stop" to its
//    exit, with the same engine started directly;
//  - the status monitor's cost: one get_status a second for a while, the
//    CPU time of this process (monitor, supervisor, listener) and of the
//    engine, given per hour of idle polling.
// Usage: bench_libui_daemon_manager_engine [ENGINE [RUNS [POLL_SECONDS]]];
// ENGINE "" for this build's, RUNS 20, POLL_SECONDS 60.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_qt.h"
#include "Logger.h"
#include "PObject.h"
#include "daemon-manager.h"
#include "engine-config.h"
#include "ipc.h"
#include "message-handler.h"

#ifndef LOFTRA_ENGINE
#define LOFTRA_ENGINE ""
#endif

namespace {

using bench_qt::Sleep;
using bench_qt::Sqlite;
using bench_qt::WriteAll;

struct Row {
    double p50 = 0, min = 0, max = 0;
};

Row Summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return Row{ms[ms.size() / 2], ms.front(), ms.back()};
}

// Seconds of CPU (user and system) a process has used, from /proc.
double ProcessCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields, the 12th and 13th after
    // the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SelfCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop, idle, for `ms`.

bool WaitFor(const std::function<bool()>& done, int ms = 60000) { return bench_qt::WaitFor(done, ms, 5); }

class Bench {
public:
    Bench(const QString& engine, const QString& root) : m_root(root)
    {
        const QString resources = root + "/Loftra.app/Contents/Resources";
        for (const QString& folder : {root + "/Loftra.app/Contents/MacOS", resources + "/log_template",
                                      resources + "/conf", root + "/data/db", root + "/log"}) {
            QDir().mkpath(folder);
        }
        WriteAll(resources + "/log_template/syncfolder_c.debug", "client_debug=4\n");
        WriteAll(resources + "/conf/filter", "[Version]\nmajor = 1\nminor = 0\n");
        WriteAll(resources + "/conf/filter-v4150", "[Version]\nmajor = 1\nminor = 0\n");
        QFile::copy(engine, root + "/Loftra.app/Contents/MacOS/loftra-engine");
        // The bridge's port file, as a running bridge leaves it.
        QDir().mkpath(root + "/data/config");
        WriteAll(root + "/data/config/rovoru-rorediz.port", "40123\n");
        // The trusted certificates the desk exports before the start.
        QFile::copy("/etc/ssl/certs/ca-certificates.crt", root + "/data/certs.pem");
        if (!QFile::exists(root + "/data/certs.pem")) WriteAll(root + "/data/certs.pem", QByteArray());
        m_supervisor.setDataRoot(root);
        connectSupervisor();
        QObject::connect(&m_handler, &MessageHandler::sigSetDaemonPort_StartToDaemonManager, &m_context,
                         [this](int) { ++m_reports; });
        QObject::connect(&m_supervisor, &DaemonManager::sigDaemonCrash_StartToClientManager, &m_context,
                         [this] { ++m_crashes; });
        m_handler.start();
    }
    ~Bench() { m_handler.stop(); }

    void connectSupervisor()
    {
        m_to_supervisor = QObject::connect(&m_handler, SIGNAL(sigSetDaemonPort_StartToDaemonManager(int)),
                                           &m_supervisor, SLOT(slotInitialize_StartFromMessageHandler(int)));
    }

    // One start and quit; false when the engine did not come up.
    bool cycle(double& start_ms, double& quit_ms)
    {
        const int reports = m_reports;
        m_supervisor.startThread();
        QElapsedTimer timer;
        timer.start();
        // The slot returns once the engine has exec'd.
        QMetaObject::invokeMethod(&m_supervisor, "slotStartService_StartFromClientManager",
                                  Qt::BlockingQueuedConnection, Q_ARG(bool, false), Q_ARG(int, m_handler.port()));
        start_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // Linked and polled once: idle as a supervised engine is.
        if (!WaitFor([&] { return m_reports > reports; }) || m_crashes != 0) return false;
        Sleep(1200);
        timer.restart();
        QMetaObject::invokeMethod(&m_supervisor, "quitDaemon", Qt::QueuedConnection);
        m_supervisor.joinThread();
        quit_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QCoreApplication::sendPostedEvents();
        return true;
    }

    // The configuration file alone: the paths, their real paths, the
    // bridge's port file, the file written, synced and renamed.
    double prepare()
    {
        EngineLaunch launch;
        QElapsedTimer timer;
        timer.start();
        PrepareEngineLaunch(m_root, m_handler.port(), launch);
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // The engine's own time from "stop" to its exit, started directly.
    bool engineStop(double& ms)
    {
        EngineLaunch launch;
        if (PrepareEngineLaunch(m_root, m_handler.port(), launch) != 0) return false;
        // This engine's report is not the supervisor's.
        QObject::disconnect(m_to_supervisor);
        struct Reconnect {
            Bench* bench;
            ~Reconnect() { bench->connectSupervisor(); }
        } reconnect{this};
        int port = 0;
        QMetaObject::Connection connection = QObject::connect(
            &m_handler, &MessageHandler::sigSetDaemonPort_StartToDaemonManager, &m_context, [&](int p) { port = p; });
        QProcess engine;
        engine.setProcessChannelMode(QProcess::ForwardedChannels);
        engine.start(launch.program, launch.arguments);
        const bool up = engine.waitForStarted() && WaitFor([&] { return port != 0; });
        QObject::disconnect(connection);
        if (!up) return false;
        IPC::initialize(port);
        Sleep(1200);
        PObject request;
        request["connection_id"] = static_cast<uint64_t>(0);
        for (const char* action : {"pause", "remove_session", "unlink_connection"}) {
            request["action"] = ustring(action);
            PObject reply;
            IPC::handleCommand(request, reply);
        }
        QElapsedTimer timer;
        timer.start();
        request["action"] = ustring("stop");
        PObject reply;
        IPC::handleCommand(request, reply);
        engine.waitForFinished(60000);
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        IPC::initialize(0);
        return engine.state() == QProcess::NotRunning;
    }

    // CPU seconds per hour: this process's and the engine's, polled once a
    // second for `seconds`.
    bool polling(int seconds, double& desk_per_hour, double& engine_per_hour, int& polls)
    {
        const int reports = m_reports;
        m_supervisor.startThread();
        QMetaObject::invokeMethod(&m_supervisor, "slotStartService_StartFromClientManager",
                                  Qt::BlockingQueuedConnection, Q_ARG(bool, false), Q_ARG(int, m_handler.port()));
        if (!WaitFor([&] { return m_reports > reports; })) return false;
        qint64 pid = 0;
        QMetaObject::invokeMethod(
            &m_supervisor, [&] { pid = m_supervisor.engineProcessId(); }, Qt::BlockingQueuedConnection);
        // The engine's start-up is no part of its idle cost.
        Sleep(2000);
        const double desk0 = SelfCpuSeconds();
        const double engine0 = ProcessCpuSeconds(pid);
        QElapsedTimer timer;
        timer.start();
        std::atomic<int> count{0};
        QMetaObject::Connection connection = QObject::connect(
            m_supervisor.statusMonitor(), &DaemonStatusMonitor::sigProcessDeamonStatusChange_StartToDaemonManager,
            &m_context, [&](const PObject&) { ++count; });
        Sleep(seconds * 1000);
        QObject::disconnect(connection);
        const double elapsed = static_cast<double>(timer.elapsed()) / 1000.0;
        desk_per_hour = (SelfCpuSeconds() - desk0) * 3600.0 / elapsed;
        engine_per_hour = (ProcessCpuSeconds(pid) - engine0) * 3600.0 / elapsed;
        polls = count.load();
        QMetaObject::invokeMethod(&m_supervisor, "quitDaemon", Qt::QueuedConnection);
        m_supervisor.joinThread();
        QCoreApplication::sendPostedEvents();
        return true;
    }

private:
    QString m_root;
    QObject m_context;
    MessageHandler m_handler{1024};
    DaemonManager m_supervisor{nullptr};
    QMetaObject::Connection m_to_supervisor;
    int m_reports = 0;
    int m_crashes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    const QString engine =
        argc > 1 && *argv[1] != '\0' ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(LOFTRA_ENGINE);
    const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 20;
    const int poll_seconds = argc > 3 ? std::max(5, std::atoi(argv[3])) : 60;
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();

    Bench bench(engine, root);
    std::vector<double> starts, quits, stops, prepares;
    for (int run = 0; run < runs; ++run) {
        double start_ms = 0, quit_ms = 0, stop_ms = 0;
        if (!bench.cycle(start_ms, quit_ms) || !bench.engineStop(stop_ms)) {
            std::fprintf(stderr, "run %d: the engine did not come up or did not stop\n", run);
            return 1;
        }
        prepares.push_back(bench.prepare());
        starts.push_back(start_ms);
        quits.push_back(quit_ms);
        stops.push_back(stop_ms);
    }
    const Row start = Summary(starts), quit = Summary(quits), stop = Summary(stops), prepare = Summary(prepares);
    std::printf("start request to the engine's exec: median %.2f ms (%.2f-%.2f), goal 20 ms, %d runs\n", start.p50,
                start.min, start.max, runs);
    std::printf("  of which client.conf alone:       median %.2f ms (%.2f-%.2f)\n", prepare.p50, prepare.min,
                prepare.max);
    std::printf("quit with an idle engine:           median %.1f ms (%.1f-%.1f), goal 2000 ms\n", quit.p50, quit.min,
                quit.max);
    std::printf("the engine's own stop to exit:      median %.1f ms (%.1f-%.1f)\n", stop.p50, stop.min, stop.max);

    double desk_per_hour = 0, engine_per_hour = 0;
    int polls = 0;
    if (!bench.polling(poll_seconds, desk_per_hour, engine_per_hour, polls)) {
        std::fprintf(stderr, "the engine did not come up for the polling run\n");
        return 1;
    }
    std::printf("idle polling, %d s, %d status requests: this process %.2f s CPU an hour, the engine %.2f s an hour\n",
                poll_seconds, polls, desk_per_hour, engine_per_hour);
    return 0;
}
