// The updater launcher with a stub loftra-refresh in this test's own bundle
// (tests/support/loftra-refresh-stub.sh), which records its arguments and
// environment and exits with the code a test gives it, and the installed
// bundle staged through LOFTRA_SYSTEM_BUNDLE: the command line, where the
// proxy password goes, the exit codes, dropped triggers and the timers
// (shortened).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "auto-update-checker.h"
#include "desk_test.h"
#include "system-settings.h"
#include "test_paths.h"

namespace {

const char kPassword[] = "S3cr3t-pr0xy";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qCritical("cannot write %s", qPrintable(path));
}

QStringList NulSeparated(const QByteArray& bytes)
{
    QStringList out;
    for (const QByteArray& part : bytes.split('\0'))
        out << QString::fromUtf8(part);
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// The earliest a delay of `ms` may end: the checker's timers are Qt's coarse
// ones, which may fire up to 5 % early, and the clock is read in two
// processes (20 ms of slack).
qint64 Earliest(int ms)
{
    return ms - ms / 20 - 20;
}

}  // namespace

class AutoUpdateCheckerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void commandLine_data();
    void commandLine();
    void noServerStartsNothing();
    void exitCodes_data();
    void exitCodes();
    void triggersWhileRunningAreDropped();
    void firstCheckAfterStartAndStop();

private:
    // Links connections of these builds (and nothing else).
    void Link(const QList<int>& builds);
    // The proxy setting in use: none, or one with the test's password.
    void UseProxy(bool on);
    int Runs() const;
    QStringList Args(int run) const { return NulSeparated(ReadAll(stubDir->filePath(QString("run-%1.args").arg(run)))); }
    QStringList Env(int run) const { return NulSeparated(ReadAll(stubDir->filePath(QString("run-%1.env").arg(run)))); }
    bool Ready(int run) const { return QFile::exists(stubDir->filePath(QString("run-%1.ready").arg(run))); }

    QTemporaryDir tmp;
    QString installed;
    int staged = 0;
    QString logFile;
    // One folder of stub records per test (or row).
    std::unique_ptr<QTemporaryDir> stubDir;
    AutoUpdateTimes fast;
};

void AutoUpdateCheckerTest::initTestCase()
{
    QVERIFY(tmp.isValid());
    // The stub stands where the launcher looks: in the bundle this test runs
    // from.
    const QString refresh = AutoUpdateChecker::program();
    QCOMPARE(refresh, QDir::cleanPath(QString::fromStdString(DataRootPath()) + "/Loftra.app/Contents/MacOS") +
                          "/loftra-refresh");
    QFile::remove(refresh);
    QVERIFY(QFile::copy(QString(loftra_test::SourceDir()) + "/ui-client/libui/tests/support/loftra-refresh-stub.sh",
                        refresh));
    QVERIFY(QFile::setPermissions(refresh, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    logFile = tmp.filePath("desk.log");
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(logFile.toUtf8().constData()), ustring(), 0), 0);
    Logger::SetThreshold("auto_updater", Logger::LV_DEBUG);

    QVERIFY(QDir(tmp.path()).mkpath("db"));
    QCOMPARE(SystemDB::initialize(ustring(tmp.filePath("db/sys.sqlite").toUtf8().constData())), 0);
    fast.firstCheckMs = 300;
    fast.retryMs = 600;
}

void AutoUpdateCheckerTest::cleanupTestCase()
{
    SystemDB::destroy();
    Logger::Destroy();
    qunsetenv("LOFTRA_PROXY_PASSWORD");
}

void AutoUpdateCheckerTest::init()
{
    desktest::FailOnAnyWarning();
    stubDir = std::make_unique<QTemporaryDir>(tmp.filePath("stub-XXXXXX"));
    QVERIFY(stubDir->isValid());
    qputenv("LOFTRA_REFRESH_STUB_DIR", stubDir->path().toUtf8());
    // A staged installed bundle of its own: the installer kind is read once
    // per bundle.
    installed = tmp.filePath(QString("installed-%1/Loftra.app").arg(++staged));
    QVERIFY(QDir().mkpath(installed + "/Contents/Resources"));
    qputenv("LOFTRA_SYSTEM_BUNDLE", installed.toUtf8());
    Link({4350});
    UseProxy(false);
}

void AutoUpdateCheckerTest::Link(const QList<int>& builds)
{
    SystemDB::clearSystemDB();
    for (const int build : builds) {
        ConnectionInfo info;
        info.server_name = "127.0.0.1";
        info.version_info.build_number = build;
        if (SystemDB::setConnectionEntry(info, ProxyInfo(), TunnelInfo()) != 0)
            qCritical("no connection row");
    }
}

void AutoUpdateCheckerTest::UseProxy(bool on)
{
    ProxyInfo proxy;
    if (on) {
        proxy.use_proxy = true;
        proxy.proxy_ip = "127.0.0.1";
        proxy.proxy_port = 3128;
        proxy.user_name = "";
        proxy.password = kPassword;
    }
    SystemSettings::setProxySetting(proxy);
}

int AutoUpdateCheckerTest::Runs() const
{
    return QDir(stubDir->path()).entryList({"run-*.ready"}, QDir::Files).size();
}

// The whole command line of one start, and where the password went.
void AutoUpdateCheckerTest::commandLine_data()
{
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<int>("wizard");  // 0: a timer's start
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QByteArray>("info");  // "-": no INFO file
    QTest::addColumn<QStringList>("tail");  // the arguments after "--installer"

    QTest::newRow("two stored builds, one twice, the wizard's last")
        << QList<int>{4350, 4200, 4350} << 4200 << false << QByteArray("-")
        << QStringList{"portable", "--client-version", "4374", "--server-version", "4200", "--server-version",
                       "4350", "--server-version", "4350", "--server-version", "4200", "--show-dialog"};
    QTest::newRow("the wizard's build alone")
        << QList<int>{} << 4100 << false << QByteArray("-")
        << QStringList{"portable", "--client-version", "4374", "--server-version", "4100", "--show-dialog"};
    QTest::newRow("proxy: its password only in the environment")
        << QList<int>{4350} << 0 << true << QByteArray("[Package]\ninstaller=deb\n")
        << QStringList{"deb",          "--client-version", "4374", "--server-version", "4350", "--proxy-server",
                       "127.0.0.1",    "--proxy-port",     "3128", "--proxy-username", ""};
    QTest::newRow("INFO without the key")
        << QList<int>{4350} << 0 << false << QByteArray("[Other]\nx=1\n")
        << QStringList{"unknown", "--client-version", "4374", "--server-version", "4350"};
}

void AutoUpdateCheckerTest::commandLine()
{
    QFETCH(QList<int>, stored);
    QFETCH(int, wizard);
    QFETCH(bool, proxy);
    QFETCH(QByteArray, info);
    QFETCH(QStringList, tail);

    Link(stored);
    UseProxy(proxy);
    if (info != "-")
        WriteAll(installed + "/Contents/Resources/INFO", info);
    // A password this program happens to carry must not reach an updater
    // without a proxy either.
    qputenv("LOFTRA_PROXY_PASSWORD", "from-the-parent");
    const qint64 logBefore = ReadAll(logFile).size();

    AutoUpdateChecker checker;
    if (wizard != 0)
        checker.slotUpgradeClient_StartFromWizard(wizard);
    else
        checker.slotLaunchAutoUpdater_StartFromTimer();
    QTRY_VERIFY(Ready(1) && !checker.isAutoUpdaterRunning());
    qunsetenv("LOFTRA_PROXY_PASSWORD");

    const QStringList head{"--root-path", installed, "--portable-path", QString::fromStdString(DataRootPath()),
                           "--identify",  "LoftraBackup", "--os", "linux", "--arch", "x86_64", "--osversion",
                           "unknown",     "--installer"};
    QCOMPARE(Args(1), head + tail);
    const QStringList env = Env(1);
    const QStringList passwords = env.filter(QRegularExpression("^LOFTRA_PROXY_PASSWORD="));
    QCOMPARE(passwords, proxy ? QStringList{QString("LOFTRA_PROXY_PASSWORD=") + kPassword} : QStringList{});
    for (const QString& arg : Args(1))
        QVERIFY2(!arg.contains(kPassword), qPrintable(arg));
    const QByteArray log = ReadAll(logFile).mid(logBefore);
    QVERIFY2(log.contains("Start auto updater."), log.constData());
    QVERIFY2(!log.contains(kPassword), log.constData());
    QCOMPARE(Runs(), 1);
}

void AutoUpdateCheckerTest::noServerStartsNothing()
{
    Link({});
    const qint64 logBefore = ReadAll(logFile).size();
    AutoUpdateChecker checker;
    checker.slotLaunchAutoUpdater_StartFromTimer();
    checker.slotPackageUpdate_StartFromClientManager();
    QVERIFY(!checker.isAutoUpdaterRunning());
    QCOMPARE(Runs(), 0);
    QCOMPARE(ReadAll(logFile).mid(logBefore).count("Empty server list, skip update check."), 2);
}

// What follows an updater's end: a retry a minute (here 600 ms) later for
// code 32 from a timer's start; the wizard's signal for a failed wizard
// start, which is not retried.
void AutoUpdateCheckerTest::exitCodes_data()
{
    QTest::addColumn<bool>("forWizard");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QList<int>>("reported");

    QTest::newRow("timer, 32: again later") << false << 32 << 2 << QList<int>{};
    QTest::newRow("timer, 1: nothing") << false << 1 << 1 << QList<int>{};
    QTest::newRow("wizard, 32: the wizard hears it") << true << 32 << 1 << QList<int>{32};
    QTest::newRow("wizard, 7: the wizard hears it") << true << 7 << 1 << QList<int>{7};
    QTest::newRow("wizard, 0: nothing") << true << 0 << 1 << QList<int>{};
}

void AutoUpdateCheckerTest::exitCodes()
{
    QFETCH(bool, forWizard);
    QFETCH(int, code);
    QFETCH(int, runs);
    QFETCH(QList<int>, reported);

    WriteAll(stubDir->filePath("exit-1"), QByteArray::number(code));
    AutoUpdateChecker checker;
    checker.setTimes(fast);
    QSignalSpy failed(&checker, &AutoUpdateChecker::sigUpgradeClientFailed_StartToWizard);
    qint64 ended = 0;
    connect(checker.findChild<QProcess*>(), &QProcess::finished, this,
            [&] { if (ended == 0) ended = QDateTime::currentMSecsSinceEpoch(); });
    if (forWizard)
        checker.slotUpgradeClient_StartFromWizard(4400);
    else
        checker.slotLaunchAutoUpdater_StartFromTimer();
    QTRY_VERIFY(ended != 0);
    if (runs == 2) {
        QTRY_VERIFY_WITH_TIMEOUT(Ready(2), 10000);
        const qint64 again = ReadAll(stubDir->filePath("run-2.start")).trimmed().toLongLong();
        QVERIFY2(again - ended >= Earliest(fast.retryMs), qPrintable(QString::number(again - ended)));
        QTRY_VERIFY(!checker.isAutoUpdaterRunning());
    } else {
        // Past the time a retry would have come.
        QTest::qWait(fast.retryMs * 2);
    }
    QCOMPARE(Runs(), runs);
    QList<int> heard;
    for (const QList<QVariant>& args : failed)
        heard << args.at(0).toInt();
    QCOMPARE(heard, reported);
}

// While the updater runs, the timer, a package check and the wizard start
// nothing, and nothing is remembered for later.
void AutoUpdateCheckerTest::triggersWhileRunningAreDropped()
{
    WriteAll(stubDir->filePath("hold"), "");
    AutoUpdateChecker checker;
    checker.setTimes(fast);
    checker.slotLaunchAutoUpdater_StartFromTimer();
    QTRY_VERIFY(Ready(1));
    QVERIFY(checker.isAutoUpdaterRunning());
    checker.slotLaunchAutoUpdater_StartFromTimer();
    checker.slotPackageUpdate_StartFromClientManager();
    checker.slotUpgradeClient_StartFromWizard(4400);
    QFile::remove(stubDir->filePath("hold"));
    QTRY_VERIFY(!checker.isAutoUpdaterRunning());
    QTest::qWait(fast.retryMs * 2);
    QCOMPARE(Runs(), 1);
    QVERIFY(!Args(1).contains("--show-dialog"));
}

// The first check comes after its delay; stop() cancels a pending one and
// kills a running updater.
void AutoUpdateCheckerTest::firstCheckAfterStartAndStop()
{
    {
        AutoUpdateChecker checker;
        checker.setTimes(fast);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        checker.start();
        QTRY_VERIFY_WITH_TIMEOUT(Ready(1), 10000);
        const qint64 first = ReadAll(stubDir->filePath("run-1.start")).trimmed().toLongLong();
        QVERIFY2(first - started >= Earliest(fast.firstCheckMs), qPrintable(QString::number(first - started)));
        QTRY_VERIFY(!checker.isAutoUpdaterRunning());
        checker.stop();
    }
    {
        AutoUpdateChecker checker;
        checker.setTimes(fast);
        checker.start();
        checker.stop();
        QTest::qWait(fast.firstCheckMs * 2);
        QCOMPARE(Runs(), 1);
    }
    {
        WriteAll(stubDir->filePath("hold"), "");
        AutoUpdateChecker checker;
        checker.slotPackageUpdate_StartFromClientManager();
        QTRY_VERIFY(Ready(2));
        checker.stop();
        QVERIFY(!checker.isAutoUpdaterRunning());
        QFile::remove(stubDir->filePath("hold"));
    }
}

QTEST_GUILESS_MAIN(AutoUpdateCheckerTest)
#include "auto_update_checker_qtest.moc"
