// The desktop's error actions and the connection upgrade against the fake
// engine of tests/peers, which logs every command as a JSON line: what the
// engine is told (read back with jq), what the settings database, the
// session's event database and the filter database hold afterwards (the
// sqlite3 shell), the clean list (jq), the test storage server's unlink, and
// the signals the supervisor would receive (QSignalSpy).
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "Logger.h"
#include "connection-obj.h"
#include "desk_test.h"
#include "engine_peer.h"
#include "FileOp.h"
#include "FilterDBUtil.h"
#include "hb-manager.h"
#include "io_peers.h"
#include "ipc.h"
#include "Places.h"
#include "pause-cache.h"
#include "pc-error-handler.h"
#include "session-commands.h"
#include "share-monitor.h"
#include "shell_output.h"
#include "support/StorageServer.h"
#include "support/server_peers.h"

using enginepeer::Child;
using enginepeer::ReadFile;
using enginepeer::TempDir;
using enginepeer::WriteFile;
using testsupport::ShellOutput;
using testsupport::ShellQuote;

namespace {

// Both sides of the wipe test use this id: the storage server is scripted to know it and the
// connection entry presents it.
const char kServerSession[] = "wipe-session";

// Counts what the registry asks of a connection's share monitor.
struct MonitorCalls {
    int starts = 0;
    int stops = 0;
};
// Global because the factory hands its monitors to the registry and the tests never hold one;
// init() sets it back to zero for each test.
MonitorCalls g_monitor;

// Runs no thread, so a restart shows as one start and one stop and nothing has to be waited for.
class CountingMonitor : public ShareMonitor {
public:
    void startThread() override { ++g_monitor.starts; }
    void stopThread() override { ++g_monitor.stops; }
    void wait() override {}
    void wakeUp() override {}
    void forceStartThread() override {}
};

// `text` with %1, %2, ... replaced by the values (any of them may be absent).
QString Fill(QString text, const std::vector<unsigned long long>& values)
{
    // Highest number first, or %1 would also match the front of %10. arg() turns "%%1" into "%3"
    // for i = 3, leaving the first percent sign in place. Plain replace() is used since
    // QString::arg() prints a warning when its marker is absent from the text.
    for (size_t i = values.size(); i > 0; --i)
        text.replace(QString("%%1").arg(i), QString::number(values[i - 1]));
    return text;
}

// Error output is merged into the result, so a failed query shows up in the comparison instead of
// passing for an empty answer. Columns come back separated by "|".
std::string Sql(const std::string& file, const std::string& sql)
{
    return ShellOutput("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql) + " 2>&1");
}

// The fake engine playing `replies` (the script's "replies" member), with
// the desk's listening port played by a socket that takes its port report.
class Engine {
public:
    // `replies` is pasted into the script as it stands, so it must be a complete JSON object. The
    // order matters: the listener is open before the engine starts, its port report is taken, and
    // then its READY line gives the port for IPC. If the listener cannot be set up, no engine
    // starts and port() stays 0.
    explicit Engine(const std::string& replies = "{}")
    {
        // Close-on-exec keeps the engine process from inheriting the listening socket.
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The address has port 0, so the kernel picks a free one, and getsockname() reads back
        // which.
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            close(listener);
            return;
        }
        child_ = std::make_unique<Child>(enginepeer::StartFakeEngine(
            dir_, ntohs(addr.sin_port),
            R"({"request_log": ")" + log() + R"(", "stop": "exit", "replies": )" + replies + "}"));
        // The port report: taken and closed, as the desk's listener does.
        pollfd p{listener, POLLIN, 0};
        // The wait is bounded to 30 seconds: with no connection, a bare accept() would block the
        // test for good.
        if (poll(&p, 1, 30000) == 1) {
            const int c = accept(listener, nullptr, nullptr);
            char buf[256];
            // Ending the write side tells the engine that no answer is coming. The loop then reads
            // up to its end of stream, because closing a socket with unread data can reset the
            // connection under the sender.
            shutdown(c, SHUT_WR);
            while (read(c, buf, sizeof buf) > 0) {
            }
            close(c);
        }
        close(listener);
        // Waits for the newline and not just for some text, so that a half-written port number is
        // never parsed.
        enginepeer::WaitFor([this] { return ReadFile(dir_.file("engine.out")).find('\n') != std::string::npos; });
        const std::string out = ReadFile(dir_.file("engine.out"));
        // The prefix is six characters long: "READY 40123" gives 40123. Other output leaves the
        // port at 0, which the tests that check port() report as a failure.
        if (out.rfind("READY ", 0) == 0) port_ = std::stoi(out.substr(6));
        // IPC is called statically, so the handler under test reaches this engine without being
        // given it.
        IPC::initialize(port_);
    }
    int port() const { return port_; }
    std::string log() const { return dir_.file("requests.jsonl"); }
    // The commands so far, one "action session_id connection_id" per line.
    QString commands() const
    {
        // Without a log file there were no commands. Returning early keeps a jq complaint about
        // the missing file out of the picture.
        if (access(log().c_str(), F_OK) != 0) return QString();
        // The // operator puts "-" where an id is missing or null: pausing session 1 reads "pause
        // 1 -", pausing connection 1 reads "pause - 1".
        return QString::fromStdString(ShellOutput(
            "jq -r '[.action, (.session_id // \"-\"), (.connection_id // \"-\")] | map(tostring) | join(\" \")' " +
            ShellQuote(log())));
    }

private:
    // Declared before child_ and so destroyed after it: the folder with the log and the engine's
    // output outlives the Child object.
    TempDir dir_;
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

}  // namespace

class PCErrorHandlerTest : public QObject {
    Q_OBJECT

private:
    // A home, a settings database and a clean data folder, per test.
    std::unique_ptr<TempDir> dir_;
    // Path of the settings database. sys() reads it through the sqlite3 shell, so the checks do
    // not depend on SystemDB's own reading code.
    std::string db_;
    // Read back in init() from the entry that setConnectionEntry() has stored; connection() and
    // addSession() then put it in their records.
    uint64_t conn_ = 0;

    std::string sys(const std::string& sql) const { return Sql(db_, sql); }

    // Two calls give the same connection at different builds, which is how the upgrade tests
    // describe before and after.
    ConnectionEntry connection(long build) const
    {
        ConnectionEntry e;
        e.conn_info.conn_id = conn_;
        e.conn_info.hb_id = "hb-1";
        e.conn_info.server_name = "nas";
        e.conn_info.server_ip = "127.0.0.1";
        e.conn_info.server_port = 6690;
        e.conn_info.protocol_ver = 70;
        e.conn_info.version_info.build_number = static_cast<int32_t>(build);
        return e;
    }

    // A stored, registered session of the connection with its own folder.
    SessionInfo addSession(const char* name, bool enabled = true, SyncDirection direction = SYNC_DIRECTION_TWO_WAY,
                           bool read_only = false)
    {
        // The values are chosen to be recognised later: upgrade() looks for node_id,
        // conflict_policy and the flags in the command sent to the engine.
        SessionInfo s;
        s.conn_id = conn_;
        s.share_name = "share";
        s.remote_path = std::string("/backup/") + name;
        s.view_id = 7;
        s.node_id = 70;
        s.sync_folder = dir_->file(name);
        s.sync_direction = direction;
        s.is_read_only = read_only;
        s.is_daemon_enable = enabled;
        s.ignore_local_remove = true;
        s.conflict_policy = "keep_both";
        s.rename_conflict = false;
        s.attribute_check_strength = USER_CONFIG_LOOSE;
        QDir().mkpath(QString::fromStdString(dir_->file(name)));
        // Storing comes first because it gives the session its id, which the pause cache and the
        // registry are handed below. qFatal() is used since QVERIFY contains a plain return and
        // cannot stand in a function that returns a value.
        if (SystemDB::addNewSessionInfo(s) != 0) qFatal("cannot store session %s", name);
        PauseCache::getInstance()->addSession(s.conn_id, s.id);
        HBManager::getInstance()->addSessionMember(s);
        return s;
    }

    // The session's event database as the engine left it (a sync id and
    // rows), and filter rows of its own in the filter database.
    void seedDatabases(const SessionInfo& s)
    {
        const std::string db = SessionEventDBPath(s.id);
        // Everything before the last "/" is the folder; sqlite3 creates a missing database file
        // but not a missing folder.
        QDir().mkpath(QString::fromStdString(db.substr(0, db.rfind('/'))));
        // Two event rows and sync id 123, plus the two filter rows inserted below, make kept()
        // read "2|123|2".
        Sql(db, "CREATE TABLE config_table (key TEXT PRIMARY KEY, value TEXT);"
                "INSERT INTO config_table VALUES ('sync_id', '123');"
                "CREATE TABLE event_table (id INTEGER PRIMARY KEY, path TEXT);"
                "INSERT INTO event_table (path) VALUES ('/a'), ('/b');");
        QVERIFY(InsertWhiteListDBDefaultValue(ustring(FilterDBPath()), s.id) == 0);
        const std::string id = std::to_string(s.id);
        // One row in each filter table, both under the session's id. The tables are not created
        // here, so they must exist in the filter database by now.
        Sql(FilterDBPath(), "INSERT INTO filter_table VALUES (" + id + ", 1, 2, 'x');"
                            "INSERT INTO filter_range_table VALUES (" + id + ", 1, 2, 'y');");
    }

    // "rows in event_table|sync_id|filter rows" of a session.
    std::string kept(const SessionInfo& s) const
    {
        const std::string id = std::to_string(s.id);
        // A reset has to leave the sync_id row in place with value 0. Were the row deleted, its
        // subquery would give NULL, the whole concatenation would be NULL, and the text could not
        // read "0|0|0".
        return Sql(SessionEventDBPath(s.id),
                   "SELECT (SELECT count(*) FROM event_table) || '|' || "
                   "(SELECT value FROM config_table WHERE key = 'sync_id');") +
               "|" +
               Sql(FilterDBPath(), "SELECT (SELECT count(*) FROM filter_table WHERE sess_id = " + id +
                                       ") + (SELECT count(*) FROM filter_range_table WHERE sess_id = " + id + ");");
    }

    std::string sessionRow(const SessionInfo& s) const
    {
        return sys("SELECT status, error, is_daemon_enable, is_read_only FROM session_table WHERE id = " +
                   std::to_string(s.id) + ";");
    }

private slots:
    void initTestCase()
    {
        // Must be set before init() registers the first connection, or the registry would not get
        // a counting monitor for it.
        SetShareMonitorFactory([](ConnectionObj*) { return std::make_unique<CountingMonitor>(); });
    }
    void cleanupTestCase() { SetShareMonitorFactory(nullptr); }

    void init()
    {
        desktest::FailOnAnyWarning();
        dir_ = std::make_unique<TempDir>();
        QDir().mkpath(QString::fromStdString(dir_->file("home")));
        qputenv("HOME", QByteArray::fromStdString(dir_->file("home")));
        // Emptied before the test as well as after it, since a run that was killed never reached
        // cleanup(). Session ids start again with each new settings database, so an old event
        // database could be taken for the new session's.
        QDir(QString::fromStdString(DataFolderPath())).removeRecursively();
        QDir().mkpath(QString::fromStdString(DataFolderPath() + "/db"));
        QDir().mkpath(QString::fromStdString(dir_->file("db")));
        db_ = dir_->file("db/sys.sqlite");
        // The database must be open before the connection is stored, and the connection stored
        // before conn_ can be read.
        QCOMPARE(SystemDB::initialize(ustring(db_)), 0);
        ConnectionEntry e = connection(3100);
        QCOMPARE(SystemDB::setConnectionEntry(e.conn_info, e.proxy_info, e.tunnel_info), 0);
        conn_ = e.conn_info.conn_id;
        HBManager::getInstance()->clearHBPools();
        HBManager::getInstance()->addConnectionMember(e);
        // Reset last, so that whatever registering the connection asked of its monitor is not
        // counted against the test.
        g_monitor = MonitorCalls();
    }

    void cleanup()
    {
        // Taken down in reverse: the registry first, then the settings database, and last the
        // folder that holds its file.
        HBManager::getInstance()->clearHBPools();
        SystemDB::destroy();
        QDir(QString::fromStdString(DataFolderPath())).removeRecursively();
        dir_.reset();
    }

    // The session actions as the engine and the settings database see them.
    void sessionActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("missing");  // the record was not found: id 0
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("row");  // status|error|is_daemon_enable|is_read_only
        QTest::addColumn<int>("restarts");
        // %1 is the session id.
        QTest::newRow("pause") << "pause" << 0 << true << false << false << "pause %1 -" << "3|-2|1|0" << 0;
        QTest::newRow("disable") << "disable" << 0 << true << false << false << "remove_session %1 -"
                                 << "0|-6|0|0" << 0;
        // The stored flag is 1 while the record passed in says disabled. It is still 1 afterwards,
        // which shows that the action went by the record and skipped that write; the error is
        // stored all the same.
        QTest::newRow("disable, already disabled: nothing stored")
            << "disable" << 0 << false << false << false << "remove_session %1 -" << "0|-6|1|0" << 0;
        QTest::newRow("read-only two-way") << "read-only" << 0 << true << false << false << "pause %1 -"
                                           << "3|-12|1|1" << 1;
        // The same trick for the read-only flag: the stored 0 stays, and the monitor is not
        // restarted.
        QTest::newRow("read-only two-way, already read-only: paused only")
            << "read-only" << 0 << true << true << false << "pause %1 -" << "3|-12|1|0" << 0;
        // Direction 2 is cast to SyncDirection in the test. The flag is stored and the monitor
        // restarted, but the engine gets no command and status and error stay 0.
        QTest::newRow("read-only download: not paused") << "read-only" << 2 << true << false << false << ""
                                                        << "0|0|1|1" << 1;
        QTest::newRow("pause, no record") << "pause" << 0 << true << false << true << "" << "0|0|1|0" << 0;
        QTest::newRow("disable, no record") << "disable" << 0 << true << false << true << "" << "0|0|1|0" << 0;
        QTest::newRow("read-only, no record") << "read-only" << 0 << true << false << true << "" << "0|0|1|0" << 0;
    }
    void sessionActions()
    {
        QFETCH(QString, action);
        QFETCH(int, direction);
        QFETCH(bool, enabled);
        QFETCH(bool, readOnly);
        QFETCH(bool, missing);
        QFETCH(QString, commands);
        QFETCH(QString, row);
        QFETCH(int, restarts);
        Engine engine;
        QVERIFY(engine.port() > 0);
        // Stored enabled and read-write; the record says what the action is given.
        SessionInfo s = addSession("docs", true, static_cast<SyncDirection>(direction));
        // Changed after addSession(), so the registry and the database keep the enabled,
        // read-write session and just the record handed to the action differs.
        s.is_daemon_enable = enabled;
        s.is_read_only = readOnly;
        SessionInfo given = s;
        // A default record, with id 0, is how a failed lookup looks to the action: it returns -1
        // and the session stays as stored.
        if (missing) given = SessionInfo();

        PCClientErrorHandler handler;
        int rc = 0;
        if (action == "pause") rc = handler.PauseSession(given, ErrorHandler::kNoPermission);
        if (action == "disable") rc = handler.DisableSession(given, ErrorHandler::kSyncFolderMissing);
        if (action == "read-only") rc = handler.ReloadSessionReadOnly(given);
        QCOMPARE(rc, missing ? -1 : 0);
        QCOMPARE(engine.commands(), Fill(commands, {s.id}));
        QCOMPARE(QString::fromStdString(sessionRow(s)), row);
        // A restart counts as one start and one stop; their order is not checked.
        QCOMPARE(g_monitor.starts, restarts);
        QCOMPARE(g_monitor.stops, restarts);
    }

    // A paused connection: one pause for it, then one per session with
    // both ids; the registry's error and status, and its monitor stopped.
    void pauseConnection_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<bool>("missing");
        QTest::newRow("three sessions") << 3 << false;
        QTest::newRow("no sessions") << 0 << false;
        QTest::newRow("no record") << 2 << true;
    }
    void pauseConnection()
    {
        QFETCH(int, sessions);
        QFETCH(bool, missing);
        Engine engine;
        QStringList want;
        // Built in the order expected of the engine's log: the connection's own pause first, then
        // the sessions in the order they were added.
        if (!missing) want << QString("pause - %1").arg(conn_);
        for (int i = 0; i < sessions; ++i) {
            const SessionInfo s = addSession(("s" + std::to_string(i)).c_str());
            if (!missing) want << QString("pause %1 %2").arg(s.id).arg(conn_);
        }
        PCClientErrorHandler handler;
        const ConnectionEntry given = missing ? ConnectionEntry() : connection(3100);
        QCOMPARE(handler.PauseConnection(given, ErrorHandler::kConnAuthFailure), missing ? -1 : 0);
        QCOMPARE(engine.commands(), want.join(' '));
        // No WHERE is needed, since each test starts with a new database holding one connection.
        QCOMPARE(QString::fromStdString(sys("SELECT status, error FROM connection_table;")),
                 missing ? QString("0|0") : QString("2|-6"));
        QCOMPARE(g_monitor.stops, missing ? 0 : 1);
    }

    // A wipe: the sessions' real folders join the clean list, the server
    // unlinks this client, the supervisor is told twice.
    void wipeConnection_data()
    {
        QTest::addColumn<bool>("withSessions");
        QTest::newRow("two sessions") << true;
        QTest::newRow("no sessions") << false;
    }
    void wipeConnection()
    {
        QFETCH(bool, withSessions);
        const iotest::Certs* certs = iotest::TestCerts();
        QVERIFY(certs != nullptr);
        prototest::StorageServer server(std::string(R"({"sessions": [")") + kServerSession + "\"]}",
                                        certs->self_cert, certs->self_key);
        QVERIFY(server.port() != 0);
        ConnectionEntry entry = desktest::PinnedEntry(server.port(), kServerSession, certs->self_cert, 4350, conn_);
        // Started although no command is expected: with an engine listening, a stray command would
        // be logged and fail the empty comparison below.
        Engine engine;
        const std::string home = dir_->file("home");
        // An entry from an earlier wipe, which must survive in front of the new folders.
        WriteFile(home + "/.cleanlist", "[\"/old/folder\"]\n");
        std::string want = "[\"/old/folder\"]";
        if (withSessions) {
            // One folder named through a link and with a trailing "/".
            const SessionInfo a = addSession("Docs");
            const SessionInfo b = addSession("Pics");
            QCOMPARE(symlink(dir_->file("Docs").c_str(), dir_->file("link").c_str()), 0);
            SessionInfo linked = a;
            // Keeps the id of the first session but names its folder as "link/". The clean list
            // must still show the real path of Docs, once.
            linked.sync_folder = dir_->file("link") + "/";
            HBManager::getInstance()->addSessionMember(linked);
            ustring docs(dir_->file("Docs")), pics(dir_->file("Pics"));
            // Resolves the path in place. The temporary folder may itself lie behind a symbolic
            // link, so the expected text has to be resolved like the handler's.
            QCOMPARE(FSGetRealPath(docs), 0);
            QCOMPARE(FSGetRealPath(pics), 0);
            want = std::string("[\"/old/folder\",\"") + docs.c_str() + "\",\"" + pics.c_str() + "\"]";
            (void)b;
        }
        PCClientErrorHandler handler;
        // Both spies are made before the call, as a spy records nothing emitted earlier.
        QSignalSpy wiped(&handler, &PCClientErrorHandler::sigWipeConnection_StartToDaemonManager);
        QSignalSpy unlinked(&handler, &PCClientErrorHandler::sigUnlinkConnection_StartToDaemonManager);
        QCOMPARE(handler.WipeConnection(entry, ErrorHandler::kAuthFailureWipe), 0);
        // jq -c reprints the list in compact form, so the comparison does not depend on spacing in
        // the file.
        QCOMPARE(ShellOutput("jq -c . " + ShellQuote(home + "/.cleanlist")), want);
        // ls -A also lists names that start with a dot, so a temporary file left next to the list
        // would show up here.
        QCOMPARE(ShellOutput("ls -A " + ShellQuote(home)), std::string(".cleanlist"));
        QCOMPARE(wiped.count(), 1);
        QCOMPARE(unlinked.count(), 1);
        QCOMPARE(unlinked.at(0).at(0).toULongLong(), static_cast<qulonglong>(conn_));
        int unlinks = 0;
        for (const Json::Value& r : server.Requests())
            if (r["action"].asString() == "unlink_connection") ++unlinks;
        QCOMPARE(unlinks, 1);
        QCOMPARE(engine.commands(), QString());

        // A record that was not found wipes nothing and unlinks nothing.
        QCOMPARE(handler.WipeConnection(ConnectionEntry(), ErrorHandler::kAuthFailureWipe), -1);
        // Still 1 from the first call: the refused one added no signal.
        QCOMPARE(wiped.count(), 1);
        QCOMPARE(unlinked.count(), 1);
    }

    // The upgrade: which builds reset or reload the sessions, what the
    // engine is told, what the databases hold after it.
    void upgrade_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("replies");  // the fake engine's
        QTest::addColumn<QString>("commands");  // %1..%3 the enabled sessions, %4 the connection
        QTest::addColumn<QString>("kept");      // each session's databases, as kept()
        QTest::addColumn<QString>("rows");      // each session's status|error|is_daemon_enable|is_read_only
        QTest::addColumn<int>("result");
        // All enabled sessions are removed before the first is added back; the disabled fourth
        // gets no command at all.
        const QString removed = "remove_session %1 - remove_session %2 - remove_session %3 - ";
        // Four groups, one for each session: the disabled session's databases are reset too, even
        // though the engine hears nothing about it.
        const QString reset = "0|0|0 0|0|0 0|0|0 0|0|0";
        const QString untouched = "2|123|2 2|123|2 2|123|2 2|123|2";
        QTest::newRow("3100 to 3300: reset")
            << 3100 << 3300 << "{}"
            << removed + "add_session %1 %4 resume %1 - add_session %2 %4 resume %2 - add_session %3 %4 resume %3 -"
            << reset << "1|0|1|0 1|0|1|0 1|0|1|0 0|0|0|0" << 0;
        QTest::newRow("3300 to 4200: reload")
            << 3300 << 4200 << "{}" << "reload_session %1 - reload_session %2 - reload_session %3 -" << untouched
            << "0|0|1|0 0|0|1|0 0|0|1|0 0|0|0|0" << 0;
        // Spans both steps of the two rows above. The reset already adds each session again, so no
        // reload follows.
        QTest::newRow("3100 to 4200: reset only")
            << 3100 << 4200 << "{}"
            << removed + "add_session %1 %4 resume %1 - add_session %2 %4 resume %2 - add_session %3 %4 resume %3 -"
            << reset << "1|0|1|0 1|0|1|0 1|0|1|0 0|0|0|0" << 0;
        QTest::newRow("4200 to 4300: neither") << 4200 << 4300 << "{}" << "" << untouched
                                                << "0|0|1|0 0|0|1|0 0|0|1|0 0|0|0|0" << 0;
        // Session 1 is back before the refusal. Session 2 is removed again and disabled with error
        // -11. Session 3 is never tried and ends disabled, without an error.
        QTest::newRow("engine refuses the second")
            << 3100 << 3300
            << R"({"add_session": [{"match": {"session_id": 2}, "error": "Failed to create registry entry."}]})"
            << removed + "add_session %1 %4 resume %1 - add_session %2 %4 remove_session %2 -" << reset
            << "1|0|1|0 0|-11|0|0 0|0|0|0 0|0|0|0" << -1;
        // Silence counts as a refusal. As it meets the first session, nothing is resumed and the
        // other two are not tried.
        QTest::newRow("engine not answering the re-add")
            << 3100 << 3300 << R"({"add_session": [{"match": {"session_id": 1}, "none": true}]})"
            << removed + "add_session %1 %4 remove_session %1 -" << reset
            << "0|-11|0|0 0|0|0|0 0|0|0|0 0|0|0|0" << -1;
    }
    void upgrade()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, replies);
        QFETCH(QString, commands);
        QFETCH(QString, kept);
        QFETCH(QString, rows);
        QFETCH(int, result);
        Engine engine(replies.toStdString());
        QVERIFY(engine.port() > 0);
        VersionInfo stored;
        stored.build_number = from;
        SystemDB::setPackageVersion(conn_, stored);
        // A braced list is evaluated from left to right, so the ids follow the order written here;
        // the scripted replies match on ids 1 and 2.
        std::vector<SessionInfo> sessions = {addSession("s1"), addSession("s2"), addSession("s3"),
                                             addSession("off", false)};
        QCOMPARE(sessions[1].id, 2u);  // the script refuses session 2
        for (const SessionInfo& s : sessions) seedDatabases(s);

        PCClientErrorHandler handler;
        QSignalSpy reloaded(&handler, &PCClientErrorHandler::sigReloadConnection_StartToDaemonManager);
        QSignalSpy checked(&handler, &PCClientErrorHandler::sigPackageVersionCheck_StartToDaemonManager);
        QCOMPARE(handler.UpgradeConnection(conn_, connection(from), connection(to)), result);

        // Compared before the builder sends its own commands below, which go into the same log.
        QCOMPARE(engine.commands(), Fill(commands, {sessions[0].id, sessions[1].id, sessions[2].id, conn_}));
        QStringList k, r;
        for (const SessionInfo& s : sessions) {
            // this-> is needed because the fetched column `kept` hides the method of that name.
            k << QString::fromStdString(this->kept(s));
            r << QString::fromStdString(sessionRow(s));
        }
        QCOMPARE(k.join(' '), kept);
        QCOMPARE(r.join(' '), rows);
        // Sent on failure as well, whereas the version check below follows success alone. The new
        // build number is stored in both cases.
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(reloaded.at(0).at(0).toULongLong(), static_cast<qulonglong>(conn_));
        QCOMPARE(checked.count(), result == 0 ? 1 : 0);
        QCOMPARE(QString::fromStdString(sys("SELECT package_version, status, error FROM connection_table;")),
                 QString("%1|0|0").arg(to));

        // Each re-add carries what the normal add of the stored session
        // carries, sync_mode an integer: sent again here through the
        // builder, the two lines must agree.
        const std::string log = engine.log();
        const int readds = commands.count("add_session");
        for (const SessionInfo& s : sessions) {
            PObject reply;
            IPC::handleCommand(BuildAddSessionCommand(s, true), reply);
        }
        // uniq -d prints one line for each group of equal neighbours, hence the sort. After a full
        // reset three re-adds pair up with their copies and the disabled session's line stays
        // single, giving 3; after a reload nothing pairs up, giving 0.
        const std::string same = ShellOutput("jq -c 'select(.action == \"add_session\")' " + ShellQuote(log) +
                                             " | sort | uniq -d | wc -l");
        QCOMPARE(QString::fromStdString(same).toInt(), readds);
        // The first add in the log is for s1 in each row: its re-add, or the copy just sent where
        // the upgrade added nothing.
        const std::string one = ShellOutput(
            "jq -c 'select(.action == \"add_session\") | [(keys | length), (.sync_mode | type), .remote_path, "
            ".node_id, .ignore_local_remove, .conflict_policy, .rename_conflict, .attribute_check_strength]' " +
            ShellQuote(log) + " | head -1");
        // Seventeen keys, an integer sync_mode, then the values from addSession(): the booleans
        // true and false travel as 1 and 0, and the loose attribute check as 1.
        QCOMPARE(one, std::string("[17,\"number\",\"/backup/s1\",70,1,\"keep_both\",0,1]"));
    }

    // A session whose databases could not be reset is not added back with
    // its old state: it is disabled as a refused one is; the rest go on.
    // Rows: what keeps the first session's event database from a reset.
    void upgradeWithABrokenEventDatabase_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("session folder without search permission") << "no-search";
    }
    void upgradeWithABrokenEventDatabase()
    {
        QFETCH(QString, fault);
        // Root passes permission checks, so the fault could not be produced.
        if (fault == "no-search" && geteuid() == 0) QSKIP("root searches every folder");
        Engine engine;
        std::vector<SessionInfo> sessions = {addSession("s1"), addSession("s2")};
        for (const SessionInfo& s : sessions) seedDatabases(s);
        const QString folder =
            QString::fromStdString(DataFolderPath() + "/session/" + std::to_string(sessions[0].id));
        // Either the file no longer begins with a database header, or the folder loses its search
        // bit, so that files inside cannot be opened even by their owner.
        if (fault == "garbage")
            WriteFile(SessionEventDBPath(sessions[0].id), std::string(4096, 'x'));
        else
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        PCClientErrorHandler handler;
        const int rc = handler.UpgradeConnection(conn_, connection(3100), connection(3300));
        // Restored before the first comparison: a failing QCOMPARE returns at once, and cleanup()
        // could not then delete the folder's contents.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(rc, -1);
        // With ids 1 and 2, session 1 is removed twice, in the common first round and again when
        // it is disabled, and is never added. Unlike a refusal by the engine, this does not stop
        // the run: session 2 is added and resumed, though the result is still -1.
        QCOMPARE(engine.commands(), Fill("remove_session %1 - remove_session %2 - remove_session %1 - "
                                         "add_session %2 %3 resume %2 -",
                                         {sessions[0].id, sessions[1].id, conn_}));
        QCOMPARE(QString::fromStdString(sessionRow(sessions[0])), QString("0|-11|0|0"));
        QCOMPARE(QString::fromStdString(sessionRow(sessions[1])), QString("1|0|1|0"));
    }
};

QTEST_MAIN(PCErrorHandlerTest)
#include "pc_error_handler_qtest.moc"
