// The initialisation step against the fake engine of tests/peers, with a
// settings database seeded through the sqlite3 shell (connection 1,
// sessions 7 and 8): what is sent and in which order, what the registry and
// the stored rows say afterwards, each session's folder and filter rows, the
// event databases judged before the add, the engine's answers to
// add_session, a second port report, and the removal of sessions and of the
// connection.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <mutex>
#include <thread>

#include "DeviceUUID.h"
#include "FilterDBUtil.h"
#include "Logger.h"
#include "SystemDB.h"
#include "desk_test.h"
#include "hb-manager.h"
#include "connection-obj.h"
#include "session-commands.h"
#include "share-monitor-thread.h"
#include "supervisor_fixture.h"
#include "system-info-manager.h"
#include "system-settings.h"
#include "test_paths.h"

using namespace supervisortest;

// Seven of the eight cases take one path: a Seeded root gets its stored rows, the fake engine is
// installed with a script, a Desk starts on it, and the requests, the rows and the registry are
// then compared. The busy-registry case needs only a supervisor and its thread. The registry and
// the settings are process-wide, so init() puts the settings back and cleanup() empties the
// registry between cases. Seeded has to be declared before Desk: locals are destroyed in reverse
// order, and the desk must go while the settings database is still open.
class EngineLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Logger::Destroy(); }
    void init();
    void cleanup();
    void linkGivesEveryStoredConnectionAndSession();
    void storedStatesComeBack_data();
    void storedStatesComeBack();
    void eventDatabasesAreJudgedBeforeTheAdd_data();
    void eventDatabasesAreJudgedBeforeTheAdd();
    void addSessionAnswers_data();
    void addSessionAnswers();
    void secondPortReportIsDropped();
    void sessionsAndConnectionAreRemoved();
    void busyRegistryIsAskedAgainASecondLater();
    void startKeepsWhatTheShareMonitorLearnt();

private:
    QString newLog() { return m_log.take(); }

    SupervisorLog m_log;
};

namespace {

const char kUuid[] = "5f0c7a52-uuid-of-this-test";
// These two secrets are looked for as plain substrings of the log, so neither may occur by chance
// in a path, a name or another value of the cases.
const char kProxyPassword[] = "proxy-secret-pw";
const char kLoginSession[] = "login-secret-sid";

QByteArray Sha(const QString& path) { return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256); }

// "action" is dropped because each request carries it, so the expected lists name only a command's
// own parameters. The result is sorted; compare it with a list passed through Sorted().
QStringList Keys(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.removeAll("action");
    keys.sort();
    return keys;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// The stored rows the cases start from, in a data root with the bundle's
// filter files and two backup folders, the first reached through a link.
class Seeded {
public:
    // Whether the database opened is kept in `opened` for the case to verify, because a QVERIFY in
    // here would leave only the constructor and the case would run on. The tables must exist
    // before seed() inserts, so initialize comes here.
    Seeded()
    {
        const QString conf = root.file("Loftra.app/Contents/Resources/conf/");
        for (const char* name : {"blacklist.filter", "whitelist.filter", "force-hash-check-list.filter"}) {
            QFile::copy(QString::fromUtf8(loftra_test::SourceDir()) + "/examples/filters/conf/" + name, conf + name);
        }
        QDir().mkpath(root.file("folders/seven"));
        QDir().mkpath(root.file("folders/eight"));
        QFile::link(root.file("folders/seven"), root.file("link7"));
        sys = root.file("data/db/sys.sqlite");
        filter = root.file("data/db/filter.sqlite");
        opened = SystemDB::initialize(ustring(sys.toUtf8().constData())) == 0;
    }
    // The database is closed in the destructor's body, before the members and with them the staged
    // root are destroyed. SystemDB is one per process, so two Seeded objects must not live at the
    // same time.
    ~Seeded() { SystemDB::destroy(); }

    // Connection 1 and its sessions 7 and 8 (none when `sessions` is false).
    QString seed(int linked, int conn_status, int conn_error, bool sessions = true, int status7 = 1, int error7 = 0)
    {
        // The values vary only where the start's decisions depend on them: `linked`, the status
        // and the error. The rest are fixed, and linkGivesEveryStoredConnectionAndSession expects
        // exactly these in link_connection, so a change here needs the same change there.
        QString sql =
            QStringLiteral(
                "INSERT INTO connection_table (id, conn_mode, server_name, server_ip, server_port, username, hb_id, "
                "session, protocol_version, computer_name, use_ssl, linked, status, error, package_version, major, "
                "minor, ssl_allow_untrust, ssl_signature, tunnel_ip, tunnel_port) VALUES (1, 1, 'nas.example', "
                "'127.0.0.1', 5566, 'alice', 'hb-1', '%1', 3, 'pc-1', 1, %2, %3, %4, 4200, 7, 1, 1, 'sig', "
                "'relay.example', 443);")
                .arg(kLoginSession)
                .arg(linked)
                .arg(conn_status)
                .arg(conn_error);
        if (sessions) {
            // Both sessions start with is_daemon_enable 0, so a 1 found later was written by the
            // start. Both paths end in a slash, and 7's folder is stored through the link, which
            // lets a case see what is normalised. The two folders go in with one arg call, so a
            // percent sign in the first path is not taken for a place marker.
            sql += QStringLiteral(
                       "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, node_id, status, "
                       "error, sync_folder, is_daemon_enable) VALUES (7, 1, 'home', '/docs/', 11, 12, %1, %2, '%3/', "
                       "0), (8, 1, 'home', '/pics/', 11, 13, 1, 0, '%4/', 0);")
                       .arg(status7)
                       .arg(error7)
                       .arg(root.file("link7"), root.file("folders/eight"));
        }
        // The shell's output is handed back: the cases expect it to be empty, as an INSERT prints
        // nothing when it succeeds.
        return Sql(sys, sql);
    }

    QString session(int id) const { return root.file("data/session/" + QString::number(id)); }

    StagedRoot root;
    QString sys;
    QString filter;
    bool opened = false;
};

// Starts the desk on the fake engine playing `script` and waits for the end
// of the initialisation step (the windows' unblocking).
bool StartAndLink(Desk& desk, bool by_wizard = false)
{
    // The crash count is part of the answer because a failed start unblocks the windows as well;
    // by the unblocking alone it would pass for a finished link. qWaitFor runs the event loop
    // meanwhile, so signals queued to this thread are counted.
    desk.start(by_wizard);
    return QTest::qWaitFor([&] { return desk.unblocks == 1; }, kWaitMs) && desk.crashes == 0;
}

// The requests before the first status poll.
QList<QJsonObject> LinkRequests(const StagedRoot& root)
{
    // Without a status poll among the requests the list is simply everything received so far. A
    // case that needs the complete initialisation, such as one that looks at its last requests,
    // first waits for a get_status to arrive.
    QList<QJsonObject> out;
    for (const QJsonObject& r : root.requests()) {
        if (r["action"].toString() == "get_status") break;
        out << r;
    }
    return out;
}

QStringList Actions(const QList<QJsonObject>& requests)
{
    QStringList out;
    for (const QJsonObject& r : requests) {
        // The session wins where a request names both: an add_session with session_id 7 and
        // connection_id 1 becomes "add_session 7", while a pause with only connection_id 1 becomes
        // "pause c1". A request with neither, such as link, keeps its bare action.
        const QString id = r.contains("session_id") ? " " + QString::number(r["session_id"].toInteger())
                           : r.contains("connection_id") ? " c" + QString::number(r["connection_id"].toInteger())
                                                         : QString();
        out << r["action"].toString() + id;
    }
    return out;
}

// A negative session_id matches any request of that action. With no match the result is an empty
// object, whose values read as 0 or as empty text, so whether the request was sent at all has to
// be checked separately.
QJsonObject First(const QList<QJsonObject>& requests, const QString& action, qint64 session_id = -1)
{
    for (const QJsonObject& r : requests) {
        if (r["action"].toString() == action && (session_id < 0 || r["session_id"].toInteger() == session_id))
            return r;
    }
    return {};
}

int ConnectionStatus(uint64_t id)
{
    ConnectionObj::ConnectionStatus status = ConnectionObj::kConnected;
    HBManager::getInstance()->getConnectionStatus(id, status);
    return status;
}

// Runs `f` on the supervisor's thread and waits for it.
template <typename F>
void OnWorker(Desk& desk, F f)
{
    // The caller is blocked until `f` has run, so `f` may capture locals by reference. The
    // supervisor's thread must be running, and this must not be called from that thread itself: in
    // both cases the wait would never end.
    QMetaObject::invokeMethod(&desk.supervisor, f, Qt::BlockingQueuedConnection);
}

}  // namespace

void EngineLinkTest::initTestCase()
{
    QVERIFY(m_log.open());
    // Set before any desk starts, since the link request carries it as device_uuid.
    DeviceUUID::GetInstance()->SetUUID(kUuid);
}

void EngineLinkTest::init()
{
    desktest::FailOnAnyWarning();
    newLog();
    // One case turns the sync mode option on and another sets a proxy. Left in place, they would
    // change the sync_mode and the proxy values that later cases find in the requests.
    GeneralOptions options = SystemSettings::getGeneralOption();
    options.sync_mode = 0;
    SystemSettings::setGeneralOption(options);
    SystemSettings::setProxySetting(ProxyInfo());
}

void EngineLinkTest::cleanup() { HBManager::getInstance()->clearHBPools(); }

// link, link_connection, add_session and resume for 7 and 8, with every key
// and the values the engine needs; the folders, filter files and filter rows
// of each session; the stored and registered state afterwards; the secrets
// masked in the log.
void EngineLinkTest::linkGivesEveryStoredConnectionAndSession()
{
    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(1, 0, 0), QString());
    ProxyInfo proxy;
    proxy.use_proxy = true;
    proxy.proxy_ip = "proxy.example";
    proxy.proxy_port = 3128;
    proxy.user_name = "pu";
    proxy.password = kProxyPassword;
    proxy.domain = "dom";
    proxy.host = "pc-host";
    SystemSettings::setProxySetting(proxy);
    // The user's own black list, written before: it stays.
    QVERIFY(QDir().mkpath(seed.session(7) + "/conf"));
    QVERIFY(WriteAll(seed.session(7) + "/conf/blacklist.filter", "[Common]\nblack_name = \"mine\"\n"));
    const QByteArray ownBlacklist = Sha(seed.session(7) + "/conf/blacklist.filter");
    QVERIFY(seed.root.installFakeEngine());
    Desk desk(seed.root.root());
    QVERIFY(StartAndLink(desk));
    // The first poll marks the end of the initialisation step, so the requests read next are
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT(seed.root.count("get_status") >= 1, kWaitMs);

    const QList<QJsonObject> link = LinkRequests(seed.root);
    QCOMPARE(Actions(link), (QStringList{"link", "link_connection c1", "add_session 7", "resume 7", "add_session 8",
                                         "resume 8"}));
    QCOMPARE(link[0], (QJsonObject{{"action", "link"}, {"device_uuid", kUuid}}));

    const QJsonObject conn = link[1];
    QCOMPARE(Keys(conn),
             Sorted({"connection_id", "server_name", "connection_mode", "server_ip", "server_port", "hb_id",
                     "protocol_version", "use_ssl", "ssl_allow_untrust", "ssl_signature", "use_proxy",
                     "use_sys_proxy", "proxy_ip", "proxy_port", "proxy_username", "proxy_password", "proxy_domain",
                     "proxy_host", "tunnel_ip", "tunnel_port", "session", "computer_name", "username",
                     "package_version", "package_major", "package_minor"}));
    // The whole object is compared, so an additional key fails, and so does a value of another
    // JSON type: use_proxy is set as a bool above but has to arrive as the number 1, not as true.
    const QJsonObject expectedConn{{"connection_id", 1},       {"server_name", "nas.example"},
                                   {"connection_mode", 1},     {"server_ip", "127.0.0.1"},
                                   {"server_port", 5566},      {"hb_id", "hb-1"},
                                   {"protocol_version", 3},    {"use_ssl", 1},
                                   {"ssl_allow_untrust", 1},   {"ssl_signature", "sig"},
                                   {"use_proxy", 1},           {"use_sys_proxy", 0},
                                   {"proxy_ip", "proxy.example"}, {"proxy_port", 3128},
                                   {"proxy_username", "pu"},   {"proxy_password", kProxyPassword},
                                   {"proxy_domain", "dom"},    {"proxy_host", "pc-host"},
                                   {"tunnel_ip", "relay.example"}, {"tunnel_port", 443},
                                   {"session", kLoginSession}, {"computer_name", "pc-1"},
                                   {"username", "alice"},      {"package_version", 4200},
                                   {"package_major", 7},       {"package_minor", 1},
                                   {"action", "link_connection"}};
    QCOMPARE(conn, expectedConn);

    const QJsonObject add7 = link[2];
    QCOMPARE(Keys(add7), Sorted({"sync_mode", "session_id", "connection_id", "share_name", "view_id", "node_id",
                                 "sync_folder", "remote_path", "config_path", "read_only", "sync_direction",
                                 "ignore_local_remove", "conflict_policy", "rename_conflict", "working_dir",
                                 "attribute_check_strength"}));
    QCOMPARE(add7["session_id"].toInteger(), 7);
    QCOMPARE(add7["connection_id"].toInteger(), 1);
    QCOMPARE(add7["view_id"].toInteger(), 11);
    QCOMPARE(add7["node_id"].toInteger(), 12);
    QCOMPARE(add7["sync_mode"].toInteger(), 0);
    // Stored as '/docs/': the engine gets the path without its trailing slash.
    QCOMPARE(add7["remote_path"].toString(), "/docs");
    // The folder's real path, not the link it was stored through.
    QCOMPARE(add7["sync_folder"].toString(), seed.root.file("folders/seven"));
    // Here the expected path is resolved, but for sync_folder and working_dir it is taken from the
    // staged root as it stands. Those two comparisons hold only while the root's own path contains
    // no link.
    QCOMPARE(add7["config_path"].toString(), QFileInfo(seed.session(7)).canonicalFilePath());
    QCOMPARE(add7["working_dir"].toString(), seed.root.file("temp"));
    QCOMPARE(link[3], (QJsonObject{{"action", "resume"}, {"session_id", 7}}));

    for (int id : {7, 8}) {
        QVERIFY(QFileInfo(seed.session(id) + "/db").isDir());
        QVERIFY(QFileInfo(seed.session(id) + "/conf").isDir());
        for (const char* name : {"whitelist.filter", "force-hash-check-list.filter", "blacklist.filter"}) {
            // Session 7 has its own black list, which is compared by hash after the loop.
            if (id == 7 && QString(name) == "blacklist.filter") continue;
            const QString shipped = seed.root.file(QString("Loftra.app/Contents/Resources/conf/") + name);
            // Two files that are both missing or empty would also compare equal, so the shipped
            // one must have content first.
            QVERIFY(!ReadAll(shipped).isEmpty());
            QCOMPARE(ReadAll(seed.session(id) + "/conf/" + name), ReadAll(shipped));
        }
        // The sqlite3 shell separates columns with a bar, so session 7 gives "7|-12|*". Exactly
        // one row may come back: a second would add a line and fail.
        QCOMPARE(Sql(seed.filter, QStringLiteral("SELECT sess_id, filter_type, filter_desc FROM white_list_table "
                                                 "WHERE sess_id = %1;")
                                      .arg(id)),
                 QStringLiteral("%1|-12|*").arg(id));
        // Taken by the engine: stored so, with the real path.
        QCOMPARE(Sql(seed.sys, QStringLiteral("SELECT is_daemon_enable FROM session_table WHERE id = %1;").arg(id)),
                 "1");
    }
    QCOMPARE(Sha(seed.session(7) + "/conf/blacklist.filter"), ownBlacklist);
    // The stored row now names the real folder but keeps the trailing slash that the engine's
    // sync_folder goes without.
    QCOMPARE(Sql(seed.sys, "SELECT sync_folder FROM session_table WHERE id = 7;"),
             seed.root.file("folders/seven") + "/");
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kConnected));
    // The start value differs from the expected one, so kUpToDate can only have come from the
    // registry.
    SessionObj::SessionStatus status7 = SessionObj::kNotReported;
    HBManager::getInstance()->getSessionStatus(7, status7);
    QCOMPARE(int(status7), int(SessionObj::kUpToDate));

    desk.quit();
    const QString log = newLog();
    // The command has to be in the log at all, or the absence of the two secrets below would prove
    // nothing.
    QVERIFY2(log.contains("\"action\": \"link_connection\""), qPrintable(log));
    QVERIFY2(!log.contains(kProxyPassword), qPrintable(log));
    QVERIFY2(!log.contains(kLoginSession), qPrintable(log));
    // The log's form of the command, whole (a log line may be cut short).
    PObject command;
    command["action"] = "link_connection";
    ConnectionEntry entry;
    entry.conn_info.session = kLoginSession;
    ConnectionEntryToPObject(entry, command);
    const QString shown = QString::fromUtf8(command.toString().c_str());
    QVERIFY2(shown.contains("\"proxy_password\": \"<redacted>\"") && shown.contains("\"session\": \"<redacted>\""),
             qPrintable(shown));
    QVERIFY2(!shown.contains(kProxyPassword) && !shown.contains(kLoginSession), qPrintable(shown));
}

// The first eight columns are the input: the stored connection and sessions, who starts the desk
// and the sync mode option. The last five are the outcome. Session 8 is always stored as 1/0 when
// there are sessions, so only session 7 varies.
void EngineLinkTest::storedStatesComeBack_data()
{
    QTest::addColumn<int>("linked");
    QTest::addColumn<int>("connStatus");
    QTest::addColumn<int>("connError");
    QTest::addColumn<bool>("sessions");
    QTest::addColumn<int>("status7");
    QTest::addColumn<int>("error7");
    QTest::addColumn<bool>("byWizard");
    QTest::addColumn<int>("syncOption");
    // What the engine gets and what the registry says.
    QTest::addColumn<bool>("linkConnection");
    QTest::addColumn<bool>("resumed7");
    QTest::addColumn<int>("syncMode");  // -1: no add_session
    QTest::addColumn<bool>("unlinked");
    QTest::addColumn<int>("registry");

    // Paused in the registry (2), yet the connection is still linked in the engine and its
    // sessions are added and resumed.
    QTest::newRow("connection stored 2/0 is paused") << 1 << 2 << 0 << true << 1 << 0 << false << 0 << true << true
                                                     << 0 << false << 2;
    // With an error beside status 2 the pause does not come back, and the stored linked flag
    // decides. Linked gives registry 0; not linked, in the next row, gives no link_connection and
    // registry 3.
    QTest::newRow("connection stored 2/-6, linked") << 1 << 2 << -6 << true << 1 << 0 << false << 0 << true << true
                                                    << 0 << false << 0;
    QTest::newRow("connection stored 2/-6, not linked") << 0 << 2 << -6 << true << 1 << 0 << false << 0 << false
                                                        << true << 0 << true << 3;
    // Not linked means that link_connection is left out, while add_session and resume are still
    // sent. Only after those do pause and unlink_connection disable the connection.
    QTest::newRow("connection not linked: its sessions still added")
        << 0 << 0 << 0 << true << 1 << 0 << false << 0 << false << true << 0 << true << 3;
    // Status 3 alone is not enough to tell: with error 0 the session gets no resume, with error -3
    // in the next row it does. It is added to the engine either way.
    QTest::newRow("session stored 3/0: no resume") << 1 << 0 << 0 << true << 3 << 0 << false << 0 << true << false
                                                   << 0 << false << 0;
    QTest::newRow("session stored 3/-3: resumed") << 1 << 0 << 0 << true << 3 << -3 << false << 0 << true << true
                                                  << 0 << false << 0;
    // The connection is linked first and then disabled because it has no session, so both
    // linkConnection and unlinked are true.
    QTest::newRow("connection without sessions") << 1 << 0 << 0 << false << 1 << 0 << false << 0 << true << false
                                                 << -1 << true << 3;
    QTest::newRow("sync mode option on") << 1 << 0 << 0 << true << 1 << 0 << false << 1 << true << true << 1 << false
                                         << 0;
    // The option is 1 as in the row before, but a start by the wizard sends sync_mode 0 all the
    // same.
    QTest::newRow("after the wizard: sync mode 0") << 1 << 0 << 0 << true << 1 << 0 << true << 1 << true << true
                                                   << 0 << false << 0;
}

void EngineLinkTest::storedStatesComeBack()
{
    QFETCH(int, linked);
    QFETCH(int, connStatus);
    QFETCH(int, connError);
    QFETCH(bool, sessions);
    QFETCH(int, status7);
    QFETCH(int, error7);
    QFETCH(bool, byWizard);
    QFETCH(int, syncOption);
    QFETCH(bool, linkConnection);
    QFETCH(bool, resumed7);
    QFETCH(int, syncMode);
    QFETCH(bool, unlinked);
    QFETCH(int, registry);

    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(linked, connStatus, connError, sessions, status7, error7), QString());
    // The option is changed before the desk starts, because add_session takes its sync_mode from
    // it during the start.
    GeneralOptions options = SystemSettings::getGeneralOption();
    options.sync_mode = syncOption;
    SystemSettings::setGeneralOption(options);
    QVERIFY(seed.root.installFakeEngine());
    Desk desk(seed.root.root());
    QVERIFY(StartAndLink(desk, byWizard));
    QTRY_VERIFY_WITH_TIMEOUT(seed.root.count("get_status") >= 1, kWaitMs);

    const QList<QJsonObject> link = LinkRequests(seed.root);
    const QStringList actions = Actions(link);
    QCOMPARE(actions.contains("link_connection c1"), linkConnection);
    QCOMPARE(actions.contains("resume 7"), resumed7);
    QCOMPARE(actions.contains("add_session 7"), syncMode >= 0);
    if (syncMode >= 0) {
        QCOMPARE(First(link, "add_session", 7)["sync_mode"].toInteger(), syncMode);
        QCOMPARE(First(link, "add_session", 8)["sync_mode"].toInteger(), syncMode);
    }
    // Disabled after every add, as pause and unlink_connection.
    const QStringList tail = actions.mid(actions.size() - 2);
    // Compared in both directions: a row that expects no disabling fails if these two requests end
    // the step.
    QCOMPARE(tail == (QStringList{"pause c1", "unlink_connection c1"}), unlinked);
    // For the connection without sessions this is a change, from the seeded 1 to 0. The rows
    // stored as not linked had 0 already and must keep it.
    if (unlinked) QCOMPARE(Sql(seed.sys, "SELECT linked FROM connection_table WHERE id = 1;"), "0");
    QCOMPARE(ConnectionStatus(1), registry);
    desk.quit();
}

// `kept` says whether the session's db folder and its filter rows survive the start. A check that
// could not be made counts as kept: only a database found broken, empty or missing from its folder
// is thrown away.
void EngineLinkTest::eventDatabasesAreJudgedBeforeTheAdd_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("kept");

    QTest::newRow("intact") << "intact" << true;
    QTest::newRow("page 2 overwritten") << "page2" << false;
    // SQLite itself opens a file of 0 bytes as a valid empty database, so this row holds the
    // supervisor to more than SQLite's own verdict.
    QTest::newRow("0 bytes") << "empty" << false;
    QTest::newRow("no file in the db folder") << "nofile" << false;
    QTest::newRow("no db folder: not checked") << "nofolder" << true;
    QTest::newRow("locked by sqlite3 for 10 s") << "locked" << true;
    QTest::newRow("cannot be opened (a folder in its place): not checked") << "unreadable" << true;
}

void EngineLinkTest::eventDatabasesAreJudgedBeforeTheAdd()
{
    QFETCH(QString, state);
    QFETCH(bool, kept);

    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(1, 0, 0), QString());
    const QString db = seed.session(7) + "/db";
    const QString events = db + "/event-db.sqlite";
    // A filter rule of the session besides its white-list row.
    QCOMPARE(InsertWhiteListDBDefaultValue(ustring(seed.filter.toUtf8().constData()), 7), 0);
    // This row is the witness for the filter rules: it counts 1 when the session's state is kept
    // and 0 when it is reset.
    QCOMPARE(Sql(seed.filter, "INSERT INTO filter_table VALUES (7, 3, 6, '/Backup');"), QString());
    if (state != "nofolder") {
        QVERIFY(QDir().mkpath(db));
        // The marker tells a folder left alone from one emptied or made anew, which the database
        // file alone would not show.
        QVERIFY(WriteAll(db + "/marker", "of the old folder\n"));
        // 200 rows of 300 random bytes are 60000 bytes, more than 14 pages of 4096. The file is
        // therefore sure to have a page 2 for the damage below.
        QCOMPARE(Sql(events, "PRAGMA page_size = 4096; CREATE TABLE event_table (id INTEGER PRIMARY KEY, path TEXT, "
                             "data BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 200) INSERT INTO event_table (path, data) SELECT '/f' || i, randomblob(300) "
                             "FROM n;"),
                 QString());
        QCOMPARE(Sql(events, "PRAGMA integrity_check;"), "ok");
    }
    if (state == "page2") {
        QFile file(events);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page 2 is bytes 4096 to 8191. Page 1 with the file header
        // stays whole: the database can still be opened, and only a check of its contents finds
        // the damage.
        QVERIFY(file.seek(4096));
        QCOMPARE(file.write(QByteArray(4096, '\xff')), 4096);
        file.close();
        QVERIFY(Sql(events, "PRAGMA integrity_check;") != "ok");
        // A side file of the broken database goes with it.
        QVERIFY(WriteAll(events + "-wal", "left by a crash\n"));
    } else if (state == "empty") {
        QVERIFY(WriteAll(events, QByteArray()));
    } else if (state == "nofile") {
        QVERIFY(QFile::remove(events));
    } else if (state == "unreadable") {
        QVERIFY(QFile::remove(events));
        QVERIFY(QDir().mkdir(events));
    }
    // Without a database file, as in the "nofolder" and "unreadable" rows, there is no content to
    // hash; the comparison below then says only that reading gives the same as before.
    const QByteArray before = Sha(events);
    QProcess locker;
    if (state == "locked") {
        locker.start("sqlite3", {events});
        QVERIFY(locker.waitForStarted());
        // The shell works through these in order, so the touched file appears only once the
        // exclusive lock is held. The sleep belongs to the same .shell command and keeps the
        // transaction open for 10 s before the COMMIT. The desk must not start before that file is
        // there.
        locker.write("BEGIN EXCLUSIVE;\n.shell touch '" + seed.root.file("locked.held").toUtf8() +
                     "'; sleep 10\nCOMMIT;\n.quit\n");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seed.root.file("locked.held")), kWaitMs);
    }
    QVERIFY(seed.root.installFakeEngine());
    Desk desk(seed.root.root());
    QVERIFY(StartAndLink(desk));
    const QString log = newLog();
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first.
    if (state == "locked") {
        // The check waited for the lock: the shell is done by the add.
        QVERIFY(locker.state() == QProcess::NotRunning || locker.waitForFinished(kWaitMs));
        QCOMPARE(locker.exitCode(), 0);
    }
    // The add comes after the check, with the db folder there either way.
    QVERIFY(LinkRequests(seed.root).size() >= 3);
    QVERIFY(QFileInfo(db).isDir());
    const QString filterRows = Sql(seed.filter, "SELECT count(*) FROM filter_table WHERE sess_id = 7;");
    if (kept) {
        QCOMPARE(Sha(events), before);
        QCOMPARE(filterRows, "1");
        QVERIFY(state == "nofolder" || QFile::exists(db + "/marker"));
        QVERIFY2(!log.contains("DBIntegrityCheck found event-db broken"), qPrintable(log));
        // Checked both ways: the note is logged for the database that cannot be opened, and not
        // for a missing folder, a locked database or an intact one.
        QCOMPARE(log.contains("the event-db of session 7 could not be checked; kept"), state == "unreadable");
    } else {
        QVERIFY2(log.contains("prepareSessionEnv: DBIntegrityCheck found event-db broken, remove event-db"),
                 qPrintable(log));
        QVERIFY(!QFile::exists(db + "/marker"));
        QVERIFY(!QFile::exists(events));
        // This file exists only in the "page 2 overwritten" row. Left behind, it would lie beside
        // a new database of the same name.
        QVERIFY(!QFile::exists(events + "-wal"));
        QCOMPARE(filterRows, "0");
    }
    // Nothing left aside, and the white-list row in every case.
    QCOMPARE(QDir(seed.session(7)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"conf", "db"}));
    QCOMPARE(Sql(seed.filter, "SELECT filter_desc FROM white_list_table WHERE sess_id = 7 AND filter_type = -12;"),
             "*");
    desk.quit();
}

void EngineLinkTest::addSessionAnswers_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("handled");  // the error handling's line; "" none

    // The engine's error text decides the code that is handled: "Syncfolder Miss" gives -17, the
    // other text in the next row -31. With no reply at all, in the last row, no error handling
    // runs.
    QTest::newRow("Syncfolder Miss") << QJsonObject{{"error", "Syncfolder Miss"}}
                                     << "handle error -17 in connection 0, session 7.";
    QTest::newRow("another error text") << QJsonObject{{"error", "Failed to create registry entry."}}
                                        << "handle error -31 in connection 0, session 7.";
    QTest::newRow("no reply") << QJsonObject{{"none", true}} << "";
}

void EngineLinkTest::addSessionAnswers()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, handled);

    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(1, 0, 0), QString());
    QJsonObject answer = reply;
    answer["match"] = QJsonObject{{"session_id", 7}};
    // The first entry answers only the add of session 7. The empty one after it leaves the add of
    // session 8 to the fake engine's usual answer, which the resume of 8 below relies on.
    QVERIFY(seed.root.installFakeEngine(
        QJsonObject{{"replies", QJsonObject{{"add_session", QJsonArray{answer, QJsonObject{}}}}}}));
    Desk desk(seed.root.root());
    QVERIFY(StartAndLink(desk));
    // A missing folder's removal unblocks the windows too: the link is over
    // at the first poll.
    QTRY_VERIFY_WITH_TIMEOUT(seed.root.count("get_status") >= 1, kWaitMs);
    const QStringList actions = Actions(LinkRequests(seed.root));
    // Session 8 is taken as usual; 7 gets no resume and is not stored as
    // taken, but the windows show it, unless its folder is missing: then it
    // is removed.
    const bool missing = reply["error"].toString() == "Syncfolder Miss";
    QVERIFY2(actions.contains("resume 8"), qPrintable(actions.join(", ")));
    QVERIFY2(!actions.contains("resume 7"), qPrintable(actions.join(", ")));
    QCOMPARE(Sql(seed.sys, "SELECT id, is_daemon_enable FROM session_table ORDER BY id;"),
             missing ? "8|1" : "7|0\n8|1");
    SessionInfo info;
    // 0 means that the registry knows the session, -1 that it does not. The stored rows and the
    // registry have to agree on whether 7 is gone.
    QCOMPARE(HBManager::getInstance()->getSessionInfoBySessId(7, info), missing ? -1 : 0);
    const QString log = newLog();
    // Two log lines differ only in spelling: "addSession" is expected in all three rows,
    // "add_session" is looked for only where the engine answered with an error.
    QVERIFY2(log.contains("Failed to addSession [7]"), qPrintable(log));
    if (handled.isEmpty()) {
        QVERIFY2(!log.contains("handle error"), qPrintable(log));
        QVERIFY(!actions.contains("remove_session 7"));
    } else {
        QVERIFY2(log.contains("Failed to add_session [7]"), qPrintable(log));
        QVERIFY2(log.contains(handled), qPrintable(log));
        // The error policy disables the session in the engine.
        QVERIFY2(actions.contains("remove_session 7"), qPrintable(actions.join(", ")));
    }
    desk.quit();
}

// A port report from elsewhere while the desk is linked: logged and
// dropped; the registry is not emptied and nothing is linked again.
void EngineLinkTest::secondPortReportIsDropped()
{
    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(1, 0, 0), QString());
    // The script makes the engine send a port report of its own, with a port that is not the one
    // it listens on.
    QVERIFY(seed.root.installFakeEngine(QJsonObject{{"notices", QJsonArray{QJsonObject{{"daemon_port", 4242}}}}}));
    Desk desk(seed.root.root());
    QVERIFY(StartAndLink(desk));
    QString log;
    // The text is gathered over the tries, since each newLog() hands out only what is new and the
    // line may come in any of them.
    QTRY_VERIFY_WITH_TIMEOUT((log += newLog()).contains("port report 4242 dropped"), kWaitMs);
    // Time for a wrong second link to show up in the counts below: 1 link, and 2 add_session for
    // sessions 7 and 8.
    QTest::qWait(500);
    QCOMPARE(seed.root.count("link"), 1);
    QCOMPARE(seed.root.count("add_session"), 2);
    SessionInfo info;
    QCOMPARE(HBManager::getInstance()->getSessionInfoBySessId(8, info), 0);
    QCOMPARE(desk.unblocks, 1);
    desk.quit();
}

// A session dropped from the registry, then the last one, which disables
// its connection; a session's environment removed; the connection's.
void EngineLinkTest::sessionsAndConnectionAreRemoved()
{
    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(1, 0, 0), QString());
    QVERIFY(seed.root.installFakeEngine());
    Desk desk(seed.root.root());
    QVERIFY(StartAndLink(desk));
    // Inserted after the link, one rule for each session, so that removing 7 can be seen to leave
    // 8's rule alone.
    QCOMPARE(Sql(seed.filter, "INSERT INTO filter_table VALUES (7, 3, 6, '/Backup'), (8, 3, 6, '/Backup');"),
             QString());
    HBManager* hb = HBManager::getInstance();
    SessionInfo info;

    // A start value that is neither success nor the usual -1, so a 0 can only come from the call
    // on the worker thread.
    int rc = -2;
    OnWorker(desk, [&] { rc = desk.supervisor.handleSessionRemove(7); });
    QCOMPARE(rc, 0);
    QCOMPARE(hb->getSessionInfoBySessId(7, info), -1);
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kConnected));
    QCOMPARE(seed.root.count("unlink_connection"), 0);
    // Session 8 is the last one of the connection, so this removal also disables the connection,
    // which the removal of 7 did not.
    OnWorker(desk, [&] { rc = desk.supervisor.handleSessionRemove(8); });
    QCOMPARE(rc, 0);
    QCOMPARE(ConnectionStatus(1), int(ConnectionObj::kDisabled));
    // The filter keeps the requests that name connection 1. The first of them is the start's
    // link_connection, which mid(1) skips.
    QCOMPARE(Actions(seed.root.requests()).filter("c1").mid(1),
             (QStringList{"pause c1", "unlink_connection c1"}));
    QCOMPARE(Sql(seed.sys, "SELECT linked FROM connection_table WHERE id = 1;"), "0");

    // Dropping 7 from the registry left its folder and its rows in place; this call is what
    // removes them.
    OnWorker(desk, [&] { rc = desk.supervisor.removeSessionEnv(7); });
    QCOMPARE(rc, 0);
    QVERIFY(!QFileInfo::exists(seed.session(7)));
    QVERIFY(QFileInfo(seed.session(8)).isDir());
    QCOMPARE(Sql(seed.sys, "SELECT id FROM session_table;"), "8");
    QCOMPARE(Sql(seed.filter, "SELECT sess_id FROM filter_table;"), "8");

    const int before = seed.root.requests().size();
    OnWorker(desk, [&] { desk.supervisor.removeConnectionEnv(1, QVector<unsigned long long>{8}); });
    const QList<QJsonObject> after = seed.root.requests().mid(before);
    // Only these two actions are compared, so other requests sent along with them, such as a
    // pause, do not matter. Their order does: the session is removed before its connection is
    // unlinked.
    QCOMPARE(Actions(after).filter(QRegularExpression("^(remove_session|unlink_connection)")),
             (QStringList{"remove_session 8", "unlink_connection c1"}));
    QCOMPARE(First(after, "remove_session")["connection_id"].toInteger(), 1);
    QVERIFY(!QFileInfo::exists(seed.session(8)));
    QCOMPARE(Sql(seed.sys, "SELECT count(*) FROM session_table;"), "0");
    QCOMPARE(Sql(seed.sys, "SELECT count(*) FROM connection_table;"), "0");
    QCOMPARE(Sql(seed.filter, "SELECT count(*) FROM filter_table;"), "0");
    // Hidden entries are listed too, so a folder set aside under another name would be found.
    QCOMPARE(QDir(seed.root.file("data/session")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    desk.quit();
}

// The status window's code while another thread holds the registry: -26,
// and the question again a second later, each time told to the tray, until
// the registry answers; then no more.
void EngineLinkTest::busyRegistryIsAskedAgainASecondLater()
{
    DaemonManager supervisor(nullptr);
    int updates = 0;
    // With this object as context the count is made on the test's thread, not on the supervisor's,
    // so a plain int is enough. It also means that updates arrive only while the event loop runs.
    connect(&supervisor, &DaemonManager::sigUpdateSystemStatus_StartToTrayUpdator, this, [&] { ++updates; });
    supervisor.startThread();
    const auto status = [] {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        return info->m_system_status;
    };
    HBManager::getInstance()->lockHB();
    // The registry lock is held by this thread and released only further down. If
    // updateSystemStatus waited for it, this blocking call would never return; it has to come back
    // with the busy code instead.
    QMetaObject::invokeMethod(
        &supervisor, [&] { supervisor.updateSystemStatus(); }, Qt::BlockingQueuedConnection);
    QCOMPARE(status(), int(HBManager::kSystemBusy));
    // Three updates are the direct call and at least two repeats, so the question is asked more
    // than once while the registry stays locked.
    QTRY_VERIFY_WITH_TIMEOUT(updates >= 3, kWaitMs);
    QCOMPARE(status(), int(HBManager::kSystemBusy));
    HBManager::getInstance()->unlockHB();
    QTRY_VERIFY_WITH_TIMEOUT(status() != HBManager::kSystemBusy, kWaitMs);
    // A last update may still be on its way when the status changes, so it gets 300 ms before the
    // count is taken. The 2500 ms after that are longer than two of the one-second pauses: a
    // repeat still running would be counted.
    QTest::qWait(300);
    const int answered = updates;
    QTest::qWait(2500);
    QCOMPARE(updates, answered);
    QMetaObject::invokeMethod(&supervisor, "quitDaemon", Qt::QueuedConnection);
    supervisor.joinThread();
    // Updates still queued refer to the local counter, so they are delivered here while it exists.
    QCoreApplication::sendPostedEvents();
}

QTEST_MAIN(EngineLinkTest)
// The share monitor's first pass runs beside the start's adds. Here it
// comes while the start waits for the engine to take session 7 (the engine
// answers once the pass is through), and finds the share of 7 and 8 renamed
// and turned read-only on the server: what it stored stays once the start
// has added the sessions.
void EngineLinkTest::startKeepsWhatTheShareMonitorLearnt()
{
    Seeded seed;
    QVERIFY(seed.opened);
    QCOMPARE(seed.seed(1, 0, 0), QString());
    // This file is the handshake between the two sides: the monitor's thread writes it when its
    // pass is done, and the engine holds its answer to session 7's add until it is there.
    const QString passed = seed.root.file("pass-done");
    QVERIFY(seed.root.installFakeEngine(QJsonObject{
        {"replies", QJsonObject{{"add_session", QJsonArray{QJsonObject{{"match", QJsonObject{{"session_id", 7}}},
                                                                       {"hold_until", passed},
                                                                       {"times", 1}}}}}}}));
    // A share monitor that makes one pass, timed to fall inside the start's first add. It holds
    // the staged root by reference, so it must be destroyed before the root.
    struct PassDuringTheAdd : ShareMonitor {
        PassDuringTheAdd(uint64_t connection, const StagedRoot& root, QString done)
            : id(connection), root(root), done(std::move(done))
        {
        }
        // Destroying a std::thread that is still joinable ends the process, so the thread is
        // joined first.
        ~PassDuringTheAdd() override { wait(); }
        void startThread() override
        {
            // The thread stays joinable until wait() joins it, even after its pass, so a repeated
            // start in between does not make a second pass.
            if (thread.joinable()) return;
            thread = std::thread([this] {
                QElapsedTimer waited;
                waited.start();
                // The pass waits until the engine has received the add, when the start has already
                // read the old rows. It goes on when stopped or after kWaitMs too, so that the
                // file below is written in any case and the engine is not held for ever.
                while (root.count("add_session") == 0 && !stop && waited.elapsed() < kWaitMs)
                    QThread::msleep(10);
                View renamed;
                // The view id both sessions are seeded with, so this one view changes the rows of
                // 7 and 8.
                renamed.view_id = 11;
                renamed.name = "home-renamed";
                renamed.is_read_only = true;
                ApplyShareViews(id, {renamed}, ustring());
                // Written only after the views are applied. The other way round, the engine could
                // answer and the start store its own state before the change was there.
                WriteAll(done, "");
            });
        }
        // Only raises the flag; the joining is left to wait(). The flag is atomic because the pass
        // reads it on its own thread.
        void stopThread() override { stop = true; }
        void wait() override
        {
            if (thread.joinable()) thread.join();
        }
        void wakeUp() override {}
        void forceStartThread() override {}
        const uint64_t id;
        const StagedRoot& root;
        const QString done;
        std::atomic<bool> stop{false};
        std::thread thread;
    };
    // Set before the desk starts, because the monitors are made while the start builds its
    // connections. The seed is captured by reference, the file name by value.
    SetShareMonitorFactory([&seed, passed](ConnectionObj* c) {
        return std::make_unique<PassDuringTheAdd>(c->connectionId(), seed.root, passed);
    });
    // The monitors go, and the factory with them, before the root they read.
    struct Restore {
        // Declared after the seed and before the desk, this runs once the desk is gone and while
        // the root still exists. The cleanup() slot would come too late: it runs after the case's
        // locals are destroyed.
        ~Restore()
        {
            HBManager::getInstance()->clearHBPools();
            SetShareMonitorFactory(nullptr);
        }
    } restore;
    Desk desk(seed.root.root());
    const bool linked = StartAndLink(desk);
    QVERIFY(linked);
    // Proves that the pass took place; without it the adds alone would say nothing about what was
    // learnt meanwhile.
    QVERIFY(QFile::exists(passed));
    QCOMPARE(Actions(LinkRequests(seed.root)).filter("add_session"), (QStringList{"add_session 7", "add_session 8"}));
    // Both names were seeded as 'home'. A 1 in the last column shows that the start wrote to each
    // row after its add, and the new name and the read-only mark show that it did not write back
    // the values it had read before.
    QCOMPARE(Sql(seed.sys, "SELECT id, share_name, is_read_only, is_daemon_enable FROM session_table ORDER BY id;"),
             "7|home-renamed|1|1\n8|home-renamed|1|1");
    desk.quit();
}

#include "engine_link_qtest.moc"
