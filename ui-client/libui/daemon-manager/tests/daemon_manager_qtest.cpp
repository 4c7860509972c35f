// The engine supervisor's thread: started, quit through the queued request
// (the registry's state reset on the way), joined, and started again as the
// wizard's second start does.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include "Logger.h"
#include "daemon-manager.h"
#include "desk_test.h"
#include "system-info-manager.h"

class DaemonManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void quitEndsTheThreadForRealAndAgain();
    void monitorPollsPausesAndStops();
    void aliveCheckWithoutEngineReportsTheCrash();
};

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

}  // namespace

void DaemonManagerTest::quitEndsTheThreadForRealAndAgain()
{
    QTemporaryDir logs;
    QVERIFY(logs.isValid());
    QFile levels(logs.filePath("levels"));
    QVERIFY(levels.open(QIODevice::WriteOnly));
    levels.write("daemon_mgr_debug=7\n");
    levels.close();
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(logs.filePath("desk.log").toUtf8().constData()),
                                ustring(levels.fileName().toUtf8().constData()), 0),
             0);

    DaemonManager supervisor(nullptr);
    QCOMPARE(supervisor.thread(), supervisor.workerThread());
    QVERIFY(!supervisor.workerThread()->isRunning());

    // Twice: after the unlink the wizard starts the service again.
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
    Logger::Destroy();

    QFile log(logs.filePath("desk.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QCOMPARE(text.count("quit daemon"), 2);
    QCOMPARE(text.count("quit process done.."), 2);
    const qsizetype first = text.indexOf("start service requested (by wizard 0, ui port 1025)");
    const qsizetype second = text.indexOf("start service requested (by wizard 1, ui port 1026)");
    QVERIFY2(first >= 0 && second > first, qPrintable(text));
    QVERIFY(text.indexOf("quit daemon", first) < second);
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
        monitor.start();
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
    QVERIFY(QMetaObject::invokeMethod(&supervisor, "quitDaemon", Qt::QueuedConnection));
    supervisor.joinThread();
}

QTEST_MAIN(DaemonManagerTest)
#include "daemon_manager_qtest.moc"
