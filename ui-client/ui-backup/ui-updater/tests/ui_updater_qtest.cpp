// The recent-files updater's thread as the controller drives it: Start twice
// is one thread and one set of bus connections, also after a Stop and a new
// Start; Stop drops the slot calls still queued and writes its two lines;
// clearWaiting and clearAll from the main thread while drains run on the
// updater's thread; the native path of a session folder.
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "Logger.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "ui-updater.h"

namespace {

// Sets its flag when the last copy of the functor holding it goes: the queued
// call was either run and freed, or dropped unrun.
struct ReleaseOnDrop {
    explicit ReleaseOnDrop(std::atomic<bool>* flag) : flag(flag) {}
    ~ReleaseOnDrop() { flag->store(true); }
    std::atomic<bool>* flag;
};

QVector<FileEventItem> Rows() {
    return {FileEventItem{QStringLiteral("/home/u/Docs/a.txt"), FileEventItem::kLocked},
            FileEventItem{QStringLiteral("/home/u/Docs/b.txt"), FileEventItem::kWaiting},
            FileEventItem{QStringLiteral("/home/u/Docs/c.txt"), FileEventItem::kCompleted}};
}

// The updater emits its rows from its own thread, as a drain does.
void EmitRowsFromUpdater(UIUpdater& u) {
    QMetaObject::invokeMethod(&u, [&u] { emit u.sigUpdateRecentActivities(Rows()); }, Qt::BlockingQueuedConnection);
}

}  // namespace

class UIUpdaterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterBusMetaTypes(); }
    void init() { desktest::FailOnAnyWarning(); }

    void startTwiceIsOneThread();
    void restartKeepsOneRelay();
    void stopDropsQueuedCalls();
    void stopLogsAndIsHarmlessTwice();
    void clearsWhileDrainsRun();
    void nativePath();
};

void UIUpdaterTest::startTwiceIsOneThread() {
    QSignalSpy rows(GlobalConnecter::getInstance(), &GlobalConnecter::sigUpdateRecentActivities);
    UIUpdater u(nullptr);
    QCOMPARE(u.owner(), nullptr);
    QVERIFY(!u.thread()->isRunning());
    QCOMPARE(u.QObject::thread(), u.thread());

    QCOMPARE(u.Start(), 0);
    QThread* first = u.thread();
    QCOMPARE(u.Start(), 0);
    QCOMPARE(u.thread(), first);
    QVERIFY(first->isRunning());

    EmitRowsFromUpdater(u);
    QTRY_COMPARE(rows.count(), 1);
    const auto got = rows.at(0).at(0).value<QVector<FileEventItem>>();
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].path, QStringLiteral("/home/u/Docs/a.txt"));
    QCOMPARE(got[0].type, int(FileEventItem::kLocked));
    QCOMPARE(got[2].type, int(FileEventItem::kCompleted));
    QCoreApplication::processEvents();
    QCOMPARE(rows.count(), 1);
    u.Stop();
    QVERIFY(first->isFinished());
}

void UIUpdaterTest::restartKeepsOneRelay() {
    // An unlink stops the updater and a new link starts it again: the rows
    // still reach the bus once per emission.
    QSignalSpy rows(GlobalConnecter::getInstance(), &GlobalConnecter::sigUpdateRecentActivities);
    UIUpdater u(nullptr);
    QCOMPARE(u.Start(), 0);
    u.Stop();
    QCOMPARE(u.Start(), 0);
    QVERIFY(u.thread()->isRunning());
    EmitRowsFromUpdater(u);
    QTRY_COMPARE(rows.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(rows.count(), 1);
    u.Stop();
}

void UIUpdaterTest::stopDropsQueuedCalls() {
    UIUpdater u(nullptr);
    QCOMPARE(u.Start(), 0);

    // The updater's thread is held by a first call; a second waits queued
    // behind it. The first lets go once the second is gone, which only Stop
    // can bring about while the thread is held.
    std::atomic<bool> second_gone{false};
    std::atomic<bool> second_ran{false};
    std::atomic<bool> first_timed_out{false};
    QMetaObject::invokeMethod(&u, [&] {
        QDeadlineTimer limit(30000);
        while (!second_gone.load()) {
            if (limit.hasExpired()) {
                first_timed_out = true;
                return;
            }
            QThread::msleep(1);
        }
    });
    {
        auto guard = std::make_shared<ReleaseOnDrop>(&second_gone);
        QMetaObject::invokeMethod(&u, [guard, &second_ran] { second_ran = true; });
    }
    // A drain queued through the bus waits behind it too.
    emit GlobalConnecter::getInstance()->sigUpdateSystemStatus();

    u.Stop();
    QVERIFY(!first_timed_out.load());
    QVERIFY(second_gone.load());
    QVERIFY(!second_ran.load());
    QVERIFY(u.thread()->isFinished());
}

void UIUpdaterTest::stopLogsAndIsHarmlessTwice() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath("desk.log");
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(log.toUtf8().constData()), ustring(), 0), 0);
    Logger::SetThreshold(ustring("ui_updator_debug"), Logger::LV_INFO);
    {
        UIUpdater u(nullptr);
        u.Stop();  // never started
        QCOMPARE(u.Start(), 0);
        u.Stop();
        u.Stop();
        QVERIFY(u.thread()->isFinished());
    }
    Logger::DropThreshold(ustring("ui_updator_debug"));
    Logger::Destroy();
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(written.readAll());
    const QString line = QStringLiteral("\\[INFO\\] ui-updater.cpp\\(\\d+\\): %1\n");
    QCOMPARE(lines.count(QRegularExpression(line.arg("Stoping UIUpdater Thread"))), 3);
    QCOMPARE(lines.count(QRegularExpression(line.arg("Stoping UIUpdater Thread done"))), 3);
}

void UIUpdaterTest::clearsWhileDrainsRun() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    UIUpdater u(nullptr);
    QCOMPARE(u.Start(), 0);
    SessionInfo s;
    s.id = 4;
    s.sync_folder = "/home/u/Docs";
    for (int i = 0; i < 300; ++i) {
        emit bus->sigUpdateSystemStatus();
        if (i % 3 == 0) emit bus->sigRemoveFromQueue({s});
        u.clearWaiting();
        u.clearAll();
    }
    // Everything queued has run once the thread answers a call behind it.
    QMetaObject::invokeMethod(&u, [] {}, Qt::BlockingQueuedConnection);
    QVERIFY(u.recentPaths().isEmpty());
    QVERIFY(u.waitingPaths().isEmpty());
    QVERIFY(u.lockedPaths().isEmpty());
    u.Stop();
}

void UIUpdaterTest::nativePath() {
    QCOMPARE(getNativePath(ustring("/home/u/R\xc3\xa9sum\xc3\xa9s/a b.txt")),
             QString::fromUtf8("/home/u/R\xc3\xa9sum\xc3\xa9s/a b.txt"));
    QCOMPARE(getNativePath(ustring("")), QString());
}

QTEST_MAIN(UIUpdaterTest)
#include "ui_updater_qtest.moc"
