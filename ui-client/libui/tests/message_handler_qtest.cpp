// The engine notification listener as the supervisor sees it: every message
// sent to the listening port becomes one queued signal, in arrival order;
// what is not for the supervisor, or comes from another user, does not.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>

#include "desk_test.h"
#include "engine_peer.h"
#include "PStream.h"
#include "ipc.h"
#include "message-handler.h"
#include "other_user_folder.h"
#include "shell_output.h"

using enginepeer::CapturedLog;
using enginepeer::Child;
using enginepeer::TempDir;

namespace {

// A message's kind and member names, sorted: what tells the rows apart.
QString Describe(const char* what, const PObject& m)
{
    QStringList keys;
    for (const auto& member : m.asMap()) {
        keys << QString::fromUtf8(member.first.c_str());
    }
    keys.sort();
    return QStringLiteral("%1 %2").arg(QLatin1String(what), keys.join(QLatin1Char(',')));
}

}  // namespace

// Stands in for the engine supervisor: records what reached its slots, and
// on which thread.
class Supervisor : public QObject {
    Q_OBJECT

public:
    QStringList got;
    bool offThread = false;

    void wire(MessageHandler& h)
    {
        connect(&h, &MessageHandler::sigSetDaemonPort_StartToDaemonManager, this, &Supervisor::slotPort);
        connect(&h, &MessageHandler::sigHandleDaemonNotify_StartToDaemonManager, this, &Supervisor::slotNotify);
        connect(&h, &MessageHandler::sigReloadSession_StartToDaemonManager, this, &Supervisor::slotReload);
        connect(&h, &MessageHandler::sigCommandDownloadManager_StartToDownloadManager, this,
                &Supervisor::slotDownload);
    }

signals:
    void received(QString what);

public slots:
    void slotPort(int port) { note(QStringLiteral("port %1").arg(port)); }
    void slotNotify(PObject m)
    {
        const QString kind = QString::fromUtf8(m["notify"].asString().c_str());
        note(kind == QLatin1String("sentinel") ? kind : Describe("notify", m));
    }
    void slotReload(quint64 id) { note(QStringLiteral("reload %1").arg(id)); }
    void slotDownload(PObject m) { note(Describe("download", m)); }

private:
    void note(const QString& what)
    {
        offThread = offThread || QThread::currentThread() != thread();
        got << what;
        emit received(what);
    }
};

class MessageHandlerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void dispatch_data();
    void dispatch();
    void anotherUserGetsNothingThrough();
    void silentConnectionHoldsNoNotice();
    void portSearchSkipsTakenPorts();
    void startAndStopTwice();
    void startGivesUpWithoutAFreePort();
    void realEngineReportsItsPort();
    void fakeEnginePortZeroAndNotices();

private:
    // Sends `json` with the control client (as `user` when given), then a
    // sentinel notice; returns what reached the supervisor before it.
    QStringList push(MessageHandler& h, Supervisor& s, const QString& json, const QString& user = QString(),
                     const std::string& peers = enginepeer::Peer(""));
};

QStringList MessageHandlerTest::push(MessageHandler& h, Supervisor& s, const QString& json, const QString& user,
                                     const std::string& peers)
{
    s.got.clear();
    std::vector<std::string> argv;
    if (!user.isEmpty()) {
        argv = {"/usr/sbin/runuser", "-u", user.toStdString(), "--"};
    }
    for (const std::string& a : {std::string(loftra_test::Python()), peers + "control_client.py", std::string("send"),
                                 std::string("--port"), std::to_string(h.port()), std::string("--no-reply"),
                                 json.toStdString()}) {
        argv.push_back(a);
    }
    Child sender(argv, {}, "/dev/null");
    [&] { QVERIFY(sender.waitExit(30)); }();
    Child sentinel({loftra_test::Python(), enginepeer::Peer("control_client.py"), "send", "--port",
                    std::to_string(h.port()), "--no-reply", R"({"notify": "sentinel"})"},
                   {}, "/dev/null");
    [&] { QVERIFY(sentinel.waitExit(30)); }();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(s.got.contains(QStringLiteral("sentinel")), 30000); }();
    QStringList before = s.got;
    before.removeAll(QStringLiteral("sentinel"));
    return before;
}

void MessageHandlerTest::dispatch_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("port report") << R"({"daemon_port": 4321})" << QStringList{"port 4321"};
    QTest::newRow("port 0 dropped") << R"({"daemon_port": 0})" << QStringList{};
    QTest::newRow("port 70000 dropped") << R"({"daemon_port": 70000})" << QStringList{};
    QTest::newRow("port as text dropped") << R"({"daemon_port": "4321"})" << QStringList{};
    QTest::newRow("both keys: the port only")
        << R"({"daemon_port": 4322, "action": "list_version"})" << QStringList{"port 4322"};
    QTest::newRow("list_version passed on whole")
        << R"({"action": "list_version", "path": "/a"})" << QStringList{"download action,path"};
    QTest::newRow("share_link passed on whole") << R"({"action": "share_link"})" << QStringList{"download action"};
    QTest::newRow("reload with session_id")
        << R"({"action": "daemon_reload_session", "session_id": 77})" << QStringList{"reload 77"};
    QTest::newRow("reload without session_id") << R"({"action": "daemon_reload_session"})" << QStringList{};
    QTest::newRow("connection_terminate ignored") << R"({"action": "connection_terminate"})" << QStringList{};
    QTest::newRow("a notice passed on whole")
        << R"({"notify": "error", "error_type": 26, "connection_id": 3})"
        << QStringList{"notify connection_id,error_type,notify"};
    QTest::newRow("a list is no message") << R"([1, 2])" << QStringList{};
}

void MessageHandlerTest::dispatch()
{
    QFETCH(QString, json);
    QFETCH(QStringList, expected);
    MessageHandler h(1024);
    Supervisor s;
    s.wire(h);
    QCOMPARE(h.start(), 0);
    QCOMPARE(push(h, s, json), expected);
    QVERIFY(!s.offThread);
}

void MessageHandlerTest::anotherUserGetsNothingThrough()
{
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0) {
        QSKIP("runs the sender as nobody: needs root and runuser");
    }
    const std::string base = testsupport::TempBaseForOtherUsers();
    if (base.empty()) {
        QSKIP(testsupport::NoFolderForOtherUsers());
    }
    TempDir peers(base);
    chmod(peers.path().c_str(), 0755);
    for (const char* name : {"control_client.py", "pstream_peer.py"}) {
        enginepeer::WriteFile(peers.file(name), enginepeer::ReadFile(enginepeer::Peer(name)));
        chmod(peers.file(name).c_str(), 0644);
    }
    CapturedLog log;
    MessageHandler h(1024);
    Supervisor s;
    s.wire(h);
    QCOMPARE(h.start(), 0);
    for (const char* json : {R"({"daemon_port": 4321})", R"({"notify": "error", "error_type": 26})",
                             R"({"action": "daemon_reload_session", "session_id": 5})"}) {
        QCOMPARE(push(h, s, QString::fromUtf8(json), QStringLiteral("nobody"), peers.path() + "/"), QStringList{});
    }
    QVERIFY2(log.has("refusing a local connection from user"), log.text().c_str());
    // The same message from this user goes through.
    QCOMPARE(push(h, s, R"({"daemon_port": 4321})"), QStringList{"port 4321"});
}

void MessageHandlerTest::silentConnectionHoldsNoNotice()
{
    MessageHandler h(1024);
    Supervisor s;
    s.wire(h);
    QCOMPARE(h.start(), 0);
    // Connects and says nothing, holding its connection open.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(h.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    QTest::qWait(100);  // let the listener take the silent one first
    // The notice gets through while the silent one still holds its
    // connection: every connection is read as its bytes come, none waited on.
    QCOMPARE(push(h, s, R"({"notify": "recent_file", "path": "/a"})"), QStringList{"notify notify,path"});
    // The silent one is kept, as the engine's own is between its notices:
    // what it says later is still taken.
    s.got.clear();
    std::string later;
    PObject notice;
    notice["notify"] = "later";
    PStream stream;
    QCOMPARE(stream.Encode(notice, later), 0);
    QCOMPARE(::write(silent, later.data(), later.size()), static_cast<ssize_t>(later.size()));
    QTRY_VERIFY_WITH_TIMEOUT(s.got.contains(QStringLiteral("notify notify")), 30000);
    ::close(silent);
}

void MessageHandlerTest::portSearchSkipsTakenPorts()
{
    // Holds the first free pair at or above 1024 (1024 and 1025 on a quiet
    // machine) whose next port is free too, and prints the first.
    TempDir dir;
    const char* holder = R"(
import socket, sys, time
def free(p):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p))
        return s
    except OSError:
        s.close()
        return None
p = 1024
while True:
    a, b, c = free(p), free(p + 1), free(p + 2)
    if a and b and c:
        c.close()
        a.listen(1); b.listen(1)
        print(p, flush=True)
        time.sleep(600)
    for s in (a, b, c):
        if s: s.close()
    p += 1
)";
    Child hold({loftra_test::Python(), "-c", holder}, {}, dir.file("held"));
    QVERIFY(enginepeer::WaitFor([&] { return enginepeer::ReadFile(dir.file("held")).find('\n') != std::string::npos; }));
    const int first = std::stoi(enginepeer::ReadFile(dir.file("held")));
    MessageHandler h(first);
    QCOMPARE(h.start(), 0);
    QCOMPARE(h.port(), first + 2);
    const std::string port = "127.0.0.1:" + std::to_string(first + 2) + " ";
    const std::string mine = "pid=" + std::to_string(getpid()) + ",";
    const std::string listening = testsupport::ShellOutput("ss -ltnHp");
    const size_t at = listening.find(port);
    QVERIFY2(at != std::string::npos, listening.c_str());
    QVERIFY2(listening.substr(at, listening.find('\n', at) - at).find(mine) != std::string::npos, listening.c_str());
    h.stop();
    // Ours is closed; the port is free for anyone, and a test running beside
    // this one may take it at once: only a listener of this process counts.
    const std::string after = testsupport::ShellOutput("ss -ltnHp");
    size_t line = 0;
    while (line < after.size()) {
        const size_t end = std::min(after.find('\n', line), after.size());
        const std::string text = after.substr(line, end - line);
        QVERIFY2(text.find(port) == std::string::npos || text.find(mine) == std::string::npos, text.c_str());
        line = end + 1;
    }
}

void MessageHandlerTest::startAndStopTwice()
{
    CapturedLog log;
    MessageHandler h(1024);
    h.stop();  // never started: only logs
    QCOMPARE(h.start(), 0);
    const int port = h.port();
    QCOMPARE(h.start(), 0);
    QVERIFY(log.has("Listen thread already running"));
    QCOMPARE(h.port(), port);
    h.stop();
    h.stop();
    // Starts again, from the port it had.
    QCOMPARE(h.start(), 0);
    QVERIFY(h.port() >= port);
}

void MessageHandlerTest::startGivesUpWithoutAFreePort()
{
    // From the last port, taken, there is nowhere to go.
    const int last = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(65535);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(last, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno != EADDRINUSE) {
        ::close(last);
        QSKIP("cannot hold port 65535");
    }
    CapturedLog log;
    MessageHandler h(65535);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(h.start(), static_cast<int>(MessageListener::kNoPort));
    // A few paced attempts, then the answer: never a spin.
    QVERIFY(timer.elapsed() >= (MessageListener::kStartAttempts - 1) * MessageListener::kStartPauseMs);
    QVERIFY(timer.elapsed() < 10000);
    const std::string text = log.text();
    size_t retries = 0;
    for (size_t at = text.find("find available port failed, try again"); at != std::string::npos;
         at = text.find("find available port failed, try again", at + 1)) {
        ++retries;
    }
    QCOMPARE(retries, static_cast<size_t>(MessageListener::kStartAttempts));
    QVERIFY2(log.has("Port number exceeds 65536"), text.c_str());
    QVERIFY2(log.has("find available port failed after"), text.c_str());
    // Nothing listens, and a stop is harmless.
    h.stop();
    ::close(last);
}

void MessageHandlerTest::realEngineReportsItsPort()
{
    if (!enginepeer::HaveEngine()) {
        QSKIP("no loftra-engine in the build");
    }
    MessageHandler h(1024);
    Supervisor s;
    s.wire(h);
    QSignalSpy spy(&s, &Supervisor::received);
    QCOMPARE(h.start(), 0);
    TempDir dir;
    Child engine = enginepeer::StartEngine(dir, h.port());
    QVERIFY2(spy.wait(60000), enginepeer::ReadFile(dir.file("engine.out")).c_str());
    QVERIFY(s.got.first().startsWith(QLatin1String("port ")));
    const int port = s.got.first().mid(5).toInt();
    // The port reported is the one the engine takes commands on.
    IPC::initialize(port);
    PObject status;
    PObject command;
    command["action"] = "get_status";
    QCOMPARE(IPC::handleCommand(command, status), 0);
    command["action"] = "stop";
    QCOMPARE(IPC::handleCommand(command, status), 0);
    QVERIFY(engine.waitExit(60));
    QVERIFY(!s.offThread);
}

void MessageHandlerTest::fakeEnginePortZeroAndNotices()
{
    CapturedLog log;
    MessageHandler h(1024);
    Supervisor s;
    s.wire(h);
    QCOMPARE(h.start(), 0);
    TempDir dir;
    Child engine = enginepeer::StartFakeEngine(
        dir, h.port(),
        R"({"report_port": 0, "notices": [)"
        R"({"notify": "recent_file", "session_id": 1, "path": "/a", "opt": ""},)"
        R"({"notify": "locked_file", "session_id": 1, "path": "/b", "error": {"reason": "file locked", "code": 5}}]})");
    QTRY_COMPARE_WITH_TIMEOUT(s.got.size(), 2, 30000);
    QCOMPARE(s.got, (QStringList{"notify notify,opt,path,session_id", "notify error,notify,path,session_id"}));
    QVERIFY2(log.has("daemon_port 0 is not a port"), log.text().c_str());
    // It wrote its pid where the options say.
    QCOMPARE(std::stoi(enginepeer::ReadFile(dir.file("engine.pid"))), static_cast<int>(engine.pid()));
}

QTEST_MAIN(MessageHandlerTest)
#include "message_handler_qtest.moc"
