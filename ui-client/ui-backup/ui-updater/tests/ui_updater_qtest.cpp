// The recent-files updater's thread as the controller drives it: Start twice
// is one thread and one set of bus connections, also after a Stop and a new
// Start; Stop drops the slot calls still queued and writes its two lines;
// clearWaiting and clearAll from the main thread while drains run on the
// updater's thread; the native path of a session folder; the drain, as one
// table of notices put in the queues and the rows the bus then carries.
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>

#include "HistoryDB.h"
#include "Logger.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "system-info-manager.h"
#include "thread_wakeups.h"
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

// One notice of the table: the queue it goes to (S syncing, L locked,
// R read-only, P no permission, N unchanged, C completed), its session, path,
// new path and action.
struct Notice {
    char queue = 'C';
    quint64 session = 0;
    std::string path;
    std::string opt;
    int action = 0;
};

constexpr int kLocalChange = FileEvent::kLocal | FileEvent::kModified;
constexpr int kLocalRename = FileEvent::kLocal | FileEvent::kRenamed;

FileEventQ2* Queue(char kind) {
    switch (kind) {
        case 'S': return SystemInfoManager::getSyncingFileList();
        case 'L': return SystemInfoManager::getErrorFileList();
        case 'R': return SystemInfoManager::getReadOnlyFileList();
        case 'P': return SystemInfoManager::getNoPermFileList();
        case 'N': return SystemInfoManager::getNoopFileList();
        default: return SystemInfoManager::getRecentFileList();
    }
}

void Push(const QList<Notice>& notices) {
    for (const Notice& n : notices) {
        FileEvent event;
        event.session_id = n.session;
        event.path = ustring(n.path);
        event.opt = ustring(n.opt);
        event.action = n.action;
        event.report_time = 1700000000;
        Queue(n.queue)->push(event);
    }
}

void SetStatus(int status) {
    SystemInfoManager* info = SystemInfoManager::getInstance();
    std::lock_guard<std::mutex> lock(info->m_status_lock);
    info->m_system_status = status;
}

// The rows as "L path", "W path", "C path".
QStringList Described(const QVector<FileEventItem>& rows) {
    QStringList out;
    for (const FileEventItem& row : rows) out << QStringLiteral("%1 %2").arg("CWL"[row.type]).arg(row.path);
    return out;
}

QList<Notice> Completions(int count) {
    QList<Notice> out;
    for (int i = 1; i <= count; ++i) out << Notice{'C', 1, "/f" + std::to_string(i), "", kLocalChange};
    return out;
}

QStringList CompletedRows(int newest, int oldest) {
    QStringList out;
    for (int i = newest; i >= oldest; --i) out << QStringLiteral("C /x/Docs/f%1").arg(i);
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Notice>)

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
    void drain_data();
    void drain();
    void idleUntilTheBusSignals();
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

void UIUpdaterTest::drain_data() {
    QTest::addColumn<QList<Notice>>("notices");
    QTest::addColumn<int>("status");
    // Sessions whose waiting and locked files are forgotten after a first
    // drain; a second drain then gives the rows.
    QTest::addColumn<QList<quint64>>("removed");
    QTest::addColumn<QStringList>("rows");

    QList<Notice> ten;
    for (int i = 0; i < 10; ++i) ten << Notice{'S', 1, "/a", "", kLocalChange};
    QStringList nine;
    for (int i = 0; i < 9; ++i) nine << "W /x/Docs/a";
    // Each step drains its own queue, in the order syncing, locked, read-only,
    // no permission, unchanged, completed, whatever order the notices came in.
    QTest::newRow("ten syncing, one completion removes the first")
        << (ten + QList<Notice>{{'C', 1, "/a", "", kLocalChange}}) << 4 << QList<quint64>{}
        << (nine.mid(0, 9) + QStringList{"C /x/Docs/a"});
    QTest::newRow("locked once, and the first waiting entry removed")
        << QList<Notice>{{'S', 1, "/a", "", kLocalChange}, {'S', 1, "/a", "", kLocalChange},
                         {'L', 1, "/a", "", kLocalChange}, {'L', 1, "/a", "", kLocalChange}}
        << 4 << QList<quint64>{} << QStringList{"L /x/Docs/a", "W /x/Docs/a"};
    QTest::newRow("completion of a locked file leaves the waiting ones")
        << QList<Notice>{{'S', 1, "/a", "", kLocalChange}, {'S', 1, "/a", "", kLocalChange},
                         {'S', 1, "/a", "", kLocalChange}, {'L', 1, "/a", "", kLocalChange},
                         {'C', 1, "/a", "", kLocalChange}}
        << 4 << QList<quint64>{} << QStringList{"W /x/Docs/a", "W /x/Docs/a", "C /x/Docs/a"};
    QTest::newRow("unchanged removes locked before waiting")
        << QList<Notice>{{'S', 1, "/a", "", kLocalChange}, {'S', 1, "/b", "", kLocalChange},
                         {'S', 1, "/b", "", kLocalChange}, {'L', 1, "/b", "", kLocalChange},
                         {'N', 1, "/b", "", kLocalChange},
                         {'N', 1, "/a", "", kLocalChange}, {'N', 1, "/zzz", "", kLocalChange}}
        << 4 << QList<quint64>{} << QStringList{"W /x/Docs/b"};
    QTest::newRow("a rename listed under its new path, locked and unchanged under the old")
        << QList<Notice>{{'S', 1, "/old", "/new", kLocalRename}, {'S', 1, "/old2", "/new2", kLocalRename},
                         {'L', 1, "/old", "/new", kLocalRename}, {'N', 1, "/old2", "/new2", kLocalRename},
                         {'N', 1, "/new2", "/new3", kLocalRename},
                         {'C', 1, "/old3", "/new3", kLocalRename}}
        << 4 << QList<quint64>{}
        << QStringList{"L /x/Docs/old", "W /x/Docs/new", "C /x/Docs/new3"};
    QTest::newRow("the 51st completion drops the oldest")
        << Completions(51) << 4 << QList<quint64>{} << CompletedRows(51, 2);
    QTest::newRow("status 3 empties waiting and locked in the same drain")
        << QList<Notice>{{'S', 1, "/a", "", kLocalChange}, {'L', 1, "/b", "", kLocalChange},
                         {'C', 1, "/c", "", kLocalChange}}
        << 3 << QList<quint64>{} << QStringList{"C /x/Docs/c"};
    QTest::newRow("removing /x/Docs keeps /x/Docs2")
        << QList<Notice>{{'S', 1, "/a", "", kLocalChange}, {'S', 2, "/a", "", kLocalChange},
                         {'L', 1, "/b", "", kLocalChange}, {'L', 2, "/b", "", kLocalChange},
                         {'C', 1, "/c", "", kLocalChange}}
        << 4 << QList<quint64>{1} << QStringList{"L /x/Docs2/b", "W /x/Docs2/a", "C /x/Docs/c"};
    QTest::newRow("unknown sessions, read-only and no-permission notices are dropped")
        << QList<Notice>{{'S', 9, "/a", "", kLocalChange}, {'L', 9, "/b", "", kLocalChange},
                         {'N', 9, "/c", "", kLocalChange}, {'C', 9, "/d", "", kLocalChange},
                         {'R', 1, "/e", "", kLocalChange}, {'P', 1, "/f", "", kLocalChange}}
        << 4 << QList<quint64>{} << QStringList{};
    QTest::newRow("all queues empty still emits") << QList<Notice>{} << 4 << QList<quint64>{} << QStringList{};
}

void UIUpdaterTest::drain() {
    QFETCH(QList<Notice>, notices);
    QFETCH(int, status);
    QFETCH(QList<quint64>, removed);
    QFETCH(QStringList, rows);

    // What an earlier case left: its rows still queued for the main thread,
    // its history, queues and sessions.
    QCoreApplication::sendPostedEvents();
    HistoryDB::getInstance()->destroy();
    for (char kind : {'S', 'L', 'R', 'P', 'N', 'C'}) Queue(kind)->clear();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(HistoryDB::getInstance()->initialize(ustring(dir.filePath("history.sqlite").toUtf8().constData())), 0);
    HBManager* hb = HBManager::getInstance();
    hb->clearHBPools();
    for (const auto& [id, folder] : {std::pair<quint64, const char*>{1, "/x/Docs"}, {2, "/x/Docs2"}}) {
        SessionInfo s;
        s.id = id;
        s.conn_id = 1;
        s.sync_folder = folder;
        hb->addSessionMember(s);
    }
    SetStatus(status);
    Push(notices);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy emitted(bus, &GlobalConnecter::sigUpdateRecentActivities);
    UIUpdater u(nullptr);
    QCOMPARE(u.Start(), 0);
    emit bus->sigUpdateSystemStatus();
    QTRY_COMPARE(emitted.count(), 1);
    if (!removed.isEmpty()) {
        QVector<SessionInfo> gone;
        for (quint64 id : removed) {
            SessionInfo s;
            QCOMPARE(hb->getSessionInfoBySessId(id, s), 0);
            gone << s;
        }
        emit bus->sigRemoveFromQueue(gone);
        emit bus->sigUpdateSystemStatus();
        QTRY_COMPARE(emitted.count(), 2);
    }
    u.Stop();
    QCOMPARE(Described(emitted.last().at(0).value<QVector<FileEventItem>>()), rows);
    for (char kind : {'S', 'L', 'R', 'P', 'N', 'C'}) QVERIFY(Queue(kind)->isEmpty());
    hb->clearHBPools();
    HistoryDB::getInstance()->destroy();
    SetStatus(0);
}

// The updater's thread sleeps until the bus signals: no timer of its own
// wakes it, and one signal is one drain.
void UIUpdaterTest::idleUntilTheBusSignals() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QCoreApplication::sendPostedEvents();
    QSignalSpy emitted(bus, &GlobalConnecter::sigUpdateRecentActivities);
    UIUpdater u(nullptr);
    QCOMPARE(u.Start(), 0);
    long tid = 0;
    QMetaObject::invokeMethod(&u, [&tid] { tid = long(gettid()); }, Qt::BlockingQueuedConnection);
    QVERIFY(tid > 0);
    QTRY_VERIFY(loftra_test::AllAsleep({tid}));
    const long long before = loftra_test::VoluntarySwitches(tid);
    QTest::qWait(500);
    QCOMPARE(loftra_test::VoluntarySwitches(tid), before);
    QCOMPARE(emitted.count(), 0);
    emit bus->sigUpdateSystemStatus();
    QTRY_COMPARE(emitted.count(), 1);
    QVERIFY(loftra_test::VoluntarySwitches(tid) > before);
    QTest::qWait(100);
    QCOMPARE(emitted.count(), 1);
    u.Stop();
}

QTEST_MAIN(UIUpdaterTest)
#include "ui_updater_qtest.moc"
