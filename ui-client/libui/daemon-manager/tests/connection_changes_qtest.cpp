// The user's changes after the link, against the fake engine of tests/peers
// with a settings database seeded through the sqlite3 shell (connection 1
// with session 7, and 8 where asked): folders added and removed, a server
// unlinked and relinked, a session's rules reloaded from the preferences or
// at the engine's request, and a folder whose volume came back.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "DeviceUUID.h"
#include "Logger.h"
#include "desk_test.h"
#include "hb-manager.h"
#include "pause-cache.h"
#include "share-monitor.h"
#include "supervisor_fixture.h"

using namespace supervisortest;

class ConnectionChangesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Logger::Destroy(); }
    void init();
    void cleanup() { HBManager::getInstance()->clearHBPools(); }
    void setSessions_data();
    void setSessions();
    void reloadFromThePreferences_data();
    void reloadFromThePreferences();
    void engineAsksForAReload();
    void unlinkOfTheLastConnection();
    void relinkNeverLogsTheLoginSession();
    void serverUpgradeAddsEachSessionOnce();
    void userActionsAskTheShareMonitorAtOnce();
    void volumeMountedAgain_data();
    void volumeMountedAgain();

private:
    SupervisorLog m_log;
};

namespace {

const char kNewLoginSession[] = "relink-secret-sid-42";

QStringList Keys(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

QList<qint64> Ids(const QJsonValue& list)
{
    QList<qint64> out;
    for (const QJsonValue& v : list.toArray()) out << v.toInteger();
    return out;
}

template <typename F>
void OnWorker(Desk& desk, F f)
{
    QMetaObject::invokeMethod(&desk.supervisor, f, Qt::BlockingQueuedConnection);
}

bool SessionSettled(uint64_t id)
{
    PauseCache* cache = PauseCache::getInstance();
    return !cache->isSessionPaused(id) && !cache->isSessionResume(id);
}

// Session 8 stored as the folder page stores a new folder; its record.
SessionInfo StoreEight(Bench& bench)
{
    bench.stored(QStringLiteral("INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, "
                                "status, error, sync_folder, is_daemon_enable) VALUES (8, 1, 'home', '/pics/', 11, "
                                "13, 1, 0, '%1/', 0);")
                     .arg(bench.root.file("folders/eight")));
    SessionInfo info;
    SystemDB::getSessionInfoBySessionID(8, info);
    return info;
}

QVector<SessionInfo> Records(const QList<int>& ids, const SessionInfo& eight)
{
    QVector<SessionInfo> out;
    for (int id : ids) {
        SessionInfo s = eight;
        if (id != 8) {
            s.id = static_cast<uint64_t>(id);
            s.conn_id = 1;
        }
        out << s;
    }
    return out;
}

// What the connections' share monitors were asked, whichever monitor.
std::atomic<int> g_wakeups{0};
std::atomic<int> g_forced{0};

struct CountingMonitor : ShareMonitor {
    void startThread() override {}
    void stopThread() override {}
    void wait() override {}
    void wakeUp() override { ++g_wakeups; }
    void forceStartThread() override { ++g_forced; }
};

}  // namespace

void ConnectionChangesTest::initTestCase()
{
    QVERIFY(m_log.open());
    DeviceUUID::GetInstance()->SetUUID("uuid-of-the-changes-test");
    qRegisterMetaType<ConnectionEntry>("ConnectionEntry");
    qRegisterMetaType<QVector<SessionInfo>>("QVector<SessionInfo>");
}

void ConnectionChangesTest::init()
{
    desktest::FailOnAnyWarning();
    m_log.take();
}

// The folder page's lists of one connection: what the engine is told, in
// order, and what is stored. Session 7 is stored and linked; 8 is stored
// only when it is added.
void ConnectionChangesTest::setSessions_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QList<int>>("enable");
    QTest::addColumn<QList<int>>("disable");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("stored");
    const QString connection = "SELECT linked, status FROM connection_table;";
    QTest::newRow("two empty lists") << "" << QList<int>{} << QList<int>{} << QStringList{} << connection << "1|0";
    QTest::newRow("the last stored session removed")
        << "" << QList<int>{} << QList<int>{7}
        << QStringList{"remove_session 7", "pause c1", "unlink_connection c1"} << connection << "0|3";
    QTest::newRow("first session on a connection without any")
        << "remove 7" << QList<int>{8} << QList<int>{}
        << QStringList{"link_connection c1", "add_session 8", "resume 8"} << connection << "1|0";
    QTest::newRow("added while its server is paused")
        << "pause" << QList<int>{8} << QList<int>{} << QStringList{"add_session 8"}
        << "SELECT id, status FROM session_table ORDER BY id;" << "7|3\n8|3";
    QTest::newRow("a session not registered is skipped")
        << "" << QList<int>{} << QList<int>{9} << QStringList{} << "SELECT id FROM session_table;" << "7";
}

void ConnectionChangesTest::setSessions()
{
    QFETCH(QString, before);
    QFETCH(QList<int>, enable);
    QFETCH(QList<int>, disable);
    QFETCH(QStringList, sent);
    QFETCH(QString, query);
    QFETCH(QString, stored);
    Bench bench(false);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    const auto set = [&](const QVector<SessionInfo>& add, const QVector<SessionInfo>& remove) {
        QMetaObject::invokeMethod(&bench.desk.supervisor, "slotSetSessions_StartFromControlCenter",
                                  Qt::BlockingQueuedConnection, Q_ARG(QVector<SessionInfo>, add),
                                  Q_ARG(QVector<SessionInfo>, remove));
    };
    SessionInfo eight;
    if (enable.contains(8)) eight = StoreEight(bench);
    if (before == "remove 7") {
        set({}, Records({7}, eight));
    } else if (before == "pause") {
        PauseCache::getInstance()->setConnection(1, PauseCache::kPause);
        QTRY_VERIFY_WITH_TIMEOUT(bench.stored("SELECT status FROM connection_table;") == "2", kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(SessionSettled(7), kWaitMs);
    }
    bench.mark = bench.root.requests().size();
    QCoreApplication::sendPostedEvents();
    const int unblocks = bench.desk.unblocks;
    set(Records(enable, eight), Records(disable, eight));
    QCOMPARE(bench.sent(), sent);
    QCOMPARE(bench.stored(query), stored);
    QTRY_COMPARE_WITH_TIMEOUT(bench.desk.unblocks, unblocks + 1, kWaitMs);
}

// A folder's rules changed in the preferences: the registry takes the
// stored rules and the engine reloads them; a folder paused as read-only
// is wanted running again first.
void ConnectionChangesTest::reloadFromThePreferences_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("resumed");
    QTest::newRow("paused read-only") << int(SessionError::PausedReadOnly) << "1|0" << true;
    QTest::newRow("other error") << int(SessionError::LocalDiskFull) << "3|-5" << false;
}

void ConnectionChangesTest::reloadFromThePreferences()
{
    QFETCH(int, error);
    QFETCH(QString, stored);
    QFETCH(bool, resumed);
    Bench bench(false);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    HBManager::getInstance()->setSessionStatus(7, SessionObj::kPaused);
    HBManager::getInstance()->setSessionError(7, static_cast<SessionError>(error));
    QCOMPARE(bench.stored("UPDATE session_table SET conflict_policy = 'rename' WHERE id = 7;"), QString());
    QString row;
    bool wanted = false;
    OnWorker(bench.desk, [&] {
        QMetaObject::invokeMethod(&bench.desk.supervisor, "slotReloadSession_StartFromControlCenter",
                                  Qt::DirectConnection, Q_ARG(quint64, 7));
        row = bench.stored("SELECT status, error FROM session_table WHERE id = 7;");
        wanted = PauseCache::getInstance()->isSessionResume(7);
    });
    QCOMPARE(row, stored);
    QCOMPARE(wanted, resumed);
    QCOMPARE(bench.sent(), QStringList{"reload_session 7"});
    QCOMPARE(bench.sentRequests("reload_session").first()["conflict_policy"].toString(), QString("rename"));
    if (resumed) {
        QTRY_VERIFY_WITH_TIMEOUT(SessionSettled(7), kWaitMs);
        QCOMPARE(bench.sent(), (QStringList{"reload_session 7", "resume"}));
        QCOMPARE(Ids(bench.sentRequests("resume").first()["session_id_list"]), QList<qint64>{7});
    } else {
        QTest::qWait(3 * DaemonManager::kPauseResumePassMs);
        QCOMPARE(bench.sent(), QStringList{"reload_session 7"});
    }
}

// {"action": "daemon_reload_session"} through the desk's port: the seven
// keys of the registered session; an unknown one sends nothing.
void ConnectionChangesTest::engineAsksForAReload()
{
    Bench bench(false);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    QCOMPARE(bench.send(QJsonObject{{"action", "daemon_reload_session"}, {"session_id", 99}}), QString());
    QCOMPARE(bench.send(QJsonObject{{"action", "daemon_reload_session"}, {"session_id", 7}}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(bench.root.count("reload_session"), 1, kWaitMs);
    OnWorker(bench.desk, [] {});
    QCOMPARE(bench.sent(), QStringList{"reload_session 7"});
    const QJsonObject reload = bench.sentRequests("reload_session").first();
    QCOMPARE(Keys(reload), (QStringList{"action", "attribute_check_strength", "conflict_policy", "do_reload_filter",
                                        "ignore_local_remove", "rename_conflict", "session_id", "sync_direction"}));
    QCOMPARE(reload["do_reload_filter"].toInteger(), 1);
    QCOMPARE(reload["conflict_policy"].toString(), QString("compare_mtime"));
    QCOMPARE(reload["rename_conflict"].toInteger(), 1);
    QCOMPARE(reload["ignore_local_remove"].toInteger(), 0);
    QVERIFY(m_log.take().contains("reloadSession: session id 99 is invalid"));
}

// The last server unlinked: each session and the connection leave the
// engine, the session folders, filter rows and stored rows go, and the
// controller hears that nothing is left.
void ConnectionChangesTest::unlinkOfTheLastConnection()
{
    Bench bench;
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    const QString filter = bench.root.file("data/db/filter.sqlite");
    QVERIFY(QFileInfo(bench.root.file("data/session/7")).isDir());
    QCOMPARE(Sql(filter, "INSERT INTO filter_table VALUES (7, 3, 6, '/Backup'), (8, 3, 6, '/Backup');"), QString());
    QList<bool> finished;
    QObject context;
    connect(&bench.desk.supervisor, &DaemonManager::sigUnlinkConnection_FinishToClientManager, &context,
            [&](bool all) { finished << all; });
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotUnlinkConnection_StartFromClientManager",
                              Qt::BlockingQueuedConnection, Q_ARG(quint64, 1));
    QCOMPARE(bench.sent().filter(QRegularExpression("^(remove_session|unlink_connection)")),
             (QStringList{"remove_session 7", "remove_session 8", "unlink_connection c1"}));
    QVERIFY(!QFileInfo::exists(bench.root.file("data/session/7")));
    QVERIFY(!QFileInfo::exists(bench.root.file("data/session/8")));
    QCOMPARE(Sql(filter, "SELECT count(*) FROM filter_table;"), "0");
    QCOMPARE(bench.stored("SELECT count(*) FROM session_table;"), "0");
    QCOMPARE(bench.stored("SELECT count(*) FROM connection_table;"), "0");
    QTRY_COMPARE_WITH_TIMEOUT(finished, QList<bool>{true}, kWaitMs);
    QVERIFY(HBManager::getInstance()->isConnectionPoolEmpty());
}

// A server's address and account edited: the connection is reloaded with
// the new record and resumed; the login session never reaches the log.
void ConnectionChangesTest::relinkNeverLogsTheLoginSession()
{
    Bench bench(false);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    ConnectionEntry entry;
    QCOMPARE(HBManager::getInstance()->getConnectionInfoByConnId(1, entry), 0);
    entry.conn_info.server_ip = "127.0.0.9";
    entry.conn_info.session = kNewLoginSession;
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotRelinkHB_StartFromClientManager",
                              Qt::BlockingQueuedConnection, Q_ARG(ConnectionEntry, entry));
    QCOMPARE(bench.sent(), (QStringList{"reload_connection c1", "resume c1"}));
    const QJsonObject reload = bench.sentRequests("reload_connection").first();
    QCOMPARE(reload["server_ip"].toString(), QString("127.0.0.9"));
    QCOMPARE(reload["session"].toString(), QString(kNewLoginSession));
    const QString log = m_log.take();
    QVERIFY2(log.contains("server_ip '127.0.0.9', user_name 'alice', session '***', conn_id 1"), qPrintable(log));
    QProcess grep;
    grep.start("grep", {"-c", kNewLoginSession, m_log.path()});
    QVERIFY(grep.waitForFinished(kWaitMs));
    QCOMPARE(QString::fromUtf8(grep.readAllStandardOutput()).trimmed(), "0");
}

// The status monitor sees the server cross build 3208: each session leaves
// the engine, the connection is reloaded, and each comes back once and is
// resumed. The engine, like the real one, refuses a session it holds
// already: a second add would leave the user's folders disabled.
void ConnectionChangesTest::serverUpgradeAddsEachSessionOnce()
{
    QJsonArray adds;
    for (int id : {7, 8}) {
        adds.append(QJsonObject{{"match", QJsonObject{{"session_id", id}}}, {"times", 2}});
        adds.append(QJsonObject{{"match", QJsonObject{{"session_id", id}}}, {"error", "Session already exists."}});
    }
    Bench bench(true, false, QJsonObject{{"add_session", adds}});
    QVERIFY(bench.ready());
    QCOMPARE(bench.stored("UPDATE connection_table SET package_version = 3100 WHERE id = 1;"), QString());
    QVERIFY(bench.link());
    const QJsonObject upgraded{{"connection_id", 1},        {"status", "connected"},   {"connection_mode", 1},
                               {"server_ip", "127.0.0.1"}, {"server_port", 5566},     {"tunnel_ip", "relay.example"},
                               {"tunnel_port", 443},       {"hb_id", "hb-1"},         {"package_major", 7},
                               {"package_minor", 1},       {"package_version", 3300}, {"protocol_version", 70}};
    bench.apply(QJsonObject{{"connection_list", QJsonArray{upgraded}}});
    QCOMPARE(bench.sent(), (QStringList{"remove_session 7", "remove_session 8", "reload_connection c1",
                                        "add_session 7", "resume 7", "add_session 8", "resume 8"}));
    QCOMPARE(bench.stored("SELECT id, status, error, is_daemon_enable FROM session_table ORDER BY id;"),
             "7|1|0|1\n8|1|0|1");
    QCOMPARE(bench.stored("SELECT package_version FROM connection_table WHERE id = 1;"), "3300");
}

// A resume, a re-link and a server given its first folder again each need
// the server's shares now, not at the monitor's next minute.
void ConnectionChangesTest::userActionsAskTheShareMonitorAtOnce()
{
    SetShareMonitorFactory([](ConnectionObj*) { return std::make_unique<CountingMonitor>(); });
    struct Restore {
        ~Restore() { SetShareMonitorFactory(nullptr); }
    } restore;
    g_wakeups = 0;
    g_forced = 0;
    Bench bench(false);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    QCOMPARE(g_wakeups + g_forced, 0);

    // The user's pause, then resume, through the pass as the tray asks.
    PauseCache::getInstance()->setConnection(1, PauseCache::kPause);
    QTRY_VERIFY_WITH_TIMEOUT(bench.stored("SELECT status FROM connection_table;") == "2", kWaitMs);
    QCOMPARE(g_forced, 0);
    PauseCache::getInstance()->setConnection(1, PauseCache::kResume);
    QTRY_COMPARE_WITH_TIMEOUT(g_forced.load(), 1, kWaitMs);

    ConnectionEntry entry;
    QCOMPARE(HBManager::getInstance()->getConnectionInfoByConnId(1, entry), 0);
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotRelinkHB_StartFromClientManager",
                              Qt::BlockingQueuedConnection, Q_ARG(ConnectionEntry, entry));
    QCOMPARE(g_forced, 2);

    // The server's only folder replaced by a new one: the server is linked
    // again for it.
    const SessionInfo eight = StoreEight(bench);
    const auto set = [&](const QVector<SessionInfo>& add, const QVector<SessionInfo>& remove) {
        QMetaObject::invokeMethod(&bench.desk.supervisor, "slotSetSessions_StartFromControlCenter",
                                  Qt::BlockingQueuedConnection, Q_ARG(QVector<SessionInfo>, add),
                                  Q_ARG(QVector<SessionInfo>, remove));
    };
    set({}, Records({7}, eight));
    QCOMPARE(g_wakeups, 0);
    set(Records({8}, eight), {});
    QCOMPARE(bench.sent().filter("link_connection"), QStringList{"link_connection c1"});
    QCOMPARE(g_wakeups, 1);
    QCOMPARE(g_forced, 2);
}

// A share monitor saw the folder's volume again: only a folder waiting for
// it (-9) is resumed; one the engine does not take is left to the pass.
void ConnectionChangesTest::volumeMountedAgain_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("logged");
    QTest::newRow("waiting for its volume")
        << int(SessionError::EncryptedShareNotMounted) << false << QStringList{"resume 7"} << false;
    QTest::newRow("resume dropped by the engine")
        << int(SessionError::EncryptedShareNotMounted) << true << QStringList{"resume 7", "resume"} << false;
    QTest::newRow("another error") << int(SessionError::SyncFolderUnmounted) << false << QStringList{} << true;
}

void ConnectionChangesTest::volumeMountedAgain()
{
    QFETCH(int, error);
    QFETCH(bool, dropped);
    QFETCH(QStringList, sent);
    QFETCH(bool, logged);
    const QJsonObject replies =
        dropped ? QJsonObject{{"resume", QJsonArray{QJsonObject{{"none", true}, {"times", 1}}}}} : QJsonObject{};
    Bench bench(false, false, replies);
    QVERIFY(bench.ready());
    // Stored paused, the folder is linked without a resume.
    QCOMPARE(bench.stored("UPDATE session_table SET status = 3 WHERE id = 7;"), QString());
    QVERIFY(bench.link());
    HBManager* hb = HBManager::getInstance();
    hb->setSessionStatus(7, SessionObj::kPaused);
    hb->setSessionError(7, static_cast<SessionError>(error));
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotResumeSessionForMounted_StartFromHBManager",
                              Qt::BlockingQueuedConnection, Q_ARG(quint64, 7));
    if (dropped) QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("resume") == 2 && SessionSettled(7), kWaitMs);
    QCOMPARE(bench.sent(), sent);
    const bool resumed = !sent.isEmpty();
    SessionObj::SessionStatus status = SessionObj::kUnknownSession;
    hb->getSessionStatus(7, status);
    QCOMPARE(int(status), int(resumed ? SessionObj::kUpToDate : SessionObj::kPaused));
    QCOMPARE(bench.stored("SELECT status, error FROM session_table;"),
             resumed ? QString("1|0") : QString("3|%1").arg(error));
    QCOMPARE(m_log.take().contains("This session (7) is already mounted!"), logged);
}

QTEST_MAIN(ConnectionChangesTest)
#include "connection_changes_qtest.moc"
