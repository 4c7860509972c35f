// The engine supervisor with an engine of its own: the fake engine of
// tests/peers (or the real one) installed as the bundle's loftra-engine in a
// data root staged per test, reporting to a real notification listener.
// Started, polled, stopped in order and started again; failed and
// early-ending starts reported and the windows unblocked; the status
// monitor paused, resumed and failing while the engine runs; an engine lost
// or silent started again, within a limit.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include "Logger.h"
#include "daemon-manager.h"
#include "desk_test.h"
#include "engine_peer.h"
#include "message-handler.h"
#include "system-info-manager.h"
#include "supervisor_fixture.h"
#include "test_paths.h"

class DaemonManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Logger::Destroy(); }
    void init() { desktest::FailOnAnyWarning(); }
    void quitEndsTheThreadForRealAndAgain();
    void monitorPollsPausesAndStops();
    void aliveCheckWithoutEngineReportsTheCrash();
    void engineStartsStopsInOrderAndStartsAgain();
    void failedStartIsReportedAndUnblocks_data();
    void failedStartIsReportedAndUnblocks();
    void quitBeforeThePortReportEndsTheEngineWithSigterm();
    void monitorPausedSendsNothingUntilResumed();
    void monitorAsksOnlyWhileTheStatusShows();
    void lostEngineIsStartedAgain_data();
    void lostEngineIsStartedAgain();
    void restartsEndAfterTheLimit();
    void realEngineReadsTheFileAndStopsInOrder();

private:
    // The log written since the last call.
    QString newLog();

    QTemporaryDir m_logs;
    qint64 m_logRead = 0;
};

using namespace supervisortest;

namespace {

void SetSystemStatus(int status)
{
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    info->m_system_status = status;
}

int SystemStatus()
{
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    return info->m_system_status;
}

// Whether the last four requests are the stop sequence, each exactly
// {"action", "connection_id": 0} (0 meaning every connection and session).
bool EndsWithStopSequence(const QList<QJsonObject>& requests)
{
    const QStringList actions{"pause", "remove_session", "unlink_connection", "stop"};
    if (requests.size() < actions.size()) return false;
    for (int i = 0; i < actions.size(); ++i) {
        const QJsonObject& request = requests[requests.size() - actions.size() + i];
        const QJsonObject expected{{"action", actions[i]}, {"connection_id", 0}};
        if (request != expected) return false;
    }
    return true;
}

}  // namespace

void DaemonManagerTest::initTestCase()
{
    QVERIFY(m_logs.isValid());
    QVERIFY(WriteAll(m_logs.filePath("levels"), "daemon_mgr_debug=7\n"));
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(m_logs.filePath("desk.log").toUtf8().constData()),
                                ustring(m_logs.filePath("levels").toUtf8().constData()), 0),
             0);
}

QString DaemonManagerTest::newLog()
{
    const QByteArray all = ReadAll(m_logs.filePath("desk.log"));
    const QString text = QString::fromUtf8(all.mid(m_logRead));
    m_logRead = all.size();
    return text;
}

// Without an engine program: the thread still starts, quits through the
// queued request (the registry's state reset on the way), joins, and starts
// again as the wizard's second start does.
void DaemonManagerTest::quitEndsTheThreadForRealAndAgain()
{
    StagedRoot root;
    DaemonManager supervisor(nullptr);
    supervisor.setDataRoot(root.root());
    QCOMPARE(supervisor.thread(), supervisor.workerThread());
    QVERIFY(!supervisor.workerThread()->isRunning());
    newLog();

    for (int round = 1; round <= 2; ++round) {
        SetSystemStatus(7);
        SystemInfoManager::getWorkerInfoList()->clear();
        supervisor.startThread();
        QTRY_VERIFY(supervisor.workerThread()->isRunning());
        // The start request runs on the worker thread, in posting order
        // before the quit.
        QVERIFY(QMetaObject::invokeMethod(&supervisor, "slotStartService_StartFromClientManager", Qt::QueuedConnection,
                                          Q_ARG(bool, round == 2), Q_ARG(int, 1024 + round)));
        QVERIFY(QMetaObject::invokeMethod(&supervisor, "quitDaemon", Qt::QueuedConnection));
        supervisor.joinThread();
        QVERIFY(supervisor.workerThread()->isFinished());
        QCOMPARE(SystemStatus(), 0);
    }
    QCoreApplication::sendPostedEvents();

    const QString text = newLog();
    QCOMPARE(text.count("quit daemon"), 2);
    QCOMPARE(text.count("quit process done.."), 2);
    const qsizetype first = text.indexOf("start service requested (by wizard 0, ui port 1025)");
    const qsizetype second = text.indexOf("start service requested (by wizard 1, ui port 1026)");
    QVERIFY2(first >= 0 && second > first, qPrintable(text));
    QVERIFY(text.indexOf("quit daemon", first) < second);
    QCOMPARE(text.count("fail to run daemon "), 2);
    // No engine ran: nothing was sent to stop one.
    QVERIFY(!text.contains("stop daemon process"));
}

// No engine has reported a port: every poll fails, raises the alive check
// and still hands its (empty) reply on.
void DaemonManagerTest::monitorPollsPausesAndStops()
{
    DaemonStatusMonitor monitor;
    int checks = 0;
    int replies = 0;
    connect(&monitor, &DaemonStatusMonitor::sigCheckDaemonAlive_StartToDaemonManager, this, [&] { ++checks; });
    connect(&monitor, &DaemonStatusMonitor::sigProcessDeamonStatusChange_StartToDaemonManager, this,
            [&](const PObject&) { ++replies; });
    // Twice: a monitor stopped before runs again when its thread starts anew.
    for (int round = 1; round <= 2; ++round) {
        monitor.startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(checks >= round && replies >= round, 10000);
        QCOMPARE(monitor.getState(), int(DaemonStatusMonitor::kRunning));
        monitor.pause();
        QCOMPARE(monitor.getState(), int(DaemonStatusMonitor::kPaused));
        // One poll may be under way; after it, nothing while paused (the
        // loop looks at its state once a second).
        QTest::qWait(300);
        const int paused = replies;
        QTest::qWait(1500);
        QCOMPARE(replies, paused);
        monitor.stop();
        QVERIFY(monitor.wait(5000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(checks, replies);
    }
}

void DaemonManagerTest::aliveCheckWithoutEngineReportsTheCrash()
{
    DaemonManager supervisor(nullptr);
    // Counted on this thread: the report comes from the worker thread.
    int crashes = 0;
    connect(&supervisor, &DaemonManager::sigDaemonCrash_StartToClientManager, this, [&] { ++crashes; });
    supervisor.startThread();
    QVERIFY(QMetaObject::invokeMethod(&supervisor, "slotCheckDaemonAlive_StartFromStatusMonitor",
                                      Qt::QueuedConnection));
    QTRY_COMPARE(crashes, 1);
    // The monitor is stopped now: a late failed poll reports nothing more.
    QVERIFY(QMetaObject::invokeMethod(&supervisor, "slotCheckDaemonAlive_StartFromStatusMonitor",
                                      Qt::QueuedConnection));
    QVERIFY(QMetaObject::invokeMethod(&supervisor, "quitDaemon", Qt::QueuedConnection));
    supervisor.joinThread();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(crashes, 1);
}

// Start, port report, polls, the stop sequence; then a second start makes a
// new process and a new file, and the monitor runs in state 0 again.
void DaemonManagerTest::engineStartsStopsInOrderAndStartsAgain()
{
    StagedRoot root;
    QVERIFY(root.installFakeEngine());
    Desk desk(root.root());
    qint64 previousPid = 0;
    ino_t previousFile = 0;
    QString seen;
    newLog();
    for (int round = 1; round <= 2; ++round) {
        QFile::remove(root.file("requests.jsonl"));
        desk.start();
        QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") >= 1, kWaitMs);
        QCOMPARE(desk.monitorState(), int(DaemonStatusMonitor::kRunning));
        // Queued to this thread: it may come after the first poll.
        QTRY_COMPARE_WITH_TIMEOUT(desk.unblocks, round, kWaitMs);
        QCOMPARE(desk.crashes, 0);
        // The file as built, then the listener's port.
        const QJsonArray argv = QJsonDocument::fromJson(ReadAll(root.file("argv.json"))).array();
        QCOMPARE(argv, (QJsonArray{root.file("data/config/client.conf"), QString::number(desk.handler.port())}));
        QVERIFY(ReadAll(root.file("data/config/client.conf"))
                    .contains("\nui_port=\"" + QByteArray::number(desk.handler.port()) + "\"\n"));
        const qint64 pid = desk.enginePid();
        QVERIFY(Alive(pid));
        QVERIFY(pid != previousPid);
        struct stat st = {};
        QCOMPARE(stat(root.file("data/config/client.conf").toUtf8().constData(), &st), 0);
        QVERIFY(st.st_ino != previousFile);
        previousPid = pid;
        previousFile = st.st_ino;
        // A start request while the engine runs starts no second one.
        QVERIFY(QMetaObject::invokeMethod(&desk.supervisor, "slotStartService_StartFromClientManager",
                                          Qt::BlockingQueuedConnection, Q_ARG(bool, false),
                                          Q_ARG(int, desk.handler.port())));
        QCOMPARE(desk.enginePid(), pid);
        seen += newLog();
        QVERIFY2(seen.contains(QStringLiteral("An engine runs already (pid %1)").arg(pid)), qPrintable(seen));

        desk.quit();
        const QList<QJsonObject> requests = root.requests();
        QVERIFY2(EndsWithStopSequence(requests), QJsonDocument(QJsonArray::fromVariantList([&] {
                                                     QVariantList l;
                                                     for (const auto& r : requests) l << r.toVariantMap();
                                                     return l;
                                                 }())).toJson().constData());
        QVERIFY(!Alive(pid));
        QCOMPARE(desk.monitorState(), int(DaemonStatusMonitor::kStopped));
        QCOMPARE(desk.crashes, 0);
    }
    const QString log = seen + newLog();
    QVERIFY2(!log.contains("force kill"), qPrintable(log));
    // The fake engine's own words reach the log.
    QVERIFY2(log.contains("loftra-engine: READY "), qPrintable(log));
}

void DaemonManagerTest::failedStartIsReportedAndUnblocks_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("notLogged");

    QTest::newRow("no engine program") << "none" << QStringList{"fail to run daemon \n"}
                                       << QStringList{"loftra-engine ended"};
    QTest::newRow("an engine that ends at once")
        << "ends"
        << QStringList{"loftra-engine: another engine is running", "loftra-engine ended with exit code 1",
                       "the engine ended before it reported its port"}
        << QStringList{"fail to run daemon "};
    QTest::newRow("a configuration that cannot be written")
        << "no-config"
        << QStringList{"Cannot write the engine's configuration", "The engine is not started without its configuration"}
        << QStringList{"fail to run daemon ", "loftra-engine"};
}

void DaemonManagerTest::failedStartIsReportedAndUnblocks()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, notLogged);
    StagedRoot root;
    if (engine == "ends") {
        QVERIFY(root.installProgram("#!/bin/sh\necho 'another engine is running' >&2\nexit 1\n"));
    } else if (engine == "no-config") {
        QVERIFY(root.installFakeEngine());
        QVERIFY(WriteAll(root.file("data/config"), "not a folder\n"));
    }
    newLog();
    Desk desk(root.root());
    desk.start();
    // Reported as a lost engine is, then the windows are the user's again.
    QTRY_COMPARE_WITH_TIMEOUT(desk.unblocks, 1, kWaitMs);
    QCOMPARE(desk.crashes, 1);
    // Once.
    QTest::qWait(1500);
    QCOMPARE(desk.crashes, 1);
    QCOMPARE(desk.unblocks, 1);
    // Nothing ran that took a file of old.
    QVERIFY(!QFile::exists(root.file("argv.json")));
    desk.quit();
    const QString log = newLog();
    for (const QString& line : logged) QVERIFY2(log.contains(line), qPrintable(line + "\n---\n" + log));
    for (const QString& line : notLogged) QVERIFY2(!log.contains(line), qPrintable(line + "\n---\n" + log));
    QVERIFY(!log.contains("stop daemon process"));
}

// An engine whose port report never came cannot be told to stop: the port
// the command client holds is none of its own. It gets SIGTERM instead.
void DaemonManagerTest::quitBeforeThePortReportEndsTheEngineWithSigterm()
{
    StagedRoot root;
    // A report of 0, which the listener drops.
    QVERIFY(root.installFakeEngine(QJsonObject{{"report_port", 0}}));
    newLog();
    Desk desk(root.root());
    desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.file("argv.json")), kWaitMs);
    const qint64 pid = desk.enginePid();
    QVERIFY(Alive(pid));
    QTest::qWait(500);
    desk.quit();
    QVERIFY(!Alive(pid));
    QCOMPARE(root.requests().size(), 0);
    QCOMPARE(desk.crashes, 0);
    QCOMPARE(desk.unblocks, 0);
    const QString log = newLog();
    QVERIFY2(log.contains("the engine has not reported its port: stopped with SIGTERM"), qPrintable(log));
    QVERIFY2(!log.contains("force kill"), qPrintable(log));
}

// Paused, the monitor sends nothing; resumed, it polls again after at most
// one of its one-second sleeps.
void DaemonManagerTest::monitorPausedSendsNothingUntilResumed()
{
    StagedRoot root;
    QVERIFY(root.installFakeEngine());
    Desk desk(root.root());
    desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") >= 2, kWaitMs);
    desk.supervisor.statusMonitor()->pause();
    QCOMPARE(desk.monitorState(), int(DaemonStatusMonitor::kPaused));
    // A poll under way when the pause came ends first.
    QTest::qWait(1200);
    const int paused = root.count("get_status");
    QTest::qWait(2500);
    QCOMPARE(root.count("get_status"), paused);
    desk.supervisor.statusMonitor()->resume();
    QElapsedTimer resumed;
    resumed.start();
    QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") > paused, kWaitMs);
    // One sleep and one exchange; the slack is the loaded machine's.
    QVERIFY2(resumed.elapsed() < 5000, qPrintable(QString::number(resumed.elapsed())));
    desk.quit();
    QCOMPARE(desk.crashes, 0);
}

// With nothing showing the status the monitor asks nothing; shown again,
// it asks at once.
void DaemonManagerTest::monitorAsksOnlyWhileTheStatusShows()
{
    StagedRoot root;
    QVERIFY(root.installFakeEngine());
    Desk desk(root.root());
    desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") >= 2, kWaitMs);
    desk.supervisor.statusMonitor()->setShown(false);
    // A poll under way when the window closed ends first.
    QTest::qWait(1200);
    const int hidden = root.count("get_status");
    QTest::qWait(2500);
    QCOMPARE(root.count("get_status"), hidden);
    QCOMPARE(desk.monitorState(), int(DaemonStatusMonitor::kRunning));
    desk.supervisor.statusMonitor()->setShown(true);
    QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") > hidden, kWaitMs);
    desk.quit();
    QCOMPARE(desk.crashes, 0);
}

// The overall status each time the supervisor recomputes it, recorded on
// its own thread as the windows read it.
class StatusTrace {
public:
    explicit StatusTrace(DaemonManager& supervisor)
    {
        QObject::connect(&supervisor, &DaemonManager::sigUpdateSystemStatus_StartToTrayUpdator, &supervisor,
                         [this] {
                             std::lock_guard<std::mutex> lock(mutex_);
                             seen_ << SystemStatus();
                         },
                         Qt::DirectConnection);
    }
    QList<int> seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    QList<int> seen_;
};

// An engine killed, and one that stops answering, are started again: a new
// process reports its port and is polled; meanwhile the status is "no
// engine", never success, and no crash box is shown.
void DaemonManagerTest::lostEngineIsStartedAgain_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("killed") << true;
    QTest::newRow("stops answering") << false;
}

void DaemonManagerTest::lostEngineIsStartedAgain()
{
    QFETCH(bool, answers);
    StagedRoot root;
    // Three answers, then (when it stops answering) connections closed
    // without a word.
    QJsonArray status{QJsonObject{{"times", 3}, {"reply", QJsonObject{{"ack", "ok"}}}}};
    if (!answers) status << QJsonObject{{"none", true}};
    QVERIFY(root.installFakeEngine(QJsonObject{{"replies", QJsonObject{{"get_status", status}}}}));
    newLog();
    Desk desk(root.root());
    desk.supervisor.setRestartPolicy(300, 3);
    StatusTrace trace(desk.supervisor);
    desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") >= 3, kWaitMs);
    const qint64 first = desk.enginePid();
    QVERIFY(Alive(first));
    if (answers) QCOMPARE(kill(static_cast<pid_t>(first), SIGKILL), 0);
    // A new engine, linked and polled.
    QTRY_VERIFY_WITH_TIMEOUT(Alive(desk.enginePid()) && desk.enginePid() != first, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(root.count("link"), 2, kWaitMs);
    QVERIFY(!Alive(first));
    QTRY_COMPARE_WITH_TIMEOUT(desk.monitorState(), int(DaemonStatusMonitor::kRunning), kWaitMs);
    const QList<int> statuses = trace.seen();
    const qsizetype lost = statuses.indexOf(DaemonManager::kNoEngineStatus);
    QVERIFY2(lost > 0, qPrintable(QDebug::toString(statuses)));
    QCOMPARE(desk.crashes, 0);
    desk.quit();
    const QString log = newLog();
    QCOMPARE(log.count("loftra-engine is started again in 300 ms (attempt 1 of 3)"), 1);
    QVERIFY2(log.contains(answers ? "loftra-engine ended by a signal" : "did not answer 10 status requests in a row"),
             qPrintable(log));
    // Every failed poll still handed its empty reply on.
    QVERIFY2(log.count("status reply received: ") >= (answers ? 3 : 13), qPrintable(log));
}

// Restarts that fail come with growing pauses, each logged once; after the
// last the user is told, once.
void DaemonManagerTest::restartsEndAfterTheLimit()
{
    StagedRoot root;
    QVERIFY(root.installFakeEngine());
    newLog();
    Desk desk(root.root());
    desk.supervisor.setRestartPolicy(200, 3);
    desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(root.count("get_status") >= 1, kWaitMs);
    const qint64 pid = desk.enginePid();
    QVERIFY(root.installProgram("#!/bin/sh\necho 'cannot start' >&2\nexit 1\n"));
    QCOMPARE(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(desk.crashes, 1, kWaitMs);
    QCOMPARE(SystemStatus(), DaemonManager::kNoEngineStatus);
    QTest::qWait(1500);
    QCOMPARE(desk.crashes, 1);
    desk.quit();
    const QString log = newLog();
    QStringList attempts;
    for (const char* line : {"in 200 ms (attempt 1 of 3)", "in 400 ms (attempt 2 of 3)", "in 800 ms (attempt 3 of 3)",
                             "started again 3 times without staying up: no more attempts"}) {
        QCOMPARE(log.count(line), 1);
        attempts << line;
    }
    for (int i = 1; i < attempts.size(); ++i)
        QVERIFY2(log.indexOf(attempts[i - 1]) < log.indexOf(attempts[i]), qPrintable(log));
    QCOMPARE(log.count("loftra-engine: cannot start"), 3);
}

void DaemonManagerTest::realEngineReadsTheFileAndStopsInOrder()
{
    if (!enginepeer::HaveEngine()) QSKIP("no loftra-engine in the build");
    StagedRoot root;
    QVERIFY(QFile::copy(QString::fromStdString(enginepeer::EnginePath()), root.engine()));
    newLog();
    Desk desk(root.root());
    desk.start();
    // Its port report, then status replies with its three lists.
    const auto logs = [&] {
        return QString::fromUtf8(ReadAll(m_logs.filePath("desk.log")).mid(m_logRead)) + "\n--- engine ---\n" +
               QString::fromUtf8(ReadAll(root.file("log/daemon.log")));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(logs().section("\n--- engine ---\n", 0, 0).contains("session_list"), qPrintable(logs()),
                              kWaitMs);
    QCOMPARE(desk.crashes, 0);
    const qint64 pid = desk.enginePid();
    desk.quit();
    QVERIFY(!Alive(pid));
    const QString log = newLog();
    QVERIFY2(log.contains("engine reported its port"), qPrintable(log));
    QVERIFY2(!log.contains("force kill"), qPrintable(log));
    const QString engineLog = QString::fromUtf8(ReadAll(root.file("log/daemon.log")));
    QVERIFY2(engineLog.contains("Loftra daemon is down."), qPrintable(engineLog));
    QVERIFY(!QFile::exists(root.file("daemon.pid")));
}

QTEST_MAIN(DaemonManagerTest)
#include "daemon_manager_qtest.moc"
