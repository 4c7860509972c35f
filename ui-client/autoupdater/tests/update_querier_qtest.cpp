// The update query against a real nginx (the update server's stand-in), a
// real tinyproxy, and TLS with a test CA: what reaches the server, how each
// answer and failure is classified, and redirects counted by our own code.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "Logger.h"
#include "desk_test.h"
#include "update-querier.h"
#include "update_peers.h"

using updatepeers::Outcome;

// Sends queries with UpdateQuerier to peers on loopback and checks the outcome's code, message and
// JSON, or what the peers wrote to their logs. initTestCase() makes the certificates and starts
// the peers once, and the tests share them from then on. Tests that read a log therefore pick out
// their own requests. Each test function call builds its own querier, because the redirect count
// lives as long as the querier does.
class UpdateQuerierTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() before each data row, not just once per test function, so the check is
    // set up again for every row.
    void init() { desktest::FailOnAnyWarning(); }

    // Qt Test pairs the slots by name: requestUri_data() fills the table, then requestUri() runs
    // once per row.
    void requestUri_data();
    void requestUri();
    void answers_data();
    void answers();
    void redirectsCountOverTheQueriersLife();
    void failures_data();
    void failures();
    void throughProxy();
    void https_data();
    void https();

private:
    // Declared first, so destroyed last: the destructors of nginx_ and proxy_ stop their processes
    // before the folder holding their configuration and logs is removed.
    QTemporaryDir dir_;
    updatepeers::TestCa ca_;
    updatepeers::Nginx nginx_;
    updatepeers::Tinyproxy proxy_;
    updatepeers::SilentServer silent_;
};

void UpdateQuerierTest::initTestCase() {
    Logger::Destroy();
    QVERIFY(dir_.isValid());
    // Has to come before nginx_.start(), whose TLS block names the certificate and key files
    // written here.
    QVERIFY(ca_.make(dir_.path()));
    // Both the plain and the TLS server block get these locations. @HTTP_PORT@ becomes the plain
    // port in both, so /downgrade asked over TLS points to http.
    QString locations =
        "    location = /upd { return 200 '{}'; }\n"
        "    location = /offer { return 200 '{\"updater\":{\"name\":\"u\",\"url\":\"https://h/u\"}}'; }\n"
        "    location = /array { return 200 '[]'; }\n"
        "    location = /null { return 200 'null'; }\n"
        "    location = /page { default_type text/html; return 200 '<html><body>Update</body></html>'; }\n"
        "    location = /missing { return 404; }\n"
        "    location = /withquery { return 302 /upd?channel=beta; }\n"
        "    location = /tofile { return 302 file:///etc/hostname; }\n"
        "    location = /r0 { return 200 '{}'; }\n"
        "    location = /slow.json { limit_rate 2k; }\n"
        "    location = /downgrade { return 302 http://127.0.0.1:@HTTP_PORT@/upd; }\n";
    // /rN takes exactly N redirects to reach the answer at /r0: /r3 goes to /r2, /r1 and /r0,
    // which is three.
    for (int i = 1; i <= 40; ++i) {
        locations += QString("    location = /r%1 { return 302 /r%2; }\n").arg(i).arg(i - 1);
    }
    QVERIFY(nginx_.start(dir_.path() + "/nginx", locations, &ca_));
    // 8 KiB of JSON at 2 KiB/s: data every second for about four seconds.
    QFile slow(nginx_.www() + "/slow.json");
    // Possible only now, because nginx_.start() creates the www folder. The body is valid JSON, so
    // a failure on it comes from the time limit and not from parsing.
    QVERIFY(slow.open(QIODevice::WriteOnly));
    slow.write("{\"pad\":\"" + QByteArray(8 * 1024, 'x') + "\"}");
    slow.close();
    // Unlike Nginx::start(), Tinyproxy::start() does not create its folder.
    QVERIFY(QDir().mkpath(dir_.path() + "/proxy"));
    QVERIFY(proxy_.start(dir_.path() + "/proxy"));
    QVERIFY(silent_.start());
}

void UpdateQuerierTest::requestUri_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("identify");
    QTest::addColumn<QList<unsigned int>>("servers");
    // Each entry is a whole log line, "URI|Range header|status"; the "-" in the middle means that
    // no Range header was sent.
    QTest::addColumn<QStringList>("expected");  // request URIs in the server's log

    const QString items = "identify=I&type=updater&client=4374&server=4200,0,4300&os=linux&arch=x86_64"
                          "&osversion=12&installer=portable";
    QTest::newRow("eight items") << "/upd" << "I" << QList<unsigned int>{4200, 0, 4300}
                                 << QStringList{"/upd?" + items + "|-|200"};
    // A query in the configured URL replaces the items altogether: the identify and server values
    // set on the querier do not appear.
    QTest::newRow("configured query sent unchanged")
        << "/upd?channel=beta&x=1" << "I" << QList<unsigned int>{4200} << QStringList{"/upd?channel=beta&x=1|-|200"};
    // An empty list keeps the "server=" item with nothing after it; the item is not dropped.
    QTest::newRow("no linked servers")
        << "/upd" << "I" << QList<unsigned int>{}
        << QStringList{"/upd?identify=I&type=updater&client=4374&server=&os=linux&arch=x86_64&osversion=12"
                       "&installer=portable|-|200"};
    // A value cannot add, end or change an item.
    QTest::newRow("delimiters in a value")
        << "/upd" << "a&b=c+d e#f" << QList<unsigned int>{12, 345}
        << QStringList{"/upd?identify=a%26b%3Dc%2Bd%20e%23f&type=updater&client=4374&server=12,345&os=linux"
                       "&arch=x86_64&osversion=12&installer=portable|-|200"};
    // nginx redirects to a bare /r0, so the items in the second line can only have been added by
    // the querier.
    QTest::newRow("redirect target without a query gets the items")
        << "/r1" << "I" << QList<unsigned int>{4200, 0, 4300}
        << QStringList{"/r1?" + items + "|-|302", "/r0?" + items + "|-|200"};
    QTest::newRow("redirect target with a query is asked unchanged")
        << "/withquery" << "I" << QList<unsigned int>{4200, 0, 4300}
        << QStringList{"/withquery?" + items + "|-|302", "/upd?channel=beta|-|200"};
}

void UpdateQuerierTest::requestUri() {
    QFETCH(QString, path);
    QFETCH(QString, identify);
    QFETCH(QList<unsigned int>, servers);
    QFETCH(QStringList, expected);

    // The log grows over the whole run, so only lines past this count belong to the current row.
    const int before = nginx_.log().size();
    UpdateQuerier querier;
    querier.setServerHost(nginx_.url(path));
    querier.setIdentify(identify);
    querier.setClientVersion(4374);
    querier.setServerVersions(servers);
    querier.setOsType("linux");
    querier.setArch("x86_64");
    querier.setOSVersion("12");
    querier.setInstallerType("portable");
    const Outcome out = updatepeers::RunQuery(querier);
    QCOMPARE(out.code, 0);
    // nginx may write its log line after the client already has the answer, so the comparison is
    // retried for a while. Comparing whole lists also checks the order of the requests.
    QTRY_COMPARE(nginx_.log().mid(before), expected);
}

void UpdateQuerierTest::answers_data() {
    QTest::addColumn<QString>("path");
    // 0 means finished() was emitted; other values are UpdateQuerierError codes. RunQuery() leaves
    // -1 if neither signal came in time, which matches no row.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("empty object") << "/upd" << 0 << QString() << QStringList{};
    QTest::newRow("offer") << "/offer" << 0 << QString() << QStringList{"updater"};
    QTest::newRow("array") << "/array" << 4 << "Response is not in Json format." << QStringList{};
    // null and [] are valid JSON, but only an object is accepted, so they end like the HTML page.
    QTest::newRow("null") << "/null" << 4 << "Response is not in Json format." << QStringList{};
    QTest::newRow("html page") << "/page" << 4 << "Response is not in Json format." << QStringList{};
    QTest::newRow("404") << "/missing" << 3 << "Request failed since http error." << QStringList{};
    QTest::newRow("33 redirects") << "/r33" << 0 << QString() << QStringList{};
    // The limit is 33. Starting at /r34, the 33rd redirect leads to /r1, whose own redirect to /r0
    // would be the 34th and is refused.
    QTest::newRow("34 redirects") << "/r34" << 4 << "Max redirection hit." << QStringList{};
    QTest::newRow("redirect to a local file") << "/tofile" << 5 << "Request failed since unknown error."
                                              << QStringList{};
}

void UpdateQuerierTest::answers() {
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, members);

    UpdateQuerier querier;
    querier.setServerHost(nginx_.url(path));
    const Outcome out = updatepeers::RunQuery(querier);
    QCOMPARE(out.code, code);
    QCOMPARE(out.message, message);
    // An error leaves the response empty, so failing rows expect no members, as does the empty
    // object.
    QCOMPARE(out.response.keys(), members);
}

// The count is never reset: a querier that followed 20 redirects follows only
// 13 more, whatever it asks next.
void UpdateQuerierTest::redirectsCountOverTheQueriersLife() {
    UpdateQuerier querier;
    querier.setServerHost(nginx_.url("/r20"));
    QCOMPARE(updatepeers::RunQuery(querier).code, 0);
    // RunQuery() disconnects its handlers before it returns, so the same querier can be run again.
    querier.setServerHost(nginx_.url("/r13"));
    QCOMPARE(updatepeers::RunQuery(querier).code, 0);
    // 20 + 13 = 33 redirects are used up, so even this single one is refused, though a new querier
    // follows it in requestUri().
    querier.setServerHost(nginx_.url("/r1"));
    const Outcome out = updatepeers::RunQuery(querier);
    QCOMPARE(out.code, 4);
    QCOMPARE(out.message, QStringLiteral("Max redirection hit."));
}

void UpdateQuerierTest::failures_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxy");  // "none", "unset" (never set), "tinyproxy" or "closed"
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("code");

    // FreePort() closes its probe before returning, so connecting to this port is refused.
    const QString closed_url = "http://127.0.0.1:" + QString::number(updatepeers::FreePort()) + "/upd";
    QTest::newRow("closed port, no proxy") << closed_url << "none" << 60000 << 1;
    // No proxy was given: a refusal is the server's, not a proxy's.
    QTest::newRow("closed port, proxy never set") << closed_url << "unset" << 60000 << 1;
    // nginx itself is up here, so the failure can only be the proxy's: code 2 instead of 1.
    QTest::newRow("proxy's port closed") << nginx_.url("/upd") << "closed" << 60000 << 2;
    QTest::newRow("silent server, no proxy") << silent_.url("/upd") << "none" << 300 << 1;
    // Same server and limit as the row above; only the proxy differs, and it turns code 1 into 2.
    QTest::newRow("silent server through a proxy") << silent_.url("/upd") << "tinyproxy" << 300 << 2;
    // The limit counts from sending: data that keeps coming does not extend it.
    QTest::newRow("trickling server") << nginx_.url("/slow.json") << "none" << 1500 << 1;
    QTest::newRow("URL without a scheme") << "update.invalid/upd" << "none" << 60000 << 5;
    QTest::newRow("empty URL") << "" << "none" << 60000 << 5;
}

void UpdateQuerierTest::failures() {
    QFETCH(QString, url);
    QFETCH(QString, proxy);
    QFETCH(int, timeout);
    QFETCH(int, code);

    UpdateQuerier querier;
    querier.setServerHost(url);
    querier.setTimeout(timeout);
    // "unset" matches none of these branches, so setProxy() is never called for it.
    if (proxy == "none") querier.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    if (proxy == "tinyproxy") querier.setProxy(proxy_.proxy());
    if (proxy == "closed") {
        querier.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", updatepeers::FreePort()));
    }
    // RunQuery() gives up by itself after 60000 ms, so staying under 30000 ms shows that the
    // querier ended the request.
    QElapsedTimer clock;
    clock.start();
    const Outcome out = updatepeers::RunQuery(querier);
    QCOMPARE(out.code, code);
    // A time limit ends the request, not the wait of the test.
    QVERIFY(clock.elapsed() < 30000);
}

void UpdateQuerierTest::throughProxy() {
    UpdateQuerier querier;
    querier.setServerHost(nginx_.url("/upd"));
    querier.setIdentify("viaproxy");
    querier.setProxy(proxy_.proxy());
    QCOMPARE(updatepeers::RunQuery(querier).code, 0);
    // A client asks an HTTP proxy for the absolute URL, hence the host and port after GET. No
    // other test uses the value "viaproxy", so the line must come from this query.
    QTRY_VERIFY(proxy_.log().contains("GET " + nginx_.url("/upd?identify=viaproxy&type=updater")));
}

void UpdateQuerierTest::https_data() {
    QTest::addColumn<QString>("path");
    // /downgrade needs the trusted CA: without it the handshake would fail with the same code 5
    // before any redirect was seen.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("code");
    QTest::newRow("test CA trusted") << "/upd" << true << 0;
    // An untrusted server is refused, not retried as an unreachable one.
    QTest::newRow("test CA not trusted") << "/upd" << false << 5;
    // Never followed from https down to http.
    QTest::newRow("redirect to http") << "/downgrade" << true << 5;
}

void UpdateQuerierTest::https() {
    QFETCH(QString, path);
    QFETCH(bool, trusted);
    QFETCH(int, code);
    ca_.trust(trusted);
    UpdateQuerier querier;
    // tlsUrl() uses the name localhost, which the server certificate covers.
    querier.setServerHost(nginx_.tlsUrl(path));
    querier.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    const Outcome out = updatepeers::RunQuery(querier);
    // trust() changes the default of the whole process. It is undone before QCOMPARE, which
    // returns from the function on a mismatch and would leave the CA trusted for later tests.
    ca_.trust(false);
    QCOMPARE(out.code, code);
}

// Provides a QCoreApplication, whose event loop the network classes need, without requiring a
// display.
QTEST_GUILESS_MAIN(UpdateQuerierTest)
#include "update_querier_qtest.moc"
