// What the engine reports, applied by the supervisor, against the fake
// engine of tests/peers with a settings database seeded through the sqlite3
// shell (connection 1, sessions 7 and 8): status replies (from the file the
// fake engine answers get_status with, or handed to the slot as the monitor
// would), error notices, file notices sent with control_client.py, and a
// proxy change. What the engine was told is the fake engine's request log;
// what was stored is read back with sqlite3.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <mutex>

#include "DeviceUUID.h"
#include "Logger.h"
#include "SystemDB.h"
#include "desk_test.h"
#include "hb-manager.h"
#include "supervisor_fixture.h"
#include "system-info-manager.h"
#include "system-settings.h"
#include "test_paths.h"

using namespace supervisortest;

// Drives a supervisor and a fake engine through one report at a time, then compares three records
// of the outcome: the commands the engine received, the rows in the settings database and the
// state in the shared registry. The registry, file lists, processing count and settings are
// process-wide, so init() resets lists, count and settings before a test or data row, and
// cleanup() empties the registry after it. A test builds its own Bench and calls ready() and then
// link() before it feeds in a report. Checks that something did not happen come after a short wait
// or further polls, because commands arrive asynchronously.
class EngineReportsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Logger::Destroy(); }
    void init();
    void cleanup();
    void statusTextsFromTheEngine_data();
    void statusTextsFromTheEngine();
    void disconnectedOnlyAfterThirtySeconds();
    void connectionElements_data();
    void connectionElements();
    void errorNotices_data();
    void errorNotices();
    void fileRecords_data();
    void fileRecords();
    void fileNotices();
    void proxyChangeReloadsEveryConnection();
    void sessionPropertiesChangeInMemoryOnly();

private:
    // Tests call this once and ignore the result, to discard what setup has logged, and again
    // after the step under test, so that the text they search belongs to that step.
    QString newLog() { return m_log.take(); }

    SupervisorLog m_log;
};

namespace {

// Used in both directions: the engine must receive exactly this text, while the log must not
// contain it and the stored column must not equal it.
const char kProxyPassword[] = "proxy-secret-pw";

// Connection 1 as seeded, reported connected over the same route.
QJsonObject SameConnection()
{
    // The baseline for connection reports. It matches the seeded row, so a test that overrides one
    // field knows that a pause or a changed route comes from that field. Changing a value here
    // shifts the data rows too: protocol 69 and 80 are chosen around this 70, and build 4100 lies
    // below this 4200.
    return QJsonObject{{"connection_id", 1},          {"status", "connected"},    {"connection_mode", 1},
                       {"server_ip", "127.0.0.1"},   {"server_port", 5566},      {"tunnel_ip", "relay.example"},
                       {"tunnel_port", 443},         {"hb_id", "hb-1"},          {"package_major", 7},
                       {"package_minor", 1},         {"package_version", 4200},  {"protocol_version", 70}};
}

QJsonObject With(QJsonObject base, const QJsonObject& changes)
{
    // The base is a copy, so the caller's object is untouched. A key already present is replaced
    // and a new one is added. The merge is shallow: a nested object in the changes replaces the
    // whole old value.
    for (auto it = changes.begin(); it != changes.end(); ++it) base[it.key()] = it.value();
    return base;
}

int SessionStatus(uint64_t id)
{
    // If the lookup leaves the variable alone, the caller gets kUnknownSession, which none of the
    // tests expects, and the comparison fails instead of reading an undefined value.
    SessionObj::SessionStatus status = SessionObj::kUnknownSession;
    HBManager::getInstance()->getSessionStatus(id, status);
    return status;
}

int ConnectionStatus(uint64_t id)
{
    // Starts from kDisabled for the same reason: the expected values in these tests are connected,
    // disconnected and paused, so an id that is not found cannot pass as one of them.
    ConnectionObj::ConnectionStatus status = ConnectionObj::kDisabled;
    HBManager::getInstance()->getConnectionStatus(id, status);
    return status;
}

int ConnectionErrorOf(uint64_t id)
{
    // The result is cast to a plain number so that it can be compared with the same codes as the
    // error column of connection_table, such as 0 or -1.
    ConnectionError error = ConnectionError::Unmapped;
    HBManager::getInstance()->getConnectionError(id, error);
    return static_cast<int>(error);
}

int ProcessingCount()
{
    SystemInfoManager* info = SystemInfoManager::getInstance();
    // The status polls can change the count while a test waits on it, so it is read under the same
    // lock that init() takes to reset it.
    std::lock_guard<std::mutex> lock(info->m_count_lock);
    return info->m_processing_count;
}

void ClearLists()
{
    // The lists are static and outlive a test. A record left by an earlier data row would upset
    // checks such as "exactly one failed file". The worker list has a different type, so it is
    // cleared on its own below.
    for (FileEventQ2* list :
         {SystemInfoManager::getRecentFileList(), SystemInfoManager::getSyncingFileList(),
          SystemInfoManager::getErrorFileList(), SystemInfoManager::getReadOnlyFileList(),
          SystemInfoManager::getNoPermFileList(), SystemInfoManager::getNoopFileList()})
        list->clear();
    SystemInfoManager::getWorkerInfoList()->clear();
}

// Milliseconds, moved by hand. It is atomic because the supervisor runs in another thread and the
// registry may read the clock there while the test advances it.
std::atomic<int64_t> g_clock_ms{0};

}  // namespace

void EngineReportsTest::initTestCase()
{
    // When a check fails here, Qt Test skips the test functions, so none of them runs without a
    // log to read.
    QVERIFY(m_log.open());
    DeviceUUID::GetInstance()->SetUUID("uuid-of-the-reports-test");
}

void EngineReportsTest::init()
{
    desktest::FailOnAnyWarning();
    newLog();
    ClearLists();
    {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_count_lock);
        // Minus one means that no status reply has been counted yet. The replies in these tests
        // lead to 5 or 0, so an expected 0 cannot be mistaken for the value set here.
        info->m_processing_count = -1;
    }
    // Read, changed and written back, so that the sync mode is reset and the other general options
    // stay as they are. The proxy below is replaced as a whole, because
    // proxyChangeReloadsEveryConnection() leaves its own setting behind.
    GeneralOptions options = SystemSettings::getGeneralOption();
    options.sync_mode = 0;
    SystemSettings::setGeneralOption(options);
    SystemSettings::setProxySetting(ProxyInfo());
}

void EngineReportsTest::cleanup()
{
    // The Bench is local to the test function and is already destroyed here, but the registry is a
    // singleton. Without this, connection 1 and sessions 7 and 8 would carry over into the next
    // bench, which uses the same ids.
    HBManager::getInstance()->clearHBPools();
    // An empty function takes out the hand-moved clock, so that later tests do not run on a time
    // that stands still.
    HBManager::getInstance()->setClock({});
}

void EngineReportsTest::statusTextsFromTheEngine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    // The expected processing count. Session 7 reports 5 unfinished files and session 8 is not in
    // the reply, so the total is 5 wherever the text is mapped.
    QTest::addColumn<int>("processing");
    QTest::newRow("syncing") << "syncing" << int(SessionObj::kSyncing) << 5;
    QTest::newRow("uptodate") << "uptodate" << int(SessionObj::kUpToDate) << 5;
    QTest::newRow("pause") << "pause" << int(SessionObj::kPaused) << 5;
    // Not mapped: the status stays as linked and the element is done.
    QTest::newRow("unknown") << "resting" << int(SessionObj::kUpToDate) << 0;
}

// Through the monitor's own polls: the fake engine answers get_status with
// the file the test writes.
void EngineReportsTest::statusTextsFromTheEngine()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(int, processing);
    Bench bench;
    QVERIFY(bench.ready());
    QVERIFY(bench.link(true));
    // Linking leaves the sessions up to date, so the row "uptodate" needs no preparation. The
    // others first wait for a "syncing" reply to reach the registry, which also proves that the
    // polls get through.
    if (text != "uptodate") {
        // Start from another state, so that a change is seen.
        QVERIFY(bench.setStatus(QJsonObject{
            {"session_list", QJsonArray{QJsonObject{{"session_id", 7}, {"status", "syncing"}}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(SessionStatus(7), int(SessionObj::kSyncing), kWaitMs);
        HBManager::getInstance()->setSessionStatus(7, SessionObj::kUpToDate);
    }
    newLog();
    QVERIFY(bench.setStatus(QJsonObject{
        {"session_list", QJsonArray{QJsonObject{{"session_id", 7}, {"status", text}, {"unfinished_files", 5}}}}}));
    QTRY_COMPARE_WITH_TIMEOUT(ProcessingCount(), processing, kWaitMs);
    // Two more polls at least, each applied the same.
    const int polls = bench.root.count("get_status");
    // The number of requests grows when the engine is asked, not when its answer has been applied,
    // so one further request would prove too little. The number is sampled first and the wait is
    // for two beyond it.
    QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("get_status") >= polls + 2, kWaitMs);
    QCOMPARE(SessionStatus(7), status);
    // Session 8 is not named in the reply, so its status must not move along with that of session
    // 7.
    QCOMPARE(SessionStatus(8), int(SessionObj::kUpToDate));
    const QString log = newLog();
    if (text == "resting") {
        QVERIFY2(log.contains("session status text 'resting' of session 7 has no mapping"), qPrintable(log));
    }
    // A reply without a session list leaves the count as it was.
    QVERIFY(bench.setStatus(QJsonObject{{"worker_list", QJsonArray{}}}));
    const int polls2 = bench.root.count("get_status");
    // An unchanged count cannot be waited for directly. The check below means something only after
    // the new reply has had two polls in which it could have done harm.
    QTRY_VERIFY_WITH_TIMEOUT(bench.root.count("get_status") >= polls2 + 2, kWaitMs);
    QCOMPARE(ProcessingCount(), processing);
}

// The 30-second rule on the registry's clock: a midnight or a clock step
// between the replies changes nothing, since only the elapsed time counts.
void EngineReportsTest::disconnectedOnlyAfterThirtySeconds()
{
    g_clock_ms = 86400000 - 10000;  // 23:59:50
    // Installed before the bench exists, so that linking already runs on this clock and no real
    // time is mixed into the elapsed time.
    HBManager::getInstance()->setClock([] { return g_clock_ms.load(); });
    Bench bench;
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    const QJsonObject connected{{"connection_list", QJsonArray{SameConnection()}}};
    const QJsonObject disconnected{
        {"connection_list", QJsonArray{With(SameConnection(), {{"status", "disconnected"}})}}};
    bench.apply(connected);
    // Now exactly midnight, 10 s after the last "connected". That is under the limit, so the
    // "disconnected" that follows must leave both the registry and the stored row as they were.
    g_clock_ms += 10000;
    bench.apply(disconnected);
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kConnected));
    QCOMPARE(ConnectionErrorOf(1), 0);
    QCOMPARE(bench.stored("SELECT status, error FROM connection_table WHERE id = 1;"), "0|0");
    // The step tells two rules apart. It is 10 + 21 = 31 s since the last "connected", which is
    // over the limit, but 21 s since the first "disconnected", which is not. The change to
    // disconnected with error -1 therefore shows that time runs from the last good report.
    g_clock_ms += 21000;  // 31 s after the last "connected"
    bench.apply(disconnected);
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kDisconnected));
    QCOMPARE(ConnectionErrorOf(1), -1);
    QCOMPARE(bench.stored("SELECT status, error FROM connection_table WHERE id = 1;"), "1|-1");
    // Nothing paused: a lost connection is only recorded.
    QCOMPARE(bench.sent(), QStringList());
    // And "connected" clears it.
    bench.apply(connected);
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kConnected));
    QCOMPARE(ConnectionErrorOf(1), 0);
}

void EngineReportsTest::connectionElements_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<int>("before");       // registry status set before, -1 none
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("stored");   // status|error of connection 1
    QTest::addColumn<int>("registered");  // registry status after
    QTest::addColumn<QString>("route");    // stored server_ip|server_port

    // The order counts, because the list is compared as a whole: first the connection, then its
    // sessions. A mismatch of server or version stops all three and stores status 2 with the error
    // code, while the route stays as seeded.
    const QStringList pauseAll{"pause c1", "pause 7", "pause 8"};
    QTest::newRow("server id") << QJsonObject{{"hb_id", "hb-other"}} << -1 << pauseAll << "2|-5"
                               << int(ConnectionObj::kPaused) << "127.0.0.1|5566";
    QTest::newRow("protocol 80") << QJsonObject{{"protocol_version", 80}} << -1 << pauseAll << "2|-3"
                                 << int(ConnectionObj::kPaused) << "127.0.0.1|5566";
    // One below the baseline of 70 gives error -2, the same as the older build in the next row,
    // while 80 gives -3. Too old and too new are therefore told apart in what is stored.
    QTest::newRow("protocol 69") << QJsonObject{{"protocol_version", 69}} << -1 << pauseAll << "2|-2"
                                 << int(ConnectionObj::kPaused) << "127.0.0.1|5566";
    QTest::newRow("build 4100") << QJsonObject{{"package_version", 4100}} << -1 << pauseAll << "2|-2"
                                << int(ConnectionObj::kPaused) << "127.0.0.1|5566";
    // No route now: nothing of it is taken, but "connected" still is.
    QTest::newRow("mode 0") << QJsonObject{{"connection_mode", 0}, {"server_ip", "10.9.9.9"}, {"hb_id", "hb-other"}}
                            << int(ConnectionObj::kDisconnected) << QStringList() << "0|0"
                            << int(ConnectionObj::kConnected) << "127.0.0.1|5566";
    // A new port on an otherwise matching connection is simply a new route: it is stored, nothing
    // is paused and the engine is sent no command.
    QTest::newRow("port") << QJsonObject{{"server_port", 6001}} << -1 << QStringList() << "0|0"
                          << int(ConnectionObj::kConnected) << "127.0.0.1|6001";
    // The reply says "connected" on port 6001, yet a paused connection takes neither the status
    // nor the route: it stays paused and keeps port 5566.
    QTest::newRow("paused server") << QJsonObject{{"server_port", 6001}} << int(ConnectionObj::kPaused)
                                   << QStringList() << "2|0" << int(ConnectionObj::kPaused) << "127.0.0.1|5566";
}

void EngineReportsTest::connectionElements()
{
    QFETCH(QJsonObject, changes);
    QFETCH(int, before);
    QFETCH(QStringList, sent);
    QFETCH(QString, stored);
    QFETCH(int, registered);
    QFETCH(QString, route);
    Bench bench;
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    // With -1 the state left by link() is used. A paused start also goes through
    // pauseByConnectionId(), and since that row expects no commands, this preparation must not
    // reach the engine either.
    if (before >= 0) {
        HBManager::getInstance()->setConnectionStatus(1, ConnectionObj::ConnectionStatus(before));
        if (before == ConnectionObj::kPaused) HBManager::getInstance()->pauseByConnectionId(1);
    }
    const QJsonObject reply{{"connection_list", QJsonArray{With(SameConnection(), changes)}}};
    bench.apply(reply);
    // Commands reach the request log with a delay, hence the retry. For rows that expect none, the
    // empty list matches at once, so a late command is caught by the second comparison after the
    // 300 ms wait further down.
    QTRY_COMPARE_WITH_TIMEOUT(bench.sent(), sent, 5000);
    QCOMPARE(bench.stored("SELECT status, error FROM connection_table WHERE id = 1;"), stored);
    QCOMPARE(ConnectionStatus(1), registered);
    QCOMPARE(bench.stored("SELECT server_ip, server_port FROM connection_table WHERE id = 1;"), route);

    // The same reply again changes nothing more: a row changed behind the
    // desk's back stays as it is.
    QCOMPARE(bench.stored("UPDATE connection_table SET server_port = 1 WHERE id = 1;"), QString());
    bench.apply(reply);
    QTest::qWait(300);
    QCOMPARE(bench.sent(), sent);
    QCOMPARE(bench.stored("SELECT server_port FROM connection_table WHERE id = 1;"), "1");
}

void EngineReportsTest::errorNotices_data()
{
    QTest::addColumn<QJsonObject>("notice");
    QTest::addColumn<bool>("eight");  // session 8 seeded too
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("logged");

    // Read the expected text in this column order. For the quota row "3|-3|1|0" means status 3,
    // error -3, still enabled and not read-only.
    const QString session7 = "SELECT status, error, is_daemon_enable, is_read_only FROM session_table WHERE id = 7;";
    QTest::newRow("-15 quota") << QJsonObject{{"session_id", 7}, {"error_type", -15}} << true
                               << QStringList{"pause 7"} << session7 << "3|-3|1|0" << "";
    QTest::newRow("-16 disk full") << QJsonObject{{"session_id", 7}, {"error_type", -16}} << true
                                   << QStringList{"pause 7"} << session7 << "3|-4|1|0" << "";
    QTest::newRow("-19 no permission") << QJsonObject{{"session_id", 7}, {"error_type", -19}} << true
                                       << QStringList{"pause 7"} << session7 << "3|-2|1|0" << "";
    // The session is taken out of the engine but its row is kept: error -1 is stored and
    // is_daemon_enable goes to 0. Compare the missing folder below, where the row itself is
    // deleted.
    QTest::newRow("-18 view missing") << QJsonObject{{"session_id", 7}, {"error_type", -18}} << true
                                      << QStringList{"remove_session 7"} << session7 << "0|-1|0|0" << "";
    // Paused as well, as a two-way folder on a read-only share.
    QTest::newRow("-26 read-only") << QJsonObject{{"session_id", 7}, {"error_type", -26}} << true
                                   << QStringList{"pause 7"} << "SELECT is_read_only FROM session_table WHERE id = 7;"
                                   << "1" << "";
    QTest::newRow("-17 folder missing") << QJsonObject{{"session_id", 7}, {"error_type", -17}} << true
                                        << QStringList{"remove_session 7", "remove_session 7"}
                                        << "SELECT count(*) FROM session_table WHERE id = 7;" << "0" << "";
    // Here session 8 is not seeded, so removing session 7 empties the connection. It is then
    // paused and unlinked too, and "0|0" stands for no session rows and a linked flag of 0.
    QTest::newRow("-17 last session") << QJsonObject{{"session_id", 7}, {"error_type", -17}} << false
                                      << QStringList{"remove_session 7", "remove_session 7", "pause c1",
                                                     "unlink_connection c1"}
                                      << "SELECT count(*), (SELECT linked FROM connection_table WHERE id = 1) FROM "
                                         "session_table;"
                                      << "0|0" << "";
    QTest::newRow("-6 connection") << QJsonObject{{"connection_id", 1}, {"error_type", -6}} << true
                                   << QStringList{"pause c1", "pause 7", "pause 8"}
                                   << "SELECT status, error FROM connection_table WHERE id = 1;" << "2|-6" << "";
    // The row still reads "1|0|1|0", its state after linking, because a code without a mapping is
    // logged and changes nothing.
    QTest::newRow("-27 unmapped") << QJsonObject{{"session_id", 7}, {"error_type", -27}} << true << QStringList()
                                  << session7 << "1|0|1|0" << "unhandled daemon error code -27";
    // A folder removed while the engine still reports on it: no row.
    QTest::newRow("-17 no row") << QJsonObject{{"session_id", 99}, {"error_type", -17}} << true << QStringList()
                                << "SELECT count(*) FROM session_table;" << "2"
                                << "failed to get session info of session 99";
    QTest::newRow("-6 no row") << QJsonObject{{"connection_id", 5}, {"error_type", -6}} << true << QStringList()
                               << "SELECT count(*) FROM connection_table;" << "1"
                               << "failed to get connection info of connection 5";
}

void EngineReportsTest::errorNotices()
{
    QFETCH(QJsonObject, notice);
    QFETCH(bool, eight);
    QFETCH(QStringList, sent);
    QFETCH(QString, sql);
    QFETCH(QString, stored);
    QFETCH(QString, logged);
    Bench bench(eight);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    // Failed files and transfers of the affected sessions are dropped.
    FileEvent failed;
    failed.session_id = 7;
    failed.path = "/locked.txt";
    SystemInfoManager::getErrorFileList()->push(failed);
    newLog();
    // Added here so that the data rows hold just the id and the code in which they differ.
    notice["notify"] = "error";
    bench.notify(notice);
    QTRY_COMPARE_WITH_TIMEOUT(bench.sent(), sent, 5000);
    // The list may match before the engine has received everything. Comparing again after the
    // pause catches a surplus command, for example a further remove_session.
    QTest::qWait(300);
    QCOMPARE(bench.sent(), sent);
    QCOMPARE(bench.stored(sql), stored);
    const QString log = newLog();
    if (!logged.isEmpty()) {
        QCOMPARE(log.count(logged), 1);
    }
    // The flag speaks of the notice, not of the failed file. When the log text starts with
    // "failed", the id had no row, the notice was dropped and the record of session 7 must remain:
    // 1. Otherwise it must be gone: 0. That includes the unmapped code, whose text starts with
    // "unhandled".
    const bool dropped = !logged.isEmpty() && logged.startsWith("failed");
    QCOMPARE(SystemInfoManager::getErrorFileList()->numOfItem(), dropped ? 1 : 0);
    for (const QJsonObject& r : bench.root.requests()) {
        // An id that was never filled in would go out as 0. Requests without the key pass, since
        // not every command names both a session and a connection.
        QVERIFY2(!r.contains("session_id") || r["session_id"].toInteger() != 0, "session id 0 sent");
        QVERIFY2(!r.contains("connection_id") || r["connection_id"].toInteger() != 0, "connection id 0 sent");
    }
}

void EngineReportsTest::fileRecords_data()
{
    QTest::addColumn<int>("eventType");
    QTest::addColumn<bool>("isServer");
    QTest::addColumn<QString>("path");
    // The expected action joins two hex digits. The first is the side, 1 for local and 2 for
    // server. The second follows from the event type: in these rows 1 and 3 give 1, 2 and 0 give
    // 2, and 4 gives 4. So type 0 from the server becomes 0x22, the same as a removal there.
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("filled");
    QTest::newRow("4 local renamed") << 4 << false << "/a" << 0x14 << true;
    QTest::newRow("2 server removed") << 2 << true << "/a" << 0x22 << true;
    QTest::newRow("0 local") << 0 << false << "/a" << 0x12 << true;
    QTest::newRow("0 server") << 0 << true << "/a" << 0x22 << true;
    QTest::newRow("1 local created") << 1 << false << "/a" << 0x11 << true;
    QTest::newRow("3 server modified") << 3 << true << "/a" << 0x21 << true;
    QTest::newRow("no path") << 1 << false << "" << 0x11 << false;
}

void EngineReportsTest::fileRecords()
{
    QFETCH(int, eventType);
    QFETCH(bool, isServer);
    QFETCH(QString, path);
    QFETCH(int, action);
    QFETCH(bool, filled);
    const PObject msg = Bench::ToPObject(QJsonObject{{"notify", "recent_file"},
                                                     {"session_id", 7},
                                                     {"path", path},
                                                     {"is_dir", true},
                                                     {"event_type", eventType},
                                                     {"is_server", isServer},
                                                     {"report_time", 1700000000},
                                                     {"opt", "/b"}});
    FileEvent ev;
    // The result is false for an empty path, but the checks below hold for that row as well: the
    // remaining fields are filled in even when the event is refused.
    QCOMPARE(notifyToFileEvent(msg, ev), filled);
    QCOMPARE(ev.action, action);
    QCOMPARE(ev.session_id, uint64_t(7));
    QCOMPARE(QString::fromUtf8(ev.path.c_str()), path);
    QCOMPARE(QString::fromUtf8(ev.opt.c_str()), QString("/b"));
    QCOMPARE(ev.report_time, 1700000000u);
    QVERIFY(ev.is_dir);
}

// Notices through the desk's port, as the engine sends them.
void EngineReportsTest::fileNotices()
{
    Bench bench;
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    // Created before the first notice, because a spy records just the signals emitted after it was
    // attached.
    QSignalSpy errorPaths(&bench.desk.supervisor, &DaemonManager::sigUpdateErrorPath);
    auto file = [](const char* kind, const char* path) {
        return QJsonObject{{"notify", kind}, {"session_id", 7},  {"path", path},  {"is_dir", false},
                           {"event_type", 1}, {"is_server", false}, {"report_time", 5}, {"opt", ""}};
    };
    QJsonObject locked = file("locked_file", "/l.txt");
    locked["error"] = QJsonObject{{"reason", "file locked"}, {"code", -44}};
    QCOMPARE(bench.send(locked), QString());
    // The same failed file a second time must not add a second record.
    QCOMPARE(bench.send(locked), QString());
    // This file fails first and is then reported as recent, which removes its failed record. The
    // four notices thus leave one failed file, /l.txt, and one recent file, /r.txt.
    QCOMPARE(bench.send(file("locked_file", "/r.txt")), QString());
    QCOMPARE(bench.send(file("recent_file", "/r.txt")), QString());
    // A worker without path is skipped; the one with a path clears nothing
    // but its own failed record (none here).
    QTRY_COMPARE_WITH_TIMEOUT(bench.notices.load(), 4, kWaitMs);
    FileEventQ2* failed = SystemInfoManager::getErrorFileList();
    QCOMPARE(failed->numOfItem(), 1);
    FileEvent first;
    QVERIFY(failed->peekFirst(first));
    QCOMPARE(QString::fromUtf8(first.path.c_str()), QString("/l.txt"));
    QCOMPARE(QString::fromUtf8(first.reason.c_str()), QString("file locked"));
    QCOMPARE(first.code, -44);
    QCOMPARE(SystemInfoManager::getRecentFileList()->numOfItem(), 1);
    // Failed and recent files are bookkeeping: they pause nothing and raise no error path, unlike
    // the read-only file further down.
    QCOMPARE(bench.sent(), QStringList());
    QCOMPARE(errorPaths.count(), 0);

    bench.apply(QJsonObject{{"worker_list", QJsonArray{QJsonObject{{"session_id", 7}, {"path", ""}},
                                                       QJsonObject{{"session_id", 7},
                                                                   {"path", "/w.bin"},
                                                                   {"status", "uploading"},
                                                                   {"progress", 10},
                                                                   {"total_size", 100}}}}});
    const std::set<WorkerInfoManager::process_file_t> workers =
        SystemInfoManager::getWorkerInfoList()->getProcessFileList();
    QCOMPARE(int(workers.size()), 1);
    QCOMPARE(QString::fromUtf8(workers.begin()->path.c_str()), QString("/w.bin"));
    QCOMPARE(QString::fromUtf8(workers.begin()->action.c_str()), QString("uploading"));
    QCOMPARE(failed->numOfItem(), 1);

    // A read-only file names its full path and pauses every server; so
    // does every later notice.
    QCOMPARE(bench.send(file("readonly_file", "/a/b.txt")), QString());
    // Four notices came before, so this is the fifth. The status reply handed over by apply() in
    // between is not counted.
    QTRY_COMPARE_WITH_TIMEOUT(bench.notices.load(), 5, kWaitMs);
    // Just the connection is paused here, without the separate commands for sessions 7 and 8 that
    // a server mismatch produces.
    QTRY_COMPARE_WITH_TIMEOUT(bench.sent(), (QStringList{"pause c1"}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(errorPaths.count(), 1, 5000);
    // The notice carries a path relative to the synced folder. The signal joins it to the local
    // folder of session 7: folders/seven and /a/b.txt.
    QCOMPARE(errorPaths[0][0].toString(), bench.root.file("folders/seven/a/b.txt"));
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kPaused));
    QCOMPARE(bench.send(file("syncing_file", "/c.txt")), QString());
    // The list holds two entries because the engine is sent the pause again, although the
    // connection is already paused. The syncing file is still recorded.
    QTRY_COMPARE_WITH_TIMEOUT(bench.sent(), (QStringList{"pause c1", "pause c1"}), kWaitMs);
    QCOMPARE(SystemInfoManager::getSyncingFileList()->numOfItem(), 1);
    QCOMPARE(SystemInfoManager::getReadOnlyFileList()->numOfItem(), 1);

    // A notice without path is dropped; one without a kind does nothing.
    QCOMPARE(bench.send(file("noop_file", "")), QString());
    QCOMPARE(bench.send(QJsonObject{{"session_id", 7}}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(bench.notices.load(), 8, kWaitMs);
    QTest::qWait(300);
    // Still two pauses: the notice without a path and the one without a kind both arrived, as the
    // count of eight shows, but neither repeats the pause.
    QCOMPARE(bench.sent(), (QStringList{"pause c1", "pause c1"}));
    QCOMPARE(SystemInfoManager::getNoopFileList()->numOfItem(), 0);
}

void EngineReportsTest::proxyChangeReloadsEveryConnection()
{
    // The second flag seeds another connection, so that the test can tell a reload of all
    // connections from a reload of the first one.
    Bench bench(true, true);
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "proxy.example";
    proxy.proxy_port = 3128;
    proxy.user_name = "pu";
    proxy.password = kProxyPassword;
    // Must be saved before the slot is invoked. The slot takes no arguments, so the new proxy
    // reaches it through the stored settings.
    SystemSettings::setProxySetting(proxy);
    newLog();
    // Runs the slot in the supervisor's thread and waits until it returns. This connection type
    // deadlocks if the receiver lives in the calling thread.
    QMetaObject::invokeMethod(&bench.desk.supervisor, "slotProxySettingChanged_StartFromGeneralSettings",
                              Qt::BlockingQueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(bench.sent(), (QStringList{"reload_connection c1", "reload_connection c2"}), 5000);
    for (const QJsonObject& r : bench.sentRequests("reload_connection")) {
        // Mode 0 with an empty address and port 0 means that the old route is not passed on, so
        // the engine has to look for a new one. The server name is still sent, nas1.example or
        // nas2.example by connection.
        QCOMPARE(r["connection_mode"].toInteger(), 0);
        QCOMPARE(r["server_ip"].toString(), QString());
        QCOMPARE(r["server_port"].toInteger(), 0);
        QCOMPARE(r["proxy_ip"].toString(), QString("proxy.example"));
        QCOMPARE(r["proxy_port"].toInteger(), 3128);
        QCOMPARE(r["proxy_username"].toString(), QString("pu"));
        QCOMPARE(r["proxy_password"].toString(), QString(kProxyPassword));
        QCOMPARE(r["server_name"].toString(), QString("nas%1.example").arg(r["connection_id"].toInteger()));
    }
    // The stored links take the new proxy setting, its flag included, for
    // the desktop's own calls once the engine reports a route through it;
    // its password stays scrambled.
    QCOMPARE(bench.stored("SELECT id, conn_mode, server_ip, server_port, use_proxy, proxy_ip, proxy_port, "
                          "proxy_username, proxy_password != '' AND proxy_password != '" +
                          QString(kProxyPassword) + "' FROM connection_table ORDER BY id;"),
             "1|0||0|1|proxy.example|3128|pu|1\n2|0||0|1|proxy.example|3128|pu|1");
    const QString log = newLog();
    QVERIFY2(log.contains("Reload connection 2 and force daemon find a new connection."), qPrintable(log));
    QVERIFY2(!log.contains(kProxyPassword), qPrintable(log));
}

// A server's share monitor reports a session read-only and renamed: the
// registry takes both, the settings database and the engine hear nothing.
void EngineReportsTest::sessionPropertiesChangeInMemoryOnly()
{
    Bench bench;
    QVERIFY(bench.ready());
    QVERIFY(bench.link());
    SessionInfo changed;
    // Starts from the registry's own entry, so that the two fields set below are the only
    // differences reported.
    QCOMPARE(HBManager::getInstance()->getSessionInfoBySessId(7, changed), 0);
    changed.is_read_only = true;
    changed.share_name = "renamed";
    // The slot is found by name at run time, and a wrong name or argument type makes the call
    // return false, which is why the result is checked. Because the call blocks, the registry can
    // be read right after it.
    QVERIFY(QMetaObject::invokeMethod(&bench.desk.supervisor, "slotSessionPropChanged_StartFromHBManager",
                                      Qt::BlockingQueuedConnection,
                                      Q_ARG(QVector<SessionInfo>, QVector<SessionInfo>{changed})));
    SessionInfo now;
    QCOMPARE(HBManager::getInstance()->getSessionInfoBySessId(7, now), 0);
    QVERIFY(now.is_read_only);
    QCOMPARE(QString::fromUtf8(now.share_name.c_str()), QString("renamed"));
    // The database still holds the seeded name and flag, although the registry now says "renamed"
    // and read-only.
    QCOMPARE(bench.stored("SELECT share_name, is_read_only FROM session_table WHERE id = 7;"), "home|0");
    QTest::qWait(300);
    QCOMPARE(bench.sent(), QStringList());
    QVERIFY(newLog().contains("property_change[7]: name=[renamed], permission=[read-only]"));
}

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display. The include below is required because a Q_OBJECT class defined in a .cpp file needs its
// generated code compiled into the same file.
QTEST_GUILESS_MAIN(EngineReportsTest)
#include "engine_reports_qtest.moc"
