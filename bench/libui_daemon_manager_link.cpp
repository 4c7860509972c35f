// The initialisation step of the engine supervisor, from the engine's port
// report to the windows' unblocking, with the fake engine of tests/peers
// answering at once, so that what is measured is the desk's own work:
//  - SESSIONS sessions each with an event database of MB megabytes (a table
//    of 1 kB rows with an index on the path): every database goes through
//    the integrity check before its add_session. Goal: at most the sqlite3
//    shell's "PRAGMA integrity_check" over the same files, one after the
//    other, plus 300 ms;
//  - the same sessions without event databases: goal under 300 ms.
// Usage: bench_libui_daemon_manager_link [SESSIONS [MB [RUNS]]]; 10, 200, 5.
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
#include <vector>

#include "bench_qt.h"
#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "message-handler.h"

#ifndef LOFTRA_SOURCE_DIR
#define LOFTRA_SOURCE_DIR ""
#endif
#ifndef LOFTRA_PYTHON
#define LOFTRA_PYTHON "python3"
#endif

namespace {

using bench_qt::Sleep;
using bench_qt::Sqlite;
using bench_qt::WriteAll;

// The default limit is ten minutes, because one start may check every event database before the
// condition comes true.
bool WaitFor(const std::function<bool()>& done, int ms = 600000) { return bench_qt::WaitFor(done, ms, 2); }

// Takes its own copy, so the caller's samples keep their order. The list must not be empty; for an
// even count it gives the upper middle value, so 1, 2, 3, 4 yields 3.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One staged data root with its listener and supervisor, reused for all cycles: stageDatabases()
// sets the files, then cycle() starts the supervisor's thread, waits for the unblocking and ends
// the thread again, so the next cycle begins with no engine from the last.
class Bench {
public:
    Bench(const QString& root, int sessions) : m_root(root), m_sessions(sessions)
    {
        const QString resources = root + "/Loftra.app/Contents/Resources";
        for (const QString& folder : {root + "/Loftra.app/Contents/MacOS", resources + "/log_template",
                                      resources + "/conf", root + "/data/db", root + "/log", root + "/folders"}) {
            QDir().mkpath(folder);
        }
        WriteAll(resources + "/log_template/syncfolder_c.debug", "client_debug=4\n");
        WriteAll(resources + "/conf/filter", "[Version]\nmajor = 1\nminor = 0\n");
        WriteAll(resources + "/conf/filter-v4150", "[Version]\nmajor = 1\nminor = 0\n");
        for (const char* name : {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            QFile::copy(QStringLiteral(LOFTRA_SOURCE_DIR "/examples/filters/conf/") + name,
                        resources + "/conf/" + name);
        }
        WriteAll(root + "/data/certs.pem", QByteArray());
        // The exec replaces the shell with the Python process, so the process the supervisor
        // started is the fake engine itself, and "$@" hands on its arguments unsplit.
        const QByteArray engine = "#!/bin/sh\nexec '" LOFTRA_PYTHON "' '" LOFTRA_SOURCE_DIR
                                  "/tests/peers/fake_engine.py' \"$@\"\n";
        const QString program = root + "/Loftra.app/Contents/MacOS/loftra-engine";
        WriteAll(program, engine);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Comes before the inserts below, which create no tables of their own.
        SystemDB::initialize(ustring((root + "/data/db/sys.sqlite").toUtf8().constData()));
        QString sql = "INSERT INTO connection_table (id, server_name, hb_id, linked) VALUES (1, 'nas', 'hb', 1);";
        for (int i = 1; i <= sessions; ++i) {
            QDir().mkpath(root + QStringLiteral("/folders/%1").arg(i));
            // Both id places take the session number, and the root goes in last, so a percent sign
            // in it is not substituted. Session 3 gets remote path /s3/ and a folder ending in
            // /folders/3/, the one created just above.
            sql += QStringLiteral("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, "
                                  "sync_folder) VALUES (%1, 1, 'home', '/s%1/', 3, '%2/folders/%1/');")
                       .arg(i)
                       .arg(root);
        }
        Sqlite(root + "/data/db/sys.sqlite", sql);

        m_supervisor.setDataRoot(root);
        QObject::connect(&m_handler, SIGNAL(sigSetDaemonPort_StartToDaemonManager(int)), &m_supervisor,
                         SLOT(slotInitialize_StartFromMessageHandler(int)));
        // Timed where they happen: the listener's thread, the worker's.
        QObject::connect(
            &m_handler, &MessageHandler::sigSetDaemonPort_StartToDaemonManager, &m_context,
            [this](int) { m_reported = m_clock.nsecsElapsed(); }, Qt::DirectConnection);
        // A direct connection runs this in the emitting thread, so the time holds no wait for this
        // thread's event loop.
        QObject::connect(
            &m_supervisor, &DaemonManager::sigUnblockUI_StartToControlCenterAndTray, &m_context,
            [this] { m_unblocked = m_clock.nsecsElapsed(); }, Qt::DirectConnection);
        m_handler.start();
        // Started once and never restarted: other threads read it, and the two times of a cycle
        // can be subtracted only because they share this origin.
        m_clock.start();
    }
    ~Bench()
    {
        // The listener stops before the database is closed.
        m_handler.stop();
        SystemDB::destroy();
    }

    QString eventDB(int session) const
    {
        return m_root + QStringLiteral("/data/session/%1/db/event-db.sqlite").arg(session);
    }

    // Every session's event database a copy of one of `mb` megabytes; none
    // when `mb` is 0 (nor a db folder).
    bool stageDatabases(int mb)
    {
        // QFile::copy does not overwrite, so the databases of an earlier run have to go before the
        // copies below can succeed.
        QDir(m_root + "/data/session").removeRecursively();
        if (mb == 0) return true;
        const QString model = m_root + "/model.sqlite";
        // Built on the first call only and kept outside data/session, so the removal above spares
        // it. Its name carries no size: every non-zero call on one Bench must pass the same `mb`.
        if (!QFile::exists(model)) {
            // Counts about 1100 bytes a row: the 1000-byte blob plus the path, its index entry and
            // overhead. 200 MB gives 209715200 / 1100 = 190650 rows, so the file size is
            // approximate.
            const long rows = static_cast<long>(mb) * 1024 * 1024 / 1100;
            const QString sql = QStringLiteral(
                                    "PRAGMA page_size = 4096; CREATE TABLE event_table (id INTEGER PRIMARY KEY, "
                                    "path TEXT, data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                    "FROM n WHERE i < %1) INSERT INTO event_table (path, data) SELECT '/folder/f' || "
                                    "i, randomblob(1000) FROM n; CREATE INDEX event_path ON event_table (path);")
                                    .arg(rows);
            if (!Sqlite(model, sql)) return false;
        }
        for (int i = 1; i <= m_sessions; ++i) {
            QDir().mkpath(m_root + QStringLiteral("/data/session/%1/db").arg(i));
            if (!QFile::copy(model, eventDB(i))) return false;
        }
        return true;
    }

    // The sqlite3 shell's check over the same files, one after the other.
    double shellCheck()
    {
        QElapsedTimer timer;
        timer.start();
        for (int i = 1; i <= m_sessions; ++i) {
            QProcess shell;
            shell.start("sqlite3", {"-batch", eventDB(i), "PRAGMA integrity_check;"});
            // No time limit, as the default of 30 seconds could cut off the check of a large file.
            // The total includes starting one shell per session.
            shell.waitForFinished(-1);
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // One start: the port report to the unblocking, in ms; -1 on failure.
    double cycle()
    {
        // Cleared before the thread starts; a time left from the previous cycle would end the wait
        // below at once.
        m_reported = 0;
        m_unblocked = 0;
        m_supervisor.startThread();
        QMetaObject::invokeMethod(&m_supervisor, "slotStartService_StartFromClientManager", Qt::QueuedConnection,
                                  Q_ARG(bool, false), Q_ARG(int, m_handler.port()));
        const bool linked = WaitFor([&] { return m_unblocked.load() != 0; });
        // Sent even when the wait timed out, since joinThread() needs the thread to end and the
        // next cycle starts it anew.
        QMetaObject::invokeMethod(&m_supervisor, "quitDaemon", Qt::QueuedConnection);
        m_supervisor.joinThread();
        // Delivers what the ended thread still posted to objects of this one, so that it does not
        // run during the next cycle.
        QCoreApplication::sendPostedEvents();
        if (!linked || m_reported.load() == 0) return -1;
        // Nanoseconds to milliseconds: a report at 2000000000 and an unblocking at 2250000000 give
        // 250.
        return static_cast<double>(m_unblocked.load() - m_reported.load()) / 1e6;
    }

private:
    QString m_root;
    int m_sessions;
    // Receiver for the timing connections, declared before the two emitters and therefore
    // destroyed after them.
    QObject m_context;
    MessageHandler m_handler{1024};
    DaemonManager m_supervisor{nullptr};
    QElapsedTimer m_clock;
    // Nanoseconds on m_clock, 0 while the signal has not come in this cycle. Atomic because the
    // emitting threads write what the main thread reads.
    std::atomic<qint64> m_reported{0};
    std::atomic<qint64> m_unblocked{0};
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 10;
    const int mb = argc > 2 ? std::atoi(argv[2]) : 200;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    // atoi turns text that is no number into 0, which is refused here too. Zero runs would leave
    // Median() an empty list, and zero megabytes would stage no databases.
    if (sessions < 1 || mb < 1 || runs < 1) {
        std::fprintf(stderr, "usage: %s [SESSIONS [MB [RUNS]]] (each at least 1)\n", argv[0]);
        return 2;
    }
    // Declared before the Bench, so the folder is removed only after the Bench has stopped its
    // listener and closed the database inside it.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    Logger::SetThreshold(ustring("daemon_mgr_debug"), Logger::LV_CRIT);
    Bench bench(QDir(dir.path()).canonicalPath(), sessions);

    std::vector<double> desk;
    std::vector<double> shell;
    std::vector<double> empty;
    for (int run = 0; run < runs; ++run) {
        if (!bench.stageDatabases(mb)) {
            std::fprintf(stderr, "cannot stage the event databases\n");
            return 1;
        }
        // Both read the files from the page cache.
        shell.push_back(bench.shellCheck());
        const double ms = bench.cycle();
        if (ms < 0) {
            std::fprintf(stderr, "the desk did not link the engine\n");
            return 1;
        }
        desk.push_back(ms);
        if (!bench.stageDatabases(0)) return 1;
        const double none = bench.cycle();
        if (none < 0) {
            std::fprintf(stderr, "the desk did not link the engine\n");
            return 1;
        }
        empty.push_back(none);
    }
    // With a shell median of 4000 ms the goal is 4300 ms, and a desk median of exactly 4300 still
    // meets it.
    const double goal = Median(shell) + 300;
    std::printf("port report to unblock, %d sessions of %d MB: median %.0f ms (min %.0f, max %.0f); "
                "sqlite3 shell over the same files %.0f ms; goal %.0f ms: %s\n",
                sessions, mb, Median(desk), *std::min_element(desk.begin(), desk.end()),
                *std::max_element(desk.begin(), desk.end()), Median(shell), goal,
                Median(desk) <= goal ? "met" : "missed");
    // The comparison uses the unrounded median: 299.7 is printed as 300 and still counts as met,
    // while exactly 300 is missed.
    std::printf("port report to unblock, %d empty sessions: median %.0f ms (min %.0f, max %.0f); goal 300 ms: %s\n",
                sessions, Median(empty), *std::min_element(empty.begin(), empty.end()),
                *std::max_element(empty.begin(), empty.end()), Median(empty) < 300 ? "met" : "missed");
    // A missed goal shows only in the printed text; the exit code reports failures to stage or
    // link.
    return 0;
}
