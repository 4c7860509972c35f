// The engine supervisor's pause-intent pass against the fake engine of
// tests/peers, which logs each request it takes:
//  - a pause click (every intent set to pause, as the status window does)
//    to the engine's "pause", CLICKS times, each followed by a resume;
//    p50 and p99; goal: p99 under 600 ms;
//  - the idle pass: nothing pending for IDLE seconds; goal: no message and
//    the supervisor's thread under 0.1 % of one core; beside it the same
//    timer waking an empty thread, and one pass's own CPU;
//  - a pause and a resume of CONNECTIONS connections with SESSIONS sessions
//    in all; goal: at most two bulk messages for each.
// Usage: bench_libui_daemon_manager_pause [CLICKS [IDLE [CONNECTIONS
// [SESSIONS]]]]; 50, 10, 100, 1000.
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_qt.h"
#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"
#include "message-handler.h"
#include "pause-cache.h"

#ifndef LOFTRA_SOURCE_DIR
#define LOFTRA_SOURCE_DIR ""
#endif
#ifndef LOFTRA_PYTHON
// A build may define another interpreter. It must stay a string literal, since the wrapper script
// in Bench is joined from adjacent literals, and a bare name is enough because the shell's exec
// looks it up in PATH.
#define LOFTRA_PYTHON "python3"
#endif

namespace {

using bench_qt::Sleep;
using bench_qt::Sqlite;
using bench_qt::WriteAll;

// The default limit of 600000 ms is ten minutes, so a slow machine shows up as a bad figure rather
// than as a failed wait.
bool WaitFor(const std::function<bool()>& done, int ms = 600000) { return bench_qt::WaitFor(done, ms, 1); }

// Takes its own copy because it sorts. The index is the rounded-down p * n, held to the last
// element: with 50 values p50 reads index 25, and p99 gives 49.5, so index 49, which is the
// maximum. The vector must not be empty; main refuses fewer than one click.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// Counts only the calling thread, so to measure another thread the call has to be made on that
// thread, as workerCpu() and EmptyTimerThread::cpu() do.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// User and system time of all threads of this process. RUSAGE_SELF leaves child processes out, so
// the fake engine's own work is not in the figure.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A whole desk in one temporary root: message handler, supervisor, seeded database and fake
// engine. Construct it, call link() once and go on only if that succeeds; after that intent() and
// the CPU readings can be used. It works on process-wide singletons (SystemDB, PauseCache,
// HBManager), so two must not live at the same time.
class Bench {
public:
    Bench(const QString& root, int connections, int sessions) : m_root(root)
    {
        const QString resources = root + "/Loftra.app/Contents/Resources";
        for (const QString& folder : {root + "/Loftra.app/Contents/MacOS", resources + "/log_template",
                                      resources + "/conf", root + "/data/db", root + "/log", root + "/folders"}) {
            QDir().mkpath(folder);
        }
        WriteAll(resources + "/log_template/syncfolder_c.debug", "client_debug=4\n");
        WriteAll(resources + "/conf/filter", "[Version]\nmajor = 1\nminor = 0\n");
        WriteAll(resources + "/conf/filter-v4150", "[Version]\nmajor = 1\nminor = 0\n");
        WriteAll(root + "/data/certs.pem", QByteArray());
        // The engine's log path comes from log(), the same function fresh() reads from, so the
        // writer and the reader cannot drift apart. log() needs m_root, which is set before this
        // body runs.
        WriteAll(root + "/script.json", QJsonDocument(QJsonObject{{"request_log", log()}}).toJson());
        // A small shell script stands where the engine program is expected. It hands the script
        // file over in the environment and passes its arguments on; exec replaces the shell, so
        // the process that was started is the Python one, with no shell left between it and its
        // parent.
        const QByteArray engine = "#!/bin/sh\nLOFTRA_FAKE_ENGINE_SCRIPT='" + (root + "/script.json").toUtf8() +
                                  "' exec '" LOFTRA_PYTHON "' '" LOFTRA_SOURCE_DIR
                                  "/tests/peers/fake_engine.py' \"$@\"\n";
        const QString program = root + "/Loftra.app/Contents/MacOS/loftra-engine";
        WriteAll(program, engine);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Has to come before the seeding: the root is new, so the tables the INSERTs below need
        // exist only once this has run.
        SystemDB::initialize(ustring((root + "/data/db/sys.sqlite").toUtf8().constData()));
        // One transaction for all rows, so that a thousand sessions cost one commit instead of a
        // thousand.
        QString sql = "BEGIN;";
        for (int c = 1; c <= connections; ++c) {
            sql += QStringLiteral("INSERT INTO connection_table (id, server_name, hb_id, linked) VALUES (%1, 'nas', "
                                  "'hb', 1);")
                       .arg(c);
        }
        for (int i = 1; i <= sessions; ++i) {
            QDir().mkpath(root + QStringLiteral("/folders/%1").arg(i));
            // Session ids start at 1001 and the sessions are dealt to the connections in turn:
            // with 100 connections, i = 1 and i = 101 both go to connection 1, so 1000 sessions
            // give ten to each.
            sql += QStringLiteral("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, "
                                  "sync_folder) VALUES (%1, %2, 'home', '/s%1/', 3, '%3/folders/%1/');")
                       .arg(1000 + i)
                       .arg(1 + (i - 1) % connections)
                       .arg(root);
        }
        sql += "COMMIT;";
        // A constructor has no result to return, so a failed seeding is kept here and reported by
        // link().
        m_seeded = Sqlite(root + "/data/db/sys.sqlite", sql);

        m_supervisor.setDataRoot(root);
        // Connected by name, so a renamed signal or slot still compiles; it only shows at run
        // time, when the port does not reach the supervisor and link() waits in vain.
        QObject::connect(&m_handler, SIGNAL(sigSetDaemonPort_StartToDaemonManager(int)), &m_supervisor,
                         SLOT(slotInitialize_StartFromMessageHandler(int)));
        // A direct connection runs the lambda on whichever thread emits the signal, without
        // needing an event loop here. That is why the flag it sets is atomic: link() polls it from
        // the main thread.
        QObject::connect(
            &m_supervisor, &DaemonManager::sigUnblockUI_StartToControlCenterAndTray, &m_context,
            [this] { m_unblocked = true; }, Qt::DirectConnection);
        m_handler.start();
    }
    ~Bench()
    {
        // Queued, so that the supervisor shuts down on its own thread; joinThread() then waits for
        // it. The database goes last, when that thread can no longer use it.
        QMetaObject::invokeMethod(&m_supervisor, "quitDaemon", Qt::QueuedConnection);
        m_supervisor.joinThread();
        // Delivers what the supervisor's thread posted to objects of this thread while those
        // objects still exist.
        QCoreApplication::sendPostedEvents();
        m_handler.stop();
        SystemDB::destroy();
    }

    QString log() const { return m_root + "/requests.jsonl"; }

    // The worker's CPU for `n` passes with nothing pending, run back to
    // back, in microseconds a pass.
    double passCost(int n)
    {
        double used = 0;
        // The blocking call makes the captures by reference valid: this frame waits until the
        // lambda has ended. It also puts both clock readings on the supervisor's thread.
        QMetaObject::invokeMethod(
            &m_supervisor,
            [&] {
                const double start = ThreadCpuSeconds();
                // Already on the supervisor's own thread, so each call is made directly and not
                // queued; the n passes run without a timer or event loop between them.
                for (int i = 0; i < n; ++i) QMetaObject::invokeMethod(&m_supervisor, "slotPauseResume");
                used = ThreadCpuSeconds() - start;
            },
            Qt::BlockingQueuedConnection);
        return used / n * 1e6;
    }

    // How often the supervisor's thread has been woken.
    long wakeups()
    {
        long tid = 0;
        // The directory under /proc is named after the kernel's thread id, which only the thread
        // itself can ask for with gettid(). This request wakes the thread too, so a difference of
        // two readings holds a few wake-ups of the measurement's own.
        QMetaObject::invokeMethod(
            &m_supervisor, [&] { tid = static_cast<long>(gettid()); }, Qt::BlockingQueuedConnection);
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The name with its colon is 24 characters long, so mid(24) starts at the number.
            // startsWith keeps the nonvoluntary_ctxt_switches line out. A voluntary switch is
            // counted when the thread goes to sleep by itself, which it does once after each
            // wake-up.
            if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
        }
        return -1;
    }

    // The CPU time the supervisor's thread, where the pass runs, has used.
    double workerCpu()
    {
        double out = 0;
        QMetaObject::invokeMethod(
            &m_supervisor, [&] { out = ThreadCpuSeconds(); }, Qt::BlockingQueuedConnection);
        return out;
    }

    bool link()
    {
        if (!m_seeded) return false;
        m_supervisor.startThread();
        // Queued to the supervisor's thread, which must be running by now. The port is the one the
        // handler has listened on since the constructor, where the engine is to report back.
        QMetaObject::invokeMethod(&m_supervisor, "slotStartService_StartFromClientManager", Qt::QueuedConnection,
                                  Q_ARG(bool, false), Q_ARG(int, m_handler.port()));
        if (!WaitFor([&] { return m_unblocked.load(); })) return false;
        // The status polls are no part of what is measured.
        m_supervisor.statusMonitor()->pause();
        // Lets requests that belong to the linking run out, so that they are not counted with the
        // first measurement.
        Sleep(1500);
        return true;
    }

    // Requests logged since the last call, get_status left out.
    QList<QJsonObject> fresh()
    {
        QFile file(log());
        QList<QJsonObject> out;
        if (!file.open(QIODevice::ReadOnly)) return out;
        file.seek(m_read);
        const QByteArray data = file.readAll();
        // Only whole lines are taken. If the engine is in the middle of writing one, m_read stops
        // after the last line break and the next call reads that line complete; with no line break
        // at all, lastIndexOf gives -1, end is 0 and nothing is consumed.
        const qsizetype end = data.lastIndexOf('\n') + 1;
        m_read += end;
        for (const QByteArray& line : data.left(end).split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            if (r["action"].toString() != "get_status") out << r;
        }
        return out;
    }

    // Sets every intent to `state` and waits for the engine's `action`:
    // ms from the intent to the request's arrival in the log, or -1; the
    // messages the engine took until everything settled.
    double intent(PauseCache::State state, const QString& action, QList<QJsonObject>& messages)
    {
        // Drops what was logged before the click, so that an older request with the same action
        // cannot end the wait at once.
        fresh();
        QElapsedTimer timer;
        timer.start();
        PauseCache::getInstance()->setAll(state);
        double ms = -1;
        // Every request seen goes to the caller's list, but only the first with the wanted action
        // sets the time. The clock is read when polling finds the line, so the figure includes the
        // polling delay.
        const bool seen = WaitFor([&] {
            for (const QJsonObject& r : fresh()) {
                messages << r;
                if (ms < 0 && r["action"].toString() == action) ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            }
            return ms >= 0;
        });
        if (!seen) return -1;
        // Settled: the next pass has nothing pending and sends nothing.
        WaitFor([&] {
            QVector<ConnectionEntry> connections;
            HBManager::getInstance()->getConnectionEntryList(connections);
            for (const ConnectionEntry& c : connections) {
                const uint64_t id = c.conn_info.conn_id;
                if (PauseCache::getInstance()->isConnectionPaused(id) ||
                    PauseCache::getInstance()->isConnectionResume(id))
                    return false;
            }
            return true;
        });
        // Two more passes are given time to run, so that a message sent late or twice still lands
        // in the count.
        Sleep(2 * DaemonManager::kPauseResumePassMs);
        messages << fresh();
        return ms;
    }

private:
    QString m_root;
    bool m_seeded = false;
    QObject m_context;
    MessageHandler m_handler{1024};
    // Declared after the handler and so destroyed before it.
    DaemonManager m_supervisor{nullptr};
    std::atomic<bool> m_unblocked{false};
    // Byte offset in the request log up to which fresh() has read; it stands at the start of a
    // line.
    qint64 m_read = 0;
};

// A thread of its own woken by a 500 ms timer that does nothing: what the
// wake-ups alone cost on this machine, measured beside the idle pass.
class EmptyTimerThread {
public:
    EmptyTimerThread()
    {
        m_object.moveToThread(&m_thread);
        m_timer.setSingleShot(true);
        m_timer.moveToThread(&m_thread);
        // The timer is single-shot and starts itself again from its own timeout, so the next
        // period begins only when the last one was handled.
        QObject::connect(&m_timer, &QTimer::timeout, &m_object,
                         [this] { m_timer.start(DaemonManager::kPauseResumePassMs); });
        m_thread.start();
        // A QTimer may only be started and stopped from the thread it lives in, hence the detour
        // through m_object here and in the destructor.
        QMetaObject::invokeMethod(
            &m_object, [this] { m_timer.start(DaemonManager::kPauseResumePassMs); }, Qt::BlockingQueuedConnection);
    }
    ~EmptyTimerThread()
    {
        QMetaObject::invokeMethod(
            &m_object, [this] { m_timer.stop(); }, Qt::BlockingQueuedConnection);
        // The thread has to be finished before the members go, since destroying a running QThread
        // aborts the program.
        m_thread.quit();
        m_thread.wait();
    }
    double cpu()
    {
        double out = 0;
        QMetaObject::invokeMethod(
            &m_object, [&] { out = ThreadCpuSeconds(); }, Qt::BlockingQueuedConnection);
        return out;
    }

private:
    QThread m_thread;
    QObject m_object;
    QTimer m_timer;
};

int Count(const QList<QJsonObject>& messages, const QString& action)
{
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const QJsonObject& r) { return r["action"].toString() == action; }));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clicks = argc > 1 ? std::atoi(argv[1]) : 50;
    const int idle = argc > 2 ? std::atoi(argv[2]) : 10;
    const int connections = argc > 3 ? std::atoi(argv[3]) : 100;
    const int sessions = argc > 4 ? std::atoi(argv[4]) : 1000;
    // atoi gives 0 for text that is no number, so such arguments are refused here as well. With at
    // least as many sessions as connections, dealing them in turn leaves no connection without
    // one.
    if (clicks < 1 || idle < 1 || connections < 1 || sessions < connections) {
        std::fprintf(stderr, "usage: %s [CLICKS [IDLE [CONNECTIONS [SESSIONS]]]] (SESSIONS >= CONNECTIONS >= 1)\n",
                     argv[0]);
        return 2;
    }
    Logger::SetThreshold(ustring("daemon_mgr_debug"), Logger::LV_CRIT);

    {
        // Each part has a block of its own, so the first Bench has closed the shared database
        // before the second opens its own. The directory is declared first and therefore removed
        // only after the Bench using it is gone.
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        Bench bench(QDir(dir.path()).canonicalPath(), 1, 2);
        if (!bench.link()) {
            std::fprintf(stderr, "the desk did not link the engine\n");
            return 1;
        }
        std::vector<double> pauses;
        for (int i = 0; i < clicks; ++i) {
            QList<QJsonObject> messages;
            const double ms = bench.intent(PauseCache::kPause, "pause", messages);
            // The resume brings the intents back, so that the next click is a real change again;
            // its time is checked for failure but not recorded.
            if (ms < 0 || bench.intent(PauseCache::kResume, "resume", messages) < 0) {
                std::fprintf(stderr, "the engine was not told\n");
                return 1;
            }
            pauses.push_back(ms);
        }
        std::printf("pause click to the engine's pause, %d clicks: p50 %.0f ms, p99 %.0f ms (max %.0f); goal p99 "
                    "under 600 ms: %s\n",
                    clicks, Percentile(pauses, 0.5), Percentile(pauses, 0.99),
                    *std::max_element(pauses.begin(), pauses.end()),
                    Percentile(pauses, 0.99) < 600 ? "met" : "missed");

        bench.fresh();
        EmptyTimerThread empty;
        const double empty_cpu = empty.cpu();
        const double cpu = CpuSeconds();
        const double worker = bench.workerCpu();
        const long woken = bench.wakeups();
        QElapsedTimer wall;
        wall.start();
        Sleep(idle * 1000);
        // Measured rather than taken from the argument, because a sleep may overrun and would make
        // the percentages too high.
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double pass = (bench.workerCpu() - worker) / seconds * 100;
        const double process = (CpuSeconds() - cpu) / seconds * 100;
        const double baseline = (empty.cpu() - empty_cpu) / seconds * 100;
        const double wakes = static_cast<double>(bench.wakeups() - woken) / seconds;
        // Run after the idle figures are taken, so that its 2000 passes do not count as idle CPU.
        // The log is read after it, so a message sent by one of these passes would also miss the
        // goal.
        const double each = bench.passCost(2000);
        const int sent = static_cast<int>(bench.fresh().size());
        // Microseconds a pass, times two passes a second, divided by 1e6 and times 100 for
        // percent, is each * 2 / 1e4: a pass of 50 us would be 0.01 %.
        std::printf("idle pass, %d s: %d messages, the supervisor's thread %.4f %% of one core (the whole process "
                    "%.3f %%; one pass with nothing pending %.1f us of CPU, %.4f %% at two a second; the thread woken "
                    "%.1f times a second; an empty thread woken by the same timer %.4f %%); goal no message and under "
                    "0.1 %%: %s\n",
                    idle, sent, pass, process, each, each * 2 / 1e4, wakes, baseline, sent == 0 && pass < 0.1 ? "met" : "missed");
    }
    {
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        Bench bench(QDir(dir.path()).canonicalPath(), connections, sessions);
        if (!bench.link()) {
            std::fprintf(stderr, "the desk did not link the engine\n");
            return 1;
        }
        QList<QJsonObject> paused;
        QList<QJsonObject> resumed;
        QElapsedTimer timer;
        timer.start();
        const double pause_ms = bench.intent(PauseCache::kPause, "pause", paused);
        // An upper bound, as the text says: it includes the extra wait of two passes at the end of
        // intent().
        const double settled = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double resume_ms = bench.intent(PauseCache::kResume, "resume", resumed);
        if (pause_ms < 0 || resume_ms < 0) {
            std::fprintf(stderr, "the engine was not told\n");
            return 1;
        }
        std::printf("pause of %d connections with %d sessions: %d messages (%d pause), sent after %.0f ms, settled "
                    "within %.0f ms; resume: %d messages (%d resume), sent after %.0f ms; goal at most two bulk "
                    "messages: %s\n",
                    connections, sessions, static_cast<int>(paused.size()), Count(paused, "pause"), pause_ms,
                    settled, static_cast<int>(resumed.size()), Count(resumed, "resume"), resume_ms,
                    paused.size() <= 2 && resumed.size() <= 2 ? "met" : "missed");
    }
    // A missed goal is only printed. The exit status tells whether the measurement could be made:
    // 1 if it could not, 2 for wrong arguments.
    return 0;
}
