// The update driver's own rules, without a network: the progress dialog's
// bar (a busy bar when the total is unknown or zero), the names a server may
// give a downloaded file, the private folder, the tray picture; and the
// program's reading of its settings and proxy options. The whole run, with
// its peers, is tested as a process in tests/refresh.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <climits>

#include "Logger.h"
#include "auto-update-checker.h"
#include "auto-updater.h"
#include "desk_test.h"
#include "refresh-start.h"
#include "str-table.h"

// Checks the update driver and the start-up helpers by direct calls, with no server involved. The
// table-driven tests come in pairs: the function ending in _data fills the rows, and QTest runs
// its partner once per row, where QFETCH reads the columns by name and type. Tests that need an
// AutoUpdater make a fresh one, so no dialog or option carries over. The settings tests go through
// real INI files, and the password test changes the process environment, which it clears again at
// its end.
class AutoUpdaterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QTest calls init() before each test function and again before each data row, so the check is
    // set up anew every time.
    void init() { desktest::FailOnAnyWarning(); }

    void progressBar_data();
    void progressBar();
    void noDialogUnlessAsked();
    void plainFileNames_data();
    void plainFileNames();
    void privateFolderPerUser();
    void trayPicture_data();
    void trayPicture();
    void serverUrl_data();
    void serverUrl();
    void shippedConfigurationNamesHttps();
    void proxy_data();
    void proxy();
    void proxyPasswordFromTheEnvironmentFirst();
    void numberOptionWarning_data();
    void numberOptionWarning();
};

// Runs once before the first test. RunRefresh fills the string table too before it makes an
// AutoUpdater; here no translator is installed, so the expected texts are the English ones.
void AutoUpdaterTest::initTestCase() {
    Logger::Destroy();
    StrTable::InitStrTable();
}

// Each row replays a series of progress reports and describes the dialog after the last one. A
// total of -1 is Qt's way of saying that the size is unknown.
void AutoUpdaterTest::progressBar_data() {
    QTest::addColumn<QList<qlonglong>>("reports");  // received, total, received, total, ...
    QTest::addColumn<int>("maximum");               // 0: a busy bar
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("a quarter") << QList<qlonglong>{50, 200} << 100 << 25 << "Downloading";
    // The very first report may already stand at 90, as when a partial file is continued; the bar
    // must not assume a start at 0.
    QTest::newRow("resumed at 90 of 100") << QList<qlonglong>{90, 100} << 100 << 90 << "Downloading";
    // The first report gives 10 of 200, or 5 percent; the second reaches the total, which is what
    // turns the label to "Completed".
    QTest::newRow("all of it") << QList<qlonglong>{10, 200, 200, 200} << 100 << 100 << "Completed";
    // The expected value of -1 is a filler in the busy rows: progressBar() skips that comparison
    // when the maximum is 0.
    QTest::newRow("total unknown") << QList<qlonglong>{4096, -1} << 0 << -1 << "Downloading";
    // A zero total must not reach a division, and 0 of 0 must not count as completed.
    QTest::newRow("total zero") << QList<qlonglong>{0, 0} << 0 << -1 << "Downloading";
    // The bar has to leave its busy state once a total arrives: 30 of 60 is 50 percent.
    QTest::newRow("known after unknown") << QList<qlonglong>{10, -1, 30, 60} << 100 << 50 << "Downloading";
    // 3 GiB of 4 GiB is 75 percent. Both numbers exceed a 32-bit int, so handing the raw byte
    // counts to the bar, whose range is int, would fail here.
    QTest::newRow("past 2 GiB") << QList<qlonglong>{3LL << 30, 4LL << 30} << 100 << 75 << "Downloading";
}

void AutoUpdaterTest::progressBar() {
    QFETCH(QList<qlonglong>, reports);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, label);
    AutoUpdater updater;
    updater.setShowDialogOption(true);
    // Takes the flat list two at a time; the bound i + 1 stops before a last number without a
    // partner.
    for (int i = 0; i + 1 < reports.size(); i += 2) updater.downloadProgress(reports[i], reports[i + 1]);
    QProgressDialog* dialog = updater.progressDialog();
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->maximum(), maximum);
    if (maximum != 0) QCOMPARE(dialog->value(), value);
    // Finds the label through the dialog's child widgets, since QProgressDialog has no getter for
    // its label object.
    QCOMPARE(dialog->findChild<QLabel*>()->text(), label);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Loftra Backup"));
}

// The option is off by default. The report has a known total, so nothing but the missing option
// can explain the missing dialog.
void AutoUpdaterTest::noDialogUnlessAsked() {
    AutoUpdater updater;
    updater.downloadProgress(10, 100);
    QVERIFY(updater.progressDialog() == nullptr);
}

void AutoUpdaterTest::plainFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("updater") << "LoftraUpdater-4380.sh" << true;
    // Two dots are refused as the whole name, not as a part of one; a plain search for ".." would
    // wrongly reject this.
    QTest::newRow("dots inside") << "a..b" << true;
    QTest::newRow("hidden") << ".updater" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("up a folder") << "../x" << false;
    QTest::newRow("into a folder") << "a/x" << false;
    QTest::newRow("absolute") << "/tmp/x" << false;
    QTest::newRow("trailing slash") << "x/" << false;
    // The explicit length 3 keeps the NUL in the string. Without it the conversion would stop
    // there and the row would test the acceptable name "x". In a C path call a NUL ends the name
    // early.
    QTest::newRow("nul inside") << QString::fromUtf8("x\0y", 3) << false;
}

void AutoUpdaterTest::plainFileNames() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(AutoUpdater::isPlainFileName(name), plain);
}

// Asks for the names without making the folder: for uid 1000 the file is
// "/var/tmp/lftr-1000/up.sh". This is the usual name, before preparePrivateFolder has had a chance
// to choose another.
void AutoUpdaterTest::privateFolderPerUser() {
    AutoUpdater updater;
    updater.setTempPath(QStringLiteral("/var/tmp"));
    const QString folder = "/var/tmp/lftr-" + QString::number(getuid());
    QCOMPARE(updater.getPrivateFolder(), folder);
    QCOMPARE(updater.getTempFilePath(QStringLiteral("up.sh")), folder + "/up.sh");
}

// All four combinations. The appearance matters just for the black-and-white style, where the
// picture takes the colour opposite to the panel.
void AutoUpdaterTest::trayPicture_data() {
    QTest::addColumn<bool>("blackAndWhite");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("path");
    QTest::newRow("colour on light") << false << false << ":/images/normal/icon_upgrade.png";
    QTest::newRow("colour on dark") << false << true << ":/images/normal/icon_upgrade.png";
    QTest::newRow("black on light") << true << false << ":/images/mac-black/icon_upgrade.png";
    QTest::newRow("white on dark") << true << true << ":/images/mac-white/icon_upgrade.png";
}

void AutoUpdaterTest::trayPicture() {
    QFETCH(bool, blackAndWhite);
    QFETCH(bool, dark);
    QFETCH(QString, path);
    QCOMPARE(AutoUpdater::trayIconPath(blackAndWhite, dark), path);
}

void AutoUpdaterTest::serverUrl_data() {
    QTest::addColumn<QString>("user");  // the user settings' INI text
    QTest::addColumn<QString>("conf");  // the update configuration's
    QTest::addColumn<QString>("url");
    const QString conf = "[server]\nhost=https://update.example\npath=/check\n";
    QTest::newRow("configuration only") << "" << conf << "https://update.example/check";
    // A plain http address passes because UpdateServerUrl merely joins the halves; refusing it is
    // left to the later steps of the run.
    QTest::newRow("user host, configuration path")
        << "[autoupdate]\nserver_host=http://127.0.0.1:8080\n" << conf << "http://127.0.0.1:8080/check";
    QTest::newRow("user path, configuration host")
        << "[autoupdate]\nserver_path=/beta\n" << conf << "https://update.example/beta";
    QTest::newRow("user both") << "[autoupdate]\nserver_host=https://a\nserver_path=/b\n" << conf << "https://a/b";
    // The key exists with an empty value, so the configuration's host is not consulted and the
    // path stands alone.
    QTest::newRow("user empty host counts") << "[autoupdate]\nserver_host=\n" << conf << "/check";
    QTest::newRow("neither") << "" << "" << "";
}

void AutoUpdaterTest::serverUrl() {
    QFETCH(QString, user);
    QFETCH(QString, conf);
    QFETCH(QString, url);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each QFile is closed at the end of its turn, which flushes the text to disk before QSettings
    // reads it below. An empty text leaves an empty file, that is, settings without keys.
    for (const auto& [name, text] : {std::pair{QStringLiteral("user.conf"), user}, {QStringLiteral("update.conf"), conf}}) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    const QSettings user_settings(dir.filePath("user.conf"), QSettings::IniFormat);
    const QSettings update_conf(dir.filePath("update.conf"), QSettings::IniFormat);
    QCOMPARE(refresh::UpdateServerUrl(user_settings, update_conf), url);
}

// The user settings name a file that does not exist and so hold no keys; both halves must then
// come from the bundle. The path is checked too, because a configuration lacking server/path would
// still give a valid host.
void AutoUpdaterTest::shippedConfigurationNamesHttps() {
    // The bundle's own update.conf, as the build staged it.
    const QSettings none(QStringLiteral("/nonexistent/user.conf"), QSettings::IniFormat);
    const QSettings conf(desktest::BundleContents() + "/Resources/conf/update.conf", QSettings::IniFormat);
    const QUrl url(refresh::UpdateServerUrl(none, conf));
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QVERIFY(!url.host().isEmpty());
    QVERIFY(!url.path().isEmpty());
}

void AutoUpdaterTest::proxy_data() {
    QTest::addColumn<bool>("hasServer");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("expectedPort");
    // The port is ignored without a server, so the proxy keeps QNetworkProxy's default port 0.
    QTest::newRow("no server, a port") << false << "3128" << int(QNetworkProxy::NoProxy) << 0;
    QTest::newRow("server, port") << true << "3128" << int(QNetworkProxy::HttpProxy) << 3128;
    QTest::newRow("server, no port") << true << "" << int(QNetworkProxy::HttpProxy) << 0;
    QTest::newRow("server, port not a number") << true << "abc" << int(QNetworkProxy::HttpProxy) << 0;
    // 70000 % 65536 is 4464, the same number as the mask in ProxyFromOptions leaves.
    QTest::newRow("server, port past 65535") << true << "70000" << int(QNetworkProxy::HttpProxy) << 70000 % 65536;
}

void AutoUpdaterTest::proxy() {
    QFETCH(bool, hasServer);
    QFETCH(QString, port);
    QFETCH(int, type);
    QFETCH(int, expectedPort);
    const QNetworkProxy proxy = refresh::ProxyFromOptions(hasServer, "proxy.lan", port, "u", "p");
    QCOMPARE(int(proxy.type()), type);
    QCOMPARE(int(proxy.port()), expectedPort);
    if (hasServer) {
        QCOMPARE(proxy.hostName(), QStringLiteral("proxy.lan"));
        QCOMPARE(proxy.user(), QStringLiteral("u"));
        QCOMPARE(proxy.password(), QStringLiteral("p"));
    }
}

void AutoUpdaterTest::proxyPasswordFromTheEnvironmentFirst() {
    // Clears a value that the test process may have inherited, which would defeat the first
    // comparison.
    qunsetenv(kProxyPasswordVariable);
    QCOMPARE(refresh::ProxyPassword("option"), QStringLiteral("option"));
    qputenv(kProxyPasswordVariable, "environment");
    QCOMPARE(refresh::ProxyPassword("option"), QStringLiteral("environment"));
    // An empty option changes nothing: the variable wins whatever the option holds.
    QCOMPARE(refresh::ProxyPassword(""), QStringLiteral("environment"));
    qunsetenv(kProxyPasswordVariable);
}

void AutoUpdaterTest::numberOptionWarning_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("max");
    QTest::addColumn<QString>("warning");  // empty: none
    const uint port = 0xFFFF;
    const uint version = UINT_MAX;
    // The limit itself is allowed; the version row below checks the same for 4294967295.
    QTest::newRow("port in range") << "proxy-port" << "65535" << port << "";
    QTest::newRow("port not given") << "proxy-port" << "" << port << "";
    QTest::newRow("port past 65535")
        << "proxy-port" << "70000" << port << "Option --proxy-port '70000' is not a number from 0 to 65535; 4464 is used.";
    QTest::newRow("port not a number")
        << "proxy-port" << "http" << port << "Option --proxy-port 'http' is not a number from 0 to 65535; 0 is used.";
    QTest::newRow("negative port")
        << "proxy-port" << "-1" << port << "Option --proxy-port '-1' is not a number from 0 to 65535; 0 is used.";
    QTest::newRow("version") << "client-version" << "4294967295" << version << "";
    // 4294967296 is 2^32: the parse fails and gives 0 instead of wrapping, unlike a port past
    // 65535, which parses and is then cut to 16 bits.
    QTest::newRow("version past 32 bits")
        << "client-version" << "4294967296" << version
        << "Option --client-version '4294967296' is not a number from 0 to 4294967295; 0 is used.";
    QTest::newRow("version with letters")
        << "server-version" << "7.1" << version
        << "Option --server-version '7.1' is not a number from 0 to 4294967295; 0 is used.";
}

void AutoUpdaterTest::numberOptionWarning() {
    QFETCH(QString, option);
    QFETCH(QString, text);
    QFETCH(uint, max);
    QFETCH(QString, warning);
    // The number used in its place, as ReadNumber and ProxyFromOptions read it.
    const uint used = text == QLatin1String("70000") ? 4464 : 0;
    // Compares the whole sentence, so a new wording in NumberOptionWarning needs the same change
    // in the rows.
    QCOMPARE(refresh::NumberOptionWarning(option.toLatin1().constData(), text, max, used), warning);
}

// Provides main() with a QApplication, which the dialog and the tray icon need. The .moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(AutoUpdaterTest)
#include "auto_updater_qtest.moc"
