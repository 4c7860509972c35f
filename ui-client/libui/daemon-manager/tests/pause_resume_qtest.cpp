// The pause-intent pass and the commands around it, against the fake engine
// of tests/peers with a settings database seeded through the sqlite3 shell
// (connection 1 with sessions 7 and 8, connection 2 with session 9 where
// asked): intents written into the pause cache as the windows write them,
// what the engine was told read from its request log, what was stored read
// back with sqlite3.
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "DeviceUUID.h"
#include "Logger.h"
#include "desk_test.h"
#include "hb-manager.h"
#include "pause-cache.h"
#include "supervisor_fixture.h"

using namespace supervisortest;

class PauseResumeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Logger::Destroy(); }
    void init();
    void cleanup() { HBManager::getInstance()->clearHBPools(); }
    void pauseOfEverythingIsOneMessage();
    void oneSessionResumedAlone();
    void nothingPendingSendsNothing();
    void intentChangedDuringThePassStaysPending();
    void commandNotTakenIsSentAgain_data();
    void commandNotTakenIsSentAgain();
    void answerNamingUnknownIdsIsTaken();
    void resumeAfterReadOnlyNoticeRescansOnce();
    void resumeOfSessionTheEngineNeverTook();
    void watchAndDumpCommands();

private:
    SupervisorLog m_log;
};

namespace {

QList<qint64> Ids(const QJsonValue& list)
{
    QList<qint64> out;
    for (const QJsonValue& v : list.toArray()) out << v.toInteger();
    return out;
}

QStringList Keys(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// Nothing pending, for a known connection or session.
bool ConnectionSettled(uint64_t id)
{
    PauseCache* cache = PauseCache::getInstance();
    return !cache->isConnectionPaused(id) && !cache->isConnectionResume(id);
}
bool SessionSettled(uint64_t id)
{
    PauseCache* cache = PauseCache::getInstance();
    return !cache->isSessionPaused(id) && !cache->isSessionResume(id);
}

int SessionStatus(uint64_t id)
{
    SessionObj::SessionStatus status = SessionObj::kUnknownSession;
    HBManager::getInstance()->getSessionStatus(id, status);
    return status;
}

int ConnectionStatus(uint64_t id)
{
    ConnectionObj::ConnectionStatus status = ConnectionObj::kDisabled;
    HBManager::getInstance()->getConnectionStatus(id, status);
    return status;
}

template <typename F>
void OnWorker(Desk& desk, F f)
{
    QMetaObject::invokeMethod(&desk.supervisor, f, Qt::BlockingQueuedConnection);
}

// Counts what the supervisor tells the tray and the status window.
struct Reports {
    explicit Reports(Desk& desk)
    {
        QObject::connect(&desk.supervisor, &DaemonManager::sigUpdateSystemStatus_StartToTrayUpdator, &context,
                         [this] { ++status_updates; });
        QObject::connect(&desk.supervisor, &DaemonManager::sigUpdateErrorPath, &context,
                         [this](const QString& path) { error_paths << path; });
        QObject::connect(&desk.supervisor, &DaemonManager::sigClearWaitingActivities, &context,
                         [this] { ++cleared; });
    }
    QObject context;  // what is still posted goes with it
    int status_updates = 0;
    QStringList error_paths;
    int cleared = 0;
};

}  // namespace

void PauseResumeTest::initTestCase()
{
    QVERIFY(m_log.open());
    DeviceUUID::GetInstance()->SetUUID("uuid-of-the-pause-test");
}

void PauseResumeTest::init()
{
    desktest::FailOnAnyWarning();
    m_log.take();
}

// The pause button: every connection and session at 0. One pause naming
// the connections only, then everything paused in the registry and in
// sys.sqlite, and nothing pending; no second pause in the passes after.
void PauseResumeTest::pauseOfEverythingIsOneMessage()
{
    Bench bench(true, true);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    PauseCache::getInstance()->setAll(PauseCache::kPause);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1) && ConnectionSettled(2), kWaitMs);
    QTest::qWait(3 * DaemonManager::kPauseResumePassMs);
    QCOMPARE(bench.sent(), QStringList{"pause"});
    const QJsonObject pause = bench.sentRequests("pause").first();
    QCOMPARE(Keys(pause), (QStringList{"action", "connection_id_list"}));
    QCOMPARE(Ids(pause["connection_id_list"]), (QList<qint64>{1, 2}));
    QCOMPARE(bench.stored("SELECT id, status FROM connection_table ORDER BY id;"), "1|2\n2|2");
    QCOMPARE(bench.stored("SELECT id, status FROM session_table ORDER BY id;"), "7|3\n8|3\n9|3");
    for (uint64_t id : {7, 8, 9}) {
        QVERIFY(SessionSettled(id));
        QCOMPARE(SessionStatus(id), int(SessionObj::kPaused));
    }
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kPaused));
}

// A folder resumed on its own: one resume naming that session only.
void PauseResumeTest::oneSessionResumedAlone()
{
    Bench bench(true, true);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    PauseCache::getInstance()->setAll(PauseCache::kPause);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1) && ConnectionSettled(2), kWaitMs);
    bench.mark = bench.root.requests().size();
    PauseCache::getInstance()->setSession(9, PauseCache::kResume);
    QTRY_VERIFY_WITH_TIMEOUT(SessionSettled(9), kWaitMs);
    QTest::qWait(2 * DaemonManager::kPauseResumePassMs);
    QCOMPARE(bench.sent(), QStringList{"resume"});
    const QJsonObject resume = bench.sentRequests("resume").first();
    QCOMPARE(Keys(resume), (QStringList{"action", "session_id_list"}));
    QCOMPARE(Ids(resume["session_id_list"]), QList<qint64>{9});
    // The session's server, paused in the registry, runs again there only.
    QCOMPARE(bench.stored("SELECT id, status FROM session_table ORDER BY id;"), "7|3\n8|3\n9|1");
    QCOMPARE(ConnectionStatus(2), int(ConnectionObj::kConnected));
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kPaused));
}

void PauseResumeTest::nothingPendingSendsNothing()
{
    Bench bench;
    QVERIFY(bench.ready());
    Reports reports(bench.desk);
    QVERIFY(bench.link());
    const QString connections = bench.stored("SELECT id, status, error FROM connection_table;");
    const QString sessions = bench.stored("SELECT id, status, error FROM session_table;");
    // The first pass comes a second after the link, then one each 500 ms.
    const int before = reports.status_updates;
    QTest::qWait(1000 + 4 * DaemonManager::kPauseResumePassMs);
    QCOMPARE(bench.sent(), QStringList());
    QCOMPARE(reports.status_updates, before);
    QCOMPARE(bench.stored("SELECT id, status, error FROM connection_table;"), connections);
    QCOMPARE(bench.stored("SELECT id, status, error FROM session_table;"), sessions);
}

// The resume comes while the engine still answers the pause: the pass that
// sent the pause does not settle the resume, the next one sends it.
void PauseResumeTest::intentChangedDuringThePassStaysPending()
{
    Bench bench(true, false, QJsonObject{{"pause", QJsonObject{{"delay", 1}}}});
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    PauseCache::getInstance()->setAll(PauseCache::kPause);
    QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("pause") == 1, kWaitMs);
    PauseCache::getInstance()->setAll(PauseCache::kResume);
    QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("resume") >= 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1) && SessionSettled(7) && SessionSettled(8), kWaitMs);
    QTest::qWait(2 * DaemonManager::kPauseResumePassMs);
    QCOMPARE(bench.sent(), (QStringList{"pause", "resume"}));
    QCOMPARE(Ids(bench.sentRequests("resume").first()["connection_id_list"]), QList<qint64>{1});
    QCOMPARE(bench.stored("SELECT status FROM connection_table;"), "0");
    QCOMPARE(bench.stored("SELECT id, status FROM session_table ORDER BY id;"), "7|1\n8|1");
}

// The engine drops the first pause without an answer: nothing changes
// until the pause goes out again in a later pass and is taken.
void PauseResumeTest::commandNotTakenIsSentAgain_data()
{
    QTest::addColumn<bool>("single");
    QTest::newRow("bulk pause of the pass") << false;
    QTest::newRow("pause of one connection") << true;
}

void PauseResumeTest::commandNotTakenIsSentAgain()
{
    QFETCH(bool, single);
    Bench bench(true, false,
                QJsonObject{{"pause", QJsonArray{QJsonObject{{"none", true}, {"times", 1}}}}});
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    // Read on the supervisor's thread, where no pass runs meanwhile.
    int pauses = 0;
    QString connection;
    QString sessions;
    int status = -1;
    bool pending = false;
    const auto snapshot = [&] {
        pauses = bench.root.count("pause");
        connection = bench.stored("SELECT status FROM connection_table;");
        sessions = bench.stored("SELECT id, status FROM session_table ORDER BY id;");
        status = ConnectionStatus(1);
        pending = PauseCache::getInstance()->isConnectionPaused(1);
    };
    if (single) {
        OnWorker(bench.desk, [&] {
            bench.desk.supervisor.pauseConnection(1);
            snapshot();
        });
    } else {
        PauseCache::getInstance()->setAll(PauseCache::kPause);
        QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("pause") >= 1, kWaitMs);
        OnWorker(bench.desk, snapshot);
    }
    // A test thread held up for a whole pass sees the second one done.
    if (single || pauses == 1) {
        QCOMPARE(pauses, 1);
        QCOMPARE(connection, "0");
        QCOMPARE(sessions, "7|1\n8|1");
        QCOMPARE(status, int(ConnectionObj::kConnected));
        QVERIFY(pending);
    }
    QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("pause") == 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1), kWaitMs);
    QCOMPARE(bench.stored("SELECT status FROM connection_table;"), "2");
    QCOMPARE(bench.stored("SELECT id, status FROM session_table ORDER BY id;"), "7|3\n8|3");
    QCOMPARE(Ids(bench.sentRequests("pause").last()["connection_id_list"]), QList<qint64>{1});
    QVERIFY(m_log.take().contains("not taken by the engine"));
}

// The engine answers a pause with the ids it does not hold, and applies it
// to the others: the pause is done, not sent again.
void PauseResumeTest::answerNamingUnknownIdsIsTaken()
{
    Bench bench(true, false, QJsonObject{{"pause", QJsonObject{{"error", "Invalid session 8."}}}});
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    PauseCache::getInstance()->setSession(8, PauseCache::kPause);
    QTRY_VERIFY_WITH_TIMEOUT(SessionSettled(8), kWaitMs);
    QTest::qWait(3 * DaemonManager::kPauseResumePassMs);
    QCOMPARE(bench.sent(), QStringList{"pause"});
    QCOMPARE(bench.stored("SELECT id, status FROM session_table ORDER BY id;"), "7|1\n8|3");
}

// A read-only notice pauses every server and sets the error path; the
// resume that follows rescans each resumed folder, those named first, and
// clears the path; the next resume rescans nothing.
void PauseResumeTest::resumeAfterReadOnlyNoticeRescansOnce()
{
    Bench bench(true, true);
    QVERIFY(bench.ready());
    Reports reports(bench.desk);
    QVERIFY(bench.link());
    bench.notify(QJsonObject{{"notify", "readonly_file"}, {"session_id", 7}, {"path", "/locked.txt"}});
    QCOMPARE(bench.sent(), (QStringList{"pause c1", "pause c2"}));
    QTRY_COMPARE_WITH_TIMEOUT(reports.error_paths.size(), 1, kWaitMs);
    QVERIFY(reports.error_paths.first().endsWith("/seven/locked.txt"));
    bench.mark = bench.root.requests().size();

    PauseCache::getInstance()->setConnection(1, PauseCache::kResume);
    PauseCache::getInstance()->setSession(9, PauseCache::kResume);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1) && SessionSettled(9), kWaitMs);
    QCOMPARE(bench.sent(), (QStringList{"resume", "add_event 9", "add_event 7", "add_event 8"}));
    const QJsonObject resume = bench.sentRequests("resume").first();
    QCOMPARE(Ids(resume["connection_id_list"]), QList<qint64>{1});
    QCOMPARE(Ids(resume["session_id_list"]), QList<qint64>{9});
    for (const QJsonObject& rescan : bench.sentRequests("add_event")) {
        QCOMPARE(rescan["type"].toString(), QString("rescan"));
        QCOMPARE(rescan["path"].toString(), QString("/"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(reports.cleared, 1, kWaitMs);
    QCOMPARE(reports.error_paths.last(), QString());

    bench.mark = bench.root.requests().size();
    PauseCache::getInstance()->setAll(PauseCache::kPause);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1) && ConnectionSettled(2), kWaitMs);
    PauseCache::getInstance()->setAll(PauseCache::kResume);
    QTRY_VERIFY_WITH_TIMEOUT(ConnectionSettled(1) && ConnectionSettled(2), kWaitMs);
    QCOMPARE(bench.sent(), (QStringList{"pause", "resume"}));
    QCOMPARE(reports.cleared, 1);
}

// A folder the engine never took (its add got no answer at the link) is
// added when resumed, and resumed after the add.
void PauseResumeTest::resumeOfSessionTheEngineNeverTook()
{
    Bench bench(true, false,
                QJsonObject{{"add_session",
                             QJsonArray{QJsonObject{{"match", QJsonObject{{"session_id", 8}}},
                                                    {"none", true},
                                                    {"times", 1}}}}});
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    QCOMPARE(bench.stored("SELECT id, is_daemon_enable FROM session_table ORDER BY id;"), "7|1\n8|0");
    PauseCache::getInstance()->setSession(8, PauseCache::kResume);
    QTRY_VERIFY_WITH_TIMEOUT(SessionSettled(8) && bench.root.count("add_session") == 3, kWaitMs);
    QTest::qWait(2 * DaemonManager::kPauseResumePassMs);
    QCOMPARE(bench.sent(), (QStringList{"resume", "add_session 8", "resume 8"}));
    QCOMPARE(bench.stored("SELECT is_daemon_enable FROM session_table WHERE id = 8;"), "1");
    QCOMPARE(SessionStatus(8), int(SessionObj::kUpToDate));
}

void PauseResumeTest::watchAndDumpCommands()
{
    Bench bench(true, true);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    // 5 is no session of the registry (one an unlink removed): not watched.
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotAddWatch", Qt::BlockingQueuedConnection,
                              Q_ARG(std::list<uint64_t>, (std::list<uint64_t>{9, 5, 7, 8})));
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotRemoveWatch", Qt::BlockingQueuedConnection,
                              Q_ARG(std::list<uint64_t>, (std::list<uint64_t>{8})));
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotDumpEvent", Qt::BlockingQueuedConnection);
    QCOMPARE(bench.sent(), (QStringList{"add_watch_session 9", "add_watch_session 7", "add_watch_session 8",
                                        "remove_watch_session 8", "dump_event 7", "dump_event 8", "dump_event 9"}));
    for (const QJsonObject& watch : bench.sentRequests("add_watch_session")) {
        QCOMPARE(Keys(watch), (QStringList{"action", "merge_mode", "session_id"}));
        QCOMPARE(watch["merge_mode"].toInteger(), 0);
    }
    QCOMPARE(Keys(bench.sentRequests("remove_watch_session").first()), (QStringList{"action", "session_id"}));
}

QTEST_MAIN(PauseResumeTest)
#include "pause_resume_qtest.moc"
