// The preferences window as a user drives it, through the probe over a data
// root of its own: the window's forms and Apply by tab, the proxy page's
// validation and what it stores (read back with the sqlite3 shell), no
// password in any log line, the options page's login item (checked with
// desktop-file-validate), tray and language, and the unlink's sheets.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <json/json.h>

#include <memory>

#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"
#include "test_paths.h"

using prototest::StorageServer;

namespace {

const desktest::Screen kScreen{72, 1};

QString Sqlite(const QString& db, const QString& sql) {
    QProcess p;
    p.start("sqlite3", {"-cmd", ".timeout 10000", db, sql});
    if (!p.waitForFinished(30000)) return "sqlite3 did not end";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The rows of system_table whose key starts with `prefix`, "key=value"
// joined by spaces, in key order.
QString Rows(const desktest::Bundle& b, const QString& prefix) {
    const QString out = Sqlite(b.root() + "/data/db/sys.sqlite",
                               "select key || '=' || value from system_table where key like '" + prefix +
                                   "%' order by key;");
    return out.split('\n', Qt::SkipEmptyParts).join(' ');
}

QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

}  // namespace

class PrefsProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }

    void formsAndApply();
    void proxyPortChecks();
    void proxyAccountStoredPasswordNeverLogged();
    void proxyAutoDetectTakesTheSystemProxy();
    void optionsLoginItemTrayAndLanguage();
    void unlinkSheets();
    void unlinkAsksTheServerOnce_data();
    void unlinkAsksTheServerOnce();

private:
    QTemporaryDir config;
};

void PrefsProbeTest::initTestCase() {
    QVERIFY(config.isValid());
    // The login item goes below this, never into the user's own folder.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

void PrefsProbeTest::formsAndApply() {
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QList<desktest::Run> runs = b.runBatch(kScreen, {
        {"prefs", "status", "--dump"},
        {"prefs", "status", "--tab", "2", "--edit", "--apply", "--tab", "1", "--edit", "--apply"},
        {"prefs", "proxy", "--edit", "--apply"},
        {"prefs", "wizard-proxy"},
        {"prefs", "wizard-rules"},
    });
    QCOMPARE(runs.size(), 5);
    for (const desktest::Run& r : runs) QVERIFY2(r.status == 0, qPrintable(r.err));
    // Apply is on for the backup source and connection pages, off for the
    // options; Unlink and Backup rules follow the page.
    QCOMPARE(Lines(runs[0].out), (QStringList{"tabs=Backup source,Connection,Options", "tab=0 apply=1 unlink=0 rules=1",
                                              "tab=0 apply=1 unlink=0 rules=1", "tab=1 apply=1 unlink=1 rules=0",
                                              "tab=2 apply=0 unlink=0 rules=0"}));
    // Apply on the options page switches it off; on the connection page,
    // refused without a linked server (its address field empty, which the
    // refusal names), it stays.
    QCOMPARE(Lines(runs[1].out),
             (QStringList{"tabs=Backup source,Connection,Options", "tab=0 apply=1 unlink=0 rules=1",
                          "tab=2 apply=0 unlink=0 rules=0", "tab=2 apply=1 unlink=0 rules=0",
                          "tab=2 apply=0 unlink=0 rules=0", "tab=1 apply=1 unlink=1 rules=0",
                          "tab=1 apply=1 unlink=1 rules=0",
                          "shown: Please fill in \"Domain name or Linkwell ID\".",
                          "tab=1 apply=1 unlink=1 rules=0"}));
    QCOMPARE(Lines(runs[2].out), (QStringList{"tabs=Proxy", "tab=0 apply=0 unlink=0 rules=0",
                                              "tab=0 apply=1 unlink=0 rules=0", "tab=0 apply=0 unlink=0 rules=0"}));
    QCOMPARE(Lines(runs[3].out), (QStringList{"tabs=Proxy", "tab=0 apply=0 unlink=0 rules=0"}));
    QCOMPARE(Lines(runs[4].out), (QStringList{"tabs=Backup rules", "tab=0 apply=0 unlink=0 rules=0"}));
}

// Ports outside 1..65535 or not a number are refused with string 58 and
// nothing is stored; an empty address is reported first (string 198 only);
// the bounds are stored, the address without its spaces.
void PrefsProbeTest::proxyPortChecks() {
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QString invalid = "shown: Invalid port number.";
    const QList<QStringList> refused{
        {"proxy", "--manual", "--ip", " 10.0.0.1 ", "--port", "0", "--apply"},
        {"proxy", "--manual", "--ip", " 10.0.0.1 ", "--port", "65536", "--apply"},
        {"proxy", "--manual", "--ip", " 10.0.0.1 ", "--port", "-1", "--apply"},
        {"proxy", "--manual", "--ip", " 10.0.0.1 ", "--port", "8a", "--apply"},
        {"proxy", "--manual", "--ip", "", "--port", "8a", "--apply"},
    };
    const QList<desktest::Run> first = b.runBatch(kScreen, refused);
    QCOMPARE(first.size(), refused.size());
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(first[i].status == 0, qPrintable(first[i].err));
        QCOMPARE(Lines(first[i].out), QStringList{invalid});
    }
    QCOMPARE(Lines(first[4].out), QStringList{"shown: Proxy server IP/port should not be empty."});
    QCOMPARE(Rows(b, "user_use_proxy"), QString());

    for (const QString port : {"1", "65535"}) {
        const desktest::Run r =
            b.run(kScreen, {"proxy", "--manual", "--ip", " 10.0.0.1 ", "--port", port, "--apply"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(Lines(r.out), QStringList{"bus sigProxySettingChange()"});
        QCOMPARE(Rows(b, "user_proxy_ip") + " " + Rows(b, "user_proxy_port") + " " + Rows(b, "user_use"),
                 "user_proxy_ip=10.0.0.1 user_proxy_port=" + port + " user_use_proxy=1 user_use_sys_proxy=0");
    }
}

void PrefsProbeTest::proxyAccountStoredPasswordNeverLogged() {
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QStringList manual{"proxy", "--manual", "--ip", "10.0.0.1", "--port", "3128", "--auth", "--user"};
    const QList<desktest::Run> runs = b.runBatch(kScreen, {
        // Stored and announced once; the second Apply finds no change.
        manual + QStringList{"CORP\\alice", "--pass", "Secr3t", "--apply", "--apply", "--show"},
        // Only the password changes: the change line names no password.
        manual + QStringList{"CORP/alice", "--pass", "N3wSecr3t", "--apply"},
        // Back to no proxy: everything cleared.
        {"proxy", "--none", "--apply", "--show"},
    });
    QCOMPARE(runs.size(), 3);
    for (const desktest::Run& r : runs) QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(runs[0].out), (QStringList{"bus sigProxySettingChange()",
                                              "shown mode=manual ip=10.0.0.1 port=3128 auth=1 user=CORP/alice pass=set"}));
    QCOMPARE(Lines(runs[1].out), QStringList{"bus sigProxySettingChange()"});
    QVERIFY2(runs[1].err.contains("DIRTY : password is not equal, old = ***, new = ***"), qPrintable(runs[1].err));
    QCOMPARE(runs[0].err.count("save: proxy_ip = '10.0.0.1:3128', user='alice:***'"), 2);
    for (const desktest::Run& r : runs) {
        QVERIFY2(!r.err.contains("Secr3t") && !r.out.contains("Secr3t"), qPrintable(r.err));
    }
    QCOMPARE(Lines(runs[2].out), (QStringList{"bus sigProxySettingChange()",
                                              "shown mode=none ip= port= auth=0 user= pass=empty"}));
    QCOMPARE(Rows(b, "user_use_proxy"), "user_use_proxy=0");
    QCOMPARE(Rows(b, "user_proxy_user"), "user_proxy_user=");

    // The account as stored before the switch: a fresh root with the first
    // run only, read by the sqlite3 shell.
    desktest::Bundle c;
    QVERIFY(c.ok);
    const desktest::Run r = c.run(kScreen, manual + QStringList{"CORP\\alice", "--pass", "Secr3t", "--apply"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Rows(c, "user_proxy_user") + " " + Rows(c, "user_proxy_domain"),
             "user_proxy_user=alice user_proxy_domain=CORP");
    const QString pass = Rows(c, "user_proxy_pass");
    QVERIFY(pass.startsWith("user_proxy_pass="));
    QVERIFY(pass.size() > QString("user_proxy_pass=").size());
    QVERIFY2(!pass.contains("Secr3t"), qPrintable(pass));
}

// Auto-detect stores the system's proxy (http_proxy) beside the mode; the
// page shows the mode only, its address fields empty.
void PrefsProbeTest::proxyAutoDetectTakesTheSystemProxy() {
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", "http://10.9.8.7:3130/");
    const desktest::Run r = b.run(kScreen, {"proxy", "--auto", "--apply", "--show"});
    if (saved.isNull()) {
        qunsetenv("http_proxy");
    } else {
        qputenv("http_proxy", saved);
    }
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(r.out), (QStringList{"bus sigProxySettingChange()",
                                        "shown mode=auto ip= port= auth=0 user= pass=empty"}));
    QCOMPARE(Rows(b, "user_proxy_ip") + " " + Rows(b, "user_proxy_port") + " " + Rows(b, "user_use"),
             "user_proxy_ip=10.9.8.7 user_proxy_port=3130 user_use_proxy=1 user_use_sys_proxy=1");
}

void PrefsProbeTest::optionsLoginItemTrayAndLanguage() {
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QString item = config.path() + "/autostart/loftra-backup.desktop";
    QFile::remove(item);
    const QList<desktest::Run> on = b.runBatch(kScreen, {
        {"options", "--startup", "0", "--apply"},
        {"options", "--startup", "1", "--apply"},
        {"options", "--bw", "1", "--apply"},
        {"options", "--bw", "1", "--apply"},
        {"options", "--language", "deu", "--apply"},
    });
    QCOMPARE(on.size(), 5);
    for (const desktest::Run& r : on) QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(on[1].out), QStringList{"stored startup=1 bw=0 language=def"});
    QCOMPARE(Lines(on[2].out), (QStringList{"bus sigUpdateTray()", "stored startup=1 bw=1 language=def"}));
    QCOMPARE(Lines(on[3].out), QStringList{"stored startup=1 bw=1 language=def"});
    QCOMPARE(Lines(on[4].out), (QStringList{"shown: Please restart Loftra Backup to apply the new language settings.",
                                            "stored startup=1 bw=1 language=deu"}));
    QCOMPARE(Rows(b, "language"), "language=deu");

    QProcess validate;
    validate.start("desktop-file-validate", {item});
    QVERIFY(validate.waitForFinished(30000));
    QCOMPARE(validate.exitCode(), 0);
    QFile on_file(item);
    QVERIFY(on_file.open(QIODevice::ReadOnly));
    QVERIFY(on_file.readAll().contains("Hidden=false"));

    // Off: the same file, switched off. A stored language the list does not
    // offer stays as it is and is not called a change.
    QVERIFY(Sqlite(b.root() + "/data/db/sys.sqlite", "update system_table set value='xyz' where key='language';")
                .isEmpty());
    const QList<desktest::Run> off = b.runBatch(kScreen, {
        {"options", "--startup", "0", "--apply"},
    });
    QCOMPARE(off.size(), 1);
    QVERIFY2(off[0].status == 0, qPrintable(off[0].err));
    QCOMPARE(Lines(off[0].out), QStringList{"stored startup=0 bw=1 language=xyz"});
    QCOMPARE(Rows(b, "language"), "language=xyz");
    QFile off_file(item);
    QVERIFY(off_file.open(QIODevice::ReadOnly));
    QVERIFY(off_file.readAll().contains("Hidden=true"));
}

void PrefsProbeTest::unlinkSheets() {
    desktest::Bundle b;
    QVERIFY(b.ok);
    const QString question = "shown: Unlinking will reset all your backup settings. Are you sure you want to continue?";
    const QString failed = "shown: Database error occurs, please try again.";
    const QList<desktest::Run> runs = b.runBatch(kScreen, {
        {"unlink", "--answer", "cancel"},
        {"unlink", "--answer", "ok"},
        {"unlink", "--answer", "ok", "--local", "fail"},
        {"unlink", "--answer", "ok", "--local", "none", "--wait", "300"},
    });
    QCOMPARE(runs.size(), 4);
    for (const desktest::Run& r : runs) QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(runs[0].out), (QStringList{question, "sheets left=0"}));
    QCOMPARE(Lines(runs[1].out), (QStringList{question, "bus sigUnlinkClient()", "shown: Unlinking...", "sheets left=0"}));
    // With no stored connection the server is not asked; the shell is.
    QVERIFY(runs[1].err.contains("Cannot get connection entry when unlink."));
    // The sheet ends on the shell's failure and on its bound, with a warning
    // and a log line each.
    for (int i : {2, 3}) {
        QCOMPARE(Lines(runs[i].out),
                 (QStringList{question, "bus sigUnlinkClient()", "shown: Unlinking...", failed, "sheets left=0"}));
        QVERIFY(runs[i].err.contains("unlink: the local unlink did not finish"));
    }
}

// The stored connection is unlinked at the server once the user confirms,
// before the shell is asked; a cancelled confirmation asks nobody. A link
// whose route a proxy change blanked (no address until the engine reports
// one) is reached by a route found first.
void PrefsProbeTest::unlinkAsksTheServerOnce_data() {
    QTest::addColumn<bool>("routed");
    QTest::newRow("route stored") << true;
    QTest::newRow("route blank") << false;
}

void PrefsProbeTest::unlinkAsksTheServerOnce() {
    QFETCH(bool, routed);
    const iotest::Certs* certs = iotest::TestCerts();
    QVERIFY(certs != nullptr);
    const char session[] = "prefs-session";
    StorageServer server(std::string(R"({"sessions": [")") + session + R"("]})", certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);

    desktest::Bundle b;
    QVERIFY(b.ok);
    const QString db = b.root() + "/data/db/sys.sqlite";
    QProcess init;
    init.start(QString::fromStdString(loftra_test::InBuild(LOFTRA_SYSDB_TOOL_IN_BUILD)), {"--db", db, "init"});
    QVERIFY(init.waitForFinished(30000));
    QCOMPARE(init.exitCode(), 0);
    const QString signature = QString::fromStdString(iotest::OpensslSignatureText(certs->self_cert));
    QCOMPARE(Sqlite(db, QStringLiteral("INSERT INTO connection_table (id, server_name, server_ip, server_port, "
                                       "session, computer_name, use_ssl, ssl_allow_untrust, ssl_signature, "
                                       "package_version, linked) VALUES (1, '127.0.0.1:%1', '%4', %5, '%2', "
                                       "'pc1', 1, 1, '%3', 4350, 1);")
                            .arg(server.port())
                            .arg(QLatin1String(session), signature, routed ? "127.0.0.1" : "")
                            .arg(routed ? server.port() : 0)),
             QString());

    const QList<desktest::Run> runs = b.runBatch(kScreen, {
        {"unlink", "--answer", "cancel"},
        {"unlink", "--answer", "ok"},
    });
    QCOMPARE(runs.size(), 2);
    for (const desktest::Run& r : runs) QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY(!runs[0].out.contains("bus "));
    QVERIFY2(runs[1].out.contains("bus sigUnlinkClient()"), qPrintable(runs[1].out));
    QVERIFY(!runs[1].err.contains("Cannot get connection entry when unlink."));
    int unlinks = 0;
    for (const Json::Value& request : server.Requests()) {
        if (request["action"].asString() != "unlink_connection") continue;
        ++unlinks;
        QCOMPARE(request["request"]["session"].asString(), std::string(session));
    }
    QCOMPARE(unlinks, 1);
    QVERIFY(!runs[1].err.contains(session));
}

QTEST_MAIN(PrefsProbeTest)
#include "prefs_probe_qtest.moc"
