// The wizard's server operations and window as the probe runs them, against
// the test storage server over TLS with a self-signed certificate: what
// each sheet showed, the operation's result, what it wrote, and what the
// server was asked.
#include <QObject>
#include <QProcess>
#include <QTest>

#include <json/json.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"

using prototest::StorageServer;

namespace {

const char kSession[] = "wizard-session";

// Free loopback port that nothing listens on.
int ClosedPort()
{
    int port = 0;
    const int fd = iotest::ListenLoopback(&port);
    ::close(fd);
    return port;
}

QString Server(int port) { return QString("127.0.0.1:%1").arg(port); }

// The requests of `action` the server got from the `from`-th record on.
std::vector<Json::Value> Asked(const StorageServer& server, const std::string& action, size_t from = 0)
{
    std::vector<Json::Value> out;
    const std::vector<Json::Value> all = server.Requests();
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i]["action"].asString() == action) out.push_back(all[i]);
    }
    return out;
}

}  // namespace

// The probe ended well: status 0, no Qt warning. Its log lines are on
// standard error.
#define PROBE_OK(run) QVERIFY2((run).status == 0, qPrintable(QString("status %1: %2").arg((run).status).arg((run).err)))

class WizardProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void errorTexts();
    void connectionTest_data();
    void connectionTest();
    void logIn_data();
    void logIn();
    void package_data();
    void package();
    void views();
    void conflict();
    void registration_data();
    void registration();
    void unlinkOnClose_data();
    void unlinkOnClose();
    void unhandledKeyEnds();

private:
    // A server of its own for a scenario (JSON text), over TLS.
    std::unique_ptr<StorageServer> server(const std::string& scenario) const
    {
        return std::make_unique<StorageServer>(scenario, certs_->self_cert, certs_->self_key);
    }
    desktest::Run probe(const QStringList& args) const
    {
        desktest::Bundle bundle;
        if (!bundle.ok) return desktest::Run();
        return bundle.run({72, 1}, args);
    }

    const iotest::Certs* certs_ = nullptr;
    std::unique_ptr<StorageServer> accounts_;
};

namespace {

// A certificate's signature as a link pins it: the value `openssl x509
// -text` prints, without blanks; empty when openssl cannot read it.
QString Signature(const std::string& certificate)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-noout", "-text", "-in", QString::fromStdString(certificate)});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return QString();
    const QString text = QString::fromUtf8(openssl.readAllStandardOutput());
    const qsizetype at = text.lastIndexOf("Signature Value:");
    if (at < 0) return QString();
    QString value;
    for (const QChar c : text.mid(at + 16)) {
        if (c.isSpace()) continue;
        if (!c.isDigit() && !(c >= 'a' && c <= 'f') && c != ':') break;
        value += c;
    }
    return value;
}

}  // namespace

void WizardProbeTest::initTestCase()
{
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    accounts_ = server(std::string(R"({"sessions": [")") + kSession + R"("],
        "accounts": {"alice": {"password": "pw", "otp": "123456"}, "bob": {"password": "pw"}}})");
    QVERIFY(accounts_->port() != 0);
}

void WizardProbeTest::errorTexts()
{
    const desktest::Run run = probe({"errtext", "-2", "-12", "-13", "-3", "5"});
    PROBE_OK(run);
    const QString other = "An error occurred (error code: %1). Please contact Vantrel Online Support for help.";
    const QString invalid = "Invalid username/password or insufficient user privilege.";
    QCOMPARE(run.out.split('\n'),
             (QStringList{"Connection failed. Please check your network settings and try again.", invalid, invalid,
                          other.arg("-3"), other.arg("5"), ""}));
}

// The connection test by the server's protocol version, and of a port
// nobody listens on.
void WizardProbeTest::connectionTest_data()
{
    QTest::addColumn<int>("protocol");  // 0: a closed port
    QTest::addColumn<QString>("shown");  // the warning, or empty
    QTest::addColumn<QString>("result");
    QTest::newRow("69") << 69 << "Please upgrade your Loftra Server package." << "result 0";
    QTest::newRow("75") << 75 << "" << "result 1\nprotocol_version=70\nhb_id=db-serial\n";
    QTest::newRow("80") << 80 << "Please upgrade Loftra Backup." << "result 0";
    QTest::newRow("closed port") << 0 << "Connection failed. Please check your network settings and try again."
                                 << "result -1";
}

void WizardProbeTest::connectionTest()
{
    QFETCH(int, protocol);
    QFETCH(QString, shown);
    QFETCH(QString, result);
    std::unique_ptr<StorageServer> s;
    int port = ClosedPort();
    if (protocol != 0) {
        s = server(R"({"proto_version": )" + std::to_string(protocol) + "}");
        QVERIFY(s->port() != 0);
        port = s->port();
    }
    const desktest::Run run = probe({"wizop", "testconn", "--server", Server(port)});
    PROBE_OK(run);
    QVERIFY2(run.out.startsWith("shown: Testing connection...\n"), qPrintable(run.out));
    QCOMPARE(run.out.contains("shown: " + shown + "\n"), !shown.isEmpty());
    QVERIFY2(run.out.contains(result), qPrintable(run.out));
}

// The log-in with its questions, over TLS to a self-signed server; the
// account "alice" asks for a one-time code.
void WizardProbeTest::logIn_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("otps");  // of each auth the server got; "-" for none
    QTest::addColumn<QStringList>("shown");
    const QString untrusted = "The SSL certificate of the Hostbay is not trusted. This may mean that it is a "
                              "self-signed certificate, or someone may be trying to intercept your connection.";
    const QString changed = "The SSL certificate has been changed. This may mean that the Hostbay's certificate "
                            "has been changed, or someone may be trying to intercept your connection.";
    const QString code = "Enter 6-digit code";
    QTest::newRow("certificate and code")
        << QStringList{"--user", "alice", "--answer", "cert:proceed", "--answer", "otp:123456"} << "result 0"
        << "session=set\nssl_allow_untrust=1" << QStringList{"-", "123456"} << QStringList{untrusted, code};
    QTest::newRow("no code") << QStringList{"--user", "alice", "--answer", "cert:proceed", "--answer", "otp:"}
                             << "result -37" << "session=empty\nssl_allow_untrust=1" << QStringList{"-"}
                             << QStringList{untrusted, code};
    QTest::newRow("code cancelled")
        << QStringList{"--user", "alice", "--answer", "cert:proceed", "--answer", "cancel"} << "result -37"
        << "session=empty\nssl_allow_untrust=1" << QStringList{"-"} << QStringList{untrusted, code};
    QTest::newRow("wrong code")
        << QStringList{"--user", "alice", "--answer", "cert:proceed", "--answer", "otp:000000"} << "result -39"
        << "session=empty\nssl_allow_untrust=1" << QStringList{"-", "000000"} << QStringList{untrusted, code};
    QTest::newRow("certificate refused") << QStringList{"--user", "bob", "--answer", "cert:cancel"} << "result -24"
                                         << "session=empty\nssl_allow_untrust=0" << QStringList{}
                                         << QStringList{untrusted};
    // A link pinned to another certificate: asked, the new one pinned, in.
    QTest::newRow("certificate changed")
        << QStringList{"--user", "bob", "--signature", "00:11:22", "--answer", "cert:proceed"} << "result 0"
        << "session=set\nssl_allow_untrust=1" << QStringList{"-"} << QStringList{changed};
    QTest::newRow("changed certificate refused")
        << QStringList{"--user", "bob", "--signature", "00:11:22", "--answer", "cert:cancel"} << "result -25"
        << "session=empty\nssl_allow_untrust=1" << QStringList{} << QStringList{changed};
    // The certificate accepted before, as a re-link gives it: nothing asked.
    const QString accepted = Signature(certs_->self_cert);
    QVERIFY(!accepted.isEmpty());
    QTest::newRow("certificate accepted before")
        << QStringList{"--user", "bob", "--stored-signature", accepted} << "result 0"
        << "session=set\nssl_allow_untrust=1" << QStringList{"-"} << QStringList{};
    QTest::newRow("wrong password") << QStringList{"--user", "bob", "--password", "no", "--answer", "cert:proceed"}
                                    << "result -13" << "session=empty\nssl_allow_untrust=1" << QStringList{"-"}
                                    << QStringList{untrusted};
}

void WizardProbeTest::logIn()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QFETCH(QString, written);
    QFETCH(QStringList, otps);
    QFETCH(QStringList, shown);
    const size_t before = accounts_->Requests().size();
    QStringList command{"wizop", "auth", "--server", Server(accounts_->port()), "--password", "pw"};
    const desktest::Run run = probe(command + args);
    PROBE_OK(run);
    QVERIFY2(run.out.endsWith(result + "\n" + written + "\n"), qPrintable(run.out));
    QStringList questions;
    for (const QString& line : run.out.split('\n')) {
        if (line.startsWith("shown: ") && line != "shown: Testing connection...") questions << line.mid(7);
    }
    QCOMPARE(questions, shown);
    QStringList got;
    for (const Json::Value& r : Asked(*accounts_, "auth", before)) {
        const Json::Value& request = r["request"];
        got << (request.isMember("otp") ? QString::fromStdString(request["otp"].asString()) : QString("-"));
        QVERIFY(r["tls"].asBool());
    }
    QCOMPARE(got, otps);
    // Neither the password nor a session in the log.
    QVERIFY(!run.err.contains("pw\"") && !run.err.contains("=pw") && !run.err.contains("session-"));
}

// The package query: too old a build is refused with the server upgrade
// text; always plain, even for a TLS connection.
void WizardProbeTest::package_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("expected");
    QTest::newRow("4100") << 4100 << "shown: Please upgrade your Loftra Server package.\nresult 0\nbuild=4100\n";
    QTest::newRow("4150") << 4150 << "result 1\nbuild=4150\nalias=test-server\n";
}

void WizardProbeTest::package()
{
    QFETCH(int, build);
    QFETCH(QString, expected);
    const auto s = server(R"({"server_build": )" + std::to_string(build) + "}");
    QVERIFY(s->port() != 0);
    const desktest::Run run = probe({"wizop", "pkg", "--server", Server(s->port()), "--ssl", "1"});
    PROBE_OK(run);
    QVERIFY2(run.out.startsWith("shown: Testing connection...\n"), qPrintable(run.out));
    QVERIFY2(run.out.contains(expected), qPrintable(run.out));
    const std::vector<Json::Value> asked = Asked(*s, "query_server_info");
    QCOMPARE(asked.size(), size_t(1));
    QVERIFY(!asked[0]["tls"].asBool());
    QVERIFY(Asked(*s, "encrypt_channel").empty());
}

// A share without privilege is never offered.
void WizardProbeTest::views()
{
    const auto s = server(R"({"accounts": {"bob": {"password": "pw"}}, "user_info": {"uid": 1, "gid": 1,
        "is_admin_group": 0, "view_list": [
          {"view_id": 1, "node_id": 11, "name": "home", "privilege": "read-write"},
          {"view_id": 2, "node_id": 12, "name": "secret", "privilege": "none"},
          {"view_id": 3, "node_id": 13, "name": "docs", "privilege": "read-only"}]}})");
    QVERIFY(s->port() != 0);
    const desktest::Run run =
        probe({"wizop", "views", "--server", Server(s->port()), "--ssl", "0", "--user", "bob", "--password", "pw"});
    PROBE_OK(run);
    QCOMPARE(run.out, QString("shown: Checking username and password........\nresult 0\nviews=home,docs\n"));
}

// The destination /Backup/pc against the server's backup tasks, one reply
// each: below it in other letter case, above it, beside it; then a failing
// query.
void WizardProbeTest::conflict()
{
    const auto s = server(std::string(R"({"sessions": [")") + kSession + R"("], "actions": {"query_backup_task": [
        {"reply": {"task_list": [{"relative_path": "/backup/PC/old"}]}},
        {"reply": {"task_list": [{"relative_path": "/Other"}, {"relative_path": "/Backup"}]}},
        {"reply": {"task_list": [{"relative_path": "/Backup/pc2"}]}},
        {"error": {"code": 12289, "reason": "no such view"}}]}})");
    QVERIFY(s->port() != 0);
    QStringList results;
    for (int i = 0; i < 4; ++i) {
        const desktest::Run run = probe({"wizop", "conflict", "--server", Server(s->port()), "--ssl", "0",
                                         "--session", kSession, "--view", "7", "--path", "/Backup/pc"});
        PROBE_OK(run);
        QVERIFY2(run.out.startsWith("shown: Testing connection...\n"), qPrintable(run.out));
        results << run.out.split('\n').value(1);
    }
    QCOMPARE(results, (QStringList{"result 1", "result 1", "result 0", "result -1"}));
    for (const Json::Value& r : Asked(*s, "query_backup_task"))
        QCOMPARE(r["request"]["view_id"].asUInt64(), Json::UInt64(7));
}

// The read-only question, then one registration of the one path, read-only
// or not; declining still registers.
void WizardProbeTest::registration_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("no need") << "readonly:no" << false;
    QTest::newRow("read-only") << "readonly:yes" << true;
}

void WizardProbeTest::registration()
{
    QFETCH(QString, answer);
    QFETCH(bool, readOnly);
    const size_t before = accounts_->Requests().size();
    const desktest::Run run =
        probe({"wizop", "register", "--server", Server(accounts_->port()), "--ssl", "0", "--session", kSession,
               "--view", "7", "--path", "/Backup/pc", "--answer", answer});
    PROBE_OK(run);
    QCOMPARE(run.out, QString("shown: Do you wish to set the target as read-only, so other computers cannot modify "
                              "it?\nshown: Testing connection...\nresult 1\n"));
    const std::vector<Json::Value> asked = Asked(*accounts_, "register_session", before);
    QCOMPARE(asked.size(), size_t(1));
    const Json::Value& request = asked[0]["request"];
    QCOMPARE(request["mark_readonly"].asInt(), readOnly ? 1 : 0);
    QCOMPARE(request["session_list"].size(), 1u);
    QCOMPARE(request["session_list"][0]["relative_path"].asString(), std::string("/Backup/pc"));
    QCOMPARE(request["session_list"][0]["view_id"].asUInt64(), Json::UInt64(7));
}

// Closing the wizard unlinks a half-made link (a session), once; without a
// log-in nothing is asked.
void WizardProbeTest::unlinkOnClose_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("unlinks");
    QTest::newRow("folders page, session") << QStringList{"--session", kSession, "--page", "2", "--close"}
                                           << "page 2\nshown: Unlinking...\nclosed\n" << 1;
    QTest::newRow("welcome page, no session") << QStringList{"--page", "0", "--close"} << "page 0\nclosed\n" << 0;
    QTest::newRow("escape, session") << QStringList{"--session", kSession, "--page", "1", "--key", "Escape"}
                                     << "page 1\nshown: Unlinking...\nclosed\n" << 1;
}

void WizardProbeTest::unlinkOnClose()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(int, unlinks);
    const size_t before = accounts_->Requests().size();
    const desktest::Run run = probe(QStringList{"wizard", "--server", Server(accounts_->port()), "--ssl", "0"} + args);
    PROBE_OK(run);
    QCOMPARE(run.out, out);
    const std::vector<Json::Value> asked = Asked(*accounts_, "unlink_connection", before);
    QCOMPARE(static_cast<int>(asked.size()), unlinks);
    if (unlinks > 0) QCOMPARE(asked[0]["request"]["session"].asString(), std::string(kSession));
    QCOMPARE(accounts_->Requests().size() - before, static_cast<size_t>(unlinks));
}

// A key no page takes ends at the wizard: the window goes on to the next
// step at once (a key handed round and round would keep it busy forever).
void WizardProbeTest::unhandledKeyEnds()
{
    const desktest::Run run = probe({"wizard", "--page", "1", "--key", "F5", "--key", "Escape"});
    PROBE_OK(run);
    QCOMPARE(run.out, QString("page 1\npage 1\nclosed\n"));
}

QTEST_MAIN(WizardProbeTest)
#include "wizard_probe_qtest.moc"
