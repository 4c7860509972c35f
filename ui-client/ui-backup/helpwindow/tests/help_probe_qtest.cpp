// The help window of a bundle as the probe opens it: with the language
// "def" on a German system (LC_ALL=de_DE.UTF-8, the locale built with
// localedef into a folder of the test's own) the query names lang=deu, the
// host's log shows it, and after the host's 404 the offline page comes from
// help/ger; with the stored language "chs" and the shipped desk.conf (no
// host) the page of help/chs, which carries the English text, shows at once;
// and the about box's text.
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "desk_probe.h"
#include "desk_test.h"
#include "help_peers.h"

namespace {

const desktest::Screen kScreen{72, 1.0};

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
}

// The stored language, as the settings database holds it.
bool StoreLanguage(const QString& root, const QString& code) {
    if (!QDir().mkpath(root + "/data/db")) return false;
    QProcess sqlite;
    sqlite.start("sqlite3", {root + "/data/db/sys.sqlite",
                             "CREATE TABLE system_table (key TEXT PRIMARY KEY, value TEXT);"
                             "INSERT INTO system_table VALUES ('language', '" + code + "');"});
    return sqlite.waitForFinished(30000) && sqlite.exitStatus() == QProcess::NormalExit && sqlite.exitCode() == 0;
}

QString Field(const QString& out, const QString& key) {
    for (const QString& line : out.split('\n')) {
        if (line.startsWith(key + " ")) return line.mid(key.size() + 1);
    }
    return "<no " + key + ">";
}

}  // namespace

class HelpProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void germanSystemAsksForGerman();
    void storedLanguageWithoutHost();
};

void HelpProbeTest::germanSystemAsksForGerman() {
    if (QStandardPaths::findExecutable("localedef").isEmpty()) QSKIP("no localedef (package locales)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString locales = dir.path() + "/locales";
    QVERIFY(QDir().mkpath(locales));
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    QVERIFY(localedef.waitForFinished(120000));
    QVERIFY2(localedef.exitCode() == 0, localedef.readAllStandardError().constData());

    helppeers::TestCa ca;
    QVERIFY(ca.make(dir.path()));
    helppeers::HelpPeer peer;
    QVERIFY(peer.start(ca, "missing", dir.path() + "/peer.log"));
    desktest::Bundle bundle(desktest::Bundle::Copied);
    QVERIFY(bundle.ok);
    QVERIFY(WriteAll(bundle.root() + "/Loftra.app/Contents/Resources/conf/desk.conf",
                     "help_host = 127.0.0.1:" + QByteArray::number(peer.port()) + "\n"));

    // The probe's environment is the test's own.
    qputenv("LOCPATH", locales.toUtf8());
    qputenv("LC_ALL", "de_DE.UTF-8");
    const QByteArray lsan = qgetenv("LSAN_OPTIONS");
    qputenv("LSAN_OPTIONS", lsan + ":print_suppressions=0:suppressions=" + QByteArray(loftra_test::SourceDir()) +
                                "/ui-client/ui-backup/helpwindow/tests/locale.lsan.supp");
    const desktest::Run run = bundle.run(kScreen, {"help", "--ca", ca.ca_pem});
    qunsetenv("LOCPATH");
    qunsetenv("LC_ALL");
    qputenv("LSAN_OPTIONS", lsan);
    RUN_OK(run);
    QCOMPARE(run.out.section('\n', 0, 0), QStringLiteral("offline"));
    QCOMPARE(Field(run.out, "lang"), QStringLiteral("deu"));
    QCOMPARE(Field(run.out, "folder"), QStringLiteral("help/ger"));
    QCOMPARE(Field(run.out, "title"), QStringLiteral("Hilfe zu Loftra Backup"));
    const QStringList asked = peer.requests();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains("&lang=deu&"), qPrintable(asked.first()));
}

void HelpProbeTest::storedLanguageWithoutHost() {
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    QVERIFY(StoreLanguage(bundle.root(), "chs"));
    const QList<desktest::Run> runs = bundle.runBatch(kScreen, {{"help"}, {"about"}});
    QCOMPARE(runs.size(), 2);
    RUN_OK(runs[0]);
    QCOMPARE(runs[0].out.section('\n', 0, 0), QStringLiteral("offline"));
    QCOMPARE(Field(runs[0].out, "lang"), QStringLiteral("chs"));
    QCOMPARE(Field(runs[0].out, "folder"), QStringLiteral("help/chs"));
    QCOMPARE(Field(runs[0].out, "title"), QStringLiteral("Loftra Backup Help"));
    // No query at all: the page is there before any event loop runs.
    QCOMPARE(Field(runs[0].out, "waited"), QStringLiteral("no"));
    RUN_OK(runs[1]);
    QCOMPARE(Field(runs[1].out, "text"), QStringLiteral("Loftra Backup Version 4.2.1-4374"));
    QCOMPARE(Field(runs[1].out, "title"), QStringLiteral("About Loftra Backup"));
    QCOMPARE(Field(runs[1].out, "modal"), QStringLiteral("no"));
}

QTEST_MAIN(HelpProbeTest)
#include "help_probe_qtest.moc"
