// One get_status reply applied on the supervisor's thread: SESSIONS
// registered sessions of one connection (stored in a settings database
// seeded with the sqlite3 shell), the reply listing every session with its
// unfinished files and TRANSFERS running transfers. Two figures, median of
// RUNS: every session's status changing at each reply (each change is
// stored), and the same reply again (nothing changes). Goal: under 10 ms.
// Usage: bench_libui_daemon_manager_status [SESSIONS [TRANSFERS [RUNS]]];
// 1000, 100, 21.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"

namespace {

// Sorts its own copy. For 21 runs this is index 10, the true middle; for an even number it is the
// upper of the two middle values. An empty vector is not allowed, which main ensures with RUNS of
// at least 1.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds a reply whose ids match the seeded rows: connection 1 with hb_id hb-1, and sessions from
// 100 upwards. Change the numbering here and in main's SQL together, or the reply speaks of
// sessions the supervisor does not know.
PObject Reply(int sessions, int transfers, const char* status)
{
    PObject reply;
    PObject::array_type conns(1);
    conns[0]["connection_id"] = 1ULL;
    conns[0]["status"] = "connected";
    conns[0]["connection_mode"] = 1;
    conns[0]["server_ip"] = "127.0.0.1";
    conns[0]["server_port"] = 5566;
    conns[0]["hb_id"] = "hb-1";
    conns[0]["package_major"] = 7;
    conns[0]["package_minor"] = 1;
    conns[0]["package_version"] = 4200;
    conns[0]["protocol_version"] = 70;
    reply["connection_list"] = conns;
    PObject::array_type list(static_cast<size_t>(sessions));
    for (int i = 0; i < sessions; ++i) {
        list[i]["session_id"] = static_cast<unsigned long long>(100 + i);
        list[i]["status"] = status;
        list[i]["unfinished_files"] = 3;
    }
    reply["session_list"] = list;
    PObject::array_type workers(static_cast<size_t>(transfers));
    for (int i = 0; i < transfers; ++i) {
        // Wraps round, so each transfer belongs to a listed session: with 30 sessions, transfer 30
        // goes to session 100 again.
        workers[i]["session_id"] = static_cast<unsigned long long>(100 + i % sessions);
        workers[i]["path"] = ustring("/folder/file-" + std::to_string(i) + ".bin");
        workers[i]["status"] = "uploading";
        workers[i]["progress"] = static_cast<unsigned long long>(i * 1000);
        workers[i]["total_size"] = 1000000ULL;
    }
    reply["worker_list"] = workers;
    return reply;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int transfers = argc > 2 ? std::atoi(argv[2]) : 100;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
    if (sessions < 1 || transfers < 0 || runs < 1) {
        std::fprintf(stderr, "usage: %s [SESSIONS>=1 [TRANSFERS>=0 [RUNS>=1]]]\n", argv[0]);
        return 2;
    }
    Logger::Destroy();
    QTemporaryDir dir;
    const QString db = dir.filePath("sys.sqlite");
    // Creates the tables in the new file; the sqlite3 shell below only inserts rows.
    if (SystemDB::initialize(ustring(db.toUtf8().constData())) != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(db));
        return 1;
    }
    QString sql = "BEGIN; INSERT INTO connection_table (id, conn_mode, server_name, server_ip, server_port, username, "
                  "hb_id, protocol_version, linked, package_version, major, minor) VALUES (1, 1, 'nas', "
                  "'127.0.0.1', 5566, 'u', 'hb-1', 70, 1, 4200, 7, 1);";
    // The recursion yields 100 and then i + 1 while i is below the limit. For 1000 sessions the
    // limit is 1099, giving ids 100 to 1099, the same as in Reply(). SQLite makes the rows itself,
    // so the command line stays short for any number of sessions.
    sql += QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO session_table (id, conn_id, share_name, remote_path, sync_folder, status) "
                          "SELECT i, 1, 'home', '/r' || i || '/', '/tmp/s' || i || '/', 1 FROM n;")
               .arg(100 + sessions - 1);
    sql += "COMMIT;";
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start("sqlite3", {"-batch", db, sql});
    // No time limit, as a large seeding may take long. A shell that could not be started also ends
    // up here, with its reason in errorString().
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed (%d, %s): %s\n", shell.exitCode(), qPrintable(shell.errorString()),
                     shell.readAll().constData());
        return 1;
    }
    ConnectionEntry entry;
    // The pools are filled from what was stored, not from values repeated here, so memory and
    // database agree before the first reply. The connection is added before its sessions.
    if (SystemDB::getConnectionEntryByConnID(1, entry) != 0) return 1;
    HBManager* hb = HBManager::getInstance();
    hb->addConnectionMember(entry);
    std::list<SessionInfo> stored;
    SystemDB::getSessionListByConnectionID(stored, 1);
    for (const SessionInfo& s : stored) hb->addSessionMember(s);

    DaemonManager supervisor(nullptr);
    supervisor.startThread();
    // Both replies are built once, before any timing, so that the figures hold only their
    // handling.
    const PObject syncing = Reply(sessions, transfers, "syncing");
    const PObject uptodate = Reply(sessions, transfers, "uptodate");
    // The outer call moves to the supervisor's thread and waits; the timer starts there, and the
    // slot is then called directly. So the time covers the slot alone, without queueing or thread
    // switches.
    auto apply = [&](const PObject& reply) {
        double ms = 0;
        QMetaObject::invokeMethod(
            &supervisor,
            [&] {
                QElapsedTimer timer;
                timer.start();
                QMetaObject::invokeMethod(&supervisor, "slotProcessDaemonStatusChange_StartFromStatusMonitor",
                                          Qt::DirectConnection, Q_ARG(PObject, reply));
                ms = timer.nsecsElapsed() / 1e6;
            },
            Qt::BlockingQueuedConnection);
        return ms;
    };
    std::vector<double> changing, same;
    // Alternates syncing and uptodate, so each reply differs from the one before it.
    for (int r = 0; r < runs; ++r) changing.push_back(apply(r % 2 ? uptodate : syncing));
    // After an odd number of runs the last reply above was syncing, so the first of these still
    // changes every status. With 21 runs that single slow value does not move the median.
    for (int r = 0; r < runs; ++r) same.push_back(apply(uptodate));
    std::printf("status reply, %d sessions, %d transfers: every status changing %.2f ms, unchanged %.2f ms "
                "(median of %d; goal < 10 ms)\n",
                sessions, transfers, Median(changing), Median(same), runs);
    // The supervisor's thread is ended before the pools and the database it works on are cleared.
    QMetaObject::invokeMethod(&supervisor, "quitDaemon", Qt::QueuedConnection);
    supervisor.joinThread();
    hb->clearHBPools();
    SystemDB::destroy();
    return 0;
}
