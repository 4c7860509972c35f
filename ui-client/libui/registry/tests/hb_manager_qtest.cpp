// What the registry derives from the statuses and errors it holds: the
// status of one server from its connection and sessions (with the pending
// pause and resume intents), the overall code of the status window, and the
// statuses the windows show.
#include <QElapsedTimer>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>
#include <atomic>
#include <thread>

#include "SystemDB.h"
#include "desk_test.h"
#include "hb-manager.h"
#include "pause-cache.h"
#include "share-monitor.h"

namespace {

// One registered connection: its status, error and pending intent, and the
// status, error and pending intent of each of its sessions.
struct Server {
    // Raw numbers that registerServers casts to the registry's enums, so a row can hold a code the
    // dispatch treats as out of range, such as the connection error -13.
    int status = 0;
    int error = 0;
    // Its length sets how many sessions get registered. sessionError is indexed in step with it
    // and must be at least as long; sessionIntent may be shorter.
    QVector<int> sessionStatus;
    QVector<int> sessionError;
    QVector<int> sessionIntent;  // empty: nothing pending for any
    int intent = PauseCache::kNothing;
};

// Leaves the connection at status 0, error 0 and no intent, so the result depends on the sessions
// alone.
Server Sessions(QVector<int> statuses, QVector<int> errors, QVector<int> intents = {})
{
    Server s;
    s.sessionStatus = statuses;
    s.sessionError = errors;
    s.sessionIntent = intents;
    return s;
}

// Defaults to one up-to-date session, because a connection without sessions would read as state 16
// or count as no connection at all. The session errors are filled with zeros to the same length.
Server Connection(int status, int error, QVector<int> sessionStatuses = {1})
{
    Server s = Sessions(sessionStatuses, QVector<int>(sessionStatuses.size(), 0));
    s.status = status;
    s.error = error;
    return s;
}

Server WithIntent(Server s, int intent)
{
    s.intent = intent;
    return s;
}

}  // namespace

// QFETCH and addColumn need Server as a metatype, and the macro has to stand at global scope. Qt
// derives QVector<Server> from it, so that column needs no declaration of its own.
Q_DECLARE_METATYPE(Server)

class HBManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void serverStatus_data();
    void serverStatus();
    void systemStatus_data();
    void systemStatus();
    void systemStatusWhileTheLockIsHeld();
    void uiStatus();
    void monitorReportsReachTheRegistrysSignals();

private:
    // Registers the servers as connections 1, 2, ... with sessions 10c+1, 10c+2, ...
    void registerServers(const QVector<Server>& servers);

    // Removed with the test object, which outlives cleanupTestCase, so SystemDB::destroy has run
    // before the directory goes.
    QTemporaryDir dir_;
    // The process-wide instance, not owned here. Each row works on the same registry, which is why
    // init and cleanup empty it.
    HBManager* hb_ = HBManager::getInstance();
};

// The database has to be open before any row runs, since the registry's status and error setters
// write to it. A failure here makes QTest skip the test functions.
void HBManagerTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    QCOMPARE(SystemDB::initialize(ustring((dir_.path() + "/sys.sqlite").toStdString())), 0);
}

void HBManagerTest::cleanupTestCase()
{
    SystemDB::destroy();
}

void HBManagerTest::init()
{
    desktest::FailOnAnyWarning();
    hb_->clearHBPools();
}

void HBManagerTest::cleanup()
{
    hb_->clearHBPools();
}

// Each connection and session is added before its values are set, because the setters skip ids the
// registry does not hold, and adding a session resets its status and error to 0.
void HBManagerTest::registerServers(const QVector<Server>& servers)
{
    PauseCache* cache = PauseCache::getInstance();
    for (int c = 0; c < servers.size(); ++c) {
        const Server& s = servers[c];
        const uint64_t conn_id = c + 1;
        ConnectionEntry entry;
        entry.conn_info.conn_id = conn_id;
        hb_->addConnectionMember(entry);
        hb_->setConnectionStatus(conn_id, static_cast<ConnectionObj::ConnectionStatus>(s.status));
        hb_->setConnectionError(conn_id, static_cast<ConnectionError>(s.error));
        for (int i = 0; i < s.sessionStatus.size(); ++i) {
            SessionInfo info;
            // The second session of connection 2 gets 2 * 10 + 1 + 1 = 22. Ids stay distinct for
            // up to ten sessions per connection.
            info.id = conn_id * 10 + i + 1;
            info.conn_id = conn_id;
            hb_->addSessionMember(info);
            hb_->setSessionStatus(info.id, static_cast<SessionObj::SessionStatus>(s.sessionStatus[i]));
            hb_->setSessionError(info.id, static_cast<SessionError>(s.sessionError[i]));
            cache->addSession(conn_id, info.id);
            if (i < s.sessionIntent.size())
                cache->setSession(info.id, static_cast<PauseCache::State>(s.sessionIntent[i]));
        }
        if (s.sessionStatus.isEmpty())
            cache->addSession(conn_id, 999);  // the connection known to the cache, without intent
        // Comes after addSession, which makes the connection known to the cache, and is written
        // even for kNothing.
        cache->setConnection(conn_id, static_cast<PauseCache::State>(s.intent));
    }
}

void HBManagerTest::serverStatus_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("allInErrorBefore");
    QTest::addColumn<bool>("allInError");

    // The sessions decide.
    QTest::newRow("errors -4, -5") << Sessions({1, 1}, {-4, -5}) << 11 << false << true;
    // An error shared by the sessions keeps its own state, here 10; two different ones, as in the
    // row before, give the general 11.
    QTest::newRow("errors -4, -4") << Sessions({1, 1}, {-4, -4}) << 10 << false << true;
    // One failing session is enough for state 10, but the flag drops to false because the other
    // has no error.
    QTest::newRow("errors -4, 0") << Sessions({1, 1}, {-4, 0}) << 10 << true << false;
    // Errors -7 and -8 read as idle and also hide the syncing status, which would otherwise give
    // 3. The flag still counts them as errors.
    QTest::newRow("both error -7, one syncing") << Sessions({2, 1}, {-7, -7}) << 0 << false << true;
    QTest::newRow("none registered") << Sessions({}, {}) << 16 << true << true;
    QTest::newRow("all up to date") << Sessions({1, 1}, {0, 0}) << 0 << true << false;
    QTest::newRow("one syncing") << Sessions({1, 2}, {0, 0}) << 3 << true << false;
    QTest::newRow("both paused") << Sessions({3, 3}, {0, 0}) << 2 << true << false;
    // The pending intents: a pause makes a session count as paused, a resume
    // makes a paused one count as not.
    QTest::newRow("pause pending on both") << Sessions({1, 1}, {0, 0}, {0, 0}) << 2 << true << false;
    // Intent 2 means nothing pending. One session counts as paused and the other is up to date, so
    // neither "all paused" (2) nor "working" (3) applies.
    QTest::newRow("pause pending on one") << Sessions({1, 1}, {0, 0}, {0, 2}) << 0 << true << false;
    QTest::newRow("paused, resume pending on both") << Sessions({3, 3}, {0, 0}, {1, 1}) << 0 << true << false;
    QTest::newRow("paused, resume pending on one") << Sessions({3, 3}, {0, 0}, {1, 2}) << 0 << true << false;
    // Session 11 is still held as syncing. Since session 12 is not paused, the pending pause does
    // not make the server paused, and the held status gives 3.
    QTest::newRow("pause pending on the syncing one") << Sessions({2, 1}, {0, 0}, {0, 2}) << 3 << true << false;
    // The connection decides before its sessions, its error before its status.
    QTest::newRow("connection error -1") << Connection(0, -1) << 1 << true << true;
    // The status alone would give 2; the error wins with 12.
    QTest::newRow("connection error -2") << Connection(2, -2) << 12 << true << true;
    QTest::newRow("connection error -12") << Connection(2, -12) << 27 << true << true;
    // Only -1 to -12 decide as connection errors. With -13 the sessions are consulted, giving 0
    // and clearing the flag.
    QTest::newRow("connection error -13, sessions idle") << Connection(0, -13) << 0 << true << false;
    // The syncing session would give 3, but it is not consulted, so the flag keeps the true it
    // came in with.
    QTest::newRow("disconnected") << Connection(1, 0, {2}) << 1 << true << true;
    QTest::newRow("connection paused") << Connection(2, 0, {2}) << 2 << true << true;
    QTest::newRow("connection disabled") << Connection(3, 0) << 16 << true << true;
    // A pending pause of the connection outweighs even its status.
    QTest::newRow("disconnected, pause pending") << WithIntent(Connection(1, 0, {2}), 0) << 2 << true << true;
}

void HBManagerTest::serverStatus()
{
    QFETCH(Server, server);
    QFETCH(int, status);
    QFETCH(bool, allInErrorBefore);
    QFETCH(bool, allInError);
    registerServers({server});
    HBManager::HBStatus got = HBManager::kNoSession;
    // Starts from the row's value, so that a row can tell whether the call wrote the flag or left
    // it.
    bool flag = allInErrorBefore;
    QCOMPARE(hb_->getHBStatusByConnId(1, got, flag), 0);
    QCOMPARE(static_cast<int>(got), status);
    QCOMPARE(flag, allInError);
}

void HBManagerTest::systemStatus_data()
{
    QTest::addColumn<QVector<Server>>("servers");
    QTest::addColumn<int>("code");

    QTest::newRow("no connection") << QVector<Server>{} << 5;
    QTest::newRow("only connections without sessions") << QVector<Server>{Sessions({}, {})} << 5;
    // The second server has only a paused session, yet one up-to-date server keeps the code at 3
    // instead of 1.
    QTest::newRow("all up to date") << QVector<Server>{Connection(0, 0, {1, 1}), Connection(0, 0, {3})} << 3;
    QTest::newRow("one syncing") << QVector<Server>{Connection(0, 0, {1, 1}), Connection(0, 0, {2})} << 4;
    QTest::newRow("disconnected, status 1") << QVector<Server>{Connection(1, 0)} << -1;
    QTest::newRow("disconnected, error -1") << QVector<Server>{Connection(0, -1)} << -1;
    QTest::newRow("one connection in state 12") << QVector<Server>{Connection(2, -2)} << -8;
    QTest::newRow("one in state 27") << QVector<Server>{Connection(2, -12)} << -25;
    QTest::newRow("one with a session error") << QVector<Server>{Sessions({1}, {-3})} << -5;
    // A single failing connection is enough for -7 once another one is active; its own code, -8,
    // shows only when it stands alone.
    QTest::newRow("one in error, one active") << QVector<Server>{Connection(2, -2), Connection(0, 0)} << -7;
    // With the remaining connection paused, the code is 1 and the error does not show.
    QTest::newRow("one in error, one paused") << QVector<Server>{Connection(2, -2), Connection(2, 0)} << 1;
    QTest::newRow("pause pending") << QVector<Server>{WithIntent(Connection(0, 0, {2}), 0)} << 1;
    // The resume intent overrides the held paused status, so the up-to-date session decides.
    QTest::newRow("paused, resume pending") << QVector<Server>{WithIntent(Connection(2, 0), 1)} << 3;
}

void HBManagerTest::systemStatus()
{
    QFETCH(QVector<Server>, servers);
    QFETCH(int, code);
    registerServers(servers);
    QCOMPARE(hb_->getSystemStatus(), code);
}

// The status window asks on the GUI thread: it never waits for the lock.
void HBManagerTest::systemStatusWhileTheLockIsHeld()
{
    registerServers({Connection(0, 0)});
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // Needs its own thread: the lock is not recursive, and lockHB and unlockHB must run on the
    // same thread.
    std::thread holder([&] {
        hb_->lockHB();
        held = true;
        while (!release)
            std::this_thread::yield();
        hb_->unlockHB();
    });
    while (!held)
        std::this_thread::yield();
    QElapsedTimer timer;
    timer.start();
    const int code = hb_->getSystemStatus();
    const qint64 ms = timer.elapsed();
    // Released and joined before any check, because a failing QCOMPARE returns from the function,
    // and destroying a thread that is still joinable ends the process. If getSystemStatus waited
    // for the lock, this line would never be reached.
    release = true;
    holder.join();
    QCOMPARE(code, -26);
    QVERIFY2(ms < 100, qPrintable(QString("took %1 ms").arg(ms)));
    QCOMPARE(hb_->getSystemStatus(), 3);
}

void HBManagerTest::uiStatus()
{
    // All three sessions are syncing (2), so the 3 and 1 expected below can come only from the
    // intents.
    registerServers({Connection(1, 0, {2, 2, 2})});
    PauseCache* cache = PauseCache::getInstance();
    cache->setSession(11, PauseCache::kPause);
    cache->setSession(12, PauseCache::kResume);
    QCOMPARE(GetUISessionStatus(11), 3);
    QCOMPARE(GetUISessionStatus(12), 1);
    QCOMPARE(GetUISessionStatus(13), 2);
    cache->addSession(1, 14);  // known to the cache only
    QCOMPARE(GetUISessionStatus(14), 4);

    QCOMPARE(GetUIConnectionStatus(1), 1);
    cache->setConnection(1, PauseCache::kPause);
    QCOMPARE(GetUIConnectionStatus(1), 2);
    cache->setConnection(1, PauseCache::kResume);
    QCOMPARE(GetUIConnectionStatus(1), 0);
    // The cache has no intent for connection 5, so the answer falls to the registry, which does
    // not hold it.
    cache->addSession(5, 51);  // a connection known to the cache only
    QCOMPARE(GetUIConnectionStatus(5), -1);
}

// A monitor reports through its connection's relay signals; the registry
// forwards them to the engine supervision.
void HBManagerTest::monitorReportsReachTheRegistrysSignals()
{
    // Points to a connection the registry owns; valid only while that connection stays registered.
    ConnectionObj* made = nullptr;
    struct Quiet : ShareMonitor {
        void startThread() override {}
        void stopThread() override {}
        void wait() override {}
        void wakeUp() override {}
        void forceStartThread() override {}
    };
    SetShareMonitorFactory([&made](ConnectionObj* conn) -> std::unique_ptr<ShareMonitor> {
        made = conn;
        return std::make_unique<Quiet>();
    });
    registerServers({Connection(0, 0)});
    // The factory is process-wide and captures a local by reference, so it is reset before the
    // first check that could leave the function.
    SetShareMonitorFactory(nullptr);
    QVERIFY(made);
    QSignalSpy resumed(hb_, &HBManager::sigResumeSessionForMounted_StartToDaemonManager);
    emit made->sigResumeSessionForMounted_StartToHBManager(11);
    // No event loop runs between the emit and this check, so the forwarding has to happen within
    // the emit itself.
    QCOMPARE(resumed.count(), 1);
    QCOMPARE(resumed.at(0).at(0).toULongLong(), 11u);
}

// The moc output is included below because a class with Q_OBJECT is declared in this source file,
// not in a header.
QTEST_MAIN(HBManagerTest)
#include "hb_manager_qtest.moc"
