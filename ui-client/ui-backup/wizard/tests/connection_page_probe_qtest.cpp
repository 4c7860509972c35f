// Next on the wizard's connection page, pressed by the probe against the
// test storage server over TLS (a self-signed certificate, which each
// log-in asks about): what the page showed, what the wizard holds after it,
// and what each server was asked. The suite runs in a host-name namespace
// of its own, so that the computer's name is a known one.
#include <QObject>
#include <QTest>

#include <json/json.h>
#include <sched.h>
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

const char kUntrusted[] =
    "The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or "
    "someone may be trying to intercept your connection.";
const char kBadConnection[] =
    "The connection information is incorrect. Please check your IP address, username and password. If you are "
    "connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.";
const char kRelayOffer[] =
    "Do you wish to switch to Linkwell? Even when on the go, your data to be protected as long as you're online.";
const char kUpgradeServer[] = "Please upgrade your Loftra Server package.";
const char kUpgradeClient[] = "Please upgrade Loftra Backup.";
const char kNoShare[] = "No shared folder available for backup.";

// The account's shares: two usable, then an encrypted one that is not
// mounted, a read-only one and one without privilege.
const char kAllViews[] = R"([
    {"view_id": 7, "node_id": 17, "name": "home", "privilege": "read-write"},
    {"view_id": 3, "node_id": 13, "name": "photo", "privilege": "read-write"},
    {"view_id": 5, "node_id": 15, "name": "enc", "privilege": "read-write", "is_encryption": true,
     "is_mounted": false},
    {"view_id": 9, "node_id": 19, "name": "ro", "privilege": "read-only"},
    {"view_id": 11, "node_id": 21, "name": "x", "privilege": "none"}])";
const char kUnusableViews[] = R"([
    {"view_id": 9, "node_id": 19, "name": "ro", "privilege": "read-only"},
    {"view_id": 11, "node_id": 21, "name": "x", "privilege": "none"}])";

struct ServerSpec {
    std::string databaseId = "db-serial";
    int build = 4350;
    std::string alias;  // the relay alias the package query reports
    std::string views = kAllViews;
    std::string authError;  // the auth action's error member, when it fails
    std::string password = "pw";
};

std::string Scenario(const ServerSpec& s)
{
    std::string json = R"({"database_id": ")" + s.databaseId + R"(", "accounts": {"ann": {"password": ")" +
                       s.password + R"("}}, "server_info": {"database_serial": ")" + s.databaseId +
                       R"(", "server_id": "server-id", "package_version": {"major": 6, "minor": 2, "build": )" +
                       std::to_string(s.build) + R"(}, "server_alias": ")" + s.alias +
                       R"("}, "user_info": {"uid": 1, "gid": 1, "is_admin_group": 0, "view_list": )" + s.views +
                       "}";
    if (!s.authError.empty()) json += R"(, "actions": {"auth": {"error": )" + s.authError + "}}";
    return json + "}";
}

QString Address(const StorageServer& server) { return QString("127.0.0.1:%1").arg(server.port()); }

// What the server was asked, in order: the action, "test" for the connection
// test (command 11); the switch to TLS aside.
QStringList Asked(const StorageServer& server)
{
    QStringList out;
    for (const Json::Value& r : server.Requests()) {
        const std::string action = r["action"].asString();
        if (action == "encrypt_channel") continue;
        out << (action.empty() && r["command"].asInt() == 11 ? QString("test") : QString::fromStdString(action));
    }
    return out;
}

QStringList Shown(const QString& out)
{
    QStringList shown;
    for (const QString& line : out.split('\n')) {
        // The busy notices of the requests are not what the page says.
        if (line.startsWith("shown: ") && !line.endsWith("...") && !line.endsWith("......"))
            shown << line.mid(7);
    }
    return shown;
}

// The last line that is not an upgrade note: the wizard after Next.
QString Outcome(const QString& out)
{
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && !lines.last().startsWith("next=")) lines.removeLast();
    return lines.value(lines.size() - 1);
}

}  // namespace

#define PROBE_OK(run) QVERIFY2((run).status == 0, qPrintable(QString("status %1: %2").arg((run).status).arg((run).err)))

class ConnectionPageProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void linkOutcomes_data();
    void linkOutcomes();
    void relayAlias_data();
    void relayAlias();
    void formChecks_data();
    void formChecks();
    void proxyPasswordNeverLogged_data();
    void proxyPasswordNeverLogged();

private:
    std::unique_ptr<StorageServer> server(const ServerSpec& spec) const
    {
        auto s = std::make_unique<StorageServer>(Scenario(spec), certs_->self_cert, certs_->self_key);
        return s->port() != 0 ? std::move(s) : nullptr;
    }
    desktest::Run probe(const QStringList& args) const
    {
        desktest::Bundle bundle;
        if (!bundle.ok) return desktest::Run();
        return bundle.run({72, 1}, QStringList{"connect"} + args);
    }

    const iotest::Certs* certs_ = nullptr;
};

void ConnectionPageProbeTest::initTestCase()
{
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    // The computer's name is the host name: this process and the probes it
    // starts get one of their own.
    if (::unshare(CLONE_NEWUTS) != 0) QSKIP("no host-name namespace for this user (unshare -u)");
}

void ConnectionPageProbeTest::init()
{
    desktest::FailOnAnyWarning();
    QCOMPARE(::sethostname("MyMac", 5), 0);
}

// The whole check against one server, by what the server answers.
void ConnectionPageProbeTest::linkOutcomes_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("views");
    QTest::addColumn<QString>("authError");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("upgrade");
    QTest::addColumn<QStringList>("asked");
    const QString linked = "next=1 views=home,photo server_name=%1 computer=MyMac linked=1 session=set";
    const QString refused = "next=0 views= server_name= computer= linked=0 session=empty";
    const QStringList full{"test", "query_server_info", "auth", "query_user_info"};
    QTest::newRow("all views") << 4350 << kAllViews << "" << QStringList{kUntrusted} << linked << "" << full;
    QTest::newRow("build 3999") << 3999 << kAllViews << "" << QStringList{kUpgradeServer} << refused << ""
                                << QStringList{"test", "query_server_info"};
    QTest::newRow("build 4100") << 4100 << kAllViews << "" << QStringList{kUpgradeServer} << refused << ""
                                << QStringList{"test", "query_server_info"};
    QTest::newRow("build 4150") << 4150 << kAllViews << "" << QStringList{kUntrusted} << linked << "" << full;
    // The log-in was handed to the wizard, then taken back off the server.
    QTest::newRow("only read-only and no privilege")
        << 4350 << kUnusableViews << "" << QStringList{kUntrusted, kNoShare}
        << "next=0 views= server_name=%1 computer=MyMac linked=0 session=empty" << ""
        << (full + QStringList{"unlink_connection"});
    // A code of the incompatible class (0x5000): the client is too old.
    QTest::newRow("client too old") << 4350 << kAllViews << R"({"code": 20480, "reason": "too old"})"
                                    << QStringList{kUntrusted, kUpgradeClient} << refused << "4350"
                                    << QStringList{"test", "query_server_info", "auth"};
}

void ConnectionPageProbeTest::linkOutcomes()
{
    QFETCH(int, build);
    QFETCH(QString, views);
    QFETCH(QString, authError);
    QFETCH(QStringList, shown);
    QFETCH(QString, outcome);
    QFETCH(QString, upgrade);
    QFETCH(QStringList, asked);
    ServerSpec spec;
    spec.build = build;
    spec.views = views.toStdString();
    spec.authError = authError.toStdString();
    const auto s = server(spec);
    QVERIFY(s != nullptr);
    const desktest::Run run =
        probe({"--server", Address(*s), "--user", "ann", "--password", "pw", "--answer", "cert:proceed"});
    // A refusal before the log-in leaves the certificate answer unused.
    if (!shown.contains(kUntrusted)) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("answers left over: cert:proceed"), qPrintable(run.err));
    } else {
        PROBE_OK(run);
    }
    QCOMPARE(Shown(run.out), shown);
    QCOMPARE(Outcome(run.out), outcome.contains("%1") ? outcome.arg(Address(*s)) : outcome);
    QCOMPARE(run.out.contains("upgrade=" + upgrade + "\n"), !upgrade.isEmpty());
    QCOMPARE(Asked(*s), asked);
    // The unlink names the session the log-in made.
    for (const Json::Value& r : s->Requests()) {
        if (r["action"].asString() == "unlink_connection")
            QVERIFY(QString::fromStdString(r["request"]["session"].asString()).startsWith("session-"));
    }
}

// The relay alias names a second server: its route is taken only when it
// is the same server (the same database id) and the user accepts.
void ConnectionPageProbeTest::relayAlias_data()
{
    QTest::addColumn<bool>("sameId");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("toAlias");  // server_name: the alias, or the typed text
    QTest::addColumn<QStringList>("askedTyped");
    QTest::addColumn<QStringList>("askedAlias");
    QTest::newRow("same server, ok") << true << "relay:ok" << true << QStringList{"test", "query_server_info"}
                                     << QStringList{"test", "auth", "query_user_info"};
    QTest::newRow("same server, not now")
        << true << "relay:notnow" << false << QStringList{"test", "query_server_info", "auth", "query_user_info"}
        << QStringList{};
    // An alias (from an unauthenticated answer) that leads elsewhere gets
    // neither the account nor the password.
    QTest::newRow("another server, ok") << false << "relay:ok" << false << QStringList{"test", "query_server_info"}
                                        << QStringList{"test"};
}

void ConnectionPageProbeTest::relayAlias()
{
    QFETCH(bool, sameId);
    QFETCH(QString, answer);
    QFETCH(bool, toAlias);
    QFETCH(QStringList, askedTyped);
    QFETCH(QStringList, askedAlias);
    ServerSpec aliasSpec;
    if (!sameId) aliasSpec.databaseId = "another-db";
    const auto aliased = server(aliasSpec);
    QVERIFY(aliased != nullptr);
    ServerSpec typedSpec;
    typedSpec.alias = Address(*aliased).toStdString();
    const auto typed = server(typedSpec);
    QVERIFY(typed != nullptr);
    QStringList args{"--server", Address(*typed), "--user", "ann", "--password", "pw", "--answer", answer};
    const bool logsIn = sameId || answer != "relay:ok";
    if (logsIn) args << "--answer" << "cert:proceed";
    const desktest::Run run = probe(args);
    PROBE_OK(run);
    QStringList shown{kRelayOffer};
    shown << (logsIn ? kUntrusted : kBadConnection);
    QCOMPARE(Shown(run.out), shown);
    const QString name = toAlias ? Address(*aliased) : Address(*typed);
    QCOMPARE(Outcome(run.out), logsIn ? "next=1 views=home,photo server_name=" + name +
                                            " computer=MyMac linked=1 session=set"
                                      : QString("next=0 views= server_name= computer= linked=0 session=empty"));
    QCOMPARE(Asked(*typed), askedTyped);
    QCOMPARE(Asked(*aliased), askedAlias);
}

// What the form holds: a host name, a user name, an empty password.
void ConnectionPageProbeTest::formChecks_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("refusal");  // the empty field's name, when refused
    // An empty password goes to the server as typed (this account has one).
    QTest::newRow("empty password") << "MyMac" << "ann" << "" << true << "";
    QTest::newRow("empty user") << "MyMac" << "" << "pw" << false << "Please fill in \"Username\".";
    QTest::newRow("no host name") << "" << "ann" << "pw" << false << "Please fill in \"Computer name\".";
}

void ConnectionPageProbeTest::formChecks()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, linked);
    QFETCH(QString, refusal);
    const QByteArray name = host.toUtf8();
    QCOMPARE(::sethostname(name.constData(), static_cast<size_t>(name.size())), 0);
    ServerSpec spec;
    spec.password = password.toStdString();
    const auto s = server(spec);
    QVERIFY(s != nullptr);
    QStringList args{"--server", Address(*s), "--user", user, "--password", password};
    if (linked) args << "--answer" << "cert:proceed";
    const desktest::Run run = probe(args);
    PROBE_OK(run);
    if (!linked) {
        QCOMPARE(Shown(run.out), QStringList{refusal});
        QCOMPARE(Asked(*s), QStringList{});
        return;
    }
    QCOMPARE(Outcome(run.out), "next=1 views=home,photo server_name=" + Address(*s) + " computer=" + host +
                                   " linked=1 session=set");
    int auths = 0;
    for (const Json::Value& r : s->Requests()) {
        if (r["action"].asString() != "auth") continue;
        ++auths;
        QVERIFY(r["request"].isMember("password"));
        QCOMPARE(r["request"]["password"].asString(), password.toStdString());
    }
    QCOMPARE(auths, 1);
}

// The proxy password is in the setting the page reads and logs, but the
// log says only whether there is one.
void ConnectionPageProbeTest::proxyPasswordNeverLogged_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("logged");
    QTest::newRow("set") << "Secr3t" << "user='pat:***'";
    QTest::newRow("empty") << "" << "user='pat:'";
}

void ConnectionPageProbeTest::proxyPasswordNeverLogged()
{
    QFETCH(QString, password);
    QFETCH(QString, logged);
    const auto s = server(ServerSpec());
    QVERIFY(s != nullptr);
    const desktest::Run run = probe({"--server", Address(*s), "--user", "ann", "--password", "pw", "--proxy-user",
                                     "pat", "--proxy-password", password, "--answer", "cert:proceed"});
    PROBE_OK(run);
    QVERIFY2(run.err.contains(logged), qPrintable(run.err));
    QCOMPARE(run.err.count("Secr3t"), 0);
    QCOMPARE(run.out.count("Secr3t"), 0);
    QCOMPARE(QString::fromStdString(s->LogText()).count("Secr3t"), 0);
    // Nor the account's password or its session.
    QVERIFY(!run.err.contains("=pw") && !run.err.contains("'pw'") && !run.err.contains("session-"));
}

QTEST_MAIN(ConnectionPageProbeTest)
#include "connection_page_probe_qtest.moc"
