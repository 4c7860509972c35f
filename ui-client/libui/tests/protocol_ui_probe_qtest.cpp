// The desktop's own server calls as the probe makes them from the command
// line, over every route to the test storage server: directly, through
// tinyproxy (HTTP CONNECT with Basic authentication), through the test relay
// (relay tunnel); and the connection test of a typed address with the
// bridge's port file in the probe's own data root, whose log never shows
// the proxy password.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <utility>

#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"
#include "test_paths.h"

using prototest::StorageServer;

namespace {

const char kProxyUser[] = "loftra";
const char kProxyPassword[] = "Secr3t";
const char kSession[] = "probe-session";

// Free loopback port that nothing listens on.
int ClosedPort() {
    int port = 0;
    const int fd = iotest::ListenLoopback(&port);
    ::close(fd);
    return port;
}

bool PortOpen(int port, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        ::close(fd);
        if (ok) return true;
        QTest::qWait(50);
    }
    return false;
}

}  // namespace

class ProtocolUiProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void cleanupTestCase();
    void routes_data();
    void routes();
    void connectionTest_data();
    void connectionTest();
    void calls_data();
    void calls();

private:
    // The connection file of a linked server on the test server, the
    // certificate pinned; `mode` the route bits, `proxyPort` the proxy's.
    QString connection(int mode, int proxyPort, bool useProxy) const;
    QString file(const QString& name) const { return QString::fromStdString(dir_->file(name.toStdString())); }

    std::unique_ptr<iotest::TempDir> dir_;
    const iotest::Certs* certs_ = nullptr;
    std::unique_ptr<StorageServer> server_;
    std::unique_ptr<iotest::Peer> relay_, proxy_;
    desktest::Batched batched_;
    int relayPort_ = -1;
    int proxyPort_ = -1;
};

void ProtocolUiProbeTest::initTestCase() {
    dir_ = std::make_unique<iotest::TempDir>();
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    server_ = std::make_unique<StorageServer>(
        std::string(R"({"sessions": [")") + kSession + R"("], "accounts": {"alice": {"password": "pw"}},
                                          "tree": {"7": {"/a": {"file_type": "dir"}}}})",
        certs_->self_cert, certs_->self_key);
    QVERIFY(server_->port() != 0);
    relay_ = std::make_unique<iotest::Peer>(std::string(loftra_test::Python()) + " " + LOFTRA_SOURCE_DIR +
                                                "/libvanttunnelclient/tests/relay.py " + certs_->server_cert + " " +
                                                certs_->server_key,
                                            dir_->file("relay.log"));
    relayPort_ = relay_->WaitForPort("PORT ", 30);
    QVERIFY2(relayPort_ > 0, relay_->Log().c_str());
    // tinyproxy picks no port itself: a free one, again on a race.
    for (int attempt = 0; attempt < 5 && proxyPort_ <= 0; ++attempt) {
        const int port = ClosedPort();
        const std::string conf = dir_->file("tinyproxy.conf");
        std::ofstream(conf) << "User nobody\nGroup nogroup\nPort " << port
                            << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Connect\nBasicAuth "
                            << kProxyUser << " " << kProxyPassword << "\n";
        proxy_ = std::make_unique<iotest::Peer>("tinyproxy -d -c " + conf, dir_->file("tinyproxy.log"));
        if (PortOpen(port, 15)) proxyPort_ = port;
    }
    QVERIFY2(proxyPort_ > 0, proxy_->Log().c_str());
}

void ProtocolUiProbeTest::cleanupTestCase() {
    proxy_.reset();
    relay_.reset();
    server_.reset();
}

QString ProtocolUiProbeTest::connection(int mode, int proxyPort, bool useProxy) const {
    QJsonObject proxy{{"use_proxy", useProxy}, {"ip", "127.0.0.1"}, {"port", proxyPort},
                      {"user", kProxyUser},    {"password", kProxyPassword}, {"auth_type", 2}};
    QJsonObject tunnel{{"use_tunnel", true}, {"ip", "127.0.0.1"}, {"port", relayPort_}};
    QJsonObject o{{"server_name", QString("127.0.0.1:%1").arg(server_->port())},
                  {"server_ip", "127.0.0.1"},
                  {"server_port", server_->port()},
                  {"session", kSession},
                  {"use_ssl", true},
                  {"ssl_allow_untrust", true},
                  {"ssl_signature", QString::fromStdString(iotest::OpensslSignatureText(certs_->self_cert))},
                  {"conn_mode", mode},
                  {"build", 4350},
                  // The relay presents a certificate of the test CA.
                  {"ca", QString::fromStdString(certs_->ca)},
                  {"proxy", proxy},
                  {"tunnel", tunnel}};
    static int count = 0;
    const QString path = file(QString("conn-%1.json").arg(++count));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return QString();
    out.write(QJsonDocument(o).toJson());
    return path;
}

// A folder listing over each route: the direct one, bit 0x10 through
// tinyproxy (which logs the CONNECT to the server), bit 0x20 through the
// relay, both; a proxy that is down fails the call with the I/O code.
void ProtocolUiProbeTest::routes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("proxyUp");
    QTest::addColumn<QString>("code");
    QTest::newRow("direct") << 0x2 << true << "code 0";
    QTest::newRow("proxy") << 0x12 << true << "code 0";
    QTest::newRow("tunnel") << 0x22 << true << "code 0";
    QTest::newRow("proxy and tunnel") << 0x32 << true << "code 0";
    QTest::newRow("proxy down") << 0x12 << false << "code -2";
}

void ProtocolUiProbeTest::routes() {
    QFETCH(int, mode);
    QFETCH(bool, proxyUp);
    QFETCH(QString, code);
    const std::string proxyLogBefore = proxy_->Log();
    const size_t requestsBefore = server_->Requests().size();
    const QString conn = connection(mode, proxyUp ? proxyPort_ : ClosedPort(), false);
    QVERIFY(!conn.isEmpty());
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    const desktest::Run run = bundle.run({72, 1}, {"server", "folders", "--conn", conn, "7", "/"});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, code + (code == "code 0" ? "\na\n" : "\n"));
    const std::string proxyLog = proxy_->Log().substr(proxyLogBefore.size());
    const bool throughProxy = (mode & 0x10) != 0 && proxyUp;
    // Through the tunnel the proxy is asked for the relay, not the server.
    const std::string target =
        "CONNECT 127.0.0.1:" + std::to_string((mode & 0x20) != 0 ? relayPort_ : server_->port());
    QCOMPARE(proxyLog.find(target) != std::string::npos, throughProxy);
    QCOMPARE(server_->Requests().size() > requestsBefore, proxyUp);
}

// The connection test by the server's address with the bridge's port file
// as it may be found; with the proxy on, its password never in the log.
void ProtocolUiProbeTest::connectionTest_data() {
    QTest::addColumn<QString>("portFile");  // "-" for none
    QTest::addColumn<QString>("portLine");  // the log line about it, or empty
    QTest::newRow("port 5000") << "5000\n" << "";
    QTest::newRow("letters") << "abc" << "Invalid port file content: 'abc'";
    QTest::newRow("zero") << "0\n" << "Invalid port file content: '0'";
    QTest::newRow("too big") << "70000\n" << "Invalid port file content: '70000'";
    QTest::newRow("missing") << "-" << "Pontd port file not found";
}

void ProtocolUiProbeTest::connectionTest() {
    QFETCH(QString, portFile);
    QFETCH(QString, portLine);
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    if (portFile != "-") {
        QVERIFY(QDir().mkpath(bundle.root() + "/data/config"));
        QFile port(bundle.root() + "/data/config/rovoru-rorediz.port");
        QVERIFY(port.open(QIODevice::WriteOnly));
        port.write(portFile.toUtf8());
    }
    const QString conn = connection(0, proxyPort_, true);
    const QString log = bundle.root() + "/probe.log";
    const desktest::Run run = bundle.run({72, 1}, {"server", "testconnect", "--conn", conn, "--log", log});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QStringList lines = run.out.split('\n');
    QCOMPARE(lines.value(0), QString("code 0"));
    // Found through the proxy first: the proxy bit in the route.
    QVERIFY2(lines.value(1).startsWith(QString("route 127.0.0.1 %1 ").arg(server_->port())), qPrintable(run.out));
    QVERIFY((lines.value(1).section(' ', 3).toInt() & 0x10) != 0);
    QCOMPARE(lines.value(2), QString("hb_id db-serial"));
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(logFile.readAll());
    for (const char* line : {"Pontd port file not found", "Invalid port file content"})
        QCOMPARE(text.contains(line), !portLine.isEmpty() && portLine.startsWith(line));
    if (!portLine.isEmpty()) QVERIFY2(text.contains(portLine), qPrintable(text));
    QVERIFY2(text.contains(QString("user='%1:***'").arg(kProxyUser)), qPrintable(text));
    QProcess grep;
    grep.start("grep", {"-c", kProxyPassword, log});
    QVERIFY(grep.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(grep.readAllStandardOutput()).trimmed(), QString("0"));
}

// The other calls from the command line, in one start of the probe: each
// prints its code and its outputs; arguments that do not fit are refused.
void ProtocolUiProbeTest::calls_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // "NODE" stands for a node id the server chose
    const QString pin = QString::fromStdString(iotest::OpensslSignatureText(certs_->self_cert));
    const QString linked = connection(0x2, proxyPort_, false);
    QFile file(linked);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject account = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject none = account;
    none["session"] = "";
    account["username"] = "alice";
    account["password"] = "pw";
    account["computer_name"] = "probe";
    const QString withAccount = file.fileName() + ".account", withoutSession = file.fileName() + ".none";
    for (const auto& [path, object] : {std::pair{withAccount, account}, std::pair{withoutSession, none}}) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(object).toJson());
    }
    const struct {
        const char* name;
        QString conn;
        QStringList args;  // after "server CALL --conn FILE"
        int status;
        QString out;
    } rows[] = {
        {"login", withAccount, {"login"}, 0, "code 0\nsession yes\nsignature " + pin + "\n"},
        {"views", linked, {"views-session"}, 0, "code 0\n1 11 rw home\n"},
        {"nodes", linked, {"nodes", "7", "/", "dirs"}, 0, "code 0\nNODE a\n"},
        {"package", linked, {"package"}, 0, "code 0\nversion 6.2.4350\nname test-server\n"},
        {"register without session", withoutSession, {"register", "7", "0", "/a"}, 0, "code -6\n"},
        {"unlink without session", withoutSession, {"unlink"}, 0, "code -6\n"},
        {"backup", linked, {"backup", "7"}, 0, "code 0\n"},
        {"unknown folder", linked, {"folders", "7", "/missing"}, 0, "code -3\n"},
        {"bad number", linked, {"folders", "x", "/"}, 2, ""},
        {"unknown call", linked, {"dance"}, 2, ""},
    };
    for (const auto& r : rows) {
        batched_.add(r.name, {72, 1}, QStringList{"server", r.args.first(), "--conn", r.conn} + r.args.mid(1));
        QTest::newRow(r.name) << r.status << r.out;
    }
}

void ProtocolUiProbeTest::calls() {
    QFETCH(int, status);
    QFETCH(QString, out);
    const desktest::Run run = batched_.result(QTest::currentDataTag());
    QVERIFY2(run.status == status, qPrintable(QString("%1: %2").arg(run.status).arg(run.err)));
    static const QRegularExpression node(QStringLiteral("\\n[1-9][0-9]* "));
    QString got = run.out;
    if (out.contains("NODE")) got.replace(node, "\nNODE ");
    QCOMPARE(got, out);
    // Without a session nothing reaches the server.
    for (const Json::Value& r : server_->Requests())
        QVERIFY(r["action"].asString() != "register_session" && r["action"].asString() != "unlink_connection");
}

QTEST_MAIN(ProtocolUiProbeTest)
#include "protocol_ui_probe_qtest.moc"
