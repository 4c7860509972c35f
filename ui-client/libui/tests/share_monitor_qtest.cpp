// The share monitor of a linked connection against the test storage server,
// whose "query_user_info" steps give one view list per pass. The connection
// (ConnectionObj) makes the monitor through the factory the desk installs,
// and starts, stops and restarts it as the registry does; the sqlite3 shell
// reads what the passes left in the settings database. Then the timing of the passes
// and of a stop, with the wait's step shortened where the test measures it.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <vector>

#include "Logger.h"
#include "connection-obj.h"
#include "desk_test.h"
#include "io_peers.h"
#include "share-monitor-thread.h"
#include "support/StorageServer.h"
#include "support/server_peers.h"

using prototest::StorageServer;

namespace {

// The same string goes into the scenario's "sessions" list and, through Seed, into the stored
// connection, so the server and the client name one session.
const char kSession[] = "share-monitor-session";

// "view:name:privilege[:enc|:enc-mounted]" as the server lists a view;
// privilege is rw, ro or none.
QJsonObject ServerView(const QString& text)
{
    // "1:B:ro:enc-mounted" gives view_id 1, node_id 10, name B, read-only, encrypted and mounted.
    // A name can hold neither a colon nor, because of the split in Scenario, a space.
    const QStringList f = text.split(':');
    QJsonObject view{{"view_id", f[0].toInt()},
                     {"node_id", f[0].toInt() * 10},
                     {"name", f[1]},
                     {"privilege", f[2] == "rw" ? "read-write" : f[2] == "ro" ? "read-only" : "none"}};
    // A view without the fourth part leaves both keys out instead of sending zeros.
    if (f.size() > 3) {
        view["is_encryption"] = 1;
        view["is_mounted"] = f[3] == "enc-mounted" ? 1 : 0;
    }
    return view;
}

// One "query_user_info" step per pass, each a view list ("" for none).
std::string Scenario(const QStringList& passes)
{
    QJsonArray steps;
    for (const QString& pass : passes) {
        QJsonArray views;
        // Skipping empty parts turns "" into an empty view_list. Otherwise the split would yield
        // one empty text, and ServerView would read fields that are not there.
        for (const QString& v : pass.split(' ', Qt::SkipEmptyParts))
            views.append(ServerView(v));
        steps.append(QJsonObject{{"reply", QJsonObject{{"uid", 1}, {"gid", 2}, {"view_list", views}}}});
    }
    const QJsonObject scenario{{"sessions", QJsonArray{kSession}},
                               {"actions", QJsonObject{{"query_user_info", steps}}}};
    return QJsonDocument(scenario).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// Each test scripts a storage server, seeds the settings database to match, builds a ConnectionObj
// and drives its monitor, then compares the signals it saw with the rows the sqlite3 shell reads.
// The database file and the certificates are shared by all tests, while Seed resets the rows, so
// it must run before the connection is built. Passes are counted by sigListViewDone on the
// LibUIConnecter singleton, with a new spy for each test.
class ShareMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    // Puts the ordinary factory back after each test and data row. The one UseShortSteps sets
    // holds a pointer to a local of the test, which is gone by the time the next ConnectionObj is
    // made.
    void cleanup() { InstallShareMonitorThreads(); }

    void passes_data();
    void passes();
    void firstPassAtOnceThenFreqApart();
    void stopEndsTheWaitWithinASecond();
    void stopAbortsTheListing();
    void onePassStart();

private:
    // A fresh settings database state: one connection to `server`, its
    // sessions ("view:share:read-only" each), the destination path ("-"
    // for none stored).
    ConnectionEntry Seed(const StorageServer& server, const QStringList& sessions, const QString& path);
    QString Sql(const QString& query) const;

    QTemporaryDir tmp;
    QString dbFile;
    const iotest::Certs* certs = nullptr;
    // Row ids in the order Seed added the sessions; index 0 is "s1" in the expected signals.
    std::vector<quint64> sessionIds;
};

void ShareMonitorTest::initTestCase()
{
    Logger::Destroy();
    InstallShareMonitorThreads();
    QVERIFY(tmp.isValid());
    certs = iotest::TestCerts();
    QVERIFY(certs != nullptr);
    // SQLite creates a missing database file but not a missing folder.
    QVERIFY(QDir(tmp.path()).mkpath("db"));
    dbFile = tmp.filePath("db/sys.sqlite");
    QCOMPARE(SystemDB::initialize(ustring(QFile::encodeName(dbFile).constData())), 0);
}

void ShareMonitorTest::cleanupTestCase()
{
    // Runs while tmp still exists, so the database is let go before its folder is removed.
    SystemDB::destroy();
}

QString ShareMonitorTest::Sql(const QString& query) const
{
    QProcess p;
    // A separate process sees only what was committed to the file. It waits up to 10 s for a lock,
    // well inside the 30 s allowed for the whole run, and prints columns as "1:B:0".
    p.start("sqlite3", {"-batch", "-cmd", ".timeout 10000", "-separator", ":", dbFile, query});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qCritical("sqlite3 failed: %s", p.readAllStandardError().constData());
    // Trimming first drops the last newline, so "1:B:0\n2:C:0\n" becomes "1:B:0 2:C:0" with no
    // blank at the end. A query that finds no row gives "".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().replace('\n', ' ');
}

ConnectionEntry ShareMonitorTest::Seed(const StorageServer& server, const QStringList& sessions, const QString& path)
{
    SystemDB::clearSystemDB();
    // View rows left by an earlier case would otherwise turn up in viewsAfter.
    Sql("DELETE FROM server_view_table;");
    ConnectionEntry entry = desktest::PinnedEntry(server.port(), kSession, certs->self_cert, 4350);
    if (SystemDB::setConnectionEntry(entry.conn_info, entry.proxy_info, entry.tunnel_info) != 0)
        qCritical("no connection row");
    sessionIds.clear();
    int n = 0;
    for (const QString& s : sessions) {
        const QStringList f = s.split(':');
        SessionInfo info;
        info.conn_id = entry.conn_info.conn_id;
        info.view_id = f[0].toULongLong();
        info.share_name = ustring(f[1].toUtf8().constData());
        info.is_read_only = f[2] == "1";
        // The counter keeps two sessions of one share apart: "1:A:0" given twice gets /backup1 and
        // /backup2, each with its own local folder.
        info.remote_path = ustring(("/backup" + QString::number(++n)).toUtf8().constData());
        info.sync_folder = ustring(tmp.filePath("local" + QString::number(n)).toUtf8().constData());
        if (SystemDB::addNewSessionInfo(info) != 0)
            qCritical("no session row");
        // The id is read only after the insert, which fills it in.
        sessionIds.push_back(info.id);
    }
    // With "-" the key is never written, so a value found later must have come from the monitor.
    if (path != "-")
        SystemDB::setBackupRemotePath(ustring(path.toUtf8().constData()));
    return entry;
}

// Sessions and views as "view:name:read-only" (sessions in row order, views
// by id), changes reported per pass as the changed sessions ("s1,s2"), the
// mounted reports as sessions, one per signal.
void ShareMonitorTest::passes_data()
{
    QTest::addColumn<QStringList>("sessions");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("passes");
    QTest::addColumn<QString>("sessionsAfter");
    QTest::addColumn<QString>("pathAfter");
    // The last number is the stored privilege: 2 for rw, 1 for ro, 0 for none.
    QTest::addColumn<QString>("viewsAfter");
    // One entry per signal: "s1,s2" is a single signal carrying two sessions, while "s1", "s1" is
    // two signals.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("mounted");

    // The destination's first part is the share name, so A/backup/mac1 becomes B/backup/mac1.
    // Session 2 keeps its name and is not reported.
    QTest::newRow("rename A to B: the path follows, reported once")
        << QStringList{"1:A:0", "2:C:0"} << "A/backup/mac1" << QStringList{"1:B:rw 2:C:rw"}
        << "1:B:0 2:C:0" << "B/backup/mac1" << "1:B:2 2:C:2" << QStringList{"s1"} << QStringList{};
    QTest::newRow("two sessions of the renamed share")
        << QStringList{"1:A:0", "1:A:0"} << "A/x" << QStringList{"1:B:rw"} << "1:B:0 1:B:0" << "B/x" << "1:B:2"
        << QStringList{"s1,s2"} << QStringList{};
    QTest::newRow("another share renamed: the path stays")
        << QStringList{"1:A:0", "2:C:0"} << "A/backup" << QStringList{"1:A:rw 2:D:rw"} << "1:A:0 2:D:0"
        << "A/backup" << "1:A:2 2:D:2" << QStringList{"s2"} << QStringList{};
    // A becomes B while B becomes C. The path must move one step, to B/x; applying both renames in
    // turn would end at C/x.
    QTest::newRow("two renames in a pass: only the destination's counts")
        << QStringList{"1:A:0", "2:B:0"} << "A/x" << QStringList{"1:B:rw 2:C:rw"} << "1:B:0 2:C:0" << "B/x"
        << "1:B:2 2:C:2" << QStringList{"s1,s2"} << QStringList{};
    QTest::newRow("the share's root as destination: the new name alone")
        << QStringList{"1:A:0"} << "A" << QStringList{"1:B:rw"} << "1:B:0" << "B" << "1:B:2" << QStringList{"s1"}
        << QStringList{};
    QTest::newRow("no destination stored: nothing written")
        << QStringList{"1:A:0"} << "-" << QStringList{"1:B:rw"} << "1:B:0" << "" << "1:B:2" << QStringList{"s1"}
        << QStringList{};
    QTest::newRow("letter case alone is a rename")
        << QStringList{"1:Fotos:0"} << "Fotos/m" << QStringList{"1:fotos:rw"} << "1:fotos:0" << "fotos/m"
        << "1:fotos:2" << QStringList{"s1"} << QStringList{};
    // The first pass sets read-only, the second finds nothing new, and the third clears it: three
    // passes but two signals, with the flag back at 0.
    QTest::newRow("turned read-only, then writable again")
        << QStringList{"1:A:0"} << "A/x" << QStringList{"1:A:ro", "1:A:ro", "1:A:rw"} << "1:A:0" << "A/x"
        << "1:A:2" << QStringList{"s1", "s1"} << QStringList{};
    // The view row still takes the new name B with privilege 0; only the session and the path keep
    // A.
    QTest::newRow("no privilege: left alone")
        << QStringList{"1:A:0"} << "A/x" << QStringList{"1:B:none"} << "1:A:0" << "A/x" << "1:B:0"
        << QStringList{} << QStringList{};
    QTest::newRow("view missing: left alone")
        << QStringList{"5:A:1"} << "A/x" << QStringList{"1:B:rw"} << "5:A:1" << "A/x" << "1:B:2" << QStringList{}
        << QStringList{};
    QTest::newRow("encrypted, not mounted: skipped even when renamed")
        << QStringList{"1:A:0"} << "A/x" << QStringList{"1:B:ro:enc"} << "1:A:0" << "A/x" << "1:B:1"
        << QStringList{} << QStringList{};
    // The second list lacks view 2, so its view row goes while its session stays. The mounted
    // signal comes once for each of the two passes, although no property changed.
    QTest::newRow("encrypted and mounted: reported every pass")
        << QStringList{"1:A:0", "2:C:0"} << "A/x" << QStringList{"1:A:rw:enc-mounted 2:C:rw", "1:A:rw:enc-mounted"}
        << "1:A:0 2:C:0" << "A/x" << "1:A:2" << QStringList{} << QStringList{"s1", "s1"};
    QTest::newRow("encrypted, mounted and renamed")
        << QStringList{"1:A:0"} << "A/x" << QStringList{"1:B:ro:enc-mounted"} << "1:B:1" << "B/x" << "1:B:1"
        << QStringList{"s1"} << QStringList{"s1"};
    // Unlike a shorter list, an empty one does not replace the stored views.
    QTest::newRow("empty list: nothing changes, the stored views stay")
        << QStringList{"1:A:0"} << "A/x" << QStringList{"1:A:rw", ""} << "1:A:0" << "A/x" << "1:A:2"
        << QStringList{} << QStringList{};
}

void ShareMonitorTest::passes()
{
    QFETCH(QStringList, sessions);
    QFETCH(QString, path);
    QFETCH(QStringList, passes);
    QFETCH(QString, sessionsAfter);
    QFETCH(QString, pathAfter);
    QFETCH(QString, viewsAfter);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, mounted);

    StorageServer server(Scenario(passes), certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    const ConnectionEntry entry = Seed(server, sessions, path);
    const auto name = [this](quint64 id) {
        for (size_t i = 0; i < sessionIds.size(); ++i)
            if (sessionIds[i] == id)
                return "s" + QString::number(i + 1);
        return QString("unknown");
    };

    QStringList changesSeen, mountedSeen;
    ConnectionObj connection(entry);
    // Using this object as the context means a signal emitted on the monitor's thread is queued to
    // the test's thread, so the lists are touched by one thread only.
    connect(&connection, &ConnectionObj::sigPropChangeSessions_StartToHBManager, this,
            [&](const QVector<SessionInfo>& changed) {
                QStringList ids;
                for (const SessionInfo& s : changed)
                    ids << name(s.id);
                changesSeen << ids.join(',');
            });
    connect(&connection, &ConnectionObj::sigResumeSessionForMounted_StartToHBManager, this,
            [&](quint64 id) { mountedSeen << name(id); });
    // Made before the first start so that no pass goes uncounted.
    QSignalSpy done(LibUIConnecter::getInstance(), &LibUIConnecter::sigListViewDone);
    // Each pass as the registry's restart makes it: the first pass of a start
    // comes at once.
    for (int i = 1; i <= passes.size(); ++i) {
        // Stopping and starting again avoids the minute's wait between passes. The count must
        // reach exactly i each time, and the QTRY macro keeps the event loop running so that
        // queued signals arrive.
        connection.startShareMonitor();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), i, 20000);
        connection.terminateShareMonitor();
    }
    // Delivers signals still queued when the last stop returned, before the lists are compared.
    QCoreApplication::processEvents();

    QCOMPARE(Sql("SELECT view_id, share_name, is_read_only FROM session_table ORDER BY id;"), sessionsAfter);
    QCOMPARE(Sql("SELECT value FROM system_table WHERE key = 'backup_remote_path';"), pathAfter);
    QCOMPARE(Sql("SELECT view_id, name, privilege FROM server_view_table ORDER BY view_id;"), viewsAfter);
    QCOMPARE(changesSeen, changes);
    QCOMPARE(mountedSeen, mounted);
}

namespace {

// A monitor made through the factory seam, its wait's step shortened.
struct Captured {
    // Borrowed: the connection owns the monitor, so this is valid only while that ConnectionObj
    // lives.
    ShareMonitorThread* monitor = nullptr;
};

void UseShortSteps(Captured* captured, std::chrono::milliseconds step)
{
    // The factory runs inside the ConnectionObj constructor, so UseShortSteps must be called
    // before the connection is built, and `captured` must still exist then.
    SetShareMonitorFactory([captured, step](ConnectionObj* connection) {
        auto monitor = std::make_unique<ShareMonitorThread>(connection);
        monitor->setWaitStep(step);
        // Taken before the move below empties the unique_ptr.
        captured->monitor = monitor.get();
        return std::unique_ptr<ShareMonitor>(std::move(monitor));
    });
}

}  // namespace

// At the monitor's own 60 steps, each 100 ms here: the first pass at once,
// the next one 60 steps after the end of the one before.
void ShareMonitorTest::firstPassAtOnceThenFreqApart()
{
    StorageServer server(Scenario({"1:A:rw"}), certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    const ConnectionEntry entry = Seed(server, {"1:A:0"}, "A/x");
    Captured captured;
    UseShortSteps(&captured, std::chrono::milliseconds(100));
    ConnectionObj connection(entry);
    QVERIFY(captured.monitor != nullptr);

    // Guards doneAt, which the monitor's thread fills and the test's thread reads.
    std::mutex lock;
    std::vector<qint64> doneAt;
    QElapsedTimer clock;
    // A direct connection runs the lambda on the emitting thread, so the time noted is that of the
    // signal itself and not of its later delivery by the event loop.
    connect(captured.monitor, &ShareMonitorThread::sigListViewDone, captured.monitor,
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                doneAt.push_back(clock.elapsed());
            },
            Qt::DirectConnection);
    QSignalSpy done(LibUIConnecter::getInstance(), &LibUIConnecter::sigListViewDone);
    clock.start();
    connection.startShareMonitor();
    QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 2, 30000);
    // Ends the thread before doneAt, the mutex and the clock go out of scope; the connection is
    // declared ahead of them and would outlive them.
    connection.terminateShareMonitor();

    std::lock_guard<std::mutex> hold(lock);
    // The limit lies below the 6000 ms of a full wait (60 steps of 100 ms), so a monitor that
    // waited before its first pass would fail here.
    QVERIFY2(doneAt[0] < 4000, qPrintable(QString::number(doneAt[0])));
    QVERIFY2(doneAt[1] - doneAt[0] >= 6000, qPrintable(QString::number(doneAt[1] - doneAt[0])));
}

// A stop while the monitor waits its minute in one-second steps: the thread
// ends within a second, with no further pass.
void ShareMonitorTest::stopEndsTheWaitWithinASecond()
{
    StorageServer server(Scenario({"1:A:rw"}), certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    const ConnectionEntry entry = Seed(server, {"1:A:0"}, "A/x");
    Captured captured;
    UseShortSteps(&captured, std::chrono::milliseconds(1000));
    ConnectionObj connection(entry);
    QSignalSpy done(LibUIConnecter::getInstance(), &LibUIConnecter::sigListViewDone);
    connection.startShareMonitor();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    // The done signal comes before the wait begins, so the test polls until the monitor sleeps;
    // only then does the stop land in the wait.
    QTRY_VERIFY_WITH_TIMEOUT(captured.monitor->isSleeping(), 5000);

    QElapsedTimer clock;
    clock.start();
    // Only asks for the stop. The thread's end is timed separately below, and waitShareMonitor
    // then completes the stop.
    connection.requestStopShareMonitor();
    QVERIFY(captured.monitor->QThread::wait(QDeadlineTimer(1000)));
    QVERIFY(clock.elapsed() < 1000);
    connection.waitShareMonitor();
    QCOMPARE(done.count(), 1);
}

// A stop during a listing the server holds: the call is aborted, the pass
// ends with its "done" and nothing stored, and the thread ends long before
// the server would have answered.
void ShareMonitorTest::stopAbortsTheListing()
{
    // Written by hand because Scenario has no way to delay a reply. The view renames A to B, so a
    // listing that was stored after all would show in the session row as well as in the view
    // table.
    const std::string scenario =
        std::string(R"({"sessions": [")") + kSession +
        R"("], "actions": {"query_user_info": {"delay": 30, "reply": {"uid": 1, "gid": 2, "view_list": [{"view_id": 1, "name": "B", "privilege": "read-write"}]}}}})";
    StorageServer server(scenario, certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    const ConnectionEntry entry = Seed(server, {"1:A:0"}, "A/x");
    ConnectionObj connection(entry);
    QSignalSpy done(LibUIConnecter::getInstance(), &LibUIConnecter::sigListViewDone);
    connection.startShareMonitor();
    // Waits until the listing is the server's latest action, so the stop hits that call and not an
    // earlier step of the connection.
    QTRY_VERIFY_WITH_TIMEOUT(server.Actions().size() > 0 && server.Actions().back() == "query_user_info", 20000);

    QElapsedTimer clock;
    clock.start();
    connection.terminateShareMonitor();
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // An aborted pass still reports done, exactly once, so code waiting for the signal is not left
    // hanging.
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(Sql("SELECT share_name FROM session_table;"), QString("A"));
    QCOMPARE(Sql("SELECT count(*) FROM server_view_table;"), QString("0"));
}

// A forced start of a stopped monitor makes one pass and ends the thread by
// itself; a start after it runs as usual.
void ShareMonitorTest::onePassStart()
{
    StorageServer server(Scenario({"1:B:rw"}), certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    const ConnectionEntry entry = Seed(server, {"1:A:0"}, "A/x");
    Captured captured;
    UseShortSteps(&captured, std::chrono::milliseconds(1000));
    ConnectionObj connection(entry);
    QSignalSpy done(LibUIConnecter::getInstance(), &LibUIConnecter::sigListViewDone);
    // Called on the monitor directly, not through the connection's start.
    captured.monitor->forceStartThread();
    // Nothing asks for a stop here. A thread that went on to its wait of 60 one-second steps would
    // outlast the 20 s limit.
    QVERIFY(captured.monitor->QThread::wait(QDeadlineTimer(20000)));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(Sql("SELECT share_name FROM session_table;"), QString("B"));

    connection.startShareMonitor();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
    // Shows that the ordinary start goes on to wait after its pass, where the forced one ended.
    QTRY_VERIFY_WITH_TIMEOUT(captured.monitor->isSleeping(), 5000);
    connection.terminateShareMonitor();
}

// Needs no display, but still provides the application object whose event loop delivers the queued
// signals.
QTEST_GUILESS_MAIN(ShareMonitorTest)
#include "share_monitor_qtest.moc"
