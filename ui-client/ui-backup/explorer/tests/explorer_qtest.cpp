// The explorer's controller thread as the application shell drives it (start,
// the bus's sigQuit ends and joins it, a second start or quit is harmless,
// the destructor joins a thread still running), and the controller's path
// and date helpers.
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#include "controller-thread-manager.h"
#include "controller.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "str-table.h"

class ExplorerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
    }
    void init() { desktest::FailOnAnyWarning(); }

    void controllerRunsOnItsThread();
    void quitOnTheBusJoins();
    void quitAndStartAreIdempotent();
    void destructorJoinsARunningThread();
    void removeSharePathDropsTheShare_data();
    void removeSharePathDropsTheShare();
    void filterDaysCoverWholeLocalDays();
};

void ExplorerTest::controllerRunsOnItsThread() {
    ControllerThreadManager mgr(nullptr);
    QVERIFY(mgr.controller() != nullptr);
    QVERIFY(!mgr.thread()->isRunning());
    QCOMPARE(mgr.controller()->thread(), mgr.thread());
    QVERIFY(mgr.controller()->parent() == nullptr);

    mgr.startThread();
    QVERIFY(mgr.thread()->isRunning());
    // A call queued to the controller runs on that thread.
    QThread* ranOn = nullptr;
    QMetaObject::invokeMethod(mgr.controller(), [&ranOn] { ranOn = QThread::currentThread(); },
                              Qt::BlockingQueuedConnection);
    QCOMPARE(ranOn, mgr.thread());
    mgr.slotQuit();
    QVERIFY(mgr.thread()->isFinished());
}

void ExplorerTest::quitOnTheBusJoins() {
    ControllerThreadManager mgr(nullptr);
    mgr.startThread();
    QVERIFY(mgr.thread()->isRunning());
    emit GlobalConnecter::getInstance()->sigQuit();
    // The slot runs on the main thread and returns after the thread ended.
    QVERIFY(mgr.thread()->isFinished());
}

void ExplorerTest::quitAndStartAreIdempotent() {
    ControllerThreadManager mgr(nullptr);
    mgr.slotQuit();  // never started: nothing to end
    QVERIFY(!mgr.thread()->isRunning());
    mgr.startThread();
    mgr.startThread();
    QVERIFY(mgr.thread()->isRunning());
    mgr.slotQuit();
    mgr.slotQuit();
    QVERIFY(mgr.thread()->isFinished());
}

void ExplorerTest::destructorJoinsARunningThread() {
    auto mgr = std::make_unique<ControllerThreadManager>(nullptr);
    mgr->startThread();
    QPointer<Controller> controller = mgr->controller();
    QSignalSpy finished(mgr->thread(), &QThread::finished);
    mgr.reset();
    QCOMPARE(finished.count(), 1);
    QVERIFY(controller.isNull());
}

void ExplorerTest::removeSharePathDropsTheShare_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "/";
    QTest::newRow("the share") << "/share" << "/";
    QTest::newRow("share and slash") << "share/" << "/";
    QTest::newRow("below the share") << "/share/a/b" << "/a/b";
    QTest::newRow("doubled slashes") << "share//a/" << "/a";
    QTest::newRow("utf-8") << "/share/d\u00e9j\u00e0/\u6587" << "/d\u00e9j\u00e0/\u6587";
}

void ExplorerTest::removeSharePathDropsTheShare() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    ustring p(path.toUtf8().constData());
    removeSharePath(p);
    QCOMPARE(QString::fromUtf8(p.c_str()), expected);
}

// A filter's day is local midnight to 23:59:59, also on the days the clocks
// change (23 and 25 hours).
void ExplorerTest::filterDaysCoverWholeLocalDays() {
    QCOMPARE(DayStartSeconds(QDate()), uint64_t{0});
    QCOMPARE(DayEndSeconds(QDate()), uint64_t{0});
    for (const QDate day : {QDate(2024, 1, 15), QDate(2024, 3, 31), QDate(2024, 10, 27)}) {
        const QDateTime start(day, QTime(0, 0));
        const QDateTime last(day, QTime(23, 59, 59));
        QCOMPARE(DayStartSeconds(day), static_cast<uint64_t>(start.toSecsSinceEpoch()));
        QCOMPARE(DayEndSeconds(day), static_cast<uint64_t>(last.toSecsSinceEpoch()));
    }
}

QTEST_MAIN(ExplorerTest)
#include "explorer_qtest.moc"
