// The explorer's task manager as the application shell drives it: its
// thread starts and is joined (joining twice, or before a start, returns at
// once), the bus's sigAbortAllOperationTask empties its queues and ends the
// thread, abortAllTask from the GUI thread while the thread runs, and its
// watch requests raise their bus signals once each with the same sessions,
// emitted from its own thread.
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <list>
#include <memory>

#include "desk_test.h"
#include "global-connecter.h"
#include "operation-manager.h"

class OperationManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterBusMetaTypes(); }
    void init() { desktest::FailOnAnyWarning(); }

    void startAndJoin();
    void joinWithoutStartReturns();
    void abortOnTheBusEndsTheThread();
    void abortFromTheGuiThreadWhileRunning();
    void watchRequestsReachTheBusOnce();
    void destructorJoinsARunningThread();
};

void OperationManagerTest::startAndJoin() {
    OperationManager mgr(nullptr);
    QCOMPARE(mgr.thread(), mgr.workerThread());
    mgr.startThread();
    mgr.startThread();  // already running: nothing
    QVERIFY(mgr.workerThread()->isRunning());
    QThread* ranOn = nullptr;
    QMetaObject::invokeMethod(&mgr, [&ranOn] { ranOn = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(ranOn, mgr.workerThread());

    QMetaObject::invokeMethod(&mgr, &OperationManager::slotAbortAllTask, Qt::QueuedConnection);
    mgr.joinThread();
    QVERIFY(mgr.workerThread()->isFinished());
    mgr.joinThread();  // a second join is harmless
}

void OperationManagerTest::joinWithoutStartReturns() {
    OperationManager mgr(nullptr);
    mgr.joinThread();
    QVERIFY(!mgr.workerThread()->isRunning());
}

void OperationManagerTest::abortOnTheBusEndsTheThread() {
    OperationManager mgr(nullptr);
    mgr.startThread();
    // The application's stop: the abort is queued to the manager's thread,
    // which then ends; the join waits for it.
    emit GlobalConnecter::getInstance()->sigAbortAllOperationTask();
    mgr.joinThread();
    QVERIFY(mgr.workerThread()->isFinished());
    QCOMPARE(mgr.queuedTaskCount(), 0);
}

void OperationManagerTest::abortFromTheGuiThreadWhileRunning() {
    OperationManager mgr(nullptr);
    mgr.startThread();
    // The unlink's abort comes from the GUI thread while the manager's thread
    // works: it is queued onto that thread, which owns the queues.
    std::atomic<bool> stop{false};
    QMetaObject::invokeMethod(&mgr, [&mgr, &stop] {
        while (!stop.load()) {
            if (mgr.queuedTaskCount() != 0) break;
        }
    });
    for (int i = 0; i < 200; ++i) mgr.abortAllTask();
    stop = true;
    QCOMPARE(mgr.queuedTaskCount(), 0);
    QVERIFY(mgr.workerThread()->isRunning());
    emit GlobalConnecter::getInstance()->sigAbortAllOperationTask();
    mgr.joinThread();
    QVERIFY(mgr.workerThread()->isFinished());
}

void OperationManagerTest::watchRequestsReachTheBusOnce() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy add(bus, &GlobalConnecter::sigAddWatch);
    QSignalSpy remove(bus, &GlobalConnecter::sigRemoveWatch);
    OperationManager mgr(nullptr);
    mgr.startThread();

    const std::list<uint64_t> sessions{4, 9, 1ull << 40};
    QMetaObject::invokeMethod(&mgr, [&mgr, sessions] { emit mgr.sigRemoveWatch(sessions); });
    QMetaObject::invokeMethod(&mgr, [&mgr, sessions] { emit mgr.sigAddWatch(sessions); });
    // Queued from the manager's thread to the bus on this one.
    QTRY_COMPARE(add.count(), 1);
    QCOMPARE(remove.count(), 1);
    QCOMPARE(remove.at(0).at(0).value<std::list<uint64_t>>(), sessions);
    QCOMPARE(add.at(0).at(0).value<std::list<uint64_t>>(), sessions);

    emit bus->sigAbortAllOperationTask();
    mgr.joinThread();
    QCoreApplication::processEvents();
    QCOMPARE(add.count(), 1);
    QCOMPARE(remove.count(), 1);
}

void OperationManagerTest::destructorJoinsARunningThread() {
    auto mgr = std::make_unique<OperationManager>(nullptr);
    mgr->startThread();
    QSignalSpy finished(mgr->workerThread(), &QThread::finished);
    mgr.reset();
    QCOMPARE(finished.count(), 1);
}

QTEST_MAIN(OperationManagerTest)
#include "operation_manager_qtest.moc"
